// The real clock, the message box, the screen and the Japanese font, on Qt and fontconfig.
#include "toolkit/qt_services.h"

#include "core/timer.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <qpa/qplatformscreen.h>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <mutex>
#include <system_error>

#include <sys/timerfd.h>
#include <unistd.h>

namespace dorokan {

namespace {

// A lookup of the Japanese family started ahead of its use, and not yet taken.
std::mutex lookupLock;
std::future<QString> pendingLookup;

} // namespace

// A repeating timer on a timerfd: the kernel keeps its period, so a 1 ms timer ticks a
// thousand times a second. Qt's own timers wait whole milliseconds counted from each wake-up,
// so every wake-up's lateness adds up until a tick is dropped: about one tick in eleven at 1 ms.
// A hold re-arms the fd to wake once when the hold ends and tick on from there, or disarms it
// for a hold with no end, until endHold() arms it for the rhythm's next tick. Ticks that fall
// due while the handler runs are one tick, as with any timer whose handler is busy. While a modal
// box is open it keeps one tick for after the box and sleeps until then, unless it ticks through
// the box.
class QtTimerBackend final : public TimerBackend {
public:
    QtTimerBackend(QtClock& clock, std::function<void()> onTick, int fd)
        : m_clock(clock), m_onTick(std::move(onTick)), m_fd(fd), m_ready(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_ready, &QSocketNotifier::activated, &m_ready, [this] {
            std::uint64_t expirations = 0;
            // Nothing to read: the timer was stopped or re-armed since the fd became readable.
            if (read(m_fd, &expirations, sizeof expirations) == sizeof expirations)
                tick();
        });
        m_clock.m_timers.push_back(this);
    }
    ~QtTimerBackend() override
    {
        std::erase(m_clock.m_timers, this);
        m_ready.setEnabled(false);
        close(m_fd);
    }
    void start(int intervalMs) override
    {
        m_kept = false;
        ++m_run;
        m_interval = intervalMs;
        m_held = false;
        m_rhythmFrom = m_clock.nowMs();
        arm(intervalMs);
    }
    void stop() override
    {
        m_kept = false;
        ++m_run;
        m_interval = 0;
        m_held = false;
        arm(0);
    }
    // The kept tick comes once the event loop is back from whatever opened the box, unless the
    // timer has been stopped or started afresh by then.
    void deliverKept()
    {
        if (!m_kept)
            return;
        m_kept = false;
        // The ticks of the rhythm come again from the next one due.
        if (m_interval > 0)
            arm(nextOfRhythm());
        const int run = m_run;
        QTimer::singleShot(0, &m_ready, [this, run] {
            if (run == m_run && m_interval > 0)
                tick();
        });
    }
    void holdUntil(std::int64_t untilMs) override
    {
        if (m_interval <= 0)
            return;
        const std::int64_t wait = untilMs - m_clock.nowMs();
        // A hold of a tick or two saves nothing.
        if (wait <= 2 * std::int64_t{m_interval})
            return;
        m_held = true;
        if (untilMs == Timer::kUntilEnded) {
            arm(0);
            return;
        }
        m_rhythmFrom = untilMs;
        arm(wait);
    }
    void endHold() override
    {
        if (m_interval <= 0 || !m_held)
            return;
        m_held = false;
        arm(nextOfRhythm());
    }

private:
    // Milliseconds from now to the rhythm's first tick after now; a finite hold may not have
    // reached its end yet.
    std::int64_t nextOfRhythm() const
    {
        const std::int64_t now = m_clock.nowMs();
        const std::int64_t since = now - m_rhythmFrom;
        const std::int64_t ticks = since >= 0 ? since / m_interval + 1 : -((-since - 1) / m_interval);
        return m_rhythmFrom + ticks * m_interval - now;
    }

    // The first tick firstMs from now, then one each interval; 0 disarms. Re-arming also forgets
    // any expiration not yet read.
    void arm(std::int64_t firstMs)
    {
        const auto duration = [](std::int64_t ms) {
            return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        };
        const itimerspec when{firstMs > 0 ? duration(m_interval) : timespec{}, duration(firstMs)};
        timerfd_settime(m_fd, 0, &when, nullptr);
    }

    void tick()
    {
        if (m_clock.inModal() && !ticksThroughModal()) {
            // One tick is kept for after the box however many fall due, so the fd sleeps until
            // then rather than wake the game for each.
            m_kept = true;
            arm(0);
            return;
        }
        m_onTick();
    }

    QtClock& m_clock;
    std::function<void()> m_onTick;
    int m_fd;
    QSocketNotifier m_ready;
    int m_interval = 0;
    bool m_held = false;
    // A tick of the current rhythm, in the clock's milliseconds: each one comes an interval
    // after the one before.
    std::int64_t m_rhythmFrom = 0;
    bool m_kept = false;
    int m_run = 0;
};

std::unique_ptr<TimerBackend> QtClock::createTimer(std::function<void()> onTick)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // Without its timers the game cannot run at all (only when the process is out of files).
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a timer");
    return std::make_unique<QtTimerBackend>(*this, std::move(onTick), fd);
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
    if (m_beforeShow)
        m_beforeShow();
    const auto box = make(text);
    const Clock::Modal modal(m_clock);
    box->exec();
}

ScreenInfo screenInfo(const QScreen* s)
{
    ScreenInfo info;
    if (s == nullptr)
        return info;
    info.logicalDpi = s->logicalDotsPerInchX() > 0 ? s->logicalDotsPerInchX() : 96.0;
    info.dpr = s->devicePixelRatio();
    const QPlatformScreen* native = s->handle();
    const double nativeDpr = native != nullptr ? native->devicePixelRatio() : 1.0;
    // Qt's own scaling (Xft.dpi, QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS) is the part of the
    // device pixel ratio that the window system does not apply itself (a Wayland output's scale).
    // A factor of 0 or below is kept as it is, for the start-up check to refuse.
    info.scale = nativeDpr > 0 ? info.dpr / nativeDpr : 1.0;
    if (native != nullptr && !native->geometry().isEmpty()) {
        info.size = native->geometry().size();
        info.origin = native->geometry().topLeft();
    } else {
        info.size = (QSizeF(s->size()) * info.scale).toSize();
        info.origin = s->geometry().topLeft();
    }
    return info;
}

ScreenInfo primaryScreen()
{
    return screenInfo(QGuiApplication::primaryScreen());
}

QString unusableScreenMessage(const char* program, const std::exception& why)
{
    const ScreenInfo screen = primaryScreen();
    // In Qt's pixels, which QT_SCALE_FACTOR makes.
    const QSize size = screen.scale != 0 ? (QSizeF(screen.size) / screen.scale).toSize() : screen.size;
    QString text = QStringLiteral("%1: the window cannot be laid out on a screen of %2 x %3 pixels (%4)")
                       .arg(QLatin1String(program))
                       .arg(size.width())
                       .arg(size.height())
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
    if (pendingLookup.valid())
        return;
    try {
        pendingLookup = std::async(std::launch::async, &japaneseFontFamily);
    } catch (const std::system_error&) {
        // Out of threads (RLIMIT_NPROC): useJapaneseFont() looks the family up itself.
    }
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
