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

// The program's own top-level window: Qt also names a 1 x 1 leader window after the program,
// which is never shown, so only a viewable window of some size counts.
bool viewable(Display* d, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= 8 && a.height >= 8;
}

// Asks for word of every map, reparenting and new window at and below w. Whether a window is
// viewable changes only at such an event, so the probe looks for the program's window again only
// when one comes, instead of asking the server about every window every half millisecond: that
// kept the server busy while the program and the window manager were waiting on it, and the
// figure measured the probe as much as the program.
void watch(Display* d, Window w)
{
    XSelectInput(d, w, StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return;
    for (unsigned i = 0; i < n; ++i)
        watch(d, children[i]);
    if (children)
        XFree(children);
}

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
Seen watchStartup(Display* d, const std::string& title, Clock::time_point t0, bool woken, int damageEvent,
                  const char* soundFile, const std::function<bool()>& ended)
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
    bool look = true;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (ended())
            break;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == CreateNotify)
                watch(d, e.xcreatewindow.window);
            look = look || e.type == CreateNotify || e.type == MapNotify || e.type == ReparentNotify;
#ifdef DOROKAN_PROBE_DAMAGE
            if (damage && e.type == damageEvent + XDamageNotify) {
                drawn = true;
                XDamageSubtract(d, damage, None, None);
            }
#endif
        }
        if (!w && look) {
            look = false;
            for (Window named : dorokan::test::windowsNamed(d, DefaultRootWindow(d), title))
                if (!w && viewable(d, named))
                    w = named;
            if (w)
                seen.viewableMs = since();
#ifdef DOROKAN_PROBE_DAMAGE
            if (w && woken)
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
            watch(own.d, DefaultRootWindow(own.d));
            XSync(own.d, False);
            watching.set_value(true);
            t0Taken.get_future().wait();
            reference = watchStartup(own.d, title, t0, true, event, nullptr, [&] { return stop.load(); });
            referenceDone = true;
        });
        if (!watching.get_future().get()) {
            pairedWatch.join();
            std::fprintf(stderr, "bench_xprobe: no second connection for the paired watch\n");
            return 1;
        }
    }
    watch(d, DefaultRootWindow(d));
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
    const Seen seen = exited ? Seen{} : watchStartup(d, title, t0, woken, damageEvent, soundFile, [&] {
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
