// The music as the replay tool sees it: plays from start-up, loops at each end, silent without a wave.
#include "core/boolean.h"
#include "core/clock.h"
#include "music/mci.h"
#include "music/simulated_device.h"
#include "tests/support/game_folder.h"

#include <QJsonArray>

#include <vector>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

TEST(Music, PlaysFromStartUpAndStartsAgainAtEachEnd)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    game.music(1000);
    Replay r(game.path());
    QJsonObject m = object(r.start(), "music");
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 1);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
    m = object(r.apply(QStringLiteral("wait 2500")), "music");
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 3);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
}

TEST(Music, WithoutAPlayableWaveTheGameRunsSilentWithNoMessage)
{
    const std::pair<const char*, std::string> rows[] = {
        {"no bgm.wav", ""},
        {"not a wave", "this is not a RIFF file at all"},
        {"truncated header", std::string("RIFF\x10\0\0\0WAVEfmt ", 16)},
    };
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("はじめ\n次の行"));
        if (!bytes.empty())
            game.file(QStringLiteral("bgm.wav"), bytes);
        Replay r(game.path());
        QJsonObject s = r.start();
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
        EXPECT_EQ(object(s, "music")[QStringLiteral("mode")].toString(), QString());
        s = r.apply(QStringLiteral("wait 1000"));
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
        EXPECT_TRUE(s[QStringLiteral("messages")].toArray().isEmpty());
        // The story goes on as usual.
        EXPECT_EQ(s[QStringLiteral("text")].toString(), QStringLiteral("\r\nはじめ\r\n次の行▼"));
    }
}

TEST(Music, WithTheFlagOffNothingStartsTheMusic)
{
    GameFolder game;
    game.music(500);
    VirtualClock clock;
    SimulatedDevice device(clock);
    共用関数::Module module(device);
    module.BgmOn = False;
    共用関数::BgmOpen(module, game.path() + QStringLiteral("/bgm.wav"));
    共用関数::BgmPlay(module);
    // The loop check at every 1 ms tick of BgmTim for two seconds: the wave stays stopped.
    for (int ms = 0; ms < 2000; ++ms) {
        clock.advance(1);
        bgmLoopCheck(module);
    }
    EXPECT_EQ(device.plays(), 0);
    EXPECT_EQ(currentModeReply(module.mci), QStringLiteral("stopped"));
}

// The real clock sleeps through the ticks that the loop check says can find nothing to do. The
// virtual clock does the same when told to honour holds, and every state line must come out as
// it does when each 1 ms tick fires: BgmTim enabled at 1 ms, the same mode and the same plays.
TEST(Music, SleepingThroughHeldTicksChangesNoStateLine)
{
    struct Row {
        const char* name;
        int waveMs; // 0: no bgm.wav
        int rate;
    };
    const Row rows[] = {
        {"a wave of 1 s", 1000, 8000},
        {"a wave of 37 ms that does not end on a whole millisecond", 37, 11025},
        {"no wave", 0, 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
        if (row.waveMs > 0)
            game.music(row.waveMs, row.rate);
        // One game at a time: the music's command strings drive one device.
        auto play = [&](bool honourHolds) {
            Replay r(game.path());
            r.session().clock().honourHolds(honourHolds);
            std::vector<QJsonObject> lines{r.start()};
            for (int ms = 1; ms <= 2600; ++ms)
                lines.push_back(r.apply(QStringLiteral("wait 1")));
            return lines;
        };
        const std::vector<QJsonObject> ticking = play(false);
        const std::vector<QJsonObject> sleeping = play(true);
        ASSERT_EQ(ticking.size(), sleeping.size());
        for (std::size_t ms = 0; ms < ticking.size(); ++ms) {
            ASSERT_EQ(ticking[ms], sleeping[ms]) << "at " << ms << " ms";
            ASSERT_EQ(sleeping[ms][QStringLiteral("timers")].toObject()[QStringLiteral("BgmTim")].toObject(),
                      (QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("interval"), 1}}));
        }
    }
}

// With the held ticks left out, the wave still starts again at the very tick at which the device
// first reports that it has stopped.
TEST(Music, WhileSleepingTheLoopRestartsAtTheFirstTickAfterTheStop)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    game.music(1000);
    Replay r(game.path());
    r.session().clock().honourHolds(true);
    r.start();
    QJsonObject m = object(r.apply(QStringLiteral("wait 999")), "music");
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 1);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
    m = object(r.apply(QStringLiteral("wait 1")), "music");
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 2);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
    m = object(r.apply(QStringLiteral("wait 1000")), "music");
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 3);
}

} // namespace
} // namespace dorokan::test
