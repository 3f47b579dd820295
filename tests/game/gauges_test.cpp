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

// Sets a gauge, the gauges or the find count without going through GaugeAdd, so the caption and
// the bars show only what the events after it change.
void setGauge(Frm& f, int index, int value)
{
    // Changes a copy of the whole state and puts it back, so the other gauges and the find count
    // stay as they were. The index is not checked here: callers must keep it within 0 to 2.
    GaugesState s = f.snapshot().gauges;
    s.Gauge[std::size_t(index)] = static_cast<std::int16_t>(value);
    f.setGaugesForTest(s);
}

void setGauges(Frm& f, const Gauges& g)
{
    for (int i = 0; i < 3; ++i)
        setGauge(f, i, g[std::size_t(i)]);
}

void setFindCnt(Frm& f, int value)
{
    GaugesState s = f.snapshot().gauges;
    s.FindCnt = static_cast<std::int16_t>(value);
    f.setGaugesForTest(s);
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
    // bars and caption are kept apart from gauges because the start values are set without
    // drawing. They show which gauges the events really went through, not what the gauges hold.
    struct Row {
        const char* what;
        Gauges start;
        const char* events;
        Gauges gauges;
        Gauges bars;
        const char* caption;
        bool dig;
    };
    // Draws are cut down to whole numbers: 0.55 x 10 gives 5, so the fatigue goes from 10 to 15,
    // and 0.7 x 3 gives 2, so the hole goes from 20 to 22. In the rows with a tick the hole's bar
    // stays 0 although the gauge is 20, because a tick does not touch the hole.
    const Row rows[] = {
        {"sleep lowers the fatigue by Int(r x 100)",
         {60, 0, 0},
         "random 0.25\nbutton 0",
         {35, 0, 0},
         {35, 0, 0},
         "7",
         true},
        {"sleep never takes the fatigue below 0",
         {30, 0, 0},
         "random 0\nbutton 0\nrandom 0.45\nbutton 0",
         {0, 0, 0},
         {0, 0, 0},
         "7",
         true},
        {"sleep by 0 still sets the caption and redraws the bar",
         {20, 0, 0},
         "random 0\nbutton 0",
         {20, 0, 0},
         {20, 0, 0},
         "7",
         true},
        {"sleep at 0 leaves 0 and still sets the caption",
         {0, 0, 0},
         "random 0.5\nbutton 0",
         {0, 0, 0},
         {0, 0, 0},
         "7",
         true},
        {"dig: the fatigue by Int(r x 10) first, then the hole by Int(r x 3)",
         {10, 20, 0},
         "random 0.55 0.7\nbutton 1",
         {15, 22, 0},
         {15, 22, 0},
         "7",
         true},
        {"a dig with r below a third leaves the hole as it was",
         {10, 20, 0},
         "random 0.9 0.33\nbutton 1",
         {19, 20, 0},
         {19, 20, 0},
         "7",
         true},
        {"hide covers the hole and sets no caption",
         {10, 20, 30},
         "button 2",
         {10, 20, 30},
         {0, 0, 0},
         "Dorokan",
         false},
        {"hide twice shows the hole again",
         {10, 20, 30},
         "button 2\nbutton 2",
         {10, 20, 30},
         {0, 0, 0},
         "Dorokan",
         true},
        {"a covered dig button raises no click",
         {10, 20, 30},
         "button 2\nrandom 0.9 0.9\nbutton 1",
         {10, 20, 30},
         {0, 0, 0},
         "Dorokan",
         false},
        {"a tick: the fatigue by Int(r x 5), the guard by 3",
         {10, 20, 30},
         "random 0.99\nwait 300",
         {14, 20, 33},
         {14, 0, 33},
         "7",
         true},
        {"no tick before 300 ms", {10, 20, 30}, "random 0.99\nwait 299", {10, 20, 30}, {0, 0, 0}, "Dorokan", true},
        {"the guard ticks on while the hole is hidden",
         {10, 20, 30},
         "button 2\nrandom 0.5\nwait 300",
         {12, 20, 33},
         {12, 0, 33},
         "7",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        // A count of 7 tells three captions apart: "7" was set by a gauge change, "Dorokan" is the
        // one from the start, and "0" would be a count that got lost.
        setFindCnt(r->frm(), 7);
        setGauges(r->frm(), row.start);
        const QJsonObject s = r->run(QString::fromUtf8(row.events));
        EXPECT_EQ(numbers(s, "gauges"), row.gauges);
        EXPECT_EQ(numbers(s, "bars"), row.bars);
        EXPECT_EQ(str(s, "caption"), QString::fromUtf8(row.caption));
        EXPECT_EQ(flag(s, "dig"), row.dig);
        EXPECT_EQ(number(s, "find"), 7);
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
    // Below 100, so no ending opens, but above 0, so that the first visit has something to empty.
    setGauge(r->frm(), 1, 40);
    r->apply(QStringLiteral("button 2"));
    // The guard gains 3 a tick and a visit takes 100. From 0 it needs 34 ticks (102, leaving 2),
    // then 33 (2 + 99 = 101, leaving 1), then 33 (1 + 99 = 100, leaving 0), after which the three
    // gaps repeat.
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
        Gauges bars;
    };
    // The guard starts at 99, so the one tick lifts it to 102 and the visit leaves 2; 97 reaches
    // exactly 100 and leaves 0. From find 10 on the second draw sets the help: Int(0.5 x 50) = 25
    // takes the fatigue from 60 to 35. The hole then keeps its 40, and its bar stays at 0 because
    // nothing redraws it.
    const Row rows[] = {
        {"find 3 in view: script 3, the hole emptied, the count up",
         3,
         false,
         {0, 40, 99},
         "0",
         "3",
         shown(QStringLiteral("3")),
         4,
         {0, 0, 2},
         {0, 0, 2}},
        {"find 3 hidden: no script, no find, the hole still emptied",
         3,
         true,
         {0, 40, 99},
         "0",
         "",
         QString(),
         3,
         {0, 0, 2},
         {0, 0, 2}},
        {"a guard at exactly 100 visits and is left at 0",
         0,
         false,
         {0, 40, 97},
         "0",
         "0",
         shown(QStringLiteral("0")),
         1,
         {0, 0, 0},
         {0, 0, 0}},
        {"find 9 still plays script 9",
         9,
         false,
         {0, 40, 99},
         "0",
         "9",
         shown(QStringLiteral("9")),
         10,
         {0, 0, 2},
         {0, 0, 2}},
        {"find 10: help instead of a script, the fatigue down by Int(r x 50)",
         10,
         false,
         {60, 40, 99},
         "0 0.5",
         "",
         kHelp,
         11,
         {35, 40, 2},
         {35, 0, 2}},
        {"find 12 hidden: help all the same, no find",
         12,
         true,
         {60, 40, 99},
         "0 0.5",
         "",
         kHelp,
         12,
         {35, 40, 2},
         {35, 0, 2}},
        {"the guard's help stops the fatigue at 0",
         12,
         false,
         {30, 40, 99},
         "0 0.99",
         "",
         kHelp,
         13,
         {0, 40, 2},
         {0, 0, 2}},
        {"find 18 rises to 19", 18, false, {0, 40, 99}, "0 0", "", kHelp, 19, {0, 40, 2}, {0, 0, 2}},
        {"find 19 stays at 19", 19, false, {0, 40, 99}, "0 0", "", kHelp, 19, {0, 40, 2}, {0, 0, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        if (row.hidden)
            r->apply(QStringLiteral("button 2"));
        setFindCnt(r->frm(), row.find);
        setGauges(r->frm(), row.start);
        const QJsonObject s = tick(*r, QString::fromUtf8(row.draws));
        // An opened script hides the panel and stops the timer, while help and a hidden hole leave
        // both running. One flag thus gives what to expect of the two.
        const bool playsScript = *row.script != '\0';
        EXPECT_EQ(str(s, "open"), openPath(QString::fromUtf8(row.script)));
        EXPECT_EQ(str(s, "text"), row.text);
        EXPECT_EQ(number(s, "find"), row.findAfter);
        EXPECT_EQ(str(s, "caption"), QString::number(row.findAfter));
        EXPECT_EQ(numbers(s, "gauges"), row.gauges);
        EXPECT_EQ(numbers(s, "bars"), row.bars);
        EXPECT_EQ(flag(s, "panel"), !playsScript);
        EXPECT_EQ(timRuns(s), !playsScript);
        EXPECT_EQ(flag(s, "dig"), !row.hidden);
    }
}

TEST_F(MiniGame, AFullGaugeOpensItsScript)
{
    // start is set without opening anything, even close to full: a script opens only when an event
    // changes a gauge. bars again shows what was drawn on the way.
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
    // The finds 0, 8, 9, 17, 18 and 19 lie on both sides of the borders between the endings: end0
    // up to 8, end2 from 9 to 17, end1 from 18. In the rows with a visit the guard goes 98 + 3 -
    // 100 = 1, and the fatigue 98 + Int(0.99 x 5) = 102. Where two scripts open in one event, the
    // later one stays.
    const Row rows[] = {
        {"fatigue 95 plus 9: the bad end, its bar drawn at 104, the dig's second call made",
         2,
         {95, 10, 0},
         "random 0.95 0.1\nbutton 1",
         "badend",
         2,
         {104, 10, 0},
         {104, 10, 0}},
        {"hole full at find 0: end0", 0, {0, 97, 0}, twoDigs, "end0", 0, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 8: end0", 8, {0, 97, 0}, twoDigs, "end0", 8, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 9: end2", 9, {0, 97, 0}, twoDigs, "end2", 9, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 17: end2", 17, {0, 97, 0}, twoDigs, "end2", 17, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 18: end1", 18, {0, 97, 0}, twoDigs, "end1", 18, {0, 101, 0}, {0, 99, 0}},
        {"hole full at find 19: end1", 19, {0, 97, 0}, twoDigs, "end1", 19, {0, 101, 0}, {0, 99, 0}},
        {"a dig that fills the fatigue and then the hole: the ending replaces the bad end",
         5,
         {95, 99, 0},
         "random 0.95 0.7\nbutton 1",
         "end0",
         5,
         {104, 101, 0},
         {104, 0, 0}},
        {"a tick that opens the bad end still raises the guard",
         0,
         {97, 0, 50},
         "random 0.6\nwait 300",
         "badend",
         0,
         {100, 0, 53},
         {100, 0, 53}},
        {"a tick's bad end, then a visit in the same tick plays its script",
         2,
         {98, 30, 98},
         "random 0.99\nwait 300",
         "2",
         3,
         {102, 0, 1},
         {102, 0, 1}},
        {"a visit's help that leaves the fatigue full opens the bad end again",
         12,
         {98, 30, 98},
         "random 0.99 0\nwait 300",
         "badend",
         13,
         {102, 30, 1},
         {102, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        setFindCnt(r->frm(), row.find);
        setGauges(r->frm(), row.start);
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
    // reach brings the game to an ending by its own way. It uses GaugeAdd and not setGauge, since
    // all three bars have to be drawn before the new game can be seen to clear them.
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
             setFindCnt(r.frm(), 12);
             r.frm().GaugeAdd(2, 50);
             r.frm().GaugeAdd(1, 99);
             r.frm().GaugeAdd(0, 40);
             // The fatigue goes from 40 to 45 and the hole from 99 to 99 + Int(0.7 x 3) = 101,
             // which is full; at find 12 that opens end2.
             r.run(QStringLiteral("random 0.5 0.7\nbutton 1"));
         },
         "end2", "12", true},
        {"end1 while the hole is hidden",
         [](Replay& r) {
             setFindCnt(r.frm(), 18);
             r.frm().GaugeAdd(0, 40);
             r.frm().GaugeAdd(2, 50);
             r.frm().GaugeAdd(1, 99);
             r.apply(QStringLiteral("button 2"));
             // The dig button does nothing while the hole is covered, so the gauge is filled
             // directly: 99 + 2 = 101.
             r.frm().GaugeAdd(1, 2);
         },
         "end1", "18", false},
        {"the bad end by a tick while the hole is hidden",
         [](Replay& r) {
             setFindCnt(r.frm(), 6);
             r.frm().GaugeAdd(1, 30);
             r.frm().GaugeAdd(2, 50);
             r.frm().GaugeAdd(0, 97);
             r.run(QStringLiteral("button 2\nrandom 0.8\nwait 300"));
         },
         "badend", "6", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        row.reach(*r);
        // Lets no time pass and is there to get the state, which reach does not return.
        QJsonObject s = r->apply(QStringLiteral("wait 0"));
        ASSERT_EQ(str(s, "open"), openPath(QString::fromUtf8(row.script)));
        const Gauges bars = numbers(s, "bars");
        // A bar already at 0 here would make the check for cleared bars after the click worthless.
        EXPECT_TRUE(std::all_of(bars.begin(), bars.end(), [](int w) { return w > 0; }));

        s = r->apply(QStringLiteral("click"));
        EXPECT_EQ(str(s, "open"), openPath(QStringLiteral("opn")));
        EXPECT_EQ(str(s, "text"), shown(QStringLiteral("opn")));
        EXPECT_EQ(numbers(s, "gauges"), Gauges({0, 0, 0}));
        EXPECT_EQ(numbers(s, "bars"), Gauges({0, 0, 0}));
        EXPECT_EQ(number(s, "find"), 0);
        // The count is 0 again, but the caption still shows the old game's number, as it changes
        // with the next gauge change and not with the new game.
        EXPECT_EQ(str(s, "caption"), QString::fromUtf8(row.caption));
        EXPECT_EQ(flag(s, "dig"), row.dig);

        // The new game's guard starts from 0 again: its first visit is on the 34th tick.
        r->apply(QStringLiteral("click"));
        EXPECT_EQ(ticksToVisit(*r, s), 34);
        // The cover is kept as well, and a visit to a hidden hole counts no find.
        EXPECT_EQ(number(s, "find"), row.dig ? 1 : 0);
    }
}

TEST_F(MiniGame, GaugeAddOutsideSixteenBitsOrTheThreeGaugesThrowsAndStoresNothing)
{
    // stored is the gauge's value after the call; for an index outside the three gauges it is not
    // looked at.
    struct Row {
        const char* what;
        int index;
        int start;
        int amount;
        bool throws;
        int stored;
    };
    // The two sums that throw are just past the range, 32760 + 8 = 32768, or well below it, -32700
    // - 100 = -32800. A sum of exactly -32768 still fits, so it does not throw and is then raised
    // to 0 like other negative values.
    const Row rows[] = {
        {"a sum above 32767", 1, 32760, 8, true, 32760},
        {"a sum below -32768", 2, -32700, -100, true, -32700},
        {"a sum of 32767 is stored", 1, 32760, 7, false, 32767},
        {"a sum of -32768 is stored, then raised to 0", 0, -32668, -100, false, 0},
        {"index 3", 3, 0, 1, true, 0},
        {"index -1", -1, 0, 1, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = inMiniGame();
        Frm& f = r->frm();
        setGauges(f, {5, 6, 7});
        // setGauge would write outside the array for the indexes 3 and -1, so for those rows it is
        // left out and the gauges stay at 5, 6 and 7.
        const bool valid = row.index >= 0 && row.index <= 2;
        if (valid)
            setGauge(f, row.index, row.start);
        const auto before = f.snapshot().gauges.Gauge;
        if (!row.throws) {
            EXPECT_NO_THROW(f.GaugeAdd(row.index, row.amount));
            EXPECT_EQ(f.snapshot().gauges.Gauge[std::size_t(row.index)], row.stored);
            continue;
        }
        EXPECT_THROW(f.GaugeAdd(row.index, row.amount), RuntimeError);
        const FrmSnapshot after = f.snapshot();
        // The whole array is compared, so a bad index must not have reached a neighbouring gauge
        // either.
        EXPECT_EQ(after.gauges.Gauge, before);
        if (valid) {
            EXPECT_EQ(after.gauges.Gauge[std::size_t(row.index)], row.stored);
        }
        // The caption, the bars and the script are untouched too, which shows that the call throws
        // before it draws or opens anything.
        EXPECT_EQ(after.caption, QStringLiteral("Dorokan"));
        for (double bar : after.bars)
            EXPECT_EQ(bar, 0);
        EXPECT_EQ(after.reader.openScript, QString());
        EXPECT_TRUE(after.panel);
    }
}

} // namespace
} // namespace dorokan::test
