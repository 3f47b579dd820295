// The probe behind bench/run's start-up figure, on the X display in DISPLAY.
//   bench_xprobe waitwm                      waits until a window manager runs (up to 10 s)
//   bench_xprobe startup TITLE PROGRAM ARGS  runs the program and prints the milliseconds from
//                                            exec until its window TITLE is viewable, and until
//                                            it shows text painted in its message area, then
//                                            ends it. With DOROKAN_PROBE_SOUND naming the file
//                                            that SDL's disk driver writes, a third figure: the
//                                            milliseconds from exec to its first sound
//   bench_xprobe woken TITLE PROGRAM ARGS    the same, but the painting is looked at only when
//                                            the X server reports drawing in the window (the
//                                            Damage extension): the reference that the first
//                                            line's figure is checked against; alone, it
//                                            exits 0 where it can run
//   bench_xprobe paired TITLE PROGRAM ARGS   startup's figures, and a fourth: the first line as
//                                            the woken probe saw it over the same start
#include "tests/kit/x11_window.h"
#include "toolkit/platform/x11_property.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#ifdef DOROKAN_PROBE_DAMAGE
#include <X11/extensions/Xdamage.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    Display* d = nullptr;
    ~DisplayCloser()
    {
        if (d)
            XCloseDisplay(d);
    }
};

// A window that is being destroyed while we look at it is no error of ours.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Which windows are viewable, from the server's word of every new window, reparenting, map,
// unmap and resize at and below the root, kept as they come: a window is viewable once it and
// every window above it are mapped. Asking the server instead (walking the tree, a name and
// attributes for every window) took round trips behind the program's own requests, 4 to 10 ms
// of them as it maps, and the figure was the probe's wait as much as the program's: events that
// came in during a round trip were read, and timed, only after it.
class WindowTracker {
public:
    // Takes in every window there is when the probe starts, before the clock runs.
    explicit WindowTracker(Display* d) : m_d(d), m_root(DefaultRootWindow(d))
    {
        add(m_root, 0);
        std::vector<Window> todo{m_root};
        while (!todo.empty()) {
            const Window at = todo.back();
            todo.pop_back();
            Window root = 0, up = 0;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(m_d, at, &root, &up, &children, &n))
                continue;
            for (unsigned i = 0; i < n; ++i) {
                State& c = add(children[i], at);
                XWindowAttributes a{};
                if (XGetWindowAttributes(m_d, children[i], &a)) {
                    c.mapped = a.map_state != IsUnmapped;
                    c.size = {a.width, a.height};
                }
                todo.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
    }

    // The time of the event that made the window named title viewable, once it has.
    std::optional<double> viewableSince() const { return m_viewableMs; }
    Window window() const { return m_found; }

    // Takes one event read at ms.
    void take(const XEvent& e, double ms, const std::string& title)
    {
        switch (e.type) {
        case CreateNotify: {
            const XCreateWindowEvent& c = e.xcreatewindow;
            if (m_windows.count(c.window))
                return;
            State& s = add(c.window, c.parent);
            s.size = {c.width, c.height};
            // The program's window comes as a child of the root, before a window manager takes
            // it in; its name is asked for once, and again when it changes.
            if (!m_found && c.parent == m_root && c.width >= 8 && c.height >= 8) {
                XSelectInput(m_d, c.window, kMask | PropertyChangeMask);
                named(c.window, title);
            }
            break;
        }
        case ReparentNotify:
            if (const auto it = m_windows.find(e.xreparent.window); it != m_windows.end()) {
                it->second.parent = e.xreparent.parent;
                known(e.xreparent.parent);
            }
            break;
        // Of a window the probe has not heard made (made before the probe asked for word of its
        // parent) nothing is kept: it is above the program's window only if that was reparented
        // into it, and then it is known.
        case MapNotify:
            if (const auto it = m_windows.find(e.xmap.window); it != m_windows.end())
                it->second.mapped = true;
            break;
        case UnmapNotify:
            if (const auto it = m_windows.find(e.xunmap.window); it != m_windows.end())
                it->second.mapped = false;
            break;
        case ConfigureNotify:
            if (const auto it = m_windows.find(e.xconfigure.window); it != m_windows.end())
                it->second.size = {e.xconfigure.width, e.xconfigure.height};
            break;
        case DestroyNotify:
            m_windows.erase(e.xdestroywindow.window);
            break;
        case PropertyNotify:
            if (const auto it = m_windows.find(e.xproperty.window);
                !m_found && it != m_windows.end() && it->second.parent == m_root)
                named(e.xproperty.window, title);
            break;
        default:
            return;
        }
        if (!m_viewableMs && m_found && viewable(m_found))
            m_viewableMs = ms;
    }

private:
    static constexpr long kMask = StructureNotifyMask | SubstructureNotifyMask;
    struct State {
        Window parent = 0;
        bool mapped = false;
        std::pair<int, int> size{0, 0};
    };

    // Word of a window's changes and of its children's is asked for as soon as it is known.
    State& add(Window w, Window parent)
    {
        State& s = m_windows[w];
        s.parent = parent;
        XSelectInput(m_d, w, kMask);
        return s;
    }

    // A window the program's window was reparented into without the probe hearing it made: it
    // and the windows above it are asked about once, the first time.
    void known(Window w)
    {
        while (w != 0 && !m_windows.count(w)) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            if (XQueryTree(m_d, w, &root, &parent, &children, &n) && children)
                XFree(children);
            State& s = add(w, parent);
            XWindowAttributes a{};
            if (XGetWindowAttributes(m_d, w, &a)) {
                s.mapped = a.map_state != IsUnmapped;
                s.size = {a.width, a.height};
            }
            w = parent;
        }
    }

    void named(Window w, const std::string& title)
    {
        if (dorokan::test::windowName(m_d, w) == title)
            m_found = w;
    }

    // The program's own top-level window: Qt also names a 1 x 1 leader window after the
    // program, which is never shown, so only a window of some size counts.
    bool viewable(Window w) const
    {
        const auto self = m_windows.find(w);
        if (self == m_windows.end() || self->second.size.first < 8 || self->second.size.second < 8)
            return false;
        for (Window at = w; at != m_root;) {
            const auto it = m_windows.find(at);
            if (it == m_windows.end() || !it->second.mapped)
                return false;
            at = it->second.parent;
        }
        return true;
    }

    Display* m_d;
    Window m_root;
    std::map<Window, State> m_windows;
    Window m_found = 0;
    std::optional<double> m_viewableMs;
};

// The pixels of a part of the screen, read through shared memory where the server offers it:
// the probe looks every half millisecond, and sending the 450 KB of the message area down the
// socket each time keeps the X server busy while the program it times is painting.
class ScreenReader {
public:
    explicit ScreenReader(Display* d) : m_d(d), m_shared(XShmQueryExtension(d)) {}
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
    ~ScreenReader() { release(); }

    // Counts the pixels of the w x h area at (x, y) of the root for which inked says so.
    template <class Inked>
    int count(int x, int y, int w, int h, Inked inked)
    {
        if (w <= 0 || h <= 0)
            return 0;
        XImage* img = nullptr;
        if (m_shared && fits(w, h) && XShmGetImage(m_d, DefaultRootWindow(m_d), m_img, x, y, AllPlanes))
            img = m_img;
        XImage* own =
            img ? nullptr : XGetImage(m_d, DefaultRootWindow(m_d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (own)
            img = own;
        if (!img)
            return 0;
        int n = 0;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                n += inked(img->bits_per_pixel == 32 ? reinterpret_cast<const std::uint32_t*>(
                               img->data + std::ptrdiff_t(row) * img->bytes_per_line)[col]
                                                     : XGetPixel(img, col, row));
        if (own)
            XDestroyImage(own);
        return n;
    }

private:
    // A shared image of exactly w x h, made again when the size changes.
    bool fits(int w, int h)
    {
        if (m_img && m_img->width == w && m_img->height == h)
            return true;
        release();
        const int screen = DefaultScreen(m_d);
        m_img = XShmCreateImage(m_d, DefaultVisual(m_d, screen), unsigned(DefaultDepth(m_d, screen)), ZPixmap, nullptr,
                                &m_info, unsigned(w), unsigned(h));
        if (!m_img)
            return m_shared = false;
        m_info.shmid = shmget(IPC_PRIVATE, std::size_t(m_img->bytes_per_line) * unsigned(h), IPC_CREAT | 0600);
        m_info.shmaddr = m_img->data =
            m_info.shmid >= 0 ? static_cast<char*>(shmat(m_info.shmid, nullptr, 0)) : nullptr;
        m_info.readOnly = False;
        if (m_info.shmid >= 0)
            shmctl(m_info.shmid, IPC_RMID, nullptr);
        if (m_info.shmaddr == nullptr || m_info.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(m_d, &m_info)) {
            m_info.shmaddr = nullptr;
            m_img->data = nullptr;
            XDestroyImage(m_img);
            m_img = nullptr;
            return m_shared = false;
        }
        XSync(m_d, False);
        return true;
    }
    void release()
    {
        if (!m_img)
            return;
        XShmDetach(m_d, &m_info);
        XSync(m_d, False);
        shmdt(m_info.shmaddr);
        m_img->data = nullptr;
        XDestroyImage(m_img);
        m_img = nullptr;
    }

    Display* m_d;
    bool m_shared;
    XImage* m_img = nullptr;
    XShmSegmentInfo m_info{};
};

// Text is drawn in blue (0, 100, 255) on white in the lower right quarter of the client area,
// in the game and in the bare program alike; its first line sits in the upper half of that.
bool textShown(Display* d, Window w, ScreenReader& screen)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return false;
    int ax = 0, ay = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ax, &ay, &child);
    const int left = a.width / 2, top = a.height / 2;
    const int inked = screen.count(ax + left, ay + top, a.width - left - 2, a.height / 4,
                                   [](unsigned long p) { return (p & 0xff) > 0xa0 && ((p >> 16) & 0xff) < 0x80; });
    return inked > 50;
}

// Whether the file holds a byte other than 0 past `from`; `from` moves on over what was read.
bool soundIn(const char* path, std::streamoff& from)
{
    std::ifstream file(path, std::ios::binary);
    if (!file || !file.seekg(from))
        return false;
    std::vector<char> buffer(1 << 16);
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
        const auto n = file.gcount();
        for (std::streamsize i = 0; i < n; ++i)
            if (buffer[static_cast<std::size_t>(i)] != 0)
                return true;
        from += n;
    }
    return false;
}

struct Seen {
    std::optional<double> viewableMs;
    std::optional<double> paintedMs;
    std::optional<double> soundMs;
};

// Watches d for the window named title to become viewable and to show its first line, and with
// soundFile for the first sound in it, all in milliseconds since t0; until all of it is seen,
// ended() says to stop, or 20 s pass. Woken, the painting is looked at only on the X server's
// reports of drawing in the window (damageEvent is the Damage extension's first event).
Seen watchStartup(Display* d, WindowTracker& windows, const std::string& title, Clock::time_point t0, bool woken,
                  int damageEvent, const char* soundFile, const std::function<bool()>& ended)
{
#ifdef DOROKAN_PROBE_DAMAGE
    Damage damage = 0;
#else
    (void)damageEvent;
#endif
    bool drawn = true;
    ScreenReader screen(d);
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    Seen seen;
    std::streamoff soundFrom = 0;
    Window w = 0;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (ended())
            break;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // Each event is timed as it is read; nothing the probe asks comes between.
            windows.take(e, since(), title);
#ifdef DOROKAN_PROBE_DAMAGE
            if (damage && e.type == damageEvent + XDamageNotify) {
                drawn = true;
                XDamageSubtract(d, damage, None, None);
            }
#endif
        }
        if (!w && windows.viewableSince()) {
            w = windows.window();
            seen.viewableMs = windows.viewableSince();
#ifdef DOROKAN_PROBE_DAMAGE
            if (woken)
                damage = XDamageCreate(d, w, XDamageReportNonEmpty);
#endif
        }
        if (w && !seen.paintedMs && drawn) {
            drawn = !woken;
            if (textShown(d, w, screen))
                seen.paintedMs = since();
        }
        if (soundFile != nullptr && !seen.soundMs && soundIn(soundFile, soundFrom))
            seen.soundMs = since();
        if (seen.paintedMs && (soundFile == nullptr || seen.soundMs))
            break;
        // Until the window is viewable the next X event wakes the probe at once; the painting
        // and the sound file are looked at every half millisecond.
        // Woken, the painting is looked at when the server reports drawing, and the sound file
        // every half millisecond still.
        pollfd x{ConnectionNumber(d), POLLIN, 0};
        const timespec halfMs{0, 500'000};
        const timespec longer{0, 20'000'000};
        // Replies read since the drain can have brought events along into Xlib's queue, where
        // the socket no longer shows them.
        if (XEventsQueued(d, QueuedAlready) == 0)
            ppoll(&x, 1, woken && soundFile == nullptr ? &longer : &halfMs, nullptr);
    }
#ifdef DOROKAN_PROBE_DAMAGE
    if (damage)
        XDamageDestroy(d, damage);
#endif
    return seen;
}

// Mode "paired" runs the woken watch as well, on a connection and a thread of its own, over the
// same start: the two figures for the first line then differ by the polling probe's own lag
// alone, where two starts of a program, one for each probe, differ by a few milliseconds.
int startup(Display* d, const std::string& title, char** program, bool woken, bool paired)
{
    int damageEvent = 0;
#ifdef DOROKAN_PROBE_DAMAGE
    int damageError = 0;
    if ((woken || paired) && !XDamageQueryExtension(d, &damageEvent, &damageError)) {
        std::fprintf(stderr, "bench_xprobe: the X server has no Damage extension\n");
        return 1;
    }
#else
    if (woken || paired) {
        std::fprintf(stderr, "bench_xprobe: built without the Damage extension\n");
        return 1;
    }
#endif
    const char* soundFile = std::getenv("DOROKAN_PROBE_SOUND");
    if (soundFile != nullptr)
        std::remove(soundFile);
    // The paired watch is watching before the program starts.
    Clock::time_point t0;
    std::promise<void> t0Taken;
    std::promise<bool> watching;
    std::atomic<bool> stop{false};
    std::atomic<bool> referenceDone{false};
    Seen reference;
    std::thread pairedWatch;
    if (paired) {
        pairedWatch = std::thread([&] {
            DisplayCloser own{XOpenDisplay(nullptr)};
            int event = 0;
#ifdef DOROKAN_PROBE_DAMAGE
            int error = 0;
            const bool damage = own.d != nullptr && XDamageQueryExtension(own.d, &event, &error);
#else
            const bool damage = false;
#endif
            if (!damage) {
                watching.set_value(false);
                return;
            }
            WindowTracker windows(own.d);
            XSync(own.d, False);
            watching.set_value(true);
            t0Taken.get_future().wait();
            reference = watchStartup(own.d, windows, title, t0, true, event, nullptr, [&] { return stop.load(); });
            referenceDone = true;
        });
        if (!watching.get_future().get()) {
            pairedWatch.join();
            std::fprintf(stderr, "bench_xprobe: no second connection for the paired watch\n");
            return 1;
        }
    }
    WindowTracker windows(d);
    XSync(d, False);
    t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program[0], program);
        _exit(127);
    }
    if (paired)
        t0Taken.set_value();
    bool exited = pid < 0;
    const Seen seen = exited ? Seen{} : watchStartup(d, windows, title, t0, woken, damageEvent, soundFile, [&] {
        return exited = waitpid(pid, nullptr, WNOHANG) == pid;
    });
    if (paired) {
        // The woken watch sees the line a moment before or after; a second on, it saw none.
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (!exited && seen.paintedMs && Clock::now() < until && !referenceDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        pairedWatch.join();
    }
    if (pid < 0)
        return 1;
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!seen.paintedMs) {
        std::fprintf(stderr, "bench_xprobe: %s showed no text\n", program[0]);
        return 1;
    }
    if (soundFile != nullptr && !seen.soundMs) {
        std::fprintf(stderr, "bench_xprobe: %s played no sound into %s\n", program[0], soundFile);
        return 1;
    }
    if (paired && !reference.paintedMs) {
        std::fprintf(stderr, "bench_xprobe: the woken watch saw no text from %s\n", program[0]);
        return 1;
    }
    std::printf("%.2f %.2f", *seen.viewableMs, *seen.paintedMs);
    if (seen.soundMs)
        std::printf(" %.2f", *seen.soundMs);
    if (paired)
        std::printf(" %.2f", *reference.paintedMs);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool paired = argc >= 4 && std::strcmp(argv[1], "paired") == 0;
    // Two threads with a connection each.
    if (paired)
        XInitThreads();
    DisplayCloser x{XOpenDisplay(nullptr)};
    if (!x.d) {
        std::fprintf(stderr, "bench_xprobe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    if (argc == 2 && std::strcmp(argv[1], "waitwm") == 0) {
        for (int i = 0; i < 500; ++i) {
            if (dorokan::test::windowManagerRuns(x.d))
                return 0;
            usleep(20'000);
        }
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "woken") == 0) {
        // Whether the woken probe can run here.
#ifdef DOROKAN_PROBE_DAMAGE
        int event = 0;
        int error = 0;
        return XDamageQueryExtension(x.d, &event, &error) ? 0 : 1;
#else
        return 1;
#endif
    }
    if (argc >= 4 && (std::strcmp(argv[1], "startup") == 0 || std::strcmp(argv[1], "woken") == 0 || paired))
        return startup(x.d, argv[2], argv + 3, std::strcmp(argv[1], "woken") == 0, paired);
    std::fprintf(stderr, "usage: bench_xprobe waitwm | startup|woken|paired TITLE PROGRAM [ARGS...]\n");
    return 2;
}
