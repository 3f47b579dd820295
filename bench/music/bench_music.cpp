// How seamless the loop is through SDL's disk driver, what one loop check costs, and what opening
// a wave costs against loading it whole with SDL's own loader.
#include "music/mci.h"
#include "music/sdl_device.h"
#include "tests/kit/sdl_device.h"
#include "tests/kit/sine.h"
#include "tests/kit/wave.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>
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
    auto made = dorokan::test::startedSdlDevice();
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
        dorokan::共用関数::Module music(*device);
        dorokan::共用関数::BgmOpen(music, wavePath);
        // The wave picks the output, which opens on the sound thread.
        if (!device->waitUntilStarted()) {
            state.SkipWithError("the output did not open");
            return;
        }
        music.BgmOn = -1;
        dorokan::共用関数::BgmPlay(music);
        const auto wanted = std::filesystem::file_size(output.toStdString()) + 64 * 1024
                            + (seams + 2) * static_cast<std::uintmax_t>(wave.size());
        for (int tick = 0; tick < 20'000 && std::filesystem::file_size(output.toStdString()) < wanted; ++tick) {
            dorokan::共用関数::bgmLoopCheck(music);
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

// From a play to the first period of sound that the disk driver writes at its own real pace, and
// from a close to the first period of silence: how soon the output takes a command. A real device
// then plays out what it was handed, up to one period more. A 44.1 kHz mono wave, as
// the bundled one is, so the output runs at that rate with its period of 4096 frames (93 ms).
void BM_PlayAndCloseLatency(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString wavePath = dir.filePath(QStringLiteral("bgm.wav"));
    const QString output = dir.filePath(QStringLiteral("out.raw"));
    const dorokan::test::WaveFormat format{dorokan::test::WavePcm, 1, 44100, 16};
    if (!dorokan::test::writeFile(
            wavePath, dorokan::test::waveFile(format, dorokan::test::seamlessSine(format, 10 * 44100, 4410)))) {
        state.SkipWithError("cannot write the wave");
        return;
    }
    std::unique_ptr<SdlDevice> device = diskDevice(output, state);
    if (!device || !device->open(wavePath.toStdString()) || !device->waitUntilStarted()) {
        state.SkipWithError("the wave does not open");
        return;
    }
    const std::string out = output.toStdString();
    using Clock = std::chrono::steady_clock;
    // Whether what the driver wrote from offset on holds sound, and whether it ends in silence.
    const auto written = [&](std::uintmax_t offset, bool wantSound) {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(offset)))
            return false;
        const QByteArray tail = file.readAll();
        if (wantSound)
            return tail.count(char(0)) != tail.size();
        // A whole period of silence at the end.
        return tail.size() >= 8192 && tail.right(8192).count(char(0)) == 8192;
    };
    double playMs = 0;
    double closeMs = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::uintmax_t from = std::filesystem::file_size(out);
        auto t0 = Clock::now();
        device->play();
        while (!written(from, true) && Clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        playMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        from = std::filesystem::file_size(out);
        t0 = Clock::now();
        device->close();
        while (!written(from, false) && Clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        closeMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!device->open(wavePath.toStdString())) {
            state.SkipWithError("the wave does not open again");
            return;
        }
    }
    state.counters["playMs"] = benchmark::Counter(playMs, benchmark::Counter::kAvgIterations);
    state.counters["closeMs"] = benchmark::Counter(closeMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayAndCloseLatency)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!dorokan::test::writeFile(
            wavePath, dorokan::test::waveFile(kDiskFormat, dorokan::test::countingStereoFrames(60 * 48000)))) {
        state.SkipWithError("cannot write the wave");
        return;
    }
    std::unique_ptr<SdlDevice> device = diskDevice(dir.filePath(QStringLiteral("out.raw")), state);
    if (!device)
        return;
    dorokan::共用関数::Module music(*device);
    dorokan::共用関数::BgmOpen(music, wavePath);
    music.BgmOn = -1;
    dorokan::共用関数::BgmPlay(music);
    for (auto _ : state)
        dorokan::共用関数::bgmLoopCheck(music);
    state.counters["playing"] = dorokan::currentModeReply(music.mci) == QStringLiteral("playing") ? 1 : 0;
}
BENCHMARK(BM_LoopCheck);

// The device on SDL's dummy driver, which plays into nothing.
std::unique_ptr<SdlDevice> dummyDevice(benchmark::State& state)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    auto made = dorokan::test::startedSdlDevice();
    if (!made) {
        state.SkipWithError(made.error().toStdString().c_str());
        return nullptr;
    }
    return std::move(*made);
}

// bench/run names the bundled wave in DOROKAN_BUNDLED_WAVE.
QString bundledWave(benchmark::State& state)
{
    const QString path = qEnvironmentVariable("DOROKAN_BUNDLED_WAVE");
    if (path.isEmpty() || !QFile::exists(path))
        state.SkipWithError("DOROKAN_BUNDLED_WAVE names no wave");
    return path;
}

void openAndClose(benchmark::State& state, const QString& path)
{
    std::unique_ptr<SdlDevice> device = dummyDevice(state);
    if (!device)
        return;
    const std::string utf8 = path.toStdString();
    for (auto _ : state) {
        if (!device->open(utf8)) {
            state.SkipWithError("the wave does not open");
            return;
        }
        device->close();
    }
}

// The open of the bundled 38 s wave: its header, and the file made ready to stream from.
void BM_OpenBundledWave(benchmark::State& state)
{
    const QString path = bundledWave(state);
    if (!path.isEmpty())
        openAndClose(state, path);
}
BENCHMARK(BM_OpenBundledWave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the same file loaded whole by SDL's loader, as an open used to do before the
// wave was streamed.
void BM_LoadWholeBundledWave(benchmark::State& state)
{
    const QString path = bundledWave(state);
    if (path.isEmpty())
        return;
    const std::string utf8 = path.toStdString();
    for (auto _ : state) {
        SDL_AudioSpec loaded{};
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (SDL_LoadWAV_RW(SDL_RWFromFile(utf8.c_str(), "rb"), 1, &loaded, &buffer, &length) == nullptr) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        benchmark::DoNotOptimize(buffer);
        SDL_FreeWAV(buffer);
    }
}
BENCHMARK(BM_LoadWholeBundledWave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A data chunk of 3.9 GB at 48 kHz stereo, sparse on disk: the open must cost what the bundled
// wave's does.
void BM_OpenLongWave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bgm.wav"));
    QByteArray header = dorokan::test::waveFile(kDiskFormat, {});
    header.chop(4);
    dorokan::test::put32(header, 0xf000'0000u);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size()
            || !file.resize(header.size() + qint64{0xf000'0000u})) {
            state.SkipWithError("cannot write the wave");
            return;
        }
    }
    openAndClose(state, path);
}
BENCHMARK(BM_OpenLongWave)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
