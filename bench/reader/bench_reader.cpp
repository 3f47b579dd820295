// The reader over a 1,000,000-line script in skip mode on a virtual clock: resident memory stays
// flat, and a step at the millionth line costs what a step at the first does.
#include "bench/support/bench_game.h"
#include "tests/kit/cp932.h"
#include "tests/kit/memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using dorokan::Frm;
using dorokan::FrmSnapshot;
using dorokan::VirtualClock;
using dorokan::bench::BenchGame;
using dorokan::test::GameFolder;
using dorokan::test::toCp932;

constexpr int kLines = 1'000'000;
constexpr int kBatch = 1000;
constexpr int kBatchesMeasured = 10;

// Text lines only, each a little different, so every step is one line and one tick.
std::string longScript()
{
    const std::string head = toCp932(QStringLiteral("牢屋の石の壁を、匙で少しずつ掘る。その"));
    const std::string tail = toCp932(QStringLiteral("晩目。"));
    std::string bytes;
    bytes.reserve(std::size_t(kLines) * (head.size() + tail.size() + 10));
    for (int i = 1; i <= kLines; ++i)
        bytes += head + std::to_string(i) + tail + "\r\n";
    return bytes;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ReaderGrowth(benchmark::State& state)
{
    GameFolder folder;
    folder.scriptBytes(QStringLiteral("opn"), longScript());
    {
        // A first run through the opening lines on a game of its own, so that the measured first
        // lines do not pay for caches and the allocator warming up.
        VirtualClock clock;
        BenchGame warm(folder.path(), clock);
        warm.frm().start();
        warm.frm().userPress(2);
        clock.advance(2 * kBatch * kBatchesMeasured);
    }
    for (auto _ : state) {
        VirtualClock clock;
        BenchGame game(folder.path(), clock);
        Frm& frm = game.frm();
        // Start-up shows the first line; a right press turns on skip mode, one line a 1 ms tick.
        frm.start();
        frm.userPress(2);
        int line = 1;
        std::vector<double> first;
        std::vector<double> last;
        long rssFirst = 0;
        long rssMax = 0;
        while (line < kLines) {
            const int steps = std::min(kBatch, kLines - line);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i)
                clock.advance(1);
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            line += steps;
            if (line <= kBatch * kBatchesMeasured + 1)
                first.push_back(ns / steps);
            if (line > kLines - kBatch * kBatchesMeasured)
                last.push_back(ns / steps);
            if (line == kBatch * kBatchesMeasured + 1)
                rssFirst = long(dorokan::test::residentBytes() / 1024);
            if (line % 100'000 == 0 || line == kLines)
                rssMax = std::max(rssMax, long(dorokan::test::residentBytes() / 1024));
        }
        // The millionth line is on the label, and the reader is still reading.
        const FrmSnapshot end = frm.snapshot();
        if (!end.text.contains(QString::number(kLines)) || end.panel || game.messages() != 0)
            return state.SkipWithError("the reader did not reach the millionth line");
        const double nsFirst = median(first);
        const double nsLast = median(last);
        state.counters["nsPerStepFirst"] = nsFirst;
        state.counters["nsPerStepLast"] = nsLast;
        state.counters["stepRatio"] = nsFirst > 0 ? nsLast / nsFirst : 0;
        state.counters["rssFirstKB"] = double(rssFirst);
        state.counters["rssMaxKB"] = double(rssMax);
        state.counters["rssGrowthKB"] = double(rssMax - rssFirst);
        state.counters["lines"] = line;
    }
}
BENCHMARK(BM_ReaderGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
