// The game itself under Xvfb and a real window manager: its margins from the first painted frame,
// drags of its frame's corner with the mouse, maximise and fullscreen, a message box that holds
// the game behind it, the panel's buttons as drawn, and the help, which holds nothing.
#include "tests/kit/wave.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QRegion>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "app/x11_property.h"
#include "tests/kit/x11_window.h"
#include "tools/check/page_fit.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A child process, ended when the test is done with it.
class Child {
public:
    // With errPath, the child's standard error goes to that file.
    Child(std::vector<std::string> argv, std::vector<std::string> env = {}, int keepFd = -1,
          const std::string& errPath = {})
    {
        m_pid = fork();
        if (m_pid == 0) {
            // "NAME=value" sets a variable, a bare "NAME" takes it away.
            for (const auto& e : env)
                if (e.find('=') == std::string::npos)
                    unsetenv(e.c_str());
                else
                    putenv(const_cast<char*>(e.c_str()));
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            const int err = errPath.empty() ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err >= 0 ? err : devnull, 2);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    close(fd);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (m_pid <= 0)
            return;
        // A window manager in the middle of something can let SIGTERM wait: it gets five
        // seconds, then SIGKILL.
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) != 0)
                return;
            usleep(20'000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Waits for the X server, the window manager or the game to get somewhere: polls the condition
// until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done, int deadlineMs = 10'000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        usleep(20'000);
    }
    return done();
}

// The whole of a file (a log, a /proc entry), empty if there is none.
std::string textOf(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using dorokan::x11::longProperty;

bool viewable(Display* d, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool isDialog(Display* d, Window w)
{
    const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    for (long t : longProperty(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (Atom(t) == dialog)
            return true;
    return false;
}

// Viewable windows titled "Dorokan": message boxes when dialog, else the game's own window. Qt
// keeps an unmapped 1x1 group leader of the same name, which never counts.
std::vector<Window> dorokanWindows(Display* d, bool dialogs)
{
    std::vector<Window> out;
    for (Window w : dorokan::test::windowsNamed(d, DefaultRootWindow(d), "Dorokan"))
        if (viewable(d, w) && isDialog(d, w) == dialogs)
            out.push_back(w);
    return out;
}

struct Frame {
    QRect outer; // with the window manager's frame
    QRect client;
};

// A window manager that announces no frame extents (i3) draws its frame on its own windows:
// with extentsOptional the frame then counts as none.
std::optional<Frame> frameOf(Display* d, Window w, bool extentsOptional = false)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return std::nullopt;
    int ax = 0, ay = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ax, &ay, &child);
    auto e = longProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    if (e.size() != 4 && extentsOptional)
        e = {0, 0, 0, 0};
    if (e.size() != 4)
        return std::nullopt;
    Frame f;
    f.client = QRect(ax, ay, a.width, a.height);
    f.outer = f.client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    return f;
}

// The part of a window that shows on the screen, in root coordinates: its rectangle cut by each
// window it lies in and less the windows stacked above it there. A window manager's frame holds
// the window beside its own parts (a handle, a title), and one that grows or shrinks the window
// before its frame leaves, for a moment, a window that shows less than its size, or one of the
// frame's parts laid over its edge before the window manager has painted that part.
QRegion shownPart(Display* d, Window w)
{
    const Window root = DefaultRootWindow(d);
    const auto rectOf = [&](Window of) -> std::optional<QRect> {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, of, &a))
            return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, of, root, 0, 0, &x, &y, &child);
        if (a.map_state != IsViewable)
            return QRect();
        return QRect(x, y, a.width, a.height);
    };
    const auto own = rectOf(w);
    if (!own)
        return {};
    QRegion shown(*own);
    while (w != 0 && w != root) {
        Window parent = 0, top = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &top, &parent, &children, &n))
            return {};
        if (children != nullptr)
            XFree(children);
        if (parent == 0)
            break;
        // The parent's children, bottom to top: those after this one are above it.
        if (XQueryTree(d, parent, &top, &top, &children, &n) && children != nullptr) {
            bool above = false;
            for (unsigned int i = 0; i < n; ++i) {
                if (above) {
                    if (const auto r = rectOf(children[i]))
                        shown -= *r;
                }
                above = above || children[i] == w;
            }
            XFree(children);
        }
        if (parent != root) {
            const auto r = rectOf(parent);
            shown &= r ? *r : QRect();
        }
        w = parent;
    }
    return shown;
}

// Makes these monitors on the X screen, as `xrandr --setmonitor` does; the first, the primary one,
// takes the screen's output, so that the monitor of the whole screen goes.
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
        m->mheight = r.height() * 254 / 960;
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

bool maximizedOrFullscreen(Display* d, Window w)
{
    const Atom states[] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False),
                           XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                           XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    for (long s : longProperty(d, w, "_NET_WM_STATE", XA_ATOM))
        for (Atom a : states)
            if (Atom(s) == a)
                return true;
    return false;
}

// The outer height, in pixels of 15 twips, that a 2:1 window of this outer width must have; at a
// scale the device pixels are of 15 / scale twips.
int expectedHeight(int outerWidth, double scale = 1.0)
{
    const double tpp = 15.0 / scale;
    const double twips = outerWidth * tpp;
    const double h = 4.0 * std::nearbyint(twips / 8.0);
    return int(std::nearbyint(h / tpp));
}

// 2:1 and centred on the monitor that area is, in device pixels. At a fractional scale Qt's
// pixels can leave the client a device pixel off its place, so a pixel either way is allowed.
bool twoToOneAndCentred(const Frame& f, QRect area, double scale = 1.0)
{
    return std::abs(f.outer.height() - expectedHeight(f.outer.width(), scale)) <= (scale == 1.0 ? 0 : 1)
           && std::abs(f.outer.x() - area.x() - (area.width() - f.outer.width()) / 2) <= 1
           && std::abs(f.outer.y() - area.y() - (area.height() - f.outer.height()) / 2) <= 1;
}

QImage grab(Display* d, QRect r)
{
    QImage out;
    XImage* img =
        XGetImage(d, DefaultRootWindow(d), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
    if (!img)
        return out;
    out = QImage(img->width, img->height, QImage::Format_RGB32);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            out.setPixel(x, y, QRgb(0xff000000 | XGetPixel(img, x, y)));
    XDestroyImage(img);
    return out;
}

// The black pixels (every channel below 16) in what shows of a window's client area. The server
// is held while it is looked at, so that the window's size, its frame's and the pixels are of one
// moment, not of a window manager's steps one after another.
int blackShown(Display* d, Window w)
{
    XGrabServer(d);
    const QRegion shown = shownPart(d, w);
    const QRect box = shown.boundingRect();
    const QImage shot = box.isEmpty() ? QImage() : grab(d, box);
    XUngrabServer(d);
    XSync(d, False);
    int black = 0;
    for (const QRect& part : shown)
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) {
                const QRgb p = shot.pixel(x - box.left(), y - box.top());
                black += qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16;
            }
    return black;
}

bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

// The story's painting: the white background, the blue text blended on it (blue stays full),
// and the red picture. Anything else was never painted: the black of the screen behind, or what
// an earlier size left there.
bool isPainted(QRgb p)
{
    return qBlue(p) >= 245 || isRed(p);
}

// How the picture area sits in a screenshot of the client area, in pixels.
struct Margins {
    int left = 0, top = 0, bottom = 0, rightEdge = 0;
    double across = 0, down = 0; // one window unit, each way
    int unpainted = 0;
    bool right() const
    {
        return std::abs(left - 0.1 * across) <= 1 && std::abs(top - 0.1 * down) <= 1
               && std::abs(bottom - 0.1 * down) <= 1 && std::abs(rightEdge - 4.1 * across) <= 1;
    }
    std::string text() const
    {
        char s[160];
        std::snprintf(s, sizeof s, "left %d top %d bottom %d right edge %d (0.1 unit = %.2f across, %.2f down)", left,
                      top, bottom, rightEdge, 0.1 * across, 0.1 * down);
        return s;
    }
};

Margins measure(const QImage& shot)
{
    QRect red;
    Margins m;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (isRed(p))
                red |= QRect(x, y, 1, 1);
            if (!isPainted(p))
                ++m.unpainted;
        }
    m.left = red.left();
    m.top = red.top();
    m.bottom = shot.height() - 1 - red.bottom();
    m.rightEdge = red.right() + 1;
    m.across = shot.width() / 8.2;
    m.down = shot.height() / 4.2;
    return m;
}

// The first look waits longer: a loaded machine (a whole test run at once) can hold the game's
// or a desktop's start for seconds.
constexpr int kStartMs = 30'000;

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
};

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
void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.wm.name << "_" << s.screen.width() << "x" << s.screen.height() << (s.label.empty() ? "" : "_") << s.label;
}

std::string settingName(const testing::TestParamInfo<Setting>& info)
{
    return testing::PrintToString(info.param);
}

const WmRow kOpenbox{"openbox", DOROKAN_OPENBOX, {}};
const WmRow kMetacity{"metacity", DOROKAN_METACITY, {"--compositor=none", "--sm-disable"}};
// GNOME's window manager as it runs in an X session of its own.
const WmRow kMutter{"mutter", DOROKAN_MUTTER, {"--x11", "--replace", "--sm-disable"}, {}, true};
// KDE's, without compositing (Xvfb has no GPU), with its default decoration, Breeze.
const WmRow kKwin{"kwin_x11", DOROKAN_KWIN_X11, {"--replace"}, {"KWIN_COMPOSE=N", "QT_QPA_PLATFORM=xcb"}, true};
const WmRow kXfwm4{"xfwm4", DOROKAN_XFWM4, {"--compositor=off", "--sm-client-disable"}, {}, true};
// metacity with its compositor off, as it stays once it has been saved so: settings kept in a key
// file, where the option is saved and then holds, rather than in dconf, which needs a session bus.
const WmRow kMetacityWithoutCompositing{"metacity_without_compositing",
                                        DOROKAN_METACITY,
                                        {"--compositor=none", "--sm-disable"},
                                        {"GSETTINGS_BACKEND=keyfile"}};
// A tiling window manager: a window takes the tile it is given, whatever it asks for.
// Weston on its headless backend: a Wayland compositor that runs without a GPU, a seat or a
// display, as any user, with its desktop shell or its kiosk shell.
WmRow weston(const char* name, const char* shell)
{
    return WmRow{name,
                 DOROKAN_WESTON,
                 {"--backend=headless-backend.so", "--use-pixman", "--width=1600", "--height=900",
                  "--socket=dorokan-wayland", "--no-config", "--debug", std::string("--shell=") + shell}};
}
const WmRow kWestonDesktop = weston("weston", "desktop-shell.so");
// Weston's desktop with XWayland: an X display inside a Wayland session.
WmRow westonWithX()
{
    WmRow row = weston("weston_xwayland", "desktop-shell.so");
    row.args.push_back("--xwayland");
    row.xwayland = true;
    return row;
}
const WmRow kWestonXwayland = westonWithX();
const WmRow kWestonKiosk = weston("weston_kiosk", "kiosk-shell.so");
// Sway on its headless backend; its settings are written where it starts.
const WmRow kSway{"sway", DOROKAN_SWAY, {}};
const WmRow kI3{"i3", DOROKAN_I3, {"-c", "{config}"}, {}, false, "# i3 config file (v4)\nfont pango:monospace 8\n"};

class RealWindow : public testing::TestWithParam<Setting> {
protected:
    // Starts Xvfb, the window manager and the game in a folder of its own with this opening script.
    // A window manager that is not installed, or cannot start here, skips the test.
    void startGame(const std::string& opening)
    {
        const Setting& s = GetParam();
        if (std::string(s.wm.path).empty() || access(s.wm.path, X_OK) != 0)
            GTEST_SKIP() << s.wm.name << " is not installed";
        m_screen = s.screen;
        m_area = s.area();
        m_scale = s.scale;
        makeFolder(opening);

        const std::string geometry = std::to_string(m_screen.width()) + "x" + std::to_string(m_screen.height()) + "x24";
        const std::string number = startAndRead(m_xvfb, [&](const std::string& fd) {
            return std::vector<std::string>{DOROKAN_XVFB, "-displayfd", fd,         "-screen",   "0",
                                            geometry,     "-br",        "-noreset", "-nolisten", "tcp"};
        });
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        const std::string display = ":" + number;
        m_display = display;
        m_x = XOpenDisplay(display.c_str());
        ASSERT_NE(m_x, nullptr);
        // Windows come and go between two requests about them; such an error only means "gone".
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The screen as a desktop's settings make it, before anyone looks at it.
        if (s.xftDpi > 0) {
            const std::string resources = "Xft.dpi:\t" + std::to_string(s.xftDpi) + "\n";
            XChangeProperty(m_x, DefaultRootWindow(m_x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
            XSync(m_x, False);
        }
        if (!s.monitors.empty()) {
            ASSERT_TRUE(setMonitors(m_x, s.monitors)) << "RandR made no monitors";
        }
        std::vector<std::string> env{"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + (m_folder / "run").string()};
        fs::create_directories(m_folder / "run");
        fs::permissions(m_folder / "run", fs::perms::owner_all);
        const std::string address = startSessionBus();
        if (!address.empty())
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        else if (s.wm.bus)
            GTEST_SKIP() << s.wm.name << " needs a session bus, and dbus-daemon did not start";
        if (!s.wm.config.empty())
            std::ofstream(m_folder / "wm.config") << s.wm.config;
        std::vector<std::string> wm{s.wm.path};
        for (const auto& a : s.wm.args)
            wm.push_back(a == "{config}" ? (m_folder / "wm.config").string() : a);
        // The window manager's settings of a folder of its own, fresh every time: what it or anyone
        // saved in the user's (metacity's compositor, say) changes the frame it draws.
        std::vector<std::string> wmEnv = env;
        wmEnv.push_back("XDG_CONFIG_HOME=" + (m_folder / "wm-config").string());
        wmEnv.insert(wmEnv.end(), s.wm.env.begin(), s.wm.env.end());
        m_wm = std::make_unique<Child>(wm, wmEnv, -1, (m_folder / "wm.txt").string());
        // A window manager announces itself once it manages the screen; a desktop's can take a
        // while on a loaded machine.
        if (!eventually(
                [&] {
                    return longProperty(m_x, DefaultRootWindow(m_x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
                },
                kStartMs)) {
            const std::string err = textOf(m_folder / "wm.txt");
            GTEST_SKIP() << s.wm.name << " could not start here (" << (m_wm->running() ? "it runs" : "it ended")
                         << "): " << err.substr(0, 2000);
        }
        // It announces itself before it is ready for windows: openbox drops the map request of a
        // window mapped in the first few milliseconds after, and that window stays unmapped for
        // good (every one of 55 mapped within 15 ms, here). The game starts once the window
        // manager has managed a window of our own.
        if (!managesWindows()) {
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
    // Maps a window of the test's own until the window manager has managed it (it sets WM_STATE
    // on every window it manages), asking again every half second, since the first asks can be
    // dropped; then takes it away again.
    bool managesWindows()
    {
        const Window probe = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 64, 64, 0, 0, 0);
        XStoreName(m_x, probe, "dorokan-test-probe");
        const auto managed = [&] { return !longProperty(m_x, probe, "WM_STATE", AnyPropertyType).empty(); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < end) {
            XMapWindow(m_x, probe);
            XSync(m_x, False);
            done = eventually(managed, 500);
        }
        XDestroyWindow(m_x, probe);
        XSync(m_x, False);
        return done;
    }
    // Every desktop session has its bus, and the game is given one on every desktop: without it
    // libdbus forks the game to launch one, and under AddressSanitizer that child can hang on a
    // lock another thread held, and the game with it, waiting for the child's answer (seen at
    // start-up on sway, once in some twenty starts). Returns the bus's address, empty if none.
    std::string startSessionBus()
    {
        return startAndRead(m_bus, [](const std::string& fd) {
            return std::vector<std::string>{DOROKAN_DBUS_DAEMON, "--session", "--nofork", "--nopidfile",
                                            "--print-address=" + fd};
        });
    }
    // The session bus's address for the game's environment, or nothing where no bus started.
    std::vector<std::string> sessionBusEnv()
    {
        const std::string address = startSessionBus();
        if (address.empty())
            return {};
        return {"DBUS_SESSION_BUS_ADDRESS=" + address};
    }
    // Starts a child that writes one line to a pipe when it is ready (a display's number, a bus's
    // address) and returns that line, empty if it wrote none; argvFor is given the pipe's end.
    static std::string startAndRead(std::unique_ptr<Child>& child,
                                    const std::function<std::vector<std::string>(const std::string&)>& argvFor)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        child = std::make_unique<Child>(argvFor(std::to_string(fds[1])), std::vector<std::string>{}, fds[1]);
        close(fds[1]);
        std::string line;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        return line;
    }
    // The processor time the game has used, in clock ticks.
    long cpuTicks() const
    {
        const std::string text = textOf("/proc/" + std::to_string(m_game->pid()) + "/stat");
        // After the command's name in parentheses: state is field 3, utime 14, stime 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> f(13);
        for (auto& v : f)
            fields >> v;
        return std::stol(f[11]) + std::stol(f[12]);
    }
    // For a failure's message: whether the game still runs, and what it wrote to standard error.
    // A game that runs but never answered is shown where each of its threads stands, so that a
    // rare stall can be told from a slow machine by its one failed run.
    std::string gameReport() const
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
            report += "\nthe windows titled Dorokan:" + windowsReport();
            const std::string wm = textOf(m_folder / "wm.txt");
            // A window manager that has gone leaves the window mapped but unframed, without extents.
            report += std::string("\nthe window manager ") + (m_wm && m_wm->running() ? "runs" : "has ended")
                      + "; its standard error: " + (wm.empty() ? "(nothing)" : wm.substr(0, 4000));
            report += "\nits threads:\n" + threadsOf(m_game->pid());
        }
        return report;
    }
    // Every window titled Dorokan as the X server has it: a game that never mapped its window, a
    // window the window manager never framed and a frame without extents look alike otherwise.
    std::string windowsReport() const
    {
        if (!m_x)
            return " (no display)";
        std::string out;
        for (Window w : dorokan::test::windowsNamed(m_x, DefaultRootWindow(m_x), "Dorokan")) {
            XWindowAttributes a{};
            const bool known = XGetWindowAttributes(m_x, w, &a);
            std::string extents;
            for (long e : longProperty(m_x, w, "_NET_FRAME_EXTENTS", XA_CARDINAL))
                extents += " " + std::to_string(e);
            const auto wmState = longProperty(m_x, w, "WM_STATE", AnyPropertyType);
            char line[256];
            std::snprintf(line, sizeof line, "\n  0x%lx %s %dx%d at %d,%d override %d; WM_STATE %ld; extents%s", w,
                          !known                        ? "gone"
                          : a.map_state == IsViewable   ? "viewable"
                          : a.map_state == IsUnviewable ? "unviewable"
                                                        : "unmapped",
                          a.width, a.height, a.x, a.y, int(a.override_redirect),
                          wmState.empty() ? -1L : wmState.front(), extents.empty() ? " none" : extents.c_str());
            out += line;
        }
        return out.empty() ? " none" : out;
    }
    // Each thread's state and the kernel call it waits in, and with gdb on the machine the stack
    // of every thread.
    static std::string threadsOf(pid_t pid)
    {
        const fs::path task = "/proc/" + std::to_string(pid) + "/task";
        std::string out;
        std::error_code ec;
        for (const auto& t : fs::directory_iterator(task, ec)) {
            const std::string stat = textOf(t.path() / "stat");
            const auto close = stat.rfind(')');
            out += t.path().filename().string() + " " + stat.substr(0, close + 3).substr(stat.find('(')) + " in "
                   + textOf(t.path() / "wchan") + "\n";
        }
        if (access("/usr/bin/gdb", X_OK) != 0)
            return out;
        const std::string command =
            "/usr/bin/gdb -batch -nx -p " + std::to_string(pid) + " -ex 'thread apply all bt 30' 2>&1";
        if (FILE* gdb = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, gdb)) > 0 && out.size() < 60'000)
                out.append(buffer, n);
            pclose(gdb);
        }
        return out;
    }
    void TearDown() override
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

    void makeFolder(const std::string& opening)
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

    // The game's window once it is viewable; looked for afresh until then.
    std::optional<Frame> gameFrame()
    {
        if (!m_win || !viewable(m_x, m_win)) {
            const auto found = dorokanWindows(m_x, false);
            m_win = found.empty() ? 0 : found.front();
        }
        return m_win ? frameOf(m_x, m_win, m_extentsOptional) : std::nullopt;
    }

    // Waits until the window is 2:1, centred, its picture area where it belongs (on a page that
    // shows one) and every pixel painted, and has stayed so over two looks; returns what was seen
    // last.
    std::pair<std::optional<Frame>, Margins> settled(int deadlineMs = 10'000, bool picture = true)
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

    void expectSettled(const char* what, const std::optional<Frame>& f, const Margins& m)
    {
        ASSERT_TRUE(f.has_value()) << what << ": no viewable window titled Dorokan; " << gameReport();
        EXPECT_TRUE(twoToOneAndCentred(*f, m_area, m_scale))
            << what << ": outer " << f->outer.x() << "," << f->outer.y() << " " << f->outer.width() << "x"
            << f->outer.height();
        EXPECT_TRUE(m.right()) << what << ": " << m.text();
        EXPECT_EQ(m.unpainted, 0) << what;
        std::printf("%s %dx%d%s%s %s: outer %dx%d at %d,%d; %s; unpainted %d\n", GetParam().wm.name, m_screen.width(),
                    m_screen.height(), GetParam().label.empty() ? "" : " ", GetParam().label.c_str(), what,
                    f->outer.width(), f->outer.height(), f->outer.x(), f->outer.y(), m.text().c_str(), m.unpainted);
    }

    // Presses on the bottom-right corner of the frame, moves by (dx, dy) in a few steps and
    // releases, as a player dragging the corner does.
    // Every window manager draws its grip where its theme puts it (inside the frame, or an
    // invisible border outside it), so the resize is started as the window manager defines it
    // for everyone: with the button held down on the bare desktop, _NET_WM_MOVERESIZE asks for
    // its own resize by that corner, which follows the pointer until the button is let go.
    void dragCorner(int dx, int dy, const std::function<void()>& afterStep = {})
    {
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

    // Presses at (x, y), moves by (dx, dy) in a few steps and releases; afterPress, if given,
    // runs with the button down, and afterStep once each step has been followed.
    void drag(int x, int y, int dx, int dy, const std::function<void()>& afterPress = {},
              const std::function<void()>& afterStep = {})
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

    // Whether another client (the window manager, in its drag) holds the pointer. The look is a
    // grab of our own, stamped with the oldest time there is: the server answers "already
    // grabbed" before it looks at the time, and otherwise refuses a grab older than the last one
    // (or, before any grab, gives it at a time older than anyone's), so the look never moves the
    // server's last grab time on. Stamped with the current time, a look taken between the press
    // and the window manager's answer to _NET_WM_MOVERESIZE makes that answer's grab too old:
    // xfwm4 stamps it with the last event time it saw, the server refuses it, and no drag begins
    // (11 of 30 presses in a trial, against none with the oldest time).
    bool pointerGrabbed()
    {
        const Time oldest = 1;
        const int r = XGrabPointer(m_x, DefaultRootWindow(m_x), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0,
                                   0, oldest);
        if (r == GrabSuccess)
            XUngrabPointer(m_x, oldest);
        XSync(m_x, False);
        return r == AlreadyGrabbed;
    }

    // A client message about window w to the window manager, through the root window.
    void askWindowManager(Window w, const char* type, const std::array<long, 5>& data)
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

    void sendState(Window w, long action, const char* first, const char* second)
    {
        // The source 2: a pager or a tiling tool, not the game.
        askWindowManager(
            w, "_NET_WM_STATE",
            {action, long(XInternAtom(m_x, first, False)), second ? long(XInternAtom(m_x, second, False)) : 0, 2, 0});
    }

    void closeDialog(Window w)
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

    // Set before startGame: bgm.wav's bytes, played on the disk driver into heardPath().
    QByteArray m_music;
    fs::path heardPath() const { return m_folder / "heard.raw"; }
    // Set before startGame: more of the game\'s environment, and arguments after its name.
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

const std::string kRedPage = "-red\r\nhello\r\n";

TEST_P(RealWindow, StartsWithItsMarginsOnEverySide)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const auto [f, m] = settled(kStartMs);
    expectSettled("start", f, m);
    ASSERT_TRUE(f.has_value());
    // The opening line is drawn in blue in the message area, the lower right quarter.
    const QImage shot = grab(m_x, f->client);
    int inked = 0;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = shot.width() / 2; x < shot.width(); ++x)
            inked += qBlue(shot.pixel(x, y)) >= 245 && qRed(shot.pixel(x, y)) < 128;
    EXPECT_GT(inked, 50) << "no text in the message area";
    // Seven tenths of the monitor across, to the pixel, or on a screen wider than 20:7 the width
    // of a window seven tenths of its height.
    const int width = GetParam().startWidth;
    EXPECT_EQ(f->outer.width(), width > 0 ? width : int(std::lround(m_area.width() * 15 / 10.0 * 7.0 / 15.0)));
    // The window offers no maximise button: its Motif hints, which every window manager here
    // reads for the buttons it draws, ask for the decorations without it. (Whether the window
    // manager still maximises on other requests is its own choice; the game answers that too.)
    const auto motif = longProperty(m_x, m_win, "_MOTIF_WM_HINTS", AnyPropertyType); // flags, functions, decorations
    ASSERT_GE(motif.size(), 3u) << "no Motif hints";
    const long decorationsHint = 2, all = 1, maximizeButton = 0x40;
    EXPECT_TRUE(motif[0] & decorationsHint);
    EXPECT_FALSE(motif[2] & all) << "all decorations but those listed";
    EXPECT_FALSE(motif[2] & maximizeButton) << "a maximise button";
    EXPECT_TRUE(m_game->running());
}

// The game takes no command line: Qt's own options change nothing, a folder named is not
// played, and the game says so once, naming the folder it plays.
class ArgumentsWindow : public RealWindow {};

TEST_P(ArgumentsWindow, QtsOptionsChangeNothingAndTheGameSaysOnceWhatItPlays)
{
    m_gameArgs = {"-qwindowtitle",    "X",           "-platform", "offscreen", "-reverse",
                  "-qwindowgeometry", "300x200+0+0", "my-story/"};
    startGame(kRedPage);
    if (IsSkipped())
        return;
    // A window titled "Dorokan" on the X display, 2:1, centred, painted as always.
    const auto [f, m] = settled(kStartMs);
    expectSettled("started with Qt's options", f, m);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->outer.width(), int(std::lround(m_screen.width() * 15 / 10.0 * 7.0 / 15.0)));
    EXPECT_TRUE(dorokan::test::windowsNamed(m_x, DefaultRootWindow(m_x), "X").empty());
    const std::string err = textOf(m_folder / "stderr.txt");
    const std::string said = "dorokan: the game takes no command line and ignores what it was given; it plays the "
                             "story in the folder it stands in, "
                             + m_folder.string() + "/\n";
    EXPECT_EQ(err, said);
    std::printf("%s", err.c_str());
    EXPECT_TRUE(m_game->running());
}

// What the player and the window manager do to the window does not depend on the screen's size:
// one size under each window manager.
class DrivenWindow : public RealWindow {};

TEST_P(DrivenWindow, CornerDragEndsTwoToOneCentredAndPainted)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    const int startWidth = f->outer.width();
    const struct {
        const char* what;
        int dx, dy;
    } drags[] = {{"grown", 150, 90}, {"shrunk", -260, -40}, {"widened", 120, -60}};
    int width = startWidth;
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        // What a drag uncovers is the window's white from the first moment, before the game has
        // painted there: the X server fills it with the window's background.
        int black = 0;
        dragCorner(d.dx, d.dy, [&] { black += blackShown(m_x, m_win); });
        EXPECT_EQ(black, 0) << "black pixels in the client area during the drag";
        std::tie(f, m) = settled();
        expectSettled(d.what, f, m);
        ASSERT_TRUE(f.has_value());
        // The drag's width stands: only the height and the place are the game's.
        EXPECT_NE(f->outer.width(), width);
        width = f->outer.width();
    }
}

TEST_P(DrivenWindow, MovedByItsTitleBarItStaysWhereItWasPut)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    const QPoint by(-120, -60);
    drag(f->client.center().x(), f->client.top() - (f->client.top() - f->outer.top()) / 2, by.x(), by.y());
    std::optional<Frame> moved;
    ASSERT_TRUE(eventually([&] {
        moved = gameFrame();
        return moved && (moved->outer.topLeft() - f->outer.topLeft() - by).manhattanLength() <= 2;
    })) << "the title bar drag did not move the window";
    // Moving raises no resize and does not centre the window again: it is not put back.
    EXPECT_FALSE(eventually(
        [&] {
            const auto now = gameFrame();
            return !now || now->outer != moved->outer;
        },
        1000));
    EXPECT_EQ(moved->outer.size(), f->outer.size());
}

TEST_P(DrivenWindow, MaximiseAndFullscreenEndTwoToOneLaidOutAgain)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const struct {
        const char* what;
        const char* first;
        const char* second;
    } requests[] = {{"maximised", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"},
                    {"fullscreen", "_NET_WM_STATE_FULLSCREEN", nullptr},
                    {"maximised across", "_NET_WM_STATE_MAXIMIZED_HORZ", nullptr}};
    auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        const QRect before = f->outer;
        sendState(m_win, 1, r.first, r.second);
        // The window manager answers the request before the game answers the window manager.
        eventually([&] { return maximizedOrFullscreen(m_x, m_win) || (gameFrame() && gameFrame()->outer != before); },
                   1000);
        std::tie(f, m) = settled();
        expectSettled(r.what, f, m);
        ASSERT_TRUE(f.has_value());
        EXPECT_FALSE(maximizedOrFullscreen(m_x, m_win));
    }
}

// White everywhere in a part of the client area: nothing drawn there.
bool blank(const QImage& shot, QRect part)
{
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (shot.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// The box does not depend on the screen's size: one size under each window manager.
class BoxWindow : public RealWindow {};

TEST_P(BoxWindow, AMessageBoxHoldsTheGameUntilItCloses)
{ // An empty opening script: every opening shows the not-found box, and the script stays open
    // at its end, so a tick of the text timer behind the box would start the mini-game.
    startGame("");
    if (IsSkipped())
        return;
    std::vector<Window> boxes;
    auto waitForBox = [&] {
        return eventually([&] {
            boxes = dorokanWindows(m_x, true);
            return !boxes.empty();
        });
    };
    // The first box comes from the new game inside Load, before the window is shown.
    ASSERT_TRUE(waitForBox()) << "no message box";
    // Ten ticks of the text timer and three of the guard's fall due while it is open.
    usleep(1'000'000);
    EXPECT_EQ(dorokanWindows(m_x, true).size(), 1u) << "a second box opened behind the first";
    EXPECT_FALSE(gameFrame().has_value()) << "the window was shown while Load waited for the box";
    closeDialog(boxes.front());

    // The second comes from the new game of the window's first activation.
    ASSERT_TRUE(eventually([&] {
        boxes = dorokanWindows(m_x, true);
        return boxes.size() == 1 && gameFrame().has_value();
    })) << "no second box over the shown window";
    usleep(1'000'000);
    EXPECT_EQ(dorokanWindows(m_x, true).size(), 1u);
    const auto f = gameFrame();
    const auto box = frameOf(m_x, boxes.front());
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(box.has_value());
    // Its message centred on the game's window.
    EXPECT_LE(std::abs(box->client.center().x() - f->outer.center().x()), 2);
    EXPECT_LE(std::abs(box->client.center().y() - f->outer.center().y()), 2);
    // Behind the box the game is as the failed opening left it: the panel hidden, the label
    // empty. (The box covers the middle of the window, so the corners are looked at.)
    const QImage shot = grab(m_x, f->client);
    const int w = shot.width(), h = shot.height();
    EXPECT_TRUE(blank(shot, QRect(w * 43 / 82, h * 2 / 42, w * 30 / 82, h * 6 / 42))) << "the panel is shown";
    EXPECT_TRUE(blank(shot, QRect(w * 43 / 82, h * 36 / 42, w * 30 / 82, h * 4 / 42))) << "the label shows text";
    closeDialog(boxes.front());

    // Once it has closed, the text timer's one kept tick reads the end of the script: the
    // mini-game begins and its panel shows, with its buttons.
    EXPECT_TRUE(eventually([&] {
        const auto g = gameFrame();
        if (!g)
            return false;
        const QImage now = grab(m_x, g->client);
        return !blank(
            now, QRect(now.width() * 42 / 82, now.height() * 2 / 42, now.width() * 8 / 82, now.height() * 30 / 42));
    })) << "the game did not go on after the box";
    EXPECT_TRUE(m_game->running());
}

// Closing the window ends the program at once, whatever its sound thread is doing: here stuck for
// ever inside a sound library's start or its opening of the device.
class HangingSoundWindow : public RealWindow {};

TEST_P(HangingSoundWindow, ClosingTheWindowEndsTheGameAtOnce)
{
    for (const char* call : {"init", "open"}) {
        SCOPED_TRACE(call);
        m_gameEnv = {std::string("LD_LIBRARY_PATH=") + DOROKAN_FAKE_SDL_DIR,
                     std::string("DOROKAN_FAKE_SDL_HANG=") + call};
        // A tenth of a second of 8 kHz mono, which makes the game open the output.
        m_music = dorokan::test::waveFile({dorokan::test::WavePcm, 1, 8000, 16}, QByteArray(1600, 1));
        startGame(kRedPage);
        if (IsSkipped())
            return;
        ASSERT_TRUE(eventually([&] { return gameFrame().has_value(); }, kStartMs)) << gameReport();
        // The window works meanwhile.
        const auto [f, m] = settled();
        expectSettled(call, f, m);
        closeDialog(m_win);
        EXPECT_TRUE(eventually([&] { return !m_game->running(); }, 1000)) << "the game is still running";
        TearDown();
        m_x = nullptr;
        m_win = 0;
        m_folder.clear();
    }
}

// The buttons are drawn by the game itself: each a face inside a grey line, and the one that Tab
// has brought the keyboard to shows a mark inside its line, which the others do not.
class PanelWindow : public RealWindow {
protected:
    // Keys go to the window with the input focus, which the window manager gives a new window.
    // In a session where nothing has been pressed yet, xfwm4 now and then leaves it on a window
    // of its own (10 of 500 fresh starts here). A player clicks the window then; the tests click
    // its title bar, which the game never sees, before the first key.
    void focusGame()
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
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_x, sym);
        XTestFakeKeyEvent(m_x, code, True, CurrentTime);
        XTestFakeKeyEvent(m_x, code, False, CurrentTime);
        XSync(m_x, False);
    }
};

bool isButtonLine(QRgb p)
{
    return p == qRgb(0x70, 0x70, 0x70);
}

// The mini-game's panel is drawn: its buttons' grey lines in the panel's first column. (Anything
// but white there is not enough: a compositor can show a passing picture of the window.)
bool panelDrawn(const QImage& shot)
{
    const int w = shot.width(), h = shot.height();
    int lines = 0;
    for (int y = h * 2 / 42; y < h * 32 / 42; ++y)
        for (int x = w * 42 / 82; x < w * 50 / 82; ++x)
            lines += isButtonLine(shot.pixel(x, y));
    return lines > w * 8 / 82;
}

// A button's face, inside its grey line, found by walking from a point on the face to the line
// each way.
QRect buttonFace(const QImage& shot, QPoint from)
{
    int left = from.x(), right = from.x(), top = from.y(), bottom = from.y();
    while (left > 0 && !isButtonLine(shot.pixel(left - 1, from.y())))
        --left;
    while (right + 1 < shot.width() && !isButtonLine(shot.pixel(right + 1, from.y())))
        ++right;
    while (top > 0 && !isButtonLine(shot.pixel(left + 1, top - 1)))
        --top;
    while (bottom + 1 < shot.height() && !isButtonLine(shot.pixel(left + 1, bottom + 1)))
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Pixels off the face's colour along the row just inside the face's top, clear of the caption.
int markedAtTop(const QImage& shot, QRect face)
{
    const QRgb back = shot.pixel(face.left(), face.top());
    int n = 0;
    for (int x = face.left(); x <= face.right(); ++x)
        n += shot.pixel(x, face.top() + 2) != back;
    return n;
}

TEST_P(PanelWindow, TheButtonsAreDrawnAndTabShowsWhichHasTheKeyboard)
{
    startGame("hello\r\n");
    if (IsSkipped())
        return;
    // Once the window has its place and its first page,
    std::optional<Frame> f = settled(kStartMs, false).first;
    ASSERT_TRUE(f.has_value()) << gameReport();
    focusGame();
    // Return reads on; at the end of the opening the mini-game's panel shows with its buttons.
    QImage shot;
    const auto panelShown = [&] {
        f = gameFrame();
        if (!f)
            return false;
        shot = grab(m_x, f->client);
        return panelDrawn(shot);
    };
    ASSERT_TRUE(eventually([&] {
        if (panelShown())
            return true;
        key(XK_Return);
        usleep(200'000);
        return false;
    })) << "the panel did not show";
    // The buttons fill the panel's first column, a row each; a point near a row's top is on the
    // face, above the caption.
    const int w = shot.width(), h = shot.height();
    const double rowHeight = (h * 2.0 / 4.2) / 3;
    QRect faces[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        faces[i] = buttonFace(shot, QPoint(int(w * 4.1 / 8.2) + w / 60, int(h * 0.1 / 4.2 + rowHeight * (i + 0.2))));
        EXPECT_GT(faces[i].width(), 10);
        EXPECT_GT(faces[i].height(), rowHeight / 2);
        EXPECT_EQ(markedAtTop(shot, faces[i]), 0) << "a mark before any Tab";
        int dark = 0;
        for (int y = faces[i].top(); y <= faces[i].bottom(); ++y)
            for (int x = faces[i].left(); x <= faces[i].right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 64;
        EXPECT_GT(dark, 20) << "no caption in black";
    }
    for (int focused = 0; focused < 2; ++focused) {
        SCOPED_TRACE(focused);
        key(XK_Tab);
        EXPECT_TRUE(eventually([&] {
            const QImage now = grab(m_x, f->client);
            for (int i = 0; i < 3; ++i)
                if ((markedAtTop(now, faces[i]) > faces[i].width() / 3) != (i == focused))
                    return false;
            return true;
        })) << "the button in focus is not the one marked";
    }
    EXPECT_TRUE(m_game->running());
}

// The guard's gauge as drawn: the right edge of its bar, in the panel's units (a full row is 100).
double guardGauge(const QImage& shot)
{
    const int w = shot.width(), h = shot.height();
    const double unit = w * 4.0 / 8.2 / 120;
    const int barLeft = int(std::lround(w * 4.1 / 8.2 + 20 * unit));
    const double rowHeight = h * 2.0 / 4.2 / 3;
    const int top = int(h * 0.1 / 4.2 + rowHeight * 2) + 2;
    int right = barLeft - 1;
    for (int y = top; y < int(top + rowHeight) - 4; ++y)
        for (int x = barLeft; x < int(w * 8.1 / 8.2); ++x)
            if (shot.pixel(x, y) == qRgb(255, 0, 0))
                right = std::max(right, x);
    return (right + 1 - barLeft) / unit;
}

// The help is drawn over the picture area, which is blank here: black text, which nothing else
// in the game draws.
bool helpDrawn(const QImage& shot)
{
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width() * 4 / 9; ++x)
            if (qGray(shot.pixel(x, y)) < 40)
                return true;
    return false;
}

// How often the wave starts between two places in the disk driver's output, and the longest
// silence there, in frames.
struct Heard {
    int plays = 0;
    qsizetype longestSilence = 0;
};

Heard heardBetween(const QByteArray& out, const QByteArray& wave, qsizetype from, qsizetype to)
{
    Heard h;
    const QByteArray start = wave.left(64);
    for (qsizetype at = out.indexOf(start, from); at >= 0 && at < to; at = out.indexOf(start, at + 4))
        ++h.plays;
    qsizetype run = 0;
    for (qsizetype at = from - from % 4; at + 4 <= std::min(to, out.size()); at += 4) {
        run = std::memcmp(out.constData() + at, "\0\0\0\0", 4) == 0 ? run + 1 : 0;
        h.longestSilence = std::max(h.longestSilence, run);
    }
    return h;
}

TEST_P(PanelWindow, HelpShownInTheMiniGameHoldsNeitherTheGuardNorTheMusic)
{
    // 0.4 s of the device's own format, every frame different and none silent.
    const QByteArray wave = dorokan::test::countingStereoFrames(19200);
    m_music = dorokan::test::waveFile({dorokan::test::WavePcm, 2, 48000, 16}, wave);
    startGame("hello\r\n");
    if (IsSkipped())
        return;
    // Once the window has its place and its first page,
    std::optional<Frame> f = settled(kStartMs, false).first;
    ASSERT_TRUE(f.has_value()) << gameReport();
    focusGame();
    const auto shot = [&] { return grab(m_x, f->client); };
    ASSERT_TRUE(eventually(
        [&] {
            f = gameFrame();
            if (f && panelDrawn(shot()))
                return true;
            key(XK_Return);
            usleep(200'000);
            return false;
        },
        kStartMs))
        << "the panel did not show; " << gameReport();
    // The hole hidden, so that a guard's round opens no script and the game stays in the mini-game.
    key(XK_3);
    const fs::path heard = heardPath();
    ASSERT_TRUE(fs::exists(heard)) << "the disk driver writes nothing; " << gameReport();

    // One span of 3 s: the gauge's rise against what its 300 ms ticks give in the time measured,
    // and where in the driver's output the span begins and ends.
    struct Span {
        double rise = 0;
        double ms = 0;
        std::uintmax_t from = 0, to = 0;
        bool helpAtStart = false, helpAtEnd = false;
    };
    const auto span = [&] {
        Span s;
        const auto t0 = std::chrono::steady_clock::now();
        s.from = fs::file_size(heard);
        QImage before = shot();
        usleep(3'000'000);
        QImage after = shot();
        s.to = fs::file_size(heard);
        s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        s.helpAtStart = helpDrawn(before);
        s.helpAtEnd = helpDrawn(after);
        s.rise = guardGauge(after) - guardGauge(before);
        // A guard's round takes 100 off.
        if (s.rise < 0)
            s.rise += 100;
        return s;
    };
    key(XK_F1);
    ASSERT_TRUE(eventually([&] { return helpDrawn(shot()); })) << "F1 showed no help";
    const Span withHelp = span();
    key(XK_F1);
    ASSERT_TRUE(eventually([&] { return !helpDrawn(shot()); })) << "F1 did not close the help";
    const Span without = span();
    EXPECT_TRUE(withHelp.helpAtStart && withHelp.helpAtEnd) << "the help did not stay for the whole span";
    EXPECT_FALSE(without.helpAtStart || without.helpAtEnd);

    m_game.reset();
    QFile file(QString::fromStdString(heard.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray out = file.readAll();
    const Span* spans[] = {&withHelp, &without};
    Heard h[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "with the help" : "without it");
        const Span& s = *spans[i];
        // 3 on every tick; a tick more or less for where the span falls between ticks, and two
        // more either way for a screenshot taken late on a loaded machine.
        const double ticks = s.ms / 300;
        EXPECT_GE(s.rise, 3 * (std::floor(ticks) - 3));
        EXPECT_LE(s.rise, 3 * (std::ceil(ticks) + 3));
        h[i] = heardBetween(out, wave, qsizetype(s.from), qsizetype(s.to));
        // The wave, 0.4 s long, started again at every end: no silence of a quarter of a second.
        EXPECT_GE(h[i].plays, 5);
        EXPECT_LT(h[i].longestSilence, 12000);
        std::printf("%s: %s the guard rose %.0f in %.0f ms; the music started %d times in %.0f ms of output, its "
                    "longest silence %lld frames\n",
                    GetParam().wm.name, i == 0 ? "with the help" : "without it", s.rise, s.ms, h[i].plays,
                    double(s.to - s.from) / 4 / 48, static_cast<long long>(h[i].longestSilence));
    }
    EXPECT_LE(std::abs(withHelp.rise - without.rise), 3 * 4);
    EXPECT_LE(std::abs(h[0].plays - h[1].plays), 1);
}

// A held key acts once, however fast the X server repeats it and however busy the machine: the
// game's input log says which of the presses it was sent it acted on.
class HeldKeyWindow : public PanelWindow {
protected:
    // How often the log says so of this key.
    int logged(const std::string& what) const
    {
        const std::string log = textOf(m_folder / "stderr.txt");
        int n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_P(HeldKeyWindow, AKeyHeldTwoSecondsUnderFastAutoRepeatAndALoadActsOnce)
{
    m_gameEnv = {"QT_LOGGING_RULES=dorokan.input.debug=true"};
    // A page a line, too many for the twenty holds of Ctrl to skip through to the mini-game
    // (whose guard would open scripts that are not here, and their box would take the keys).
    std::string opening;
    for (int i = 0; i < 60'000; ++i)
        opening += "a\r\n\r\n";
    startGame(opening);
    if (IsSkipped())
        return;
    ASSERT_TRUE(settled(kStartMs, false).first.has_value()) << gameReport();
    focusGame();
    // As `xset r rate 200 40`: the first repeat 200 ms after the press, then one every 25 ms.
    XAutoRepeatOn(m_x);
    ASSERT_TRUE(XkbSetAutoRepeatRate(m_x, XkbUseCoreKbd, 200, 25));
    XSync(m_x, False);
    // Every processor busy beside the game.
    std::vector<std::unique_ptr<Child>> load;
    for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); ++i)
        load.push_back(std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}));
    struct Held {
        const char* name;
        KeySym sym;
    };
    const Held keys[] = {{"Return", XK_Return}, {"Space", XK_space}, {"2", XK_2}, {"Ctrl", XK_Control_L}};
    constexpr int kRuns = 20;
    std::printf("key     runs  actions per run  repeats passed over per run\n");
    for (const Held& held : keys) {
        SCOPED_TRACE(held.name);
        const std::string acted = std::string("key ") + held.name + " down: acted on";
        const std::string passed = std::string("key ") + held.name + " down: passed over";
        const std::string up = std::string("key ") + held.name + " up: acted on";
        int fewest = 1 << 30, most = 0, repeats = 0;
        for (int run = 0; run < kRuns; ++run) {
            const int actedBefore = logged(acted), passedBefore = logged(passed), upBefore = logged(up);
            const KeyCode code = XKeysymToKeycode(m_x, held.sym);
            XTestFakeKeyEvent(m_x, code, True, CurrentTime);
            XSync(m_x, False);
            usleep(2'000'000);
            XTestFakeKeyEvent(m_x, code, False, CurrentTime);
            XSync(m_x, False);
            ASSERT_TRUE(eventually([&] { return logged(up) > upBefore; }, kStartMs))
                << "the release never came; " << gameReport();
            const int actions = logged(acted) - actedBefore;
            EXPECT_EQ(actions, 1) << "run " << run;
            fewest = std::min(fewest, actions);
            most = std::max(most, actions);
            repeats += logged(passed) - passedBefore;
        }
        std::printf("%-7s %4d  %d to %d          %.1f\n", held.name, kRuns, fewest, most, double(repeats) / kRuns);
    }
    load.clear();
    EXPECT_TRUE(m_game->running());
}

// A tiling window manager gives the window its tile, whatever size the game asks for: the game
// asks a couple of times, then takes the tile, lays out in it, paints it all and asks no more;
// once the tile is left the window is the game's to size again.
class TileWindow : public RealWindow {
protected:
    void SetUp() override { m_extentsOptional = true; }
    void i3(const std::string& command)
    {
        const std::string line = "DISPLAY=" + m_display + " XDG_RUNTIME_DIR=" + (m_folder / "run").string() + " "
                                 + std::string(DOROKAN_I3_MSG) + " '" + command + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    struct Quiet {
        int configures = 0;
        double cpuPercent = 0;
    };
    // Watches the game's window for a while: the configure events it gets, and the share of one
    // processor that the game uses meanwhile (a figure to report, not to judge).
    Quiet quietFor(int ms)
    {
        XSelectInput(m_x, m_win, StructureNotifyMask);
        XSync(m_x, False);
        XEvent e;
        while (XCheckTypedWindowEvent(m_x, m_win, ConfigureNotify, &e)) {
        }
        Quiet q;
        const long ticksBefore = cpuTicks();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
            XSync(m_x, False);
            while (XCheckTypedWindowEvent(m_x, m_win, ConfigureNotify, &e))
                ++q.configures;
            usleep(20'000);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        q.cpuPercent = 100.0 * double(cpuTicks() - ticksBefore) / double(sysconf(_SC_CLK_TCK)) / seconds;
        return q;
    }
};

TEST_P(TileWindow, TakesTheTileLaysOutInItAndAsksNoMore)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    std::optional<Frame> f;
    Margins m;
    QRect before;
    // A lone window's tile is the whole screen less the tiling window manager's title bar.
    const bool laidOut = eventually(
        [&] {
            f = gameFrame();
            if (!f || f->client.width() < m_screen.width() * 9 / 10)
                return false;
            m = measure(grab(m_x, f->client));
            const bool same = f->client == before;
            before = f->client;
            return same && m.right() && m.unpainted == 0;
        },
        kStartMs);
    ASSERT_TRUE(f.has_value()) << "no viewable window titled Dorokan; " << gameReport();
    EXPECT_TRUE(laidOut) << "client " << f->client.width() << "x" << f->client.height() << ": " << m.text()
                         << "; unpainted " << m.unpainted;
    EXPECT_NE(f->client.height(), expectedHeight(f->client.width())) << "the tile is not the game's shape";

    // Every request that the window manager refuses is answered with a configure event: a game
    // still asking would draw a steady stream of them.
    const Quiet tiled = quietFor(1500);
    EXPECT_EQ(tiled.configures, 0) << "the game goes on asking for a size the tile does not give";
    EXPECT_EQ(measure(grab(m_x, f->client)).unpainted, 0);
    std::printf("i3 %dx%d tile: client %dx%d; %s; unpainted %d; configure events in 1.5 s: %d; game CPU %.1f %%\n",
                m_screen.width(), m_screen.height(), f->client.width(), f->client.height(), m.text().c_str(),
                m.unpainted, tiled.configures, tiled.cpuPercent);

    // Out of the tile the window is free again, and the next size it gets is made 2:1 and centred.
    i3("floating enable");
    const auto [g, n] = settled();
    expectSettled("floating", g, n);
    const Quiet floating = quietFor(1500);
    EXPECT_EQ(floating.configures, 0);
    std::printf("i3 %dx%d floating: configure events in 1.5 s: %d; game CPU %.1f %%\n", m_screen.width(),
                m_screen.height(), floating.configures, floating.cpuPercent);
}

// The game on a Wayland compositor's headless backend, on Wayland because QT_QPA_PLATFORM says
// so although an X display is named (a dead one).
class WaylandWindow : public RealWindow {
protected:
    void startOnWayland(const std::string& opening)
    {
        const Setting& s = GetParam();
        if (std::string(s.wm.path).empty() || access(s.wm.path, X_OK) != 0)
            GTEST_SKIP() << s.wm.name << " is not installed";
        m_screen = s.screen;
        makeFolder(opening);
        const fs::path run = m_folder / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        m_runtime = "XDG_RUNTIME_DIR=" + run.string();
        std::vector<std::string> compositor{s.wm.path};
        compositor.insert(compositor.end(), s.wm.args.begin(), s.wm.args.end());
        m_wm = std::make_unique<Child>(compositor, std::vector<std::string>{m_runtime, "DISPLAY", "WAYLAND_DISPLAY"},
                                       -1, (m_folder / "wm.txt").string());
        if (!eventually([&] { return fs::exists(run / "dorokan-wayland"); }, kStartMs)) {
            const std::string err = textOf(m_folder / "wm.txt");
            GTEST_SKIP() << s.wm.name << " could not start here: " << err.substr(0, 2000);
        }
        std::vector<std::string> env{m_runtime, "WAYLAND_DISPLAY=dorokan-wayland", "SDL_AUDIODRIVER=dummy",
                                     "QT_LOGGING_RULES=qt.qpa.wayland=true"};
        for (const std::string& bus : sessionBusEnv())
            env.push_back(bus);
        if (s.wm.xwayland) {
            // Weston with XWayland: the compositor names its X display once it listens there.
            std::string display;
            eventually([&] {
                const std::string log = textOf(m_folder / "wm.txt");
                const auto at = log.find("listening on display :");
                if (at != std::string::npos)
                    display = log.substr(at + 21, log.find_first_not_of(":0123456789", at + 21) - at - 21);
                return !display.empty();
            });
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
        std::vector<std::string> argv{(m_folder / "dorokan").string()};
        argv.insert(argv.end(), m_gameArgs.begin(), m_gameArgs.end());
        m_game = std::make_unique<Child>(argv, env, -1, (m_folder / "stderr.txt").string());
    }
    std::string gameErr() const { return textOf(m_folder / "stderr.txt"); }
    // The compositor's whole output, through weston's screenshooter; null if it took none.
    QImage screenshot()
    {
        for (const auto& e : fs::directory_iterator(m_folder))
            if (e.path().filename().string().rfind("wayland-screenshot", 0) == 0)
                fs::remove(e.path());
        const std::string line = "cd '" + m_folder.string() + "' && " + m_runtime + " WAYLAND_DISPLAY=dorokan-wayland "
                                 + DOROKAN_WESTON_SCREENSHOOTER + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return {};
        for (const auto& e : fs::directory_iterator(m_folder))
            if (e.path().filename().string().rfind("wayland-screenshot", 0) == 0)
                return QImage(QString::fromStdString(e.path().string()));
        return {};
    }
    std::string m_runtime;
};

// On a desktop shell the compositor places the window; the game sizes it and lays it out.
class WaylandDesktop : public WaylandWindow {};

// The client area around the red picture: the white that the game paints, up to the frame.
QRect clientAround(const QImage& shot, QRect red)
{
    const auto white = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && shot.pixel(x, y) == qRgb(255, 255, 255);
    };
    const int y = red.top() + 2;
    int left = red.left(), right = red.right(), top = red.top(), bottom = red.bottom();
    while (white(left - 1, y))
        --left;
    while (white(right + 1, y))
        ++right;
    while (white(red.left() + 2, top - 1))
        --top;
    while (white(red.left() + 2, bottom + 1))
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST_P(WaylandDesktop, StartsTwoToOneWithItsMarginsOnEverySide)
{
    startOnWayland(kRedPage);
    if (IsSkipped())
        return;
    QImage shot;
    QRect client;
    Margins m;
    const bool laidOut = eventually(
        [&] {
            shot = screenshot();
            if (shot.isNull())
                return false;
            QRect red;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (isRed(shot.pixel(x, y)))
                        red |= QRect(x, y, 1, 1);
            if (red.isEmpty())
                return false;
            client = clientAround(shot, red);
            m = measure(shot.copy(client));
            return m.right() && m.unpainted == 0;
        },
        kStartMs);
    ASSERT_FALSE(shot.isNull()) << "no screenshot; " << gameReport();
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
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        m_runtime = "XDG_RUNTIME_DIR=" + run.string();
        std::ofstream config(m_folder / "sway.config");
        config << "output HEADLESS-1 resolution " << m_screen.width() << "x" << m_screen.height() << "\n";
        if (floating)
            config << "for_window [title=\"Dorokan\"] floating enable\n";
        // Sway names its X display only to the programs it starts.
        const fs::path displayFile = run / "display.txt";
        if (throughXWayland)
            config << "exec echo $DISPLAY > '" << displayFile.string() << "'\n";
        config.close();
        std::vector<std::string> sway{DOROKAN_SWAY, "-c", (m_folder / "sway.config").string()};
        std::vector<std::string> game{(m_folder / "dorokan").string()};
        if (geteuid() == 0) {
            // As root (in CI): sway runs as nobody, who reaches its runtime folder through this one
            // and reads nothing else of it.
            constexpr uid_t kNobody = 65534;
            fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            if (chown(run.c_str(), kNobody, kNobody) != 0)
                GTEST_SKIP() << "sway cannot start here: the runtime folder cannot be given to nobody";
            const std::string id = std::to_string(kNobody);
            sway.insert(sway.begin(), {DOROKAN_SETPRIV, "--reuid=" + id, "--regid=" + id, "--clear-groups"});
            // Sway's X server lets in only the user that runs it.
            if (throughXWayland)
                game.insert(game.begin(), sway.begin(), sway.begin() + 4);
        }
        m_wm =
            std::make_unique<Child>(sway,
                                    std::vector<std::string>{m_runtime, "HOME=" + run.string(), "WLR_BACKENDS=headless",
                                                             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                                             "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"},
                                    -1, (m_folder / "wm.txt").string());
        // Sway picks its sockets' names itself: the first free "wayland-N", and its command socket.
        const bool listening = eventually(
            [&] {
                for (const auto& e : fs::directory_iterator(run)) {
                    const std::string name = e.path().filename().string();
                    if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                        m_socket = name;
                    if (name.rfind("sway-ipc.", 0) == 0)
                        m_ipc = e.path().string();
                }
                return !m_socket.empty() && !m_ipc.empty();
            },
            kStartMs);
        if (!listening)
            GTEST_SKIP() << "sway could not start here: " << textOf(m_folder / "wm.txt").substr(0, 2000);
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
        for (const std::string& bus : sessionBusEnv())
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
        const long ticks = cpuTicks();
        const auto start = std::chrono::steady_clock::now();
        usleep(useconds_t(ms) * 1000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {commits() - before, 100.0 * double(cpuTicks() - ticks) / double(sysconf(_SC_CLK_TCK)) / seconds};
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

std::vector<Setting> everyDesktopAtThreeSizes()
{
    std::vector<Setting> out;
    for (QSize screen : {QSize(1920, 1080), QSize(1600, 900), QSize(1280, 720)}) {
        const auto row = everyDesktop(screen);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The screens players have beyond one monitor at 100 %: HiDPI at 200 % and 150 %, by Xft.dpi
// (what a desktop's scale setting writes) and by QT_SCALE_FACTOR; two monitors with the primary
// one on the right, of one size and of two; a 32:9 ultrawide and a 5:4 screen.
std::vector<Setting> screensAt(const WmRow& wm)
{
    return {
        Setting{wm, {3200, 1800}, "xft192", 192, {}, 2.0},
        Setting{wm, {2560, 1440}, "xft144", 144, {}, 1.5},
        Setting{wm, {3200, 1800}, "qtscale2", 0, {"QT_SCALE_FACTOR=2"}, 2.0},
        Setting{wm, {1920, 1080}, "qtscale1_5", 0, {"QT_SCALE_FACTOR=1.5"}, 1.5},
        Setting{wm, {3200, 1800}, "screenscale2", 0, {"QT_SCREEN_SCALE_FACTORS=2"}, 2.0},
        // The primary monitor at 200 %, the other at 100 %.
        Setting{wm,
                {3200, 900},
                "primaryright200",
                0,
                {"QT_SCREEN_SCALE_FACTORS=DOROKAN-0=2;DOROKAN-1=1"},
                2.0,
                {QRect(1600, 0, 1600, 900), QRect(0, 0, 1600, 900)}},
        Setting{wm, {3200, 900}, "primaryright", 0, {}, 1.0, {QRect(1600, 0, 1600, 900), QRect(0, 0, 1600, 900)}},
        Setting{
            wm, {3200, 1080}, "primaryright1920", 0, {}, 1.0, {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}},
        Setting{wm, {3840, 1080}, "", 0, {}, 1.0, {}, 1512},
        Setting{wm, {1280, 1024}},
    };
}

std::vector<Setting> everyScreen()
{
    std::vector<Setting> out;
    for (const WmRow* wm : {&kOpenbox, &kMutter, &kKwin}) {
        const auto rows = screensAt(*wm);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

// A corner drag and a maximise on HiDPI and on two monitors.
std::vector<Setting> drivenScreens()
{
    std::vector<Setting> out;
    for (const WmRow* wm : {&kOpenbox, &kMutter})
        for (const Setting& s : screensAt(*wm))
            if (s.label == "xft192" || s.label == "qtscale1_5" || s.label == "primaryright")
                out.push_back(s);
    return out;
}

// The story checker's page fit against the real window on the smallest common screen: the frame
// the window manager draws is no larger than the one the checker measures in, a page the checker
// passes shows whole, and one it warns about loses its last line.
class PageWindow : public PanelWindow {
protected:
    // What the checker says of the opening script's pages: the first line of each page it warns
    // about, and its words.
    std::vector<std::pair<int, std::string>> checkerWarnings()
    {
        std::vector<std::pair<int, std::string>> found;
        const std::string command = std::string(DOROKAN_CHECKER) + " '" + m_folder.string() + "'";
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            return found;
        char line[4096];
        const std::string prefix = "txt/opn.dat:";
        while (std::fgets(line, sizeof line, out)) {
            const std::string text(line);
            if (text.rfind(prefix, 0) == 0 && text.find("warning: the page from here") != std::string::npos)
                found.emplace_back(std::stoi(text.substr(prefix.size())), text);
        }
        pclose(out);
        return found;
    }

    // The message area of the client area, as the layout places it: 4.1 to 8.1 units across, 2.1
    // to 4.1 down.
    static QRect messageArea(QSize client)
    {
        const int left = int(std::lround(client.width() * 4.1 / 8.2));
        const int top = int(std::lround(client.height() * 2.1 / 4.2));
        return QRect(QPoint(left, top), QPoint(int(std::lround(client.width() * 8.1 / 8.2)) - 1,
                                               int(std::lround(client.height() * 4.1 / 4.2)) - 1));
    }

public:
    // The rows of the message area that hold text, as bands of rows: one a line of text.
    struct Bands {
        std::vector<std::pair<int, int>> rows; // first and last row of each, from the area's top
        int areaHeight = 0;
        QImage shot; // the area
    };

protected:
    static Bands bandsOf(const QImage& shot, QRect area)
    {
        Bands b;
        b.areaHeight = area.height();
        b.shot = shot.copy(area);
        bool inBand = false;
        for (int y = 0; y < area.height(); ++y) {
            bool text = false;
            for (int x = area.left(); x <= area.right() && !text; ++x)
                text = qRed(shot.pixel(x, area.top() + y)) < 180;
            if (text && !inBand)
                b.rows.push_back({y, y});
            if (text)
                b.rows.back().second = y;
            inBand = text;
        }
        return b;
    }

    // The message area once its text has stopped changing for half a second: a line comes every
    // 100 ms while a page is read.
    Bands settledText(const Bands* unlike)
    {
        Bands now;
        QImage before;
        auto since = std::chrono::steady_clock::now();
        eventually(
            [&] {
                const auto f = gameFrame();
                if (!f)
                    return false;
                const QImage shot = grab(m_x, f->client);
                const QRect area = messageArea(shot.size());
                const QImage part = shot.copy(area);
                if (part != before)
                    since = std::chrono::steady_clock::now();
                before = part;
                now = bandsOf(shot, area);
                if (now.rows.empty() || (unlike && part == unlike->shot))
                    return false;
                return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
            },
            kStartMs);
        return now;
    }
};

// A script line of full-width characters, 26 of which fill a line of the message area.
std::string nightLine(int characters)
{
    std::string line;
    for (int i = 0; i < characters; ++i)
        line += "\x96\xe9"; // 夜 in code page 932
    return line + "\r\n";
}

// Whether the lines of text came out whole: as many bands as lines, the last as high as the first
// and ending above the area's last rows.
bool whole(const PageWindow::Bands& b, std::size_t lines)
{
    if (b.rows.size() != lines)
        return false;
    const int height = b.rows.front().second - b.rows.front().first;
    return b.rows.back().second - b.rows.back().first == height && b.rows.back().second < b.areaHeight - 3;
}

std::string described(const PageWindow::Bands& b)
{
    std::string text =
        std::to_string(b.rows.size()) + " lines of text in an area " + std::to_string(b.areaHeight) + " rows high:";
    for (const auto& [first, last] : b.rows)
        text += " " + std::to_string(first) + "-" + std::to_string(last);
    return text;
}

TEST_P(PageWindow, APageTheCheckerPassesShowsWholeAndOneItWarnsOfIsCut)
{
    // After an empty line a page holds five script lines, below the blank first line of every page.
    // The first page: 5 x 2 lines of text, 11 lines in all; the second 4 x 2 + 3, 12 in all.
    std::string opening = "-red\r\n\r\n";
    for (int i = 0; i < 5; ++i)
        opening += nightLine(40);
    opening += "\r\n";
    for (int i = 0; i < 4; ++i)
        opening += nightLine(40);
    opening += nightLine(60);
    // The third: 4 x 2 + 1 lines of text, 10 in all.
    opening += "\r\n";
    for (int i = 0; i < 4; ++i)
        opening += nightLine(40);
    opening += nightLine(10);
    startGame(opening);
    if (IsSkipped())
        return;

    // The checker warns of the second page, whose 12 lines fit under none of the window managers,
    // and of the first, of 11, where one of them leaves too little room; the third, of 10, fits.
    const auto warned = checkerWarnings();
    const auto warning = [&](int line) {
        for (const auto& [at, text] : warned)
            if (at == line)
                return text;
        return std::string();
    };
    ASSERT_NE(warning(9), "") << "the 12-line page passes the checker";
    EXPECT_NE(warning(9).find("has 12 lines once wrapped"), std::string::npos) << warning(9);

    const auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    ASSERT_TRUE(m_win);
    // The frame is no larger than the one the checker measures in for this window manager.
    const auto e = longProperty(m_x, m_win, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    ASSERT_EQ(e.size(), 4u);
    std::printf("%s frame: left %ld right %ld top %ld bottom %ld; client %dx%d\n", GetParam().wm.name, e[0], e[1], e[2],
                e[3], f->client.width(), f->client.height());
    const dorokan::PageFitFrame* assumed = nullptr;
    for (const auto& frame : dorokan::kPageFitFrames) {
        std::string name = frame.windowManager;
        for (const char* c = frame.setting; *c; ++c)
            name +=
                c == frame.setting ? std::string("_") + (*c == ' ' ? '_' : *c) : std::string(1, *c == ' ' ? '_' : *c);
        std::string row = GetParam().wm.name;
        if (row.size() > 4 && row.compare(row.size() - 4, 4, "_x11") == 0)
            row.resize(row.size() - 4);
        if (name == row)
            assumed = &frame;
    }
    ASSERT_NE(assumed, nullptr) << "the checker measures no page in " << GetParam().wm.name << "'s frame";
    EXPECT_LE(e[0], assumed->frame.left());
    EXPECT_LE(e[1], assumed->frame.right());
    EXPECT_LE(e[2], assumed->frame.top());
    EXPECT_LE(e[3], assumed->frame.bottom());

    // A page the checker passes is whole here; one it warns of, naming this frame, is not.
    const std::string here = "under " + std::string(assumed->windowManager) + "'s "
                             + std::to_string(assumed->frame.top()) + "-pixel title bar"
                             + (*assumed->setting ? " (" + std::string(assumed->setting) + ")" : std::string()) + ",";
    const auto expectAsTheCheckerSays = [&](const Bands& b, std::size_t lines, int line, const char* page) {
        const std::string said = warning(line);
        std::printf("%s, the %s page: %s; the checker: %s\n", GetParam().wm.name, page, described(b).c_str(),
                    said.empty() ? "passes it" : said.c_str());
        if (said.empty()) {
            EXPECT_TRUE(whole(b, lines)) << "the " << page << " page: " << described(b);
        } else if (said.find(here) != std::string::npos) {
            EXPECT_FALSE(whole(b, lines)) << "the " << page << " page: " << described(b);
        }
    };
    const Bands first = settledText(nullptr);
    expectAsTheCheckerSays(first, 10, 3, "11-line");
    focusGame();
    key(XK_Return);
    const Bands second = settledText(&first);
    expectAsTheCheckerSays(second, 11, 9, "12-line");
    EXPECT_FALSE(whole(second, 11)) << "the 12-line page: " << described(second);
    key(XK_Return);
    const Bands third = settledText(&second);
    EXPECT_EQ(warning(15), "");
    expectAsTheCheckerSays(third, 9, 15, "10-line");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, RealWindow, testing::ValuesIn(everyDesktopAtThreeSizes()), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, DrivenWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, ArgumentsWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, HeldKeyWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Screens, RealWindow, testing::ValuesIn(everyScreen()), settingName);
INSTANTIATE_TEST_SUITE_P(Screens, DrivenWindow, testing::ValuesIn(drivenScreens()), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, BoxWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);
// The sound thread is the subject here, not the window manager: one is enough.
INSTANTIATE_TEST_SUITE_P(WindowManagers, HangingSoundWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);
// metacity runs here with its compositor off (Xvfb has no GPU), so its row is the one named so; the
// checker also measures in the frame it draws with compositing, which is smaller.
INSTANTIATE_TEST_SUITE_P(WindowManagers, PageWindow,
                         testing::Values(Setting{kOpenbox, {1366, 768}},
                                         Setting{kMetacityWithoutCompositing, {1366, 768}},
                                         Setting{kMutter, {1366, 768}}, Setting{kKwin, {1366, 768}}),
                         settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, PanelWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, TileWindow, testing::Values(at(kI3, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDesktop,
                         testing::Values(at(kWestonDesktop, {1600, 900}), at(kWestonXwayland, {1600, 900})),
                         settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, WaylandKiosk, testing::Values(at(kWestonKiosk, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(Compositors, SwayWindow,
                         testing::Values(at(kSway, {1920, 1080}), at(kSway, {1600, 900}), at(kSway, {1280, 720})),
                         settingName);

} // namespace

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
    return "leak:libglib-2.0.so\n";
}
#endif
