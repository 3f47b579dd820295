// Tests of the story checker: small faulty stories, the command line, and the bundled story.
#include "picture/picture_cache.h"
#include "tests/music/test_waves.h"
#include "tests/support/game_folder.h"
#include "toolkit/qt_services.h"
#include "tools/check/checker.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace dorokan {
namespace {

using test::GameFolder;

// Every script the game opens by itself, each a single text line, and a short music loop: a story
// with nothing to report, which each row then spoils in one way.
void completeStory(GameFolder& game)
{
    // These are the fifteen names the rows count on. A name left out would show up as an error in
    // row after row, as txt/5.dat does in the row that removes it.
    const char* names[] = {"opn", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "badend", "end0", "end1", "end2"};
    for (const char* name : names)
        game.script(QLatin1String(name), QStringLiteral("牢屋の夜。"));
    // The music is part of a story with nothing to report: without bgm.wav the checker warns that
    // the game runs silent, as the "no music" row expects.
    game.music(500);
}

// n text lines of the given number of full-width characters, joined by line ends.
QString lines(int n, int characters)
{
    // The result has no line end after its last line, so a caller that goes on must add its own:
    // one to start the next line, two to leave an empty line between. The characters are
    // full-width because what the rows test is how many lines a text takes once wrapped.
    QStringList all;
    for (int i = 0; i < n; ++i)
        all << QString(characters, QChar(0x591C)); // 夜
    return all.join(QLatin1Char('\n'));
}

// A folder beside the game folders of the tests, with a script and a picture in it.
QString outsideFolder()
{
    // Static, so the folder is made once and stays until the program ends. The rows link to it by
    // path, and a link whose target had gone would test a missing file, not one that leads
    // outside.
    static GameFolder outside;
    // The initializer of a static runs on the first call only, so later calls return the same path
    // without writing the files again.
    static const bool made = [] {
        outside.file(QStringLiteral("secret.dat"), test::toCp932(QStringLiteral("外の話")));
        // Pictures are written below img/, so "../secret" puts this one beside that folder, where
        // the rows link to it as secret.jpg. Both files really exist: a checker that followed the
        // links would find them and report nothing.
        outside.picture(QStringLiteral("../secret"), test::solid(Qt::red));
        return true;
    }();
    (void)made;
    return outside.path();
}

void removeFile(const GameFolder& game, const char* relativePath)
{
    // ASSERT_TRUE needs a function that returns void, and leaves only this function: a caller goes
    // on after a failure, which is recorded all the same. It catches a row that means to remove a
    // file completeStory never wrote.
    ASSERT_TRUE(QFile::remove(game.path() + QLatin1Char('/') + QLatin1String(relativePath)));
}

// One finding a row must give. File, line and severity are compared exactly, the wording only
// through the piece in "says", so that most messages can be reworded without touching the table.
struct Expected {
    Severity severity;
    const char* file;
    // Counted from 1, with empty lines and commands included. 0 stands for a finding about the
    // file as a whole, which is printed without a line number.
    int line;
    // A piece of the message that shows the finding names the right thing; empty: not looked at.
    const char* says = "";
};

// One way to spoil a complete story, and the whole list of findings it must give. An empty list is
// a test too: it says the checker must stay quiet about something that looks suspicious but plays
// well.
struct Row {
    const char* story;
    // Runs after completeStory, so it can overwrite, rename or remove what is there. A file it
    // adds needs a script that uses it, or the checker adds a note about it to the row's findings.
    std::function<void(GameFolder&)> spoil;
    std::vector<Expected> expected;
};

// Used as the trace or message of a failed check, so that a wrong count shows which findings came
// and not just how many.
std::string describe(const std::vector<Finding>& findings)
{
    std::string text;
    for (const Finding& f : findings)
        text += formatFinding(f).toStdString() + "\n";
    return text;
}

TEST(Checker, FindsEachFaultAtItsFileAndLine)
{
    const auto E = Severity::Error;
    const auto W = Severity::Warning;
    const auto N = Severity::Note;
    // Findings are compared by position, so each list stands in the checker's order: by file,
    // capitals before small letters, then by line. That is why img/CELL.jpg comes before
    // img/Cell.jpg, and both before txt/HALL.dat. Severity plays no part in it: a note on
    // img/cell.jpg precedes an error in txt/opn.dat.
    const std::vector<Row> rows = {
        {"a complete story", [](GameFolder&) {}, {}},
        {"names without a picture: \"-\" alone, \">img\" alone, a full-width space after \">img\"",
         [](GameFolder& g) {
             g.picture(QStringLiteral("cell"), test::solid(Qt::gray));
             // The fourth line is there to use img/cell.jpg. The three before it name no picture,
             // and a picture that no script shows would get a note, which would spoil the empty
             // list.
             g.script(QStringLiteral("opn"), QStringLiteral("-\n>img\n>img　cell\n>img_cell\n牢屋の夜。"));
         },
         {}},
        {"a game script missing", [](GameFolder& g) { removeFile(g, "txt/5.dat"); }, {{E, "txt/5.dat", 0, "6th find"}}},
        {"a game script empty",
         [](GameFolder& g) { g.scriptBytes(QStringLiteral("badend"), ""); },
         {{E, "txt/badend.dat", 0, "is empty"}}},
        {"no script folder at all",
         [](GameFolder& g) { ASSERT_TRUE(QDir(g.path() + QStringLiteral("/txt")).removeRecursively()); },
         {{E, "txt", 0, "no script folder"}}},
        {"\">ive\" to a missing script",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive nowhere")); },
         {{E, "txt/opn.dat", 2, "txt/nowhere.dat"}}},
        {"\">ive\" to an empty script",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral(">ive blank"));
             g.scriptBytes(QStringLiteral("blank"), "");
         },
         {{E, "txt/opn.dat", 1, "is empty"}}},
        {"\">ive\" outside txt/",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral(">ive ../bgm")); },
         {{E, "txt/opn.dat", 1, "outside txt/"}}},
        {"followed from script to script, into a sub-folder",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive a"));
             g.script(QStringLiteral("a"), QStringLiteral(">ive sub\\b"));
             g.script(QStringLiteral("sub/b"), QStringLiteral("夜。\n\n-nothere\n夜。"));
         },
         {{E, "txt/sub/b.dat", 3, "img/nothere.jpg"}}},
        {"a qt.conf and shared libraries anywhere in the folder, which the game ignores",
         [](GameFolder& g) {
             g.file(QStringLiteral("qt.conf"), "[Paths]\nPlugins = plugins\n");
             g.file(QStringLiteral("plugins/imageformats/libx.so"), "");
             // Version numbers after ".so" still make a shared library, while "notes.so.txt" and
             // "also.sob" below do not. The test must therefore look at what follows ".so", not
             // just search the name for it.
             g.file(QStringLiteral("img/libjpeg.so.62.3.0"), "");
             g.file(QStringLiteral("txt/sub/qt6.conf"), "");
             // Only the names of shared libraries: these are not.
             g.file(QStringLiteral("notes.so.txt"), "");
             g.file(QStringLiteral("img/also.sob"), "");
         },
         {{E, "img/libjpeg.so.62.3.0", 0, "a shared library in the game folder: the game ignores it"},
          {E, "plugins/imageformats/libx.so", 0, "a shared library in the game folder: the game ignores it"},
          {E, "qt.conf", 0, "a Qt settings file in the game folder: the game ignores it"},
          {E, "txt/sub/qt6.conf", 0, "a Qt settings file"}}},
        {"a script opened twice is read once",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("-gone\n夜。\n>ive a"));
             g.script(QStringLiteral("a"), QStringLiteral("夜。\n>ive opn"));
             // Script a is now opened from opn and from 0, and opn from the game and from a. The
             // missing picture must still be told once, and the walk must end although opn and a
             // open each other.
             g.script(QStringLiteral("0"), QStringLiteral("夜。\n>ive a"));
         },
         {{E, "txt/opn.dat", 1, "\"gone\""}}},
        {"pictures missing, by \"-\", \">img \" and \">img_\"",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("-a\n>img b\n>img_c\n夜。")); },
         {{E, "txt/opn.dat", 1, "img/a.jpg"}, {E, "txt/opn.dat", 2, "img/b.jpg"}, {E, "txt/opn.dat", 3, "img/c.jpg"}}},
        {"a picture that does not decode",
         [](GameFolder& g) {
             g.pictureBytes(QStringLiteral("broken"), "not a picture at all");
             g.script(QStringLiteral("opn"), QStringLiteral("-broken\n夜。"));
         },
         {{E, "txt/opn.dat", 1, "cannot be read"}}},
        {"a picture outside img/",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("-../txt/opn\n夜。")); },
         {{E, "txt/opn.dat", 1, "outside img/"}}},
        {"bytes that are not code page 932",
         [](GameFolder& g) {
             g.scriptBytes(QStringLiteral("opn"), "ok\r\nab\x85"
                                                  " c\r\n\x82\xa0\x82\xa0\xfc\r\n");
         },
         {{W, "txt/opn.dat", 2, "column 3 "}, {W, "txt/opn.dat", 3, "column 5 "}}},
        {"a script saved as UTF-8: one warning for the file, not one a line",
         [](GameFolder& g) {
             g.scriptBytes(QStringLiteral("opn"), "\xe7\x89\xa2\xe5\xb1\x8b\r\nok\r\n\xe5\xa4\x9c\xe3\x80\x82\r\n");
         },
         {{W, "txt/opn.dat", 0,
           "iconv -f UTF-8 -t CP932 txt/opn.dat > txt/opn.dat.cp932 && mv txt/opn.dat.cp932 txt/opn.dat"}}},
        {"UTF-8 whose bytes are valid code page 932 too",
         [](GameFolder& g) { g.scriptBytes(QStringLiteral("opn"), "\xe3\x81\x93\xe3\x82\x8c"); },
         {{W, "txt/opn.dat", 0, "\"これ\" shows as \"縺薙ｌ\""}}},
        {"a UTF-8 byte-order mark in front of plain ASCII",
         [](GameFolder& g) {
             // The text after the mark is plain ASCII, so the mark alone causes the finding. The
             // space in the folder's name makes the advised command need quotes, and "tail -c +4"
             // starts at the fourth byte, past the three of the mark.
             g.scriptBytes(QStringLiteral("sub dir/a"), "\xef\xbb\xbfok\n");
             // Opens the script so that it does not also get the note for one that nothing opens.
             g.script(QStringLiteral("opn"), QStringLiteral(">ive sub dir/a"));
         },
         {{W, "txt/sub dir/a.dat", 0,
           "mark, which shows as \"\uFFFDｻｿ\" in front of its first line; convert it, from the game folder, with: "
           "tail -c +4 'txt/sub dir/a.dat' | iconv -f UTF-8 -t CP932 > "}}},
        {"a script that opens itself before any line: the game's own loop message",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral(">ive echo"));
             g.script(QStringLiteral("echo"), QStringLiteral("-\n>ive echo"));
         },
         {{E, "txt/echo.dat", 2,
           "\">ive echo\" opens txt/echo.dat before any line is shown, and from there the scripts open one another so "
           "without end: the game stops with \"\u2026/txt/echo.dat loops: its scripts open one another without "
           "showing a line\""}}},
        {"two scripts that open each other before any line: the one the game names",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive a"));
             g.script(QStringLiteral("a"), QStringLiteral(">ive b"));
             // The empty first line is no shown line either, so a and b open each other without a
             // pause. The loop is told once, at a, where it was entered, and not a second time at
             // b.
             g.script(QStringLiteral("b"), QStringLiteral("\n>ive a"));
         },
         {{E, "txt/a.dat", 1, "\"\u2026/txt/a.dat loops: "}}},
        {"an opening script that begins with \">end\": a new game, without end",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral(">end\n夜。")); },
         {{N, "txt/opn.dat", 1},
          {E, "txt/opn.dat", 1,
           "\">end\" starts a new game, which opens txt/opn.dat before any line is shown, and from there the scripts "
           "open one another so without end: the game stops with \"\u2026/txt/opn.dat loops: "}}},
        {"a chain of 64 scripts opened before any line: the game plays it",
         [](GameFolder& g) {
             // Scripts opn and s1 to s62 each open the next, and s63 shows a line: 64 scripts in a
             // row, the longest chain that gives no finding. Together with the next row this pins
             // the limit from both sides.
             for (int i = 0; i < 63; ++i)
                 g.script(i == 0 ? QStringLiteral("opn") : QStringLiteral("s%1").arg(i),
                          QStringLiteral(">ive s%1").arg(i + 1));
             g.script(QStringLiteral("s63"), QStringLiteral("着いた"));
         },
         {}},
        {"a chain of 65: the game stops at the 65th",
         [](GameFolder& g) {
             // One link more: opn, s1 to s63, and s64 with the text make 65. The message counts
             // from the script that the named line opens, so s1 to s64 are its "64 scripts", and
             // s64 is the one the game names when it stops.
             for (int i = 0; i < 64; ++i)
                 g.script(i == 0 ? QStringLiteral("opn") : QStringLiteral("s%1").arg(i),
                          QStringLiteral(">ive s%1").arg(i + 1));
             g.script(QStringLiteral("s64"), QStringLiteral("着いた"));
         },
         {{E, "txt/opn.dat", 1,
           "\">ive s1\" opens txt/s1.dat before any line is shown, and from there 64 scripts open one another so, "
           "more than the game goes: it stops with \"\u2026/txt/s64.dat loops: "}}},
        {"scripts that show a line before they open the next do not loop",
         [](GameFolder& g) {
             // The two scripts open each other for ever, but each shows a line first and so waits
             // for the player. Only a round without any shown line is a fault.
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive a"));
             g.script(QStringLiteral("a"), QStringLiteral("朝。\n>ive opn"));
         },
         {}},
        {"\">game\" and \">rek\" lines, shown as text",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>game over\n>rek")); },
         {{W, "txt/opn.dat", 2,
           "\">game\" is no command: the game shows this line as text, and ends the page before it as if it were one"},
          {W, "txt/opn.dat", 3, "\">rek\" is no command"}}},
        {"names with a space at an end, and with the extension written out",
         [](GameFolder& g) {
             g.picture(QStringLiteral("cell"), test::solid(Qt::gray));
             // "-cell.jpg" looks for img/cell.jpg.jpg and ">ive next.dat" for txt/next.dat.dat.
             // The files made here therefore stay unused and get notes of their own, beside the
             // errors at the lines that meant them.
             g.script(QStringLiteral("opn"), QStringLiteral("-cell.jpg\n-lighthouse \n夜。\n>ive next.dat"));
             g.script(QStringLiteral("next"), QStringLiteral("夜。"));
         },
         {
             {N, "img/cell.jpg", 0},
             {N, "txt/next.dat", 0},
             {E, "txt/opn.dat", 1,
              "the picture \"cell.jpg\" (img/cell.jpg.jpg) is missing: the picture area stays blank; leave the "
              "extension off (\"-cell\"), since the game adds \".jpg\" itself"},
             {E, "txt/opn.dat", 2,
              "the picture \"lighthouse\u2420\" (img/lighthouse .jpg) is missing: the picture area stays blank; the "
              "name "
              "has a space at its end (shown as \u2420), which is part of it"},
             {E, "txt/opn.dat", 4, "leave the extension off (\">ive next\"), since the game adds \".dat\" itself"},
         }},
        {"one of the game's own scripts in another case: rename the file",
         [](GameFolder& g) {
             // The exact name has to go first. If both files were there, the exact spelling would
             // win and nothing would be told about the other case.
             removeFile(g, "txt/badend.dat");
             g.file(QStringLiteral("txt/BadEnd.DAT"), test::toCp932(QStringLiteral("夜。")));
         },
         {{W, "txt/BadEnd.DAT", 0,
           "the script \"badend\" opens txt/BadEnd.DAT: the name matches only when case is ignored; the game opens "
           "it, as Windows does, but rename the file to txt/badend.dat, since the game's own names are fixed"}}},
        {"a wave cut short, whose pass is very short",
         [](GameFolder& g) {
             // 44.1 kHz 16-bit stereo whose header promises 0.75 s: 132,300 bytes.
             const std::string wave =
                 std::string("RIFF") + std::string("\x00\x00\x00\x00", 4) + "WAVEfmt "
                 + std::string("\x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 20)
                 + "data" + std::string("\xcc\x04\x02\x00", 4) + std::string(3000, '\0');
             // The 3,000 bytes there are make 750 frames of 4 bytes, and 750 / 44100 s is about 17
             // ms, or up to 59 passes a second. The pass is worked out from the sound that is
             // present, not from the 0.75 s the header promises.
             g.file(QStringLiteral("bgm.wav"), wave);
         },
         {{W, "bgm.wav", 0,
           "the wave is cut short: its header says its sound is 132300 bytes, but the file holds 3000 of them; the "
           "game loops what is there, 17 ms a pass"},
          {W, "bgm.wav", 0,
           "a pass of the music lasts 17 ms, so the game starts it over up to 59 times a second, each time with a "
           "click"}}},
        {"twelve lines of thirty characters: three pages of four, each whole",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), lines(12, 30)); },
         {}},
        {"a page too tall for the message area, told at its first line",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("夜。\n\n") + lines(4, 100)); },
         {{W, "txt/opn.dat", 3, "at the start-up window on a 1366x768 screen"}}},
        // Measured in the real window too: 11 lines fit under openbox, metacity, mutter and kwin,
        // but not under metacity without compositing; 12 fit under none.
        {"a page of 11 lines once wrapped, and one of 12",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("\n") + lines(5, 40) + QStringLiteral("\n\n") + lines(4, 40)
                                                 + QStringLiteral("\n") + lines(1, 60));
         },
         {{W, "txt/opn.dat", 2,
           "the page from here has 11 lines once wrapped, but the message area shows 10 under metacity's 42-pixel "
           "title bar (without compositing), at the start-up window on a 1366x768 screen"},
          {W, "txt/opn.dat", 8, "has 12 lines once wrapped, but the message area shows 10 under metacity's 42-pixel"}}},
        {"findings in line order, the page's own at its first line",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n\n") + lines(3, 100) + QStringLiteral("\n-nothere\n")
                                                 + lines(1, 100) + QStringLiteral("\n\n>ive none"));
         },
         {{W, "txt/opn.dat", 3, "the page from here"},
          {E, "txt/opn.dat", 6, "img/nothere.jpg"},
          {E, "txt/opn.dat", 9, "txt/none.dat"}}},
        {"a script nothing opens, for a typo, is checked all the same",
         [](GameFolder& g) {
             // ">Ive" with a capital is text to the game, so hall is never opened. The checker
             // must still read hall and report its own faults, or the author would learn of them
             // only after mending the typo.
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>Ive hall"));
             g.script(QStringLiteral("hall"), QStringLiteral("-gone\nTUGI\n夜。\n>ive nowhere"));
         },
         {{N, "txt/hall.dat", 0, "neither the game nor any script opens this script"},
          {E, "txt/hall.dat", 1, "img/gone.jpg"},
          {W, "txt/hall.dat", 2, "\"tugi\""},
          {E, "txt/hall.dat", 4, "txt/nowhere.dat"},
          {W, "txt/opn.dat", 2, "\">ive\""}}},
        {"what only scripts that nothing opens open",
         [](GameFolder& g) {
             // Nothing opens a, while b and the picture are used, but by a alone. The notes differ
             // for that reason: a is opened by nobody, and the other two only by scripts the game
             // never reaches.
             g.script(QStringLiteral("a"), QStringLiteral("-shown\n夜。\n>ive b"));
             g.script(QStringLiteral("b"), QStringLiteral("夜。"));
             g.picture(QStringLiteral("shown"), test::solid(Qt::gray));
         },
         {{N, "img/shown.jpg", 0, "only scripts that the game never opens show this picture"},
          {N, "txt/a.dat", 0, "neither the game nor any script opens this script"},
          {N, "txt/b.dat", 0, "only scripts that the game never opens open this script"}}},
        // Names as a Windows folder finds them.
        {"names that match only when case is ignored: a picture, a script, a folder, the music",
         [](GameFolder& g) {
             g.file(QStringLiteral("img/Window.JPG"), test::jpegOf(test::solid(Qt::gray)).toStdString());
             // Folder, name and extension each differ in case from what ">ive sub\Hall" asks for,
             // so every part of the path has to be matched without regard to case, not just the
             // last one.
             g.file(QStringLiteral("txt/Sub/hall.DAT"), test::toCp932(QStringLiteral("夜。")));
             g.script(QStringLiteral("opn"), QStringLiteral("-window\n夜。\n>ive sub\\Hall"));
             // Renamed, not written anew, so that no bgm.wav with the exact name is left to be
             // found first. The folder must lie on a file system that tells case apart, as several
             // rows here need.
             ASSERT_TRUE(QDir(g.path()).rename(QStringLiteral("bgm.wav"), QStringLiteral("BGM.WAV")));
         },
         {{W, "BGM.WAV", 0, "the music opens BGM.WAV: the name matches only when case is ignored"},
          {W, "txt/opn.dat", 1,
           "the picture \"window\" opens img/Window.JPG: the name matches only when case is ignored"},
          {W, "txt/opn.dat", 3,
           "\">ive sub\\Hall\" opens txt/Sub/hall.DAT: the name matches only when case is ignored"}}},
        {"a game script and its folder in another case",
         [](GameFolder& g) {
             ASSERT_TRUE(QDir(g.path()).rename(QStringLiteral("txt"), QStringLiteral("TXT")));
             // The folder already has its new name by now, so the path starts with TXT. Only end2
             // is reported although all the scripts lie in TXT: a folder in another case gives no
             // finding by itself.
             ASSERT_TRUE(QDir(g.path()).rename(QStringLiteral("TXT/end2.dat"), QStringLiteral("TXT/END2.DAT")));
         },
         {{W, "TXT/END2.DAT", 0, "the script \"end2\" opens TXT/END2.DAT"}}},
        {"the exact spelling wins over another case",
         [](GameFolder& g) {
             g.picture(QStringLiteral("cell"), test::solid(Qt::gray));
             g.picture(QStringLiteral("Cell"), test::solid(Qt::gray));
             // Only the exact match counts as used, so Cell.jpg gets the note for a picture that
             // no script shows, and the line that names "cell" gets nothing.
             g.script(QStringLiteral("opn"), QStringLiteral("-cell\n夜。"));
         },
         {{N, "img/Cell.jpg", 0, "no script shows this picture"}}},
        {"two files that match only when case is ignored: neither is opened",
         [](GameFolder& g) {
             g.picture(QStringLiteral("Cell"), test::solid(Qt::gray));
             g.picture(QStringLiteral("CELL"), test::solid(Qt::gray));
             // Neither name exists as it is written here, and two files come equally near to each.
             // Picking one could show the wrong picture, so both stay closed, both are told as
             // unused, and the error lists them.
             g.script(QStringLiteral("opn"), QStringLiteral("-cell\n夜。\n>ive hall"));
             g.script(QStringLiteral("Hall"), QStringLiteral("夜。"));
             g.script(QStringLiteral("HALL"), QStringLiteral("夜。"));
         },
         {{N, "img/CELL.jpg", 0},
          {N, "img/Cell.jpg", 0},
          {N, "txt/HALL.dat", 0},
          {N, "txt/Hall.dat", 0},
          {E, "txt/opn.dat", 1,
           "the picture \"cell\" (img/cell.jpg) is missing: 2 files match its name only when case is ignored, so the "
           "game opens none of them (img/CELL.jpg, img/Cell.jpg)"},
          {E, "txt/opn.dat", 3,
           "\">ive hall\" opens txt/hall.dat, which is missing: 2 files match its name only when case is ignored, so "
           "the game opens none of them (txt/HALL.dat, txt/Hall.dat)"}}},
        // A terminal escape in a name reaches the report escaped.
        {"control characters in a name",
         [](GameFolder& g) { g.scriptBytes(QStringLiteral("opn"), "\x96\xe9\r\n>ive \x1b[2K\x1b[8mx\r\n"); },
         {{E, "txt/opn.dat", 2, "\">ive \\x1b[2K\\x1b[8mx\" opens txt/\\x1b[2K\\x1b[8mx.dat, which is missing"}}},
        {"pages of long lines that fit once the page rule parts them",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), lines(8, 40) + QStringLiteral("\n\n") + lines(5, 20)); },
         {}},
        {"a page cleared by an empty line is measured on its own",
         [](GameFolder& g) {
             // The empty line makes pages of two and three lines here. Counted as one page, the
             // five lines of 40 characters would be too tall, as in the row above that gets 11
             // lines from them.
             g.script(QStringLiteral("opn"),
                      lines(2, 40) + QStringLiteral("\n\n") + lines(3, 40) + QStringLiteral("\n>ive a"));
             g.script(QStringLiteral("a"), QStringLiteral("夜。\n") + lines(3, 120));
         },
         {{W, "txt/a.dat", 1, "the player never sees its last lines"}}},
        {"commands in another case or after white space",
         [](GameFolder& g) {
             // Each line is shown as text and must have no effect as a command: a is not looked
             // for, nor is the picture "cell", and " >end" starts no new game. Otherwise errors
             // for missing files would join the five warnings.
             g.script(QStringLiteral("opn"), QStringLiteral("TUGI\n>Ive a\n　-cell\n >end\n\t>img cell\n夜。"));
         },
         {{W, "txt/opn.dat", 1, "\"tugi\""},
          {W, "txt/opn.dat", 2, "\">ive\""},
          {W, "txt/opn.dat", 3, "\"-\""},
          {W, "txt/opn.dat", 4, "\">end\""},
          {W, "txt/opn.dat", 5, "\">img\""}}},
        {"a name that loses its first character",
         [](GameFolder& g) {
             g.picture(QStringLiteral("ell"), test::solid(Qt::gray));
             g.script(QStringLiteral("ule"), QStringLiteral("夜。"));
             // One character after ">img" and ">ive" is dropped as the separator, whatever it is:
             // ">imgcell" asks for "ell" and ">iverule" for "ule". Files with the shortened names
             // exist, so the warning is about the lost character and no error for a missing file
             // comes with it.
             g.script(QStringLiteral("opn"), QStringLiteral(">imgcell\n夜。\n>iverule"));
         },
         {{W, "txt/opn.dat", 1, "\"ell\""}, {W, "txt/opn.dat", 3, "\"ule\""}}},
        {"\">ive\" without a name",
         [](GameFolder& g) { g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive")); },
         {{W, "txt/opn.dat", 2, "txt/.dat"}}},
        {"no music", [](GameFolder& g) { removeFile(g, "bgm.wav"); }, {{W, "bgm.wav", 0, "runs silent"}}},
        {"music that is not a wave",
         [](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), std::string("RIFF\x04\0\0\0MIDI", 12)); },
         {{W, "bgm.wav", 0, "not a readable wave"}}},
        {"a script and a picture that nothing reaches",
         [](GameFolder& g) {
             g.script(QStringLiteral("stray"), QStringLiteral("夜。"));
             g.picture(QStringLiteral("lonely"), test::solid(Qt::gray));
         },
         {{N, "img/lonely.jpg", 0}, {N, "txt/stray.dat", 0}}},
        {"lines after the script is left are never played",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\ntugi\n-gone\n>ive ghost"));
             g.script(QStringLiteral("ghost"), QStringLiteral("夜。"));
         },
         {{N, "txt/ghost.dat", 0}, {N, "txt/opn.dat", 2, "never played"}}},
        // Hostile folders: what the game refuses to open, the checker names, and never leaves.
        {"a game script that is a named pipe",
         [](GameFolder& g) { g.fifo(QStringLiteral("txt/badend.dat")); },
         {{E, "txt/badend.dat", 0, "is a named pipe, not a file"}}},
        {"music that is a named pipe",
         [](GameFolder& g) { g.fifo(QStringLiteral("bgm.wav")); },
         {{W, "bgm.wav", 0, "named pipe"}}},
        {"a folder in txt/ that links outside",
         [](GameFolder& g) {
             g.link(QStringLiteral("txt/root"), outsideFolder());
             // secret.dat is really there behind the link, so the expected refusal cannot be
             // mistaken for a missing file.
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive root/secret"));
         },
         {{E, "txt/opn.dat", 2, "is a link that leads outside its folder"}}},
        {"a picture that links outside",
         [](GameFolder& g) {
             g.link(QStringLiteral("img/p.jpg"), outsideFolder() + QStringLiteral("/secret.jpg"));
             g.script(QStringLiteral("opn"), QStringLiteral("-p\n夜。"));
         },
         {{E, "txt/opn.dat", 1, "is a link that leads outside its folder"}}},
        {"txt/ itself links outside, to the root",
         [](GameFolder& g) {
             // The folder made by completeStory must go before a link can take its name. One
             // finding for the folder is enough: its scripts are not reported one by one, and the
             // checker must not walk the file system from its root.
             ASSERT_TRUE(QDir(g.path() + QStringLiteral("/txt")).removeRecursively());
             g.link(QStringLiteral("txt"), QStringLiteral("/"));
         },
         {{E, "txt", 0, "leads outside the game folder, to /"}}},
        {"a script of 16 GiB",
         [](GameFolder& g) {
             // truncate() makes the file longer without writing to it, so on common file systems
             // it takes next to no disk space. The LL matters: 16 << 30 does not fit an int, while
             // 16LL << 30 gives the 17179869184 bytes of the message.
             ASSERT_EQ(::truncate(QFile::encodeName(g.path() + QStringLiteral("/txt/opn.dat")).constData(), 16LL << 30),
                       0);
         },
         {{E, "txt/opn.dat", 0, "is larger than 64 MiB (17179869184 bytes)"}}},
        {"a name with a NUL",
         [](GameFolder& g) {
             // The NUL is added to a std::string because a literal's text would end there. The
             // name asked for is "notes.txt", a NUL and ".dat", which a C function reads as plain
             // "notes.txt".
             g.scriptBytes(QStringLiteral("opn"), std::string("\x96\xe9\x81\x42\r\n>ive notes.txt") + '\0');
             // The file such a shortened name would reach. Opening it would get round the rule
             // that scripts end in .dat, so it has to exist for the row to prove anything.
             g.file(QStringLiteral("txt/notes.txt"), "not a script");
         },
         {{E, "txt/opn.dat", 2, "its name holds a NUL character"}}},
        {"a name of two million characters",
         [](GameFolder& g) {
             // Tests the report as much as the lookup: the message quotes the name, and the loop
             // below allows it fewer than 1000 characters.
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive ") + QString(2'000'000, QLatin1Char('a')));
         },
         {{E, "txt/opn.dat", 2, "its name is longer than the file system allows"}}},
        {"a JPEG cut short",
         [](GameFolder& g) {
             // With 0.5 part of the picture still decodes, so this is a warning and the game shows
             // that part. The row further down passes 0, where nothing decodes, and expects an
             // error.
             g.pictureBytes(QStringLiteral("hole"),
                            test::cutShort(test::jpegOf(test::solid(Qt::gray, 64, 512)), 0.5).toStdString());
             g.script(QStringLiteral("opn"), QStringLiteral("-hole\n夜。"));
         },
         {{W, "txt/opn.dat", 1, "is damaged (Premature end of JPEG file"}}},
        {"a PNG under a .jpg name whose text chunk is damaged",
         [](GameFolder& g) {
             // The file is read by its content, not by its name, so a PNG called .jpg is no fault.
             // A damaged text chunk leaves the picture itself whole, hence a warning and not an
             // error.
             g.pictureBytes(QStringLiteral("hole"), test::pngWithABrokenTextChunk(test::solid(Qt::gray)).toStdString());
             g.script(QStringLiteral("opn"), QStringLiteral("-hole\n夜。"));
         },
         {{W, "txt/opn.dat", 1, "is damaged (libpng warning: tEXt: CRC error): the game shows what of it decodes"}}},
        {"a JPEG of which nothing decodes",
         [](GameFolder& g) {
             g.pictureBytes(QStringLiteral("hole"),
                            test::cutShort(test::jpegOf(test::solid(Qt::gray, 64, 512)), 0).toStdString());
             g.script(QStringLiteral("opn"), QStringLiteral("-hole\n夜。"));
         },
         {{E, "txt/opn.dat", 1,
           "cannot be read (not a readable picture: Premature end of JPEG file, before any of the picture)"}}},
        {"a progressive JPEG whose last scan comes 300 times",
         [](GameFolder& g) {
             g.pictureBytes(QStringLiteral("bomb"),
                            test::withLastScanRepeated(test::jpegOf(test::solid(Qt::gray), true), 300).toStdString());
             g.script(QStringLiteral("opn"), QStringLiteral("-bomb\n夜。"));
         },
         {{E, "txt/opn.dat", 1, "more than 100 scans"}}},
        {"a 6000 x 6000 JPEG, which the game shows at the screen's size",
         [](GameFolder& g) {
             g.picture(QStringLiteral("big"), test::solid(Qt::gray, 6000, 6000));
             g.script(QStringLiteral("opn"), QStringLiteral("-big\n夜。"));
         },
         {}},
    };

    // Pages are measured in the font the game chooses.
    useJapaneseFont();
    // Each row gets a folder of its own, made complete, spoiled once and checked once, so no row
    // can see the files of another and the rows can stand in any order.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        GameFolder game;
        completeStory(game);
        row.spoil(game);
        const std::vector<Finding> findings = checkGameFolder(game.path());
        SCOPED_TRACE(describe(findings));
        // The count has to be right before the loop runs, since it uses one index for both lists.
        // It also makes an extra finding fail the row, not just a missing one.
        ASSERT_EQ(findings.size(), row.expected.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const Expected& want = row.expected[i];
            // Compared as words so that a failure reads "error" against "warning" and not as two
            // numbers.
            EXPECT_STREQ(severityWord(findings[i].severity), severityWord(want.severity));
            EXPECT_EQ(findings[i].file.toStdString(), want.file);
            EXPECT_EQ(findings[i].line, want.line);
            // As printed: control characters from the files escaped, none left.
            const QString printed = formatFinding(findings[i]);
            // The piece is looked for in the printed line, not in the raw message, so the row with
            // control characters can expect "\x1b" spelled out. An empty piece is found in any
            // text, which is how a row leaves the wording open.
            EXPECT_TRUE(printed.contains(QString::fromUtf8(want.says))) << want.says;
            EXPECT_FALSE(std::any_of(printed.begin(), printed.end(), [](QChar c) { return c.unicode() < 0x20; }));
            // A name of any length is quoted by its beginning only.
            EXPECT_LT(findings[i].message.size(), 1000);
        }
    }
}

// The game plays silence for a wave that SDL will not play; the checker says so, with SDL's reason.
TEST(Checker, AWaveThatCannotPlayIsAWarningWithSdlsReason)
{
    for (const test::RefusedWave& wave : test::refusedWaves()) {
        SCOPED_TRACE(wave.name);
        GameFolder game;
        completeStory(game);
        // Takes the place of the music that completeStory wrote. The rest of the story is sound,
        // so exactly one finding must remain.
        game.file(QStringLiteral("bgm.wav"), wave.bytes.toStdString());
        const std::vector<Finding> findings = checkGameFolder(game.path());
        SCOPED_TRACE(describe(findings));
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].severity, Severity::Warning);
        EXPECT_EQ(findings[0].file, QStringLiteral("bgm.wav"));
        // The whole message is compared, with the reason the wave table gives for this wave.
        EXPECT_EQ(findings[0].message,
                  QStringLiteral("not a readable wave (%1): the game runs silent").arg(QLatin1String(wave.reason)));
    }
}

// Packs the samples one after another as the bytes of a wave's data. The channels of a frame lie
// side by side, so with two channels the fourth sample is frame 2, channel 2. The bytes are in the
// machine's own order, which matches a wave's on little-endian machines.
QByteArray floatFrames(std::initializer_list<float> samples)
{
    QByteArray out;
    for (float f : samples)
        out.append(reinterpret_cast<const char*>(&f), 4);
    return out;
}

// The sound server is handed a float wave's samples finite and within full scale; the checker
// names the first the game changes, and says where the game converts a rate itself.
TEST(Checker, AWaveTheGameChangesOnItsWayIsNamed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One wave and all the findings it must give, in order. The file is always bgm.wav, so only
    // the severity and the full message are listed.
    struct Case {
        const char* name;
        test::WaveFormat format;
        QByteArray data;
        std::vector<std::pair<Severity, QString>> want;
    };
    // Filled in with the value, the frame and the channel of the first sample out of range. In the
    // "NaN" case that is the fourth of six, so frame 2, channel 2, and the infinity and the 2
    // after it are not mentioned.
    const QString clamp = QStringLiteral(
        "the wave holds float samples beyond full scale, the first %1 (frame %2, channel %3, counted from 1): the "
        "game plays a NaN as silence and clamps the rest to full scale");
    // Exactly 1.0 and -1.0 are still within full scale, while -1.0001 is not. Values are expected
    // with nine digits, as the float holds them: 1e38 reads 9.99999968e+37. The last case breaks
    // both rules and must give the warning before the note.
    const Case cases[] = {
        {"float within full scale", {test::WaveFloat, 2, 48000, 32}, floatFrames({0.5f, -1.0f, 1.0f, 0.0f}), {}},
        {"NaN",
         {test::WaveFloat, 2, 48000, 32},
         floatFrames({0.5f, 0.1f, 0.2f, nan, inf, 2}),
         {{Severity::Warning, clamp.arg(QStringLiteral("NaN")).arg(2).arg(2)}}},
        {"minus infinity",
         {test::WaveFloat, 1, 44100, 32},
         floatFrames({0, -inf}),
         {{Severity::Warning, clamp.arg(QStringLiteral("-inf")).arg(2).arg(1)}}},
        {"1e38",
         {test::WaveFloat, 1, 44100, 32},
         floatFrames({0.25f, 1e38f}),
         {{Severity::Warning, clamp.arg(QStringLiteral("9.99999968e+37")).arg(2).arg(1)}}},
        {"just past full scale",
         {test::WaveFloat, 3, 22050, 32},
         floatFrames({0, 0, 0, 0, -1.0001f, 0}),
         {{Severity::Warning, clamp.arg(QStringLiteral("-1.00010002")).arg(2).arg(2)}}},
        // 16-bit samples are within full scale by their nature.
        {"16-bit", {test::WavePcm, 1, 44100, 16}, QByteArray(64, char(0x7f)), {}},
        {"an odd prime rate",
         {test::WavePcm, 1, 383987, 16},
         QByteArray(64, 1),
         {{Severity::Note, QStringLiteral("the wave's rate of 383987 Hz is played at 48000 Hz: the game converts it "
                                          "itself, as sound servers take no such rate or resample it only at a great "
                                          "cost in memory")}}},
        {"above the servers' rates",
         {test::WaveFloat, 1, 705600, 32},
         floatFrames({nan}),
         {{Severity::Warning, clamp.arg(QStringLiteral("NaN")).arg(1).arg(1)},
          {Severity::Note, QStringLiteral("the wave's rate of 705600 Hz is played at 44100 Hz: the game converts it "
                                          "itself, as sound servers take no such rate or resample it only at a great "
                                          "cost in memory")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        completeStory(game);
        // Silence after the samples makes a pass of half a second, which the checker finds
        // long enough, so that what it says is of the samples alone.
        const QByteArray padded = c.data + QByteArray(qsizetype(c.format.rate / 2) * c.format.frameBytes(), '\0');
        // For the first case the padding is 24,000 frames of 8 bytes, 192,000 zero bytes. Zeros
        // are silence both as floats and as 16-bit samples, so they add no finding, and as they
        // follow the samples, frame numbers stay as they are.
        game.file(QStringLiteral("bgm.wav"), test::waveFile(c.format, padded).toStdString());
        const std::vector<Finding> findings = checkGameFolder(game.path());
        SCOPED_TRACE(describe(findings));
        ASSERT_EQ(findings.size(), c.want.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].severity, c.want[i].first);
            EXPECT_EQ(findings[i].file, QStringLiteral("bgm.wav"));
            EXPECT_EQ(findings[i].message, c.want[i].second);
        }
    }
}

TEST(Checker, WritesFindingsAsEditorsLinkThem)
{
    struct Case {
        Finding finding;
        const char* line;
    };
    const Case cases[] = {
        {{Severity::Error, QStringLiteral("txt/opn.dat"), 3, QStringLiteral("x")}, "txt/opn.dat:3: error: x"},
        {{Severity::Warning, QStringLiteral("bgm.wav"), 0, QStringLiteral("y")}, "bgm.wav: warning: y"},
        {{Severity::Note, QStringLiteral("img/a.jpg"), 0, QStringLiteral("z")}, "img/a.jpg: note: z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(formatFinding(c.finding).toStdString(), c.line);
    }
    const Finding error{Severity::Error, QStringLiteral("a"), 1, {}};
    const Finding warning{Severity::Warning, QStringLiteral("a"), 1, {}};
    const Finding note{Severity::Note, QStringLiteral("a"), 0, {}};
    // Zero takes the plural and one the singular, each word by its own count. Notes are not
    // counted: the list on the next line holds one, and the summary does not mention it.
    EXPECT_EQ(summaryLine({}).toStdString(), "0 errors, 0 warnings");
    EXPECT_EQ(summaryLine({error, warning, warning, note}).toStdString(), "1 error, 2 warnings");
}

struct CheckerRun {
    // No run is expected to end with -1, so a status that was never set cannot pass for one of 0,
    // 1 or 2.
    int status = -1;
    QString out;
    QString err;
};

// Calls the checker inside the test program with two streams that write into the result, so that
// what goes to standard output and what goes to standard error can be told apart.
CheckerRun runOn(const QStringList& arguments, const QString& defaultFolder)
{
    CheckerRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = runChecker(arguments, defaultFolder, out, err);
    // Whatever the streams may still hold has to be in the two strings before the result is
    // returned.
    out.flush();
    err.flush();
    return run;
}

// The status is 0 when there are no errors, 1 when there is one, or with --strict also for a
// warning, and 2 when the checker could not start on a folder at all. A script that calls it can
// thus tell a faulty story from a wrong command line.
TEST(Checker, ExitStatusSaysWhetherTheStoryCanBePlayed)
{
    GameFolder clean;
    completeStory(clean);
    GameFolder broken;
    completeStory(broken);
    broken.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive nowhere"));
    GameFolder silent;
    completeStory(silent);
    removeFile(silent, "bgm.wav");

    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        // Looked for only when the status is 0 or 1. With status 2 the standard output must be
        // empty, so the "" of those cases is not compared.
        const char* printed; // a line of the standard output, or "" for none
    };
    const QString missing = clean.path() + QStringLiteral("/no-such-folder");
    // No argument and an empty argument are different things: the first means the default folder
    // and ends with 0, the second is a mistake and ends with 2. The option is accepted before the
    // folder as well as after it.
    const Case cases[] = {
        {"a clean story", {clean.path()}, 0, "0 errors, 0 warnings"},
        {"the program's own folder by default", {}, 0, "0 errors, 0 warnings"},
        {"an error", {broken.path()}, 1, "txt/opn.dat:2: error: "},
        {"a warning only", {silent.path()}, 0, "1 warning"},
        {"a warning, strict", {QStringLiteral("--strict"), silent.path()}, 1, "0 errors, 1 warning"},
        {"strict on a clean story", {clean.path(), QStringLiteral("--strict")}, 0, "0 errors, 0 warnings"},
        {"an unknown option", {QStringLiteral("--fix"), clean.path()}, 2, ""},
        {"two folders", {clean.path(), broken.path()}, 2, ""},
        {"a folder that is not there", {missing}, 2, ""},
        {"an empty folder name", {QString()}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The default folder is the clean story. A case whose own folder was ignored would
        // therefore come out with 0, which the cases expecting 1 or 2 would show.
        const CheckerRun run = runOn(c.arguments, clean.path());
        EXPECT_EQ(run.status, c.status) << run.out.toStdString() << run.err.toStdString();
        if (c.status == 2) {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("dorokan-check: "))) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.printed))) << run.out.toStdString();
            // The summary is the last line even when findings come before it, and ends in the
            // singular after exactly one warning.
            EXPECT_TRUE(run.out.endsWith(QStringLiteral(" warnings\n"))
                        || run.out.endsWith(QStringLiteral(" warning\n")));
        }
    }
}

// A JPEG whose frame header claims 60000 x 60000 pixels.
std::string hugeJpeg()
{
    // Starts from a real picture of 8 x 8 pixels, so that everything but the claimed size is well
    // formed and the refusal comes from the size alone.
    QByteArray bytes = test::jpegOf(test::solid(Qt::gray, 8, 8));
    // FF C0 is the marker that starts a baseline frame header, so the picture must not be a
    // progressive one, whose header has another marker.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // From the marker on come its 2 bytes, 2 of length and 1 of precision, so the height is at 5
    // and the width at 7, each 2 bytes with the high one first. EA 60 is 60000.
    for (int i : {5, 7}) {
        bytes[sof + i] = char(0xEA);
        bytes[sof + i + 1] = char(0x60);
    }
    return bytes.toStdString();
}

// Every kind of failure a picture can meet, as the checker words it: whole sentences, decided by
// the failure's kind, each word of them fixed here, so that a reason reworded anywhere shows.
TEST(Checker, SaysEveryKindOfPictureFailureInAWholeSentence)
{
    struct Case {
        FailureKind kind;
        std::function<void(GameFolder&)> make;
        // A text that ends in a space or in ": " is only the beginning, because what follows
        // depends on a path or on the decoder. The other texts are complete, and the end of the
        // loop compares those in full.
        const char* says; // what follows "the picture "x" (img/x.jpg) "
        // Most cases use the file img/x.jpg. Only the case of a name too long for the file system
        // brings its own.
        QString name = QStringLiteral("x");
    };
    const QString outside = outsideFolder();
    const Case cases[] = {
        {FailureKind::Missing, [](GameFolder&) {}, "is missing"},
        {FailureKind::NotAFile, [](GameFolder& g) { g.fifo(QStringLiteral("img/x.jpg")); },
         "is a named pipe, not a file"},
        {FailureKind::NotAFile, [](GameFolder& g) { QDir().mkpath(g.path() + QStringLiteral("/img/x.jpg")); },
         "is a folder, not a file"},
        {FailureKind::Outside,
         [&](GameFolder& g) { g.link(QStringLiteral("img/x.jpg"), outside + QStringLiteral("/secret.jpg")); },
         "is a link that leads outside its folder, to "},
        {FailureKind::TooLarge,
         [](GameFolder& g) {
             // truncate() works on a file that exists, so an empty one is made first. 65 MiB,
             // which is 68157440 bytes, is just past the limit of 64.
             g.pictureBytes(QStringLiteral("x"), "");
             ASSERT_EQ(
                 ::truncate(QFile::encodeName(g.picturePath(QStringLiteral("x"))).constData(), 65LL * 1024 * 1024), 0);
         },
         "is larger than 64 MiB (68157440 bytes)"},
        {FailureKind::Unreadable,
         [](GameFolder& g) { g.link(QStringLiteral("img/x.jpg"), g.path() + QStringLiteral("/img/x.jpg")); },
         "cannot be read (Too many levels of symbolic links)"},
        {FailureKind::Damaged, [](GameFolder& g) { g.pictureBytes(QStringLiteral("x"), "\xFF\xD8\xFF\xE0 no more"); },
         "cannot be read (not a readable picture: "},
        {FailureKind::TooManyPixels, [](GameFolder& g) { g.pictureBytes(QStringLiteral("x"), hugeJpeg()); },
         "cannot be shown (picture too large: 60000 x 60000)"},
        {FailureKind::BadName, [](GameFolder&) {}, "cannot be opened: its name is longer than the file system allows",
         QString(300, QLatin1Char('y'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        GameFolder game;
        completeStory(game);
        game.script(QStringLiteral("opn"), QLatin1Char('-') + c.name + QStringLiteral("\n夜。"));
        c.make(game);
        // The kind is what the game's own open or decode gives.
        PictureCache cache;
        // Loaded here through the picture cache, apart from the checker, to prove that the file
        // really fails in the way the case claims. Otherwise a case could test the wording of a
        // failure other than the one it names.
        const auto loaded =
            cache.load(game.picturePath(c.name), game.path(), game.path() + QStringLiteral("/img"), QSize(1920, 1080));
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(int(loaded.kind()), int(c.kind)) << loaded.error().toStdString();
        const std::vector<Finding> findings = checkGameFolder(game.path());
        // The script's only picture line is at its top, so the first finding for txt/opn.dat is
        // the one about the picture. Findings about other files do not matter here.
        const auto line = std::find_if(findings.begin(), findings.end(),
                                       [](const Finding& f) { return f.file == QLatin1String("txt/opn.dat"); });
        ASSERT_NE(line, findings.end()) << describe(findings);
        const QString says = QString::fromUtf8(c.says);
        // A name of more than 200 characters is shown by its first 200 and an ellipsis.
        const QString shown = c.name.size() > 200 ? c.name.left(200) + QStringLiteral("\u2026") : c.name;
        // The path is shortened to 200 as well, but "img/" takes 4 of them, so 196 characters of
        // the file name are left. For the name of 300 characters the two quoted pieces therefore
        // differ in length.
        const QString prefix =
            QStringLiteral("the picture \"%1\" (img/%2) ")
                .arg(shown, c.name.size() > 200 ? (c.name + QStringLiteral(".jpg")).left(196) + QStringLiteral("\u2026")
                                                : c.name + QStringLiteral(".jpg"))
            + says;
        EXPECT_TRUE(line->message.startsWith(prefix)) << line->message.toStdString();
        EXPECT_TRUE(line->message.endsWith(QStringLiteral(": the picture area stays blank")))
            << line->message.toStdString();
        // Whole: one clause before the outcome, brackets closed.
        EXPECT_EQ(line->message.count(QLatin1Char('(')), line->message.count(QLatin1Char(')')));
        if (!says.endsWith(QLatin1Char(' ')) && !says.endsWith(QStringLiteral(": "))) {
            EXPECT_EQ(line->message.toStdString(),
                      (prefix + QStringLiteral(": the picture area stays blank")).toStdString());
        }
    }
}

// The command a finding advises, run in the game folder as an author would paste it.
int runAdvice(const QString& folder, const QString& command)
{
    // The quotes keep a folder with spaces in one piece, but the path itself must hold no single
    // quote. "&&" stops the command from running in the wrong folder if cd fails.
    const std::string line = "cd '" + folder.toStdString() + "' && " + command.toStdString();
    return std::system(line.c_str());
}

TEST(Checker, EveryAdvisedCommandLeavesTheIntendedFile)
{
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
    };
    // The lines end in CR LF and hold characters that differ between the two encodings, so the
    // comparison below shows that the conversion changes the characters and leaves the line ends
    // alone.
    const std::string text = "これは夜。\r\n壁の石。\r\n";
    const Case cases[] = {
        {"UTF-8", "opn", text},
        {"UTF-8 with the byte-order mark", "opn", "\xEF\xBB\xBF" + text},
        {"a name with a space and a quote", "it's here", "\xEF\xBB\xBF" + text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder game;
        completeStory(game);
        game.scriptBytes(QString::fromUtf8(c.name), c.bytes);
        const std::vector<Finding> findings = checkGameFolder(game.path());
        // Searches for the advice by its words, because a script nothing opens, such as "it's
        // here", brings a note besides the warning.
        const auto advice = std::find_if(findings.begin(), findings.end(),
                                         [](const Finding& f) { return f.message.contains(QStringLiteral("with: ")); });
        ASSERT_NE(advice, findings.end()) << describe(findings);
        // The command is all that follows "with: ", which is 6 characters long. A message that
        // said anything after the command would make it fail here.
        const QString command = advice->message.mid(advice->message.indexOf(QStringLiteral("with: ")) + 6);
        // Status 0 alone does not prove the result, as a pipeline reports only its last command.
        // The file is therefore read back and compared byte for byte.
        ASSERT_EQ(runAdvice(game.path(), command), 0) << command.toStdString();
        QFile converted(game.path() + QStringLiteral("/txt/") + QString::fromUtf8(c.name) + QStringLiteral(".dat"));
        ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
        EXPECT_EQ(converted.readAll().toStdString(), test::toCp932(QString::fromStdString(text)));
        // The converted text is first written beside the script under this longer name. It must
        // have been moved, not copied, or the advice would leave a stray file in the author's
        // folder.
        EXPECT_FALSE(QFileInfo::exists(converted.fileName() + QStringLiteral(".cp932")));
        const std::vector<Finding> after = checkGameFolder(game.path());
        // Following the advice must settle the matter: the checker accepts the converted file.
        // Only warnings are counted, since "it's here" keeps its note for a script that nothing
        // opens.
        EXPECT_EQ(countOf(after, Severity::Warning), 0) << describe(after);
    }
}

// The commands docs/scripts.md gives for a script written in UTF-8, run as they are written there:
// the one that strips the byte-order mark on a file that has it, the other on one that has not.
TEST(Checker, TheScriptReferencesConversionCommandsWork)
{
    QFile page(QStringLiteral(DOROKAN_SOURCE_DIR "/docs/scripts.md"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString doc = QString::fromUtf8(page.readAll());
    const std::string text = "これは夜。\n";
    int run = 0;
    // Finds each piece of code between backticks that calls iconv. A match cannot run across a
    // backtick, and the group inside leaves the backticks out, so the shell does not see them.
    static const QRegularExpression commandPattern(QStringLiteral("`([^`]*iconv [^`]*)`"));
    for (auto it = commandPattern.globalMatch(doc); it.hasNext();) {
        const QString command = it.next().captured(1);
        // The command itself tells which kind of file it is for. Cutting three bytes off a file
        // without the mark would eat the first character, so each command gets an input that suits
        // it.
        const bool marked = command.contains(QStringLiteral("tail -c +4"));
        SCOPED_TRACE(command.toStdString());
        GameFolder game;
        // The page's commands read a.txt and write a.dat, so an example that used other names
        // would fail in this test.
        game.file(QStringLiteral("a.txt"), (marked ? "\xEF\xBB\xBF" : "") + text);
        ASSERT_EQ(runAdvice(game.path(), command), 0);
        QFile out(game.path() + QStringLiteral("/a.dat"));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll().toStdString(), test::toCp932(QString::fromStdString(text)));
        ++run;
    }
    // Without this count a page whose commands were gone or written differently would give no
    // match, and the loop would pass without having run anything.
    EXPECT_EQ(run, 2) << "docs/scripts.md gives a command for UTF-8 with and without the mark";
}

// The examples of docs/checker.md, each played on a story made to give it: the page shows what the
// checker prints, word for word.
TEST(CheckerReference, TheExamplesAreWhatTheCheckerPrints)
{
    QFile page(QStringLiteral(DOROKAN_SOURCE_DIR "/docs/checker.md"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // A table cell's "|" is written "\|" in the page.
    const QString doc = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\|"), QStringLiteral("|"));
    struct Example {
        const char* story;
        std::function<void(GameFolder&)> make;
    };
    // 44.1 kHz 16-bit stereo whose header promises 0.75 s (132,300 bytes), with 3,000 of them.
    const std::string cutWave =
        std::string("RIFF") + std::string("\x00\x00\x00\x00", 4) + "WAVEfmt "
        + std::string("\x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 20) + "data"
        + std::string("\xcc\x04\x02\x00", 4) + std::string(3000, '\0');
    const Example examples[] = {
        {"a script that opens itself before any line",
         [](GameFolder& g) {
             g.script(QStringLiteral("opn"), QStringLiteral("夜。\n>ive echo"));
             g.script(QStringLiteral("echo"), QStringLiteral(">ive echo"));
         }},
        {"a picture named with its extension, and one with a space at its end",
         [](GameFolder& g) {
             g.picture(QStringLiteral("cell"), test::solid(Qt::gray));
             // A file without the space exists, yet "-lighthouse " must still be reported: the
             // space belongs to the name and is not trimmed.
             g.picture(QStringLiteral("lighthouse"), test::solid(Qt::gray));
             g.script(QStringLiteral("opn"), QStringLiteral("-cell.jpg\n-lighthouse \n夜。\n>game over"));
         }},
        {"the game's own script in another case",
         [](GameFolder& g) {
             removeFile(g, "txt/badend.dat");
             g.file(QStringLiteral("txt/BadEnd.DAT"), test::toCp932(QStringLiteral("夜。")));
         }},
        {"scripts saved as UTF-8, with the mark and without",
         [](GameFolder& g) {
             g.scriptBytes(QStringLiteral("opn"), "これ\r\n");
             // No script opens this one, so it also gets a note, which the loop below skips. The
             // warning about its mark comes all the same.
             g.scriptBytes(QStringLiteral("bom"), "\xEF\xBB\xBFok\r\n");
         }},
        {"a wave cut short", [&](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), cutWave); }},
    };
    int shown = 0;
    for (const Example& example : examples) {
        SCOPED_TRACE(example.story);
        GameFolder game;
        completeStory(game);
        example.make(game);
        for (const Finding& finding : checkGameFolder(game.path())) {
            // Notes such as the one for an unused picture are side effects of these stories and
            // not among the examples looked for.
            if (finding.severity == Severity::Note)
                continue;
            const QString line = formatFinding(finding);
            // Only the examples of the page are looked for; a story made for one may give others.
            if (doc.contains(QLatin1Char('`') + line.left(line.indexOf(QStringLiteral(": ")) + 2)
                             + QLatin1String(severityWord(finding.severity)) + QStringLiteral(": ")
                             + finding.message.left(12))) {
                // The condition above is loose on purpose: place, severity and the first 12
                // characters of the message mark a finding as one the page shows. The complete
                // line must then stand between backticks, so a message reworded further on fails
                // here and is not passed over.
                EXPECT_TRUE(doc.contains(QLatin1Char('`') + line + QLatin1Char('`'))) << line.toStdString();
                ++shown;
            }
        }
    }
    // Catches what the loose match misses, such as a message reworded in its first 12 characters.
    // The nine are one for the loop, three for the names and ">game", one for the other case, two
    // for UTF-8 and two for the wave.
    EXPECT_EQ(shown, 9) << "not every example of the page that these stories make was printed";
}

TEST(Checker, BundledStoryHasNoErrorsOrWarnings)
{
    const QString folder = qEnvironmentVariable("DOROKAN_GAME_DIR");
    ASSERT_FALSE(folder.isEmpty()) << "DOROKAN_GAME_DIR is not set";
    // Checked first so that a story not yet built is named as the reason, and does not appear as a
    // long list of missing scripts.
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/txt/opn.dat"))) << "the bundled story is not built";
    const std::vector<Finding> findings = checkGameFolder(folder);
    // Notes are allowed: they do not count in the summary or the exit status either.
    EXPECT_EQ(countOf(findings, Severity::Error), 0) << describe(findings);
    EXPECT_EQ(countOf(findings, Severity::Warning), 0) << describe(findings);
}

} // namespace
} // namespace dorokan
