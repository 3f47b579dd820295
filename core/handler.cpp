// The log of faults that escaped an event's handler.
#include "core/handler.h"

#include "core/log.h"

namespace dorokan {

void logFault(const char* where, const std::exception& e)
{
    qCCritical(lcEvents, "%s: a fault ended the event: %s", where, e.what());
}

} // namespace dorokan
