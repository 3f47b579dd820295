// The real clock, the message box, the screen and the Japanese font, on Qt and fontconfig.
#include "app/qt_services.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <chrono>

namespace dorokan {

namespace {

// A precise repeating timer that sleeps through a hold: the repeating timer stops, a single shot
// wakes the process when the hold ends, ticks once and starts the repeating timer again.
class QtTimerBackend final : public TimerBackend {
public:
    QtTimerBackend(const QtClock& clock, std::function<void()> onTick) : m_clock(clock), m_onTick(std::move(onTick))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_wake.setTimerType(Qt::PreciseTimer);
        m_wake.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_onTick(); });
        QObject::connect(&m_wake, &QTimer::timeout, &m_wake, [this] {
            // Started before the tick, so that the handler may stop or hold the timer again.
            m_timer.start(m_interval);
            m_onTick();
        });
    }
    void start(int intervalMs) override
    {
        m_wake.stop();
        m_interval = intervalMs;
        m_timer.start(intervalMs);
    }
    void stop() override
    {
        m_wake.stop();
        m_timer.stop();
    }
    void holdUntil(std::int64_t untilMs) override
    {
        if (!m_timer.isActive())
            return;
        const std::int64_t wait = untilMs - m_clock.nowMs();
        // A hold of a tick or two saves nothing.
        if (wait <= 2 * std::int64_t{m_interval})
            return;
        m_timer.stop();
        m_wake.start(std::chrono::milliseconds(wait));
    }

private:
    const QtClock& m_clock;
    std::function<void()> m_onTick;
    QTimer m_timer;
    QTimer m_wake;
    int m_interval = 0;
};

} // namespace

std::unique_ptr<TimerBackend> QtClock::createTimer(std::function<void()> onTick)
{
    return std::make_unique<QtTimerBackend>(*this, std::move(onTick));
}

void QtMessageBox::show(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

ScreenInfo primaryScreen()
{
    ScreenInfo info;
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        info.size = s->size();
        info.logicalDpi = s->logicalDotsPerInchX() > 0 ? s->logicalDotsPerInchX() : 96.0;
        info.dpr = s->devicePixelRatio();
    }
    return info;
}

QString unusableScreenMessage(const char* program, const std::exception& why)
{
    const ScreenInfo screen = primaryScreen();
    QString text = QStringLiteral("%1: the window cannot be laid out on a screen of %2 x %3 pixels (%4)")
                       .arg(QLatin1String(program))
                       .arg(screen.size.width())
                       .arg(screen.size.height())
                       .arg(QString::fromLocal8Bit(why.what()));
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        text += QStringLiteral("; QT_SCALE_FACTOR is %1").arg(qEnvironmentVariable("QT_SCALE_FACTOR"));
    return text + QLatin1Char('\n');
}

QString japaneseFontFamily()
{
    QString family;
    if (!FcInit())
        return family;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (pattern == nullptr)
        return family;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        FcLangSet* langs = nullptr;
        // Only a face that really covers Japanese will do; otherwise Qt's own fallback decides.
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch
            && FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch
            && FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual)
            family = QString::fromUtf8(reinterpret_cast<const char*>(name));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

void useJapaneseFont()
{
    const QString family = japaneseFontFamily();
    if (family.isEmpty())
        return;
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
}

} // namespace dorokan
