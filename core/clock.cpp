// The virtual clock used by the replay tool and the tests.
#include "core/clock.h"

#include "core/timer.h"

#include <algorithm>
#include <limits>

namespace dorokan {

struct VirtualClock::Entry final : TimerBackend {
    VirtualClock* clock = nullptr;
    std::function<void()> onTick;
    std::uint64_t order = 0;
    bool running = false;
    bool kept = false; // a tick fell due while a modal box was open
    bool owed = false; // and comes at the next advance
    int interval = 0;
    std::int64_t due = 0;
    bool held = false;
    bool endless = false; // held with no end of its own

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
        held = endless = false;
        kept = owed = false;
        interval = std::max(1, intervalMs);
        due = clock->m_now + interval;
    }
    void stop() override
    {
        running = false;
        held = endless = false;
        kept = owed = false;
    }
    void holdUntil(std::int64_t untilMs) override
    {
        if (!running || !clock->m_honourHolds || untilMs <= due)
            return;
        held = true;
        if (untilMs == Timer::kUntilEnded) {
            // None of its ticks fires until endHold().
            endless = true;
            return;
        }
        // The first tick of the same rhythm at or after the hold's end.
        due += (untilMs - due + interval - 1) / interval * interval;
    }
    void endHold() override
    {
        if (!running || !held)
            return;
        held = endless = false;
        // The first tick of the rhythm after now: a tick due at now has had its turn.
        if (due > clock->m_now + interval)
            due -= (due - clock->m_now - 1) / interval * interval;
        else if (due <= clock->m_now)
            due += (clock->m_now - due) / interval * interval + interval;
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

void VirtualClock::deliverKept()
{
    for (Entry* e : m_entries)
        if (e->kept) {
            e->kept = false;
            e->owed = true;
        }
}

void VirtualClock::advance(std::int64_t ms)
{
    const std::int64_t end = m_now + std::max<std::int64_t>(0, ms);
    if (!inModal()) {
        // A handler may stop or restart any timer, which takes its owed tick away.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            Entry* e = m_entries[i];
            if (e->owed && e->running) {
                e->owed = false;
                e->onTick();
            }
        }
    }
    for (;;) {
        // Handlers start and stop timers, so the earliest due tick is looked for afresh each time.
        Entry* next = nullptr;
        for (Entry* e : m_entries) {
            if (!e->running || e->endless || e->due > end)
                continue;
            if (next == nullptr || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (next == nullptr)
            break;
        m_now = next->due;
        next->due = m_now + next->interval;
        if (inModal() && !next->ticksThroughModal())
            next->kept = true;
        else
            next->onTick();
    }
    m_now = end;
}

} // namespace dorokan
