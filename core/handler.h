// Running one event's handler: the game's own errors end it quietly, faults are logged.
#pragma once

#include "core/runtime_error.h"

#include <exception>

namespace dorokan {

// Logs a fault that escaped an event's handler: a bug, never a property of the story's data.
void logFault(const char* where, const std::exception& e);

// Logs, at debug level only, a run-time error that the game's rules pass over in silence: where
// names the handler or procedure that ended there, so that a step that did nothing can be traced.
void logPassedOver(const char* where, const RuntimeError& e);

// Nothing may escape into the event loop. A RuntimeError ends the event quietly, as the game's
// handlers mean it to (said only in the debug log); anything else is a fault, logged and then
// dropped so the game plays on.
template <class F>
void runHandler(const char* where, F&& f)
{
    try {
        f();
    } catch (const RuntimeError& e) {
        logPassedOver(where, e);
    } catch (const std::exception& e) {
        logFault(where, e);
    }
}

} // namespace dorokan
