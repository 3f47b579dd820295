// Keys, the backlog, mute and help, played through the replay tool beside their mouse twins, and
// what a screen reader hears of the gauges.
#include "app/conveniences.h"
#include "core/clock.h"
#include "story/backlog.h"
#include "tests/support/game_folder.h"
#include "toolkit/toolkit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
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

    // A disabled dig takes no key (a hidden button takes none either: the key ends in the
    // button's own click, below); a caption of "Dorokan" shows that no gauge has moved.
    r.run(QStringLiteral("key 3"));
    const QJsonObject covered = r.apply(QStringLiteral("random 0.5 0.5"));
    ASSERT_FALSE(covered[QStringLiteral("dig")].toBool());
    EXPECT_EQ(withoutEvent(r.apply(QStringLiteral("key 2"))), withoutEvent(covered));
    EXPECT_EQ(r.apply(QStringLiteral("key 3"))[QStringLiteral("dig")].toBool(), true);
    EXPECT_EQ(r.apply(QStringLiteral("key 2"))[QStringLiteral("caption")].toString(), QStringLiteral("0"));
}

// Whoever asks for a click (the mouse, a key, a screen reader's action, the replay tool), it ends
// in Button::click, which acts only for a button the player can see, on a panel that is shown.
TEST(Buttons, ActOnlyWhileThePanelIsShownAndTheyAreEnabled)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一\n二"));
    Replay r(game.path());
    const QJsonObject story = r.start();
    ASSERT_FALSE(story[QStringLiteral("panel")].toBool());
    // The panel hidden while the story is read: the buttons are laid out "visible" in it, but
    // no click on them does anything; a caption of "Dorokan" shows that no gauge has moved.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        r.frm().userClickButton(i);
        EXPECT_EQ(withoutEvent(r.apply(QStringLiteral("button %1").arg(i))), withoutEvent(story));
    }
    EXPECT_EQ(withoutEvent(r.apply(QStringLiteral("wait 0"))), withoutEvent(story));

    QJsonObject s = r.run(QStringLiteral("wait 1000\nclick\nrandom 0.5 0.5 0.5 0.5"));
    ASSERT_TRUE(s[QStringLiteral("panel")].toBool());
    // The dig while it is disabled does nothing either.
    r.frm().userClickButton(2);
    s = r.apply(QStringLiteral("wait 0"));
    ASSERT_FALSE(s[QStringLiteral("dig")].toBool());
    r.frm().userClickButton(1);
    EXPECT_EQ(withoutEvent(r.apply(QStringLiteral("wait 0"))), withoutEvent(s));
    EXPECT_EQ(str(s, "caption"), QStringLiteral("Dorokan"));
    // Shown and enabled, they act.
    r.frm().userClickButton(0);
    EXPECT_EQ(str(r.apply(QStringLiteral("wait 0")), "caption"), QStringLiteral("0"));
}

TEST(Buttons, AHiddenOneOrOneOnAHiddenPanelOrADisabledOneTakesNoClick)
{
    struct Row {
        bool panelShown;
        bool buttonShown;
        bool enabled;
        int clicks;
    };
    const Row rows[] = {
        {true, true, true, 1},  {false, true, true, 0},   {true, false, true, 0},
        {true, true, false, 0}, {false, false, false, 0},
    };
    VirtualClock clock;
    ToolkitContext ctx{ScreenInfo{}, false, false};
    Window window(ctx);
    PictureBox panel(ctx, window, true);
    Button button(ctx, panel);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "panel " << row.panelShown << ", button " << row.buttonShown << ", enabled "
                                        << row.enabled);
        panel.setVisible(row.panelShown);
        button.setVisible(row.buttonShown);
        button.setEnabled(row.enabled);
        clicks = 0;
        button.click();
        EXPECT_EQ(clicks, row.clicks);
    }
}

TEST(Keys, AHeldKeyActsOnceHoweverLongItRepeats)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay r(game.path());
    r.start();
    const QJsonObject waiting = r.apply(QStringLiteral("wait 1000"));
    for (int i = 0; i < 5; ++i) {
        r.frm().userKey(Key::Return, false, true);
        r.frm().userKey(Key::Return, true, true);
    }
    const QJsonObject after =
        QJsonDocument::fromJson(r.session().stateLine(QStringLiteral("repeat")).toUtf8()).object();
    EXPECT_EQ(withoutEvent(after), withoutEvent(waiting));
    // Where the window system sends a held key's repeats as presses alone, unmarked (XKB's
    // detectable auto-repeat), the first acts and the rest find the key down; once it is let go,
    // the next press acts again.
    const struct {
        const char* what;
        const char* events;
        int pages;
    } rows[] = {
        {"Return held", "keydown Return\nkeydown Return\nkeydown Return\nkeyup Return", 1},
        {"Space held, then pressed again", "keydown Space\nkeydown Space\nkeyup Space\nkeydown Space", 2},
        {"Return held, Space pressed meanwhile", "keydown Return\nkey Space\nkeydown Return", 2},
        {"a release with no press before it", "keyup Return\nkeydown Return\nkeydown Return", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder many;
        many.script(QStringLiteral("opn"), QStringLiteral("一\n\n二\n\n三\n\n四\n\n五"));
        Replay held(many.path());
        held.start();
        const QString first = str(held.apply(QStringLiteral("wait 1000")), "text");
        const QString turned = str(held.run(QString::fromLatin1(row.events)), "text");
        EXPECT_EQ(turned, row.pages == 1 ? QStringLiteral("\r\n二▼") : QStringLiteral("\r\n三▼"))
            << first.toStdString();
    }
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
    QString shown() { return r->frm().snapshot().shownText; }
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
        EXPECT_EQ(r->frm().snapshot().aside, step.backlog != QJsonValue(false));
        // Underneath, the waiting page is untouched: only the time and the backlog differ.
        s[QStringLiteral("t")] = waiting[QStringLiteral("t")];
        s[QStringLiteral("backlog")] = false;
        EXPECT_EQ(withoutEvent(s), withoutEvent(waiting));
    }
    // And reading goes on from there as if the backlog had never been shown.
    EXPECT_EQ(str(r->apply(QStringLiteral("click")), "text"), QStringLiteral("\r\n十三▼"));
}

// WCAG's contrast ratio of a colour against white.
double contrastOnWhite(QRgb c)
{
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    return 1.05 / (l + 0.05);
}

TEST_F(BacklogTest, APageReadBackIsGreyAndAsReadableAsTheLiveText)
{
    // The darkest pixel of the message area is the text's own colour, at the core of its strokes.
    const auto darkest = [&] {
        const QImage shot = r->frm().clientImage();
        QRgb best = qRgb(255, 255, 255);
        for (int y = shot.height() / 2; y < shot.height(); ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < qGray(best))
                    best = shot.pixel(x, y);
        return best;
    };
    r->run(QStringLiteral("wait 1000\nclick\nwait 1000"));
    const QRgb live = darkest();
    EXPECT_EQ(live, qRgb(0, 100, 255));
    r->apply(QStringLiteral("wheel up"));
    const QRgb past = darkest();
    // Grey at a glance beside the blue, and at least 4.5:1 against the white, as text needs.
    EXPECT_EQ(qRed(past), qBlue(past));
    EXPECT_EQ(qGreen(past), qBlue(past));
    EXPECT_GE(contrastOnWhite(past), 4.5);
    EXPECT_GE(contrastOnWhite(live), 4.5);
    std::printf("contrast on white: the live text %.2f:1, a page read back %.2f:1\n", contrastOnWhite(live),
                contrastOnWhite(past));
    r->apply(QStringLiteral("click"));
    EXPECT_EQ(darkest(), live);
}

TEST_F(BacklogTest, IsRefusedUnlessThePageWaits)
{
    // Lines still appearing.
    QJsonObject s = r->run(QStringLiteral("wait 1000\nclick\nwait 100"));
    ASSERT_EQ(s[QStringLiteral("mark")].toString(), QString());
    for (const char* event : {"wheel up", "key PageUp", "key Up"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(back(r->apply(QString::fromLatin1(event))), QJsonValue(false));
        EXPECT_FALSE(r->frm().snapshot().aside);
    }
    // Skipping: the page end is shown, but nothing waits there.
    s = r->run(QStringLiteral("wait 1000\npress right"));
    ASSERT_TRUE(str(s, "text").endsWith(QStringLiteral("八▼")));
    EXPECT_EQ(back(r->apply(QStringLiteral("wheel up"))), QJsonValue(false));
    // The panel shown.
    s = r->run(QStringLiteral("rclick\nwait 5\nwait 1000\nrclick\nwait 100"));
    ASSERT_TRUE(s[QStringLiteral("panel")].toBool());
    EXPECT_EQ(back(r->apply(QStringLiteral("wheel up"))), QJsonValue(false));
    EXPECT_FALSE(r->frm().snapshot().aside);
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

TEST(Mute, MMutesForThisRunOnlyAndLeavesTheMusicPlaying)
{
    // Wherever a settings file could go, nothing is written, and a new run plays aloud again.
    QTemporaryDir home;
    const QByteArray homeBefore = qgetenv("HOME");
    const std::optional<QByteArray> configBefore =
        qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一"));
    game.music(1000);
    const auto gameFiles = [&] {
        return QDir(game.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    };
    const QStringList filesBefore = gameFiles();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Replay r(game.path());
        const QJsonObject s = r.start();
        EXPECT_FALSE(s[QStringLiteral("muted")].toBool());
        EXPECT_FALSE(r.session().sound().muted());
        for (const bool want : {true, false, true}) {
            const QJsonObject m = r.apply(QStringLiteral("key M"));
            EXPECT_EQ(m[QStringLiteral("muted")].toBool(), want);
            EXPECT_EQ(r.session().sound().muted(), want);
            // The music's commands and its loop go on as before.
            EXPECT_EQ(m[QStringLiteral("music")], s[QStringLiteral("music")]);
        }
        EXPECT_EQ(r.apply(QStringLiteral("wait 2500"))[QStringLiteral("music")].toObject()[QStringLiteral("plays")], 3);
        r.apply(QStringLiteral("close"));
    }
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System));
    EXPECT_EQ(gameFiles(), filesBefore);
    qputenv("HOME", homeBefore);
    if (configBefore)
        qputenv("XDG_CONFIG_HOME", *configBefore);
}

// Whether the help is drawn over the picture area: its text is black, which nothing else there is.
bool helpDrawn(Frm& frm)
{
    const QImage shot = frm.clientImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width() * 4 / 9; ++x)
            if (qGray(shot.pixel(x, y)) < 40)
                return true;
    return false;
}

TEST(Help, ShowsOverThePictureAreaUntilF1QuestionMarkEscapeOrAClickCloseIt)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    const char* opens[] = {"key F1", "key ?"};
    const char* closes[] = {"key F1", "key ?", "key Escape", "click help"};
    for (const char* open : opens) {
        for (const char* close : closes) {
            SCOPED_TRACE(std::string(open) + ", then " + close);
            Replay r(game.path());
            const QJsonObject start = r.start();
            ASSERT_FALSE(helpDrawn(r.frm()));
            QJsonObject s = r.apply(QString::fromLatin1(open));
            // No box: the help is no message, and the game's state is the same as before it.
            EXPECT_EQ(withoutEvent(s), withoutEvent(start));
            EXPECT_TRUE(r.frm().snapshot().help);
            EXPECT_TRUE(helpDrawn(r.frm()));
            EXPECT_EQ(r.frm().snapshot().helpText, Conveniences::helpText());
            s = r.apply(QString::fromLatin1(close));
            EXPECT_EQ(withoutEvent(s), withoutEvent(start));
            EXPECT_FALSE(r.frm().snapshot().help);
            EXPECT_FALSE(helpDrawn(r.frm()));
        }
    }
    // A click on help that is not shown does nothing.
    Replay r(game.path());
    const QJsonObject start = r.start();
    EXPECT_EQ(withoutEvent(r.apply(QStringLiteral("click help"))), withoutEvent(start));
    EXPECT_FALSE(r.frm().snapshot().help);
    for (const char* word :
         {"Enter", "Ctrl", "Tab", "PageUp", "M", "F1", "Esc", "寝る", "この回だけ", "（▼で待っているとき）"})
        EXPECT_TRUE(Conveniences::helpText().contains(QString::fromUtf8(word))) << word;
}

// Two games from the same state, one with the help shown for a while: every state line matches
// the other's, in the story and in the mini-game, gauges, music and all.
TEST(Help, HoldsNothingTheGameGoesOnAsWithoutIt)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    // Shorter than the help is shown, so that it ends and starts again meanwhile.
    game.music(700);
    struct Row {
        const char* what;
        const char* leadIn;
        const char* withHelp;
        const char* without;
        int guard = -1;
        int plays = 0;
    };
    const Row rows[] = {
        {"3 s in the mini-game", "rclick\nwait 100", "key F1\nwait 3000\nkey F1", "wait 0\nwait 3000\nwait 0", 30, 5},
        {"the story read on and clicked through", "", "key ?\nwait 250\nclick\nwait 1000\nclick\nkey Escape",
         "wait 0\nwait 250\nclick\nwait 1000\nclick\nwait 0"},
        {"the buttons pressed", "rclick\nwait 100\nrandom 0.5 0.5 0.5 0.5 0.5 0.5",
         "key F1\nbutton 1\nkey 2\nbutton 0\nwait 1200\nclick help",
         "wait 0\nbutton 1\nkey 2\nbutton 0\nwait 1200\nwait 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Replay with(game.path());
        Replay without(game.path());
        with.start();
        without.start();
        if (*row.leadIn) {
            with.run(QString::fromLatin1(row.leadIn));
            without.run(QString::fromLatin1(row.leadIn));
        }
        QJsonObject last;
        const QStringList a = QString::fromLatin1(row.withHelp).split(QLatin1Char('\n'));
        const QStringList b = QString::fromLatin1(row.without).split(QLatin1Char('\n'));
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i].toStdString());
            const QJsonObject sa = with.apply(a[i]);
            EXPECT_EQ(withoutEvent(sa), withoutEvent(without.apply(b[i])));
            EXPECT_EQ(with.frm().snapshot().help, i + 1 < a.size());
            last = sa;
        }
        if (row.guard >= 0) {
            // Ten guard's ticks of 3 and the 700 ms wave started again each time it ended.
            EXPECT_EQ(last[QStringLiteral("gauges")].toArray()[2].toInt(), row.guard);
            EXPECT_EQ(last[QStringLiteral("music")].toObject()[QStringLiteral("plays")].toInt(), row.plays);
        }
    }
}

// The state apart from the event and the auto reading's own field, to compare a game reading by
// itself with one whose player clicks at the same moments.
std::string withoutEventOrAuto(QJsonObject s)
{
    s.remove(QStringLiteral("auto"));
    return withoutEvent(s);
}

TEST(AutoReading, ThePauseIsASecondAndAHalfAndSixtyMillisecondsACharacter)
{
    const struct {
        const char* page;
        int ms;
    } rows[] = {
        {"", 1500},
        {"\r\n一\r\n二▼", 1620},        // line breaks and the end mark are not read
        {"\r\nabc de▼", 1500 + 6 * 60}, // a space is read as any character
        {"\r\n\U0001F600▼", 1560},      // a character outside the BMP is one
        {"\r\n一二三四五六七八九十\r\n一二三四五六七八九十\r\n一二三四五六七八九十▼", 3300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        EXPECT_EQ(Conveniences::autoPauseMs(QString::fromUtf8(row.page)), row.ms);
    }
    // A hostile script's endless line waits half a minute, not a day.
    EXPECT_EQ(Conveniences::autoPauseMs(QString(1'000'000, QLatin1Char('x'))), 30'000);
}

// A and the pause: each page that waits goes on after its pause exactly as a click then would, in
// a game that reads by itself beside one whose player clicks at those moments.
TEST(AutoReading, GoesOnAsAClickWouldAfterEachPagesPause)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages + QStringLiteral("\n九\n十\n十一\n十二"));
    Replay byItself(game.path());
    Replay clicked(game.path());
    EXPECT_FALSE(byItself.start()[QStringLiteral("auto")].toBool());
    clicked.start();
    QJsonObject s = byItself.run(QStringLiteral("wait 1000\nkey A"));
    clicked.apply(QStringLiteral("wait 1000"));
    ASSERT_TRUE(s[QStringLiteral("auto")].toBool());
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const QString text = str(s, "text");
        ASSERT_TRUE(text.endsWith(QStringLiteral("▼")));
        const int pause = Conveniences::autoPauseMs(text);
        // The page stands for the whole pause, then goes on at its last millisecond.
        s = byItself.apply(QStringLiteral("wait %1").arg(pause - 1));
        EXPECT_EQ(str(s, "text"), text);
        EXPECT_EQ(withoutEventOrAuto(s), withoutEventOrAuto(clicked.apply(QStringLiteral("wait %1").arg(pause - 1))));
        s = byItself.apply(QStringLiteral("wait 1"));
        clicked.apply(QStringLiteral("wait 1"));
        EXPECT_EQ(withoutEventOrAuto(s), withoutEventOrAuto(clicked.apply(QStringLiteral("click"))));
        EXPECT_NE(str(s, "text"), text);
        // The next page is read at the usual pace until it ends, and its pause starts there.
        for (int tick = 0; tick < 20 && !str(s, "text").endsWith(QStringLiteral("▼")) && !flag(s, "panel"); ++tick) {
            s = byItself.apply(QStringLiteral("wait 100"));
            EXPECT_EQ(withoutEventOrAuto(s), withoutEventOrAuto(clicked.apply(QStringLiteral("wait 100"))));
        }
    }
    // The last page went on into the mini-game; A again turns auto reading off.
    EXPECT_TRUE(s[QStringLiteral("panel")].toBool());
    EXPECT_FALSE(byItself.apply(QStringLiteral("key A"))[QStringLiteral("auto")].toBool());
    // Off at every start: nothing is kept.
    Replay next(game.path());
    EXPECT_FALSE(next.start()[QStringLiteral("auto")].toBool());
}

// What the player does meanwhile goes as it goes without auto reading; the pause follows it.
TEST(AutoReading, SkipClicksTheBacklogAndTheMiniGameGoAsTheyDoWithoutIt)
{
    GameFolder game;
    // Three pages, then the mini-game, whose guard finds the hole and opens "0".
    game.script(QStringLiteral("opn"), kTwoPages + QStringLiteral("\n九\n十\n十一\n十二"));
    game.script(QStringLiteral("0"), QStringLiteral("零"));
    const int firstPause = Conveniences::autoPauseMs(QStringLiteral("\r\n一\r\n二\r\n三\r\n四▼"));
    struct Row {
        const char* what;
        QString leadIn;
        QString events; // a line each, played on both games
    };
    const Row rows[] = {
        // A click in the pause turns the page at once, and the next page's pause starts afresh.
        {"a click in the pause", QStringLiteral("wait 1000"), QStringLiteral("wait 700\nclick\nwait 1000\nwait 1000")},
        // Skipping runs through every page end as before; back in normal reading the page waits.
        {"skip mode", QStringLiteral("wait 1000"), QStringLiteral("rclick\nwait 5\npress left\nwait 1000")},
        // Ctrl held and let go at a page end: the page waits from the let-go.
        {"Ctrl held", QStringLiteral("wait 1000"), QStringLiteral("keydown Ctrl\nwait 2\nkeyup Ctrl\nwait 1000")},
        // A page read back holds the pause; the waiting page's pause starts again once back.
        {"the backlog", QStringLiteral("wait 1000\nclick\nwait 1000"),
         QStringLiteral("wheel up\nwait 10000\nwheel down\nwait 1000")},
        // The panel shown: the guard's ticks and the buttons go on, and nothing presses them.
        {"the mini-game", QStringLiteral("rclick\nwait 100"),
         QStringLiteral("wait 3000\nrandom 0.5 0.5\nbutton 1\nwait 6000")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Replay byItself(game.path());
        Replay without(game.path());
        byItself.start();
        without.start();
        byItself.run(row.leadIn + QStringLiteral("\nkey A"));
        without.run(row.leadIn);
        for (const QString& event : row.events.split(QLatin1Char('\n'))) {
            SCOPED_TRACE(event.toStdString());
            EXPECT_EQ(withoutEventOrAuto(byItself.apply(event)), withoutEventOrAuto(without.apply(event)));
        }
        // Where a page waits now, auto reading alone goes on after the pause.
        const QJsonObject waiting = without.apply(QStringLiteral("wait 0"));
        if (str(waiting, "text").endsWith(QStringLiteral("▼")) && !waiting[QStringLiteral("skip")].toBool()
            && !waiting[QStringLiteral("panel")].toBool()) {
            const int pause = Conveniences::autoPauseMs(str(waiting, "text"));
            EXPECT_LE(pause, firstPause + 1000);
            const QJsonObject after = byItself.apply(QStringLiteral("wait %1").arg(pause));
            EXPECT_NE(str(after, "text"), str(waiting, "text"));
            EXPECT_EQ(str(without.apply(QStringLiteral("wait %1").arg(pause)), "text"), str(waiting, "text"));
        }
    }
}

TEST(AutoReading, ItsMarkShowsInTheMessageAreasCornerWhileItIsOn)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay r(game.path());
    r.start();
    const auto markPixels = [&] {
        const FrmSnapshot s = r.frm().snapshot();
        const auto mark = std::find_if(s.controls.begin(), s.controls.end(),
                                       [](const ControlPlace& c) { return c.name == QStringLiteral("autoMark"); });
        EXPECT_NE(mark, s.controls.end());
        const QImage shot = r.frm().clientImage();
        int grey = 0;
        for (int y = mark->pixels.top(); y <= mark->pixels.bottom(); ++y)
            for (int x = mark->pixels.left(); x <= mark->pixels.right(); ++x)
                grey += qGray(shot.pixel(x, y)) < 200 && qRed(shot.pixel(x, y)) == qBlue(shot.pixel(x, y));
        return grey;
    };
    EXPECT_EQ(markPixels(), 0);
    r.apply(QStringLiteral("key A"));
    EXPECT_GT(markPixels(), 10);
    r.apply(QStringLiteral("key A"));
    EXPECT_EQ(markPixels(), 0);
}

TEST(Help, EachEntryIsARowOfTwoCellsThatBreakOnlyBetweenPhrases)
{
    const std::vector<TableRow> rows = Conveniences::helpRows();
    bool clickBack = false;
    for (const TableRow& row : rows) {
        SCOPED_TRACE(tableText({row}).toStdString());
        // No break inside 「」 or a parenthesis: no phrase ends inside one.
        for (const QString& cell : {row.left, row.right}) {
            int depth = 0;
            for (const QChar c : cell) {
                if (c == QChar(u'「') || c == QChar(u'（') || c == QLatin1Char('(')) {
                    ++depth;
                } else if (c == QChar(u'」') || c == QChar(u'）') || c == QLatin1Char(')')) {
                    --depth;
                } else if (c == QLatin1Char('|')) {
                    EXPECT_EQ(depth, 0) << "a break inside brackets";
                }
            }
            EXPECT_EQ(depth, 0);
        }
        clickBack =
            clickBack || (row.left == QStringLiteral("クリック") && row.right.contains(QStringLiteral("今のページへ")));
    }
    EXPECT_TRUE(clickBack) << "the click back to the waiting page is not listed";
    // Every key the game listens to is in the help, A among them.
    for (const KeyName& k : kKeyNames) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const TableRow& row) { return row.left.contains(QString::fromUtf8(k.shown)); }));
    }
}

// From the least window the layout lays out up to a large one: every cell fits its column, the
// table the help's area, at a size that grows with the window.
TEST(Help, FitsTheAreaAtEveryWindowSizeFromTheLeastUp)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), kTwoPages);
    Replay r(game.path(), QSize(3840, 2160));
    r.start();
    r.apply(QStringLiteral("key F1"));
    double lastPt = 0;
    std::printf("help: window height in twips -> point size, table height / area height in pixels\n");
    for (int height = 800; height <= 24'000; height += height < 4000 ? 100 : 1000) {
        SCOPED_TRACE(height);
        r.apply(QStringLiteral("resize %1 %2").arg(2 * height).arg(height));
        const FrmSnapshot s = r.frm().snapshot();
        const TableFit& fit = s.helpFit;
        const auto help = std::find_if(s.controls.begin(), s.controls.end(),
                                       [](const ControlPlace& c) { return c.name == QStringLiteral("help"); });
        ASSERT_NE(help, s.controls.end());
        EXPECT_TRUE(fit.fits) << "at " << fit.pt << " pt the table is " << fit.height << " pixels high";
        EXPECT_LE(fit.height, help->pixels.height());
        EXPECT_GE(fit.pt, lastPt);
        EXPECT_EQ(fit.rows.size(), Conveniences::helpRows().size());
        lastPt = fit.pt;
        if (height % 1000 == 0 || height == 800)
            std::printf("  %5d -> %4.1f pt, %.0f / %d\n", height, fit.pt, fit.height, help->pixels.height());
    }
}

// The README's table of controls is the game's own.
TEST(Help, TheReadmesTableOfControlsIsTheGamesOwn)
{
    QFile readme(QStringLiteral(DOROKAN_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("### Controls\n\n") + Conveniences::controlsMarkdown() + QLatin1Char('\n')))
        << "the README's table should read:\n"
        << Conveniences::controlsMarkdown().toStdString();
}

TEST(ScreenReader, HearsTheGaugesThePlayerMovedAndTheClockOnlyAtEachQuarter)
{
    struct Row {
        const char* what;
        std::array<int, 3> before;
        std::array<int, 3> after;
        std::array<bool, 3> played;
        const char* heard;
    };
    const Row rows[] = {
        {"sleep", {40, 0, 9}, {10, 0, 9}, {true, false, false}, "疲れ 10"},
        {"sleep at 0 is still heard", {0, 0, 9}, {0, 0, 9}, {true, false, false}, "疲れ 0"},
        {"dig", {12, 2, 9}, {15, 3, 9}, {true, true, false}, "疲れ 15、穴 3"},
        {"a tick within a quarter", {10, 0, 21}, {12, 0, 24}, {false, false, false}, ""},
        {"a tick into the next quarter", {10, 0, 24}, {12, 0, 27}, {false, false, false}, "看守 27"},
        {"two gauges in one tick", {23, 0, 72}, {26, 0, 75}, {false, false, false}, "疲れ 26、看守 75"},
        {"the guard's visit empties it", {10, 0, 99}, {10, 0, 2}, {false, false, false}, "看守 2"},
        {"full is a quarter of its own", {97, 0, 30}, {100, 0, 33}, {false, false, false}, "疲れ 100"},
        {"past full is not", {101, 0, 30}, {104, 0, 33}, {false, false, false}, ""},
        {"the visit's fatigue drop", {80, 0, 100}, {40, 0, 0}, {false, false, false}, "疲れ 40、看守 0"},
    };
    const QString names[3] = {QStringLiteral("疲れ"), QStringLiteral("穴"), QStringLiteral("看守")};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::array<GaugeHeard, 3> gauges;
        for (std::size_t i = 0; i < 3; ++i)
            gauges[i] = GaugeHeard{names[i], row.before[i], row.after[i], row.played[i]};
        EXPECT_EQ(gaugeSpeech(gauges).toStdString(), row.heard);
    }
}

} // namespace
} // namespace dorokan::test
