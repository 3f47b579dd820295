// Reading a window's properties from the X server: the one reader for the game's window and for
// the tests' and benchmarks' probes of it. Include it after Qt's headers: Xlib's macros (None,
// Bool, Status) clash with Qt's names.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace dorokan::x11 {

// The items of a property of 32-bit items of that type (CARDINAL, ATOM, WINDOW, or
// AnyPropertyType), at most 64; empty when the window has none.
std::vector<long> longProperty(Display* d, Window w, const char* name, Atom type);

// A property of that type (such as UTF8_STRING) as bytes, at most 1 KiB; nullopt when the window
// has none.
std::optional<std::string> textProperty(Display* d, Window w, const char* name, const char* type);

} // namespace dorokan::x11
