// The mini-game through the replay tool: the three buttons, the guard's tick and what a full gauge opens.
#include "tests/support/game_folder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dorokan::test {
namespace {

using Gauges = std::vector<int>;

const QString kHelp = QStringLiteral("ぬべろ・協力");

// The one line each script of the test story shows, so that a state tells which script is open.
QString lineOf(const QString& script)
{
    return QStringLiteral("「%1」の場面").arg(script);
}

// The label while a script's line is shown: a fresh page that ends with the script's only line.
QString shown(const QString& script)
{
    return QStringLiteral("\r\n") + lineOf(script) + QStringLiteral("\u25BC");
}

// An empty name gives an empty path, which is what the state shows when no script is open. Rows
// can then use "" for "opens nothing" without a case of their own.
QString openPath(const QString& script)
{
    return script.isEmpty() ? QString() : QStringLiteral("txt/") + script + QStringLiteral(".dat");
}

bool timRuns(const QJsonObject& s)
{
    return flag(timer(s, "Tim"), "enabled");
}

// Plays a fresh mini-game on to a given one through the player's buttons and the guard's ticks,
// with the draws chosen: first finds visits with the hole in view (each tick's fatigue draw 0, and
// from the tenth find on the guard's help draws 0 too; each visit's script is clicked away), then
// digs for the hole and the fatigue, then ticks for the guard. Every bar then shows its gauge, and
// the caption the find count once a gauge has moved. A visit leaves the guard at 0, 1 or 2 and a
// tick raises it by 3, so start[2] less what the visits left must be a multiple of 3: false when
// the state cannot be reached so.
bool playTo(Replay& r, int finds, const Gauges& start)
{
    int guard = 0;
    for (int visit = 0; visit < finds; ++visit) {
        const int ticks = (100 - guard + 2) / 3;
        QStringList draws;
        for (int i = 0; i < ticks + (visit >= 10 ? 1 : 0); ++i)
            draws << QStringLiteral("0");
        r.apply(QStringLiteral("random ") + draws.join(QLatin1Char(' ')));
        r.apply(QStringLiteral("wait %1").arg(ticks * 300));
        guard += ticks * 3 - 100;
        if (visit < 10)
            r.apply(QStringLiteral("click"));
    }
    // A dig tires by Int(r x 10) and digs by Int(r x 3).
    for (int fatigue = 0, hole = 0; fatigue < start[0] || hole < start[1];) {
        const int tires = std::min(9, start[0] - fatigue);
        const int digs = std::min(2, start[1] - hole);
        r.apply(QStringLiteral("random %1 %2").arg((tires + 0.5) / 10).arg((digs + 0.5) / 3));
        r.apply(QStringLiteral("button 1"));
        fatigue += tires;
        hole += digs;
    }
    const int rise = start[2] - guard;
    if (rise < 0 || rise % 3 != 0)
        return false;
    if (rise > 0) {
        QStringList draws;
        for (int i = 0; i < rise / 3; ++i)
            draws << QStringLiteral("0");
        r.apply(QStringLiteral("random ") + draws.join(QLatin1Char(' ')));
        r.apply(QStringLiteral("wait %1").arg(rise / 3 * 300));
    }
    const QJsonObject s = r.apply(QStringLiteral("wait 0"));
    return numbers(s, "gauges") == start && number(s, "find") == std::min(finds, 19);
}

// One tick of the guard's timer with its draws given: the fatigue's, then a visit's if one comes.
QJsonObject tick(Replay& r, const QString& draws = QStringLiteral("0"))
{
    // The draws are set before the time passes, and used in order. With the default 0 the fatigue
    // rises by Int(0 x 5) = 0, so a plain tick moves the guard alone.
    r.apply(QStringLiteral("random ") + draws);
    return r.apply(QStringLiteral("wait 300"));
}

// Ticks until the guard's gauge drops, which only a visit does; returns the number of ticks it
// took (0 when no visit came in 40) and leaves the state after the visit in state.
int ticksToVisit(Replay& r, QJsonObject& state, const QString& draws = QStringLiteral("0"))
{
    // 40 is above the 34 ticks that a guard starting from 0 needs, so a visit that fails to come
    // ends in 0 and not in an endless loop.
    for (int n = 1; n <= 40; ++n) {
        // Read before each tick, because the guard's gauge rises by 3 at a tick and loses 100 at a
        // visit. A visit from 99 gives 99 + 3 - 100 = 2, which is below 99.
        const int before = r.frm().snapshot().gauges.Gauge[2];
        state = tick(r, draws);
        if (numbers(state, "gauges")[2] < before)
            return n;
    }
    return 0;
}

// A story in which each script has one line of its own, so the text on show proves which script
// was opened. One click is then enough to read a script to its end.
class MiniGame : public testing::Test {
protected:
    MiniGame()
    {
        game.script(QStringLiteral("opn"), lineOf(QStringLiteral("opn")));
        for (int n = 0; n <= 9; ++n)
            game.script(QString::number(n), lineOf(QString::number(n)));
        // The endings go on with ">end", so the click after their single line starts a new game.
        // The numbered scripts lack it and return to the mini-game.
        for (const char* name : {"badend", "end0", "end1", "end2"})
            game.script(QLatin1String(name), lineOf(QLatin1String(name)) + QStringLiteral("\n>end"));
    }

    // A new game whose opening line has been clicked away: the end of "opn" hands over to the mini-game.
    std::unique_ptr<Replay> inMiniGame()
    {
        // Handed out by pointer, so each row can have a game of its own. The checks are EXPECT and
        // not ASSERT because ASSERT cannot be used in a function that returns a value.
        auto r = std::make_unique<Replay>(game.path());
        r->start();
        const QJsonObject s = r->apply(QStringLiteral("click"));
        EXPECT_TRUE(flag(s, "panel"));
        EXPECT_TRUE(timRuns(s));
        return r;
    }

    GameFolder game;
};

TEST_F(MiniGame, ButtonsAndTheTickChangeTheGaugesByTheirDraws)
{
    struct Row {
        const char* what;
        int find;
        Gauges start;
        const char* events;
        Gauges gauges;
        const char* caption;
        bool dig;
    };
    const Row rows[] = {
        {"sleep lowers the fatigue by Int(r x 100)", 6, {60, 0, 0}, "random 0.25\nbutton 0", {35, 0, 0}, "6", true},
        {"sleep never takes the fatigue below 0",
         6,
         {30, 0, 0},
         "random 0\nbutton 0\nrandom 0.45\nbutton 0",
         {0, 0, 0},
         "6",
         true},
        {"sleep by 0 sets the caption and the bar", 0, {0, 0, 0}, "random 0\nbutton 0", {0, 0, 0}, "0", true},
        {"sleep at 0 leaves 0", 6, {0, 0, 0}, "random 0.5\nbutton 0", {0, 0, 0}, "6", true},
        {"dig: the fatigue by Int(r x 10) first, then the hole by Int(r x 3)",
         6,
         {10, 20, 0},
         "random 0.55 0.7\nbutton 1",
         {15, 22, 0},
         "6",
         true},
        {"a dig with r below a third leaves the hole as it was",
         6,
         {10, 20, 0},
         "random 0.9 0.33\nbutton 1",
         {19, 20, 0},
         "6",
         true},
        {"hide covers the hole", 6, {10, 20, 30}, "button 2", {10, 20, 30}, "6", false},
        {"hide sets no caption", 0, {0, 0, 0}, "button 2", {0, 0, 0}, "Dorokan", false},
        {"hide twice shows the hole again", 6, {10, 20, 30}, "button 2\nbutton 2", {10, 20, 30}, "6", true},
        {"a covered dig button raises no click",
         0,
         {0, 0, 0},
         "button 2\nrandom 0.9 0.9\nbutton 1",
         {0, 0, 0},
         "Dorokan",
         false},
        {"a tick: the fatigue by Int(r x 5), the guard by 3",
         6,
         {10, 20, 30},
         "random 0.99\nwait 300",
         {14, 20, 33},
         "6",
         true},
        {"no tick before 300 ms", 0, {0, 0, 0}, "random 0.99\nwait 299", {0, 0, 0}, "Dorokan", true},
        {"the guard ticks on while the hole is hidden",
         6,
         {10, 20, 30},
         "button 2\nrandom 0.5\nwait 300",
         {12, 20, 33},
         "6",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        ASSERT_TRUE(playTo(*r, row.find, row.start));
        const QJsonObject s = r->run(QString::fromUtf8(row.events));
        EXPECT_EQ(numbers(s, "gauges"), row.gauges);
        // Every bar shows its gauge: a button or a tick draws the bars of the gauges it moves.
        EXPECT_EQ(numbers(s, "bars"), row.gauges);
        EXPECT_EQ(str(s, "caption"), QString::fromUtf8(row.caption));
        EXPECT_EQ(flag(s, "dig"), row.dig);
        EXPECT_EQ(number(s, "find"), row.find);
        EXPECT_TRUE(flag(s, "panel"));
        EXPECT_EQ(str(s, "open"), QString());
    }
}

TEST_F(MiniGame, ButtonsDoNothingWhileTheStoryIsRead)
{
    // The opening line is not clicked away here, unlike in inMiniGame, so the story is still being
    // read when the buttons are pressed. Had the third button worked, the hole would be covered
    // and "dig" false.
    Replay r(game.path());
    r.start();
    const QJsonObject s = r.run(QStringLiteral("random 0.9 0.9 0.9\nbutton 0\nbutton 1\nbutton 2"));
    EXPECT_EQ(numbers(s, "gauges"), Gauges({0, 0, 0}));
    EXPECT_EQ(str(s, "caption"), QStringLiteral("Dorokan"));
    EXPECT_TRUE(flag(s, "dig"));
    EXPECT_EQ(str(s, "open"), openPath(QStringLiteral("opn")));
    EXPECT_EQ(str(s, "text"), shown(QStringLiteral("opn")));
}

TEST_F(MiniGame, TheGuardVisitsOnThe34thTickThenAfter33Or34)
{
    // With the hole hidden no visit opens a script, so the mini-game never stops.
    auto r = inMiniGame();
    ASSERT_TRUE(playTo(*r, 0, {0, 40, 0}));
    r->apply(QStringLiteral("button 2"));
    const int gaps[] = {34, 33, 33, 34, 33, 33, 34};
    const int left[] = {2, 1, 0, 2, 1, 0, 2};
    for (std::size_t i = 0; i < std::size(gaps); ++i) {
        SCOPED_TRACE(testing::Message() << "visit " << i + 1);
        QJsonObject s;
        EXPECT_EQ(ticksToVisit(*r, s), gaps[i]);
        // A hidden hole is emptied all the same, but no script plays and no find counts.
        EXPECT_EQ(numbers(s, "gauges"), Gauges({0, 0, left[i]}));
        EXPECT_EQ(numbers(s, "bars"), Gauges({0, 0, left[i]}));
        EXPECT_EQ(number(s, "find"), 0);
        EXPECT_EQ(str(s, "caption"), QStringLiteral("0"));
        EXPECT_EQ(str(s, "open"), QString());
        EXPECT_EQ(str(s, "text"), QString());
        EXPECT_TRUE(flag(s, "panel"));
        EXPECT_TRUE(timRuns(s));
    }
}

TEST_F(MiniGame, VisitsPlayScripts0To9InTurnThenTheGuardHelpsUntilTheCountStopsAt19)
{
    auto r = inMiniGame();
    // The guard keeps its gauge while a script is read, so the rhythm holds across the scripts.
    const int gaps[] = {34, 33, 33};
    // 21 visits cover all the stages: ten scripts, nine visits of help that raise the count from
    // 10 to 19, and two more that must leave it at 19.
    for (int visit = 0; visit < 21; ++visit) {
        SCOPED_TRACE(testing::Message() << "visit " << visit + 1);
        // The second draw of 0 keeps the hole unchanged, and a dig does not move the guard, so the
        // rhythm of the visits is not upset.
        if (visit == 10)
            r->run(QStringLiteral("random 0.9 0\nbutton 1")); // fatigue 9, for the guard's help to lower
        QJsonObject s;
        // Each tick: the fatigue draws 0; a visit from the tenth find on lowers it by Int(0.1 x 50) = 5.
        EXPECT_EQ(ticksToVisit(*r, s, QStringLiteral("0 0.1")), gaps[visit % 3]);
        const int find = std::min(visit + 1, 19);
        EXPECT_EQ(number(s, "find"), find);
        EXPECT_EQ(str(s, "caption"), QString::number(find));
        if (visit < 10) {
            const QString script = QString::number(visit);
            EXPECT_EQ(str(s, "open"), openPath(script));
            EXPECT_EQ(str(s, "text"), shown(script));
            EXPECT_FALSE(flag(s, "panel"));
            EXPECT_FALSE(timRuns(s));
            // Reads the script to its end, which starts the timer again. Without the click no more
            // ticks would come and the next visit would not be reached.
            s = r->apply(QStringLiteral("click"));
            EXPECT_TRUE(flag(s, "panel"));
            EXPECT_TRUE(timRuns(s));
        } else {
            EXPECT_EQ(str(s, "text"), kHelp);
            EXPECT_EQ(str(s, "open"), QString());
            EXPECT_TRUE(flag(s, "panel"));
            EXPECT_TRUE(timRuns(s));
        }
        // The help lowers the fatigue by 5 twice: 9 - 5 = 4, then 4 - 5 is stopped at 0.
        if (visit == 10) {
            EXPECT_EQ(numbers(s, "gauges")[0], 4);
        } else if (visit == 11) {
            EXPECT_EQ(numbers(s, "gauges")[0], 0);
        }
    }
}

TEST_F(MiniGame, AVisitFollowsTheFindCountAndTheHolesCover)
{
    struct Row {
        const char* what;
        int find;
        bool hidden;
        Gauges start;
        const char* draws;
        const char* script;
        QString text;
        int findAfter;
        Gauges gauges;
    };
    const Row rows[] = {
        {"find 3 in view: script 3, the hole emptied, the count up",
         3,
         false,
         {0, 40, 99},
         "0",
         "3",
         shown(QStringLiteral("3")),
         4,
         {0, 0, 2}},
        {"find 3 hidden: no script, no find, the hole still emptied",
         3,
         true,
         {0, 40, 99},
         "0",
         "",
         QString(),
         3,
         {0, 0, 2}},
        {"a guard at exactly 100 visits and is left at 0",
         2,
         false,
         {0, 40, 97},
         "0",
         "2",
         shown(QStringLiteral("2")),
         3,
         {0, 0, 0}},
        {"find 9 still plays script 9", 9, false, {0, 40, 99}, "0", "9", shown(QStringLiteral("9")), 10, {0, 0, 2}},
        {"find 10: help instead of a script, the fatigue down by Int(r x 50)",
         10,
         false,
         {60, 40, 98},
         "0 0.5",
         "",
         kHelp,
         11,
         {35, 40, 1}},
        {"find 12 hidden: help all the same, no find", 12, true, {60, 40, 99}, "0 0.5", "", kHelp, 12, {35, 40, 2}},
        {"the guard's help stops the fatigue at 0", 12, false, {30, 40, 99}, "0 0.99", "", kHelp, 13, {0, 40, 2}},
        {"find 18 rises to 19", 18, false, {0, 40, 99}, "0 0", "", kHelp, 19, {0, 40, 2}},
        {"find 19 stays at 19", 19, false, {0, 40, 98}, "0 0", "", kHelp, 19, {0, 40, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        ASSERT_TRUE(playTo(*r, row.find, row.start));
        if (row.hidden)
            r->apply(QStringLiteral("button 2"));
        const QJsonObject s = tick(*r, QString::fromUtf8(row.draws));
        const bool playsScript = *row.script != '\0';
        EXPECT_EQ(str(s, "open"), openPath(QString::fromUtf8(row.script)));
        EXPECT_EQ(str(s, "text"), row.text);
        EXPECT_EQ(number(s, "find"), row.findAfter);
        EXPECT_EQ(str(s, "caption"), QString::number(row.findAfter));
        EXPECT_EQ(numbers(s, "gauges"), row.gauges);
        EXPECT_EQ(numbers(s, "bars"), row.gauges);
        EXPECT_EQ(flag(s, "panel"), !playsScript);
        EXPECT_EQ(timRuns(s), !playsScript);
        EXPECT_EQ(flag(s, "dig"), !row.hidden);
    }
}

TEST_F(MiniGame, AFullGaugeOpensItsScript)
{
    struct Row {
        const char* what;
        int find;
        Gauges start;
        const char* events;
        const char* script;
        int findAfter;
        Gauges gauges;
        Gauges bars;
    };
    // Two digs take the hole from 97 to 99 and then to 101; the filled hole leaves its bar at 99.
    const char* twoDigs = "random 0 0.7\nbutton 1\nrandom 0 0.7\nbutton 1";
    const Row rows[] = {
        {"fatigue 95 plus 9: the bad end, its bar drawn at 104, the dig's second call made",
         2,
         {95, 10, 1},
         "random 0.95 0.1\nbutton 1",
         "badend",
         2,
         {104, 10, 1},
         {104, 10, 1}},
        {"hole full at find 0: end0", 0, {0, 97, 0}, twoDigs, "end0", 0, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 8: end0", 8, {0, 97, 1}, twoDigs, "end0", 8, {0, 101, 1}, {0, 99, 1}},
        {"hole full at find 9: end2", 9, {0, 97, 0}, twoDigs, "end2", 9, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 17: end2", 17, {0, 97, 1}, twoDigs, "end2", 17, {0, 101, 1}, {0, 99, 1}},
        {"hole full at find 18: end1", 18, {0, 97, 0}, twoDigs, "end1", 18, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 19: end1", 19, {0, 97, 2}, twoDigs, "end1", 19, {0, 101, 2}, {0, 99, 2}},
        {"a dig that fills the fatigue and then the hole: the ending replaces the bad end",
         5,
         {95, 99, 1},
         "random 0.95 0.7\nbutton 1",
         "end0",
         5,
         {104, 101, 1},
         {104, 99, 1}},
        {"a tick that opens the bad end still raises the guard",
         0,
         {97, 0, 51},
         "random 0.6\nwait 300",
         "badend",
         0,
         {100, 0, 54},
         {100, 0, 54}},
        {"a tick's bad end, then a visit in the same tick plays its script",
         4,
         {98, 30, 98},
         "random 0.99\nwait 300",
         "4",
         5,
         {102, 0, 1},
         {102, 0, 1}},
        {"a visit's help that leaves the fatigue full opens the bad end again",
         13,
         {98, 30, 98},
         "random 0.99 0\nwait 300",
         "badend",
         14,
         {102, 30, 1},
         {102, 30, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        ASSERT_TRUE(playTo(*r, row.find, row.start));
        const QJsonObject s = r->run(QString::fromUtf8(row.events));
        const QString script = QString::fromUtf8(row.script);
        EXPECT_EQ(str(s, "open"), openPath(script));
        EXPECT_EQ(str(s, "text"), shown(script));
        EXPECT_FALSE(flag(s, "panel"));
        EXPECT_FALSE(timRuns(s));
        EXPECT_EQ(number(s, "find"), row.findAfter);
        EXPECT_EQ(str(s, "caption"), QString::number(row.findAfter));
        EXPECT_EQ(numbers(s, "gauges"), row.gauges);
        EXPECT_EQ(numbers(s, "bars"), row.bars);
    }
}

TEST_F(MiniGame, AnEndingsLastLineStartsANewGameThatKeepsTheCaptionAndTheHolesCover)
{
    struct Row {
        const char* what;
        std::function<void(Replay&)> reach;
        const char* script;
        const char* caption;
        bool dig;
    };
    const Row rows[] = {
        {"end2 dug with the hole in view",
         [](Replay& r) {
             ASSERT_TRUE(playTo(r, 12, {40, 99, 51}));
             r.run(QStringLiteral("random 0.5 0.7\nbutton 1"));
         },
         "end2", "12", true},
        {"end1 dug with the hole in view",
         [](Replay& r) {
             ASSERT_TRUE(playTo(r, 18, {40, 99, 51}));
             r.run(QStringLiteral("random 0.5 0.7\nbutton 1"));
         },
         "end1", "18", true},
        {"the bad end by a tick while the hole is hidden",
         [](Replay& r) {
             ASSERT_TRUE(playTo(r, 6, {97, 30, 51}));
             r.run(QStringLiteral("button 2\nrandom 0.8\nwait 300"));
         },
         "badend", "6", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        row.reach(*r);
        QJsonObject s = r->apply(QStringLiteral("wait 0"));
        ASSERT_EQ(str(s, "open"), openPath(QString::fromUtf8(row.script)));
        const Gauges bars = numbers(s, "bars");
        EXPECT_TRUE(std::all_of(bars.begin(), bars.end(), [](int w) { return w > 0; }));

        s = r->apply(QStringLiteral("click"));
        EXPECT_EQ(str(s, "open"), openPath(QStringLiteral("opn")));
        EXPECT_EQ(str(s, "text"), shown(QStringLiteral("opn")));
        EXPECT_EQ(numbers(s, "gauges"), Gauges({0, 0, 0}));
        EXPECT_EQ(numbers(s, "bars"), Gauges({0, 0, 0}));
        EXPECT_EQ(number(s, "find"), 0);
        EXPECT_EQ(str(s, "caption"), QString::fromUtf8(row.caption));
        EXPECT_EQ(flag(s, "dig"), row.dig);

        // The new game's guard starts from 0 again: its first visit is on the 34th tick.
        r->apply(QStringLiteral("click"));
        EXPECT_EQ(ticksToVisit(*r, s), 34);
        EXPECT_EQ(number(s, "find"), row.dig ? 1 : 0);
    }
}

} // namespace
} // namespace dorokan::test
