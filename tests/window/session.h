// Desktop sessions for the window tests, each process the test's own and ended with it: the X
// server (Xvfb) with a desktop's screen settings, the session bus, the desktops' window managers,
// and the Wayland compositors (weston, sway) on their headless backends.
#pragma once

#include <QRect>
#include <QSize>

#include <X11/Xlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dorokan::test {

namespace fs = std::filesystem;

// A child process, ended when the test is done with it.
class Child {
public:
    // env: "NAME=value" sets a variable, a bare "NAME" takes it away. keepFd stays open in the
    // child. With errPath, the child's standard error goes to that file.
    Child(std::vector<std::string> argv, std::vector<std::string> env = {}, int keepFd = -1,
          const std::string& errPath = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Waits for the X server, the window manager or the game to get somewhere: polls the condition
// until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done, int deadlineMs = 10'000);

// The whole of a file (a log, a /proc entry), empty if there is none.
std::string textOf(const fs::path& path);

// The first look waits longer: a loaded machine (a whole test run at once) can hold the game's
// or a desktop's start for seconds.
constexpr int kStartMs = 30'000;

// Starts a child that writes one line to a pipe when it is ready (a display's number, a bus's
// address) and returns that line, empty if it wrote none; argvFor is given the pipe's end.
std::string startAndRead(std::unique_ptr<Child>& child,
                         const std::function<std::vector<std::string>(const std::string&)>& argvFor);

// A runtime folder (XDG_RUNTIME_DIR) that only its owner may enter.
void makeRuntimeFolder(const fs::path& run);

// Xvfb with one screen of that size; returns its display's number, empty if it did not start.
std::string startXvfb(std::unique_ptr<Child>& xvfb, QSize screen);

// Xft.dpi in the X server's resources, as a desktop's scale setting writes it.
void setXftDpi(Display* d, int dpi);

// Makes these monitors on the X screen, as `xrandr --setmonitor` does; the first, the primary one,
// takes the screen's output, so that the monitor of the whole screen goes.
bool setMonitors(Display* d, const std::vector<QRect>& monitors);

// Every desktop session has its bus, and the game is given one on every desktop: without it
// libdbus forks the game to launch one, and under AddressSanitizer that child can hang on a
// lock another thread held, and the game with it, waiting for the child's answer (seen at
// start-up on sway, once in some twenty starts). Returns the bus's address, empty if none.
std::string startSessionBus(std::unique_ptr<Child>& bus);
// The session bus's address for the game's environment, or nothing where no bus started.
std::vector<std::string> sessionBusEnv(std::unique_ptr<Child>& bus);

// A desktop: its window manager or compositor and how it is started.
struct WmRow {
    const char* name;
    const char* path;
    std::vector<std::string> args;
    std::vector<std::string> env = {};
    // The window manager talks to its desktop's services (settings, the session) over a session
    // bus, and gives up or stalls without one.
    bool bus = false;
    // Written to a file that "{config}" in args names.
    std::string config = {};
    // A Wayland compositor that offers an X display (XWayland) as well.
    bool xwayland = false;
    // A Wayland compositor whose output is a window on the test's own X server (weston's X11
    // backend): its keyboard is the X server's, and the X screen shows what it composites.
    bool inX = false;
};

// Whether the row's program is here to run.
bool installed(const WmRow& wm);

extern const WmRow kOpenbox;
extern const WmRow kMetacity;
// GNOME's window manager as it runs in an X session of its own.
extern const WmRow kMutter;
// KDE's, without compositing (Xvfb has no GPU), with its default decoration, Breeze.
extern const WmRow kKwin;
extern const WmRow kXfwm4;
// metacity with its compositor off, as it stays once it has been saved so: settings kept in a key
// file, where the option is saved and then holds, rather than in dconf, which needs a session bus.
extern const WmRow kMetacityWithoutCompositing;
// A tiling window manager: a window takes the tile it is given, whatever it asks for.
extern const WmRow kI3;
// Weston on its headless backend: a Wayland compositor that runs without a GPU, a seat or a
// display, as any user, with its desktop shell, its desktop with XWayland (an X display inside a
// Wayland session), or its kiosk shell. It listens on kWestonSocket.
extern const WmRow kWestonDesktop;
extern const WmRow kWestonXwayland;
extern const WmRow kWestonKiosk;
// Weston's desktop shell on its X11 backend, nested in the test's Xvfb, for what the headless
// backend cannot do: keys to the compositor's own bindings (super+shift+F makes the focused
// window fullscreen), and an X screenshot of what it shows.
extern const WmRow kWestonInX;
constexpr const char* kWestonSocket = "dorokan-wayland";
// Sway on its headless backend (startSway); its settings are written where it starts.
extern const WmRow kSway;

// Starts the row's window manager in folder on the display that env names, its standard error
// in folder/wm.txt, with settings of a folder of its own (folder/wm-config).
std::unique_ptr<Child> startWindowManager(const WmRow& wm, const fs::path& folder, std::vector<std::string> env);

// Maps a window of the test's own until the window manager has managed it, and takes it away
// again: false if it managed none in kStartMs. A window manager announces itself before it is
// ready for windows, and drops what is mapped in that moment.
bool managesWindows(Display* d);

// Starts a Wayland compositor of a weston row with its runtime folder run, its output in log;
// true once it listens on kWestonSocket. A row in X is given the X display named by display.
bool startWeston(std::unique_ptr<Child>& weston, const WmRow& row, const fs::path& run, const fs::path& log,
                 const std::string& display = {});

// The X display that weston's XWayland listens on, as weston's log names it; empty if it names
// none within ten seconds.
std::string xwaylandDisplay(const fs::path& log);

// Sway, a tiling compositor, on its headless backend. It will not run as root, so there it runs as
// the unprivileged user nobody with a runtime folder of that user's; the game, swaymsg and grim
// reach it there.
struct Sway {
    std::string socket; // its Wayland display, in the runtime folder
    std::string ipc;    // its command socket
    // What runs a program as sway's user, for its X display, which lets in only that user; empty
    // when sway runs as the test's own user.
    std::vector<std::string> asItsUser;
    // Why sway could not start here; empty once it listens.
    std::string whyNot;
};

// Starts sway with an output of that size, its runtime folder folder/run and its log
// folder/wm.txt. floating: sway floats the game's window as it maps it; otherwise it tiles it, as
// by default. With displayFile, sway writes the name of its X display there. At an output scale
// above 1 the output has that many pixels to each of sway's each way (a HiDPI screen).
Sway startSway(std::unique_ptr<Child>& sway, const fs::path& folder, QSize screen, bool floating,
               const fs::path& displayFile = {}, int outputScale = 1);

// KDE's compositor, kwin_wayland, on its virtual backend, with its server-side decoration
// (Breeze) and a session bus of its own, which carries its scripting interface.
extern const WmRow kKwinWayland;
struct KwinWayland {
    std::string socket; // its Wayland display, in the runtime folder
    std::string bus;    // the address of its session bus
    std::string whyNot; // why it could not start here; empty once it listens
};

// Starts kwin_wayland with an output of that size, its runtime folder folder/run and its log
// (where its scripts print) folder/wm.txt. At an output scale above 1 the output has that many
// device pixels to each of KWin's each way. With displayFile, KWin starts XWayland and the name of
// its X display is written there.
KwinWayland startKwinWayland(std::unique_ptr<Child>& kwin, std::unique_ptr<Child>& bus, const fs::path& folder,
                             QSize screen, int outputScale = 1, const fs::path& displayFile = {});

// GNOME Shell as a headless Wayland display server on a virtual monitor, on a session bus and a
// stand-in for the system bus of its own (it gives up without one). The test drives it through
// its Eval interface, which GNOME Shell answers only in its unsafe mode: a small extension of the
// test's own switches that on.
extern const WmRow kGnomeShell;
struct GnomeShell {
    std::string socket; // its Wayland display, in the runtime folder
    std::string bus;    // the address of its session bus
    std::string whyNot; // why it could not start here; empty once it answers Eval
};

// Starts GNOME Shell with a monitor of that size, its runtime folder folder/run and its log
// folder/wm.txt.
GnomeShell startGnomeShell(std::unique_ptr<Child>& shell, std::unique_ptr<Child>& bus,
                           std::unique_ptr<Child>& systemBus, const fs::path& folder, QSize screen);

// What GNOME Shell's Eval answers for the script: its result as JSON, empty where it failed.
std::string gnomeEval(const std::string& bus, const std::string& script);

} // namespace dorokan::test
