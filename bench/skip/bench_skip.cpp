// Skip mode on the game's real clock: how many lines a second the reader shows through a
// 20,000-line script, against the floor of one line per 1 ms tick's worth (1,000 a second).
#include "bench/support/bench_game.h"
#include "tests/kit/cp932.h"
#include "toolkit/qt_services.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using dorokan::Frm;
using dorokan::QtClock;
using dorokan::bench::BenchGame;
using dorokan::test::GameFolder;
using dorokan::test::toCp932;

constexpr int kLines = 20'000;
constexpr double kFloor = 1000.0;

void BM_SkipRealTime(benchmark::State& state)
{
    GameFolder folder;
    const std::string head = toCp932(QStringLiteral("牢屋の石の壁を、匙で少しずつ掘る。その"));
    std::string bytes;
    for (int i = 1; i <= kLines; ++i)
        bytes += head + std::to_string(i) + "\r\n";
    folder.scriptBytes(QStringLiteral("opn"), bytes);
    double linesPerSecond = 0;
    for (auto _ : state) {
        QtClock clock;
        BenchGame game(folder.path(), clock);
        Frm& frm = game.frm();
        frm.start();
        QEventLoop loop;
        // The end of the script hands over to the mini-game, which shows the action panel.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (frm.snapshot().panel)
                loop.quit();
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
        // The first line is on the label already; the right press skips through the rest.
        const auto t0 = std::chrono::steady_clock::now();
        frm.userPress(2);
        poll.start(5);
        limit.start(120'000);
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!frm.snapshot().panel)
            return state.SkipWithError("the reader did not reach the end of the script");
        linesPerSecond = (kLines - 1) / seconds;
        state.SetIterationTime(seconds);
        frm.Form_Unload();
    }
    state.counters["linesPerSecond"] = linesPerSecond;
    state.counters["floor"] = kFloor;
    state.counters["ratio"] = linesPerSecond / kFloor;
}
BENCHMARK(BM_SkipRealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
