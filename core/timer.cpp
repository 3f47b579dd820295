// The form's timers over the clock.
#include "core/timer.h"

#include "core/handler.h"

namespace dorokan {

Timer::Timer(Clock& clock, const bool& ended, bool enabled, int intervalMs, const char* name)
    : m_ended(ended), m_name(name), m_enabled(enabled), m_interval(intervalMs)
{
    // The callback holds this, so the Timer must not move while the backend lives. onTimer is read
    // at each tick, so it may be set after construction.
    m_backend = clock.createTimer([this] {
        if (m_ended || !onTimer)
            return;
        runHandler(m_name, onTimer);
    });
    restart();
}

void Timer::setEnabled(bool on)
{
    // An unchanged value leaves the backend alone, whereas setInterval() restarts even then.
    if (on == m_enabled)
        return;
    m_enabled = on;
    restart();
}

void Timer::setInterval(int ms)
{
    m_interval = ms;
    restart();
}

void Timer::holdUntil(std::int64_t untilMs)
{
    if (m_enabled && m_interval > 0)
        m_backend->holdUntil(untilMs);
}

void Timer::endHold()
{
    if (m_enabled && m_interval > 0)
        m_backend->endHold();
}

void Timer::restart()
{
    // With an interval of 0 or less the backend stops, though enabled() may still say true.
    if (m_enabled && m_interval > 0)
        m_backend->start(m_interval);
    else
        m_backend->stop();
}

} // namespace dorokan
