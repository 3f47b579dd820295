// The game's window as the X server sees it, through Xlib on Qt's own connection.
#include "toolkit/platform/x11_window.h"

#include "toolkit/platform/wayland_window.h"

#include <QGuiApplication>

#include <algorithm>
#include <vector>

// After Qt: Xlib's macros (None, Bool, Status) would clash with Qt's names.
#include "toolkit/platform/x11_property.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dorokan::x11 {

namespace {

// The connection is Qt's own, so nothing here closes it. Null before the application object exists
// or when Qt runs on another platform; the callers below take null as the cue to return their
// empty answer.
Display* display()
{
    auto* app = qGuiApp;
    if (app == nullptr)
        return nullptr;
    auto* x = app->nativeInterface<QNativeInterface::QX11Application>();
    return x != nullptr ? x->display() : nullptr;
}

} // namespace

void preferX11Platform()
{
    // Without DISPLAY the variable stays unset and Qt picks its platform itself. Returning here
    // also spares the connection that largestOutputScale() opens.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // Qt tries the listed platforms from left to right. A scale of 2 gives Wayland first; 1, or 0
    // for no compositor, gives X first.
    qputenv("QT_QPA_PLATFORM", wayland::largestOutputScale() > 1 ? "wayland;xcb" : "xcb;wayland");
}

std::optional<WindowFacts> query(unsigned long window)
{
    Display* d = display();
    if (d == nullptr || window == 0)
        return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable)
        return std::nullopt;
    const Window root = DefaultRootWindow(d);
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be the window manager's
    // frame, so the client's own corner (0, 0) is translated to the root instead.
    XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
    WindowFacts f;
    f.client = QRect(x, y, a.width, a.height);
    const auto e = longProperty(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    // QMargins takes left, top, right, bottom, hence the swapped indices: 4, 5, 30, 6 in the
    // property become left 4, top 30, right 5, bottom 6. Without four values the margins stay
    // zero.
    if (e.size() == 4)
        f.frame = QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
    const Atom maxH = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Atom maxV = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    for (long s : longProperty(d, window, "_NET_WM_STATE", XA_ATOM)) {
        if (Atom(s) == maxH || Atom(s) == maxV)
            f.maximized = true;
        if (Atom(s) == full)
            f.fullscreen = true;
    }
    Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // False when the pointer is on another X screen; buttonHeld then stays false.
    if (XQueryPointer(d, root, &r, &c, &rx, &ry, &wx, &wy, &mask))
        f.buttonHeld = (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
    return f;
}

void moveResize(unsigned long window, QRect client)
{
    Display* d = display();
    // X refuses a zero width or height, and a negative one would turn huge in the unsigned casts
    // below.
    if (d == nullptr || window == 0 || client.isEmpty())
        return;
    XMoveResizeWindow(d, window, client.x(), client.y(), unsigned(client.width()), unsigned(client.height()));
    // No reply is awaited, so without the flush the request could linger in Xlib's buffer.
    XFlush(d);
}

void setBackground(unsigned long window, QColor colour)
{
    Display* d = display();
    if (d == nullptr || window == 0)
        return;
    XWindowAttributes a{};
    // Only on a TrueColor visual can a pixel be composed from the masks alone; others go through a
    // colormap.
    if (!XGetWindowAttributes(d, window, &a) || a.visual == nullptr || a.visual->c_class != TrueColor)
        return;
    // Each channel spread over its mask; what the masks leave (alpha, on a 32-bit visual) opaque.
    const auto channel = [](int value, unsigned long mask) {
        // An empty mask has no lowest bit for the loop below to stop at.
        if (mask == 0)
            return 0UL;
        int shift = 0;
        while (((mask >> shift) & 1UL) == 0)
            ++shift;
        const unsigned long most = mask >> shift;
        // Scales 0..255 to the channel's range, rounding to nearest. For 128 and mask 0xf800,
        // shift is 11 and most is 31: (3968 + 127) / 255 = 16, placed as 0x8000.
        return ((static_cast<unsigned long>(value) * most + 127) / 255) << shift;
    };
    const Visual* v = a.visual;
    // Depth 32 is set apart because shifting by 32 is undefined where unsigned long has 32 bits.
    // Depth 24 gives 0xffffff.
    const unsigned long depthMask = a.depth >= 32 ? 0xffffffffUL : ((1UL << a.depth) - 1);
    const unsigned long pixel = channel(colour.red(), v->red_mask) | channel(colour.green(), v->green_mask)
                                | channel(colour.blue(), v->blue_mask)
                                | (depthMask & ~(v->red_mask | v->green_mask | v->blue_mask));
    XSetWindowBackground(d, window, pixel);
    XFlush(d);
}

bool windowManagerMaximisesAnyway()
{
    Display* d = display();
    if (d == nullptr)
        return false;
    // The window manager names itself on the window it keeps for the purpose.
    const auto check = longProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty())
        return false;
    const auto name = textProperty(d, Window(check.front()), "_NET_WM_NAME", "UTF8_STRING");
    return name && (*name == "KWin" || *name == "Openbox");
}

void leaveMaximized(unsigned long window)
{
    Display* d = display();
    if (d == nullptr || window == 0)
        return;
    // A mapped window's state belongs to the window manager, so it is changed by a message to the
    // root window, whose event masks direct it there. One message carries up to two states, so
    // both maximised directions leave together.
    auto send = [&](const char* first, const char* second) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 0; // remove
        e.xclient.data.l[1] = long(XInternAtom(d, first, False));
        e.xclient.data.l[2] = second != nullptr ? long(XInternAtom(d, second, False)) : 0;
        e.xclient.data.l[3] = 1; // a normal application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };
    send("_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
    send("_NET_WM_STATE_FULLSCREEN", nullptr);
    XFlush(d);
}

bool detectAutoRepeat()
{
    Display* d = display();
    if (d == nullptr)
        return false;
    Bool supported = False;
    // Supported starts as False, so a call that fails without filling it in still reports false.
    XkbSetDetectableAutoRepeat(d, True, &supported);
    return supported;
}

} // namespace dorokan::x11
