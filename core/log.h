// The game's logging categories: QT_LOGGING_RULES="dorokan.*=true" explains what the game did not do.
#pragma once

#include <QLoggingCategory>

namespace dorokan {

// Scripts that could not be opened or read.
Q_DECLARE_LOGGING_CATEGORY(lcStory)
// Pictures that could not be found or decoded.
Q_DECLARE_LOGGING_CATEGORY(lcPicture)
// The music's commands and the sound device's calls that failed.
Q_DECLARE_LOGGING_CATEGORY(lcMusic)
// Faults that escaped an event's handler, and (debug) the run-time errors that a handler or a
// reader step ended on quietly, with its name.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)
// (debug) Every key the window system sent, and whether the game acted on it or passed it over
// as a repeat of a key still held.
Q_DECLARE_LOGGING_CATEGORY(lcInput)

} // namespace dorokan
