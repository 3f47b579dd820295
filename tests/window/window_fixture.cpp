// The window tests' fixture: the game started on a row's desktop, looked at and driven.
#include <QColor>
#include <QImage>
#include <QString>

// After Qt: Xlib's macros (None, Bool) would clash with its names.
#include "tests/window/window_fixture.h"

#include "tests/kit/x11_window.h"

#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace dorokan::test {

void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.wm.name << "_" << s.screen.width() << "x" << s.screen.height() << (s.label.empty() ? "" : "_") << s.label;
}

std::string settingName(const testing::TestParamInfo<Setting>& info)
{
    return testing::PrintToString(info.param);
}

Setting at(const WmRow& wm, QSize screen)
{
    return Setting{wm, screen};
}

std::vector<Setting> everyDesktop(QSize screen)
{
    std::vector<Setting> out;
    for (const WmRow* wm : {&kOpenbox, &kMetacity, &kMutter, &kKwin, &kXfwm4})
        out.push_back(at(*wm, screen));
    return out;
}

void RealWindow::startGame(const std::string& opening)
{
    const Setting& s = GetParam();
    if (!installed(s.wm))
        GTEST_SKIP() << s.wm.name << " is not installed";
    m_screen = s.screen;
    m_area = s.area();
    m_scale = s.scale;
    makeFolder(opening);

    const std::string number = startXvfb(m_xvfb, m_screen);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    m_display = display;
    m_x = XOpenDisplay(display.c_str());
    ASSERT_NE(m_x, nullptr);
    // Windows come and go between two requests about them; such an error only means "gone".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The screen as a desktop's settings make it, before anyone looks at it.
    if (s.xftDpi > 0)
        setXftDpi(m_x, s.xftDpi);
    if (!s.monitors.empty()) {
        ASSERT_TRUE(setMonitors(m_x, s.monitors)) << "RandR made no monitors";
    }
    std::vector<std::string> env{"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + (m_folder / "run").string()};
    makeRuntimeFolder(m_folder / "run");
    const std::string address = startSessionBus(m_bus);
    if (!address.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    else if (s.wm.bus)
        GTEST_SKIP() << s.wm.name << " needs a session bus, and dbus-daemon did not start";
    m_wm = startWindowManager(s.wm, m_folder, env);
    // A window manager announces itself once it manages the screen; a desktop's can take a
    // while on a loaded machine.
    if (!eventually([&] { return windowManagerRuns(m_x); }, kStartMs)) {
        const std::string err = textOf(m_folder / "wm.txt");
        GTEST_SKIP() << s.wm.name << " could not start here (" << (m_wm->running() ? "it runs" : "it ended")
                     << "): " << err.substr(0, 2000);
    }
    // It announces itself before it is ready for windows: openbox drops the map request of a
    // window mapped in the first few milliseconds after, and that window stays unmapped for
    // good (every one of 55 mapped within 15 ms, here). The game starts once the window
    // manager has managed a window of our own.
    if (!managesWindows(m_x)) {
        const std::string err = textOf(m_folder / "wm.txt");
        GTEST_SKIP() << s.wm.name << " announced itself but managed no window ("
                     << (m_wm->running() ? "it runs" : "it ended") << "): " << err.substr(0, 2000);
    }
    // The game picks the X platform by itself wherever there is an X display, even in a
    // session that calls itself Wayland.
    env.insert(env.end(), {"QT_QPA_PLATFORM", "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=dorokan-no-such-display",
                           "SDL_AUDIODRIVER=dummy"});
    if (!m_music.isEmpty()) {
        // SDL's disk driver writes what it plays into a file, at the pace of playing.
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + heardPath().string());
    }
    env.insert(env.end(), m_gameEnv.begin(), m_gameEnv.end());
    env.insert(env.end(), s.gameEnv.begin(), s.gameEnv.end());
    std::vector<std::string> argv{(m_folder / "dorokan").string()};
    argv.insert(argv.end(), m_gameArgs.begin(), m_gameArgs.end());
    m_game = std::make_unique<Child>(argv, env, -1, (m_folder / "stderr.txt").string());
}

std::string RealWindow::gameReport() const
{
    const std::string err = textOf(m_folder / "stderr.txt");
    const bool running = m_game && m_game->running();
    std::string report = std::string(running ? "the game runs" : "the game has ended")
                         + "; its standard error: " + (err.empty() ? "(nothing)" : err);
    if (running) {
        // Keys go to the focused window: a game that never got the focus looks stalled too.
        if (m_x) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_x, &focus, &revert);
            char ids[96];
            std::snprintf(ids, sizeof ids, "\nthe input focus: 0x%lx; the game's window: 0x%lx", focus, m_win);
            report += ids;
        }
        report += "\nthe windows titled Dorokan:" + windowsReport(m_x);
        const std::string wm = textOf(m_folder / "wm.txt");
        // A window manager that has gone leaves the window mapped but unframed, without extents.
        report += std::string("\nthe window manager ") + (m_wm && m_wm->running() ? "runs" : "has ended")
                  + "; its standard error: " + (wm.empty() ? "(nothing)" : wm.substr(0, 4000));
        report += "\nits threads:\n" + threadsOf(m_game->pid());
    }
    return report;
}

void RealWindow::TearDown()
{
    m_game.reset();
    // Before the window manager: a compositor takes its X server (XWayland) with it, and Xlib
    // ends the program when a display it holds goes away.
    if (m_x)
        XCloseDisplay(m_x);
    m_x = nullptr;
    m_wm.reset();
    m_bus.reset();
    m_xvfb.reset();
    if (!m_folder.empty())
        fs::remove_all(m_folder);
}

void RealWindow::makeFolder(const std::string& opening)
{
    char pattern[] = "/tmp/dorokan-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directories(m_folder / "txt");
    fs::create_directories(m_folder / "img");
    fs::copy_file(DOROKAN_PROGRAM, m_folder / "dorokan");
    std::ofstream(m_folder / "txt" / "opn.dat", std::ios::binary) << opening;
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((m_folder / "img" / "red.jpg").string()), "JPEG"));
    if (!m_music.isEmpty())
        std::ofstream(m_folder / "bgm.wav", std::ios::binary).write(m_music.constData(), m_music.size());
}

std::optional<Frame> RealWindow::gameFrame()
{
    if (!m_win || !viewable(m_x, m_win)) {
        const auto found = dorokanWindows(m_x, false);
        m_win = found.empty() ? 0 : found.front();
    }
    return m_win ? frameOf(m_x, m_win, m_extentsOptional) : std::nullopt;
}

std::pair<std::optional<Frame>, Margins> RealWindow::settled(int deadlineMs, bool picture)
{
    std::optional<Frame> f;
    Margins m;
    QRect before;
    eventually(
        [&] {
            f = gameFrame();
            if (!f || !twoToOneAndCentred(*f, m_area, m_scale) || maximizedOrFullscreen(m_x, m_win))
                return false;
            m = measure(grab(m_x, f->client));
            const bool same = f->outer == before;
            before = f->outer;
            return same && (m.right() || !picture) && m.unpainted == 0;
        },
        deadlineMs);
    return {f, m};
}

void RealWindow::expectSettled(const char* what, const std::optional<Frame>& f, const Margins& m)
{
    ASSERT_TRUE(f.has_value()) << what << ": no viewable window titled Dorokan; " << gameReport();
    EXPECT_TRUE(twoToOneAndCentred(*f, m_area, m_scale)) << what << ": outer " << f->outer.x() << "," << f->outer.y()
                                                         << " " << f->outer.width() << "x" << f->outer.height();
    EXPECT_TRUE(m.right()) << what << ": " << m.text();
    EXPECT_EQ(m.unpainted, 0) << what;
    std::printf("%s %dx%d%s%s %s: outer %dx%d at %d,%d; %s; unpainted %d\n", GetParam().wm.name, m_screen.width(),
                m_screen.height(), GetParam().label.empty() ? "" : " ", GetParam().label.c_str(), what,
                f->outer.width(), f->outer.height(), f->outer.x(), f->outer.y(), m.text().c_str(), m.unpainted);
}

void RealWindow::dragCorner(int dx, int dy, const std::function<void()>& afterStep)
{
    // Every window manager draws its grip where its theme puts it (inside the frame, or an
    // invisible border outside it), so the resize is started as the window manager defines it
    // for everyone: with the button held down on the bare desktop, _NET_WM_MOVERESIZE asks for
    // its own resize by that corner, which follows the pointer until the button is let go.
    const auto f = gameFrame();
    ASSERT_TRUE(f.has_value());
    // A start from which the whole drag stays on the screen.
    const int x = dx > 0 ? 2 : m_screen.width() - 3;
    const int y = dy > 0 ? 2 : m_screen.height() - 3;
    ASSERT_FALSE(f->outer.contains(x, y)) << "no bare desktop to press on";
    drag(
        x, y, dx, dy,
        [&] {
            // By the bottom-right corner (4), with button 1 held, as a normal application asks.
            askWindowManager(m_win, "_NET_WM_MOVERESIZE", {x, y, 4, 1, 1});
            XSync(m_x, False);
        },
        afterStep);
}

void RealWindow::drag(int x, int y, int dx, int dy, const std::function<void()>& afterPress,
                      const std::function<void()>& afterStep)
{
    // The window manager grabs the pointer when its drag begins. A busy one can miss the
    // start of a drag as a player's hand can: the button is let go and pressed again.
    bool began = false;
    for (int attempt = 0; attempt < 3 && !began; ++attempt) {
        XTestFakeMotionEvent(m_x, -1, x, y, CurrentTime);
        XSync(m_x, False);
        XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
        XSync(m_x, False);
        if (afterPress)
            afterPress();
        began = eventually([&] { return pointerGrabbed(); }, 3000);
        if (!began) {
            XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
            XSync(m_x, False);
            usleep(200'000);
        }
    }
    ASSERT_TRUE(began) << "three presses began no drag";
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        const QSize size = gameFrame() ? gameFrame()->outer.size() : QSize();
        XTestFakeMotionEvent(m_x, -1, x + dx * i / steps, y + dy * i / steps, CurrentTime);
        XSync(m_x, False);
        // Each step is given a moment to be followed (the window manager may also wait for a
        // threshold or for its own redraw) before the next one.
        eventually([&] { return gameFrame() && gameFrame()->outer.size() != size; }, 300);
        if (afterStep)
            afterStep();
    }
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(eventually([&] { return !pointerGrabbed(); }, 3000)) << "the drag did not end";
}

bool RealWindow::pointerGrabbed()
{
    // The look is a grab of our own, stamped with the oldest time there is: the server answers
    // "already grabbed" before it looks at the time, and otherwise refuses a grab older than the
    // last one (or, before any grab, gives it at a time older than anyone's), so the look never
    // moves the server's last grab time on. Stamped with the current time, a look taken between
    // the press and the window manager's answer to _NET_WM_MOVERESIZE makes that answer's grab
    // too old: xfwm4 stamps it with the last event time it saw, the server refuses it, and no
    // drag begins (11 of 30 presses in a trial, against none with the oldest time).
    const Time oldest = 1;
    const int r =
        XGrabPointer(m_x, DefaultRootWindow(m_x), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, oldest);
    if (r == GrabSuccess)
        XUngrabPointer(m_x, oldest);
    XSync(m_x, False);
    return r == AlreadyGrabbed;
}

void RealWindow::askWindowManager(Window w, const char* type, const std::array<long, 5>& data)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_x, type, False);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        e.xclient.data.l[i] = data[i];
    XSendEvent(m_x, DefaultRootWindow(m_x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_x);
}

void RealWindow::sendState(Window w, long action, const char* first, const char* second)
{
    // The source 2: a pager or a tiling tool, not the game.
    askWindowManager(
        w, "_NET_WM_STATE",
        {action, long(XInternAtom(m_x, first, False)), second ? long(XInternAtom(m_x, second, False)) : 0, 2, 0});
}

void RealWindow::closeDialog(Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, w, False, NoEventMask, &e);
    XFlush(m_x);
}

void RealWindow::focusGame()
{
    const auto f = gameFrame();
    ASSERT_TRUE(f.has_value());
    const int x = f->client.center().x(), y = f->client.top() - (f->client.top() - f->outer.top()) / 2;
    XTestFakeMotionEvent(m_x, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    ASSERT_TRUE(eventually([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_x, &focus, &revert);
        return focus == m_win;
    })) << "a click on the title bar gave the game's window no focus; "
        << gameReport();
}

void RealWindow::key(KeySym sym)
{
    chord({sym});
}

void RealWindow::chord(const std::vector<KeySym>& syms)
{
    for (KeySym sym : syms)
        XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
    for (auto it = syms.rbegin(); it != syms.rend(); ++it)
        XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, *it), False, CurrentTime);
    XSync(m_x, False);
}

} // namespace dorokan::test
