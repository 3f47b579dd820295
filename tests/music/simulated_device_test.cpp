// The simulated device on a virtual clock: how long each wave plays and how often it restarts.
#include "core/clock.h"
#include "music/mci.h"
#include "music/simulated_device.h"
#include "tests/music/test_waves.h"

#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace dorokan {
namespace {

// Checks when a simulated wave starts, ends and starts again, against a clock that the tests
// advance themselves. A test writes a wave into the temporary folder, opens it through the game's
// own music calls, then compares the device's play count and mode reply at chosen milliseconds.
// Time passes in two ways: tickUntil runs the loop check after each millisecond, so an ended wave
// restarts, while advancing m_clock directly runs no check and lets the wave stay stopped.
class SimulatedDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_music.emplace(m_device);
    }

    // A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the path comes back either way.
    QString writeWave(const QString& name, const test::WaveFormat& format, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(test::writeFile(path, test::waveFile(format, data)));
        return path;
    }

    // The game's start-up: open, BgmOn True, play.
    void startMusic(const QString& path)
    {
        共用関数::BgmOpen(*m_music, path);
        // Must come before BgmPlay: with BgmOn left unset, neither BgmPlay nor later ticks start
        // the wave.
        m_music->BgmOn = -1;
        共用関数::BgmPlay(*m_music);
    }

    // The 1 ms ticks of BgmTim from just after now up to and including untilMs.
    void tickUntil(std::int64_t untilMs)
    {
        // untilMs is a time on the clock, not a duration; one already reached runs no tick.
        while (m_clock.nowMs() < untilMs) {
            m_clock.advance(1);
            bgmLoopCheck(*m_music);
        }
    }

    QTemporaryDir m_dir;
    VirtualClock m_clock;
    // Declared between the clock it is built from and the module that uses it, so destruction in
    // reverse order takes the module down first.
    SimulatedDevice m_device{m_clock};
    std::optional<共用関数::Module> m_music;
};

TEST_F(SimulatedDeviceTest, AOneSecondWaveIsStartedAgainAtEachEnd)
{
    // 8000 frames at 8000 Hz last 1000 ms. The explicit length 2 keeps the frame's leading NUL
    // from ending it.
    startMusic(writeWave(QStringLiteral("bgm.wav"), {test::WavePcm, 1, 8000, 16},
                         test::repeatedFrames(QByteArray("\x00\x10", 2), 8000)));
    EXPECT_EQ(m_device.plays(), 1);
    tickUntil(999);
    EXPECT_EQ(m_device.plays(), 1);
    tickUntil(1000);
    EXPECT_EQ(m_device.plays(), 2);
    // The second play ends at 2000 and the third would last until 3000, so 2500 falls inside the
    // third.
    tickUntil(2500);
    EXPECT_EQ(m_device.plays(), 3);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("playing"));
}

TEST_F(SimulatedDeviceTest, KnowsHowLongEachFormatPlays)
{
    for (const test::WaveCase& c : test::waveCases()) {
        SCOPED_TRACE(c.name);
        m_music.emplace(m_device);
        startMusic(writeWave(QStringLiteral("bgm.wav"), c.format, test::repeatedFrames(c.frame, c.frames)));
        // Advancing without ticks keeps the loop check from restarting the wave: 4410 frames at
        // 44100 Hz still play at 99 ms and are stopped at 100.
        m_clock.advance(c.stopsAtMs - 1);
        EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("playing"));
        m_clock.advance(1);
        EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("stopped"));
    }
}

TEST_F(SimulatedDeviceTest, ABlockAlignmentOfOneSampleStillPlaysWholeFrames)
{
    // As SDL reads it: the header says a block is one 16-bit sample, the sound is in stereo frames.
    QByteArray bytes = test::waveFile({test::WavePcm, 2, 8000, 16}, test::repeatedFrames(QByteArray(4, '\x10'), 8000));
    // The block alignment, low byte first, changes from 4 to 2. Counted in 2-byte blocks the 32000
    // bytes would last 2000 ms; in stereo frames they last 1000.
    bytes[32] = 2;
    bytes[33] = 0;
    ASSERT_TRUE(test::writeFile(m_dir.filePath(QStringLiteral("bgm.wav")), bytes));
    startMusic(m_dir.filePath(QStringLiteral("bgm.wav")));
    EXPECT_EQ(m_device.plays(), 1);
    m_clock.advance(999);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("playing"));
    m_clock.advance(1);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("stopped"));
}

TEST_F(SimulatedDeviceTest, WithoutAPlayableWaveNothingPlays)
{
    ASSERT_TRUE(test::writeFile(m_dir.filePath(QStringLiteral("text.wav")), "RIFF but nothing more"));
    // The first 36 bytes are the 12-byte RIFF header and the 24-byte fmt chunk, so the data chunk
    // is cut off entirely.
    ASSERT_TRUE(test::writeFile(m_dir.filePath(QStringLiteral("nodata.wav")),
                                test::waveFile({test::WavePcm, 1, 8000, 16}, {}).left(36)));
    const QString paths[] = {m_dir.filePath(QStringLiteral("missing.wav")), m_dir.filePath(QStringLiteral("text.wav")),
                             m_dir.filePath(QStringLiteral("nodata.wav"))};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        m_music.emplace(m_device);
        startMusic(path);
        tickUntil(m_clock.nowMs() + 100);
        EXPECT_EQ(m_device.plays(), 0);
        // An empty reply means no wave is open; an opened wave at rest replies "stopped".
        EXPECT_EQ(currentModeReply(m_music->mci), QString());
    }
}

TEST_F(SimulatedDeviceTest, AReopenedWaveWaitsForTheNextTick)
{
    const QString path =
        writeWave(QStringLiteral("bgm.wav"), {test::WavePcm, 1, 8000, 8}, test::repeatedFrames("\x80", 8000));
    startMusic(path);
    tickUntil(10);
    // The wave lasts a second, so at 10 ms only the reopening can have stopped it, and the start
    // at 11 is not a loop at its end.
    共用関数::BgmOpen(*m_music, path);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("stopped"));
    EXPECT_EQ(m_device.plays(), 1);
    tickUntil(11);
    EXPECT_EQ(m_device.plays(), 2);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("playing"));
}

TEST_F(SimulatedDeviceTest, BgmOnFalseNeverStartsTheMusic)
{
    // 80 frames last 10 ms, so the 100 ticks below would leave room for several restarts.
    共用関数::BgmOpen(
        *m_music, writeWave(QStringLiteral("bgm.wav"), {test::WavePcm, 1, 8000, 8}, test::repeatedFrames("\x80", 80)));
    共用関数::BgmPlay(*m_music);
    tickUntil(100);
    EXPECT_EQ(m_device.plays(), 0);
    EXPECT_EQ(currentModeReply(m_music->mci), QStringLiteral("stopped"));
}

} // namespace
} // namespace dorokan
