// The form's window on Qt Widgets and how it keeps the size and place the game asks for.
#include "toolkit/window.h"

#include "core/log.h"
#include "toolkit/announcer.h"
#include "toolkit/platform/wayland_window.h"
#include "toolkit/platform/x11_window.h"
#include "toolkit/qt_services.h"
#include "toolkit/widget_support.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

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
        if (m_owner.m_shown
            && (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show
                || e->type() == QEvent::WindowStateChange))
            watch();
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        if (m_owner.m_shown && !m_owner.m_minimized && !isMinimized())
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

Window::Window(ToolkitContext& ctx) : m_ctx(ctx), m_w(std::make_unique<WindowWidget>(*this))
{
    m_w->setGeometry(toQt(m_outer));
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, m_back);
    m_w->setPalette(pal);
    // Made once every member is set: a child added tells the window's widget, which looks at them.
    m_announcer = new AnnouncerWidget(m_w.get());
}

Window::~Window() = default;

QWidget* Window::widget()
{
    return m_w.get();
}

QMargins Window::frame() const
{
    return m_shown ? m_frame : QMargins();
}

QSize Window::clientSizePx() const
{
    // The controls are placed in Qt's pixels.
    return toQt(m_outer.marginsRemoved(frame())).size();
}

QSizeF Window::clientSizeExact() const
{
    const QSize native = m_outer.marginsRemoved(frame()).size();
    return m_ctx.screen.scale > 0 ? QSizeF(native) / m_ctx.screen.scale : QSizeF(native);
}

// Qt's pixels against the window system's, as Qt itself converts them: a place about the
// monitor's top left, each value rounded on its own.
QRect Window::toQt(QRect native) const
{
    const double f = m_ctx.screen.scale;
    if (f == 1.0 || !(f > 0))
        return native;
    const QPoint o = m_ctx.screen.origin;
    return QRect(o + (native.topLeft() - o) / f, native.size() / f);
}

QRect Window::fromQt(QRect qt) const
{
    const double f = m_ctx.screen.scale;
    if (f == 1.0 || !(f > 0))
        return qt;
    const QPoint o = m_ctx.screen.origin;
    return QRect(o + (qt.topLeft() - o) * f, qt.size() * f);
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
    return m_outer.width() * m_ctx.screen.twipsPerPixel();
}

double Window::height() const
{
    // A minimised window shows no client area: its height reads as nothing.
    return m_minimized ? 0.0 : m_outer.height() * m_ctx.screen.twipsPerPixel();
}

double Window::left() const
{
    return (m_outer.left() - m_ctx.screen.origin.x()) * m_ctx.screen.twipsPerPixel();
}

double Window::top() const
{
    return (m_outer.top() - m_ctx.screen.origin.y()) * m_ctx.screen.twipsPerPixel();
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

namespace {

// Wayland lets no client place its own windows: the compositor does.
bool placesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// How often the game asks for its own size against one that the window system gave instead,
// and how long each request is given to be answered, before it takes the size it has.
constexpr int kAsks = 2;
constexpr int kAnswerMs = 250;

} // namespace

void Window::setOuterSize(QSize px)
{
    if (m_minimized)
        throw RuntimeError("cannot size a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window's size");
    if (px == m_outer.size())
        return;
    m_outer.setSize(px);
    apply();
    raiseResize();
}

void Window::setOuterPlace(QPoint px)
{
    if (m_minimized)
        throw RuntimeError("cannot move a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window where it is");
    if (!placesWindows())
        throw RuntimeError("the window system places the window itself");
    m_outer.moveTopLeft(px);
    apply();
}

void Window::setWidth(double twips)
{
    setOuterSize(QSize(std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel())), m_outer.height()));
}

void Window::setHeight(double twips)
{
    setOuterSize(QSize(m_outer.width(), std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel()))));
}

void Window::setLeft(double twips)
{
    // The window's place is the monitor's own: its left edge at 0.
    setOuterPlace(QPoint(m_ctx.screen.origin.x() + twipsToPx(twips, m_ctx.screen.twipsPerPixel()), m_outer.top()));
}

void Window::setTop(double twips)
{
    setOuterPlace(QPoint(m_outer.left(), m_ctx.screen.origin.y() + twipsToPx(twips, m_ctx.screen.twipsPerPixel())));
}

void Window::setBackColor(QColor c)
{
    if (c == m_back)
        return;
    m_back = c;
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, c);
    m_w->setPalette(pal);
    if (m_shown)
        x11::setBackground(m_w->winId(), c);
}

QRectF Window::normalGeometryTwips() const
{
    const double t = m_ctx.screen.twipsPerPixel();
    const QPoint o = m_ctx.screen.origin;
    return QRectF((m_outer.left() - o.x()) * t, (m_outer.top() - o.y()) * t, m_outer.width() * t, m_outer.height() * t);
}

void Window::apply(bool again)
{
    // A size the window system keeps is asked for by nobody.
    if (held())
        return;
    // Size and place go to the window system in one call: a resize followed by a separate move
    // loses the move to a window manager's stale answer.
    const QRect client = m_outer.marginsRemoved(frame());
    const QRect qt = toQt(client);
    // At a scale Qt's pixels may not reach the window system's exactly: Qt would send another
    // rectangle, a pixel off, which the window would take for the window manager's own.
    const bool exact = fromQt(qt) == client;
    const bool qtHasIt = m_w->geometry() == qt;
    if (qtHasIt && !again && exact)
        return;
    m_echoes.push_back(qt.size());
    if (m_echoes.size() > 8)
        m_echoes.erase(m_echoes.begin());
    m_placeAsked = true;
    if (!again)
        m_placeRetries = 0;
    if (qtHasIt) {
        // Qt believes the window is there already and would send nothing.
        if (m_shown || again)
            x11::moveResize(m_w->winId(), client);
        return;
    }
    m_w->setGeometry(qt);
    if (!exact && m_shown)
        // Qt sent its own rounding; the window system's pixels follow, and the last word counts.
        x11::moveResize(m_w->winId(), client);
}

Window::Answer Window::answerTo(QSize refused, bool timed)
{
    if (refused != m_refused) {
        m_refused = refused;
        m_asks = 0;
    }
    if (timed && m_asks > 0 && m_askedAt.isValid() && m_askedAt.elapsed() < kAnswerMs)
        return Answer::Wait;
    if (m_asks >= kAsks)
        return Answer::Take;
    ++m_asks;
    m_askedAt.start();
    return Answer::AskAgain;
}

void Window::hold(QRect client)
{
    // The window system keeps this size whatever the game asks: the game takes it, and lays out
    // in it, and asks nothing more until the window system lets go of it.
    m_held = client.size();
    m_echoes.clear();
    m_placeAsked = false;
    m_outer = client.marginsAdded(frame());
    // Qt may still believe in the game's last request, which the window manager answered with
    // no event (i3 does), and would paint that much of the window only.
    if (m_w->geometry() != toQt(client))
        m_w->setGeometry(toQt(client));
    raiseResize();
}

void Window::release()
{
    m_held = QSize();
    m_beforeKept = QSize();
    m_refused = QSize();
    m_asks = 0;
}

bool Window::reconcile()
{
    if (!m_shown || m_minimized || m_ctx.ended)
        return false;
    const auto facts = x11::query(m_w->winId());
    if (!facts) {
        systemFrame(m_w->currentFrame());
        return false;
    }
    const QSize seen = facts->client.size();
    if (held() && seen != m_held)
        // The tile is left, or another given: the new size is answered as any other.
        release();
    if ((facts->maximized || facts->fullscreen) && !held()) {
        // The window has no maximise button, but window managers offer one anyway, and tiling
        // and fullscreen requests come from outside; a window in those states may not be sized,
        // and could not keep its 2:1 shape, so it goes back to normal first, where the window
        // manager lets it.
        switch (answerTo(seen, true)) {
        case Answer::AskAgain:
            m_w->setWindowState(m_w->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            x11::leaveMaximized(m_w->winId());
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            m_frame = facts->frame;
            hold(facts->client);
            return true;
        }
    }
    // While a button is down the window manager may be in a drag and would override any request.
    if (facts->buttonHeld)
        return true;
    if (facts->frame != m_frame) {
        m_frame = facts->frame;
        m_lastSeen = QSize();
        if (held()) {
            hold(facts->client);
            return true;
        }
        // The outer size is the game's to keep: the client area gives way to the new frame.
        apply(true);
        return true;
    }
    const QPoint seenPlace = facts->client.topLeft() - QPoint(m_frame.left(), m_frame.top());
    if (held()) {
        // The window system may move a window it keeps (a tile), as the player may.
        m_outer.moveTopLeft(seenPlace);
        if (clientSizePx() != m_laidOutFor) {
            raiseResize();
            return true;
        }
        return false;
    }
    bool off = false;
    const QRect want = m_outer.marginsRemoved(m_frame);
    const QSize before = m_lastSeen;
    m_lastSeen = seen;
    if (seen != want.size()) {
        // A size the game did not ask for, unchanged since the last look: the window manager or
        // the user settled on it, and the game's rule answers it as a resize; a window manager
        // that keeps its own size (a tile) is asked a few times and then given its way.
        if (seen != before)
            return true;
        switch (answerTo(seen, true)) {
        case Answer::AskAgain:
            m_echoes.clear();
            m_outer.setSize(seen.grownBy(m_frame));
            raiseResize();
            apply(true);
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            hold(facts->client);
            return true;
        }
    }
    m_refused = QSize();
    m_asks = 0;
    if (facts->client.topLeft() != want.topLeft()) {
        if (m_placeAsked && m_placeRetries < 3) {
            // The game's own request, lost or overridden (as during a drag): asked again.
            ++m_placeRetries;
            apply(true);
            return true;
        }
        // Nobody asked for this place, or the window manager keeps to its own: the player moved
        // the window, which stays where it was put.
        m_outer.moveTopLeft(seenPlace);
    }
    m_placeAsked = false;
    followScreen(facts->client.center());
    if (clientSizePx() != m_laidOutFor) {
        raiseResize();
        off = true;
    }
    return off;
}

void Window::followScreen(QPoint nativeCentre)
{
    // The window is sized and centred on the monitor it is on: the primary one at first, or the
    // one the player or the window manager has put it on since.
    for (const QScreen* s : QGuiApplication::screens()) {
        const ScreenInfo info = screenInfo(s);
        if (!QRect(info.origin, info.size).contains(nativeCentre))
            continue;
        m_ctx.screen = info;
        return;
    }
}

void Window::systemFrame(QMargins frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    if (!m_shown || m_minimized)
        return;
    apply();
    if (clientSizePx() != m_laidOutFor)
        raiseResize();
}

void Window::raiseResize()
{
    // The layout pass that follows is for this client size; a different one later needs another.
    m_laidOutFor = clientSizePx();
    guarded(m_ctx, "window Resize", [&] {
        if (onResize)
            onResize();
    });
}

void Window::show()
{
    m_shown = true;
    x11::detectAutoRepeat();
    m_w->show();
    m_w->windowHandle()->installEventFilter(m_w.get());
    x11::setBackground(m_w->winId(), m_back);
    if (m_ctx.countFrame)
        m_frame = m_w->currentFrame();
    apply();
    raiseResize();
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
    // Where the X server can be asked, a size is answered only once it has settled (the looks
    // after every move): the window manager's state for it (maximised, fullscreen) may come a
    // moment after the size itself, and a drag goes on until the button is let go.
    if (x11::query(m_w->winId()))
        return;
    const auto it = std::find(m_echoes.begin(), m_echoes.end(), clientPx);
    if (it != m_echoes.end()) {
        // Our own request coming back; anything older is stale by now.
        m_echoes.erase(m_echoes.begin(), it + 1);
        release();
        return;
    }
    if (held()) {
        if (clientPx == toQt(QRect(QPoint(), m_held)).size())
            return;
        release();
    }
    const QRect given = fromQt(QRect(m_w->geometry().topLeft(), clientPx));
    const QSize outer = given.size().grownBy(frame());
    if (outer == m_outer.size())
        return;
    const Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((m_w->windowState() & kept) && !placesWindows()) {
        // A Wayland compositor that has made the window maximised or fullscreen (a kiosk always
        // does) allows it no other size: asking for one is a protocol error that ends the
        // connection. The game asks to leave the state and takes the size it has meanwhile;
        // if the compositor lets the state go, the window goes back to the size it had before.
        if (m_beforeKept.isEmpty())
            m_beforeKept = m_outer.size();
        if (answerTo(clientPx, false) == Answer::AskAgain)
            m_w->setWindowState(m_w->windowState() & ~kept);
        hold(given);
        return;
    }
    // A Wayland compositor's tile is taken at once: the compositor chose the size and would show
    // a smaller picture in the middle of it, with a band around. Elsewhere each size that comes
    // back instead of the game's is the window system's answer to it: a compositor that keeps a
    // tile answers every request so. Either way the size is held until the system gives another.
    if (wayland::tiled(m_w->windowHandle()) || answerTo(clientPx, false) == Answer::Take) {
        hold(given);
        return;
    }
    if (m_w->windowState() & kept)
        m_w->setWindowState(m_w->windowState() & ~kept);
    m_echoes.clear();
    m_outer.setSize(outer);
    raiseResize();
}

void Window::systemStateChanged(bool minimized)
{
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    if (!minimized)
        apply();
    raiseResize();
}

void Window::systemStatesApplied(Qt::WindowStates states)
{
    if (placesWindows() || m_beforeKept.isEmpty() || m_minimized
        || (states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // The compositor has let go of the state that the game asked to leave. It may keep the
    // state's size for the window all the same (sway does), which comes with no resize; the
    // window goes back to the size it had before, as an X window manager restores one.
    m_outer.setSize(m_beforeKept);
    release();
    apply(true);
    raiseResize();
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
    if (m_minimized || outerPx == m_outer.size())
        return;
    m_outer.setSize(outerPx);
    apply();
    raiseResize();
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
    if (text.isEmpty() || !QAccessible::isActive())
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
