// The loop check and the music operations, seen from the device: what reaches it and when.
#include "music/mci.h"
#include "tests/music/recording_device.h"

#include <gtest/gtest.h>

namespace dorokan {
namespace {

using Calls = std::vector<std::string>;

class LoopCheckTest : public testing::Test {
protected:
    // Opens a wave under the alias and forgets what that sent, so a test sees only its own calls.
    void openMusic()
    {
        共用関数::BgmOpen(m_music, QStringLiteral("/music/bgm.wav"));
        m_device.calls.clear();
    }

    test::RecordingDevice m_device;
    共用関数::Module m_music{m_device};
};

TEST_F(LoopCheckTest, RestartsOnlyOnAStopWhileBgmOnIsTrue)
{
    const Calls restart = {"mode", "seek", "seek", "play"};
    const Calls queryOnly = {"mode"};
    struct Case {
        const char* reply;
        std::int16_t bgmOn;
        Calls expected;
    };
    const Case cases[] = {
        {"stopped", -1, restart},
        {"STOPPED", -1, restart},
        {"Stopped", -1, restart},
        {"stoppedXYZ", -1, restart},
        {"stopped and more than fits", -1, restart},
        {"stoppe", -1, queryOnly},
        {" stopped", -1, queryOnly},
        {"playing", -1, queryOnly},
        {"paused", -1, queryOnly},
        {"seeking", -1, queryOnly},
        {"not ready", -1, queryOnly},
        {"", -1, queryOnly},
        {"stopped", 0, queryOnly},
        // Both tests compare with True; any other value is not True.
        {"stopped", 1, queryOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reply \"" << c.reply << "\", BgmOn " << c.bgmOn);
        共用関数::Module music(m_device);
        共用関数::BgmOpen(music, QStringLiteral("/music/bgm.wav"));
        m_device.calls.clear();
        m_device.reply = c.reply;
        music.BgmOn = c.bgmOn;
        bgmLoopCheck(music);
        EXPECT_EQ(m_device.calls, c.expected);
    }
}

TEST_F(LoopCheckTest, AFailedQueryIsNeverAStop)
{
    m_device.openFails = true;
    共用関数::BgmOpen(m_music, QStringLiteral("/music/missing.wav"));
    EXPECT_EQ(m_device.calls, Calls{"open /music/missing.wav"});
    m_device.calls.clear();
    m_music.BgmOn = -1;
    共用関数::BgmPlay(m_music);
    for (int tick = 0; tick < 3; ++tick)
        bgmLoopCheck(m_music);
    // Nothing is open under the alias, so no command reaches the device at all.
    EXPECT_EQ(m_device.calls, Calls{});
    EXPECT_EQ(currentModeReply(m_music.mci), QString());
}

TEST_F(LoopCheckTest, BgmPlaySendsNothingWhileBgmOnIsFalse)
{
    openMusic();
    共用関数::BgmPlay(m_music);
    EXPECT_EQ(m_device.calls, Calls{});
    m_music.BgmOn = -1;
    共用関数::BgmPlay(m_music);
    EXPECT_EQ(m_device.calls, Calls{"play"});
}

TEST_F(LoopCheckTest, BgmOpenClosesWhatIsOpenFirst)
{
    共用関数::BgmOpen(m_music, QStringLiteral("/music/a.wav"));
    共用関数::BgmOpen(m_music, QStringLiteral("/music/b.wav"));
    EXPECT_EQ(m_device.calls, (Calls{"open /music/a.wav", "close", "open /music/b.wav"}));
}

TEST_F(LoopCheckTest, BgmCloseWithNothingOpenChangesNothing)
{
    共用関数::BgmClose(m_music);
    EXPECT_EQ(m_device.calls, Calls{});
    openMusic();
    共用関数::BgmClose(m_music);
    共用関数::BgmClose(m_music);
    EXPECT_EQ(m_device.calls, Calls{"close"});
}

TEST_F(LoopCheckTest, EachModuleKeepsItsOwnStateOnTheDevice)
{
    openMusic();
    m_music.BgmOn = -1;
    // A second window's module starts afresh: nothing open under its alias, the flag off.
    共用関数::Module other(m_device);
    EXPECT_EQ(other.BgmOn, 0);
    EXPECT_EQ(currentModeReply(other.mci), QString());
    bgmLoopCheck(other);
    EXPECT_EQ(m_device.calls, Calls{});
    // and the first keeps its own.
    EXPECT_EQ(m_music.BgmOn, -1);
    m_device.reply = "playing";
    EXPECT_EQ(currentModeReply(m_music.mci), QStringLiteral("playing"));
}

} // namespace
} // namespace dorokan
