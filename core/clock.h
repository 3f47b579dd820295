// The clock behind the game's timers: the real one in the game, a virtual one in the replay tool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dorokan {

// One periodic tick source. start() (re)starts the countdown from now; stop() ends it.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    // The owner knows that no tick before the clock's time untilMs can find anything to do, so the
    // source may leave those ticks out and sleep; the first tick at or after untilMs comes when it
    // would have come anyway. start() and stop() end a hold. A source may ignore holds.
    virtual void holdUntil(std::int64_t untilMs) { (void)untilMs; }
    // What made the owner hold is over before the hold's end: the ticks come again from the next
    // one of the same rhythm that is due.
    virtual void endHold() {}
    // Ticks while a modal box is open come as at any other time, instead of one kept for after
    // the box: for a handler that touches nothing the box's caller relies on.
    void tickThroughModal() { m_throughModal = true; }
    bool ticksThroughModal() const { return m_throughModal; }

private:
    bool m_throughModal = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the clock was made.
    virtual std::int64_t nowMs() const = 0;
    // The order in which timers are made is the order in which ticks due at the same moment fire.
    virtual std::unique_ptr<TimerBackend> createTimer(std::function<void()> onTick) = 0;

    // While a modal box is open no handler of the game may run. Ticks that fall due meanwhile
    // wait, one for each timer however many came due, as a timer whose handler was busy would
    // have it; they come after the box has closed, once the handler that opened it has returned.
    void beginModal() { ++m_modal; }
    void endModal()
    {
        if (m_modal > 0 && --m_modal == 0)
            deliverKept();
    }
    bool inModal() const { return m_modal > 0; }

    // A modal box's lifetime, as a scope.
    class Modal {
    public:
        explicit Modal(Clock& clock) : m_clock(clock) { m_clock.beginModal(); }
        ~Modal() { m_clock.endModal(); }
        Modal(const Modal&) = delete;
        Modal& operator=(const Modal&) = delete;

    private:
        Clock& m_clock;
    };

protected:
    // Lets each timer that kept a tick deliver it at the next turn of the event loop.
    virtual void deliverKept() {}

private:
    int m_modal = 0;
};

// Time that moves only when told to: every tick due in the span fires in time order.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;
    std::int64_t nowMs() const override { return m_now; }
    std::unique_ptr<TimerBackend> createTimer(std::function<void()> onTick) override;
    // Advances the clock by ms, firing every tick due up to and including the new time; ticks
    // kept while a modal box was open come first, at the present time.
    void advance(std::int64_t ms);
    // Off by default: every tick fires, held or not, as the replay tool reports them. On, a held
    // timer skips the ticks before its hold ends as the real clock sleeps through them, so that
    // tests can show that skipping them changes nothing.
    void honourHolds(bool on) { m_honourHolds = on; }

    struct Entry;

private:
    void deliverKept() override;

    std::int64_t m_now = 0;
    std::uint64_t m_nextOrder = 0;
    bool m_honourHolds = false;
    std::vector<Entry*> m_entries;
    friend struct Entry;
};

} // namespace dorokan
