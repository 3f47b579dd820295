// How seamless the loop is through SDL's disk driver, and what one loop check costs.
#include "music/mci.h"
#include "tests/kit/wave.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using dorokan::SdlDevice;

// 16-bit stereo at 48 kHz: the disk driver's own format, so conversion leaves every byte as it is.
const dorokan::test::WaveFormat kDiskFormat{dorokan::test::WavePcm, 2, 48000, 16};

// The disk driver at its own pace: one period written, then a sleep as long as the period lasts.
std::unique_ptr<SdlDevice> diskDevice(const QString& output, benchmark::State& state)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", output.toUtf8());
    qunsetenv("SDL_DISKAUDIODELAY");
    auto made = SdlDevice::create();
    if (!made) {
        state.SkipWithError(made.error().toStdString().c_str());
        return nullptr;
    }
    return std::move(*made);
}

bool silentFrame(const QByteArray& bytes, qsizetype at)
{
    return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 0;
}

// Ten loops of a 20 ms wave, with the loop check every millisecond as the game's timer gives it.
// Counts the silent frames between each copy of the wave and the next in what the driver wrote.
void BM_SilenceAtTheSeam(benchmark::State& state)
{
    constexpr int seams = 10;
    const QByteArray wave = dorokan::test::countingStereoFrames(960);
    double silence = 0;
    double broken = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString wavePath = dir.filePath(QStringLiteral("bgm.wav"));
        const QString output = dir.filePath(QStringLiteral("out.raw"));
        if (!dorokan::test::writeFile(wavePath, dorokan::test::waveFile(kDiskFormat, wave))) {
            state.SkipWithError("cannot write the wave");
            return;
        }
        std::unique_ptr<SdlDevice> device = diskDevice(output, state);
        if (!device)
            return;
        共用関数::Module music(device.get());
        共用関数::BgmOpen(music, wavePath);
        music.BgmOn = -1;
        共用関数::BgmPlay(music);
        const auto wanted = std::filesystem::file_size(output.toStdString()) + 64 * 1024
                            + (seams + 2) * static_cast<std::uintmax_t>(wave.size());
        for (int tick = 0; tick < 20'000 && std::filesystem::file_size(output.toStdString()) < wanted; ++tick) {
            dorokan::bgmLoopCheck(music);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        device.reset();

        QFile file(output);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the driver's output");
            return;
        }
        const QByteArray heard = file.readAll();
        qsizetype at = 0;
        while (at + 4 <= heard.size() && silentFrame(heard, at))
            at += 4;
        for (int seam = 0; seam < seams; ++seam) {
            if (heard.mid(at, wave.size()) != wave) {
                ++broken;
                break;
            }
            at += wave.size();
            while (at + 4 <= heard.size() && silentFrame(heard, at)) {
                at += 4;
                ++silence;
            }
        }
    }
    state.counters["silentSamples"] = benchmark::Counter(silence, benchmark::Counter::kAvgIterations);
    state.counters["brokenCopies"] = benchmark::Counter(broken, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SilenceAtTheSeam)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline for the loop check: a call the compiler cannot see through, doing nothing.
__attribute__((noinline)) void emptyFunction()
{
    asm volatile("");
}

void BM_EmptyCall(benchmark::State& state)
{
    void (*volatile call)() = &emptyFunction;
    for (auto _ : state)
        call();
}
BENCHMARK(BM_EmptyCall);

// One tick of BgmTim while the music plays on the real device: the status query and its reading.
void BM_LoopCheck(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString wavePath = dir.filePath(QStringLiteral("bgm.wav"));
    // A minute, so that no restart falls inside the measurement.
    if (!dorokan::test::writeFile(wavePath, dorokan::test::waveFile(kDiskFormat, dorokan::test::countingStereoFrames(60 * 48000)))) {
        state.SkipWithError("cannot write the wave");
        return;
    }
    std::unique_ptr<SdlDevice> device = diskDevice(dir.filePath(QStringLiteral("out.raw")), state);
    if (!device)
        return;
    共用関数::Module music(device.get());
    共用関数::BgmOpen(music, wavePath);
    music.BgmOn = -1;
    共用関数::BgmPlay(music);
    for (auto _ : state)
        dorokan::bgmLoopCheck(music);
    state.counters["playing"] = dorokan::currentModeReply(music.mci) == QStringLiteral("playing") ? 1 : 0;
}
BENCHMARK(BM_LoopCheck);

} // namespace

BENCHMARK_MAIN();
