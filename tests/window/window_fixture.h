// The window tests' fixture: a row of the tables (a desktop, a screen), the game started in a
// folder of its own on that desktop, looked at until it has settled, and driven as a player and
// the window manager drive it.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/probes.h"
#include "tests/window/session.h"

#include <X11/Xlib.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace dorokan::test {

// Monitors made on one X screen with RandR, in device pixels; the first is the primary one.
using Monitors = std::vector<QRect>;

struct Setting {
    WmRow wm;
    QSize screen;
    // What else the row makes of the screen, for its name: a scale, monitors.
    std::string label = {};
    // Xft.dpi in the X server's resources, as a desktop's scale setting writes it; 0 for none.
    int xftDpi = 0;
    std::vector<std::string> gameEnv = {};
    // Device pixels per Qt pixel, as the row makes them.
    double scale = 1.0;
    Monitors monitors = {};
    // The outer width the game starts with, in device pixels; 0 for seven tenths of the monitor.
    int startWidth = 0;
    // The monitor the window opens on: the primary one.
    QRect area() const { return monitors.empty() ? QRect(QPoint(), screen) : monitors.front(); }
};

// A case is named by its window manager, screen size and what else the row makes of the screen,
// in the test's name and in what GoogleTest prints of it.
void PrintTo(const Setting& s, std::ostream* os);
std::string settingName(const testing::TestParamInfo<Setting>& info);

Setting at(const WmRow& wm, QSize screen);
// The desktops' window managers, each on a screen of that size.
std::vector<Setting> everyDesktop(QSize screen);

// A page with the red picture and a line of text.
inline const std::string kRedPage = "-red\r\nhello\r\n";

class RealWindow : public testing::TestWithParam<Setting> {
protected:
    // Starts Xvfb, the window manager and the game in a folder of its own with this opening script.
    // A window manager that is not installed, or cannot start here, skips the test.
    void startGame(const std::string& opening);
    // For a failure's message: whether the game still runs, and what it wrote to standard error.
    // A game that runs but never answered is shown where each of its threads stands, so that a
    // rare stall can be told from a slow machine by its one failed run.
    std::string gameReport() const;
    void TearDown() override;
    // The game's folder: the program, the opening script, the red picture and the music.
    void makeFolder(const std::string& opening);

    // The game's window once it is viewable; looked for afresh until then.
    std::optional<Frame> gameFrame();
    // Waits until the window is 2:1, centred, its picture area where it belongs (on a page that
    // shows one) and every pixel painted, and has stayed so over two looks; returns what was seen
    // last.
    std::pair<std::optional<Frame>, Margins> settled(int deadlineMs = 10'000, bool picture = true);
    void expectSettled(const char* what, const std::optional<Frame>& f, const Margins& m);

    // Presses on the bottom-right corner of the frame, moves by (dx, dy) in a few steps and
    // releases, as a player dragging the corner does.
    void dragCorner(int dx, int dy, const std::function<void()>& afterStep = {});
    // Presses at (x, y), moves by (dx, dy) in a few steps and releases; afterPress, if given,
    // runs with the button down, and afterStep once each step has been followed.
    void drag(int x, int y, int dx, int dy, const std::function<void()>& afterPress = {},
              const std::function<void()>& afterStep = {});
    // Whether another client (the window manager, in its drag) holds the pointer.
    bool pointerGrabbed();
    // A client message about window w to the window manager, through the root window.
    void askWindowManager(Window w, const char* type, const std::array<long, 5>& data);
    void sendState(Window w, long action, const char* first, const char* second);
    void closeDialog(Window w);
    // Keys go to the window with the input focus, which the window manager gives a new window.
    // In a session where nothing has been pressed yet, xfwm4 now and then leaves it on a window
    // of its own (10 of 500 fresh starts here). A player clicks the window then; the tests click
    // its title bar, which the game never sees, before the first key.
    void focusGame();
    void key(KeySym sym);
    // The keys pressed in order and let go in the reverse order, as a player presses a shortcut.
    void chord(const std::vector<KeySym>& syms);

    // Set before startGame: bgm.wav's bytes, played on the disk driver into heardPath().
    QByteArray m_music;
    fs::path heardPath() const { return m_folder / "heard.raw"; }
    // Set before startGame: more of the game's environment, and arguments after its name.
    std::vector<std::string> m_gameEnv;
    std::vector<std::string> m_gameArgs;
    QSize m_screen;
    // The monitor the window is centred on, and the device pixels per Qt pixel there.
    QRect m_area;
    double m_scale = 1.0;
    fs::path m_folder;
    Display* m_x = nullptr;
    Window m_win = 0;
    std::unique_ptr<Child> m_xvfb;
    bool m_extentsOptional = false;
    std::string m_display;
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_wm;
    std::unique_ptr<Child> m_game;
};

// What the player and the window manager do to the window does not depend on the screen's size:
// one size under each window manager, and a few of the screens. Its tests are the drags and the
// maximise and fullscreen requests.
class DrivenWindow : public RealWindow {};

} // namespace dorokan::test
