// The script reader and the pace of reading, played through the replay tool on a virtual clock.
#include "tests/support/game_folder.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace dorokan::test {
namespace {

// Appears twice in a state: at the end of the label's text, and alone in the "mark" field. A page
// that has not ended has an empty mark, so a check for "no mark" compares with "".
const char* const kMark = "▼";

// One script to be written before the replay starts. The name is relative to the script folder and
// carries no extension: "sub/x" becomes txt/sub/x.dat, and "../outside" lands beside the txt
// folder, which the climbing-out walks need.
struct Script {
    const char* name;
    const char* text; // UTF-8, lines joined by "\n"; "{dir}" stands for the game folder
};

// What a state line must hold after an event; fields left unset are not looked at, except the
// messages, which are always compared (by default there must be none).
struct Want {
    // Null means "do not look", while "" demands an empty label, so the two must not be swapped.
    const char* text = nullptr; // the label, with "|" standing for the CR LF before each shown line
    const char* mark = nullptr;
    // The place on the page, not the number of lines shown. It starts at 1, or 0 after an empty
    // line, and goes up by one for each text line. At 5 the page is full and the count falls back
    // to 1. So one shown line gives 2 on a plain page and 1 after an empty line, and an ended page
    // gives 1.
    int pageLines = -1;
    // An optional and not a plain bool, so that an expected false can be told from a field left
    // unset.
    std::optional<bool> panel = std::nullopt;
    const char* open = nullptr; // relative to the game folder, "" when no script is open
    std::optional<bool> timSay = std::nullopt;
    // Milliseconds: 100 in normal reading, 1 in skip mode.
    int interval = -1; // of TimSay
    std::optional<bool> tim = std::nullopt;
    std::optional<bool> skip = std::nullopt;
    // Virtual milliseconds since the start-up. The default is -1 because 0 is a real expectation:
    // the opening step takes no time.
    long long t = -1;
    const char* picture = nullptr; // the name painted on the picture area, "" when blank
    // Script paths relative to the game folder; each is expected as the full path + " not found".
    std::vector<const char*> messages = {};
};

// One input to the replay and the state that must follow it. Apart from "start", the string goes
// to the replay tool as it stands.
struct Step {
    const char* event; // "start" for the start-up
    Want want;
};

// A scenario played in one session: every step begins from the state the step before it left, so
// the order of the steps matters and a step put in between shifts the later expectations.
struct Walk {
    const char* name;
    std::vector<Script> scripts;
    std::vector<Step> steps;
};

// Replaces each "{dir}" and leaves text without it unchanged. It lets a constant table name the
// game folder, whose path is known only at run time.
QString withDir(const char* text, const QString& dir)
{
    return QString::fromUtf8(text).replace(QStringLiteral("{dir}"), dir);
}

// "|1|2▼" becomes CR LF, 1, CR LF, 2▼. The bar comes first because the label has a line break
// before its first line too. An expected text cannot hold a literal bar, since each one is
// replaced.
std::string label(const char* want)
{
    return QString::fromUtf8(want).replace(QLatin1Char('|'), QStringLiteral("\r\n")).toStdString();
}

// Keeps order and repeats, so a script reported twice has to be expected twice.
std::vector<std::string> messages(const QJsonObject& s)
{
    std::vector<std::string> out;
    for (const QString& m : strings(s, "messages"))
        out.push_back(m.toStdString());
    return out;
}

// Uses EXPECT throughout, so one bad state reports all its differing fields and the walk goes on
// to the next step.
void expectState(const QJsonObject& s, const Want& w, const QString& dir)
{
    if (w.text) {
        EXPECT_EQ(str(s, "text").toStdString(), label(w.text));
    }
    if (w.mark) {
        EXPECT_EQ(str(s, "mark").toStdString(), w.mark);
    }
    if (w.pageLines >= 0) {
        EXPECT_EQ(s.value(QLatin1String("pageLines")).toInt(), w.pageLines);
    }
    if (w.panel) {
        EXPECT_EQ(s.value(QLatin1String("panel")).toBool(), *w.panel);
    }
    if (w.open) {
        // The state gives the open script relative to the game folder, so the folder is not put in
        // front here as it is for the messages.
        EXPECT_EQ(str(s, "open").toStdString(), withDir(w.open, dir).toStdString());
    }
    if (w.timSay) {
        EXPECT_EQ(timer(s, "TimSay").value(QLatin1String("enabled")).toBool(), *w.timSay);
    }
    if (w.interval >= 0) {
        EXPECT_EQ(timer(s, "TimSay").value(QLatin1String("interval")).toInt(), w.interval);
    }
    if (w.tim) {
        EXPECT_EQ(timer(s, "Tim").value(QLatin1String("enabled")).toBool(), *w.tim);
    }
    if (w.skip) {
        EXPECT_EQ(s.value(QLatin1String("skip")).toBool(), *w.skip);
    }
    if (w.picture) {
        EXPECT_EQ(str(s, "picture").toStdString(), w.picture);
    }
    // Read as a 64-bit integer to match the field's type, and checked for any expected value from
    // 0 up.
    if (w.t >= 0) {
        EXPECT_EQ(s.value(QLatin1String("t")).toInteger(), w.t);
    }
    std::vector<std::string> expected;
    // Builds the full message from the short name. With the folder /g, "txt/gone.dat" becomes
    // "/g/txt/gone.dat not found", and "txt/{dir}/txt/x.dat" becomes "/g/txt//g/txt/x.dat not
    // found". The doubled slash is part of what is expected.
    for (const char* m : w.messages)
        expected.push_back((dir + QLatin1Char('/') + withDir(m, dir) + QStringLiteral(" not found")).toStdString());
    // Runs without a condition: a step that lists no messages fails if one is shown.
    EXPECT_EQ(messages(s), expected);
}

// Runs each walk in a game folder and a session of its own, so nothing carries over from one walk
// to the next. The nested traces name the walk and the step in a failure.
void play(const std::vector<Walk>& walks)
{
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        GameFolder game;
        // Present in every walk, so that a line such as "-pic" has a picture to show and a blank
        // picture area cannot be put down to a missing file.
        game.picture(QStringLiteral("pic"), solid(Qt::red));
        for (const Script& sc : walk.scripts)
            game.script(withDir(sc.name, game.path()), withDir(sc.text, game.path()));
        // Created after the scripts are written, and declared after the folder so that it is
        // destroyed before the folder is.
        Replay r(game.path());
        int n = 0;
        for (const Step& step : walk.steps) {
            // Counts from 1, so "start" is step 1 in the failure text.
            SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << step.event);
            const QString event = QString::fromUtf8(step.event);
            const QJsonObject s = event == QLatin1String("start") ? r.start() : r.apply(event);
            expectState(s, step.want, game.path());
        }
    }
}

// Checks the state just after start-up, with no time passed. The opening script has two lines so
// that its page stays open: with one line the page would have ended at once, with a mark and a
// line count of 1.
TEST(StartUp, LeavesTheWindowInStoryModeWithEveryControlCreated)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一行目\n二行目"));
    Replay r(game.path());
    const QJsonObject s = r.start();
    expectState(s,
                {.text = "|一行目",
                 .mark = "",
                 .pageLines = 2,
                 .panel = false,
                 .open = "txt/opn.dat",
                 .timSay = true,
                 .interval = 100,
                 .tim = false,
                 .skip = false,
                 .t = 0},
                game.path());
    EXPECT_EQ(str(s, "caption").toStdString(), "Dorokan");
    EXPECT_TRUE(s.value(QLatin1String("dig")).toBool());
    // The state line leaves out the single controls, so they are read from the form itself.
    const FrmSnapshot f = r.frm().snapshot();
    // Three rows of three control arrays, nine names in all, from "ComStr[0]" to "ShpStr[2]".
    for (int i = 0; i < 3; ++i) {
        for (const char* array : {"ComStr", "LblStr", "ShpStr"}) {
            const QString name = QStringLiteral("%1[%2]").arg(QLatin1String(array)).arg(i);
            SCOPED_TRACE(name.toStdString());
            const auto c = std::find_if(f.controls.begin(), f.controls.end(),
                                        [&](const ControlPlace& p) { return p.name == name; });
            // Has to be an ASSERT: the iterator is dereferenced next, and the end iterator must
            // not be.
            ASSERT_NE(c, f.controls.end());
            // Visible themselves: they show as soon as the panel does.
            EXPECT_TRUE(c->visible);
        }
    }
    EXPECT_EQ(f.rows[1].button.toStdString(), "掘る");
    EXPECT_EQ(f.rows[2].caption.toStdString(), "看守");
}

// No script is written, so both openings fail. The folder is passed once without and once with a
// closing "/", and the paths must come out the same, with no doubled separator.
TEST(StartUp, AMissingOpeningScriptIsNamedOnceForEachOfItsTwoOpenings)
{
    // Once from Load, once from the Activate on show; the folder gets one separator either way.
    for (const char* suffix : {"", "/"}) {
        SCOPED_TRACE(suffix);
        GameFolder game;
        Replay r(game.path() + QString::fromUtf8(suffix));
        const std::string path = (game.path() + QStringLiteral("/txt/opn.dat not found")).toStdString();
        const QJsonObject s = r.start();
        // Compares the whole list, so a third message or a different path fails as well.
        EXPECT_EQ(messages(s), (std::vector<std::string>{path, path}));
        EXPECT_EQ(r.frm().snapshot().DirImg.toStdString(), (game.path() + QStringLiteral("/img/")).toStdString());
    }
}

TEST(Reader, PagesHoldFourLinesOrFiveAfterAnEmptyLine)
{
    play({
        {"text only: every fourth line and the last carry the mark",
         {{"opn", "1\n2\n3\n4\n5\n6\n7\n8\n9"}},
         {{"start", {.text = "|1", .mark = "", .pageLines = 2, .timSay = true}},
          {"wait 100", {.text = "|1|2", .pageLines = 3, .t = 100}},
          {"wait 100", {.text = "|1|2|3", .pageLines = 4, .t = 200}},
          // A page end reached on a tick stops the timer.
          {"wait 100", {.text = "|1|2|3|4▼", .mark = kMark, .pageLines = 1, .timSay = false}},
          {"wait 1000", {.text = "|1|2|3|4▼", .timSay = false}},
          {"click", {.text = "|5", .mark = "", .pageLines = 2, .timSay = true}},
          {"wait 300", {.text = "|5|6|7|8▼", .mark = kMark, .timSay = false}},
          {"click", {.text = "|9▼", .mark = kMark, .timSay = true}},
          // Held by the tick handler, since the click enabled the timer after the page end.
          {"wait 1000", {.text = "|9▼", .panel = false, .timSay = true}},
          // The click's handler enables the timer after the handing over; its ticks find nothing open.
          {"click", {.text = "", .panel = true, .open = "", .timSay = true, .tim = true}}}},
        {"a leading empty line lets five lines share the page",
         {{"opn", "\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10"}},
         {{"start", {.text = "|1", .pageLines = 1}},
          {"wait 300", {.text = "|1|2|3|4", .mark = "", .pageLines = 4}},
          {"wait 100", {.text = "|1|2|3|4|5▼", .mark = kMark, .pageLines = 1, .timSay = false}},
          // After a page end without an empty line, four again.
          {"click", {.text = "|6"}},
          {"wait 300", {.text = "|6|7|8|9▼", .pageLines = 1}},
          {"click", {.text = "|10▼"}}}},
        {"an empty line ends the page before it and clears it, not the mark",
         {{"opn", "1\n2\n\n3\n4\n5\n6\n7\n8"}},
         {{"start", {.text = "|1"}},
          {"wait 100", {.text = "|1|2▼", .mark = kMark, .pageLines = 1, .timSay = false}},
          {"click", {.text = "|3", .mark = "", .pageLines = 1}},
          {"wait 400", {.text = "|3|4|5|6|7▼", .mark = kMark}},
          {"click", {.text = "|8▼"}}}},
        {"the only line of a script ends its page at once",
         {{"opn", "ただ一行"}},
         {{"start", {.text = "|ただ一行▼", .mark = kMark, .pageLines = 1, .panel = false, .timSay = true}},
          {"wait 500", {.text = "|ただ一行▼", .panel = false}},
          {"click", {.text = "", .panel = true, .open = ""}}}},
        {">game and >rek end the page before them and are shown as text",
         {{"opn", "1\n>game 5\n2\n>rek\n3\n-\n>gam"}},
         {{"start", {.text = "|1▼"}},
          {"click", {.text = "|>game 5"}},
          {"wait 100", {.text = "|>game 5|2▼"}},
          {"click", {.text = "|>rek"}},
          {"wait 100", {.text = "|>rek|3"}},
          {"wait 100", {.text = "|>rek|3|>gam▼"}}}},
    });
}

// The reader looks one line ahead when it shows a text line, so the mark is there before the next
// line is acted on. Story commands are matched by their beginning, with case: ">endless" counts as
// ">end" and "tugiXYZ" as "tugi", but ">gam" is too short and ">GAME" differs. Picture lines do
// not end a page.
TEST(Reader, PageEndsBeforeAnEmptyLineAStoryCommandOrTheEndOfTheFile)
{
    struct Row {
        // Null stands for no further line at all, unlike "", which is a real empty line in the
        // file.
        const char* next; // the line after the first text line
        bool ends;
    } rows[] = {
        {"", true},         {">game", true},  {">gameX", true},    {">end", true},
        {">endless", true}, {">rek", true},   {">ive next", true}, {"tugi", true},
        {"tugiXYZ", true},  {nullptr, true}, // the end of the file
        {"次の行", false},  {" ", false},    // a line of spaces is not empty
        {"-", false},       {"-pic", false},  {">img pic", false}, {">gam", false},
        {">GAME", false},   {" tugi", false}, {">En", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.next ? row.next : "(end of file)");
        GameFolder game;
        // The closing 後 keeps the file from ending right after the line under test, so a mark can
        // come only from that line. The null row leaves out both and gives a script of one line.
        const QString opn =
            row.next ? QStringLiteral("最初\n%1\n後").arg(QString::fromUtf8(row.next)) : QStringLiteral("最初");
        game.script(QStringLiteral("opn"), opn);
        // Gives the ">ive next" row a script that exists; the picture below does the same for
        // "-pic" and ">img pic".
        game.script(QStringLiteral("next"), QStringLiteral("n"));
        game.picture(QStringLiteral("pic"), solid(Qt::red));
        Replay r(game.path());
        const QJsonObject s = r.start();
        // Checked straight after start-up, while the line under test has been looked at but not
        // yet carried out.
        EXPECT_EQ(str(s, "text").toStdString(), label(row.ends ? "|最初▼" : "|最初"));
        EXPECT_EQ(str(s, "mark").toStdString(), row.ends ? kMark : "");
    }
}

// A step reads on until it has shown a text line, taking picture and empty lines on the way. In
// the first walk A keeps its page open because the line right after it is "-pic"; the empty line
// further down is not seen yet. The tick at 100 ms then takes four lines and shows B, and the one
// at 200 ms blanks the picture and shows C. The waits of 99 and 1 pin the tick to its exact
// millisecond. In the second walk the bare ">img" brings back the picture that "-" had blanked.
TEST(Reader, PictureAndEmptyLinesTakeNoTickOfTheirOwn)
{
    play({
        {"a picture line and an empty line after a short page",
         {{"opn", "-pic\nA\n-pic\n\n>img pic\nB\n-\nC"}},
         {{"start", {.text = "|A", .mark = "", .t = 0}},
          {"wait 99", {.text = "|A"}},
          // One tick: the picture, the cleared page, the picture again and the next text line.
          {"wait 1", {.text = "|B", .mark = "", .pageLines = 1, .t = 100, .picture = "pic"}},
          {"wait 100", {.text = "|B|C▼", .mark = kMark, .t = 200, .picture = ""}}}},
        {"lines before the first text line are taken by the opening step",
         {{"opn", "\n-pic\n\n-\n>img\n最初"}},
         {{"start", {.text = "|最初▼", .pageLines = 1, .t = 0, .picture = "pic"}}}},
    });
}

// A name after >ive starts at the sixth character: ">ive next" and ">ive_next" both give "next",
// while ">ive" and ">ive " give the empty name and so txt/.dat. The state of TimSay depends on
// what caused the step. A tick that hands over or fails to open a script leaves it stopped,
// whereas a click, or the start-up itself, enables it afterwards, and it then ticks with nothing
// to read.
TEST(Reader, ChainsNewGamesAndHandOversToTheMiniGame)
{
    play({
        {">ive opens the named script in normal reading",
         {{"opn", "O\n>ive next"}, {"next", "N1\nN2"}},
         {{"start", {.text = "|O▼", .open = "txt/opn.dat"}},
          {"click",
           {.text = "|N1",
            .mark = "",
            .pageLines = 2,
            .panel = false,
            .open = "txt/next.dat",
            .timSay = true,
            .interval = 100,
            .tim = false,
            .skip = false}},
          {"wait 100", {.text = "|N1|N2▼"}}}},
        {"the fifth character of >ive is skipped whatever it is",
         {{"opn", "O\n>ive_next"}, {"next", "N1"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "|N1▼", .open = "txt/next.dat"}}}},
        {">ive to a missing script on a tick: message, story mode, timer stopped, empty label",
         {{"opn", "O\n-\n>ive gone"}},
         {{"start", {.text = "|O"}},
          {"wait 100",
           {.text = "", .panel = false, .open = "", .timSay = false, .tim = false, .messages = {"txt/gone.dat"}}},
          {"wait 1000", {.text = "", .panel = false}}}},
        {">ive without a name asks for the empty name",
         {{"opn", "O\n>ive"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "", .panel = false, .messages = {"txt/.dat"}}}}},
        {">ive with only its fifth character asks for the empty name",
         {{"opn", "O\n>ive "}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "", .messages = {"txt/.dat"}}}}},
        {">end starts a new game with the opening script",
         {{"opn", "O1\nO2\n>ive x"}, {"x", "X\n>end\nnever"}},
         {{"start", {.text = "|O1"}},
          {"wait 100", {.text = "|O1|O2▼"}},
          {"click", {.text = "|X▼", .open = "txt/x.dat"}},
          {"click", {.text = "|O1", .mark = "", .panel = false, .open = "txt/opn.dat", .timSay = true}}}},
        {"tugi in the middle hands over and the rest is never read",
         {{"opn", "A\ntugi\nB"}},
         {{"start", {.text = "|A▼"}},
          {"click", {.text = "", .panel = true, .open = "", .timSay = true, .tim = true}},
          {"wait 1000", {.text = "", .panel = true, .open = "", .timSay = true}}}},
        {"tugi with more characters on its line hands over too",
         {{"opn", "A\ntugiXYZ\nB"}},
         {{"start", {.text = "|A▼"}}, {"click", {.text = "", .panel = true, .open = "", .tim = true}}}},
        {"the end of the file hands over on the next tick in skip mode",
         {{"opn", "A\nB"}},
         {{"start", {.text = "|A"}},
          {"rclick", {.text = "|A|B▼", .skip = true}},
          {"wait 1", {.text = "", .panel = true, .open = "", .timSay = false, .tim = true, .skip = true}}}},
        {"a first line tugi enters the mini-game during the opening; the timer then ticks idle",
         {{"opn", "tugi\nA"}},
         {{"start", {.text = "", .panel = true, .open = "", .timSay = true, .interval = 100, .tim = true}},
          {"wait 1000", {.text = "", .panel = true, .timSay = true, .tim = true}}}},
    });
}

// A missing and an empty script give the same message but leave different states. The missing one
// leaves nothing open, so later ticks and clicks change nothing. The empty one stays open at its
// end, and the first tick hands over to the mini-game. Start-up opens the script twice and so
// reports twice; >ive opens once and reports once. The "close" steps list no messages, and that is
// their check.
TEST(Reader, MissingAndEmptyScriptsShowTheNotFoundMessage)
{
    play({
        {"a missing opening script: twice at start-up, then nothing happens",
         {},
         {{"start",
           {.text = "",
            .pageLines = 1,
            .panel = false,
            .open = "",
            .timSay = true,
            .interval = 100,
            .tim = false,
            .skip = false,
            .messages = {"txt/opn.dat", "txt/opn.dat"}}},
          {"wait 1000", {.text = "", .panel = false, .open = ""}},
          {"click", {.text = "", .panel = false}},
          {"close", {.text = ""}}}},
        {"an empty opening script: not found, yet it stays open at its end and hands over on a tick",
         {{"opn", ""}},
         {{"start", {.text = "", .panel = false, .open = "txt/opn.dat", .messages = {"txt/opn.dat", "txt/opn.dat"}}},
          {"wait 100", {.text = "", .panel = true, .open = "", .tim = true}}}},
        {"an empty script reached by >ive",
         {{"opn", "O\n>ive empty"}, {"empty", ""}},
         {{"start", {.text = "|O▼"}},
          {"click", {.text = "", .panel = false, .open = "txt/empty.dat", .messages = {"txt/empty.dat"}}}}},
        {"closing with no script open shows nothing",
         {{"opn", "A"}},
         {{"start", {.text = "|A▼"}}, {"click", {.panel = true, .open = ""}}, {"close", {.panel = true}}}},
        {"switching programs and back starts no new game",
         {{"opn", "1\n2\n3\n4\n5"}},
         {{"start", {.text = "|1"}},
          {"wait 100", {.text = "|1|2"}},
          {"switch", {.text = "|1|2", .t = 100}},
          {"wait 100", {.text = "|1|2|3"}}}},
    });
}

// Backslashes turn into "/" first, and the message shows the name in that form with its ".." steps
// still in it. In the climbing walks the target file really exists, so "not found" comes from the
// rule about the folder and not from a missing file. The walk that steps back inside works
// although no folder named sub was made.
TEST(Reader, ScriptNamesResolveInsideTheScriptFolder)
{
    play({
        {"a backslash is a folder separator",
         {{"opn", "O\n>ive sub\\x"}, {"sub/x", "in sub"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "|in sub▼", .open = "txt/sub/x.dat"}}}},
        {"stepping back into the folder stays inside",
         {{"opn", "O\n>ive sub\\..\\x"}, {"x", "in txt"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "|in txt▼", .open = "txt/x.dat"}}}},
        {"climbing out of the folder is not found",
         {{"opn", "O\n>ive ..\\outside"}, {"../outside", "outside"}},
         {{"start", {.text = "|O▼"}},
          {"click", {.text = "", .panel = false, .open = "", .messages = {"txt/../outside.dat"}}}}},
        {"climbing out through a sub-folder is not found",
         {{"opn", "O\n>ive sub\\..\\..\\outside"}, {"../outside", "outside"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "", .messages = {"txt/sub/../../outside.dat"}}}}},
        {"an absolute name is not found, even for a file inside",
         {{"opn", "O\n>ive {dir}/txt/x"}, {"x", "in txt"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "", .open = "", .messages = {"txt/{dir}/txt/x.dat"}}}}},
        {"an absolute name written with backslashes is not found",
         {{"opn", "O\n>ive \\x"}, {"x", "in txt"}},
         {{"start", {.text = "|O▼"}}, {"click", {.text = "", .messages = {"txt//x.dat"}}}}},
    });
}

// Story folders are written on Windows, where a name opens a file that differs only in case.
TEST(Reader, ANameOpensTheOneFileThatMatchesItWhenCaseIsIgnored)
{
    struct File {
        const char* path; // relative to the game folder
        const char* text; // a script's text, or "picture" for a red picture, or "music" for a wave
    };
    // The files are given with folder, extension and exact spelling, because the case of each part
    // is what is tested.
    struct Row {
        const char* what;
        std::vector<File> files;
        Want afterClick;
    };
    // The last two rows hold files whose names differ only in case, so they need a file system
    // that keeps such names apart. An exact match is taken even when another candidate exists;
    // without one, two candidates count as not found, so the outcome does not hang on the order of
    // a folder listing. "open" gives the spelling on disk, while the message and the picture give
    // the name as the script wrote it.
    const std::vector<Row> rows = {
        {"a script, its folder and its extension",
         {{"txt/opn.dat", "O\n>ive sub\\Hall"}, {"txt/SUB/hall.DAT", "in hall"}},
         {.text = "|in hall▼", .open = "txt/SUB/hall.DAT"}},
        {"a script named in capitals, whose file is in lower case: open names the file",
         {{"txt/opn.dat", "O\n>ive Night"}, {"txt/night.dat", "night"}},
         {.text = "|night▼", .open = "txt/night.dat"}},
        {"the opening script itself, in a folder named in capitals",
         {{"TXT/OPN.DAT", "O\n>ive next"}, {"TXT/Next.Dat", "next"}},
         {.text = "|next▼", .open = "TXT/Next.Dat"}},
        {"a picture",
         {{"txt/opn.dat", "O\n\n-red\nshown"}, {"img/Red.JPG", "picture"}},
         {.text = "|shown▼", .picture = "red"}},
        {"the exact spelling wins",
         {{"txt/opn.dat", "O\n>ive hall"}, {"txt/hall.dat", "exact"}, {"txt/Hall.dat", "other"}},
         {.text = "|exact▼"}},
        {"two files that match only so: neither is opened",
         {{"txt/opn.dat", "O\n>ive hall"}, {"txt/HALL.dat", "one"}, {"txt/Hall.dat", "other"}},
         {.text = "", .open = "", .messages = {"txt/hall.dat"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        QDir().mkpath(game.path() + QStringLiteral("/img"));
        for (const File& f : row.files) {
            const QString text = QString::fromUtf8(f.text);
            // The text itself picks the kind of file: exactly "picture" writes a JPEG, anything
            // else is taken as a script. A script goes out as CP932 with CR LF line ends,
            // converted here because the file is written under its full path and not by script
            // name.
            if (text == QLatin1String("picture"))
                game.file(QString::fromUtf8(f.path), jpegOf(solid(Qt::red)).toStdString());
            else
                game.file(QString::fromUtf8(f.path),
                          toCp932(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"))));
        }
        Replay r(game.path());
        // Holds for every row, since the line after O is either a >ive or empty and ends the page.
        // The click then carries out that line.
        expectState(r.start(), {.text = "|O▼"}, game.path());
        expectState(r.apply(QStringLiteral("click")), row.afterClick, game.path());
    }
}

// And so does the music.
TEST(Reader, TheMusicPlaysFromAWaveNamedInCapitals)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("O"));
    game.music(500);
    // An ASSERT, because with the lower-case name still in place the wave would be found by its
    // exact spelling and the test would show nothing about case.
    ASSERT_TRUE(QDir(game.path()).rename(QStringLiteral("bgm.wav"), QStringLiteral("BGM.WAV")));
    Replay r(game.path());
    const QJsonObject music = r.start().value(QLatin1String("music")).toObject();
    EXPECT_EQ(music.value(QLatin1String("mode")).toString().toStdString(), "playing");
    EXPECT_EQ(music.value(QLatin1String("plays")).toInt(), 1);
}

// Each line must come out as plain text between A and B. Script x and the picture both exist, so a
// line wrongly taken for a command would show up in the open script or on the picture area.
TEST(Reader, CommandsAreCaseSensitiveAndBeginInTheFirstColumn)
{
    // The last two begin with dashes other than the ASCII one, as a text line that needs a dash must.
    const char* lines[] = {" >ive x", ">IVE x", "TUGI",  "Tugi",  " tugi", ">End",
                           ">END",    " >end",  " -pic", "－pic", "‐pic"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("A\n%1\nB").arg(QString::fromUtf8(line)));
        game.script(QStringLiteral("x"), QStringLiteral("X"));
        game.picture(QStringLiteral("pic"), solid(Qt::red));
        Replay r(game.path());
        r.start();
        // A named string, since Want keeps a bare pointer into it that must stay valid through the
        // check. A shows at the start, the line under test at 100 ms and B at 200 ms, with the
        // mark because the file ends there.
        const std::string shown = "|A|" + std::string(line) + "|B▼";
        expectState(r.apply(QStringLiteral("wait 200")),
                    {.text = shown.c_str(), .panel = false, .open = "txt/opn.dat", .picture = ""}, game.path());
    }
}

// A page end in skip mode still sets the mark but leaves TimSay running at 1 ms. In the first walk
// the right click at 300 ms shows 5, ticks bring 8 with its mark at 303 and 9 at 304 without a
// pause, then 10 at 305, and the mini-game follows at 306. In the last walk the left press at 4 ms
// restarts the wait, so the next line comes a full 100 ms later. A press at a waiting page neither
// turns the page nor starts the timer.
TEST(ReadingPace, SkipModeRunsThroughPageEndsUntilItEnds)
{
    // Ten lines make pages of four, four and two, so skip mode has two full pages to run through
    // before the file ends.
    const Script ten{"opn", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"};
    play({
        {"a right click at a page end shows the next line and reads on without pausing",
         {ten},
         {{"start", {.text = "|1"}},
          {"wait 300", {.text = "|1|2|3|4▼", .timSay = false}},
          {"rclick", {.text = "|5", .timSay = true, .interval = 1, .skip = true, .t = 300}},
          {"wait 3", {.text = "|5|6|7|8▼", .mark = kMark, .timSay = true}},
          {"wait 1", {.text = "|9"}},
          {"wait 1", {.text = "|9|10▼"}},
          // The mini-game stops the timer; the mode stays until the next opening.
          {"wait 1", {.text = "", .panel = true, .timSay = false, .interval = 1, .skip = true}}}},
        {"a left click in skip mode takes its step and returns to normal reading",
         {ten},
         {{"start", {.text = "|1"}},
          {"rclick", {.text = "|1|2", .skip = true}},
          {"click", {.text = "|1|2|3", .interval = 100, .skip = false}},
          {"wait 100", {.text = "|1|2|3|4▼", .timSay = false}},
          {"wait 1000", {.text = "|1|2|3|4▼"}}}},
        {"an opening by >ive returns to normal reading",
         {{"opn", "1\n>ive x"}, {"x", "X1\nX2\nX3\nX4\nX5"}},
         {{"start", {.text = "|1▼"}},
          {"rclick", {.text = "|X1", .open = "txt/x.dat", .timSay = true, .interval = 100, .skip = false}},
          {"wait 300", {.text = "|X1|X2|X3|X4▼", .timSay = false}},
          {"wait 1000", {.text = "|X1|X2|X3|X4▼"}}}},
        {"an opening by >end returns to normal reading",
         {{"opn", "O\n>ive x"}, {"x", "X1\nX2\nX3\n>end"}},
         {{"start", {.text = "|O▼"}},
          {"click", {.text = "|X1"}},
          {"rclick", {.text = "|X1|X2", .skip = true}},
          {"wait 1", {.text = "|X1|X2|X3▼", .skip = true}},
          {"wait 1", {.text = "|O▼", .open = "txt/opn.dat", .timSay = true, .interval = 100, .skip = false}},
          {"wait 1000", {.text = "|O▼"}}}},
        {"presses without a click change only the mode",
         {ten},
         {{"start", {.text = "|1", .t = 0}},
          {"press right", {.text = "|1", .timSay = true, .interval = 1, .skip = true}},
          {"wait 3", {.text = "|1|2|3|4▼"}},
          {"wait 1", {.text = "|5"}},
          {"press left", {.text = "|5", .timSay = true, .interval = 100, .skip = false, .t = 4}},
          {"wait 99", {.text = "|5"}},
          {"wait 1", {.text = "|5|6"}},
          {"wait 200", {.text = "|5|6|7|8▼", .timSay = false}},
          {"press left", {.text = "|5|6|7|8▼", .timSay = false}},
          {"wait 1000", {.text = "|5|6|7|8▼"}}}},
    });
}

// While a page waits at its mark in normal reading the real clock sleeps through TimSay's ticks
// until the player clicks or presses. The virtual clock does the same when told to honour holds,
// and every state line, millisecond by millisecond, must come out as when every tick fires: a
// click that reads on gets its next lines on the ticks they would have had.
TEST(ReadingPace, SleepingWhileAPageWaitsChangesNoStateLine)
{
    GameFolder game;
    // The opening line ends its page (an empty line follows), so the game starts at a page that
    // waits with TimSay enabled, as does every page that a click ends; a page that a tick ends
    // waits with TimSay disabled.
    QString text = QStringLiteral("1\n\n");
    // An empty line follows 6, 12 and so on up to 36. Pages after an empty line hold five lines,
    // so the script falls into 1, 2 to 6, 7 to 11, 12 alone, 13 to 17, 18 alone and so on. A page
    // of one line is ended by the click that opens it, which gives further pages that wait with
    // TimSay enabled.
    for (int i = 2; i <= 40; ++i)
        text += QString::number(i) + (i % 6 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
    game.script(QStringLiteral("opn"), text);
    // Clicks at a waiting page and in the middle of one, off the ticks' rhythm and on it, a press
    // to skip and one back, a click in skip mode, and the waits between them.
    const char* const events[] = {"wait 457", "click",       "wait 333",  "click",      "wait 1000", "click",  "click",
                                  "wait 250", "press right", "wait 5",    "press left", "wait 640",  "rclick", "wait 3",
                                  "click",    "wait 400",    "wait 1300", "click",      "wait 2000"};
    // Plays the same events in a new session on the same folder, so the two runs differ in nothing
    // but the clock's treatment of holds. It hides the play function above within this test.
    auto play = [&](bool honourHolds) {
        Replay r(game.path());
        // Set before the start, because the opening page is already one that waits.
        r.session().clock().honourHolds(honourHolds);
        std::vector<QJsonObject> lines{r.start()};
        for (const char* e : events) {
            const QString event = QString::fromUtf8(e);
            // A click or press takes no time and gives one state line.
            if (!event.startsWith(QStringLiteral("wait "))) {
                lines.push_back(r.apply(event));
                continue;
            }
            // Splits a wait into single milliseconds: "wait 457" gives 457 state lines, so a line
            // that comes even 1 ms early or late is seen. With the start and the nine other events
            // a run has 6398 lines.
            for (int ms = event.mid(5).toInt(); ms > 0; --ms)
                lines.push_back(r.apply(QStringLiteral("wait 1")));
        }
        return lines;
    };
    const std::vector<QJsonObject> ticking = play(false);
    const std::vector<QJsonObject> sleeping = play(true);
    // Guards the loop below, which uses one index for both runs.
    ASSERT_EQ(ticking.size(), sleeping.size());
    // Guards against a run that passes because it hardly waited. The start and the first wait give
    // 458 such lines, so going over 800 takes a later waiting page as well.
    int waiting = 0;
    for (std::size_t i = 0; i < ticking.size(); ++i) {
        // Stops at the first difference, as the lines after it would probably differ too and flood
        // the output.
        ASSERT_EQ(ticking[i], sleeping[i]) << "at line " << i;
        // Adds 1 when the mark is shown and TimSay is exactly enabled at 100 ms. Pages ended by a
        // tick, with the timer off, and pages in skip mode, at 1 ms, are not counted. The object
        // is compared whole, so a new field in the timer's state would bring the count to 0.
        waiting += sleeping[i][QStringLiteral("mark")].toString() == QString::fromUtf8(kMark)
                   && sleeping[i][QStringLiteral("timers")].toObject()[QStringLiteral("TimSay")].toObject()
                          == QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("interval"), 100}};
    }
    // Time enough at pages that wait with TimSay enabled, where the holds are.
    EXPECT_GT(waiting, 800);
}

// Pairs three ways into the mini-game with five events, each pair in a new session. The same
// expected state is checked before and after the event, so a press or click must not change the
// mode or the timer, and B and C must not appear.
TEST(ReadingPace, TheLabelIgnoresThePlayerWhileThePanelIsShown)
{
    struct Reach {
        const char* event; // what hands over to the mini-game
        bool skip;
        bool timSay; // a click's handler enables the timer after its step; a tick leaves it stopped
    } reaches[] = {{"click", false, true}, {"rclick", true, true}, {"wait 100", false, false}};
    for (const Reach& reach : reaches) {
        SCOPED_TRACE(reach.event);
        for (const char* event : {"click", "rclick", "press left", "press right", "wait 1000"}) {
            SCOPED_TRACE(event);
            GameFolder game;
            // The "-" keeps the first page open, since A is not directly followed by tugi. All
            // three ways in, the tick included, therefore reach tugi in a single step.
            game.script(QStringLiteral("opn"), QStringLiteral("A\n-\ntugi\nB\nC"));
            Replay r(game.path());
            expectState(r.start(), {.text = "|A", .mark = ""}, game.path());
            const Want mini{.text = "",
                            .panel = true,
                            .open = "",
                            .timSay = reach.timSay,
                            .interval = reach.skip ? 1 : 100,
                            .tim = true,
                            .skip = reach.skip};
            expectState(r.apply(QString::fromUtf8(reach.event)), mini, game.path());
            expectState(r.apply(QString::fromUtf8(event)), mini, game.path());
        }
    }
}

TEST(Reader, ANumberNameOpensItsDecimalFile)
{
    // The guard's visits open the scripts named by the find count, 0 first: the fourth opens 3, a
    // file of its own; the eighth opens 7, which is missing.
    GameFolder game;
    // Two lines, so the right click shows B and the tick 1 ms later finds the end of the file and
    // hands over with skip mode still on.
    game.script(QStringLiteral("opn"), QStringLiteral("A\nB"));
    for (const char* name : {"0", "1", "2", "4", "5", "6"})
        game.script(QString::fromUtf8(name), QStringLiteral("場面"));
    // Two lines, so the page stays open after the first one and the label shows 三 without a mark.
    game.script(QStringLiteral("3"), QStringLiteral("三\n四"));
    Replay r(game.path());
    r.start();
    // Skip mode left on into the mini-game ends with the next opening.
    expectState(r.run(QStringLiteral("rclick\nwait 1")), {.panel = true, .skip = true}, game.path());
    // Ticks that tire by 0 until the guard's gauge is full and a visit opens a script.
    const auto visit = [&r] {
        QJsonObject s;
        // Bounded at 40 ticks so that a visit that fails to come ends in a failed check and not in
        // an endless loop.
        for (int tick = 0; tick < 40; ++tick) {
            // Given again before every wait, so that each tick has its own 0 to draw.
            r.apply(QStringLiteral("random 0"));
            s = r.apply(QStringLiteral("wait 300"));
            // Two signs that a visit came: the panel is gone, or a script was reported missing.
            // The state returned is the one from the tick where that happened.
            if (!s.value(QLatin1String("panel")).toBool() || !s.value(QLatin1String("messages")).toArray().isEmpty())
                break;
        }
        return s;
    };
    expectState(visit(), {.panel = false, .open = "txt/0.dat", .skip = false}, game.path());
    // Each click ends the one-line script that is open and returns to the mini-game; the visit
    // then opens 1, and after that 2.
    for (int find = 1; find < 3; ++find) {
        r.apply(QStringLiteral("click"));
        visit();
    }
    r.apply(QStringLiteral("click"));
    expectState(visit(),
                {.text = "|三",
                 .panel = false,
                 .open = "txt/3.dat",
                 .timSay = true,
                 .interval = 100,
                 .tim = false,
                 .skip = false},
                game.path());
    // The first click shows 四, which ends the file, and the second hands over.
    expectState(r.run(QStringLiteral("click\nclick")), {.panel = true, .open = ""}, game.path());
    // The visit comes before the click here, because the panel is already shown when the loop
    // begins. The last click leaves script 6, ready for the eighth visit.
    for (int find = 4; find < 7; ++find) {
        visit();
        r.apply(QStringLiteral("click"));
    }
    expectState(visit(), {.text = "", .panel = false, .open = "", .messages = {"txt/7.dat"}}, game.path());
}

} // namespace
} // namespace dorokan::test
