// Finding a program's windows on an X display by the name they give themselves, and its window manager.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace dorokan::test {

// The window's _NET_WM_NAME in UTF-8; nullopt when it has none.
std::optional<std::string> windowName(Display* d, Window w);

// Every window below root with that name, depth first. Qt names an unmapped 1 x 1 group leader
// after the program too, so callers look at what they need beyond the name.
std::vector<Window> windowsNamed(Display* d, Window root, const std::string& name);

// Whether a window manager has announced itself on the display: the root names its check window.
bool windowManagerRuns(Display* d);

} // namespace dorokan::test
