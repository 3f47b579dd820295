// The form's timers: a tick every so many milliseconds of whichever clock the game is handed.
#pragma once

#include "core/clock.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace dorokan {

class Timer {
public:
    // Once `ended` is true the program has ended and no tick is handled any more. `name` says in
    // the debug log whose tick a passed-over error ended.
    Timer(Clock& clock, const bool& ended, bool enabled, int intervalMs, const char* name = "timer");
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int interval() const { return m_interval; }
    void setInterval(int ms);
    // No tick before the clock's time untilMs can find anything to do: the clock may sleep
    // through them. Enabled and Interval stay as they are.
    void holdUntil(std::int64_t untilMs);
    // A hold with no end of its own, for a handler that can find something to do again only
    // after the player has done something; endHold() ends it.
    static constexpr std::int64_t kUntilEnded = std::numeric_limits<std::int64_t>::max();
    void endHold();
    // Its ticks go on while a modal box is open (Clock::beginModal), holds and all.
    void tickThroughModal() { m_backend->tickThroughModal(); }
    std::function<void()> onTimer;

private:
    void restart();
    const bool& m_ended;
    const char* m_name;
    std::unique_ptr<TimerBackend> m_backend;
    bool m_enabled = false;
    int m_interval = 0;
};

} // namespace dorokan
