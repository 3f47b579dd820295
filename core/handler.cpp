// The log of faults that escaped an event's handler and of the run-time errors passed over.
#include "core/handler.h"

#include "core/log.h"

namespace dorokan {

void logFault(const char* where, const std::exception& e)
{
    qCCritical(lcEvents, "%s: a fault ended the event: %s", where, e.what());
}

void logPassedOver(const char* where, const RuntimeError& e)
{
    qCDebug(lcEvents, "%s: ended by a run-time error: %s", where, e.what());
}

} // namespace dorokan
