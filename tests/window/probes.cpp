// What the window tests read of the game from outside it: windows, frames, pixels, sound, /proc.
#include "tests/window/probes.h"

#include "tests/kit/x11_window.h"
#include "tests/window/session.h"
#include "toolkit/platform/x11_property.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <unistd.h>

namespace dorokan::test {

using dorokan::x11::longProperty;

// IsViewable also requires every ancestor to be mapped, so a window inside a withdrawn frame does
// not count. A failed query gives false too.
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

// Gives either the dialogs or the other windows, never both together, and leaves out those not
// viewable at the moment of the call.
std::vector<Window> dorokanWindows(Display* d, bool dialogs)
{
    std::vector<Window> out;
    for (Window w : windowsNamed(d, DefaultRootWindow(d), "Dorokan"))
        if (viewable(d, w) && isDialog(d, w) == dialogs)
            out.push_back(w);
    return out;
}

// The client area in root coordinates, and around it the frame the window manager reports. A
// client of 800x400 at 100,100 with extents 1, 1, 20, 1 has its outer rectangle at 99,80, sized
// 802x421. Without the four extents there is no frame, unless the caller made them optional: then
// outer equals client.
std::optional<Frame> frameOf(Display* d, Window w, bool extentsOptional)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return std::nullopt;
    int ax = 0, ay = 0;
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be the window manager's own
    // frame, so the place on the screen has to be translated.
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

// Maximized in one direction alone is enough for true.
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

// The width goes to twips, 15 a pixel at scale 1, is halved to a multiple of 4 twips, and goes
// back to pixels. At scale 1 a width of 801 is 12015 twips; an eighth rounds to 1502, four times
// that is 6008, and the height is 401.
int expectedHeight(int outerWidth, double scale)
{
    const double tpp = 15.0 / scale;
    const double twips = outerWidth * tpp;
    const double h = 4.0 * std::nearbyint(twips / 8.0);
    return int(std::nearbyint(h / tpp));
}

// At scale 1 the height must match exactly; at other scales one pixel of rounding is let through.
// The centring allows a pixel at each scale, since half of an odd remainder is cut to a whole
// number.
bool twoToOneAndCentred(const Frame& f, QRect area, double scale)
{
    return std::abs(f.outer.height() - expectedHeight(f.outer.width(), scale)) <= (scale == 1.0 ? 0 : 1)
           && std::abs(f.outer.x() - area.x() - (area.width() - f.outer.width()) / 2) <= 1
           && std::abs(f.outer.y() - area.y() - (area.height() - f.outer.height()) / 2) <= 1;
}

// Reads the root window, so the result is what the screen shows there, including whatever lies
// over the game. The rectangle must lie on the screen. The image is null when X returns none.
QImage grab(Display* d, QRect r)
{
    QImage out;
    XImage* img =
        XGetImage(d, DefaultRootWindow(d), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
    if (!img)
        return out;
    out = QImage(img->width, img->height, QImage::Format_RGB32);
    // The low 24 bits of each pixel are taken as red, green, blue, which holds for the usual
    // TrueColor layout; the alpha is set to opaque.
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            out.setPixel(x, y, QRgb(0xff000000 | XGetPixel(img, x, y)));
    XDestroyImage(img);
    return out;
}

// Starts from the window's own rectangle and climbs to the root. At each level it takes off the
// siblings stacked above and then clips to the parent, so a window covering the frame counts as
// well as one covering the client. The region is empty if the window is gone or not viewable.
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
        // An unmapped sibling gives an empty rectangle and so covers nothing.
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
                // Set only after the test above, so that the window is not taken off its own
                // region.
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

// Counts the near-black pixels in the part of the window that is not covered. The server is
// grabbed so that no other client can restack or redraw between working out that part and taking
// the picture.
int blackShown(Display* d, Window w)
{
    XGrabServer(d);
    const QRegion shown = shownPart(d, w);
    const QRect box = shown.boundingRect();
    const QImage shot = box.isEmpty() ? QImage() : grab(d, box);
    XUngrabServer(d);
    // The ungrab waits in Xlib's buffer until it is sent; without this the other clients, the game
    // among them, could stay frozen.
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

// White passes by its blue, and red by the second test; black or a dark grey fails both.
bool isPainted(QRgb p)
{
    return qBlue(p) >= 245 || isRed(p);
}

// Whether the red area lies where the layout puts it, within a pixel. In a client of 820x420 a
// unit is 100 pixels, so the red must start 10 in from the left and the top, end 10 above the
// bottom and have its right edge at 410.
bool Margins::right() const
{
    return std::abs(left - 0.1 * across) <= 1 && std::abs(top - 0.1 * down) <= 1 && std::abs(bottom - 0.1 * down) <= 1
           && std::abs(rightEdge - 4.1 * across) <= 1;
}

std::string Margins::text() const
{
    char s[160];
    std::snprintf(s, sizeof s, "left %d top %d bottom %d right edge %d (0.1 unit = %.2f across, %.2f down)", left, top,
                  bottom, rightEdge, 0.1 * across, 0.1 * down);
    return s;
}

// Takes the bounding box of all red pixels, so a single stray one widens it. With no red at all
// the box stays null, whose right and bottom are -1: the right edge comes out as 0 and the bottom
// margin as the whole height.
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

bool blank(const QImage& shot, QRect part)
{
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (shot.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

bool isButtonLine(QRgb p)
{
    return p == qRgb(0x70, 0x70, 0x70);
}

// Looks for the buttons' grey lines from 4.2 to 5 units across and asks for more pixels than one
// full line gives. At a width of 820 that strip has 80 columns and the count must pass 80, so a
// single row of grey is not enough.
bool panelDrawn(const QImage& shot)
{
    const int w = shot.width(), h = shot.height();
    int lines = 0;
    for (int y = h * 2 / 42; y < h * 32 / 42; ++y)
        for (int x = w * 42 / 82; x < w * 50 / 82; ++x)
            lines += isButtonLine(shot.pixel(x, y));
    return lines > w * 8 / 82;
}

// Walks out from the given point, which must be on the face, to the pixel before the grey line on
// each side, or to the image's edge if no line comes. The vertical walks keep to the column next
// to the left line, away from the caption.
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

// Compares the third row of the face with its corner pixel and counts the columns that differ; 0
// means no mark.
int markedAtTop(const QImage& shot, QRect face)
{
    const QRgb back = shot.pixel(face.left(), face.top());
    int n = 0;
    for (int x = face.left(); x <= face.right(); ++x)
        n += shot.pixel(x, face.top() + 2) != back;
    return n;
}

// The panel's column is 120 parts wide and the bar starts 20 parts in, so a full bar reads about
// 100. At a width of 820 a part is 3.33 pixels and the bar starts at 477; red up to 642 gives 166
// / 3.33, about 49.8. With no pure red the result is 0.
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

// One dark pixel in the left four ninths is enough. Pure red does not count, as its qGray is 87.
bool helpDrawn(const QImage& shot)
{
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width() * 4 / 9; ++x)
            if (qGray(shot.pixel(x, y)) < 40)
                return true;
    return false;
}

// A play is counted where the wave's first 64 bytes, 16 frames of four bytes, begin inside the
// span, so one already running at its start is not. Those bytes must occur only once in the wave.
// Silence is the longest run of all-zero frames, in frames: 12000 are a quarter of a second at 48
// kHz.
Heard heardBetween(const QByteArray& out, const QByteArray& wave, qsizetype from, qsizetype to)
{
    Heard h;
    const QByteArray start = wave.left(64);
    for (qsizetype at = out.indexOf(start, from); at >= 0 && at < to; at = out.indexOf(start, at + 4))
        ++h.plays;
    qsizetype run = 0;
    // Rounded down to a whole frame, so that the samples are not read shifted: 10 becomes 8.
    for (qsizetype at = from - from % 4; at + 4 <= std::min(to, out.size()); at += 4) {
        run = std::memcmp(out.constData() + at, "\0\0\0\0", 4) == 0 ? run + 1 : 0;
        h.longestSilence = std::max(h.longestSilence, run);
    }
    return h;
}

// Grows the red area through pure white until another colour or the image's edge. The walks run
// two pixels inside the red area's top and left edges. The red rectangle must not be empty.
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

std::string windowsReport(Display* d)
{
    if (!d)
        return " (no display)";
    std::string out;
    for (Window w : windowsNamed(d, DefaultRootWindow(d), "Dorokan")) {
        XWindowAttributes a{};
        const bool known = XGetWindowAttributes(d, w, &a);
        std::string extents;
        for (long e : longProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL))
            extents += " " + std::to_string(e);
        // WM_STATE has a type of its own rather than one of the predefined ones, so any type is
        // accepted. The report shows -1 where the property is missing.
        const auto wmState = longProperty(d, w, "WM_STATE", AnyPropertyType);
        char line[256];
        std::snprintf(line, sizeof line, "\n  0x%lx %s %dx%d at %d,%d override %d; WM_STATE %ld; extents%s", w,
                      !known                        ? "gone"
                      : a.map_state == IsViewable   ? "viewable"
                      : a.map_state == IsUnviewable ? "unviewable"
                                                    : "unmapped",
                      a.width, a.height, a.x, a.y, int(a.override_redirect), wmState.empty() ? -1L : wmState.front(),
                      extents.empty() ? " none" : extents.c_str());
        out += line;
    }
    return out.empty() ? " none" : out;
}

long cpuTicks(pid_t pid)
{
    // The name may itself hold spaces and parentheses, so the fields are counted from the last
    // one. The first value read is then field 3, which makes f[11] field 14 and f[12] field 15.
    // The sum is in clock ticks.
    const std::string text = textOf("/proc/" + std::to_string(pid) + "/stat");
    // After the command's name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f(13);
    for (auto& v : f)
        fields >> v;
    return std::stol(f[11]) + std::stol(f[12]);
}

std::string threadsOf(pid_t pid)
{
    const fs::path task = "/proc/" + std::to_string(pid) + "/task";
    std::string out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(task, ec)) {
        const std::string stat = textOf(t.path() / "stat");
        const auto close = stat.rfind(')');
        // The cut ends three characters from the closing parenthesis, just after the state letter,
        // giving a line such as "123 (name) S in" and then the kernel function the thread waits
        // in.
        out += t.path().filename().string() + " " + stat.substr(0, close + 3).substr(stat.find('(')) + " in "
               + textOf(t.path() / "wchan") + "\n";
    }
    if (access("/usr/bin/gdb", X_OK) != 0)
        return out;
    // The error output is joined in, so that a refusal to attach shows in the report too.
    const std::string command =
        "/usr/bin/gdb -batch -nx -p " + std::to_string(pid) + " -ex 'thread apply all bt 30' 2>&1";
    if (FILE* gdb = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // The size is checked before each append, so the report can pass 60,000 bytes by less than
        // one buffer.
        while ((n = fread(buffer, 1, sizeof buffer, gdb)) > 0 && out.size() < 60'000)
            out.append(buffer, n);
        pclose(gdb);
    }
    return out;
}

} // namespace dorokan::test
