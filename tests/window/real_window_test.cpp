// The game itself under Xvfb and openbox: its title, its text on screen, and its 2:1 frame.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process, ended when the test is done with it.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> env = {}, int keepFd = -1)
    {
        m_pid = fork();
        if (m_pid == 0) {
            for (const auto& e : env)
                putenv(const_cast<char*>(e.c_str()));
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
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
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// Waits for an outside process to get somewhere: polls the condition, up to about ten seconds.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        usleep(20'000);
    }
    return done();
}

std::optional<std::string> windowName(Display* d, Window w)
{
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 256, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
    }
    return std::nullopt;
}

Window findByName(Display* d, Window root, const std::string& name)
{
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (windowName(d, children[i]) == name)
            found = children[i];
        else
            found = findByName(d, children[i], name);
    }
    if (children)
        XFree(children);
    return found;
}

struct Frame {
    int x = 0, y = 0, w = 0, h = 0;       // outer, with the window manager's frame
    int cx = 0, cy = 0, cw = 0, ch = 0;   // client
};

std::optional<Frame> frameOf(Display* d, Window w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return std::nullopt;
    int ax = 0, ay = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ax, &ay, &child);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success
        || !data || n != 4) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    const long* e = reinterpret_cast<long*>(data); // left, right, top, bottom
    Frame f;
    f.cx = ax;
    f.cy = ay;
    f.cw = a.width;
    f.ch = a.height;
    f.x = ax - int(e[0]);
    f.y = ay - int(e[2]);
    f.w = a.width + int(e[0] + e[1]);
    f.h = a.height + int(e[2] + e[3]);
    XFree(data);
    return f;
}

// The outer height, in pixels of 15 twips, that a 2:1 window of this outer width must have.
int expectedHeight(int outerWidth)
{
    const double twips = outerWidth * 15.0;
    const double h = 4.0 * std::nearbyint(twips / 8.0);
    return int(std::nearbyint(h / 15.0));
}

bool twoToOneAndCentred(const Frame& f, int screenW, int screenH)
{
    return f.h == expectedHeight(f.w) && std::abs(f.x - (screenW - f.w) / 2) <= 1
           && std::abs(f.y - (screenH - f.h) / 2) <= 1;
}

class RealWindow : public testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_xvfb = std::make_unique<Child>(std::vector<std::string>{DOROKAN_XVFB, "-displayfd", std::to_string(fds[1]),
                                                                  "-screen", "0", "1920x1080x24", "-noreset",
                                                                  "-nolisten", "tcp"},
                                         std::vector<std::string>{}, fds[1]);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        m_display = ":" + number;
        m_x = XOpenDisplay(m_display.c_str());
        ASSERT_NE(m_x, nullptr);
        const std::string env = "DISPLAY=" + m_display;
        m_wm = std::make_unique<Child>(std::vector<std::string>{DOROKAN_OPENBOX}, std::vector<std::string>{env});
        const Atom check = XInternAtom(m_x, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(eventually([&] {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_x, DefaultRootWindow(m_x), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                               &data);
            if (data)
                XFree(data);
            return n == 1;
        })) << "openbox did not start";
        m_game = std::make_unique<Child>(std::vector<std::string>{DOROKAN_PROGRAM},
                                         std::vector<std::string>{env, "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy"});
    }
    void TearDown() override
    {
        m_game.reset();
        m_wm.reset();
        if (m_x)
            XCloseDisplay(m_x);
        m_xvfb.reset();
    }

    std::optional<Frame> gameFrame()
    {
        if (!m_win)
            m_win = findByName(m_x, DefaultRootWindow(m_x), "Dorokan");
        return m_win ? frameOf(m_x, m_win) : std::nullopt;
    }

    std::string m_display;
    Display* m_x = nullptr;
    Window m_win = 0;
    std::unique_ptr<Child> m_xvfb;
    std::unique_ptr<Child> m_wm;
    std::unique_ptr<Child> m_game;
};

TEST_F(RealWindow, OpensTwoToOneCentredWithTheOpeningTextAndKeepsItsShape)
{
    std::optional<Frame> f;
    const bool settled = eventually([&] {
        f = gameFrame();
        return f && twoToOneAndCentred(*f, 1920, 1080);
    });
    ASSERT_TRUE(f.has_value()) << "no window titled Dorokan";
    EXPECT_TRUE(settled) << "frame " << f->x << "," << f->y << " " << f->w << "x" << f->h;
    // Seven tenths of the screen across, to the pixel.
    EXPECT_EQ(f->w, 1344);

    // The opening line is drawn in the message area: the lower right quarter of the client area.
    const int left = f->cw * 41 / 82, top = f->ch * 21 / 42;
    int inked = 0;
    eventually([&] {
        XImage* img = XGetImage(m_x, DefaultRootWindow(m_x), f->cx + left, f->cy + top, unsigned(f->cw - left - 2),
                                unsigned(f->ch / 4), AllPlanes, ZPixmap);
        if (!img)
            return false;
        inked = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                // Text is drawn in blue (0, 100, 255) on white.
                if ((p & 0xff) > 0xa0 && ((p >> 16) & 0xff) < 0x80)
                    ++inked;
            }
        XDestroyImage(img);
        return inked > 50;
    });
    EXPECT_GT(inked, 50) << "no text pixels in the message area";

    // The user drags the bottom edge down: the window snaps back to 2:1 and is centred again.
    XResizeWindow(m_x, m_win, unsigned(f->cw), unsigned(f->ch + 120));
    XFlush(m_x);
    std::optional<Frame> after;
    eventually([&] {
        after = gameFrame();
        return after && after->ch != f->ch + 120 && twoToOneAndCentred(*after, 1920, 1080);
    });
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(twoToOneAndCentred(*after, 1920, 1080))
        << "frame " << after->x << "," << after->y << " " << after->w << "x" << after->h;
    EXPECT_EQ(after->w, f->w);
    EXPECT_TRUE(m_game->running());
}

} // namespace
