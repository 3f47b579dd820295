// Keys, the backlog, mute and help, played through the replay tool beside their mouse twins.
#include "app/conveniences.h"
#include "story/backlog.h"
#include "tests/support/game_folder.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace dorokan::test {
namespace {

// Eight lines make two pages of four; then the mini-game.
const QString kTwoPages = QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八");

// The state without the event's own text, to compare two ways of getting there.
std::string withoutEvent(QJsonObject s)
{
    s.remove(QStringLiteral("event"));
    return QJsonDocument(s).toJson(QJsonDocument::Compact).toStdString();
}

// Runs the same lead-in on two games, then each its own events, and compares every state line
// after them and after the timers have had their say.
void expectTwins(const QString& leadIn, const QString& keys, const QString& mouse)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay byKey(game.path());
    Replay byMouse(game.path());
    byKey.start();
    byMouse.start();
    byKey.run(leadIn);
    byMouse.run(leadIn);
    const QStringList k = keys.split(QLatin1Char('\n'));
    const QStringList m = mouse.split(QLatin1Char('\n'));
    ASSERT_EQ(k.size(), m.size());
    for (qsizetype i = 0; i < k.size(); ++i) {
        SCOPED_TRACE(k[i].toStdString());
        EXPECT_EQ(withoutEvent(byKey.apply(k[i])), withoutEvent(byMouse.apply(m[i])));
    }
    for (const char* wait : {"wait 1", "wait 150", "wait 1000", "wait 5000"})
        EXPECT_EQ(withoutEvent(byKey.apply(QString::fromLatin1(wait))),
                  withoutEvent(byMouse.apply(QString::fromLatin1(wait))))
            << wait;
}

TEST(Keys, EachKeyDoesWhatItsMouseTwinDoes)
{
    const QString atPageEnd = QStringLiteral("wait 1000");
    const QString inMiniGame = QStringLiteral("rclick\nwait 100\nrandom 0.5 0.5 0.5 0.5");
    const QString atSecondPageEnd = QStringLiteral("wait 1000\nclick\nwait 1000");
    struct Row {
        const char* what;
        QString leadIn;
        const char* keys;
        const char* mouse;
    };
    const Row rows[] = {
        {"Return mid-page", QString(), "key Return", "click"},
        {"Return at a page end", atPageEnd, "key Return", "click"},
        {"Enter at a page end", atPageEnd, "key Enter", "click"},
        {"Space at a page end", atPageEnd, "key Space", "click"},
        {"PageDown at a page end", atPageEnd, "key PageDown", "click"},
        {"Down mid-page", QString(), "key Down", "click"},
        {"Return in skip mode", QStringLiteral("press right"), "key Return", "click"},
        {"Ctrl held mid-page", QString(), "keydown Ctrl", "press right"},
        {"Ctrl held at a page end", atPageEnd, "keydown Ctrl", "rclick"},
        {"Ctrl let go", atPageEnd, "keydown Ctrl\nwait 3\nkeyup Ctrl", "rclick\nwait 3\npress left"},
        {"Tab at a page end", atPageEnd, "key Tab", "rclick"},
        {"Tab twice", QString(), "key Tab\nwait 2\nkey Tab", "press right\nwait 2\npress left"},
        {"PageUp reads back", atSecondPageEnd, "key PageUp", "wheel up"},
        {"Up, then Down forward past the newest", atSecondPageEnd, "key Up\nkey Down", "wheel up\nwheel down"},
        {"Return out of the backlog", atSecondPageEnd, "key Up\nkey Return", "wheel up\nclick"},
        {"Space out of the backlog", atSecondPageEnd, "key Up\nkey Space", "wheel up\nrclick"},
        {"1 sleeps", inMiniGame, "key 1", "button 0"},
        {"2 digs", inMiniGame, "key 2", "button 1"},
        {"3 hides, then 2 finds the hole covered", inMiniGame, "key 3\nkey 2", "button 2\nbutton 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectTwins(row.leadIn, QString::fromUtf8(row.keys), QString::fromUtf8(row.mouse));
    }
}

TEST(Keys, CtrlHeldSkipsAndLettingGoReadsAgain)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二\n十三"));
    Replay r(game.path());
    r.start();
    QJsonObject s = r.run(QStringLiteral("wait 1000\nkeydown Ctrl\nwait 5"));
    // Past the page end at 四 and on through the one at 八 without a click.
    EXPECT_TRUE(s[QStringLiteral("skip")].toBool());
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\n九\r\n十"));
    s = r.run(QStringLiteral("keyup Ctrl\nwait 1000"));
    EXPECT_FALSE(s[QStringLiteral("skip")].toBool());
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\n九\r\n十\r\n十一\r\n十二▼"));
    // The page holds again.
    EXPECT_EQ(str(r.apply(QStringLiteral("wait 1000")), "text"), str(s, "text"));
}

TEST(Keys, WhileThePanelIsShownOnlyTheButtonKeysAct)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一"));
    Replay r(game.path());
    r.start();
    const QJsonObject mini = r.run(QStringLiteral("click"));
    ASSERT_TRUE(mini[QStringLiteral("panel")].toBool());
    for (const char* event :
         {"key Return", "key Enter", "key Space", "key PageDown", "key PageUp", "key Down", "key Up", "key Tab",
          "key Escape", "keydown Ctrl", "keyup Ctrl", "wheel up", "wheel down"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(withoutEvent(r.apply(QString::fromLatin1(event))), withoutEvent(mini));
    }

    // A disabled dig and a hidden sleep button take no key; a caption of "Dorokan" shows that no
    // gauge has moved.
    r.run(QStringLiteral("key 3"));
    r.frm().ComStr[0]->setVisible(false);
    const QJsonObject covered = r.apply(QStringLiteral("random 0.5 0.5"));
    ASSERT_FALSE(covered[QStringLiteral("dig")].toBool());
    for (const char* event : {"key 2", "key 1"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(withoutEvent(r.apply(QString::fromLatin1(event))), withoutEvent(covered));
    }
    EXPECT_EQ(r.apply(QStringLiteral("key 3"))[QStringLiteral("dig")].toBool(), true);
    EXPECT_EQ(r.apply(QStringLiteral("key 2"))[QStringLiteral("caption")].toString(), QStringLiteral("0"));
}

TEST(Keys, AHeldKeyActsOnceHoweverLongItRepeats)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay r(game.path());
    r.start();
    const QJsonObject waiting = r.apply(QStringLiteral("wait 1000"));
    for (int i = 0; i < 5; ++i) {
        r.frm().frm.userKey(Key::Return, false, true);
        r.frm().frm.userKey(Key::Return, true, true);
    }
    const QJsonObject after =
        QJsonDocument::fromJson(r.session().stateLine(QStringLiteral("repeat")).toUtf8()).object();
    EXPECT_EQ(withoutEvent(after), withoutEvent(waiting));
}

// Three pages over two scripts: 一 to 四, 五 to 八, then 九 to 十二 in the next script.
class BacklogTest : public testing::Test {
protected:
    void SetUp() override
    {
        game.script(QStringLiteral("opn"), kTwoPages + QStringLiteral("\n>ive b"));
        game.script(QStringLiteral("b"), QStringLiteral("九\n十\n十一\n十二\n十三"));
        r = std::make_unique<Replay>(game.path());
        r->start();
    }
    QString shown() { return r->frm().Lbl.shownText(); }
    QJsonValue back(const QJsonObject& s) { return s[QStringLiteral("backlog")]; }

    GameFolder game;
    std::unique_ptr<Replay> r;
};

TEST_F(BacklogTest, ReadsBackAcrossScriptsAndReturnsToTheWaitingPageExactly)
{
    r->apply(QStringLiteral("wait 1000"));
    // Nothing before the first page.
    EXPECT_EQ(back(r->apply(QStringLiteral("wheel up"))), QJsonValue(false));
    const QJsonObject waiting = r->run(QStringLiteral("click\nwait 1000\nclick\nwait 1000"));
    ASSERT_EQ(str(waiting, "text"), QStringLiteral("\r\n九\r\n十\r\n十一\r\n十二▼"));
    ASSERT_EQ(waiting[QStringLiteral("open")].toString(), QStringLiteral("txt/b.dat"));

    struct Step {
        const char* event;
        QJsonValue backlog;
        const char* shown;
    };
    const Step steps[] = {
        {"wheel up", 1, "◀ 1\r\n五\r\n六\r\n七\r\n八"},
        {"key PageUp", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"},
        {"key Up", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"},      // the oldest page stays
        {"wait 5000", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"},   // the reader waits meanwhile
        {"press right", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"}, // and no press changes its mode
        {"key Tab", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"},
        {"keydown Ctrl", 2, "◀ 2\r\n一\r\n二\r\n三\r\n四"},
        {"wheel down", 1, "◀ 1\r\n五\r\n六\r\n七\r\n八"},
        {"key Down", false, "\r\n九\r\n十\r\n十一\r\n十二▼"}, // forward past the newest
        {"wheel up", 1, "◀ 1\r\n五\r\n六\r\n七\r\n八"},
        {"click", false, "\r\n九\r\n十\r\n十一\r\n十二▼"},
        {"key PageUp", 1, "◀ 1\r\n五\r\n六\r\n七\r\n八"},
        {"key Return", false, "\r\n九\r\n十\r\n十一\r\n十二▼"},
        {"key Up", 1, "◀ 1\r\n五\r\n六\r\n七\r\n八"},
        {"key Escape", false, "\r\n九\r\n十\r\n十一\r\n十二▼"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        QJsonObject s = r->apply(QString::fromLatin1(step.event));
        EXPECT_EQ(back(s), step.backlog);
        EXPECT_EQ(shown(), QString::fromUtf8(step.shown));
        EXPECT_EQ(r->frm().Lbl.asideShown(), step.backlog != QJsonValue(false));
        // Underneath, the waiting page is untouched: only the time and the backlog differ.
        s[QStringLiteral("t")] = waiting[QStringLiteral("t")];
        s[QStringLiteral("backlog")] = false;
        EXPECT_EQ(withoutEvent(s), withoutEvent(waiting));
    }
    // And reading goes on from there as if the backlog had never been shown.
    EXPECT_EQ(str(r->apply(QStringLiteral("click")), "text"), QStringLiteral("\r\n十三▼"));
}

TEST_F(BacklogTest, APageReadBackIsShownFainter)
{
    // The reddest the message area gets: the text is (0, 100, 255) on white, so the waiting page
    // has pixels with almost no red, and a fainter page has none of those.
    const auto leastRed = [&] {
        const QImage shot = r->frm().frm.snapshot();
        int least = 255;
        for (int y = shot.height() / 2; y < shot.height(); ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x)
                least = std::min(least, qRed(shot.pixel(x, y)));
        return least;
    };
    r->run(QStringLiteral("wait 1000\nclick\nwait 1000"));
    EXPECT_LT(leastRed(), 60);
    r->apply(QStringLiteral("wheel up"));
    EXPECT_GT(leastRed(), 100);
    r->apply(QStringLiteral("click"));
    EXPECT_LT(leastRed(), 60);
}

TEST_F(BacklogTest, IsRefusedUnlessThePageWaits)
{
    // Lines still appearing.
    QJsonObject s = r->run(QStringLiteral("wait 1000\nclick\nwait 100"));
    ASSERT_EQ(s[QStringLiteral("mark")].toString(), QString());
    for (const char* event : {"wheel up", "key PageUp", "key Up"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(back(r->apply(QString::fromLatin1(event))), QJsonValue(false));
        EXPECT_FALSE(r->frm().Lbl.asideShown());
    }
    // Skipping: the page end is shown, but nothing waits there.
    s = r->run(QStringLiteral("wait 1000\npress right"));
    ASSERT_TRUE(str(s, "text").endsWith(QStringLiteral("八▼")));
    EXPECT_EQ(back(r->apply(QStringLiteral("wheel up"))), QJsonValue(false));
    // The panel shown.
    s = r->run(QStringLiteral("rclick\nwait 5\nwait 1000\nrclick\nwait 100"));
    ASSERT_TRUE(s[QStringLiteral("panel")].toBool());
    EXPECT_EQ(back(r->apply(QStringLiteral("wheel up"))), QJsonValue(false));
    EXPECT_FALSE(r->frm().Lbl.asideShown());
}

TEST(Backlog, KeepsTheLastPagesAndCutsEndlessOnes)
{
    Backlog b;
    for (int i = 0; i < 250; ++i)
        b.add(QString::number(i));
    ASSERT_EQ(b.size(), Backlog::kPages);
    EXPECT_EQ(b.back(0), QStringLiteral("249"));
    EXPECT_EQ(b.back(Backlog::kPages - 1), QStringLiteral("50"));
    b.add(QString(1'000'000, QLatin1Char('x')));
    EXPECT_EQ(b.back(0).size(), Backlog::kPageChars);
}

TEST(Mute, MIsRememberedBetweenRunsAndLeavesTheMusicPlaying)
{
    QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一"));
    game.music(1000);
    const bool want[] = {false, true, false};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Replay r(game.path());
        const QJsonObject s = r.start();
        EXPECT_EQ(s[QStringLiteral("muted")].toBool(), want[run]);
        EXPECT_EQ(r.session().sound().muted(), want[run]);
        if (run == 2)
            break;
        const QJsonObject m = r.apply(QStringLiteral("key M"));
        EXPECT_EQ(m[QStringLiteral("muted")].toBool(), !want[run]);
        EXPECT_EQ(r.session().sound().muted(), !want[run]);
        // The music's commands and its loop go on as before.
        EXPECT_EQ(m[QStringLiteral("music")], s[QStringLiteral("music")]);
        EXPECT_EQ(r.apply(QStringLiteral("wait 2500"))[QStringLiteral("music")].toObject()[QStringLiteral("plays")], 3);
    }
    qputenv("XDG_CONFIG_HOME", before);
}

TEST(Help, F1AndQuestionMarkShowTheControls)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay r(game.path());
    const QJsonObject start = r.start();
    for (const char* event : {"key F1", "key ?"}) {
        SCOPED_TRACE(event);
        QJsonObject s = r.apply(QString::fromLatin1(event));
        EXPECT_EQ(s[QStringLiteral("messages")].toArray(), QJsonArray{Conveniences::helpText()});
        s[QStringLiteral("messages")] = QJsonArray();
        EXPECT_EQ(withoutEvent(s), withoutEvent(start));
    }
    for (const char* word : {"Enter", "Ctrl", "Tab", "PageUp", "M", "F1", "寝る"})
        EXPECT_TRUE(Conveniences::helpText().contains(QString::fromUtf8(word))) << word;
}

} // namespace
} // namespace dorokan::test
