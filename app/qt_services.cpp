// The real clock, the message box, the screen and the Japanese font, on Qt and fontconfig.
#include "app/qt_services.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <future>
#include <mutex>

namespace dorokan {

namespace {

// A lookup of the Japanese family started ahead of its use, and not yet taken.
std::mutex lookupLock;
std::future<QString> pendingLookup;

} // namespace

// A precise repeating timer that sleeps through a hold: the repeating timer stops, a single shot
// wakes the process when the hold ends, ticks once and starts the repeating timer again. While a
// modal box is open it keeps one tick for after the box.
class QtTimerBackend final : public TimerBackend {
public:
    QtTimerBackend(QtClock& clock, std::function<void()> onTick) : m_clock(clock), m_onTick(std::move(onTick))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_wake.setTimerType(Qt::PreciseTimer);
        m_wake.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        QObject::connect(&m_wake, &QTimer::timeout, &m_wake, [this] {
            // Started before the tick, so that the handler may stop or hold the timer again.
            m_timer.start(m_interval);
            tick();
        });
        m_clock.m_timers.push_back(this);
    }
    ~QtTimerBackend() override { std::erase(m_clock.m_timers, this); }
    void start(int intervalMs) override
    {
        m_kept = false;
        ++m_run;
        m_wake.stop();
        m_interval = intervalMs;
        m_timer.start(intervalMs);
    }
    void stop() override
    {
        m_kept = false;
        ++m_run;
        m_wake.stop();
        m_timer.stop();
    }
    // The kept tick comes once the event loop is back from whatever opened the box, unless the
    // timer has been stopped or started afresh by then.
    void deliverKept()
    {
        if (!m_kept)
            return;
        m_kept = false;
        const int run = m_run;
        QTimer::singleShot(0, &m_timer, [this, run] {
            if (run == m_run && (m_timer.isActive() || m_wake.isActive()))
                tick();
        });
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
    void tick()
    {
        if (m_clock.inModal()) {
            m_kept = true;
            return;
        }
        m_onTick();
    }

    QtClock& m_clock;
    std::function<void()> m_onTick;
    QTimer m_timer;
    QTimer m_wake;
    int m_interval = 0;
    bool m_kept = false;
    int m_run = 0;
};

std::unique_ptr<TimerBackend> QtClock::createTimer(std::function<void()> onTick)
{
    return std::make_unique<QtTimerBackend>(*this, std::move(onTick));
}

void QtClock::deliverKept()
{
    for (QtTimerBackend* t : m_timers)
        t->deliverKept();
}

namespace {

// Qt centres a dialog on its parent by a guess at sizes that it only settles later; this box
// centres itself once its size is known, just before it is mapped.
class CentredBox final : public QMessageBox {
public:
    CentredBox(const QString& text, QWidget* owner)
        : QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, owner)
    {
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        if (const QWidget* owner = parentWidget())
            // The box's client area on the centre of the owner's whole window, frame included
            // where it is known (not while the owner is hidden or has only just been mapped).
            setGeometry(QRect(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2), size()));
    }
};

} // namespace

std::unique_ptr<QMessageBox> QtMessageBox::make(const QString& text) const
{
    // A box shown while the window is still being built comes before the game has set its font.
    bool lookupPending = false;
    {
        std::lock_guard guard(lookupLock);
        lookupPending = pendingLookup.valid();
    }
    if (lookupPending)
        useJapaneseFont();
    auto box = std::make_unique<CentredBox>(text, m_owner);
    // The story's font, as every control of the game has it, not a style's own choice.
    box->setFont(QApplication::font());
    return box;
}

void QtMessageBox::show(const QString& text)
{
    const auto box = make(text);
    const Clock::Modal modal(m_clock);
    box->exec();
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

void startJapaneseFontLookup()
{
    std::lock_guard guard(lookupLock);
    if (!pendingLookup.valid())
        pendingLookup = std::async(std::launch::async, &japaneseFontFamily);
}

void useJapaneseFont()
{
    std::future<QString> started;
    {
        std::lock_guard guard(lookupLock);
        started = std::move(pendingLookup);
    }
    const QString family = started.valid() ? started.get() : japaneseFontFamily();
    if (family.isEmpty())
        return;
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
}

} // namespace dorokan
