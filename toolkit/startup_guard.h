// What the programs make sure of before Qt starts: that a story folder chooses none of Qt's code
// or settings, and that the game has the file descriptors it needs.
#pragma once

#include "core/expected.h"
#include "core/services.h"

#include <variant>

namespace dorokan {

// Before the QApplication is made: Qt's plugins come from the system's plugin folder and from
// QT_PLUGIN_PATH only, not from the program's own folder (which is the story folder), which Qt
// would otherwise add. With the qt.conf built into every program (naming the system's folders),
// a qt.conf beside the program is never read either.
void keepQtPluginsToTheSystem();

// After the QApplication is made, for what Qt loads from then on: the program's folder is taken
// out of the plugin folders again should Qt have added it after all.
void dropProgramFolderFromPluginFolders();

// How many descriptors the game needs free at start: Qt, GLib and X take a dozen or so between
// them, the clock three, sound, fonts and the story's files a few more; the rest is room.
inline constexpr int kDescriptorsNeeded = 64;

// Makes sure that kDescriptorsNeeded descriptors are free beside those already open (inherited
// ones included), raising the soft limit toward the hard one where that is needed and allowed;
// fails with a message for the player when the hard limit does not leave them.
Expected<std::monostate> ensureFileDescriptors();

// Throws RuntimeError, with the reason, when the start-up window could not be seen and laid out
// on this screen: no screen at all (a negative QT_SCALE_FACTOR makes one of negative size), a
// window below the layout's least height (a large factor makes a screen of a few pixels), or
// one larger than the screen or than a window can be.
void requireUsableScreen(const ScreenInfo& screen);

} // namespace dorokan
