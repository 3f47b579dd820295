// The music as the replay tool sees it: plays from start-up, loops at each end, silent without a wave.
#include "core/boolean.h"
#include "music/mci.h"
#include "tests/support/game_folder.h"
#include "tests/support/state_access.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

QJsonObject music(const QJsonObject& s)
{
    return s[QStringLiteral("music")].toObject();
}

TEST(Music, PlaysFromStartUpAndStartsAgainAtEachEnd)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    game.music(1000);
    Replay r(game.path());
    QJsonObject m = music(r.start());
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 1);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
    m = music(r.apply(QStringLiteral("wait 2500")));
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
        EXPECT_EQ(music(s)[QStringLiteral("plays")].toInt(), 0);
        EXPECT_EQ(music(s)[QStringLiteral("mode")].toString(), QString());
        s = r.apply(QStringLiteral("wait 1000"));
        EXPECT_EQ(music(s)[QStringLiteral("plays")].toInt(), 0);
        EXPECT_TRUE(s[QStringLiteral("messages")].toArray().isEmpty());
        // The story goes on as usual.
        EXPECT_EQ(s[QStringLiteral("text")].toString(), QStringLiteral("\r\nはじめ\r\n次の行▼"));
    }
}

TEST(Music, WithTheFlagOffNothingStartsTheMusic)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    game.music(500);
    Replay r(game.path());
    r.start();
    共用関数::Module& module = StateAccess::music(r.frm());
    module.BgmOn = False;
    共用関数::BgmOpen(module, game.path() + QStringLiteral("/bgm.wav"));
    共用関数::BgmPlay(module);
    const QJsonObject m = music(r.apply(QStringLiteral("wait 2000")));
    // Only the play at start-up: the reopened wave stays stopped, and the loop check leaves it.
    EXPECT_EQ(m[QStringLiteral("plays")].toInt(), 1);
    EXPECT_EQ(m[QStringLiteral("mode")].toString(), QStringLiteral("stopped"));
}

} // namespace
} // namespace dorokan::test
