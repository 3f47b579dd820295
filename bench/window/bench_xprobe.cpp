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
#include "tests/kit/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#ifdef DOROKAN_PROBE_DAMAGE
#include <X11/extensions/Xdamage.h>
#endif

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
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

int startup(Display* d, const std::string& title, char** program, bool woken)
{
#ifdef DOROKAN_PROBE_DAMAGE
    int damageEvent = 0;
    int damageError = 0;
    if (woken && !XDamageQueryExtension(d, &damageEvent, &damageError)) {
        std::fprintf(stderr, "bench_xprobe: the X server has no Damage extension\n");
        return 1;
    }
    Damage damage = 0;
#else
    if (woken) {
        std::fprintf(stderr, "bench_xprobe: built without the Damage extension\n");
        return 1;
    }
#endif
    bool drawn = true;
    ScreenReader screen(d);
    const char* soundFile = std::getenv("DOROKAN_PROBE_SOUND");
    if (soundFile != nullptr)
        std::remove(soundFile);
    watch(d, DefaultRootWindow(d));
    XSync(d, False);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program[0], program);
        _exit(127);
    }
    if (pid < 0)
        return 1;
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    std::optional<double> viewableMs;
    std::optional<double> paintedMs;
    std::optional<double> soundMs;
    std::streamoff soundFrom = 0;
    Window w = 0;
    bool look = true;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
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
                viewableMs = since();
#ifdef DOROKAN_PROBE_DAMAGE
            if (w && woken)
                damage = XDamageCreate(d, w, XDamageReportNonEmpty);
#endif
        }
        if (w && !paintedMs && drawn) {
            drawn = !woken;
            if (textShown(d, w, screen))
                paintedMs = since();
        }
        if (soundFile != nullptr && !soundMs && soundIn(soundFile, soundFrom))
            soundMs = since();
        if (paintedMs && (soundFile == nullptr || soundMs))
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
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!paintedMs) {
        std::fprintf(stderr, "bench_xprobe: %s showed no text\n", program[0]);
        return 1;
    }
    if (soundFile != nullptr && !soundMs) {
        std::fprintf(stderr, "bench_xprobe: %s played no sound into %s\n", program[0], soundFile);
        return 1;
    }
    std::printf("%.2f %.2f", *viewableMs, *paintedMs);
    if (soundMs)
        std::printf(" %.2f", *soundMs);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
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
    if (argc >= 4 && (std::strcmp(argv[1], "startup") == 0 || std::strcmp(argv[1], "woken") == 0))
        return startup(x.d, argv[2], argv + 3, std::strcmp(argv[1], "woken") == 0);
    std::fprintf(stderr, "usage: bench_xprobe waitwm | startup|woken TITLE PROGRAM [ARGS...]\n");
    return 2;
}
