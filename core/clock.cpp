// The virtual clock used by the replay tool and the tests.
#include "core/clock.h"

#include <algorithm>
#include <limits>

namespace dorokan {

struct VirtualClock::Entry final : TimerBackend {
    VirtualClock* clock = nullptr;
    std::function<void()> onTick;
    std::uint64_t order = 0;
    bool running = false;
    int interval = 0;
    std::int64_t due = 0;

    ~Entry() override
    {
        if (clock != nullptr) {
            auto& v = clock->m_entries;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
    }
    void start(int intervalMs) override
    {
        running = true;
        interval = std::max(1, intervalMs);
        due = clock->m_now + interval;
    }
    void stop() override { running = false; }
    void holdUntil(std::int64_t untilMs) override
    {
        if (!running || !clock->m_honourHolds || untilMs <= due)
            return;
        // The first tick of the same rhythm at or after the hold's end.
        due += (untilMs - due + interval - 1) / interval * interval;
    }
};

VirtualClock::VirtualClock() = default;

VirtualClock::~VirtualClock()
{
    for (Entry* e : m_entries)
        e->clock = nullptr;
}

std::unique_ptr<TimerBackend> VirtualClock::createTimer(std::function<void()> onTick)
{
    auto e = std::make_unique<Entry>();
    e->clock = this;
    e->onTick = std::move(onTick);
    e->order = m_nextOrder++;
    m_entries.push_back(e.get());
    return e;
}

void VirtualClock::advance(std::int64_t ms)
{
    const std::int64_t end = m_now + std::max<std::int64_t>(0, ms);
    for (;;) {
        // Handlers start and stop timers, so the earliest due tick is looked for afresh each time.
        Entry* next = nullptr;
        for (Entry* e : m_entries) {
            if (!e->running || e->due > end)
                continue;
            if (next == nullptr || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (next == nullptr)
            break;
        m_now = next->due;
        next->due = m_now + next->interval;
        next->onTick();
    }
    m_now = end;
}

} // namespace dorokan
