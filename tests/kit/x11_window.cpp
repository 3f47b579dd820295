// Finding a program's windows and the window manager on an X display.
#include "tests/kit/x11_window.h"

#include "app/x11_property.h"

#include <X11/Xatom.h>

namespace dorokan::test {

std::optional<std::string> windowName(Display* d, Window w)
{
    return x11::textProperty(d, w, "_NET_WM_NAME", "UTF8_STRING");
}

std::vector<Window> windowsNamed(Display* d, Window root, const std::string& name)
{
    std::vector<Window> out;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        // An unnamed window gives nullopt, which never equals a string, so it does not match even
        // an empty name.
        if (windowName(d, children[i]) == name)
            out.push_back(children[i]);
        // Searched whether or not the child matched, so a match nested in another is listed too,
        // after it.
        const std::vector<Window> below = windowsNamed(d, children[i], name);
        out.insert(out.end(), below.begin(), below.end());
    }
    // Xlib allocates the list, and leaves it null for a window without children.
    if (children)
        XFree(children);
    return out;
}

bool windowManagerRuns(Display* d)
{
    // Exactly one value must be there; the window it names is not queried.
    return x11::longProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
}

} // namespace dorokan::test
