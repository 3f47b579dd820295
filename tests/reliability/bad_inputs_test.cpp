// The bad inputs of docs/bad-inputs.md, row by row: what a broken story folder does to the game.
#include "music/mci.h"
#include "music/sdl_device.h"
#include "story/cp932.h"
#include "tests/kit/disk_output.h"
#include "tests/kit/memory.h"
#include "tests/music/test_waves.h"
#include "tests/reliability/allocation_count.h"
#include "tests/support/game_folder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dorokan::test {
namespace {

const QString kMark = QStringLiteral("\u25BC");
const QString kLoops = QStringLiteral(" loops: its scripts open one another without showing a line");

// After a bad input the game must still take the player's input and close.
void stillUsable(Replay& r)
{
    r.run(QStringLiteral("click\nrclick\nwait 1000\nbutton 1\nminimize\nrestore\nwait 1000"));
    r.apply(QStringLiteral("close"));
    EXPECT_TRUE(r.session().closed());
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

std::string bytesOf(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// A JPEG whose frame header claims a size of w x h, with a small image's data behind it.
QByteArray jpegClaiming(int w, int h)
{
    QByteArray jpeg = encoded(solid(Qt::red), "JPEG");
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    if (sof < 0)
        return {};
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xff);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xff);
    return jpeg;
}

TEST(BadInputs, AnOpeningScriptThatCannotBeReadGivesTheNotFoundMessage)
{
    struct Row {
        const char* what;
        std::function<void(GameFolder&)> make;
        QString open; // an empty script stays open, at its end
    };
    const Row rows[] = {
        {"no txt folder", [](GameFolder& g) { QDir(g.path() + QStringLiteral("/txt")).removeRecursively(); }, {}},
        {"no opening script", [](GameFolder&) {}, {}},
        {"an empty opening script", [](GameFolder& g) { g.scriptBytes(QStringLiteral("opn"), ""); },
         QStringLiteral("txt/opn.dat")},
        // Tests run as root, where permissions do not stop reading; a folder of that name cannot be
        // read as a file by anyone.
        {"a folder named opn.dat", [](GameFolder& g) { QDir(g.path()).mkpath(QStringLiteral("txt/opn.dat")); }, {}},
    };
    for (const auto& [what, make, open] : rows) {
        SCOPED_TRACE(what);
        GameFolder game;
        game.music(500);
        make(game);
        Replay r(game.path());
        const QJsonObject s = r.start();
        const QStringList shown = strings(s, "messages");
        ASSERT_FALSE(shown.isEmpty());
        for (const QString& m : shown)
            EXPECT_EQ(m, game.path() + QStringLiteral("/txt/opn.dat not found"));
        EXPECT_EQ(str(s, "text"), QString());
        EXPECT_FALSE(s[QStringLiteral("panel")].toBool());
        EXPECT_EQ(s[QStringLiteral("open")].toString(), open);
        // The music plays all the same.
        EXPECT_EQ(object(s, "music")[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
        stillUsable(r);
    }
}

TEST(BadInputs, AnUnreadableOpeningScriptGivesTheNotFoundMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, where chmod 000 does not stop reading; the folder row covers it";
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("読めない"));
    QFile::setPermissions(game.path() + QStringLiteral("/txt/opn.dat"), QFileDevice::Permissions());
    Replay r(game.path());
    const QJsonObject s = r.start();
    ASSERT_FALSE(strings(s, "messages").isEmpty());
    EXPECT_EQ(strings(s, "messages").front(), game.path() + QStringLiteral("/txt/opn.dat not found"));
    stillUsable(r);
}

TEST(BadInputs, StrangeBytesInAScriptAreShownAsCodePage932MakesThem)
{
    struct Row {
        const char* what;
        std::string bytes;
        QString shown;
    };
    const Row rows[] = {
        {"NUL bytes", std::string("ab\0cd\0", 6), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") + QChar(0)},
        {"a lead byte before a space", "\x81 x", QStringLiteral("\uFFFD x")},
        {"a pair that is no character", "a\x85\x40z", QStringLiteral("a\uFFFD@z")},
        {"a lead byte at the end of the line", "\x82\xA0\x82", QStringLiteral("\u3042\uFFFD")},
        {"a lead byte before the line end", "\x82\r\nnext", QStringLiteral("\uFFFD")},
        // A UTF-8 byte-order mark is no character of code page 932: its three bytes show as a
        // replacement and two half-width katakana in front of the line.
        {"a UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "abc",
         QStringLiteral("\uFFFD\uFF7B\uFF7Fabc")},
        {"a byte-order mark before a command", "\xEF\xBB\xBF>ive other",
         QStringLiteral("\uFFFD\uFF7B\uFF7F>ive other")},
        {"UTF-8 Japanese", "\xE3\x81\x82", QStringLiteral("\u7E3A\uFFFD")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        game.scriptBytes(QStringLiteral("opn"), row.bytes);
        game.script(QStringLiteral("other"), QStringLiteral("開いてはいけない"));
        Replay r(game.path());
        const QJsonObject s = r.start();
        EXPECT_TRUE(strings(s, "messages").isEmpty());
        const QString caption = str(s, "text");
        EXPECT_TRUE(caption.startsWith(QStringLiteral("\r\n") + row.shown)) << caption.toStdString();
        EXPECT_EQ(s[QStringLiteral("open")].toString(), QStringLiteral("txt/opn.dat"));
        stillUsable(r);
    }
}

TEST(BadInputs, ALineOfTenMegabytesIsHeldWholeAndTheWindowStillPaints)
{
    const std::pair<const char*, std::string> rows[] = {
        {"ASCII", std::string(10'000'000, 'x')},
        {"Japanese",
         [] {
             std::string s;
             s.reserve(10'000'000);
             for (int i = 0; i < 5'000'000; ++i)
                 s += "\x82\xA0";
             return s;
         }()},
    };
    for (const auto& [what, line] : rows) {
        SCOPED_TRACE(what);
        GameFolder game;
        game.scriptBytes(QStringLiteral("opn"), line);
        Replay r(game.path());
        r.start();
        const QString expected = QStringLiteral("\r\n") + cp932ToText(line) + kMark;
        EXPECT_EQ(r.frm().snapshot().text.size(), qsizetype(line.size() / (line[0] == 'x' ? 1 : 2) + 3));
        EXPECT_TRUE(r.frm().snapshot().text == expected);
        // The label lays out only what can fit in it, so painting is no slower than for a page.
        const QPixmap shot = r.frm().widget()->grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), r.frm().widget()->size());
        // The end of the script hands over to the mini-game as usual.
        const QJsonObject s = r.apply(QStringLiteral("click"));
        EXPECT_TRUE(s[QStringLiteral("panel")].toBool());
        EXPECT_EQ(str(s, "text"), QString());
        stillUsable(r);
    }
}

TEST(BadInputs, AScriptOfSixtyMegabytesIsReadALineAtATime)
{
    GameFolder game;
    const QString path = game.path() + QStringLiteral("/txt/opn.dat");
    {
        // Written a block at a time: a thousand lines of about 100 bytes each, again and again.
        std::string block;
        for (int i = 0; block.size() < 1024 * 1024; ++i)
            block += toCp932(QStringLiteral("長い長い話の%1行目。").arg(i)) + std::string(64, '.') + "\r\n";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(f.write(block.data(), qint64(block.size())), qint64(block.size()));
    }
    // Large beside the heap's bound below, yet under the limit of a script's size.
    ASSERT_GE(QFileInfo(path).size(), 60LL * 1024 * 1024);
    ASSERT_LT(QFileInfo(path).size(), kMaxStoryFileBytes);

    Replay r(game.path());
    const std::size_t heapBefore = liveHeapBytes();
    QJsonObject s = r.start();
    EXPECT_TRUE(str(s, "text").startsWith(QStringLiteral("\r\n長い長い話の0行目。"))) << str(s, "text").toStdString();
    // Skipping reads a line a millisecond: two thousand lines, and a page of four at the end.
    s = r.run(QStringLiteral("rclick\nwait 2000"));
    EXPECT_TRUE(strings(s, "messages").isEmpty());
    EXPECT_EQ(s[QStringLiteral("open")].toString(), QStringLiteral("txt/opn.dat"));
    // About two thousand lines on, still in the first megabyte of the file.
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("話の(\\d+)行目。[.]*%1?$").arg(kMark)).match(str(s, "text"));
    ASSERT_TRUE(last.hasMatch()) << str(s, "text").toStdString();
    EXPECT_GE(last.captured(1).toInt(), 1990);
    EXPECT_LE(last.captured(1).toInt(), 2010);
    EXPECT_LT(liveHeapBytes(), heapBefore + 16 * 1024 * 1024) << "the file is not read whole";
    stillUsable(r);
}

// The file grows to 2 GiB of NULs with no line end (sparse) once the game has opened it: the reader
// reads no further than a script's size limit, and memory comes back to where it was.
TEST(BadInputs, AScriptThatGrowsAfterItIsOpenedIsReadNoFurtherThanTheLimit)
{
    const AddressSpaceCeiling ceiling;
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("一\r\n二\r\n三\r\n"));
    Replay r(game.path());
    QJsonObject s = r.start();
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\n一"));
    const std::size_t heapBefore = liveHeapBytes();
    const std::size_t peakBefore = statusBytes("VmHWM:");
    ASSERT_EQ(::truncate(QFile::encodeName(game.path() + QStringLiteral("/txt/opn.dat")).constData(), 2LL << 30), 0);

    // The file is over the limit now, so the next step's read ahead (of 三) fails and ends the
    // step as a failed read does: 二 is not shown, and nothing of the NULs is read. Every later
    // step ends the same way at once.
    s = r.run(QStringLiteral("wait 1000\nclick\nclick\nwait 1000\nclick"));
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\n一"));
    EXPECT_EQ(s[QStringLiteral("open")].toString(), QStringLiteral("txt/opn.dat"));
    EXPECT_TRUE(strings(s, "messages").isEmpty());
    EXPECT_FALSE(s[QStringLiteral("panel")].toBool());

    releaseFreeMemory();
    const std::size_t peak = statusBytes("VmHWM:") - std::min(peakBefore, statusBytes("VmHWM:"));
    std::printf("growing script: the resident peak rose by %zu MiB; the heap after it by %zd KiB\n", peak >> 20,
                (std::ptrdiff_t(liveHeapBytes()) - std::ptrdiff_t(heapBefore)) / 1024);
    // Nothing of the NULs is read: far less than one line of the limit's size, let alone the file.
    EXPECT_LT(peak, std::size_t(kMaxStoryFileBytes) / 4);
    EXPECT_LT(liveHeapBytes(), heapBefore + 16 * 1024 * 1024);
    // Many more clicks read nothing more: the peak stays where it was (give or take what a
    // sanitizer's bookkeeping of fifty state lines takes).
    const std::size_t peakAfter = statusBytes("VmHWM:");
    for (int i = 0; i < 50; ++i)
        r.apply(QStringLiteral("click"));
    EXPECT_LT(statusBytes("VmHWM:"), peakAfter + 4 * 1024 * 1024);
    stillUsable(r);
}

TEST(BadInputs, APictureThatCannotBeLoadedLeavesTheAreaBlankAndTheStoryGoesOn)
{
    const QByteArray jpeg = encoded(solid(Qt::red), "JPEG");
    struct Row {
        const char* what;
        QByteArray bytes;
        bool shown;
    };
    const Row rows[] = {
        {"a good JPEG", jpeg, true},
        {"a PNG under a .jpg name", encoded(solid(Qt::red), "PNG"), true},
        {"a truncated JPEG", jpeg.left(jpeg.size() / 2), false},
        {"a JPEG cut after its header", jpeg.left(200), false},
        {"a JPEG with garbage for its data", jpeg.left(2) + QByteArray(500, 'x'), false},
        {"a JPEG claiming 60000 x 60000 pixels", jpegClaiming(60000, 60000), false},
        {"a progressive JPEG", jpegOf(solid(Qt::red), true), true},
        {"a progressive JPEG whose last scan comes 300 times", withLastScanRepeated(jpegOf(solid(Qt::red), true), 300),
         false},
        {"a progressive JPEG claiming 11500 x 11500 pixels", claimingSize(jpegOf(solid(Qt::red), true), 11500, 11500),
         false},
        {"a JPEG cut right after its first scan's header", cutShort(jpeg, 0), false},
        {"an empty file", QByteArray(), false},
        {"a text file", QByteArray("this is no picture\r\n"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        game.pictureBytes(QStringLiteral("p"), bytesOf(row.bytes));
        game.script(QStringLiteral("opn"), QStringLiteral("-p\nあと"));
        Replay r(game.path());
        QJsonObject s = r.start();
        const QImage& area = r.frm().pictureImage();
        const QColor centre = area.pixelColor(area.width() / 2, area.height() / 2);
        EXPECT_TRUE(strings(s, "messages").isEmpty());
        if (row.shown) {
            EXPECT_EQ(s[QStringLiteral("picture")].toString(), QStringLiteral("p"));
            EXPECT_GT(centre.red(), 200);
            EXPECT_LT(centre.green(), 60);
            EXPECT_EQ(str(s, "text"), QStringLiteral("\r\nあと") + kMark);
        } else {
            // The failed picture line ends the step; the text comes with the next tick.
            EXPECT_EQ(s[QStringLiteral("picture")].toString(), QString());
            // The area is cleared to the window's white.
            EXPECT_EQ(centre, QColor(255, 255, 255));
            EXPECT_EQ(str(s, "text"), QString());
            EXPECT_EQ(str(r.apply(QStringLiteral("wait 100")), "text"), QStringLiteral("\r\nあと") + kMark);
        }
        stillUsable(r);
    }
}

TEST(BadInputs, AGifIsHeldNoLargerThanTheScreenWhateverItsHeaderSays)
{
    // A screen of 4000 x 100 with one frame of 1 x 1 in it: Qt reports the frame's width, and
    // decodes the whole screen.
    static const char kGif[] = "GIF89a\xA0\x0F\x64\x00\x80\x00\x00"
                               "\xFF\x00\x00\x00\x00\x00"
                               ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                               "\x02\x02\x44\x01\x00;";
    const QByteArray gif(kGif, sizeof kGif - 1);
    GameFolder game;
    game.pictureBytes(QStringLiteral("wide"), bytesOf(gif));
    game.script(QStringLiteral("opn"), QStringLiteral("-wide\nあと"));
    Replay r(game.path(), QSize(1920, 1080));
    const QJsonObject s = r.start();
    EXPECT_EQ(s[QStringLiteral("picture")].toString(), QStringLiteral("wide"));
    EXPECT_EQ(r.frm().snapshot().picture.E.picture.size(), QSize(1920, 48));
    stillUsable(r);
}

TEST(BadInputs, NamesStayInsideTheirFolderAndABackslashIsAFolderSeparator)
{
    struct Row {
        const char* what;
        QString line;    // the opening script's first line
        QString picture; // the picture shown, "" for none
        QString open;    // the script open afterwards
        QString message; // after the game folder's path; "" for none
    };
    const Row rows[] = {
        {"a picture inside", QStringLiteral("-sub\\p"), QStringLiteral("sub\\p"), QStringLiteral("txt/opn.dat"), {}},
        {"a picture through ..",
         QStringLiteral("-sub/../p"),
         QStringLiteral("sub/../p"),
         QStringLiteral("txt/opn.dat"),
         {}},
        {"a picture above img", QStringLiteral("-../outside"), {}, QStringLiteral("txt/opn.dat"), {}},
        {"a picture by absolute path", QStringLiteral("-@/img/p"), {}, QStringLiteral("txt/opn.dat"), {}},
        {"a script by backslash", QStringLiteral(">ive sub\\next"), {}, QStringLiteral("txt/sub/next.dat"), {}},
        {"a script above txt",
         QStringLiteral(">ive ../outside"),
         {},
         {},
         QStringLiteral("/txt/../outside.dat not found")},
        {"a script by absolute path",
         QStringLiteral(">ive @/txt/sub/next"),
         {},
         {},
         QStringLiteral("/txt/@/txt/sub/next.dat not found")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        game.picture(QStringLiteral("p"), solid(Qt::red));
        game.picture(QStringLiteral("sub/p"), solid(Qt::red));
        game.file(QStringLiteral("outside.jpg"), bytesOf(encoded(solid(Qt::red), "JPEG")));
        game.file(QStringLiteral("outside.dat"), toCp932(QStringLiteral("外の話")));
        game.script(QStringLiteral("sub/next"), QStringLiteral("中の話"));
        QString line = row.line;
        line.replace(QLatin1Char('@'), game.path());
        game.script(QStringLiteral("opn"), line + QStringLiteral("\nはじめ"));
        Replay r(game.path());
        const QJsonObject s = r.start();
        EXPECT_EQ(s[QStringLiteral("picture")].toString(), row.picture);
        EXPECT_EQ(s[QStringLiteral("open")].toString(), row.open);
        QString message = row.message;
        message.replace(QLatin1Char('@'), game.path());
        if (message.isEmpty()) {
            EXPECT_TRUE(strings(s, "messages").isEmpty());
        } else {
            // Once for each new game: at start-up and when the window is first shown.
            ASSERT_FALSE(strings(s, "messages").isEmpty());
            for (const QString& m : strings(s, "messages"))
                EXPECT_EQ(m, game.path() + message);
        }
        EXPECT_FALSE(str(s, "text").contains(QStringLiteral("外の話")));
        stillUsable(r);
    }
}

// Files that are not plain files of their folder: the game treats each as missing, at once.
TEST(BadInputs, AFileThatIsNoPlainFileOfItsFolderIsNotFoundAtOnce)
{
    const AddressSpaceCeiling ceiling;
    const std::string nulName = std::string(">ive notes.txt") + '\0';
    const QString longName(2'000'000, QLatin1Char('a'));
    struct Row {
        const char* what;
        std::function<void(GameFolder&, const QString& outside)> make;
        QString message; // after the game folder's path; "" for none
        QString picture;
        QString open;
        int plays = 1;
    };
    const Row rows[] = {
        {"the opening script is a named pipe",
         [](GameFolder& g, const QString&) { g.fifo(QStringLiteral("txt/opn.dat")); },
         QStringLiteral("/txt/opn.dat not found"),
         {},
         {}},
        {"a picture is a named pipe",
         [](GameFolder& g, const QString&) {
             g.script(QStringLiteral("opn"), QStringLiteral("-p\nあと"));
             g.fifo(QStringLiteral("img/p.jpg"));
         },
         {},
         {},
         QStringLiteral("txt/opn.dat")},
        {"the music is a named pipe",
         [](GameFolder& g, const QString&) { g.fifo(QStringLiteral("bgm.wav")); },
         {},
         {},
         QStringLiteral("txt/opn.dat"),
         0},
        {"the opening script links to a file outside",
         [](GameFolder& g, const QString& out) {
             g.link(QStringLiteral("txt/opn.dat"), out + QStringLiteral("/opn.dat"));
         },
         QStringLiteral("/txt/opn.dat not found"),
         {},
         {}},
        {"a folder in txt/ links outside",
         [](GameFolder& g, const QString& out) {
             g.link(QStringLiteral("txt/root"), out);
             g.script(QStringLiteral("opn"), QStringLiteral(">ive root/secret"));
         },
         QStringLiteral("/txt/root/secret.dat not found"),
         {},
         {}},
        {"a folder in img/ links outside",
         [](GameFolder& g, const QString& out) {
             g.link(QStringLiteral("img/root"), out);
             g.script(QStringLiteral("opn"), QStringLiteral("-root/secret\nあと"));
         },
         {},
         {},
         QStringLiteral("txt/opn.dat")},
        {"txt/ itself links outside",
         [](GameFolder& g, const QString& out) {
             QDir(g.path() + QStringLiteral("/txt")).removeRecursively();
             g.link(QStringLiteral("txt"), out);
         },
         QStringLiteral("/txt/opn.dat not found"),
         {},
         {}},
        {"links that stay inside",
         [](GameFolder& g, const QString&) {
             g.script(QStringLiteral("real/opn"), QStringLiteral("-p\nはじめ"));
             g.link(QStringLiteral("txt/opn.dat"), g.path() + QStringLiteral("/txt/real/opn.dat"));
             g.picture(QStringLiteral("sub/q"), solid(Qt::red));
             g.link(QStringLiteral("img/p.jpg"), QStringLiteral("sub/q.jpg"));
         },
         {},
         QStringLiteral("p"),
         QStringLiteral("txt/opn.dat")},
        {"a script of 16 GiB with no line end",
         [](GameFolder& g, const QString&) {
             g.scriptBytes(QStringLiteral("opn"), "");
             ASSERT_EQ(::truncate(QFile::encodeName(g.path() + QStringLiteral("/txt/opn.dat")).constData(), 16LL << 30),
                       0);
         },
         QStringLiteral("/txt/opn.dat not found"),
         {},
         {}},
        {"a name with a NUL",
         [&](GameFolder& g, const QString&) { g.scriptBytes(QStringLiteral("opn"), nulName); },
         QStringLiteral("/txt/notes.txt") + QChar(0) + QStringLiteral(".dat not found"),
         {},
         {}},
        {"a name of two million characters",
         [&](GameFolder& g, const QString&) { g.script(QStringLiteral("opn"), QStringLiteral(">ive ") + longName); },
         QStringLiteral("/txt/") + longName.left(200) + QStringLiteral("\u2026.dat not found"),
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        // Outside the game folder altogether.
        GameFolder outside;
        outside.file(QStringLiteral("opn.dat"), toCp932(QStringLiteral("外の話")));
        outside.file(QStringLiteral("secret.dat"), toCp932(QStringLiteral("外の話")));
        outside.file(QStringLiteral("secret.jpg"), bytesOf(encoded(solid(Qt::red), "JPEG")));
        game.music(500);
        game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
        game.script(QStringLiteral("notes.txt"), QStringLiteral("開いてはいけない"));
        row.make(game, outside.path());
        Replay r(game.path());
        const QJsonObject s = r.start();
        if (row.message.isEmpty()) {
            EXPECT_TRUE(strings(s, "messages").isEmpty())
                << strings(s, "messages").join(QLatin1Char('\n')).left(300).toStdString();
        } else {
            ASSERT_FALSE(strings(s, "messages").isEmpty());
            for (const QString& m : strings(s, "messages"))
                EXPECT_TRUE(m == game.path() + row.message) << m.left(300).toStdString();
        }
        EXPECT_EQ(s[QStringLiteral("picture")].toString(), row.picture);
        EXPECT_EQ(s[QStringLiteral("open")].toString(), row.open);
        EXPECT_FALSE(str(s, "text").contains(QStringLiteral("外の話")));
        EXPECT_FALSE(str(s, "text").contains(QStringLiteral("開いてはいけない")));
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), row.plays);
        stillUsable(r);
    }
}

QByteArray oneSecond(const WaveFormat& format)
{
    return repeatedFrames(QByteArray(format.frameBytes(), '\x10'), int(format.rate));
}

TEST(BadInputs, AMusicFileThatCannotPlayLeavesTheGameSilentAndWithoutAMessage)
{
    const WaveFormat pcm16;
    const QByteArray good = waveFile(pcm16, oneSecond(pcm16));
    const std::pair<const char*, std::function<void(GameFolder&)>> rows[] = {
        {"no bgm.wav", [](GameFolder&) {}},
        {"an empty bgm.wav", [](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), ""); }},
        {"cut inside its header", [&](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), bytesOf(good.left(30))); }},
        {"no wave at all", [](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), "MThd\0\0\0\6 not a wave"); }},
        {"a folder named bgm.wav", [](GameFolder& g) { QDir(g.path()).mkpath(QStringLiteral("bgm.wav")); }},
    };
    std::vector<std::pair<std::string, std::function<void(GameFolder&)>>> cases(std::begin(rows), std::end(rows));
    // The waves that SDL will not play: the simulated device refuses them just as the game's does.
    for (const RefusedWave& wave : refusedWaves())
        cases.emplace_back(wave.name,
                           [&wave](GameFolder& g) { g.file(QStringLiteral("bgm.wav"), wave.bytes.toStdString()); });
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("はじめ\n次"));
        make(game);
        Replay r(game.path());
        QJsonObject s = r.start();
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
        EXPECT_EQ(object(s, "music")[QStringLiteral("mode")].toString(), QString());
        s = r.apply(QStringLiteral("wait 3000"));
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
        EXPECT_TRUE(strings(s, "messages").isEmpty());
        EXPECT_EQ(str(s, "text"), QStringLiteral("\r\nはじめ\r\n次") + kMark);
        stillUsable(r);
    }
}

// Context switches of every thread of the process: about as many wake-ups.
long contextSwitches(qint64 pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return total;
}

// A wave cut to nothing under the running game (truncate -s 0 bgm.wav): each restart of the loop
// check stops at once, and the real clock sleeps a second between them instead of ticking every
// millisecond. The restarts themselves are the loop check's as ever: the replay tool's state lines
// do not change.
TEST(BadInputs, AWaveCutToNothingUnderTheRunningGameLetsTheClockSleep)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("町はずれの丘に、古い牢屋がある。"));
    const WaveFormat pcm16;
    game.file(QStringLiteral("bgm.wav"), waveFile(pcm16, oneSecond(pcm16).left(3200)).toStdString());
    const QString program = game.path() + QStringLiteral("/dorokan");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("DOROKAN_GAME_DIR") + QStringLiteral("/dorokan"), program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted());
    // Past start-up, with the 0.2 s wave looping.
    p.waitForFinished(2000);
    ASSERT_TRUE(QFile::resize(game.path() + QStringLiteral("/bgm.wav"), 0));
    p.waitForFinished(1000);
    ASSERT_EQ(p.state(), QProcess::Running);
    const long before = contextSwitches(p.processId());
    p.waitForFinished(2000);
    const long woken = contextSwitches(p.processId()) - before;
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    p.terminate();
    p.waitForFinished();
    // A restart every millisecond would be 2,000 and more; a page end at rest is a few dozen.
    EXPECT_LT(woken, 200);
}

TEST(BadInputs, EveryWaveFormatPlaysForItsLengthAndLoops)
{
    struct Row {
        const char* what;
        WaveFormat format;
        int heldMs; // the sound the file really holds
    };
    const Row rows[] = {
        {"8-bit", {WavePcm, 1, 8000, 8}, 1000},
        {"16-bit", {WavePcm, 1, 8000, 16}, 1000},
        {"24-bit", {WavePcm, 1, 8000, 24}, 1000},
        {"32-bit float", {WaveFloat, 1, 8000, 32}, 1000},
        {"stereo", {WavePcm, 2, 22050, 16}, 1000},
        {"96 kHz", {WavePcm, 2, 96000, 24}, 1000},
        {"cut short: the header claims a second, the file holds half", {WavePcm, 1, 8000, 16}, 500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray data = oneSecond(row.format);
        QByteArray file = waveFile(row.format, data);
        file.chop(data.size() - data.size() * row.heldMs / 1000);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
        game.file(QStringLiteral("bgm.wav"), bytesOf(file));
        Replay r(game.path());
        EXPECT_EQ(object(r.start(), "music")[QStringLiteral("plays")].toInt(), 1);
        // Started at 0, again at each end: within 2.5 held lengths it has started three times.
        const QJsonObject s = r.apply(QStringLiteral("wait %1").arg(row.heldMs * 5 / 2));
        EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 3);
        EXPECT_EQ(object(s, "music")[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
        stillUsable(r);
    }
}

TEST(BadInputs, EveryWaveFormatOpensOnTheRealDevice)
{
    QTemporaryDir dir;
    auto made = DiskOutput::start(dir.filePath(QStringLiteral("heard.raw")), 1);
    ASSERT_TRUE(made) << made.error().toStdString();
    SdlDevice& device = (*made)->device();
    const WaveFormat rows[] = {
        {WavePcm, 1, 8000, 8},   {WavePcm, 1, 8000, 24},  {WaveFloat, 1, 8000, 32},
        {WavePcm, 2, 22050, 16}, {WavePcm, 2, 96000, 24},
    };
    const QString path = dir.filePath(QStringLiteral("bgm.wav"));
    共用関数::Module music(device);
    for (const WaveFormat& f : rows) {
        SCOPED_TRACE(testing::Message() << f.bits << " bits, " << f.channels << " channels, " << f.rate << " Hz");
        ASSERT_TRUE(writeFile(path, waveFile(f, seamlessSine(f, int(f.rate), 440))));
        共用関数::BgmOpen(music, path);
        EXPECT_EQ(currentModeReply(music.mci), QStringLiteral("stopped"));
        // The first row opens the output in its own format (8-bit mono); the rest are converted
        // to it, and what they play is heard there.
        ASSERT_TRUE(device.waitUntilStarted());
        ASSERT_TRUE((*made)->format());
        ASSERT_EQ((*made)->format()->frameBytes(), 1);
        // The wave's second and the lead queued before it.
        const QByteArray heard = (*made)->play(1.5);
        EXPECT_GT(std::count_if(heard.begin(), heard.end(),
                                [](char b) { return std::abs(int(std::uint8_t(b)) - 0x80) > 64; }),
                  1000);
    }
    共用関数::BgmClose(music);
}

TEST(BadInputs, WithoutAnySoundDeviceTheGamePlaysSilently)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ\n次"));
    game.music(500);
    SilentServices services;
    RecordingMessageBox box;
    Frm frm(services.with(box, game.path()));
    bool ended = false;
    frm.setOnEnded([&] { ended = true; });
    frm.start();
    services.clock.advance(3000);
    EXPECT_TRUE(box.take().isEmpty());
    EXPECT_EQ(frm.snapshot().musicMode, QString());
    EXPECT_EQ(frm.snapshot().text, QStringLiteral("\r\nはじめ\r\n次") + kMark);
    frm.userClick();
    EXPECT_TRUE(frm.snapshot().panel);
    frm.userClose();
    EXPECT_TRUE(ended);
}

TEST(BadInputs, AMusicPathWithADoubleQuoteIsSilenceNotACrash)
{
    // The open command quotes the path, so a quote inside it cannot be carried.
    GameFolder game;
    const QString folder = QStringLiteral("say \"hi\"");
    game.file(folder + QStringLiteral("/txt/opn.dat"), toCp932(QStringLiteral("はじめ")));
    const WaveFormat pcm16;
    game.file(folder + QStringLiteral("/bgm.wav"), bytesOf(waveFile(pcm16, oneSecond(pcm16))));
    Replay r(game.path() + QLatin1Char('/') + folder);
    QJsonObject s = r.start();
    EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
    s = r.apply(QStringLiteral("wait 2000"));
    EXPECT_EQ(object(s, "music")[QStringLiteral("plays")].toInt(), 0);
    EXPECT_TRUE(strings(s, "messages").isEmpty());
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\nはじめ") + kMark);
    stillUsable(r);
}

// The limit is 64 opens within one step: a chain of 64 scripts that open the next before any line
// plays its last line; one more, and the 65th is refused with the message.
TEST(BadInputs, AChainOfOpensStopsAtTheSixtyFifthScript)
{
    for (const int scripts : {64, 65}) {
        SCOPED_TRACE(scripts);
        GameFolder game;
        game.music(500);
        const auto name = [](int i) { return i == 0 ? QStringLiteral("opn") : QStringLiteral("s%1").arg(i); };
        for (int i = 0; i + 1 < scripts; ++i)
            game.script(name(i), QStringLiteral(">ive ") + name(i + 1));
        game.script(name(scripts - 1), QStringLiteral("着いた"));
        Replay r(game.path());
        const QJsonObject s = r.start();
        if (scripts == 64) {
            EXPECT_EQ(strings(s, "messages"), QStringList());
            EXPECT_EQ(str(s, "text"), QStringLiteral("\r\n着いた▼"));
        } else {
            // Start-up opens the opening script twice, and each time the chain is refused there.
            const QStringList shown = strings(s, "messages");
            ASSERT_FALSE(shown.isEmpty());
            for (const QString& m : shown)
                EXPECT_EQ(m, game.path() + QStringLiteral("/txt/s64.dat") + kLoops);
        }
    }
}

TEST(BadInputs, AChainOfOpensThatShowsNoLineStopsWithAMessageNamingTheScript)
{
    struct Row {
        const char* what;
        std::vector<std::pair<QString, QString>> scripts;
    };
    const Row rows[] = {
        {"two scripts opening each other",
         {{QStringLiteral("opn"), QStringLiteral(">ive a")}, {QStringLiteral("a"), QStringLiteral(">ive opn")}}},
        {"a script opening itself", {{QStringLiteral("opn"), QStringLiteral(">ive opn")}}},
        {"an opening script that begins with >end", {{QStringLiteral("opn"), QStringLiteral(">end\n見えない")}}},
        {"pictures between the opens",
         {{QStringLiteral("opn"), QStringLiteral("-p\n\n>ive a")},
          {QStringLiteral("a"), QStringLiteral("-\n>img p\n>ive opn")}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        game.picture(QStringLiteral("p"), solid(Qt::red));
        game.music(500);
        for (const auto& [name, body] : row.scripts)
            game.script(name, body);
        Replay r(game.path());
        const QJsonObject s = r.start();
        const QStringList shown = strings(s, "messages");
        ASSERT_FALSE(shown.isEmpty());
        for (const QString& m : shown)
            EXPECT_EQ(m, game.path() + QStringLiteral("/txt/opn.dat") + kLoops);
        EXPECT_EQ(str(s, "text"), QString());
        EXPECT_FALSE(s[QStringLiteral("panel")].toBool());
        EXPECT_EQ(object(s, "music")[QStringLiteral("mode")].toString(), QStringLiteral("playing"));
        // The chain is stopped where it is: clicks and ticks find no script open and do nothing.
        const QJsonObject after = r.run(QStringLiteral("click\nwait 1000\nrclick\nwait 1000"));
        EXPECT_TRUE(strings(after, "messages").isEmpty());
        EXPECT_EQ(str(after, "text"), QString());
        EXPECT_EQ(after[QStringLiteral("open")].toString(), QString());
        stillUsable(r);
    }
}

TEST(BadInputs, ACycleOfScriptsWithTextPlaysOnForeverInFlatMemory)
{
    GameFolder game;
    game.picture(QStringLiteral("p"), solid(Qt::red));
    game.music(500);
    game.script(QStringLiteral("opn"), QStringLiteral("-p\nはじめ\n>ive a"));
    game.script(QStringLiteral("a"), QStringLiteral("あ\nい\n>ive opn"));
    Replay r(game.path());
    r.start();
    // Each round: a page of opn, a page of a, and back; skipping between the clicks.
    const QString round = QStringLiteral("rclick\nwait 50\nclick\nwait 50\nrclick\nwait 50");
    // The least seen over a stretch of rounds of what the process holds allocated, counted at each
    // allocation on every thread (glibc's heap figures move with the other threads' timing): what
    // Qt holds only for a moment (an event in flight, a buffer between two paints) then counts in
    // none of the figures, and a leak, which raises even the least, does. Qt's caches (glyphs,
    // fonts, paint buffers) fill over the first two thousand rounds or so, and a cache may still
    // grow once after that, by tens of KiB at a time, at a round that differs from run to run; a
    // leak grows in every stretch of rounds. So what is allocated is read at three points two
    // thousand rounds apart, and the game leaks where it grew in both of the two spans between them.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    constexpr int kSpan = 2000;
    constexpr int kStretch = 50;
    constexpr int kRounds = 3 * kSpan;
    std::size_t least[3] = {kNone, kNone, kNone};
    QJsonObject s;
    for (int i = 0; i < kRounds; ++i) {
        s = r.run(round);
        // Between events the game's event loop would take in what Qt has queued.
        QCoreApplication::processEvents();
        ASSERT_TRUE(strings(s, "messages").isEmpty())
            << "round " << i << ": " << strings(s, "messages").join(QLatin1Char('\n')).toStdString();
        // Each stretch is the last kStretch rounds of a span.
        const int span = i / kSpan;
        if (i % kSpan >= kSpan - kStretch)
            least[span] = std::min(least[span], liveAllocatedBytes());
    }
    EXPECT_EQ(s[QStringLiteral("open")].toString(), QStringLiteral("txt/opn.dat"));
    EXPECT_EQ(str(s, "text"), QStringLiteral("\r\nはじめ") + kMark);
    EXPECT_EQ(s[QStringLiteral("picture")].toString(), QStringLiteral("p"));
    EXPECT_GT(r.session().clock().nowMs(), std::int64_t(kRounds) * 150 - 1);
    const auto grew = [&](int from) { return std::int64_t(least[from + 1]) - std::int64_t(least[from]); };
    constexpr std::int64_t kMargin = 64 * 1024;
    EXPECT_FALSE(grew(0) >= kMargin && grew(1) >= kMargin) << "the heap grew by " << grew(0) << " and then " << grew(1)
                                                           << " bytes over two spans of " << kSpan << " rounds";
    r.apply(QStringLiteral("close"));
}

struct Ran {
    int status = -1;
    QString err;
    QString out;
};

// Runs a program of the game folder to its end with the environment's additions and the given
// standard input; the bound only keeps a wrong build from holding the test run.
Ran runProgram(const QString& program, const QStringList& arguments, const QStringList& env = {},
               const QByteArray& input = {}, const QString& workingFolder = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    for (const QString& pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForStarted()) << program.toStdString();
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60'000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError()),
            QString::fromUtf8(p.readAllStandardOutput())};
}

QString gameProgram(const char* name)
{
    return qEnvironmentVariable("DOROKAN_GAME_DIR") + QLatin1Char('/') + QLatin1String(name);
}

TEST(BadInputs, TheProgramsRefuseWhatTheyCannotDoWithAClearMessageAndStatus)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    const QString folder = game.path();
    // The game on Qt's offscreen platform with a screen as large as an X display's.
    game.file(QStringLiteral("screen.json"),
              R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1920, "height": 1080,
        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const QString screen =
        QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + folder + QStringLiteral("/screen.json");
    struct Row {
        const char* what;
        const char* program;
        QStringList arguments;
        QStringList env;
        QByteArray events;
        int status;
        const char* says;
    };
    const Row rows[] = {
        {"the game on a screen scaled to nothing",
         "dorokan",
         {},
         {QStringLiteral("QT_SCALE_FACTOR=0.02")},
         {},
         1,
         "cannot be laid out on a screen of 96000 x 54000 pixels"},
        {"the game with a scale of 0",
         "dorokan",
         {},
         {QStringLiteral("QT_SCALE_FACTOR=0")},
         {},
         1,
         "QT_SCALE_FACTOR is 0"},
        // The factors that leave no window to see: a screen of negative size, and screens of a few
        // pixels, on which the window is below the layout's least height.
        {"the game with a negative scale",
         "dorokan",
         {},
         {QStringLiteral("QT_SCALE_FACTOR=-1")},
         {},
         1,
         "cannot be laid out on a screen of -1920 x -1080 pixels (the screen has no size); QT_SCALE_FACTOR is -1"},
        {"the game with a scale of 1000",
         "dorokan",
         {},
         {QStringLiteral("QT_SCALE_FACTOR=1000")},
         {},
         1,
         "is below the layout's least height of 54 pixels); QT_SCALE_FACTOR is 1000"},
        {"the game with a scale of 100",
         "dorokan",
         {},
         {QStringLiteral("QT_SCALE_FACTOR=100")},
         {},
         1,
         "its window of 13 x 6 pixels is below the layout's least height of 54 pixels); QT_SCALE_FACTOR is 100"},
        {"the replay tool on a screen scaled to nothing",
         "dorokan-replay",
         {folder},
         {QStringLiteral("QT_SCALE_FACTOR=0.02")},
         "close\n",
         1,
         "cannot be laid out"},
        {"no such game folder",
         "dorokan-replay",
         {folder + QStringLiteral("/nonexistent")},
         {},
         "close\n",
         2,
         "nonexistent is not a folder"},
        {"a screen of 32767 pixels a side",
         "dorokan-replay",
         {QStringLiteral("--screen"), QStringLiteral("32767x32767"), folder},
         {},
         "close\n",
         2,
         "--screen takes WxH, each from 1 to 8192 pixels"},
        // The window is 1344 x 672 pixels: a frame must leave at least a pixel of it each way.
        {"a frame wider and taller than the window",
         "dorokan-replay",
         {QStringLiteral("--frame"), QStringLiteral("1000,1000,1000,1000"), folder},
         {},
         "close\n",
         2,
         "--frame 1000,1000,1000,1000 leaves no client area in a window of 1344 x 672 pixels"},
        {"a frame exactly as wide as the window",
         "dorokan-replay",
         {QStringLiteral("--frame"), QStringLiteral("672,0,672,0"), folder},
         {},
         "close\n",
         2,
         "leaves no client area"},
        {"a frame exactly as tall as the window",
         "dorokan-replay",
         {QStringLiteral("--frame"), QStringLiteral("0,336,0,336"), folder},
         {},
         "close\n",
         2,
         "leaves no client area"},
        {"a frame that leaves a pixel each way",
         "dorokan-replay",
         {QStringLiteral("--frame"), QStringLiteral("671,335,672,336"), folder},
         {},
         "close\n",
         0,
         ""},
        {"a wait of 38 hours' work", "dorokan-replay", {folder}, {}, "wait 1000000000000\n", 2, "at most 86400000"},
        {"a window of ten million twips",
         "dorokan-replay",
         {folder},
         {},
         "resize 10000000 10000000\n",
         2,
         "each at most 122880 (8192 pixels)"},
        {"events without a line end",
         "dorokan-replay",
         {folder, QStringLiteral("/dev/zero")},
         {},
         {},
         2,
         "line 1: longer than 4096 characters"},
        {"a snap of a window with no client area",
         "dorokan-replay",
         {folder},
         {},
         "resize 0 0\nsnap shot.png\n",
         2,
         "cannot snap: the window's client area is 0 x 0 pixels"},
        {"a snap into a folder that is not there",
         "dorokan-replay",
         {folder},
         {},
         "snap /nonexistent/shot.png\n",
         2,
         "cannot write /nonexistent/shot.png: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Ran ran =
            runProgram(gameProgram(row.program), row.arguments, row.env + QStringList{screen}, row.events, folder);
        EXPECT_EQ(ran.status, row.status) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(row.says))) << ran.err.toStdString();
    }
}

TEST(BadInputs, EveryToolAnswersHelpAndVersionAndRefusesAnUnknownOption)
{
    const QString version = QStringLiteral(" " DOROKAN_VERSION "\n");
    struct Row {
        QString program;
        const char* argument;
        int status;
        QString out; // what standard output begins with
        QString err; // what standard error begins with
    };
    const QString replay = gameProgram("dorokan-replay");
    const QString check = gameProgram("dorokan-check");
    const QString soak = QStringLiteral(DOROKAN_SOAK);
    const Row rows[] = {
        {replay, "--help", 0, QStringLiteral("usage: dorokan-replay [--seed N]"), {}},
        {replay, "-h", 0, QStringLiteral("usage: dorokan-replay [--seed N]"), {}},
        {replay, "--version", 0, QStringLiteral("dorokan-replay") + version, {}},
        {replay, "--frob", 2, {}, QStringLiteral("dorokan-replay: unknown option\n\nusage: dorokan-replay")},
        {check, "--help", 0, QStringLiteral("usage: dorokan-check"), {}},
        {check, "--version", 0, QStringLiteral("dorokan-check") + version, {}},
        {check, "--frob", 2, {}, QStringLiteral("dorokan-check: unknown option --frob\n\nusage: dorokan-check")},
        {soak, "--help", 0, QStringLiteral("usage: dorokan-soak [--hours H]"), {}},
        {soak, "--version", 0, QStringLiteral("dorokan-soak") + version, {}},
        {soak, "--frob", 2, {}, QStringLiteral("dorokan-soak: unknown argument\n\nusage: dorokan-soak")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.program.toStdString() << " " << row.argument);
        const Ran ran =
            runProgram(row.program, {QString::fromUtf8(row.argument)}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        EXPECT_EQ(ran.status, row.status) << ran.err.toStdString();
        EXPECT_TRUE(ran.out.startsWith(row.out)) << ran.out.toStdString();
        if (row.out.isEmpty()) {
            EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
        }
        EXPECT_TRUE(ran.err.contains(row.err)) << ran.err.toStdString();
    }
}

// A story's names and lines can hold terminal escapes (erase the line, hide what follows); the
// tools print them escaped, and the checker's report holds nothing but its findings, whatever Qt
// has to say of its set-up.
TEST(BadInputs, TerminalEscapesFromAStoryReachTheTerminalEscapedAndQtKeepsOutOfTheReport)
{
    GameFolder game;
    // DEL among them too: it is no C0 control, yet a terminal acts on it (it erases).
    game.scriptBytes(QStringLiteral("opn"), "a\x1b[8mb\x7f\r\n>ive \x1b[2Kx\x7f\x1b[8m\r\n");
    const auto raw = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c != QLatin1Char('\n') && (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f));
        });
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(gameProgram("dorokan-check"), {game.path()});
    ASSERT_TRUE(p.waitForFinished(60'000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(err.toStdString(), "");
    EXPECT_FALSE(raw(out)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("txt/opn.dat:2: error: \">ive \\x1b[2Kx\\x7f\\x1b[8m\" opens ")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\n15 errors, 1 warning\n"))) << out.toStdString();

    const Ran replay = runProgram(gameProgram("dorokan-replay"), {game.path()},
                                  {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, "click\nwait \x1b[2K1\n");
    EXPECT_EQ(replay.status, 2);
    EXPECT_FALSE(raw(replay.out)) << replay.out.toStdString();
    EXPECT_TRUE(replay.out.contains(QStringLiteral("\"text\":\"\\r\\na\\u001b[8mb\\u007f▼\"")))
        << replay.out.toStdString();
    EXPECT_FALSE(raw(replay.err)) << replay.err.toStdString();
    EXPECT_TRUE(replay.err.contains(QStringLiteral("line 2: wait \\x1b[2K1: "))) << replay.err.toStdString();
}

TEST(BadInputs, TheReplayToolNamesTheOpenScriptFromARelativeFolderAsTheGameDoes)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ\n>ive none"));
    QProcess p;
    p.setWorkingDirectory(game.path());
    p.start(gameProgram("dorokan-replay"), {QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("./txt/..")});
    ASSERT_TRUE(p.waitForStarted());
    p.write("click\nclose\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120'000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first[QStringLiteral("open")].toString(), QStringLiteral("txt/opn.dat"));
    // The not-found message names the full path, as the game's own folder always is one.
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(strings(second, "messages"), QStringList{game.path() + QStringLiteral("/txt/none.dat not found")});
}

// A folder whose name is the byte 0xE9 (é in Latin-1, no UTF-8 at all) beside a story of its own.
TEST(BadInputs, AFolderNameThatIsNotUtf8StopsEveryProgramWithAClearMessage)
{
    // Beside the build's game folder, so that the program can be linked rather than copied.
    QTemporaryDir dir(QFileInfo(qEnvironmentVariable("DOROKAN_GAME_DIR")).path() + QStringLiteral("/latin1-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const std::string odd = QFile::encodeName(dir.path()).toStdString() + "/\xE9";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    const std::string program = QFile::encodeName(gameProgram("dorokan")).toStdString();
    if (::link(program.c_str(), (odd + "/dorokan").c_str()) != 0)
        std::filesystem::copy_file(program, odd + "/dorokan");
    // The root folder, which the game once took instead, holds no story; this one would be read.
    ASSERT_EQ(::mkdir((odd + "/txt").c_str(), 0755), 0);
    struct Row {
        const char* what;
        QString script; // run by sh in the temporary folder; $e is the odd name
        int status;
        const char* says;
    };
    const Row rows[] = {
        {"the game in it", QStringLiteral("exec \"./$e/dorokan\""), 1, "dorokan: the folder's name is not valid UTF-8"},
        {"the replay tool on it", QStringLiteral("exec \"$1/dorokan-replay\" \"$e\" </dev/null"), 2,
         "dorokan-replay: the game folder's name is not valid UTF-8"},
        {"the checker on it", QStringLiteral("exec \"$1/dorokan-check\" \"$e\""), 2,
         "dorokan-check: the folder's name is not valid UTF-8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Ran ran = runProgram(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("e=$(printf '\\351'); ") + row.script,
                                    QStringLiteral("sh"), qEnvironmentVariable("DOROKAN_GAME_DIR")},
                                   {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, {}, dir.path());
        EXPECT_EQ(ran.status, row.status) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(row.says))) << ran.err.toStdString();
    }
    // Qt cannot remove a name it cannot carry.
    std::filesystem::remove_all(odd);
}

// How a run of the game itself ended: it was playing (its first step done, pictures and all, and
// its music sounding) and was then ended by the test; or it ended on its own, with this status.
struct GameRun {
    bool playing = false;
    int status = -1; // -1: ended by a signal
    QString err;
};

// Runs the game through sh (the script's $1 is the program; env added to the test's), with SDL's
// disk driver writing its sound into a file: the music starts only after Load, so sound in the
// file means start-up is over and the game is running. The bound only keeps a wrong build from
// holding the test run.
GameRun runGameUntilItPlays(const QString& script, const QString& program, const QStringList& env = {},
                            const QString& workingFolder = {})
{
    QTemporaryDir sound;
    const QString soundFile = sound.path() + QStringLiteral("/sound.raw");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    environment.insert(QStringLiteral("SDL_DISKAUDIOFILE"), soundFile);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), program});
    EXPECT_TRUE(p.waitForStarted());
    GameRun run;
    QElapsedTimer waited;
    waited.start();
    while (!p.waitForFinished(20)) {
        if (QFileInfo(soundFile).size() > 0) {
            run.playing = true;
            break;
        }
        if (waited.elapsed() > 60'000) {
            ADD_FAILURE() << "the game neither played nor ended";
            break;
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    } else {
        run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// A story folder carries an image plugin (whose loading writes a marker) where Qt would look
// for one: through a qt.conf beside the program naming a plugin folder of the story, or in the
// plugin folders beside the program. The picture is no JPEG, so the game asks every image plugin
// it has whether it can read it; neither the game nor the checker, both standing in the folder,
// loads the story's plugin. The player's own QT_PLUGIN_PATH still works, with the same plugin.
TEST(BadInputs, AStoryFolderChoosesNoPluginAndNoSettingOfQts)
{
    const QString plugin = QStringLiteral(DOROKAN_PLANTED_PLUGIN);
    const QString systemPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    ASSERT_TRUE(QFileInfo(systemPlugins + QStringLiteral("/platforms")).isDir());
    struct Row {
        const char* what;
        QStringList planted; // where the plugin goes, relative to the folder
        bool qtConf;
        bool playersPath; // QT_PLUGIN_PATH names the folder's plugins/
        bool loads;
    };
    const Row rows[] = {
        {"a qt.conf naming the story's plugin folder",
         {QStringLiteral("plugins/imageformats/libplanted.so")},
         true,
         false,
         false},
        {"plugin folders beside the program",
         {QStringLiteral("imageformats/libplanted.so"), QStringLiteral("platforms/libplanted.so")},
         false,
         false,
         false},
        {"the player's QT_PLUGIN_PATH", {QStringLiteral("plugins/imageformats/libplanted.so")}, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameFolder game;
        game.script(QStringLiteral("opn"), QStringLiteral("-p\nはじめ"));
        game.pictureBytes(QStringLiteral("p"), "no picture of any format");
        game.music(60'000);
        for (const QString& where : row.planted) {
            QDir(game.path()).mkpath(QFileInfo(where).path());
            ASSERT_TRUE(QFile::copy(plugin, game.path() + QLatin1Char('/') + where));
        }
        if (row.qtConf) {
            game.file(QStringLiteral("qt.conf"), "[Paths]\nPlugins = plugins\n");
            // So that a game that read it would still find its platform.
            ASSERT_TRUE(QFile::link(systemPlugins + QStringLiteral("/platforms"),
                                    game.path() + QStringLiteral("/plugins/platforms")));
        }
        for (const char* program : {"dorokan", "dorokan-check"})
            ASSERT_TRUE(QFile::copy(gameProgram(program), game.path() + QLatin1Char('/') + QLatin1String(program)));
        QTemporaryDir markers;
        const QString marker = markers.path() + QStringLiteral("/loaded");
        QStringList env{QStringLiteral("DOROKAN_PLANTED_MARKER=") + marker};
        if (row.playersPath)
            env << QStringLiteral("QT_PLUGIN_PATH=") + game.path() + QStringLiteral("/plugins");

        const GameRun ran = runGameUntilItPlays(QStringLiteral("exec \"$1\""), game.path() + QStringLiteral("/dorokan"),
                                                env, game.path());
        EXPECT_TRUE(ran.playing) << ran.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(marker), row.loads) << "the game";
        QFile::remove(marker);

        // The checker decodes the picture as the game does, and names what the game ignores.
        const Ran checked = runProgram(game.path() + QStringLiteral("/dorokan-check"), {}, env, {}, game.path());
        EXPECT_EQ(checked.status, 1) << checked.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(marker), row.loads) << "the checker";
        for (const QString& where : row.planted)
            EXPECT_TRUE(checked.out.contains(where
                                             + QStringLiteral(": error: a shared library in the game folder: "
                                                              "the game ignores it")))
                << checked.out.toStdString();
        EXPECT_EQ(checked.out.contains(QStringLiteral("\nqt.conf: error: a Qt settings file in the game folder: the "
                                                      "game ignores it")),
                  row.qtConf)
            << checked.out.toStdString();
    }
}

// The game's start under low descriptor limits, and with many descriptors inherited: either it
// raises its soft limit and plays, or (the hard limit too low) it stops with the clear message
// and status 1; never a signal.
TEST(BadInputs, TheGameMakesSureOfItsFileDescriptorsOrStopsWithAClearMessage)
{
    rlimit mine{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
    if (mine.rlim_max != RLIM_INFINITY && mine.rlim_max < 2048)
        GTEST_SKIP() << "the test's own hard limit is " << mine.rlim_max;
    const QString says = QStringLiteral("dorokan: too few file descriptors: the game needs 64 free");
    struct Row {
        int soft;
        int hard;
        int inherited; // descriptors open from 10 on when the game starts
        bool plays;
    };
    const Row rows[] = {
        {8, 8, 0, false},          {9, 9, 0, false},         {12, 12, 0, false},      {16, 16, 0, false},
        {18, 18, 0, false},        {20, 20, 0, false},       {8, 2048, 0, true},      {9, 2048, 0, true},
        {12, 2048, 0, true},       {16, 2048, 0, true},      {18, 2048, 0, true},     {20, 2048, 0, true},
        {1024, 1024, 1005, false}, {1024, 2048, 1005, true}, {1024, 1024, 900, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "soft " << row.soft << ", hard " << row.hard << ", " << row.inherited
                                        << " inherited");
        const QString script = QStringLiteral("for ((fd = 10; fd < %1; ++fd)); do eval \"exec $fd</dev/null\"; done; "
                                              "exec prlimit --nofile=%2:%3 \"$1\"")
                                   .arg(10 + row.inherited)
                                   .arg(row.soft)
                                   .arg(row.hard);
        const GameRun ran = runGameUntilItPlays(script, gameProgram("dorokan"));
        EXPECT_EQ(ran.playing, row.plays) << ran.err.toStdString();
        if (!row.plays) {
            EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
            EXPECT_TRUE(ran.err.contains(says)) << ran.err.toStdString();
        }
    }
}

// A relative game folder is found from the working folder; one whose name Qt cannot carry (not
// UTF-8, or longer than PATH_MAX) would be another folder, or "/", so the tools refuse it.
TEST(BadInputs, AWorkingFolderThatCannotBeNamedIsRefusedByTheTools)
{
    QTemporaryDir dir(QFileInfo(qEnvironmentVariable("DOROKAN_GAME_DIR")).path() + QStringLiteral("/cwd-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const std::string odd = QFile::encodeName(dir.path()).toStdString() + "/\xE9";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((odd + "/txt").c_str(), 0755), 0);
    std::filesystem::copy_file(QFile::encodeName(gameProgram("dorokan-check")).toStdString(), odd + "/dorokan-check");
    // 25 folders of 200 characters: 5000 bytes below the temporary folder.
    const QString deep =
        QStringLiteral("d=$(printf '%0200d' 0); for i in $(seq 25); do mkdir -p $d && cd $d || exit 9; "
                       "done; ");
    const QString intoOdd = QStringLiteral("cd \"$(printf '\\351')\" && ");
    struct Row {
        const char* what;
        QString script; // $1 is the build's game folder
        const char* says;
    };
    const Row rows[] = {
        {"the replay tool from a folder not named in UTF-8",
         intoOdd + QStringLiteral("exec \"$1/dorokan-replay\" . </dev/null"),
         "dorokan-replay: the working folder's name is not valid UTF-8: "},
        {"the checker from a folder not named in UTF-8", intoOdd + QStringLiteral("exec \"$1/dorokan-check\" ."),
         "dorokan-check: the working folder's name is not valid UTF-8: "},
        {"the replay tool from a folder deeper than PATH_MAX",
         deep + QStringLiteral("exec \"$1/dorokan-replay\" . </dev/null"),
         "dorokan-replay: the working folder's name is longer than 4095 bytes, so the game folder . cannot be found"},
        {"the checker from a folder deeper than PATH_MAX", deep + QStringLiteral("exec \"$1/dorokan-check\" txt/.."),
         "dorokan-check: the working folder's name is longer than 4095 bytes, so the game folder txt/.. cannot be "
         "found"},
        {"the checker with no folder, standing in one it cannot name", intoOdd + QStringLiteral("exec ./dorokan-check"),
         "dorokan-check: no game folder given, and this program's own folder cannot be named\n\nusage: dorokan-check"},
        {"the checker given an empty name", QStringLiteral("exec \"$1/dorokan-check\" ''"),
         "dorokan-check: the game folder's name is empty\n\nusage: dorokan-check"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Ran ran = runProgram(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), row.script, QStringLiteral("bash"), qEnvironmentVariable("DOROKAN_GAME_DIR")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, {}, dir.path());
        EXPECT_EQ(ran.status, 2) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(row.says))) << ran.err.toStdString();
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
    }
    // Neither Qt nor the standard library removes what it cannot name, or a tree this deep.
    runProgram(QStringLiteral("/bin/rm"), {QStringLiteral("-rf"), QStringLiteral("--"), dir.path()});
}

TEST(BadInputs, WithoutADisplayServerTheGameExitsWithQtsMessage)
{
    const QString program = qEnvironmentVariable("DOROKAN_GAME_DIR") + QStringLiteral("/dorokan");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess game;
    game.setProcessEnvironment(env);
    game.setWorkingDirectory(QFileInfo(program).path());
    game.start(program, {});
    ASSERT_TRUE(game.waitForStarted());
    // Qt gives up at once; the bound only keeps a wrong build from holding the test run.
    ASSERT_TRUE(game.waitForFinished(120'000));
    const QString err = QString::fromLocal8Bit(game.readAllStandardError());
    EXPECT_TRUE(game.exitStatus() == QProcess::CrashExit || game.exitCode() != 0);
    EXPECT_TRUE(err.contains(QStringLiteral("could not connect to display"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("no Qt platform plugin could be initialized"))) << err.toStdString();
}

} // namespace
} // namespace dorokan::test
