// The form's window on Qt Widgets and how it keeps the size and place the game asks for.
#include "toolkit/window.h"

#include "core/log.h"
#include "toolkit/announcer.h"
#include "toolkit/platform/wayland_window.h"
#include "toolkit/platform/x11_window.h"
#include "toolkit/qt_services.h"
#include "toolkit/widget_support.h"
#include "toolkit/window_negotiation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorokan {

namespace {

Key keyOf(int qtKey)
{
    for (const KeyName& k : kKeyNames)
        if (k.qtKey == qtKey)
            return k.key;
    return Key::Other;
}

} // namespace

class WindowWidget final : public QWidget {
public:
    explicit WindowWidget(Window& owner)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
          m_owner(owner)
    {
        setAutoFillBackground(true);
    }

    // The window manager has the last word on the window's size and place, and some of its
    // answers come with no event of their own (the frame learnt after mapping, the end of a drag).
    // So for a while after anything moves, the window is looked at again until it is as the game
    // asked for.
    void watch()
    {
        if (!m_owner.m_ctx.countFrame)
            return;
        m_quietLooks = 0;
        if (!m_watch.isActive())
            m_watch.start(50, this);
    }

protected:
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != m_watch.timerId())
            return QWidget::timerEvent(e);
        if (m_owner.reconcile()) {
            m_quietLooks = 0;
            return;
        }
        ++m_quietLooks;
        // A compositing window manager can keep showing the picture drawn for the size before
        // (mutter holds a window's picture while it waits for the client to answer a resize,
        // and may drop the frame that answered it): once the window has settled it is painted
        // again, a moment later and once more when the looks end.
        if (m_quietLooks == 4 || m_quietLooks == 40)
            update();
        if (m_quietLooks >= 40)
            m_watch.stop();
    }
    bool event(QEvent* e) override
    {
        if (m_owner.m_talks->shown()
            && (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show
                || e->type() == QEvent::WindowStateChange))
            watch();
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        if (m_owner.m_talks->shown() && !m_owner.m_talks->minimized() && !isMinimized())
            m_owner.systemResized(e->size());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        m_owner.systemKey(keyOf(e->key()), true, e->isAutoRepeat(), e->nativeScanCode());
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        m_owner.systemKey(keyOf(e->key()), false, e->isAutoRepeat(), e->nativeScanCode());
    }

    void wheelEvent(QWheelEvent* e) override
    {
        // A mouse wheel turns by notches of 120; a touchpad sends small steps that add up.
        m_wheel += e->angleDelta().y();
        for (; m_wheel >= 120; m_wheel -= 120)
            m_owner.userWheel(1);
        for (; m_wheel <= -120; m_wheel += 120)
            m_owner.userWheel(-1);
        e->accept();
    }
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::WindowStateChange) {
            m_owner.systemStateChanged(isMinimized());
        }
        if (e->type() == QEvent::ActivationChange && !isActiveWindow())
            m_owner.systemKeysLost();
        QWidget::changeEvent(e);
    }
    // The state the window system applies comes to the native window; the widget hears of it
    // only where it differs from what the game itself asked for last.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == windowHandle() && e->type() == QEvent::WindowStateChange && e->spontaneous())
            m_owner.systemStatesApplied(windowHandle()->windowStates());
        return QWidget::eventFilter(watched, e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        m_owner.systemClosed();
    }

public:
    QMargins currentFrame() const
    {
        const QRect fg = frameGeometry();
        const QRect g = geometry();
        const QMargins qt(g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(), fg.bottom() - g.bottom());
        // In the window system's pixels, as the window's geometry is kept.
        const double f = m_owner.m_ctx.screen.scale;
        if (f == 1.0)
            return qt;
        return QMargins(qRound(qt.left() * f), qRound(qt.top() * f), qRound(qt.right() * f), qRound(qt.bottom() * f));
    }

private:
    Window& m_owner;
    int m_wheel = 0;
    QBasicTimer m_watch;
    int m_quietLooks = 0;
};

namespace {

// Wayland lets no client place its own windows: the compositor does.
bool placesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

// The negotiation's requests, made of the window's widget, of Qt and of the X server.
class WindowRequests final : public WindowNegotiation::Requests {
public:
    explicit WindowRequests(Window& owner) : m_owner(owner) {}
    QRect qtGeometry() const override { return m_owner.m_w->geometry(); }
    void askQt(QRect qt) override { m_owner.m_w->setGeometry(qt); }
    void askSystem(QRect client) override { x11::moveResize(m_owner.m_w->winId(), client); }
    void leaveKeptStates(bool windowManager) override
    {
        QWidget& w = *m_owner.m_w;
        const Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (windowManager) {
            w.setWindowState(w.windowState() & ~kept);
            x11::leaveMaximized(w.winId());
        } else if (w.windowState() & kept) {
            w.setWindowState(w.windowState() & ~kept);
        }
    }
    void layOut(QSize) override
    {
        guarded(m_owner.m_ctx, "window Resize", [&] {
            if (m_owner.onResize)
                m_owner.onResize();
        });
    }
    void followScreen(QPoint centre) override
    {
        // The window is sized and centred on the monitor it is on: the primary one at first, or
        // the one the player or the window manager has put it on since.
        for (const QScreen* s : QGuiApplication::screens()) {
            const ScreenInfo info = screenInfo(s);
            if (!QRect(info.origin, info.size).contains(centre))
                continue;
            m_owner.m_ctx.screen = info;
            m_owner.m_talks->setWorkArea(m_owner.m_talks->fromQt(s->availableGeometry()));
            return;
        }
    }

private:
    Window& m_owner;
};

Window::Window(ToolkitContext& ctx)
    : m_ctx(ctx),
      m_requests(std::make_unique<WindowRequests>(*this)),
      m_talks(std::make_unique<WindowNegotiation>(ctx.screen, *m_requests, ctx.countFrame, placesWindows())),
      m_w(std::make_unique<WindowWidget>(*this))
{
    m_w->setGeometry(m_talks->toQt(m_talks->outer()));
    m_clock.start();
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, m_back);
    m_w->setPalette(pal);
    // Made once every member is set: a child added tells the window's widget, which looks at them.
    m_announcer = new AnnouncerWidget(m_w.get());
    m_w->setProperty(kCaptionsHeld, true);
}

Window::~Window() = default;

QWidget* Window::widget()
{
    return m_w.get();
}

bool Window::minimized() const
{
    return m_talks->minimized();
}

QSize Window::clientSizePx() const
{
    return m_talks->clientQt();
}

QSizeF Window::clientSizeExact() const
{
    const QSize native = m_talks->client().size();
    return m_ctx.screen.scale > 0 ? QSizeF(native) / m_ctx.screen.scale : QSizeF(native);
}

void Window::setCaption(const QString& text)
{
    m_caption = text;
    m_w->setWindowTitle(text);
}

void Window::setIcon(const QImage& icon)
{
    m_w->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

double Window::width() const
{
    return m_talks->outer().width() * m_ctx.screen.twipsPerPixel();
}

double Window::height() const
{
    // A minimised window shows no client area: its height reads as nothing.
    return minimized() ? 0.0 : m_talks->outer().height() * m_ctx.screen.twipsPerPixel();
}

double Window::left() const
{
    return (m_talks->outer().left() - m_ctx.screen.origin.x()) * m_ctx.screen.twipsPerPixel();
}

double Window::top() const
{
    return (m_talks->outer().top() - m_ctx.screen.origin.y()) * m_ctx.screen.twipsPerPixel();
}

double Window::screenWidth() const
{
    return m_ctx.screen.size.width() * m_ctx.screen.twipsPerPixel();
}

double Window::screenHeight() const
{
    return m_ctx.screen.size.height() * m_ctx.screen.twipsPerPixel();
}

namespace {

int twipsToPx(double twips, double tpp)
{
    const double px = std::nearbyint(twips / tpp);
    if (!std::isfinite(px) || px < -32768 || px > 32767)
        throw RuntimeError("invalid property value");
    return static_cast<int>(px);
}

} // namespace

void Window::setWidth(double twips)
{
    const QRect outer = m_talks->outer();
    m_talks->setOuterSize(QSize(std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel())), outer.height()));
}

void Window::setHeight(double twips)
{
    const QRect outer = m_talks->outer();
    m_talks->setOuterSize(QSize(outer.width(), std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel()))));
}

void Window::setLeft(double twips)
{
    // The window's place is the monitor's own: its left edge at 0.
    m_talks->setOuterPlace(
        QPoint(m_ctx.screen.origin.x() + twipsToPx(twips, m_ctx.screen.twipsPerPixel()), m_talks->outer().top()));
}

void Window::setTop(double twips)
{
    m_talks->setOuterPlace(
        QPoint(m_talks->outer().left(), m_ctx.screen.origin.y() + twipsToPx(twips, m_ctx.screen.twipsPerPixel())));
}

void Window::setBackColor(QColor c)
{
    if (c == m_back)
        return;
    m_back = c;
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, c);
    m_w->setPalette(pal);
    if (m_talks->shown())
        x11::setBackground(m_w->winId(), c);
}

QRectF Window::normalGeometryTwips() const
{
    const double t = m_ctx.screen.twipsPerPixel();
    const QPoint o = m_ctx.screen.origin;
    const QRect outer = m_talks->outer();
    return QRectF((outer.left() - o.x()) * t, (outer.top() - o.y()) * t, outer.width() * t, outer.height() * t);
}

bool Window::reconcile()
{
    if (!m_talks->shown() || m_talks->minimized() || m_ctx.ended)
        return false;
    const auto facts = x11::query(m_w->winId());
    if (!facts) {
        m_talks->frameSeen(m_w->currentFrame());
        return false;
    }
    return m_talks->looked({facts->client, facts->frame, facts->maximized, facts->fullscreen, facts->buttonHeld},
                           m_clock.elapsed());
}

void Window::systemFrame(QMargins frame)
{
    m_talks->frameSeen(frame);
}

void Window::show()
{
    m_talks->showing();
    // Qt tells the screen reader's bridge of every control it shows and of every caption, and
    // its first word makes the bridge connect to the session bus: 3 to 9 ms, all of it before
    // the window was asked to map. So the controls are shown, and the buttons' captions set,
    // right after the map request has gone out; the first frame is painted later still, with
    // them. No screen reader hears a word from the window before it is there in any case.
    std::vector<QWidget*> showAfterMap;
    for (QObject* o : m_w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow()
            && !(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
            showAfterMap.push_back(child);
            child->hide();
        }
    }
    m_w->show();
    m_w->windowHandle()->installEventFilter(m_w.get());
    // Also sends the map request on its way.
    x11::setBackground(m_w->winId(), m_back);
    // A key can come only once the window is there; the server's answer costs a round trip.
    x11::detectAutoRepeat();
    for (QWidget* child : showAfterMap)
        child->show();
    m_w->setProperty(kCaptionsHeld, false);
    for (auto* button : m_w->findChildren<QAbstractButton*>())
        if (const QVariant held = button->property(kHeldCaption); held.isValid()) {
            button->setText(held.toString());
            button->setProperty(kHeldCaption, QVariant());
        }
    if (const QScreen* s = m_w->screen())
        m_talks->setWorkArea(m_talks->fromQt(s->availableGeometry()));
    // Where a maximise button is drawn whatever the window asks (KWin's; Qt's own decoration on a
    // Wayland compositor, which always draws one) or the action kept (Openbox), a maximise ends
    // in the largest 2:1 window the work area holds, and the next gives the earlier size back.
    m_talks->setLargestOnMaximise(x11::windowManagerMaximisesAnyway()
                                  || QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    m_talks->show(m_w->currentFrame());
    if (!m_activated) {
        m_activated = true;
        guarded(m_ctx, "window Activate", [&] {
            if (onActivate)
                onActivate();
        });
    }
}

QImage Window::snapshot()
{
    return m_w->grab().toImage();
}

void Window::systemResized(QSize clientPx)
{
    const Qt::WindowStates state = m_w->windowState();
    m_talks->resized({clientPx, (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0,
                      (state & Qt::WindowMaximized) && !(state & Qt::WindowFullScreen),
                      wayland::tiled(m_w->windowHandle()),
                      // Before the map request no window of the game's is viewable: no round trip to hear it.
                      m_talks->shown() && x11::query(m_w->winId()).has_value(), m_clock.elapsed()});
}

void Window::systemStateChanged(bool minimized)
{
    m_talks->minimizedChanged(minimized);
}

void Window::systemStatesApplied(Qt::WindowStates states)
{
    m_talks->statesApplied((states & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0,
                           (states & Qt::WindowMinimized) != 0, m_clock.elapsed());
}

void Window::systemClosed()
{
    if (m_ctx.ended)
        return;
    guarded(m_ctx, "window Unload", [&] {
        if (onUnload)
            onUnload();
    });
    m_ctx.ended = true;
    if (onEnded)
        onEnded();
}

void Window::userResize(QSize outerPx)
{
    m_talks->userResize(outerPx);
}

void Window::userMinimize()
{
    systemStateChanged(true);
}

void Window::userRestore()
{
    systemStateChanged(false);
}

void Window::userSwitchAway()
{
    // Switching to another program and back raises no Activate: the game's Activate is its new game.
}

void Window::userClose()
{
    systemClosed();
}

void Window::userKey(Key key, bool down, bool autoRepeat)
{
    systemKey(key, down, autoRepeat, 0);
}

void Window::systemKey(Key key, bool down, bool autoRepeat, quint32 physical)
{
    // The Key goes with the physical key's name: "?" pressed with Shift comes back as "/" when
    // Shift is let go first, and it is the key on the keyboard that was held.
    const quint32 id = physical != 0 ? physical : 0x80000000u | quint32(key);
    const auto held = std::find(m_keysDown.begin(), m_keysDown.end(), id);
    const char* name = keyName(key) ? keyName(key)->name : "other";
    // An X server that cannot say which presses are repeats sends a release and a press for each;
    // Qt guesses which from their timing, and on a busy machine guesses wrong. Where the server
    // can say so (XKB's detectable auto-repeat, asked for at show()) a held key sends presses
    // alone, and every press but the first finds its key down here, whatever the guess.
    if (autoRepeat || (down && held != m_keysDown.end())) {
        qCDebug(lcInput, "key %s %s: passed over, the key is held", name, down ? "down" : "up");
        return;
    }
    if (down)
        m_keysDown.push_back(id);
    else if (held != m_keysDown.end())
        m_keysDown.erase(held);
    qCDebug(lcInput, "key %s %s: acted on", name, down ? "down" : "up");
    guarded(m_ctx, "window key", [&] {
        if (onKey)
            onKey(key, down);
    });
}

void Window::systemKeysLost()
{
    // Their releases go to whichever window has the keyboard now; the next press of each acts.
    m_keysDown.clear();
}

void Window::announce(const QString& text)
{
    // Before the window is shown the announcer holds the text until the window is active, and
    // asking Qt whether a screen reader listens would connect to the session bus before the map.
    if (text.isEmpty() || (m_talks->shown() && !QAccessible::isActive()))
        return;
    m_announcer->say(text);
}

void Window::userWheel(int notches)
{
    guarded(m_ctx, "window wheel", [&] {
        if (onWheel)
            onWheel(notches);
    });
}

QAccessibleInterface* windowAccessible(QObject* object)
{
    if (auto* note = dynamic_cast<NoteWidget*>(object))
        return new NoteAccessible(note);
    if (auto* announcer = dynamic_cast<AnnouncerWidget*>(object))
        return new QAccessibleWidget(announcer, QAccessible::StatusBar);
    // A plain widget would read as a filler; the game's window is a window, named by its title.
    if (auto* window = dynamic_cast<WindowWidget*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace dorokan
