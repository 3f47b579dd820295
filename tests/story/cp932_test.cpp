// Script bytes: code page 932 decoding, splitting a file into lines, and names inside a folder.
#include "core/files.h"
#include "core/paths.h"
#include "story/cp932.h"
#include "story/script_file.h"
#include "tests/support/game_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorokan::test {
namespace {

// Columns are 1-based and count bytes, not characters: in "\x82\xA0\x82" the first two bytes
// decode to one character, yet the cut-off lead byte is reported at 3. A bad pair costs only its
// lead byte, so in "a\x82 b" the space that failed as a trail byte still comes through.
TEST(Cp932, DecodesAsWindowsDoesAndReplacesWhatIsNotCodePage932)
{
    // The bytes are a std::string so that a row can carry a NUL with an explicit length. Where
    // letters such as "abc" follow a \x escape the literal is split in two, since a hex escape
    // takes in every hex digit after it.
    struct Row {
        const char* what;
        std::string bytes;
        std::u16string text;
        std::vector<int> invalidColumns;
    } rows[] = {
        {"ASCII", "abc >ive x", u"abc >ive x", {}},
        {"empty", "", u"", {}},
        {"hiragana", "\x82\xA0\x82\xA2", u"あい", {}},
        {"half-width katakana", "\xB1\xB2", u"ｱｲ", {}},
        {"kanji", "\x8A\xBF\x8E\x9A", u"漢字", {}},
        {"wave dash as Windows reads it", "\x81\x60", u"\uFF5E", {}},
        {"minus sign as Windows reads it", "\x81\x7C", u"\uFF0D", {}},
        {"NEC extension: circled one", "\x87\x40", u"\u2460", {}},
        {"IBM extension: small roman one", "\xFA\x40", u"\u2170", {}},
        {"black down-pointing triangle", "\x81\xA5", u"\u25BC", {}},
        {"single bytes Windows maps on its own",
         "\x80\xA0\xFD\xFE\xFF"
         "abc",
         u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3abc",
         {}},
        {"a lead byte followed by a bad trail", "a\x82 b", u"a\uFFFD b", {2}},
        {"a lead byte cut off at the end", "\x82\xA0\x82", u"あ\uFFFD", {3}},
        {"0xFF in the middle", "\x82\xA0\xFF\x82\xA2", u"あ\uF8F3い", {}},
        {"an invalid byte in a line of ASCII", "ab\x85", u"ab\uFFFD", {3}},
        {"NUL comes through", std::string("a\0b", 3), std::u16string(u"a\0b", 3), {}},
    };
    // Both halves of the result are compared, so a replacement character without its column, or a
    // column without its replacement, fails the row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const DecodedLine d = decodeCp932(row.bytes);
        // The length is passed along with the pointer; building from the pointer alone would stop
        // at the first NUL and cut "a\0b" to "a".
        const std::u16string text(reinterpret_cast<const char16_t*>(d.text.utf16()), std::size_t(d.text.size()));
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(d.invalidColumns, row.invalidColumns);
    }
}

// CR LF is one line end, while a CR or LF outside that pair is an end of its own. So "a\r\r\nb"
// has an empty line in the middle: the first CR ends "a", the CR LF after it ends "". An end at
// the very end of the file starts no further line.
TEST(ScriptFile, SplitsLinesAtCrLfLfOrCr)
{
    struct Row {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } rows[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"mixed", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        {"last line without an end", "a\r\nb", {"a", "b"}},
        {"one line without an end", "a", {"a"}},
        {"an empty file has no line", "", {}},
        {"a single line end is one empty line", "\r\n", {""}},
        {"empty lines are kept", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"CR before CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF then CR are two ends", "a\n\rb", {"a", "", "b"}},
        {"NUL stays in its line", std::string("a\0b\r\nc", 6), {std::string("a\0b", 3), "c"}},
        {"spaces stay", " a \r\n  ", {" a ", "  "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has its own folder and its own ScriptFile, so neither bytes nor a read position
        // carry over from the row before.
        GameFolder game;
        game.scriptBytes(QStringLiteral("s"), row.bytes);
        ScriptFile f;
        ASSERT_TRUE(
            f.open(game.path() + QStringLiteral("/txt/s.dat"), game.path(), game.path() + QStringLiteral("/txt")));
        std::vector<std::string> lines;
        // atEnd() is asked before each read, so an empty file gives no line at all, while a file
        // holding a single line end gives one empty line.
        while (!f.atEnd()) {
            const auto line = f.readLineBytes();
            ASSERT_TRUE(line.has_value());
            lines.push_back(*line);
        }
        EXPECT_EQ(lines, row.lines);
        // Past the end the two ways of reading differ: readLineBytes() reports it with an empty
        // optional, readLine() throws.
        EXPECT_FALSE(f.readLineBytes().has_value());
        EXPECT_THROW(f.readLine(), RuntimeError);
    }
}

// One ScriptFile goes through two failed openings, a missing file and a folder, and must then
// still open a good file. In between it counts as closed, and reading from it throws.
TEST(ScriptFile, DecodesEachLineAndOpensOnlyReadableFiles)
{
    GameFolder game;
    game.scriptBytes(QStringLiteral("s"), "\x82\xA0\x82\xA2\r\n-pic\r\n");
    ScriptFile f;
    EXPECT_FALSE(
        f.open(game.path() + QStringLiteral("/txt/missing.dat"), game.path(), game.path() + QStringLiteral("/txt")));
    EXPECT_FALSE(f.open(game.path() + QStringLiteral("/txt"), game.path(), game.path() + QStringLiteral("/txt")));
    EXPECT_FALSE(f.isOpen());
    EXPECT_THROW(f.readLine(), RuntimeError);
    ASSERT_TRUE(f.open(game.path() + QStringLiteral("/txt/s.dat"), game.path(), game.path() + QStringLiteral("/txt")));
    EXPECT_EQ(f.readLine().toStdString(), "あい");
    EXPECT_EQ(f.readLine().toStdString(), "-pic");
    // Two lines have been read and the final CR LF adds no third, so the file is already at its
    // end.
    EXPECT_TRUE(f.atEnd());
    f.close();
    EXPECT_FALSE(f.isOpen());
}

// The result is worked out from the text of the name, so nothing has to exist under /g. No step
// may climb above the folder on the way: "sub\..\x" goes one down and one back and stays inside,
// while "..\txt\x" is refused at its first part although it would end inside again.
TEST(ScriptFile, NamesResolveInsideTheirFolder)
{
    struct Row {
        const char* name;
        std::optional<const char*> file; // nullopt: no file there
    } rows[] = {
        {"opn", "/g/txt/opn.dat"},
        {"3", "/g/txt/3.dat"},
        {"", "/g/txt/.dat"},
        {"sub\\x", "/g/txt/sub/x.dat"},
        {"sub/x", "/g/txt/sub/x.dat"},
        {"a\\b\\c", "/g/txt/a/b/c.dat"},
        {"sub\\..\\x", "/g/txt/x.dat"}, // as Windows does it: by the text, sub need not exist
        {".\\x", "/g/txt/x.dat"},
        {"..", "/g/txt/...dat"}, // with its suffix it is a name, not a step back
        {" x", "/g/txt/ x.dat"},
        {"..\\x", std::nullopt},
        {"../x", std::nullopt},
        {"sub\\..\\..\\x", std::nullopt},
        {"..\\txt\\x", std::nullopt}, // steps out before it steps back in
        {"\\x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"/g/txt/x", std::nullopt}, // absolute even where it points inside
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = fileInFolder(QStringLiteral("/g/txt/"), QString::fromUtf8(row.name), QStringLiteral(".dat"));
        // This has to stop the test when only one side holds a value, because both are
        // dereferenced below.
        ASSERT_EQ(file.has_value(), row.file.has_value());
        if (file) {
            EXPECT_EQ(file->toStdString(), *row.file);
        }
    }
    // The name the player is shown keeps what was written, with this platform's separator.
    EXPECT_EQ(joinedPath(QStringLiteral("/g/txt/"), QStringLiteral("sub\\..\\x"), QStringLiteral(".dat")).toStdString(),
              "/g/txt/sub/../x.dat");
}

// Names as a Windows folder finds them: the exact spelling first, else the one path that matches
// part by part when case is ignored.
TEST(Names, TheOneFileThatMatchesWhenCaseIsIgnoredIsFoundAndTheExactSpellingWins)
{
    // The pairs such as exact.dat and Exact.dat, or the folders A and a, are meant to exist side
    // by side, so the rows hold only on a file system that tells case apart.
    GameFolder game;
    for (const char* path : {"txt/exact.dat", "txt/Exact.dat", "txt/Sub/Deep/x.DAT", "txt/twin.dat", "txt/TWIN.dat",
                             "txt/A/y.dat", "txt/a/Y.dat", "txt/B/z.dat", "txt/b/other.dat", "txt/plain.dat"})
        game.file(QString::fromUtf8(path), "x");
    // A folder with a script's name shows that the lookup matches names without asking what kind
    // of entry it found.
    QDir().mkpath(game.path() + QStringLiteral("/txt/Folder.dat"));
    const auto M = NameLookup::Match::Exact;
    const auto C = NameLookup::Match::IgnoringCase;
    const auto A = NameLookup::Match::Ambiguous;
    const auto N = NameLookup::Match::None;
    struct Row {
        const char* asked; // relative to the game folder
        NameLookup::Match match;
        // Compared in order, so the candidates must come out as listed, "Exact" before "exact".
        QStringList found; // the path found, or with Ambiguous every candidate
    };
    // Exactness is judged on the whole path, not on each part. For "txt/a/y.dat" the folder txt/a
    // is spelled exactly but holds Y.dat, while txt/A holds y.dat; neither path matches in full,
    // so both are candidates.
    const Row rows[] = {
        {"txt/exact.dat", M, {QStringLiteral("txt/exact.dat")}},
        {"txt/EXACT.dat", A, {QStringLiteral("txt/Exact.dat"), QStringLiteral("txt/exact.dat")}},
        {"txt/sub/deep/X.dat", C, {QStringLiteral("txt/Sub/Deep/x.DAT")}},
        {"TXT/Sub/Deep/x.dat", C, {QStringLiteral("txt/Sub/Deep/x.DAT")}},
        {"txt/twin.DAT", A, {QStringLiteral("txt/TWIN.dat"), QStringLiteral("txt/twin.dat")}},
        {"txt/a/y.dat", A, {QStringLiteral("txt/A/y.dat"), QStringLiteral("txt/a/Y.dat")}},
        {"txt/b/Z.dat", C, {QStringLiteral("txt/B/z.dat")}},       // twin folders, one holding it
        {"txt/folder.dat", C, {QStringLiteral("txt/Folder.dat")}}, // found; opening it is another matter
        {"txt/PLAIN.dat/w.dat", N, {}},                            // a file, not a folder
        {"txt/nothere.dat", N, {}},
        {"txt/sub/../Exact.dat", N, {}}, // ".." is never a name found in a folder
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        const QString asked = game.path() + QLatin1Char('/') + QString::fromUtf8(row.asked);
        const NameLookup found = lookUpName(game.path(), asked);
        QStringList relative;
        // Paths are made relative to the game folder so that they can be compared with the table,
        // which can't know where that folder lies.
        for (const QString& p : found.match == A ? found.candidates : QStringList{found.path})
            relative << QDir(game.path()).relativeFilePath(p);
        EXPECT_EQ(int(found.match), int(row.match));
        if (row.match == M || row.match == C || row.match == A) {
            EXPECT_EQ(relative, row.found);
        } else {
            // When nothing matches, the path comes back just as it was asked, so a caller still
            // has a name to work with.
            EXPECT_EQ(found.path, asked);
        }
    }
    // Outside the base folder only the exact spelling counts.
    EXPECT_EQ(
        int(lookUpName(game.path() + QStringLiteral("/img"), game.path() + QStringLiteral("/txt/EXACT.dat")).match),
        int(N));
}

} // namespace
} // namespace dorokan::test
