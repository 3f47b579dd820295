// The real SDL device on the disk driver: conversion as it streams, quiet failure, a seamless loop
// and flat memory for a wave of any length.
#include "music/mci.h"
#include "music/null_device.h"
#include "music/sdl_device.h"
#include "music/wave_header.h"
#include "tests/kit/disk_output.h"
#include "tests/kit/memory.h"
#include "tests/kit/sdl_device.h"
#include "tests/kit/sine.h"
#include "tests/music/disk_audio.h"
#include "tests/music/test_waves.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

namespace dorokan {
namespace {

int sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

class SdlDeviceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    std::optional<共用関数::Module> m_music;

    struct Played {
        QByteArray heard;         // everything the disk driver wrote
        test::HeardFormat format; // what it wrote in
    };

    // Plays bgm.wav on the disk driver from start-up as the game does, and runs the loop check
    // until the output holds copies of the wave beyond what came before the play.
    // pickOutput: a wave opened first, whose format the output then takes.
    void playLooped(int copies, Played& played, bool muted = false, const QString& pickOutput = {})
    {
        const std::string output = path("out.raw").toStdString();
        // The driver writes a period (85 ms at 48 kHz, less for a short wave) every 100 ms, slower
        // than real time: the loop check below has time to spare to restart the wave at each end,
        // even on a machine so loaded that the test's thread waits long for a core.
        auto made = test::DiskOutput::start(path("out.raw"), 100);
        ASSERT_TRUE(made) << made.error().toStdString();
        SdlDevice& device = (*made)->device();
        device.setMuted(muted);
        const QString first = pickOutput.isEmpty() ? path("bgm.wav") : pickOutput;
        ASSERT_TRUE(device.open(first.toStdString()));
        ASSERT_TRUE(device.waitUntilStarted());
        ASSERT_TRUE((*made)->format());
        played.format = *(*made)->format();
        const auto header = readWaveFile(path("bgm.wav").toStdString());
        ASSERT_TRUE(header) << header.error().toStdString();
        // One copy of the wave at the output's rate, in its format.
        const auto copyBytes = static_cast<std::uintmax_t>(
            std::ceil(double(header->dataBytes / header->blockAlign) * played.format.rate / header->sampleRate)
            * played.format.frameBytes());
        m_music.emplace(device);
        共用関数::BgmOpen(*m_music, path("bgm.wav"));
        m_music->BgmOn = -1;
        共用関数::BgmPlay(*m_music);

        // What was written before the play, the queued lead and the file's buffering, then the copies.
        const auto wanted = std::filesystem::file_size(output) + 64 * 1024 + copies * copyBytes;
        std::uintmax_t written = 0;
        for (long i = 0; i < 200'000'000 && written < wanted; ++i) {
            bgmLoopCheck(*m_music);
            if (i % 1024 == 0)
                written = std::filesystem::file_size(output);
        }
        ASSERT_GE(written, wanted);
        m_music.reset();
        made.value().reset(); // closes the driver's file

        QFile file(path("out.raw"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        played.heard = file.readAll();
    }

    QTemporaryDir m_dir;
};

// The one line the game says when it must run silent: what failed and the variable that chooses.
void expectOneLineNamingTheDriverVariable(const std::string& printed, const char* failed)
{
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.rfind("dorokan.music: no sound: ", 0), 0u) << printed;
    EXPECT_NE(printed.find(failed), std::string::npos) << printed;
    EXPECT_NE(printed.find("SDL_AUDIODRIVER"), std::string::npos) << printed;
}

TEST_F(SdlDeviceTest, WithoutAnyDeviceTheOpenFailsWithOneLineOfWhy)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();
    const auto made = test::startedSdlDevice();
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().startsWith(QStringLiteral("SDL_Init"))) << made.error().toStdString();
    expectOneLineNamingTheDriverVariable(printed, "SDL_Init");
    EXPECT_NE(printed.find("\"no-such-driver\""), std::string::npos) << printed;
}

// Without a driver the game's device is the silent one, for a wave opened before SDL failed as
// for one opened after: the loop check finds a stop without sound and looks once a second, and
// every open is refused with what failed.
TEST_F(SdlDeviceTest, WithoutADriverTheDeviceActsAsTheSilentOne)
{
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile({test::WavePcm, 1, 44100, 16}, QByteArray(882, 1))));
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();
    SdlDevice device;
    共用関数::Module music(device);
    // As the game starts: the opening's music is opened and played before the sound thread runs.
    共用関数::BgmOpen(music, path("bgm.wav"));
    music.BgmOn = -1;
    共用関数::BgmPlay(music);
    device.start();
    const auto started = device.waitUntilStarted();
    ASSERT_FALSE(started);
    expectOneLineNamingTheDriverVariable(testing::internal::GetCapturedStderr(), "SDL_Init");

    NullSoundDevice silent(started.error());
    共用関数::Module none(silent);
    // The wave opened before the failure stays open under its alias, stopped without sound.
    EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("stopped"));
    EXPECT_EQ(共用関数::bgmQuietMs(music), 1000);
    bgmLoopCheck(music);
    EXPECT_EQ(device.mode(), silent.mode());
    EXPECT_EQ(device.stoppedSilent(), silent.stoppedSilent());
    EXPECT_EQ(device.quietMs(), silent.quietMs());

    // Opened again, as the next script's music: refused as the silent device refuses it.
    for (共用関数::Module* m : {&music, &none}) {
        SCOPED_TRACE(m == &music ? "the SDL device" : "the silent device");
        共用関数::BgmOpen(*m, path("bgm.wav"));
        共用関数::BgmPlay(*m);
        EXPECT_EQ(currentModeReply(m->mci), QString());
        EXPECT_EQ(共用関数::bgmQuietMs(*m), 1000);
    }
    const auto refused = device.open(path("bgm.wav").toStdString());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), silent.open(path("bgm.wav").toStdString()).error());
    EXPECT_TRUE(refused.error().startsWith(QStringLiteral("SDL_Init"))) << refused.error().toStdString();
}

TEST_F(SdlDeviceTest, TheDefaultDeviceOpensOrSaysWhyOnce)
{
    // Where there is no sound card at all, ALSA would explain so on standard error in its own
    // words; the game says it once in its own.
    qunsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile({test::WavePcm, 1, 44100, 16}, QByteArray(882, 1))));
    testing::internal::CaptureStderr();
    SdlDevice device;
    device.start();
    const auto opened = device.open(path("bgm.wav").toStdString());
    const auto started = device.waitUntilStarted();
    const auto again = device.open(path("bgm.wav").toStdString());
    const std::string printed = testing::internal::GetCapturedStderr();
    if (started) {
        EXPECT_TRUE(opened && again);
        EXPECT_EQ(printed, "");
    } else {
        expectOneLineNamingTheDriverVariable(printed, "SDL_");
        EXPECT_FALSE(again);
    }
}

// The output is opened in the first wave's own format, which the disk driver takes as it is:
// nothing is converted, and the wave plays byte for byte (24 bits each at the top of 32).
TEST_F(SdlDeviceTest, TheOutputTakesTheFirstWavesOwnFormat)
{
    struct Case {
        test::WaveFormat format;
        int frameBytes;
    };
    const Case cases[] = {{{test::WavePcm, 1, 44100, 16}, 2},    {{test::WavePcm, 1, 22050, 8}, 1},
                          {{test::WavePcm, 2, 96000, 24}, 8},    {{test::WaveFloat, 1, 44100, 32}, 4},
                          {{test::WavePcm, 3, 32000, 16}, 6},    {{test::WavePcm, 6, 48000, 16}, 12},
                          {{test::WaveFloat, 7, 11025, 32}, 28}, {{test::WavePcm, 8, 8000, 8}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.channels << " channels, " << c.format.rate << " Hz, "
                                        << c.format.bits << " bits");
        const QByteArray data = test::seamlessSine(c.format, 4410, 10);
        ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile(c.format, data)));
        auto made = test::DiskOutput::start(path("out.raw"), 1);
        ASSERT_TRUE(made) << made.error().toStdString();
        SdlDevice& device = (*made)->device();
        ASSERT_TRUE(device.open(path("bgm.wav").toStdString()));
        ASSERT_TRUE(device.waitUntilStarted());
        const std::optional<test::HeardFormat> format = (*made)->format();
        ASSERT_TRUE(format);
        EXPECT_EQ(format->rate, int(c.format.rate));
        EXPECT_EQ(format->channels, c.format.channels);
        EXPECT_EQ(format->frameBytes(), c.frameBytes);
        // A round of copies and the silence after it.
        const QByteArray heard = (*made)->play(2.0);
        ASSERT_GE(heard.size(), 2 * format->rate * format->frameBytes());
        if (c.format.bits != 24) {
            const qsizetype at = heard.indexOf(data);
            EXPECT_GE(at, 0) << "the wave is not in what was heard byte for byte";
            EXPECT_EQ(at % c.frameBytes, 0);
        }
    }
}

// Where the output does not take a wave's format as it is, each sample is converted on its way:
// here to 16-bit stereo at the wave's own rate (resampling has a test of its own below).
TEST_F(SdlDeviceTest, ConvertsEveryFormatAsItStreams)
{
    for (const test::WaveCase& c : test::waveCases()) {
        SCOPED_TRACE(c.name);
        auto made = test::DiskOutput::start(path("out.raw"), 1);
        ASSERT_TRUE(made) << made.error().toStdString();
        SdlDevice& device = (*made)->device();
        // The first wave picks the output.
        ASSERT_TRUE(test::writeFile(path("first.wav"),
                                    test::waveFile({test::WavePcm, 2, c.format.rate, 16}, QByteArray(400, 1))));
        ASSERT_TRUE(device.open(path("first.wav").toStdString()));
        ASSERT_TRUE(device.waitUntilStarted());
        ASSERT_TRUE((*made)->format());
        ASSERT_EQ((*made)->format()->sdlFormat, 0x8010) << "the disk driver gives 16-bit stereo as asked";
        ASSERT_EQ((*made)->format()->channels, 2);
        ASSERT_TRUE(
            test::writeFile(path("bgm.wav"), test::waveFile(c.format, test::repeatedFrames(c.frame, c.frames))));
        const auto opened = device.open(path("bgm.wav").toStdString());
        ASSERT_TRUE(opened) << opened.error().toStdString();
        // A play is a round of whole copies lasting a second or more, then silence.
        const QByteArray heard = (*made)->play(2.5);
        ASSERT_EQ(heard.size() % 4, 0);
        const int copies = (int(c.format.rate) + c.frames - 1) / c.frames;
        const std::vector<std::uint8_t> samples(heard.begin(), heard.end());
        long sounding = 0;
        for (std::size_t at = 0; at < samples.size(); at += 4) {
            if (sampleAt(samples, at) == 0 && sampleAt(samples, at + 2) == 0)
                continue;
            ++sounding;
            ASSERT_NEAR(sampleAt(samples, at), c.left, 1.0) << "frame " << at / 4;
            ASSERT_NEAR(sampleAt(samples, at + 2), c.right, 1.0) << "frame " << at / 4;
        }
        EXPECT_EQ(sounding, long{copies} * c.frames);
    }
}

TEST_F(SdlDeviceTest, AFileThatIsNoWaveFailsWithSdlsReason)
{
    auto made = test::openDiskDevice(path("out.raw"), 1);
    ASSERT_TRUE(made) << made.error().toStdString();
    ASSERT_TRUE(test::writeFile(path("text.wav"), "RIFF....WAVE and then nothing"));
    const auto notWave = (*made)->open(path("text.wav").toStdString());
    ASSERT_FALSE(notWave);
    EXPECT_EQ(notWave.error(), QStringLiteral("Missing fmt chunk in WAVE file"));
    const auto missing = (*made)->open(path("missing.wav").toStdString());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().isEmpty());
    for (const test::RefusedWave& wave : test::refusedWaves()) {
        SCOPED_TRACE(wave.name);
        ASSERT_TRUE(test::writeFile(path("bgm.wav"), wave.bytes));
        const auto refused = (*made)->open(path("bgm.wav").toStdString());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), QLatin1String(wave.reason));
        EXPECT_EQ((*made)->mode(), "stopped");
    }
}

TEST_F(SdlDeviceTest, TheOutputHoldsTheWaveAgainAndAgainByteForByte)
{
    // 50 ms at the device's own format, so that conversion leaves every byte as it is.
    const QByteArray wave = test::countingStereoFrames(2400);
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile({test::WavePcm, 2, 48000, 16}, wave)));
    constexpr int copies = 5;
    Played played;
    playLooped(copies, played);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(played.format.sdlFormat, 0x8010);
    ASSERT_EQ(played.format.channels, 2);
    ASSERT_EQ(played.format.rate, 48000);

    const QByteArray& heard = played.heard;
    // Silence until the play; no frame of the wave is silent, so the first sound is its start.
    qsizetype start = 0;
    while (start < heard.size() && heard[start] == 0)
        ++start;
    start -= start % 4;
    for (int copy = 0; copy < copies; ++copy) {
        SCOPED_TRACE(copy);
        ASSERT_EQ(heard.mid(start + copy * wave.size(), wave.size()), wave);
    }
}

// As the game starts: the wave opened and played before the sound thread is up, the output
// opened for it then. SDL's audio thread runs from the open on and writes silence for every
// period it finds the device paused, so each of twenty starts' first period must be the wave's
// first samples, not a period of silence put before them.
TEST_F(SdlDeviceTest, EveryStartsFirstPeriodIsTheWavesStart)
{
    // 0.4 s at 48 kHz stereo: a period of 4096 frames, 16 KiB, no frame of it silent.
    const QByteArray wave = test::countingStereoFrames(19200);
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile({test::WavePcm, 2, 48000, 16}, wave)));
    const QString output = path("out.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", output.toUtf8());
    qputenv("SDL_DISKAUDIODELAY", "5");
    constexpr qsizetype period = 4096 * 4;
    // SDL's audio thread starts inside SDL_OpenAudioDevice and may take one turn, a period of
    // silence, in the microseconds before the device's lock is taken: a heavily loaded machine
    // loses that race in about one start in four hundred. Filling the queue while the device ran
    // unlocked lost it in one start in twenty, and in bursts; more than one late start in twenty
    // is taken for that fault, one for the race SDL leaves.
    constexpr int kStarts = 20;
    int late = 0;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE(start);
        QFile::remove(output);
        {
            SdlDevice device;
            ASSERT_TRUE(device.open(path("bgm.wav").toStdString()));
            device.play();
            device.start();
            ASSERT_TRUE(device.waitUntilStarted());
            for (int i = 0; i < 2000 && QFileInfo(output).size() < 2 * period; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.read(period);
        if (first == wave.left(period))
            continue;
        // The race lost: one period of silence, and the wave's start right after it.
        EXPECT_EQ(first, QByteArray(period, '\0'));
        EXPECT_EQ(file.read(period), wave.left(period));
        ++late;
    }
    EXPECT_LE(late, 1) << late << " of " << kStarts << " starts began with a period of silence";
}

// Where the output's rate is not the wave's, one conversion runs on across the seams: what it
// holds back at the end of a pass (a resampler looks ahead) comes out before the next pass's
// start, with no silence and no step between.
TEST_F(SdlDeviceTest, AResampledLoopIsOneUnbrokenSine)
{
    struct Case {
        test::WaveFormat format;
        int frames;
        int cycles;
    };
    // Lengths that are no whole number of the runs SDL's resampler is fed in, so that a put
    // spans each seam.
    const Case cases[] = {{{test::WavePcm, 1, 44100, 16}, 4000, 40},
                          {{test::WavePcm, 1, 22050, 8}, 2000, 20},
                          {{test::WavePcm, 2, 96000, 24}, 9601, 60},
                          // Rates the game converts itself: above the servers' and an odd prime.
                          {{test::WavePcm, 1, 500000, 16}, 100001, 60},
                          {{test::WavePcm, 1, 383987, 16}, 191994, 220}};
    // A second long, so that the output's period is its usual one.
    ASSERT_TRUE(
        test::writeFile(path("first.wav"), test::waveFile({test::WavePcm, 2, 48000, 16}, QByteArray(192000, 1))));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.channels << " channels, " << c.format.rate << " Hz, "
                                        << c.format.bits << " bits");
        ASSERT_TRUE(test::writeFile(path("bgm.wav"),
                                    test::waveFile(c.format, test::seamlessSine(c.format, c.frames, c.cycles))));
        constexpr int copies = 8;
        Played played;
        playLooped(copies, played, false, path("first.wav"));
        ASSERT_FALSE(HasFatalFailure());
        const double hz = double(c.cycles) * c.format.rate / c.frames;
        const test::LoopReport report =
            test::analyseLoop(played.heard, {0x8010, 2, 48000}, hz, double(c.frames) / c.format.rate);
        EXPECT_GT(report.seconds, (copies - 1) * 0.1);
        EXPECT_EQ(report.silentFrames, 0);
        EXPECT_EQ(report.steps, 0) << "worst residual " << report.worst << " against " << report.reference;
    }
}

std::vector<float> floatsOf(const QByteArray& bytes)
{
    std::vector<float> out(static_cast<std::size_t>(bytes.size()) / 4);
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

QByteArray bytesOf(const std::vector<float>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 4));
}

// What the output is handed of a float wave is finite and within full scale: a NaN as silence,
// the rest clamped, in the output's own float format and through a resampler alike, whose
// memory a NaN let in would poison for the rest of the wave.
TEST_F(SdlDeviceTest, AFloatWaveReachesTheOutputFiniteAndWithinFullScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> poison = {nan, inf, -inf, 1e38f, -1e38f, 1.5f, -2.0f, 1.0f, -1.0f};
    for (const bool resampled : {false, true}) {
        SCOPED_TRACE(resampled ? "resampled to 48 kHz" : "in its own format");
        // A 44.1 kHz sine of a tenth of a second with the poison in the middle of its first channel.
        const test::WaveFormat format{test::WaveFloat, 2, 44100, 32};
        std::vector<float> samples = floatsOf(test::seamlessSine(format, 4410, 40));
        for (std::size_t i = 0; i < poison.size(); ++i)
            samples[2000 + 2 * i] = poison[i];
        ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile(format, bytesOf(samples))));
        ASSERT_TRUE(
            test::writeFile(path("first.wav"), test::waveFile({test::WaveFloat, 2, resampled ? 48000u : 44100u, 32},
                                                              QByteArray(96000, 0))));
        Played played;
        playLooped(4, played, false, path("first.wav"));
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<float> heard = floatsOf(played.heard);
        ASSERT_GT(heard.size(), samples.size() * 4);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float f) { return f >= -1.0f && f <= 1.0f; }));
        // The sine goes on after the poison, pass after pass: the last tenth of what was heard
        // before the close still holds sound on both channels.
        const auto loud = std::count_if(heard.end() - 4410, heard.end(), [](float f) { return std::abs(f) > 0.5f; });
        EXPECT_GT(loud, 1000);
        if (!resampled) {
            std::vector<float> kept = samples;
            keepFloatsInRange(kept.data(), kept.size());
            EXPECT_EQ(kept[2000], 0.0f);
            EXPECT_EQ(kept[2002], 1.0f);
            EXPECT_EQ(kept[2004], -1.0f);
            // The output is the wave's own float format: its first copy is heard as kept, byte for byte.
            EXPECT_GE(played.heard.indexOf(bytesOf(kept)), 0);
        }
    }
}

// A wave shorter than a second plays as copies of itself that make a second or more: a play
// stays "playing" that long, so the loop check's restarts come about once a second however
// short the wave, and what is heard is the wave again and again with nothing between. A 1-frame
// wave is its steady value.
TEST_F(SdlDeviceTest, AShortWavePlaysAsASecondOfItsCopies)
{
    struct Case {
        const char* name;
        int frames;
    };
    for (const Case c : {Case{"1 frame", 1}, Case{"64 frames", 64}, Case{"a twentieth of a second", 2400}}) {
        SCOPED_TRACE(c.name);
        const test::WaveFormat format{test::WavePcm, 2, 48000, 16};
        const QByteArray wave = c.frames == 1 ? test::repeatedFrames(QByteArray("\x10\x27\xf0\xd8", 4), 1)
                                              : test::seamlessSine(format, c.frames, 1);
        ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile(format, wave)));
        {
            auto made = test::openDiskDevice(path("quiet.raw"), 1);
            ASSERT_TRUE(made) << made.error().toStdString();
            ASSERT_TRUE((*made)->open(path("bgm.wav").toStdString()));
            ASSERT_TRUE((*made)->waitUntilStarted());
            (*made)->play();
            EXPECT_EQ((*made)->mode(), "playing");
            // A second less what the play queues at once and, to be sure, two periods (of 85 ms)
            // and a margin: a wave's own length, for the shortest, is far less.
            EXPECT_GE((*made)->quietMs(), 500);
        }
        Played played;
        playLooped(96000 / c.frames, played);
        ASSERT_FALSE(HasFatalFailure());
        // The reference residual from the first half second, many copies of a short wave.
        const test::LoopReport report = test::analyseLoop(played.heard, {0x8010, 2, 48000}, 48000.0 / c.frames, 1.0);
        EXPECT_GE(report.seconds, 1.9);
        EXPECT_EQ(report.silentFrames, 0);
        if (c.frames == 1) {
            // Every frame from the first sound to the last is the wave's one frame.
            qsizetype first = played.heard.indexOf(wave);
            ASSERT_GE(first, 0);
            qsizetype last = played.heard.lastIndexOf(wave);
            for (qsizetype i = first; i <= last; i += 4)
                ASSERT_EQ(played.heard.mid(i, 4), wave) << "at byte " << i;
        } else {
            EXPECT_EQ(report.steps, 0) << "worst residual " << report.worst << " against " << report.reference;
        }
    }
}

// One rule picks the output's rate, the same the checker names: a wave's own where the servers
// take it cheaply, otherwise a common rate the game converts to. Either way the wave plays.
TEST_F(SdlDeviceTest, EveryRateTheGameTakesOpensAtTheRulesRate)
{
    struct Case {
        std::uint32_t rate;
        std::uint32_t output;
    };
    const Case cases[] = {{1, 48000},      {7, 44100},      {8000, 8000},    {11025, 11025},
                          {4001, 48000},   {44101, 48000},  {383987, 48000}, {384000, 384000},
                          {384001, 48000}, {705600, 44100}, {999983, 48000}, {1'000'000, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(outputRateFor(c.rate), c.output);
        if (c.rate < 1000)
            continue;
        // A second of sound.
        const test::WaveFormat format{test::WavePcm, 1, c.rate, 16};
        ASSERT_TRUE(
            test::writeFile(path("bgm.wav"), test::waveFile(format, test::seamlessSine(format, int(c.rate), 440))));
        auto made = test::DiskOutput::start(path("out.raw"), 1);
        ASSERT_TRUE(made) << made.error().toStdString();
        共用関数::Module music((*made)->device());
        共用関数::BgmOpen(music, path("bgm.wav"));
        ASSERT_TRUE((*made)->device().waitUntilStarted());
        ASSERT_TRUE((*made)->format());
        EXPECT_EQ((*made)->format()->rate, int(c.output));
        ASSERT_EQ((*made)->format()->frameBytes(), 2) << "the disk driver gives 16-bit mono as asked";
        music.BgmOn = -1;
        const QByteArray heard = (*made)->play(2.5, [&] {
            共用関数::BgmPlay(music);
            EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("playing"));
        });
        const std::vector<std::uint8_t> samples(heard.begin(), heard.end());
        std::size_t first = 0;
        std::size_t last = 0;
        for (std::size_t at = 0; at + 1 < samples.size(); at += 2) {
            if (sampleAt(samples, at) != 0) {
                first = first == 0 && last == 0 ? at : first;
                last = at;
            }
        }
        // The disk driver writes what it is handed: a second at the rule's rate, less what SDL's
        // resampler holds back for the next pass (512 frames of the slower rate, and about as
        // many more going down), far closer to it than 44.1 kHz is to 48.
        const double heldBack = c.rate == c.output ? 0 : 512.0 * std::max(1.0, double(c.output) / c.rate);
        EXPECT_NEAR(double(last - first) / 2 + 1, c.output - heldBack, c.output * 0.03);
    }
}

TEST_F(SdlDeviceTest, MutedTheWaveLoopsOnInSilence)
{
    const QByteArray wave = test::countingStereoFrames(2400);
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), test::waveFile({test::WavePcm, 2, 48000, 16}, wave)));
    Played played;
    playLooped(5, played, true);
    ASSERT_FALSE(HasFatalFailure());
    // The driver wrote on through five copies' worth, every byte of it silence.
    EXPECT_EQ(played.heard.count(char(0)), played.heard.size());
}

// A wave cut to nothing under the game: each pass reads nothing and stops at once, and the loop
// check may wait a second before the next restart; once the file holds sound again it plays.
TEST_F(SdlDeviceTest, AWaveCutToNothingStopsSilentlyAndTheLoopCheckWaits)
{
    // A second: longer than what a play queues at once.
    const QByteArray wave = test::waveFile({test::WavePcm, 2, 48000, 16}, test::countingStereoFrames(48000));
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), wave));
    auto made = test::openDiskDevice(path("out.raw"), 1);
    ASSERT_TRUE(made) << made.error().toStdString();
    共用関数::Module music(**made);
    共用関数::BgmOpen(music, path("bgm.wav"));
    ASSERT_TRUE((*made)->waitUntilStarted());
    music.BgmOn = -1;
    ASSERT_TRUE(QFile::resize(path("bgm.wav"), 0));
    for (int tick = 0; tick < 3; ++tick) {
        bgmLoopCheck(music);
        EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("stopped"));
        EXPECT_TRUE((*made)->stoppedSilent());
        EXPECT_EQ(bgmQuietMs(music), 1000);
    }
    ASSERT_TRUE(test::writeFile(path("bgm.wav"), wave));
    bgmLoopCheck(music);
    EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("playing"));
    EXPECT_FALSE((*made)->stoppedSilent());
    EXPECT_LT(bgmQuietMs(music), 1000);
}

// A data chunk of 3.9 GB, sparse on disk: the wave is read from its file as it plays, so what the
// process holds does not grow with its length, whatever its rate.
TEST_F(SdlDeviceTest, AWaveOfFourGigabytesPlaysInFlatMemory)
{
    const test::WaveFormat formats[] = {{test::WavePcm, 1, 44100, 16}, {test::WavePcm, 2, 48000, 16}};
    auto made = test::openDiskDevice(path("out.raw"), 1);
    ASSERT_TRUE(made) << made.error().toStdString();
    SdlDevice& device = **made;
    const std::string output = path("out.raw").toStdString();
    for (const test::WaveFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.channels << " channels, " << format.rate << " Hz");
        constexpr std::uint32_t dataBytes = 0xf000'0000u;
        const QByteArray header = test::waveFile(format, {}).chopped(4) + QByteArray("\x00\x00\x00\xf0", 4);
        {
            QFile file(path("bgm.wav"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(header) == header.size());
            ASSERT_TRUE(file.resize(header.size() + qint64{dataBytes}));
        }
        // Under AddressSanitizer resident memory also holds the sanitizer's shadow and its
        // quarantine of freed blocks; there its own count of the bytes in use must stay flat.
        const auto held = [] { return test::underAddressSanitizer() ? test::liveHeapBytes() : test::residentBytes(); };
        test::releaseFreeMemory();
        const std::size_t before = held();
        ASSERT_TRUE(device.open(path("bgm.wav").toStdString()));
        ASSERT_TRUE(device.waitUntilStarted());
        device.play();
        ASSERT_EQ(device.mode(), "playing");
        // Hours of sound: the loop check may sleep for nearly all of it.
        EXPECT_GT(device.quietMs(), 3'600'000);
        // Two megabytes heard, several hundred hand-overs from the file.
        const auto wanted = std::filesystem::file_size(output) + 2 * 1024 * 1024;
        for (long i = 0; i < 2'000'000'000 && std::filesystem::file_size(output) < wanted; ++i) {
        }
        ASSERT_GE(std::filesystem::file_size(output), wanted);
        EXPECT_EQ(device.mode(), "playing");
        EXPECT_LT(held(), before + 16 * 1024 * 1024);
        device.close();
    }
}

} // namespace
} // namespace dorokan
