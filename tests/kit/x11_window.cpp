// Finding a program's windows on an X display.
#include "tests/kit/x11_window.h"

#include <X11/Xatom.h>

namespace dorokan::test {

std::optional<std::string> windowName(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data)
            == Success
        && data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
    }
    return std::nullopt;
}

std::vector<Window> windowsNamed(Display* d, Window root, const std::string& name)
{
    std::vector<Window> out;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        if (windowName(d, children[i]) == name)
            out.push_back(children[i]);
        const std::vector<Window> below = windowsNamed(d, children[i], name);
        out.insert(out.end(), below.begin(), below.end());
    }
    if (children)
        XFree(children);
    return out;
}

} // namespace dorokan::test
