// What the game relies on from its timers, as one table run on both clocks: the virtual clock of
// the replay tool and the tests, and the real one of the game (timerfds). On the real clock the
// cases look only at which ticks come between the steps and in what order, with bounds that a
// loaded machine keeps, never at how late a tick is.
#include "core/clock.h"
#include "core/timer.h"
#include "toolkit/qt_services.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace dorokan::test {
namespace {

// Lets time pass on a clock, its ticks delivered meanwhile.
class Driver {
public:
    virtual ~Driver() = default;
    virtual Clock& clock() = 0;
    virtual void run(int ms) = 0;
};

class VirtualDriver final : public Driver {
public:
    VirtualDriver() { m_clock.honourHolds(true); }
    Clock& clock() override { return m_clock; }
    void run(int ms) override { m_clock.advance(ms); }

private:
    VirtualClock m_clock;
};

class RealDriver final : public Driver {
public:
    Clock& clock() override { return m_clock; }
    void run(int ms) override
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    QtClock m_clock;
};

enum class Op { Run, Interval, Enable, Disable, HoldFor, HoldEndless, EndHold, BeginModal, EndModal, Mark };

struct Step {
    Op op;
    int ms = 0;
};

// Between two marks (by their order among the steps), at least min and at most max ticks.
struct Between {
    int from, to, min, max;
};

struct ContractCase {
    const char* name;
    int interval;
    std::vector<Step> steps;
    std::vector<Between> expected;
    // The first tick's handler takes this long; the virtual clock's handlers take no time.
    int busyFirstMs = 0;
};

const std::vector<ContractCase>& contractCases()
{
    constexpr int many = 1'000'000;
    static const std::vector<ContractCase> cases = {
        {"start and stop",
         50,
         {{Op::Mark}, {Op::Run, 300}, {Op::Mark}, {Op::Disable}, {Op::Mark}, {Op::Run, 200}, {Op::Mark}},
         {{0, 1, 2, 6}, {2, 3, 0, 0}}},
        // Setting the interval, even to the same value, starts the countdown afresh: no tick 100 ms
        // after the start, the first 100 ms after the change.
        {"a new interval restarts the countdown",
         100,
         {{Op::Run, 80}, {Op::Mark}, {Op::Interval, 100}, {Op::Run, 90}, {Op::Mark}, {Op::Run, 300}, {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 1, many}}},
        // The tick due at 600 ms comes; one restarted by the enable would come at 900.
        {"enabling an enabled timer does not restart it",
         600,
         {{Op::Run, 300}, {Op::Mark}, {Op::Enable}, {Op::Run, 500}, {Op::Mark}},
         {{0, 1, 1, 1}}},
        {"a hold ends at its end",
         20,
         {{Op::Mark}, {Op::HoldFor, 300}, {Op::Run, 250}, {Op::Mark}, {Op::Run, 450}, {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 3, many}}},
        {"a hold with no end ends on endHold",
         20,
         {{Op::HoldEndless}, {Op::Mark}, {Op::Run, 300}, {Op::Mark}, {Op::EndHold}, {Op::Run, 200}, {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 3, many}}},
        {"a finite hold ends early on endHold",
         20,
         {{Op::HoldFor, 5000}, {Op::Mark}, {Op::Run, 200}, {Op::Mark}, {Op::EndHold}, {Op::Run, 200}, {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 3, many}}},
        {"a hold ends on a new interval",
         20,
         {{Op::HoldEndless}, {Op::Mark}, {Op::Run, 300}, {Op::Mark}, {Op::Interval, 20}, {Op::Run, 200}, {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 3, many}}},
        // While a modal box is open no tick reaches the game; after it, one tick for the timer
        // at the next turn of the event loop, then its rhythm again.
        {"a modal box keeps one tick for later",
         10,
         {{Op::Run, 50},
          {Op::BeginModal},
          {Op::Mark},
          {Op::Run, 200},
          {Op::Mark},
          {Op::EndModal},
          {Op::Mark},
          {Op::Run, 3},
          {Op::Mark},
          {Op::Run, 200},
          {Op::Mark}},
         {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 1, 2}, {3, 4, 3, many}}},
        // Twenty ticks fall due while the first tick's handler runs: they come as one, not as
        // twenty in a row, and the rhythm goes on.
        {"ticks due during a long handler come as one",
         10,
         {{Op::Mark}, {Op::Run, 400}, {Op::Mark}},
         {{0, 1, 3, 30}},
         200},
    };
    return cases;
}

void PrintTo(const ContractCase& c, std::ostream* os)
{
    *os << c.name;
}

enum class Which { Virtual, Real };

// CTest shows each case's parameter beside its name: the clock by its name, not its bytes.
void PrintTo(Which which, std::ostream* os)
{
    *os << (which == Which::Virtual ? "virtual clock" : "real clock");
}

class TimerContract : public testing::TestWithParam<std::tuple<Which, ContractCase>> {};

TEST_P(TimerContract, HoldsOnThisClock)
{
    const auto& [which, c] = GetParam();
    if (which == Which::Virtual && c.busyFirstMs > 0)
        GTEST_SKIP() << "the virtual clock's handlers take no time";
    std::unique_ptr<Driver> driver;
    if (which == Which::Virtual)
        driver = std::make_unique<VirtualDriver>();
    else
        driver = std::make_unique<RealDriver>();
    Clock& clock = driver->clock();

    // Ticks and marks in the order they came: -1 a tick, otherwise the mark's number.
    std::vector<int> order;
    bool ended = false;
    Timer timer(clock, ended, true, c.interval);
    bool first = true;
    timer.onTimer = [&] {
        order.push_back(-1);
        if (std::exchange(first, false) && c.busyFirstMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.busyFirstMs));
    };
    int marks = 0;
    for (const Step& step : c.steps) {
        switch (step.op) {
        case Op::Run:
            driver->run(step.ms);
            break;
        case Op::Interval:
            timer.setInterval(step.ms);
            break;
        case Op::Enable:
            timer.setEnabled(true);
            break;
        case Op::Disable:
            timer.setEnabled(false);
            break;
        case Op::HoldFor:
            timer.holdUntil(clock.nowMs() + step.ms);
            break;
        case Op::HoldEndless:
            timer.holdUntil(Timer::kUntilEnded);
            break;
        case Op::EndHold:
            timer.endHold();
            break;
        case Op::BeginModal:
            clock.beginModal();
            break;
        case Op::EndModal:
            clock.endModal();
            break;
        case Op::Mark:
            order.push_back(marks++);
            break;
        }
    }
    std::string seen;
    for (int o : order)
        seen += o < 0 ? std::string(".") : " " + std::to_string(o) + " ";
    for (const Between& b : c.expected) {
        const auto from = std::find(order.begin(), order.end(), b.from);
        const auto to = std::find(order.begin(), order.end(), b.to);
        ASSERT_TRUE(from != order.end() && to != order.end() && from < to);
        const auto ticks = std::count(from, to, -1);
        EXPECT_GE(ticks, b.min) << "between marks " << b.from << " and " << b.to << ": " << seen;
        EXPECT_LE(ticks, b.max) << "between marks " << b.from << " and " << b.to << ": " << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(BothClocks, TimerContract,
                         testing::Combine(testing::Values(Which::Virtual, Which::Real),
                                          testing::ValuesIn(contractCases())),
                         [](const testing::TestParamInfo<std::tuple<Which, ContractCase>>& info) {
                             std::string name = std::get<0>(info.param) == Which::Virtual ? "Virtual_" : "Real_";
                             for (const char* p = std::get<1>(info.param).name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
} // namespace dorokan::test
