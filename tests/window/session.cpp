// Desktop sessions for the window tests: the X server, the bus, the window managers, the compositors.
#include "tests/window/session.h"

#include "tests/kit/x11_window.h"
#include "toolkit/platform/x11_property.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorokan::test {

using dorokan::x11::longProperty;

// Forks and runs argv, whose first entry must be a full path because execv does not search PATH.
// An env entry with "=" sets a variable and a bare name removes one, so "DISPLAY" alone hides the
// user's display. The constructor does not learn whether the program could be run: a failed execv
// shows up later, as a child that has ended.
Child::Child(std::vector<std::string> argv, std::vector<std::string> env, int keepFd, const std::string& errPath)
{
    m_pid = fork();
    if (m_pid == 0) {
        // Entries apply in order, so the last one for a name wins. putenv stores the pointer and
        // not a copy, which works here because env outlives the loop and stays untouched until
        // execv.
        for (const auto& e : env)
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(const_cast<char*>(e.c_str()));
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        // Truncated at each start, so the file holds the messages of this run only. Without a
        // path, or when the file cannot be opened, stderr goes to /dev/null.
        const int err = errPath.empty() ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err >= 0 ? err : devnull, 2);
        // Closes what was inherited from the test, such as its X connection, and also devnull and
        // err, whose duplicates at 0 to 2 remain. keepFd is the one left open, for a program told
        // to write its answer there.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        // execv finds the end of the arguments by this null. The pointers lead into argv's own
        // strings, so argv must not change after the loop.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed. _exit rather than exit, so that the copy of the test
        // process neither flushes the parent's stdio buffers a second time nor runs its exit
        // handlers.
        _exit(127);
    }
}

Child::~Child()
{
    if (m_pid <= 0)
        return;
    // A window manager in the middle of something can let SIGTERM wait: it gets five
    // seconds, then SIGKILL.
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        // 0 means still running. The pid means it has ended and is now reaped, and -1 that
        // running() had reaped it before; either way there is nothing left to wait for. 250 rounds
        // of 20 ms make the five seconds.
        if (waitpid(m_pid, nullptr, WNOHANG) != 0)
            return;
        usleep(20'000);
    }
    kill(m_pid, SIGKILL);
    // Waits without a limit, since SIGKILL cannot be ignored, and leaves no zombie behind.
    waitpid(m_pid, nullptr, 0);
}

// The call that first sees the end also reaps the child; later calls get -1 from waitpid and so
// still answer false.
bool Child::running() const
{
    return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
}

// Asks done every 20 ms until it says true or the time is up. done runs many times, so it must
// bear repeating, and a slow one can overrun the deadline, which is looked at only between calls.
bool eventually(const std::function<bool()>& done, int deadlineMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        usleep(20'000);
    }
    // One last look, for a condition that came true during the final sleep; it also means that a
    // deadline of 0 still asks once.
    return done();
}

// A file that is missing or cannot be read gives an empty string, so callers can poll a log before
// it exists.
std::string textOf(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts a program that reports one line on a descriptor, and returns that line without its
// newline. argvFor gets the descriptor's number as text to place in the arguments. The result is
// empty when the pipe fails or the program ends without writing; there is no time limit while it
// runs and stays silent.
std::string startAndRead(std::unique_ptr<Child>& child,
                         const std::function<std::vector<std::string>(const std::string&)>& argvFor)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    child = std::make_unique<Child>(argvFor(std::to_string(fds[1])), std::vector<std::string>{}, fds[1]);
    // Our copy of the write end has to go: while it is open, read would never report the end of
    // the pipe, and a program that died without answering would hang the test.
    close(fds[1]);
    std::string line;
    char c = 0;
    // One byte at a time, so that it stops right at the newline and does not wait for the program
    // to close its end.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    return line;
}

void makeRuntimeFolder(const fs::path& run)
{
    fs::create_directories(run);
    // Mode 0700: the XDG rules ask for a runtime folder that only its owner can enter.
    fs::permissions(run, fs::perms::owner_all);
}

// With -displayfd the server picks a free display number itself and writes it once it is ready, so
// parallel tests do not collide. The result is the bare number, "99" and not ":99", or empty when
// the server did not start. -noreset keeps root window properties, such as the one setXftDpi
// writes, when the last client leaves.
std::string startXvfb(std::unique_ptr<Child>& xvfb, QSize screen)
{
    const std::string geometry = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    return startAndRead(xvfb, [&](const std::string& fd) {
        return std::vector<std::string>{DOROKAN_XVFB, "-displayfd", fd,         "-screen",   "0",
                                        geometry,     "-br",        "-noreset", "-nolisten", "tcp"};
    });
}

// Replaces the whole resource property, so any other resources set on the root window are lost.
// Clients that read it while connecting need it set before they start.
void setXftDpi(Display* d, int dpi)
{
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    // Waits until the server has handled the change, so a program started next finds it.
    XSync(d, False);
}

// Splits the one X screen into RandR monitors named DOROKAN-0, DOROKAN-1 and so on; the first in
// the list is the primary one, wherever it lies. True only when the server then lists exactly as
// many monitors as were asked for.
bool setMonitors(Display* d, const std::vector<QRect>& monitors)
{
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    if (resources == nullptr || resources->noutput < 1)
        return false;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
        const QRect r = monitors[i];
        m->name = XInternAtom(d, ("DOROKAN-" + std::to_string(i)).c_str(), False);
        m->primary = i == 0;
        m->automatic = False;
        m->x = r.x();
        m->y = r.y();
        m->width = r.width();
        m->height = r.height();
        // At 96 dots an inch.
        m->mwidth = r.width() * 254 / 960;
        // 25.4 / 96 in whole numbers, multiplied first to keep the precision: 1920 pixels are 1920
        // * 254 / 960 = 508 mm.
        m->mheight = r.height() * 254 / 960;
        // Only the first monitor takes the real output. That removes the monitor the server makes
        // by itself for an output nobody claimed, which would otherwise be counted below as one
        // too many.
        if (i == 0)
            m->outputs[0] = resources->outputs[0];
        XRRSetMonitor(d, root, m);
        XRRFreeMonitors(m);
    }
    XRRFreeScreenResources(resources);
    XSync(d, False);
    int count = 0;
    XRRMonitorInfo* now = XRRGetMonitors(d, root, False, &count);
    XRRFreeMonitors(now);
    return count == int(monitors.size());
}

// Returns the bus address, or an empty string when the daemon did not start. --nofork keeps the
// daemon the very process that Child started, so that ending the Child ends the bus.
std::string startSessionBus(std::unique_ptr<Child>& bus)
{
    return startAndRead(bus, [](const std::string& fd) {
        return std::vector<std::string>{DOROKAN_DBUS_DAEMON, "--session", "--nofork", "--nopidfile",
                                        "--print-address=" + fd};
    });
}

// The address in the form Child takes for env. The list is empty when there is no bus; a Child
// given that keeps whatever address it inherits.
std::vector<std::string> sessionBusEnv(std::unique_ptr<Child>& bus)
{
    const std::string address = startSessionBus(bus);
    if (address.empty())
        return {};
    return {"DBUS_SESSION_BUS_ADDRESS=" + address};
}

// Also turns away an empty path. wm.path must not be null, since a string is built from it.
bool installed(const WmRow& wm)
{
    return !std::string(wm.path).empty() && access(wm.path, X_OK) == 0;
}

const WmRow kOpenbox{"openbox", DOROKAN_OPENBOX, {}};
const WmRow kMetacity{"metacity", DOROKAN_METACITY, {"--compositor=none", "--sm-disable"}};
const WmRow kMutter{"mutter", DOROKAN_MUTTER, {"--x11", "--replace", "--sm-disable"}, {}, true};
// KWIN_COMPOSE=N turns compositing off, and the xcb platform keeps KWin's own Qt on X11.
const WmRow kKwin{"kwin_x11", DOROKAN_KWIN_X11, {"--replace"}, {"KWIN_COMPOSE=N", "QT_QPA_PLATFORM=xcb"}, true};
const WmRow kXfwm4{"xfwm4", DOROKAN_XFWM4, {"--compositor=off", "--sm-client-disable"}, {}, true};
// The keyfile backend reads its settings below XDG_CONFIG_HOME, which startWindowManager points at
// a fresh folder, so the user's dconf settings play no part.
const WmRow kMetacityWithoutCompositing{"metacity_without_compositing",
                                        DOROKAN_METACITY,
                                        {"--compositor=none", "--sm-disable"},
                                        {"GSETTINGS_BACKEND=keyfile"}};
// startWindowManager writes the last field to a file and puts its path in place of "{config}". The
// first line of that text tells i3 which config syntax follows.
const WmRow kI3{"i3", DOROKAN_I3, {"-c", "{config}"}, {}, false, "# i3 config file (v4)\nfont pango:monospace 8\n"};

namespace {

// What the weston rows share: drawing in software, so no GPU is needed, no weston.ini, and the
// fixed socket name whose appearance startWeston waits for.
WmRow weston(const char* name, const char* shell, const char* backend = "headless-backend.so")
{
    return WmRow{name,
                 DOROKAN_WESTON,
                 {std::string("--backend=") + backend, "--use-pixman", "--width=1600", "--height=900",
                  std::string("--socket=") + kWestonSocket, "--no-config", "--debug", std::string("--shell=") + shell}};
}

WmRow westonWithX()
{
    WmRow row = weston("weston_xwayland", "desktop-shell.so");
    row.args.push_back("--xwayland");
    // Says in the row what the argument asks of weston; the two must change together.
    row.xwayland = true;
    return row;
}

WmRow westonInX()
{
    WmRow row = weston("weston_in_x", "desktop-shell.so", "x11-backend.so");
    row.inX = true;
    return row;
}

} // namespace

const WmRow kWestonDesktop = weston("weston", "desktop-shell.so");
const WmRow kWestonXwayland = westonWithX();
const WmRow kWestonKiosk = weston("weston_kiosk", "kiosk-shell.so");
const WmRow kWestonInX = westonInX();
const WmRow kSway{"sway", DOROKAN_SWAY, {}};

// Starts the window manager and returns at once; managesWindows tells when it is at work. Its
// messages go to wm.txt in folder, which must already exist.
std::unique_ptr<Child> startWindowManager(const WmRow& wm, const fs::path& folder, std::vector<std::string> env)
{
    if (!wm.config.empty())
        std::ofstream(folder / "wm.config") << wm.config;
    std::vector<std::string> argv{wm.path};
    for (const auto& a : wm.args)
        argv.push_back(a == "{config}" ? (folder / "wm.config").string() : a);
    // The window manager's settings of a folder of its own, fresh every time: what it or anyone
    // saved in the user's (metacity's compositor, say) changes the frame it draws.
    env.push_back("XDG_CONFIG_HOME=" + (folder / "wm-config").string());
    // Last, so that the row's own variables win over the caller's and over the line above.
    env.insert(env.end(), wm.env.begin(), wm.env.end());
    return std::make_unique<Child>(argv, env, -1, (folder / "wm.txt").string());
}

// Asks with a probe window of its own, so d must be on the display the window manager serves.
// False after about kStartMs, plus at most one more half-second round.
bool managesWindows(Display* d)
{
    // The window manager sets WM_STATE on every window it manages; the test's window is mapped
    // again every half second, since the first asks can be dropped.
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XStoreName(d, probe, "dorokan-test-probe");
    const auto managed = [&] { return !longProperty(d, probe, "WM_STATE", AnyPropertyType).empty(); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
        // Does nothing to a window already mapped; otherwise it sends the window manager a new
        // request.
        XMapWindow(d, probe);
        XSync(d, False);
        done = eventually(managed, 500);
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return done;
}

// Starts weston and waits for its socket in run, which must be an existing runtime folder. With an
// empty display, DISPLAY is removed from its environment; a name like ":1" is for the row that
// runs inside an X server.
bool startWeston(std::unique_ptr<Child>& weston, const WmRow& row, const fs::path& run, const fs::path& log,
                 const std::string& display)
{
    std::vector<std::string> compositor{row.path};
    compositor.insert(compositor.end(), row.args.begin(), row.args.end());
    weston = std::make_unique<Child>(compositor,
                                     std::vector<std::string>{"XDG_RUNTIME_DIR=" + run.string(),
                                                              display.empty() ? "DISPLAY" : "DISPLAY=" + display,
                                                              "WAYLAND_DISPLAY"},
                                     -1, log.string());
    // A weston that cannot start (a backend module missing) ends at once: no need to wait for it.
    eventually([&] { return fs::exists(run / kWestonSocket) || !weston->running(); }, kStartMs);
    // Looked at again because the wait also ends when weston has died.
    return fs::exists(run / kWestonSocket);
}

// Reads the X display from weston's log, polling until the line is there; empty when it does not
// come in time.
std::string xwaylandDisplay(const fs::path& log)
{
    std::string display;
    eventually([&] {
        const std::string text = textOf(log);
        const auto at = text.find("listening on display :");
        // The searched text has 22 characters, so an offset of 21 keeps its colon: "listening on
        // display :1" gives ":1", ready for use as DISPLAY.
        if (at != std::string::npos)
            display = text.substr(at + 21, text.find_first_not_of(":0123456789", at + 21) - at - 21);
        return !display.empty();
    });
    return display;
}

// Writes a config, starts sway without a screen and finds its sockets. folder / "run" must exist
// already. On failure whyNot holds the reason, so callers look at it before using the sockets. As
// root, displayFile must lie where nobody may write, such as in run.
Sway startSway(std::unique_ptr<Child>& sway, const fs::path& folder, QSize screen, bool floating,
               const fs::path& displayFile, int outputScale)
{
    Sway out;
    const fs::path run = folder / "run";
    std::ofstream config(folder / "sway.config");
    // The resolution is in physical pixels, before scaling: 3200x1800 at scale 2 leaves clients
    // 1600x900. kwin_wayland takes its size the other way round.
    config << "output HEADLESS-1 resolution " << screen.width() << "x" << screen.height() << " scale " << outputScale
           << "\n";
    if (floating)
        config << "for_window [title=\"Dorokan\"] floating enable\n";
    // Sway names its X display only to the programs it starts.
    if (!displayFile.empty())
        config << "exec echo $DISPLAY > '" << displayFile.string() << "'\n";
    // Closed here so that the whole text is on disk before sway reads it; the stream itself lives
    // until the function returns.
    config.close();
    std::vector<std::string> argv{DOROKAN_SWAY, "-c", (folder / "sway.config").string()};
    if (geteuid() == 0) {
        // As root (in CI): sway runs as nobody, who reaches its runtime folder through this one
        // and reads nothing else of it.
        constexpr uid_t kNobody = 65534;
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (chown(run.c_str(), kNobody, kNobody) != 0) {
            out.whyNot = "sway cannot start here: the runtime folder cannot be given to nobody";
            return out;
        }
        const std::string id = std::to_string(kNobody);
        // Handed back to the caller too, as a prefix for commands that must run as the same user.
        // setpriv replaces itself with the program, so the Child's pid is sway's own and the
        // destructor's signals reach it.
        out.asItsUser = {DOROKAN_SETPRIV, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        argv.insert(argv.begin(), out.asItsUser.begin(), out.asItsUser.end());
    }
    sway = std::make_unique<Child>(argv,
                                   std::vector<std::string>{"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + run.string(),
                                                            "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                                            "WLR_RENDERER=pixman", "DISPLAY", "WAYLAND_DISPLAY",
                                                            "SWAYSOCK", "I3SOCK"},
                                   -1, (folder / "wm.txt").string());
    // Sway picks its sockets' names itself: the first free "wayland-N", and its command socket.
    const bool listening = eventually(
        [&] {
            for (const auto& e : fs::directory_iterator(run)) {
                const std::string name = e.path().filename().string();
                // Takes "wayland-1" but not its lock file "wayland-1.lock", hence the test for a
                // dot.
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                    out.socket = name;
                if (name.rfind("sway-ipc.", 0) == 0)
                    out.ipc = e.path().string();
            }
            return !out.socket.empty() && !out.ipc.empty();
        },
        kStartMs);
    if (!listening)
        out.whyNot = "sway could not start here: " + textOf(folder / "wm.txt").substr(0, 2000);
    return out;
}

const WmRow kKwinWayland{"kwin_wayland", DOROKAN_KWIN_WAYLAND, {}};

// Starts a bus, then KWin with a virtual output, and waits for its socket; whyNot is filled when a
// step fails. The screen is given in physical pixels and divided by the scale: 3200x1800 at 2 asks
// for 1600x900. The division drops remainders, so sizes should be multiples of the scale.
KwinWayland startKwinWayland(std::unique_ptr<Child>& kwin, std::unique_ptr<Child>& bus, const fs::path& folder,
                             QSize screen, int outputScale, const fs::path& displayFile)
{
    KwinWayland out;
    out.bus = startSessionBus(bus);
    if (out.bus.empty()) {
        out.whyNot = "kwin_wayland needs a session bus, and dbus-daemon did not start";
        return out;
    }
    const fs::path run = folder / "run";
    makeRuntimeFolder(run);
    // Debian gives the program a file capability (cap_sys_resource), and a container whose
    // bounding set lacks it may not run such a file at all; a copy has none.
    const fs::path program = folder / "kwin_wayland";
    std::error_code copyError;
    // With an error code, a missing program becomes a whyNot instead of an exception. copy_file
    // does not overwrite, so folder must not hold an earlier copy.
    fs::copy_file(kKwinWayland.path, program, copyError);
    if (copyError) {
        out.whyNot = "kwin_wayland cannot be copied: " + copyError.message();
        return out;
    }
    out.socket = "dorokan-kwin";
    // The virtual output's size is given in KWin's pixels.
    std::vector<std::string> argv{program.string(),  "--virtual",
                                  "--width",         std::to_string(screen.width() / outputScale),
                                  "--height",        std::to_string(screen.height() / outputScale),
                                  "--scale",         std::to_string(outputScale),
                                  "--socket",        out.socket,
                                  "--no-lockscreen", "--no-global-shortcuts",
                                  "--no-kactivities"};
    if (!displayFile.empty()) {
        // KWin names its X display only to the programs it starts.
        const fs::path tell = folder / "tell-display.sh";
        std::ofstream(tell) << "#!/bin/sh\necho \"$DISPLAY\" > '" << displayFile.string() << "'\n";
        // KWin runs the script as a program, so it needs the execute bit.
        fs::permissions(tell, fs::perms::owner_all);
        argv.insert(argv.end(), {"--xwayland", tell.string()});
    }
    kwin = std::make_unique<Child>(
        argv,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + run.string(),
                                 "XDG_CONFIG_HOME=" + (folder / "wm-config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + out.bus, "QT_QPA_PLATFORM=offscreen",
                                 "QT_LOGGING_RULES=kwin_scripting.debug=true",
                                 // The test takes its pictures through KWin's screenshot interface, which
                                 // otherwise lets in only the programs KDE names.
                                 "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "DISPLAY", "WAYLAND_DISPLAY"},
        -1, (folder / "wm.txt").string());
    // Only the Wayland socket is waited for; the file with the X display may come later, so its
    // reader has to wait for it.
    if (!eventually([&] { return fs::exists(run / out.socket); }, kStartMs))
        out.whyNot = "kwin_wayland could not start here: " + textOf(folder / "wm.txt").substr(0, 2000);
    return out;
}

const WmRow kGnomeShell{"gnome_shell", DOROKAN_GNOME_SHELL, {}};

namespace {

// What a command prints, and whether it ended well.
bool output(const std::string& command, std::string& out)
{
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    // pclose gives the shell's exit status. Reading to the end first keeps a command with much
    // output from blocking on a full pipe.
    return pclose(p) == 0;
}

// args goes to the shell as it is, so callers quote it themselves. A failed call gives an empty
// string and its message is dropped, since calls are expected to fail while the shell is still
// starting.
std::string gdbusCall(const std::string& bus, const std::string& args)
{
    std::string out;
    const std::string command =
        "DBUS_SESSION_BUS_ADDRESS='" + bus + "' " + DOROKAN_GDBUS + " call --session " + args + " 2>/dev/null";
    return output(command, out) ? out : std::string();
}

} // namespace

// Runs JavaScript inside GNOME Shell and returns the result as JSON text, so a string keeps its
// double quotes. Empty when the call fails or the Shell refuses it, as it does outside unsafe
// mode.
std::string gnomeEval(const std::string& bus, const std::string& script)
{
    // gdbus prints (true, 'JSON'), the script given and the answer quoted as GVariant text.
    std::string quoted;
    // Inside single quotes the shell knows no escape, so each ' becomes '\'': close the quotes,
    // add a quoted one, open them again.
    for (const char c : script)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string said =
        gdbusCall(bus, "-d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval '" + quoted + "'");
    const std::string start = "(true, '";
    if (said.rfind(start, 0) != 0)
        return {};
    // Searched from the back, so that a "')" within the answer does not cut it short. "(true,
    // 'true')" has its answer from 8 up to 12, which gives "true".
    const auto end = said.rfind("')");
    return end == std::string::npos || end < start.size() ? std::string()
                                                          : said.substr(start.size(), end - start.size());
}

// Starts two buses, then the Shell with a virtual monitor, then switches on the extension that
// lets gnomeEval work. The second bus stands in for the system bus, so the machine's real one is
// left alone. whyNot is filled when a step fails.
GnomeShell startGnomeShell(std::unique_ptr<Child>& shell, std::unique_ptr<Child>& bus,
                           std::unique_ptr<Child>& systemBus, const fs::path& folder, QSize screen)
{
    GnomeShell out;
    out.bus = startSessionBus(bus);
    const std::string system = startSessionBus(systemBus);
    if (out.bus.empty() || system.empty()) {
        out.whyNot = "GNOME Shell needs its buses, and dbus-daemon did not start";
        return out;
    }
    const fs::path run = folder / "run";
    makeRuntimeFolder(run);
    const fs::path home = folder / "home";
    // Below the HOME the Shell is given, and written before it starts so that it finds the
    // extension when it looks. The folder's name must equal the uuid in metadata.json.
    const fs::path extension = home / ".local/share/gnome-shell/extensions/dorokan-unsafe@test";
    fs::create_directories(extension);
    std::ofstream(extension / "metadata.json")
        << R"({"uuid": "dorokan-unsafe@test", "name": "unsafe mode", "description": "for the tests", )"
        << R"("shell-version": ["43", "44", "45", "46", "47", "48"]})"
        << "\n";
    std::ofstream(extension / "extension.js") << "function init() {}\n"
                                                 "function enable() { global.context.unsafe_mode = true; }\n"
                                                 "function disable() {}\n";
    out.socket = "dorokan-gnome";
    shell = std::make_unique<Child>(
        std::vector<std::string>{kGnomeShell.path, "--wayland", "--headless", "--no-x11", "--wayland-display",
                                 out.socket, "--virtual-monitor",
                                 std::to_string(screen.width()) + "x" + std::to_string(screen.height()),
                                 "--sm-disable"},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (folder / "wm-config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + out.bus, "DBUS_SYSTEM_BUS_ADDRESS=" + system, "DISPLAY",
                                 "WAYLAND_DISPLAY"},
        -1, (folder / "wm.txt").string());
    // The socket appears before the Shell has finished starting, so this is only the first of two
    // waits.
    if (!eventually([&] { return fs::exists(run / out.socket); }, kStartMs)) {
        out.whyNot = "GNOME Shell could not start here: " + textOf(folder / "wm.txt").substr(0, 2000);
        return out;
    }
    // GNOME Shell takes the extension once it is enabled; it opens in its overview, which the
    // test closes, and shows banners (unsafe mode, say) over the windows, which it keeps back.
    const bool unsafe = eventually(
        [&] {
            // Repeated on each round, since calls fail until the Shell answers on the bus. Until
            // the extension is on, gnomeEval returns an empty string; after that the script's last
            // expression is "true" only with unsafe mode on, start-up over and the overview
            // closed.
            gdbusCall(out.bus, "-d org.gnome.Shell -o /org/gnome/Shell -m "
                               "org.gnome.Shell.Extensions.EnableExtension dorokan-unsafe@test");
            // Once it has started up: it opens the overview at the end of that.
            return gnomeEval(out.bus, "Main.messageTray.bannerBlocked = true; Main.messageTray._bannerBin.hide(); "
                                      "Main.overview.hide(); global.context.unsafe_mode && "
                                      "!Main.layoutManager._startingUp && !Main.overview.visible")
                   == "true";
        },
        kStartMs);
    if (!unsafe)
        out.whyNot = "GNOME Shell did not take the test's extension: " + textOf(folder / "wm.txt").substr(0, 2000);
    return out;
}

} // namespace dorokan::test

#if defined(__SANITIZE_ADDRESS__)
// This process only drives the desktop; the games it starts are checked for leaks in their own
// processes. Its own check at exit crashed in LeakSanitizer's walk of the threads' dynamic TLS
// (GCC 12's runtime on glibc 2.36, "Tracer caught signal 11" after "DTLS ... at 0x5eb"), so the
// walk leaves TLS out, and what GLib keeps for its threads only there is not taken for a leak.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    // Drops reports whose stack passes through GLib, one pattern to a line.
    return "leak:libglib-2.0.so\n";
}
#endif
