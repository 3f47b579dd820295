// What the X server itself says of the game's top-level window, and the few requests made to it
// directly. Empty answers and no-ops on any other window system (the replay tool's virtual screen).
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

namespace dorokan::x11 {

// Only on X can the game place and centre its own window, so where an X display is there (as
// XWayland offers in a Wayland session) Qt is asked for its X platform, with Wayland behind it in
// case the display cannot be reached. But where the Wayland compositor has an output at a scale
// above 1, it draws X windows at its pixels' size and doubles them, blurring the text, while its
// own clients draw at the output's resolution: there Qt is asked for Wayland first, with X
// behind it. A platform that the player chose stands. Before the application is made.
void preferX11Platform();

struct WindowFacts {
    QRect client;           // in root coordinates
    QMargins frame;         // the window manager's frame, as it announces it
    bool maximized = false; // either direction
    bool fullscreen = false;
    bool buttonHeld = false; // a mouse button is down: the window manager may be in a drag
};

// Nothing while the window is not viewable or the platform is not X.
std::optional<WindowFacts> query(unsigned long window);

// Asks for the client rectangle (root coordinates) again, even where Qt believes it is there.
void moveResize(unsigned long window, QRect client);

// Gives the window a background of this colour, which the X server itself fills in wherever the
// window grows before the game has painted there (a corner drag): never black or left over.
void setBackground(unsigned long window, QColor colour);

// Whether the running window manager offers a maximise whatever the window's hints say: KWin
// draws its maximise button for any window that can be resized, and Openbox, which draws none,
// keeps the action (a double click on the title bar). False where another, or none, runs, and off
// X. The others here (metacity, mutter, xfwm4) drop both as the hints ask.
bool windowManagerMaximisesAnyway();

// Asks the window manager to take the window out of its maximised and fullscreen states.
void leaveMaximized(unsigned long window);

// Asks the X server to send a held key's repeats as presses alone, without the release before
// each (XKB's detectable auto-repeat), on Qt's connection; false where it cannot.
bool detectAutoRepeat();

} // namespace dorokan::x11
