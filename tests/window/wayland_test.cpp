// The game on Wayland compositors' headless backends: weston's desktop, its XWayland and its
// kiosk, and sway, floating and tiling, on Wayland and through sway's X display; and weston's
// desktop on its X11 backend, where keys reach the compositor's own bindings.
#include <QByteArray>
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
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
        const Look start = settledLook([&](const QRect& c) { return c != output; }, kStartMs);
        ASSERT_TRUE(start.laidOut()) << "client " << start.client.width() << "x" << start.client.height() << ": "
                                     << start.margins.text() << "; " << gameReport();
        report("start", start);
        pointerTo(pointer);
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

} // namespace
} // namespace dorokan::test
