// The screen and the window frames in which the story checker measures whether a page fits.
#pragma once

#include <QMargins>
#include <QSize>

namespace dorokan {

// The smallest screen in common use: its start-up window (956 x 478 pixels) has the smallest
// message area.
inline constexpr QSize kPageFitScreen(1366, 768);

// A window manager's frame around the game's window on that screen, as measured under Xvfb.
struct PageFitFrame {
    const char* windowManager;
    const char* setting; // what it is set to, when that changes its frame ("without compositing"), or ""
    QMargins frame;      // left, top (the title bar and the border above it), right, bottom
};

// The window managers the game is tried under, with their frames as they draw them there: GNOME's
// mutter draws metacity's own; metacity with its compositor off adds a border of 5 pixels all
// round, which makes its title bar, 42 pixels with the border, the tallest. A page fits when it
// is whole in the client area each leaves: 954 x 453 pixels under openbox, 956 x 441 under
// metacity and mutter, 946 x 431 under metacity without compositing, 956 x 437 under kwin.
inline constexpr PageFitFrame kPageFitFrames[] = {
    {"openbox", "", QMargins(1, 20, 1, 5)},
    {"metacity", "", QMargins(0, 37, 0, 0)},
    {"metacity", "without compositing", QMargins(5, 42, 5, 5)},
    {"mutter", "", QMargins(0, 37, 0, 0)},
    {"kwin", "", QMargins(0, 41, 0, 0)},
};

} // namespace dorokan
