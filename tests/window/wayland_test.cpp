// The game on Wayland compositors' headless backends: weston's desktop, its XWayland and its
// kiosk, sway, floating and tiling, on Wayland and through sway's X display, KDE's kwin_wayland
// with its server-side frame, GNOME Shell, and weston's desktop on its X11 backend, where keys
// reach the compositor's own bindings.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"
#include "toolkit/window_negotiation.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace dorokan::test {
namespace {

// The game on a Wayland compositor's headless backend, on Wayland because QT_QPA_PLATFORM says
// so although an X display is named (a dead one).
class WaylandWindow : public RealWindow {
protected:
    void startOnWayland(const std::string& opening)
    {
        const Setting& s = GetParam();
        if (!installed(s.wm))
            GTEST_SKIP() << s.wm.name << " is not installed";
        m_screen = s.screen;
        makeFolder(opening);
        const fs::path run = m_folder / "run";
        makeRuntimeFolder(run);
        m_runtime = "XDG_RUNTIME_DIR=" + run.string();
        if (s.wm.inX) {
            // Weston's output is a window as large as the X screen, on an X server of the test's.
            const std::string number = startXvfb(m_xvfb, m_screen);
            ASSERT_FALSE(number.empty()) << "Xvfb did not start";
            m_display = ":" + number;
            m_x = XOpenDisplay(m_display.c_str());
            ASSERT_NE(m_x, nullptr);
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        }
        if (!startWeston(m_wm, s.wm, run, m_folder / "wm.txt", m_display)) {
            // Weston says why last (a backend it has no module for, a display it cannot open).
            const std::string err = textOf(m_folder / "wm.txt");
            GTEST_SKIP() << s.wm.name
                         << " could not start here: " << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
        }
        std::vector<std::string> env{m_runtime, std::string("WAYLAND_DISPLAY=") + kWestonSocket,
                                     "SDL_AUDIODRIVER=dummy", "QT_LOGGING_RULES=qt.qpa.wayland=true"};
        for (const std::string& bus : sessionBusEnv(m_bus))
            env.push_back(bus);
        if (s.wm.xwayland) {
            // Weston with XWayland: the compositor names its X display once it listens there.
            const std::string display = xwaylandDisplay(m_folder / "wm.txt");
            if (display.empty())
                GTEST_SKIP() << s.wm.name << " offers no X display here";
            m_x = XOpenDisplay(display.c_str());
            ASSERT_NE(m_x, nullptr) << "XWayland on " << display << " did not start";
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            // A Wayland session with an X display, and no platform chosen: the game's own choice.
            env.insert(env.end(), {"DISPLAY=" + display, "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM"});
        } else {
            // On Wayland because the player said so, although an X display is named (a dead one).
            env.insert(env.end(), {"QT_QPA_PLATFORM=wayland", "DISPLAY=:dorokan-no-such-display"});
        }
        if (s.wm.inX)
            // Every request the game makes of the compositor goes to its standard error, to be counted.
            env.push_back("WAYLAND_DEBUG=client");
        std::vector<std::string> argv{(m_folder / "dorokan").string()};
        argv.insert(argv.end(), m_gameArgs.begin(), m_gameArgs.end());
        m_game = std::make_unique<Child>(argv, env, -1, (m_folder / "stderr.txt").string());
    }
    std::string gameErr() const { return textOf(m_folder / "stderr.txt"); }
    // The compositor's whole output, through weston's screenshooter, or as the X screen shows it
    // where weston's output is a window there; null if it took none.
    QImage screenshot()
    {
        if (GetParam().wm.inX)
            return grab(m_x, QRect(QPoint(), m_screen));
        for (const auto& e : fs::directory_iterator(m_folder))
            if (e.path().filename().string().rfind("wayland-screenshot", 0) == 0)
                fs::remove(e.path());
        const std::string line = "cd '" + m_folder.string() + "' && " + m_runtime + " WAYLAND_DISPLAY=" + kWestonSocket
                                 + " " + DOROKAN_WESTON_SCREENSHOOTER + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return {};
        for (const auto& e : fs::directory_iterator(m_folder))
            if (e.path().filename().string().rfind("wayland-screenshot", 0) == 0)
                return QImage(QString::fromStdString(e.path().string()));
        return {};
    }
    // The game's client area on the output, found around the red picture in a screenshot, and
    // how it is laid out.
    struct Look {
        bool shot = false; // a screenshot was taken
        QRect client;
        Margins margins;
        bool laidOut() const { return !client.isEmpty() && margins.right() && margins.unpainted == 0; }
    };
    Look look()
    {
        Look out;
        const QImage shot = screenshot();
        out.shot = !shot.isNull();
        QRect red;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (isRed(shot.pixel(x, y)))
                    red |= QRect(x, y, 1, 1);
        if (red.isEmpty())
            return out;
        out.client = clientAround(shot, red);
        out.margins = measure(shot.copy(out.client));
        if (m_pointer.intersects(out.client))
            out.margins.unpainted -= measure(shot.copy(m_pointer & out.client)).unpainted;
        return out;
    }
    // Looks until the client area is as wanted, laid out and painted all over, the same over two
    // looks when twice; returns the last look.
    Look settledLook(const std::function<bool(const QRect&)>& wanted, int deadlineMs, bool twice = true)
    {
        Look last;
        QRect before;
        eventually(
            [&] {
                last = look();
                const bool same = !twice || last.client == before;
                before = last.client;
                return last.laidOut() && wanted(last.client) && same;
            },
            deadlineMs);
        return last;
    }
    std::string m_runtime;
    // Where weston draws its pointer over the output, if it does over what is looked at: its
    // pixels there are the pointer's, not the game's, and are not counted as unpainted.
    QRect m_pointer;
};

// On a desktop shell the compositor places the window; the game sizes it and lays it out.
class WaylandDesktop : public WaylandWindow {};

TEST_P(WaylandDesktop, StartsTwoToOneWithItsMarginsOnEverySide)
{
    startOnWayland(kRedPage);
    if (IsSkipped())
        return;
    const Look seen = settledLook([](const QRect&) { return true; }, kStartMs, false);
    const QRect client = seen.client;
    const Margins m = seen.margins;
    const bool laidOut = seen.laidOut();
    ASSERT_TRUE(seen.shot) << "no screenshot; " << gameReport();
    EXPECT_TRUE(laidOut) << "client " << client.width() << "x" << client.height() << ": " << m.text() << "; unpainted "
                         << m.unpainted << "; " << gameReport();
    // Seven tenths of the output across, less the frame.
    EXPECT_LE(client.width(), 1120);
    EXPECT_GE(client.width(), 1120 - 40);
    if (m_x) {
        // Through XWayland the game took the X platform by itself: its window is on the X display.
        EXPECT_EQ(dorokanWindows(m_x, false).size(), 1u) << "the game's window is not on the X display";
    }
    std::printf("%s %dx%d start: client %dx%d at %d,%d; %s; unpainted %d\n", GetParam().wm.name, m_screen.width(),
                m_screen.height(), client.width(), client.height(), client.x(), client.y(), m.text().c_str(),
                m.unpainted);
    EXPECT_TRUE(m_game->running());
}

// A kiosk makes every window fullscreen and lets it have no other size: a client that asks for
// one breaks the protocol and loses its connection. The game takes the output's size and goes on.
class WaylandKiosk : public WaylandWindow {};

TEST_P(WaylandKiosk, TakesTheKiosksSizeAndRunsOn)
{
    startOnWayland(kRedPage);
    if (IsSkipped())
        return;
    // Qt says when it has applied the compositor's size and state.
    ASSERT_TRUE(eventually(
        [&] { return gameErr().find("Applied pending xdg_toplevel configure") != std::string::npos; }, kStartMs))
        << gameReport();
    // The game answers the configure at once; a request it should not make ends its connection.
    EXPECT_FALSE(eventually([&] { return !m_game->running(); }, 3000)) << gameReport();
    EXPECT_EQ(gameErr().find("Protocol error"), std::string::npos) << gameReport();
    EXPECT_NE(gameErr().find("WindowFullScreen"), std::string::npos) << gameReport();
}

// Weston's desktop keeps a window fullscreen or maximised once its binding (super+shift+F,
// super+shift+M) has made it so, though the game asks to leave the state. The layout has the
// whole client area there, nothing cut (laid out for the fullscreen output plus the decoration's
// margins, the bottom of the picture and of the message area would be lost below the output),
// and the same binding again gives the window back its size from before (the largest 2:1 window
// instead, at weston's place for the window, would reach past the output).
class WestonKeptStates : public WaylandWindow {
protected:
    // Weston's pointer to this point of the output. Weston's X11 backend moves its pointer by
    // the X pointer's steps, and stops it at the output's edges where the X pointer goes on: the
    // two meet once both have been to the far corner and back to the near one.
    void pointerTo(QPoint p)
    {
        for (const QPoint step : {QPoint(m_screen.width() - 1, m_screen.height() - 1), QPoint(), p}) {
            XTestFakeMotionEvent(m_x, -1, step.x(), step.y(), CurrentTime);
            XSync(m_x, False);
        }
    }
    // Keys to the window weston has activated, through weston's window on the X screen.
    void pressToWeston(const std::vector<KeySym>& keys)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i)
            if (viewable(m_x, children[i]))
                XSetInputFocus(m_x, children[i], RevertToPointerRoot, CurrentTime);
        if (children)
            XFree(children);
        chord(keys);
    }
    // How often the game has made a request of the compositor so far.
    int requests(const std::string& request) const
    {
        const std::string err = gameErr();
        int n = 0;
        for (size_t at = 0; (at = err.find(request, at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // The last window state that Qt applied from the compositor's configure events.
    std::string lastStates() const
    {
        const std::string err = gameErr();
        const std::string applied = "Applied pending xdg_toplevel configure event: ";
        const auto at = err.rfind(applied);
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    }
    // The red picture on the output, as a look found it.
    static QRect picture(const Look& l)
    {
        const Margins& m = l.margins;
        return QRect(l.client.x() + m.left, l.client.y() + m.top, m.rightEdge - m.left,
                     l.client.height() - m.top - m.bottom);
    }
    void report(const char* what, const Look& l) const
    {
        // What weston's pointer covers is not looked at: the middle of the picture, or nothing.
        if (m_pointer.intersects(l.client)) {
            EXPECT_TRUE(picture(l).contains(m_pointer)) << what << ": the pointer is not inside the picture";
        }
        std::printf("%s %dx%d %s: client %dx%d at %d,%d; %s; unpainted %d\n", GetParam().wm.name, m_screen.width(),
                    m_screen.height(), what, l.client.width(), l.client.height(), l.client.x(), l.client.y(),
                    l.margins.text().c_str(), l.margins.unpainted);
    }
    // The binding's key with super and shift makes the state that Qt names so, and the game asks
    // to leave it with that request; kept says where the window is while weston keeps it.
    void keepsAndGivesBack(KeySym key, const char* state, const char* leave,
                           const std::function<bool(const QRect& client)>& kept)
    {
        const QRect output(QPoint(), m_screen);
        // Weston draws its pointer over a window, and over a fullscreen one anywhere is the
        // game's: it is put in the middle of where the red picture is in every state, well clear
        // of its edges and of the rest of the layout.
        const QPoint pointer(m_screen.width() / 4, m_screen.height() / 2);
        m_pointer = QRect(pointer - QPoint(32, 32), QSize(64, 64));
        // Before the first look too: weston's pointer starts wherever the X pointer enters its
        // window, over the game's as often as not.
        pointerTo(pointer);
        const Look start = settledLook([&](const QRect& c) { return c != output; }, kStartMs);
        ASSERT_TRUE(start.laidOut()) << "client " << start.client.width() << "x" << start.client.height() << ": "
                                     << start.margins.text() << "; unpainted " << start.margins.unpainted << "; "
                                     << gameReport();
        report("start", start);
        // Weston activates the window it maps: its keyboard goes there.
        ASSERT_TRUE(eventually([&] { return lastStates().find("WindowActive") != std::string::npos; }))
            << "weston did not activate the game's window; " << gameReport();

        pressToWeston({XK_Super_L, XK_Shift_L, key});
        ASSERT_TRUE(eventually([&] { return lastStates().find(state) != std::string::npos; }))
            << "weston did not apply " << state << "; " << gameReport();
        const Look in = settledLook(kept, 10'000);
        report(state, in);
        EXPECT_TRUE(kept(in.client)) << "client " << in.client.width() << "x" << in.client.height() << " at "
                                     << in.client.x() << "," << in.client.y();
        EXPECT_TRUE(output.contains(in.client));
        EXPECT_TRUE(in.margins.right()) << "laid out for another size than the client area's: " << in.margins.text();
        EXPECT_EQ(in.margins.unpainted, 0);
        // The game asks to leave the state, and weston keeps it all the same, past the time the
        // game gives a request to be answered (a player leaves it later still).
        usleep(useconds_t(2 * WindowNegotiation::kAnswerMs) * 1000);
        const int asked = requests(leave);
        EXPECT_GE(asked, 1) << "the game did not ask to leave the state";
        EXPECT_LE(asked, WindowNegotiation::kAsks) << "the game went on asking to leave the state";
        EXPECT_NE(lastStates().find(state), std::string::npos) << lastStates();
        std::printf("%s: the game asked %d time(s) to leave %s; weston kept it\n", GetParam().wm.name, asked, state);

        pressToWeston({XK_Super_L, XK_Shift_L, key});
        ASSERT_TRUE(eventually([&] {
            const std::string states = lastStates();
            return !states.empty() && states.find(state) == std::string::npos;
        })) << "weston kept "
            << state << "; " << gameReport();
        const Look back = settledLook([&](const QRect& c) { return c.size() == start.client.size(); }, 10'000);
        report("after", back);
        EXPECT_EQ(back.client.size(), start.client.size())
            << "the size from before did not come back: client " << back.client.width() << "x" << back.client.height();
        EXPECT_TRUE(output.contains(back.client));
        EXPECT_TRUE(back.laidOut()) << back.margins.text() << "; unpainted " << back.margins.unpainted;
        EXPECT_TRUE(m_game->running()) << gameReport();
    }
};

TEST_P(WestonKeptStates, FullscreenHasTheWholeOutputAndGivesTheSizeBack)
{
    startOnWayland(kRedPage);
    if (IsSkipped() || HasFatalFailure())
        return;
    // No decoration: the surface is the output.
    keepsAndGivesBack(XK_f, "WindowFullScreen", ".unset_fullscreen(",
                      [&](const QRect& c) { return c == QRect(QPoint(), m_screen); });
}

TEST_P(WestonKeptStates, MaximisedHasTheWorkAreaAndGivesTheSizeBack)
{
    startOnWayland(kRedPage);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The output below weston's panel, less Qt's decoration: across the output, down to its bottom.
    keepsAndGivesBack(XK_m, "WindowMaximized", ".unset_maximized(", [&](const QRect& c) {
        return c.width() >= m_screen.width() - 10 && c.bottom() >= m_screen.height() - 10 && c.top() > 0;
    });
}

// Sway, a tiling compositor, on its headless backend. It will not run as root, so there it runs as
// the unprivileged user nobody with a runtime folder of that user's; the game, swaymsg and grim
// (which takes the output's picture through the screencopy that sway offers) reach it there.
class SwayWindow : public WaylandWindow {
protected:
    // floating: sway floats the game's window as it maps it; otherwise it tiles it, as by default.
    // throughXWayland: the game is given sway's X display and no platform, as in a sway session,
    // and picks X by itself.
    void startOnSway(bool floating, bool throughXWayland = false)
    {
        const Setting& s = GetParam();
        for (const char* tool : {DOROKAN_SWAY, DOROKAN_SWAYMSG, DOROKAN_GRIM, DOROKAN_SETPRIV})
            if (std::string(tool).empty() || access(tool, X_OK) != 0)
                GTEST_SKIP() << "sway, swaymsg, grim or setpriv is not installed";
        m_screen = s.screen;
        makeFolder(kRedPage);
        const fs::path run = m_folder / "run";
        makeRuntimeFolder(run);
        m_runtime = "XDG_RUNTIME_DIR=" + run.string();
        const fs::path displayFile = run / "display.txt";
        const Sway sway =
            startSway(m_wm, m_folder, m_screen, floating, throughXWayland ? displayFile : fs::path(), int(s.scale));
        if (!sway.whyNot.empty())
            GTEST_SKIP() << sway.whyNot;
        m_socket = sway.socket;
        m_ipc = sway.ipc;
        std::vector<std::string> game{(m_folder / "dorokan").string()};
        // Sway's X server lets in only the user that runs it.
        if (throughXWayland)
            game.insert(game.begin(), sway.asItsUser.begin(), sway.asItsUser.end());
        std::vector<std::string> env{m_runtime, "WAYLAND_DISPLAY=" + m_socket, "SDL_AUDIODRIVER=dummy"};
        if (throughXWayland) {
            std::string display;
            eventually([&] {
                display = textOf(displayFile);
                display.erase(display.find_last_not_of(" \n") + 1);
                return !display.empty();
            });
            if (display.empty())
                GTEST_SKIP() << "sway offers no X display here";
            env.insert(env.end(), {"DISPLAY=" + display, "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM"});
        } else {
            // Every request the game makes of the compositor goes to its standard error, to be counted.
            env.insert(env.end(),
                       {"QT_QPA_PLATFORM=wayland", "DISPLAY=:dorokan-no-such-display", "WAYLAND_DEBUG=client"});
        }
        for (const std::string& bus : sessionBusEnv(m_bus))
            env.push_back(bus);
        m_game = std::make_unique<Child>(game, env, -1, (m_folder / "stderr.txt").string());
    }
    // What swaymsg prints for its arguments: a command's result, or a query's answer.
    std::string swaymsg(const std::string& args) const
    {
        const std::string line = m_runtime + " " + DOROKAN_SWAYMSG + " -s '" + m_ipc + "' " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
                out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    // A command for the game's window alone.
    void command(const std::string& what) const
    {
        const std::string said = swaymsg("'[pid=" + std::to_string(m_game->pid()) + "] " + what + "'");
        ASSERT_NE(said.find("\"success\": true"), std::string::npos) << what << ": " << said;
    }
    // The game's window as sway holds it: its client area on the output (the box sway gives the
    // game, inside its own frame) and its state.
    struct View {
        QRect client;
        bool floating = false;
        bool fullscreen = false;
        bool x11 = false; // an X window, through XWayland
    };
    std::optional<View> view() const
    {
        const auto rect = [](const QJsonValue& v) {
            const QJsonObject r = v.toObject();
            return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                         r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
        };
        std::function<std::optional<View>(const QJsonObject&)> find = [&](const QJsonObject& node) {
            const auto at = [&](const char* key) { return node.value(QLatin1String(key)); };
            if (at("pid").toInt() == m_game->pid()) {
                const QRect outer = rect(at("rect")), inner = rect(at("window_rect"));
                return std::optional<View>(
                    View{inner.translated(outer.topLeft()), at("type").toString() == QLatin1String("floating_con"),
                         at("fullscreen_mode").toInt() != 0, at("shell").toString() == QLatin1String("xwayland")});
            }
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue child : at(key).toArray())
                    if (auto found = find(child.toObject()))
                        return found;
            return std::optional<View>();
        };
        return find(QJsonDocument::fromJson(QByteArray::fromStdString(swaymsg("-t get_tree"))).object());
    }
    // The whole output, through grim; null if it took none.
    QImage grim() const
    {
        const fs::path file = m_folder / "output.png";
        fs::remove(file);
        const std::string line = m_runtime + " WAYLAND_DISPLAY=" + m_socket + " " + DOROKAN_GRIM + " '" + file.string()
                                 + "' >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return {};
        return QImage(QString::fromStdString(file.string()));
    }
    struct Look {
        std::optional<View> view;
        bool onOutput = false; // the whole client area shows on the output
        Margins margins;
    };
    // Waits for sway's tile of a lone window, the whole output less sway's border, laid out and
    // painted.
    Look settledInTile() const
    {
        return settled(
            [&](const View& v) {
                return !v.floating && !v.fullscreen && v.client.width() >= m_screen.width() * 9 / 10;
            },
            kStartMs);
    }
    // Waits until the game's window is as wanted and its client area laid out (the picture area
    // where it belongs) and painted all over, the same over two looks; returns the last look.
    Look settled(const std::function<bool(const View&)>& wanted, int deadlineMs = 10'000) const
    {
        Look look;
        QRect before;
        eventually(
            [&] {
                look.view = view();
                if (!look.view || !wanted(*look.view))
                    return false;
                const QImage shot = grim();
                look.onOutput = !shot.isNull() && QRect(QPoint(), shot.size()).contains(look.view->client);
                if (!look.onOutput)
                    return false;
                look.margins = measure(shot.copy(look.view->client));
                const bool same = look.view->client == before;
                before = look.view->client;
                return same && look.margins.right() && look.margins.unpainted == 0;
            },
            deadlineMs);
        return look;
    }
    void expectLaidOut(const char* what, const Look& look) const
    {
        ASSERT_TRUE(look.view.has_value()) << what << ": sway holds no window of the game; " << report();
        const QRect c = look.view->client;
        ASSERT_TRUE(look.onOutput) << what << ": client " << c.width() << "x" << c.height() << " at " << c.x() << ","
                                   << c.y() << " lies partly off the output";
        EXPECT_TRUE(look.margins.right())
            << what << ": client " << c.width() << "x" << c.height() << ": " << look.margins.text();
        EXPECT_EQ(look.margins.unpainted, 0) << what << ": client " << c.width() << "x" << c.height();
        std::printf("sway %dx%d %s: client %dx%d at %d,%d%s; %s; unpainted %d\n", m_screen.width(), m_screen.height(),
                    what, c.width(), c.height(), c.x(), c.y(), look.view->fullscreen ? " (fullscreen)" : "",
                    look.margins.text().c_str(), look.margins.unpainted);
    }
    // The surface commits the game has made so far: each a new picture or size for the compositor.
    int commits() const
    {
        const std::string err = textOf(m_folder / "stderr.txt");
        int n = 0;
        for (size_t at = 0; (at = err.find(".commit()", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // The game at rest for a while: the commits it makes meanwhile, and the share of one
    // processor it uses (a figure to report, not to judge).
    std::pair<int, double> idleFor(int ms) const
    {
        const int before = commits();
        const long ticks = cpuTicks(m_game->pid());
        const auto start = std::chrono::steady_clock::now();
        usleep(useconds_t(ms) * 1000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {commits() - before,
                100.0 * double(cpuTicks(m_game->pid()) - ticks) / double(sysconf(_SC_CLK_TCK)) / seconds};
    }
    // Once the game has answered the compositor it asks nothing more: a request loop would commit
    // a new picture every few milliseconds.
    void expectAtRest(const char* what) const
    {
        const auto [idleCommits, cpu] = idleFor(2000);
        EXPECT_LE(idleCommits, 4) << what << "; " << report();
        std::printf("sway %dx%d %s: commits in 2 s at rest: %d; game CPU %.1f %%\n", m_screen.width(),
                    m_screen.height(), what, idleCommits, cpu);
    }
    // For a failure's message; what the game wrote, its requests among it, is long.
    std::string report() const
    {
        const std::string err = textOf(m_folder / "stderr.txt");
        return std::string(m_game && m_game->running() ? "the game runs" : "the game has ended")
               + "; the end of its standard error: " + err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    }
    // A floating window: sway gives it the size the game asks for and centres it, as a desktop does.
    static bool floatingNormally(const View& v) { return v.floating && !v.fullscreen; }
    std::string m_socket;
    std::string m_ipc;
};

TEST_P(SwayWindow, FloatsTwoToOneAndPaintedAllOver)
{
    startOnSway(true);
    if (IsSkipped())
        return;
    const Look look = settled(floatingNormally, kStartMs);
    expectLaidOut("start", look);
    ASSERT_TRUE(look.view.has_value());
    // The compositor draws the frame: the client area is the window's outer size, seven tenths of
    // the output across.
    EXPECT_EQ(look.view->client.width(), m_screen.width() * 7 / 10);
    EXPECT_EQ(look.view->client.height(), expectedHeight(look.view->client.width()));
}

TEST_P(SwayWindow, AnswersTheCompositorsResizeWithItsShapeAndRests)
{
    startOnSway(true);
    if (IsSkipped())
        return;
    const Look start = settled(floatingNormally, kStartMs);
    ASSERT_TRUE(start.view.has_value()) << report();
    // A size the game would not choose: the game keeps the width and brings the height to half.
    command("resize set 1000 700");
    const Look resized = settled([&](const View& v) { return v.client != start.view->client && !v.fullscreen; });
    expectLaidOut("resize set 1000 700", resized);
    ASSERT_TRUE(resized.view.has_value());
    EXPECT_EQ(resized.view->client.height(), expectedHeight(resized.view->client.width()));
    EXPECT_LE(resized.view->client.width(), 1000);
    expectAtRest("resized");
}

TEST_P(SwayWindow, LeavesFullscreenForTheSizeItHad)
{
    startOnSway(true);
    if (IsSkipped())
        return;
    const Look start = settled(floatingNormally, kStartMs);
    ASSERT_TRUE(start.view.has_value()) << report();
    command("fullscreen enable");
    // The game asks to leave the state, and sway lets it go: the window has its size from before,
    // painted all over, with nothing of the fullscreen size left.
    EXPECT_TRUE(eventually([&] {
        return textOf(m_folder / "stderr.txt").find("unset_fullscreen()") != std::string::npos;
    })) << "the game did not ask to leave fullscreen; "
        << report();
    const Look after =
        settled([&](const View& v) { return !v.fullscreen && v.client.size() == start.view->client.size(); });
    expectLaidOut("after fullscreen", after);
    ASSERT_TRUE(after.view.has_value());
    EXPECT_FALSE(after.view->fullscreen);
    EXPECT_EQ(after.view->client.size(), start.view->client.size());
    expectAtRest("after fullscreen");
}

// Fullscreen toggled on and off from a tile: the window comes back to the tile, laid out for it
// and painted all over (no band where a 2:1 picture would end), and rests there.
TEST_P(SwayWindow, FromATileFullscreenAndBackGivesTheTileBack)
{
    startOnSway(false);
    if (IsSkipped())
        return;
    const Look tile = settledInTile();
    expectLaidOut("tile", tile);
    ASSERT_TRUE(tile.view.has_value()) << report();
    command("fullscreen enable");
    // Sway makes the window fullscreen; the game may ask at once to leave the state.
    ASSERT_TRUE(eventually([&] {
        const auto v = view();
        return (v && v->fullscreen) || textOf(m_folder / "stderr.txt").find("unset_fullscreen()") != std::string::npos;
    })) << "sway did not make the window fullscreen; "
        << report();
    command("fullscreen disable");
    const Look back = settled([&](const View& v) { return !v.fullscreen && v.client == tile.view->client; });
    expectLaidOut("tile after fullscreen", back);
    ASSERT_TRUE(back.view.has_value());
    EXPECT_EQ(back.view->client, tile.view->client) << "the tile was not given back";
    EXPECT_FALSE(back.view->floating);
    expectAtRest("tile after fullscreen");
}

TEST_P(SwayWindow, TakesItsTileAndOnceFloatedTheNextResizeIsTwoToOne)
{
    startOnSway(false);
    if (IsSkipped())
        return;
    // A lone window's tile is the whole output less sway's border: a size the game would not
    // choose, taken and laid out as it is, with no band where a 2:1 picture would end.
    const Look tile = settledInTile();
    expectLaidOut("tile", tile);
    ASSERT_TRUE(tile.view.has_value()) << report();
    EXPECT_NE(tile.view->client.height(), expectedHeight(tile.view->client.width()))
        << "the tile is the game's own shape";
    expectAtRest("tile");

    // Out of the tile the window is the game's again: the next size it is given is made 2:1.
    command("floating enable");
    const Look free = settled([&](const View& v) { return v.floating && !v.fullscreen; });
    expectLaidOut("floating", free);
    command("resize set 1000 700");
    const Look floated =
        settled([&](const View& v) { return v.floating && !v.fullscreen && v.client.width() <= 1000; });
    expectLaidOut("floating, resize set 1000 700", floated);
    ASSERT_TRUE(floated.view.has_value()) << report();
    EXPECT_EQ(floated.view->client.height(), expectedHeight(floated.view->client.width()));
    expectAtRest("floating");
}

// A sway session's X display: the game takes X by itself, and sway tiles its X window as any.
// The tile is taken and laid out, and the game asks nothing more of it (a game that went on
// asking for 2:1 kept sway and itself busy with a request every 50 ms).
TEST_P(SwayWindow, ThroughXWaylandTakesItsTileAndRests)
{
    startOnSway(false, true);
    if (IsSkipped())
        return;
    const Look tile = settledInTile();
    expectLaidOut("tile through XWayland", tile);
    ASSERT_TRUE(tile.view.has_value()) << gameReport();
    EXPECT_TRUE(tile.view->x11) << "the game did not take sway's X display";
    EXPECT_NE(tile.view->client.height(), expectedHeight(tile.view->client.width()));
    const double cpu = idleFor(2000).second;
    const auto after = view();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->client, tile.view->client) << "the window did not rest in its tile";
    std::printf("sway %dx%d tile through XWayland: at rest for 2 s, game CPU %.1f %%\n", m_screen.width(),
                m_screen.height(), cpu);

    // Out of the tile the next size sway gives is made 2:1.
    command("floating enable");
    const Look floated = settled([&](const View& v) {
        return v.floating && !v.fullscreen && v.client.height() == expectedHeight(v.client.width());
    });
    expectLaidOut("floating through XWayland", floated);
}

// The largest share of the inked 2x2 blocks of pixels that are of one colour, of the two ways a
// picture can be cut into such blocks: near 1 for a picture drawn at half the resolution and
// doubled, as a compositor shows an X window at scale 2, well below for one drawn at the screen's.
double doubledShare(const QImage& shot)
{
    double most = 0;
    for (int offset = 0; offset < 2; ++offset) {
        int inked = 0, uniform = 0;
        for (int y = offset; y + 1 < shot.height(); y += 2)
            for (int x = offset; x + 1 < shot.width(); x += 2) {
                const QRgb a = shot.pixel(x, y), b = shot.pixel(x + 1, y), c = shot.pixel(x, y + 1),
                           d = shot.pixel(x + 1, y + 1);
                const QRgb white = qRgb(255, 255, 255);
                if (a == white && b == white && c == white && d == white)
                    continue;
                ++inked;
                uniform += a == b && a == c && a == d;
            }
        if (inked > 0)
            most = std::max(most, double(uniform) / inked);
    }
    return most;
}

// A sway session on a HiDPI output (scale 2): sway shows an X window at its own pixels' size,
// doubled, so there the game takes Wayland by itself, though an X display is there, and draws at
// the output's resolution; sway centres the floating window.
class SwayHiDpiWindow : public SwayWindow {};

TEST_P(SwayHiDpiWindow, TakesWaylandAndDrawsAtTheOutputsResolution)
{
    startOnSway(true, true);
    if (IsSkipped())
        return;
    const int scale = int(GetParam().scale);
    const QSize logical = m_screen / scale;
    std::optional<View> v;
    QImage client;
    Margins m;
    eventually(
        [&] {
            v = view();
            if (!v || !floatingNormally(*v))
                return false;
            const QImage shot = grim();
            const QRect device(v->client.topLeft() * scale, v->client.size() * scale);
            if (shot.isNull() || !QRect(QPoint(), shot.size()).contains(device))
                return false;
            client = shot.copy(device);
            m = measure(client);
            return m.right() && m.unpainted == 0;
        },
        kStartMs);
    ASSERT_TRUE(v.has_value()) << "sway holds no window of the game; " << report();
    EXPECT_FALSE(v->x11) << "the game took sway's X display";
    EXPECT_TRUE(m.right()) << m.text();
    EXPECT_EQ(m.unpainted, 0);
    // Seven tenths of the output across in sway's pixels, 2:1, in the middle.
    EXPECT_EQ(v->client.width(), logical.width() * 7 / 10);
    EXPECT_EQ(v->client.height(), expectedHeight(v->client.width()));
    EXPECT_LE(std::abs(v->client.x() - (logical.width() - v->client.width()) / 2), 1);
    EXPECT_LE(std::abs(v->client.y() - (logical.height() - v->client.height()) / 2), 1);
    // The message area's text, the lower right quarter, at the output's own resolution.
    const double doubled =
        doubledShare(client.copy(client.width() / 2, client.height() / 2, client.width() / 2, client.height() / 2));
    EXPECT_LT(doubled, 0.6) << "the text is drawn doubled";
    std::printf("sway %dx%d at scale %d: %s client %dx%d at %d,%d (sway's pixels); %s; unpainted %d; "
                "doubled 2x2 blocks in the text %.0f %%\n",
                m_screen.width(), m_screen.height(), scale, v->x11 ? "X" : "Wayland", v->client.width(),
                v->client.height(), v->client.x(), v->client.y(), m.text().c_str(), m.unpainted, 100 * doubled);
}

// KDE's compositor on its virtual backend. KWin draws the window's frame (Breeze) itself and
// places the window; the test asks KWin's scripting where the window is and what size, and takes
// its pictures through KWin's screenshot interface, both on KWin's session bus.
class KwinWaylandWindow : public WaylandWindow {
protected:
    // throughXWayland: KWin offers an X display too, and the game is given it and no platform, as
    // in a Plasma session, and picks one by itself.
    void startOnKwin(bool throughXWayland = false)
    {
        const Setting& s = GetParam();
        if (!installed(s.wm) || std::string(DOROKAN_GDBUS).empty())
            GTEST_SKIP() << "kwin_wayland or gdbus is not installed";
        m_screen = s.screen;
        m_scale = int(s.scale);
        makeFolder(kRedPage);
        const fs::path displayFile = m_folder / "display.txt";
        const KwinWayland kwin =
            startKwinWayland(m_wm, m_bus, m_folder, m_screen, m_scale, throughXWayland ? displayFile : fs::path());
        if (!kwin.whyNot.empty())
            GTEST_SKIP() << kwin.whyNot;
        m_kwinBus = kwin.bus;
        m_runtime = "XDG_RUNTIME_DIR=" + (m_folder / "run").string();
        std::vector<std::string> env{m_runtime, "WAYLAND_DISPLAY=" + kwin.socket, "SDL_AUDIODRIVER=dummy",
                                     "DBUS_SESSION_BUS_ADDRESS=" + m_kwinBus};
        if (throughXWayland) {
            std::string display;
            eventually(
                [&] {
                    display = textOf(displayFile);
                    display.erase(display.find_last_not_of(" \n") + 1);
                    return !display.empty();
                },
                kStartMs);
            if (display.empty())
                GTEST_SKIP() << "kwin_wayland offers no X display here";
            env.insert(env.end(), {"DISPLAY=" + display, "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM"});
        } else {
            env.insert(env.end(), {"QT_QPA_PLATFORM=wayland", "DISPLAY=:dorokan-no-such-display"});
        }
        m_game = std::make_unique<Child>(std::vector<std::string>{(m_folder / "dorokan").string()}, env, -1,
                                         (m_folder / "stderr.txt").string());
    }
    // The Qt platform plugins the game has loaded: "wayland", "xcb" or both.
    std::string platforms() const
    {
        const std::string maps = textOf("/proc/" + std::to_string(m_game->pid()) + "/maps");
        std::string out;
        if (maps.find("libqwayland") != std::string::npos)
            out += "wayland";
        if (maps.find("libqxcb") != std::string::npos)
            out += out.empty() ? "xcb" : " xcb";
        return out;
    }
    // Runs a script in KWin; what it prints goes to KWin's log.
    bool kwinScript(const std::string& body)
    {
        const std::string name = "dorokan" + std::to_string(++m_scripts);
        const fs::path file = m_folder / (name + ".js");
        std::ofstream(file) << body;
        const std::string call = "DBUS_SESSION_BUS_ADDRESS='" + m_kwinBus + "' " + DOROKAN_GDBUS
                                 + " call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.";
        return std::system((call + "loadScript '" + file.string() + "' " + name + " >/dev/null 2>&1").c_str()) == 0
               && std::system((call + "start >/dev/null 2>&1").c_str()) == 0;
    }
    // Does what to the game's window, the script's variable w.
    bool onGameWindow(const std::string& what)
    {
        return kwinScript("var all = workspace.clientList();\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var w = all[i];\n"
                          "    if (w.caption == \"Dorokan\") { "
                          + what + " }\n}\n");
    }
    struct Placed {
        QRect frame;  // the window with KWin's frame
        QRect client; // the game's surface
        QRect area;   // where KWin maximises a window
    };
    // The game's window as KWin holds it; nothing if KWin has not answered within a second.
    std::optional<Placed> placed()
    {
        const std::string tag = "dorokan-look-" + std::to_string(m_scripts + 1);
        // " + r.x + " " + r.y ...: a rectangle's four figures, after a space each.
        const auto rect = [](const char* r) {
            std::string out;
            for (const char* part : {".x", ".y", ".width", ".height"})
                out += std::string(" + \" \" + ") + r + part;
            return out;
        };
        if (!onGameWindow("var a = workspace.clientArea(KWin.MaximizeArea, w); print(\"" + tag + "\""
                          + rect("w.frameGeometry") + rect("w.bufferGeometry") + rect("a") + ");"))
            return std::nullopt;
        std::optional<Placed> out;
        eventually(
            [&] {
                const std::string log = textOf(m_folder / "wm.txt");
                const auto at = log.find(tag + " ");
                if (at == std::string::npos)
                    return false;
                int v[12];
                if (std::sscanf(log.c_str() + at + tag.size(), " %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1],
                                &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11])
                    != 12)
                    return false;
                out = Placed{QRect(v[0], v[1], v[2], v[3]), QRect(v[4], v[5], v[6], v[7]),
                             QRect(v[8], v[9], v[10], v[11])};
                return true;
            },
            1000);
        return out;
    }
    // The whole output, through KWin's screenshot interface; null if it gave none.
    QImage screenshot()
    {
        static int argc = 1;
        static char name[] = "test_window";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_kwinBus), QStringLiteral("kwin"));
        int fds[2];
        if (!bus.isConnected() || pipe(fds) != 0)
            return {};
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                           QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"));
        // In KWin's pixels; the picture comes at the output's own.
        QVariantMap options;
        options.insert(QStringLiteral("native-resolution"), true);
        call << 0 << 0 << uint(m_screen.width() / m_scale) << uint(m_screen.height() / m_scale) << options
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10'000);
        close(fds[1]);
        QByteArray data;
        char chunk[65536];
        pollfd p{fds[0], POLLIN, 0};
        while (reply.type() == QDBusMessage::ReplyMessage && poll(&p, 1, 5000) > 0) {
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            data.append(chunk, int(n));
        }
        close(fds[0]);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            m_shotError = reply.errorMessage().toStdString();
            return {};
        }
        const QVariantMap r = qdbus_cast<QVariantMap>(reply.arguments().front());
        const int w = r.value(QStringLiteral("width")).toInt();
        const int h = r.value(QStringLiteral("height")).toInt();
        const int stride = r.value(QStringLiteral("stride")).toInt();
        const auto format = QImage::Format(r.value(QStringLiteral("format")).toInt());
        if (w <= 0 || h <= 0 || data.size() < qsizetype(stride) * h)
            return {};
        return QImage(reinterpret_cast<const uchar*>(data.constData()), w, h, stride, format)
            .convertToFormat(QImage::Format_RGB32);
    }
    struct Look {
        std::optional<Placed> at;
        Margins margins;
    };
    // Waits until the game's window is as wanted, laid out and painted all over, the same over two
    // looks; returns the last look.
    Look settled(const std::function<bool(const Placed&)>& wanted, int deadlineMs = 10'000)
    {
        Look look;
        QRect before;
        eventually(
            [&] {
                look.at = placed();
                if (!look.at || !wanted(*look.at))
                    return false;
                const QImage shot = screenshot();
                if (shot.isNull() || !QRect(QPoint(), shot.size()).contains(look.at->client))
                    return false;
                look.margins = measure(shot.copy(look.at->client));
                const bool same = look.at->client == before;
                before = look.at->client;
                return same && look.margins.right() && look.margins.unpainted == 0;
            },
            deadlineMs);
        return look;
    }
    std::string report() const
    {
        return "screenshot: " + m_shotError + "; kwin: " + textOf(m_folder / "wm.txt").substr(0, 2000) + "; "
               + gameReport();
    }
    void print(const char* what, const Look& look) const
    {
        const Placed& p = *look.at;
        std::printf("kwin_wayland %dx%d %s: frame %dx%d at %d,%d; client %dx%d at %d,%d; %s; unpainted %d\n",
                    m_screen.width(), m_screen.height(), what, p.frame.width(), p.frame.height(), p.frame.x(),
                    p.frame.y(), p.client.width(), p.client.height(), p.client.x(), p.client.y(),
                    look.margins.text().c_str(), look.margins.unpainted);
    }
    std::string m_kwinBus;
    std::string m_shotError;
    int m_scripts = 0;
    int m_scale = 1;
};

// KWin puts its frame around the window, a title bar above it: the client area the game lays
// out is 2:1 and the frame is the client's width. A maximise gives the largest 2:1 window the
// work area holds; the next maximise gives the size from before back.
TEST_P(KwinWaylandWindow, FramesTwoToOneAndMaximisesToTheLargestAndBack)
{
    startOnKwin();
    if (IsSkipped())
        return;
    const auto twoToOne = [](const Placed& p) { return p.client.width() == 2 * p.client.height(); };
    const Look start = settled(twoToOne, kStartMs);
    ASSERT_TRUE(start.at.has_value()) << "KWin holds no window of the game; " << report();
    EXPECT_TRUE(start.margins.right() && start.margins.unpainted == 0)
        << "client " << start.at->client.width() << "x" << start.at->client.height() << ": " << start.margins.text()
        << "; unpainted " << start.margins.unpainted << "; " << report();
    EXPECT_TRUE(twoToOne(*start.at)) << report();
    EXPECT_EQ(start.at->frame.width(), start.at->client.width()) << "KWin's frame has sides";
    // Seven tenths of the output across.
    EXPECT_EQ(start.at->client.width(), m_screen.width() * 7 / 10);
    print("start", start);

    ASSERT_TRUE(onGameWindow("w.setMaximize(true, true);"));
    const QRect area = start.at->area;
    const Look max = settled([&](const Placed& p) { return p.client.width() > start.at->client.width(); });
    ASSERT_TRUE(max.at.has_value()) << report();
    EXPECT_TRUE(max.margins.right() && max.margins.unpainted == 0) << max.margins.text() << "; " << report();
    EXPECT_TRUE(twoToOne(*max.at)) << "client " << max.at->client.width() << "x" << max.at->client.height();
    // The largest: as wide as the work area, or as high with the title bar.
    const int title = max.at->frame.height() - max.at->client.height();
    EXPECT_TRUE(max.at->client.width() == area.width() || max.at->frame.height() == area.height())
        << "frame " << max.at->frame.width() << "x" << max.at->frame.height() << " in " << area.width() << "x"
        << area.height() << ": not the largest 2:1 window";
    EXPECT_LE(max.at->client.height() + title, area.height());
    print("maximised", max);

    ASSERT_TRUE(onGameWindow("w.setMaximize(true, true);"));
    const Look back = settled([&](const Placed& p) { return p.client.size() == start.at->client.size(); });
    ASSERT_TRUE(back.at.has_value()) << report();
    EXPECT_EQ(back.at->client.size(), start.at->client.size()) << "not the size from before; " << report();
    EXPECT_TRUE(back.margins.right() && back.margins.unpainted == 0) << back.margins.text() << "; " << report();
    print("maximised again", back);
    EXPECT_TRUE(m_game->running());
}

// A Plasma session on a HiDPI output (scale 2), with XWayland: KWin would show an X window at its
// own pixels' size, doubled, so the game takes Wayland by itself and draws at the output's
// resolution, its text in device-pixel strokes.
class KwinWaylandHiDpiWindow : public KwinWaylandWindow {};

TEST_P(KwinWaylandHiDpiWindow, TakesWaylandAndDrawsAtTheOutputsResolution)
{
    startOnKwin(true);
    if (IsSkipped())
        return;
    const int scale = m_scale;
    std::optional<Placed> p;
    QImage client;
    Margins m;
    const bool laidOut = eventually(
        [&] {
            p = placed();
            if (!p || p->client.width() != 2 * p->client.height())
                return false;
            const QImage shot = screenshot();
            const QRect device(p->client.topLeft() * scale, p->client.size() * scale);
            if (shot.isNull() || !QRect(QPoint(), shot.size()).contains(device))
                return false;
            client = shot.copy(device);
            m = measure(client);
            return m.right() && m.unpainted == 0;
        },
        kStartMs);
    ASSERT_TRUE(p.has_value()) << "KWin holds no window of the game; " << report();
    EXPECT_TRUE(laidOut) << m.text() << "; unpainted " << m.unpainted << "; " << report();
    EXPECT_EQ(platforms(), "wayland") << "the game did not take Wayland by itself; " << report();
    // Seven tenths of the output across in KWin's pixels.
    EXPECT_EQ(p->client.width(), m_screen.width() / scale * 7 / 10);
    const double doubled =
        doubledShare(client.copy(client.width() / 2, client.height() / 2, client.width() / 2, client.height() / 2));
    EXPECT_LT(doubled, 0.6) << "the text is drawn doubled";
    std::printf("kwin_wayland %dx%d at scale %d: %s; client %dx%d at %d,%d (KWin's pixels); %s; unpainted %d; "
                "doubled 2x2 blocks in the text %.0f %%\n",
                m_screen.width(), m_screen.height(), scale, platforms().c_str(), p->client.width(), p->client.height(),
                p->client.x(), p->client.y(), m.text().c_str(), m.unpainted, 100 * doubled);
}

// GNOME Shell as a headless display server. It draws no frame for Wayland windows (Qt draws the
// game's own, with its buttons), places the window, tiles it half-screen on super+Left and puts
// its top bar above the work area. The test drives it through Eval and takes its pictures
// through GNOME Shell's screenshot interface.
class GnomeShellWindow : public WaylandWindow {
protected:
    void startOnGnomeShell()
    {
        const Setting& s = GetParam();
        if (!installed(s.wm) || std::string(DOROKAN_GDBUS).empty())
            GTEST_SKIP() << "gnome-shell or gdbus is not installed";
        m_screen = s.screen;
        makeFolder(kRedPage);
        const GnomeShell shell = startGnomeShell(m_wm, m_bus, m_systemBus, m_folder, m_screen);
        if (!shell.whyNot.empty())
            GTEST_SKIP() << shell.whyNot;
        m_shellBus = shell.bus;
        m_runtime = "XDG_RUNTIME_DIR=" + (m_folder / "run").string();
        m_game = std::make_unique<Child>(std::vector<std::string>{(m_folder / "dorokan").string()},
                                         std::vector<std::string>{m_runtime, "WAYLAND_DISPLAY=" + shell.socket,
                                                                  "SDL_AUDIODRIVER=dummy", "QT_QPA_PLATFORM=wayland",
                                                                  "DISPLAY=:dorokan-no-such-display",
                                                                  "DBUS_SESSION_BUS_ADDRESS=" + m_shellBus},
                                         -1, (m_folder / "stderr.txt").string());
    }
    // Runs the script with w the game's window; its answer, empty where there is no such window.
    std::string onGameWindow(const std::string& script) const
    {
        return gnomeEval(m_shellBus, "(function () { let w = global.display.list_all_windows().find("
                                     "w => w.get_title() == \"Dorokan\"); if (!w) return \"\"; "
                                         + script + " })()");
    }
    struct Placed {
        QRect frame; // the window as GNOME Shell holds it, with the frame Qt draws
        QRect area;  // the work area: the monitor less the top bar
        bool fullscreen = false;
        // GNOME Shell's overview was up (it shows the windows small there), and has been closed.
        bool overview = false;
    };
    std::optional<Placed> placed() const
    {
        const std::string said = onGameWindow("let f = w.get_frame_rect(), a = w.get_work_area_current_monitor(); "
                                              "let o = Main.overview.visible; if (o) Main.overview.hide(); "
                                              "return [f.x, f.y, f.width, f.height, a.x, a.y, a.width, a.height, "
                                              "w.is_fullscreen() ? 1 : 0, o ? 1 : 0].join(\" \");");
        int v[10];
        if (std::sscanf(said.c_str(), "\"%d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7], &v[8], &v[9])
            != 10)
            return std::nullopt;
        return Placed{QRect(v[0], v[1], v[2], v[3]), QRect(v[4], v[5], v[6], v[7]), v[8] != 0, v[9] != 0};
    }
    QImage screenshot() const
    {
        const fs::path file = m_folder / "shot.png";
        fs::remove(file);
        const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + m_shellBus + "' " + DOROKAN_GDBUS
                                 + " call --session -d org.gnome.Shell.Screenshot -o /org/gnome/Shell/Screenshot -m "
                                   "org.gnome.Shell.Screenshot.Screenshot false false '"
                                 + file.string() + "' >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return {};
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }
    struct Look {
        std::optional<Placed> at;
        QRect client; // the game's client area on the screen: the white around its picture
        Margins margins;
    };
    // Waits until the game's window is as wanted and what shows of its client area is laid out and
    // painted all over, the same over two looks; returns the last look.
    Look settled(const std::function<bool(const Placed&)>& wanted, int deadlineMs = 10'000) const
    {
        Look look;
        QRect before;
        eventually(
            [&] {
                look.at = placed();
                if (!look.at || look.at->overview || !wanted(*look.at))
                    return false;
                const QImage shot = screenshot();
                if (shot.isNull())
                    return false;
                QRect red;
                const QRect in = look.at->frame.intersected(QRect(QPoint(), shot.size()));
                for (int y = in.top(); y <= in.bottom(); ++y)
                    for (int x = in.left(); x <= in.right(); ++x)
                        if (isRed(shot.pixel(x, y)))
                            red |= QRect(x, y, 1, 1);
                if (red.isEmpty())
                    return false;
                look.client = clientAround(shot, red);
                look.margins = measure(shot.copy(look.client));
                const bool same = look.at->frame == before;
                before = look.at->frame;
                return same && look.margins.right() && look.margins.unpainted == 0;
            },
            deadlineMs);
        return look;
    }
    void expectLaidOut(const char* what, const Look& look) const
    {
        EXPECT_TRUE(look.margins.right() && look.margins.unpainted == 0)
            << what << ": client " << look.client.width() << "x" << look.client.height() << ": " << look.margins.text()
            << "; unpainted " << look.margins.unpainted << "; " << report();
    }
    void print(const char* what, const Look& look) const
    {
        const Placed& p = *look.at;
        std::printf("gnome_shell %dx%d %s: outer %dx%d at %d,%d; client %dx%d at %d,%d; %s; unpainted %d\n",
                    m_screen.width(), m_screen.height(), what, p.frame.width(), p.frame.height(), p.frame.x(),
                    p.frame.y(), look.client.width(), look.client.height(), look.client.x(), look.client.y(),
                    look.margins.text().c_str(), look.margins.unpainted);
    }
    std::string report() const
    {
        return "gnome-shell: " + textOf(m_folder / "wm.txt").substr(0, 1500) + "; " + gameReport();
    }
    // Super+Left as a keyboard sends it: GNOME Shell tiles the focused window on the left half.
    bool tileLeft() const
    {
        return onGameWindow("const C = imports.gi.Clutter; w.activate(global.get_current_time()); "
                            "let k = C.get_default_backend().get_default_seat().create_virtual_device("
                            "C.InputDeviceType.KEYBOARD_DEVICE); let t = GLib.get_monotonic_time(); "
                            "k.notify_keyval(t, C.KEY_Super_L, C.KeyState.PRESSED); "
                            "k.notify_keyval(t + 1000, C.KEY_Left, C.KeyState.PRESSED); "
                            "k.notify_keyval(t + 2000, C.KEY_Left, C.KeyState.RELEASED); "
                            "k.notify_keyval(t + 3000, C.KEY_Super_L, C.KeyState.RELEASED); return \"sent\";")
               == "\"sent\"";
    }
    std::unique_ptr<Child> m_systemBus;
    std::string m_shellBus;
};

// The game starts 2:1 with Qt's frame; a maximise gives the largest 2:1 window the work area
// holds and the next one the size from before; a half-screen tile is taken as it is, and from
// the tile fullscreen and back gives the tile back, laid out in it.
TEST_P(GnomeShellWindow, MaximisesTwoToOneAndFromATileFullscreenAndBackGivesTheTileBack)
{
    startOnGnomeShell();
    if (IsSkipped())
        return;
    const Look start = settled([](const Placed& p) { return p.frame.width() > 0; }, kStartMs);
    ASSERT_TRUE(start.at.has_value()) << "GNOME Shell holds no window of the game; " << report();
    expectLaidOut("start", start);
    // Seven tenths of the monitor across, 2:1 with Qt's frame.
    EXPECT_EQ(start.at->frame.width(), m_screen.width() * 7 / 10);
    EXPECT_EQ(start.at->frame.width(), 2 * start.at->frame.height());
    print("start", start);

    const QRect area = start.at->area;
    ASSERT_NE(onGameWindow("w.maximize(Meta.MaximizeFlags.BOTH); return 1;"), "");
    const Look max = settled([&](const Placed& p) { return p.frame.width() > start.at->frame.width(); });
    ASSERT_TRUE(max.at.has_value()) << report();
    EXPECT_EQ(max.at->frame.width(), 2 * max.at->frame.height());
    EXPECT_TRUE(max.at->frame.width() == area.width() || max.at->frame.height() == area.height())
        << "outer " << max.at->frame.width() << "x" << max.at->frame.height() << " in " << area.width() << "x"
        << area.height() << ": not the largest 2:1 window";
    print("maximised", max);

    ASSERT_NE(onGameWindow("w.maximize(Meta.MaximizeFlags.BOTH); return 1;"), "");
    const Look back = settled([&](const Placed& p) { return p.frame.size() == start.at->frame.size(); });
    ASSERT_TRUE(back.at.has_value()) << report();
    EXPECT_EQ(back.at->frame.size(), start.at->frame.size()) << "not the size from before";
    expectLaidOut("maximised again", back);
    print("maximised again", back);

    const QRect half(area.topLeft(), QSize(area.width() / 2, area.height()));
    // A key that comes while GNOME Shell is busy elsewhere (the overview closing) can be lost:
    // sent again where no tile follows.
    const auto tiled = [&] {
        const auto p = placed();
        return p && p->frame == half;
    };
    ASSERT_TRUE(eventually([&] { return tileLeft() && eventually(tiled, 3000); }, kStartMs))
        << "GNOME Shell did not tile the window; " << report();
    const Look tile = settled([&](const Placed& p) { return p.frame == half; });
    ASSERT_TRUE(tile.at.has_value()) << report();
    EXPECT_EQ(tile.at->frame, half) << "not the left half of the work area";
    expectLaidOut("tile", tile);
    print("tile", tile);

    ASSERT_NE(onGameWindow("w.make_fullscreen(); return 1;"), "");
    // The game may leave the state at once; either way the tile comes back when it is left.
    const bool wasFullscreen = eventually([&] { return placed() && placed()->fullscreen; }, 2000);
    onGameWindow("if (w.is_fullscreen()) w.unmake_fullscreen(); return 1;");
    const Look after = settled([&](const Placed& p) { return !p.fullscreen && p.frame == half; });
    ASSERT_TRUE(after.at.has_value()) << report();
    EXPECT_EQ(after.at->frame, half) << "the tile was not given back";
    expectLaidOut("tile after fullscreen", after);
    print(wasFullscreen ? "tile after fullscreen" : "tile after fullscreen (left at once)", after);
    EXPECT_TRUE(m_game->running());
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDesktop,
                         testing::Values(at(kWestonDesktop, {1600, 900}), at(kWestonXwayland, {1600, 900})),
                         settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, WaylandKiosk, testing::Values(at(kWestonKiosk, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, WestonKeptStates, testing::Values(at(kWestonInX, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, SwayWindow,
                         testing::Values(at(kSway, {1920, 1080}), at(kSway, {1600, 900}), at(kSway, {1280, 720})),
                         settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, SwayHiDpiWindow,
                         testing::Values(Setting{kSway, {3200, 1800}, "scale2", 0, {}, 2.0}), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, KwinWaylandWindow, testing::Values(at(kKwinWayland, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, KwinWaylandHiDpiWindow,
                         testing::Values(Setting{kKwinWayland, {3200, 1800}, "scale2", 0, {}, 2.0}), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, GnomeShellWindow, testing::Values(at(kGnomeShell, {1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
