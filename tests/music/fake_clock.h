// A clock for the music tests whose time is whatever the test sets.
#pragma once

#include "core/clock.h"

namespace dorokan::test {

class FakeClock final : public Clock {
public:
    std::int64_t nowMs() const override { return m_now; }
    // The music devices only read the time; nothing here makes timers.
    std::unique_ptr<TimerBackend> createTimer(std::function<void()>) override { return nullptr; }
    void set(std::int64_t ms) { m_now = ms; }

private:
    std::int64_t m_now = 0;
};

} // namespace dorokan::test
