// Picture lines, the holder of the last picture, and the stretched painting, through the replay tool.
#include "core/clock.h"
#include "picture/loader.h"
#include "picture/picture_cache.h"
#include "tests/support/game_folder.h"
#include "toolkit/toolkit.h"

#include <QBuffer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorokan::test {
namespace {

TEST(Pictures, EveryPictureLineKindShowsOrRepaints)
{
    struct Row {
        const char* line;
        const char* picture; // painted after the line
        const char* held;
    } rows[] = {
        {"-abc", "abc", "abc"},
        {">img abc", "abc", "abc"},
        {">img_abc", "abc", "abc"},
        {">imgXabc", "abc", "abc"},    // the fifth character is skipped whatever it is
        {">img  abc", " abc", " abc"}, // two spaces: the name begins with a space
        {"-", "", "old"},              // blanks the area, keeps the holder
        {">img", "old", "old"},        // repaints the last picture loaded
        {">imgX", "old", "old"},
        {"-missing", "", "old"}, // a failed load: blank, holder unchanged
        {"-corrupt", "", "old"},
        {"-png", "png", "png"}, // a PNG under a .jpg name shows too
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        GameFolder game;
        game.picture(QStringLiteral("old"), solid(Qt::green));
        game.picture(QStringLiteral("abc"), solid(Qt::red));
        game.picture(QStringLiteral(" abc"), solid(Qt::blue));
        game.picture(QStringLiteral("png"), solid(Qt::yellow), "PNG");
        game.pictureBytes(QStringLiteral("corrupt"), std::string("\xFF\xD8\xFF\xE0 not really a jpeg", 23));
        game.script(QStringLiteral("opn"),
                    QStringLiteral("-old\nfirst\n%1\nsecond\nthird\n").arg(QString::fromUtf8(row.line)));
        Replay r(game.path());
        QJsonObject s = r.start();
        EXPECT_EQ(str(s, "picture"), QStringLiteral("old"));
        s = r.apply(QStringLiteral("wait 100"));
        EXPECT_EQ(str(s, "picture"), QString::fromUtf8(row.picture));
        EXPECT_EQ(str(s, "held"), QString::fromUtf8(row.held));
        // The picture line takes no tick of its own (unless its load failed, which ends the step).
        const bool failed = QString::fromUtf8(row.line).startsWith(QStringLiteral("-missing"))
                            || QString::fromUtf8(row.line).startsWith(QStringLiteral("-corrupt"));
        EXPECT_EQ(str(s, "text"), failed ? QStringLiteral("\r\nfirst") : QStringLiteral("\r\nfirst\r\nsecond"));
    }
}

TEST(Pictures, StretchedEdgeToEdgeAndPaintedAgainAfterAResize)
{
    GameFolder game;
    // Left half red, right half blue: the stretch must put each half over half the area.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    game.picture(QStringLiteral("p"), img, "PNG");
    game.script(QStringLiteral("opn"), QStringLiteral("-p\nはじめ\n-\n次\n"));
    Replay r(game.path());
    r.start();
    auto check = [&](const QRect& pic) {
        const QImage shot = r.frm().clientImage();
        EXPECT_EQ(QColor(shot.pixel(pic.left() + 1, pic.top() + 1)), QColor(Qt::red));
        EXPECT_EQ(QColor(shot.pixel(pic.left() + 1, pic.bottom() - 1)), QColor(Qt::red));
        EXPECT_EQ(QColor(shot.pixel(pic.right() - 1, pic.top() + 1)), QColor(Qt::blue));
        EXPECT_EQ(QColor(shot.pixel(pic.right() - 1, pic.bottom() - 1)), QColor(Qt::blue));
        // Smooth filtering blends only close to the seam between the halves.
        EXPECT_EQ(QColor(shot.pixel(pic.center().x() - pic.width() / 8, pic.center().y())), QColor(Qt::red));
        EXPECT_EQ(QColor(shot.pixel(pic.center().x() + pic.width() / 8, pic.center().y())), QColor(Qt::blue));
        // White beyond the picture area: the margin and the message area.
        EXPECT_EQ(QColor(shot.pixel(pic.left() - 3, pic.top() + 5)), QColor(Qt::white));
        EXPECT_EQ(QColor(shot.pixel(pic.right() + 3, pic.bottom() - 5)), QColor(Qt::white));
    };
    // 1344 x 672 client: the area runs from 0.1 to 4.1 units of 163.9 across and 160 down.
    check(QRect(QPoint(16, 16), QPoint(671, 655)));

    // A clearing line blanks it; the next layout pass paints the held picture again.
    QJsonObject s = r.apply(QStringLiteral("wait 100"));
    EXPECT_EQ(str(s, "picture"), QString());
    EXPECT_EQ(str(s, "held"), QStringLiteral("p"));
    s = r.apply(QStringLiteral("resize 13440 9000"));
    EXPECT_EQ(str(s, "picture"), QStringLiteral("p"));
    // 896 x 448 at the same place on the screen's centre: 109.3 px and 106.7 px a unit.
    check(QRect(QPoint(11, 11), QPoint(447, 437)));
}

TEST(Pictures, TheAreaKeepsWhatItHoldsWhereItStillFitsAndTakesTheBackColourElsewhere)
{
    // The area's image is made only when something is painted on it; whatever it is before,
    // after a resize it holds the old image at the top left and the back colour beyond.
    // A picture over the whole area is painted from the picture itself, with no image of the
    // area's size, until something else is painted over part of it or the area grows past it.
    struct Row {
        const char* name;
        bool painted;       // a green picture over the top left quarter, or nothing
        double size;        // the area's new size in the window's units (4 before); larger runs off the window
        QColor clearTo;     // what the area was cleared to
        QColor back;        // the back colour when it is resized
        bool whole = false; // the green picture is over the whole area instead
        bool over = false;  // and then a quarter of it is painted over in the clear colour
    } rows[] = {
        {"blank, larger, same colour", false, 4.5, Qt::white, Qt::white},
        {"blank, larger, new back colour", false, 4.5, Qt::red, Qt::blue},
        {"blank, smaller, new back colour", false, 3, Qt::red, Qt::blue},
        {"painted, larger", true, 4.5, Qt::red, Qt::blue},
        {"painted, smaller", true, 3, Qt::red, Qt::blue},
        {"whole picture, larger", true, 4.5, Qt::red, Qt::blue, true},
        {"whole picture, smaller", true, 3, Qt::red, Qt::blue, true},
        {"whole picture painted over, larger", true, 4.5, Qt::red, Qt::blue, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A picture box of its own in a window of the game's scale, where the game has Pic.
        VirtualClock clock;
        ToolkitContext ctx{ScreenInfo{}, false, false};
        Window window(ctx);
        window.setScaleLeft(-0.1);
        window.setScaleTop(-0.1);
        window.setScaleWidth(8.2);
        window.setScaleHeight(4.2);
        PictureBox pic(ctx, window, false);
        pic.move(0, 0, 4, 4);
        window.show();
        pic.setBackColor(row.clearTo);
        pic.Cls();
        const QSize before = pic.clientSizePx();
        if (row.painted) {
            QImage green(8, 8, QImage::Format_RGB32);
            green.fill(Qt::green);
            pic.paintPicture(green, QRect(QPoint(0, 0), row.whole ? before : before / 2));
        }
        if (row.over) {
            // Looked at first, as a paint of the window would, so that the whole picture is
            // the area's face before part of it is painted over.
            (void)window.snapshot();
            QImage quarter(8, 8, QImage::Format_RGB32);
            quarter.fill(row.clearTo);
            pic.paintPicture(quarter, QRect(QPoint(before.width() / 2, 0), before / 2));
        }
        pic.setBackColor(row.back);
        pic.move(0, 0, row.size, row.size);
        // The window first, as a player sees it, then the image, which looking at makes.
        const QImage shot = window.snapshot();
        const QImage image = pic.image();
        const QSize after = pic.clientSizePx();
        ASSERT_EQ(image.size(), after);
        ASSERT_NE(after, before);
        auto expected = [&](QPoint at) {
            if (at.x() >= before.width() || at.y() >= before.height())
                return row.back;
            if (row.over && at.x() >= before.width() / 2 && at.y() < before.height() / 2)
                return row.clearTo;
            if (row.painted && (row.whole || (at.x() < before.width() / 2 && at.y() < before.height() / 2)))
                return QColor(Qt::green);
            return row.clearTo;
        };
        const int w = after.width() - 1;
        const int h = after.height() - 1;
        const QPoint probes[] = {
            {0, 0}, {w, h}, {w, 0}, {0, h}, {before.width() - 1, 0}, {0, before.height() / 2 + 1}, {w / 2, h / 2}};
        for (const QPoint at : probes) {
            if (!image.rect().contains(at))
                continue;
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()).toStdString());
            EXPECT_EQ(QColor(image.pixel(at)), expected(at));
        }
        // What the window painted is what the image holds.
        const QPoint origin = pic.widget()->mapTo(window.widget(), QPoint(0, 0));
        for (const QPoint at : {QPoint(0, 0), QPoint(w / 2, h / 2), QPoint(before.width() + 1, 0)}) {
            if (shot.rect().contains(origin + at) && image.rect().contains(at)) {
                EXPECT_EQ(QColor(shot.pixel(origin + at)), QColor(image.pixel(at)));
            }
        }
    }
}

// Only the picture shown last is held decoded; the others are kept as their files' bytes and
// decoded again from them when shown. Before another picture decodes, the holder lets go of
// the last one's pixels, and a picture that then fails gets them back from the bytes.
TEST(Pictures, OnlyThePictureShownLastStaysDecoded)
{
    GameFolder game;
    game.picture(QStringLiteral("red"), solid(Qt::red), "PNG");
    game.picture(QStringLiteral("blue"), solid(Qt::blue), "PNG");
    game.pictureBytes(QStringLiteral("corrupt"), std::string("\xFF\xD8\xFF\xE0 not really a jpeg", 23));
    const QString img = game.path() + QStringLiteral("/img");
    PictureCache cache;
    QImage held;
    int letGo = 0;
    auto show = [&](const char* name) {
        auto got = cache.load(game.picturePath(QString::fromUtf8(name)), game.path(), img, QSize(1920, 1080), [&] {
            held = QImage();
            ++letGo;
        });
        if (got)
            held = got->image;
        return got;
    };
    ASSERT_TRUE(show("red"));
    EXPECT_EQ(letGo, 0) << "nothing was held";
    const qint64 red = held.cacheKey();
    ASSERT_TRUE(show("red"));
    EXPECT_EQ(held.cacheKey(), red) << "the picture shown last is not decoded again";
    EXPECT_EQ(letGo, 0);

    ASSERT_TRUE(show("blue"));
    EXPECT_EQ(letGo, 1);
    EXPECT_EQ(cache.decodedCount(), 1);
    EXPECT_EQ(QColor(held.pixel(5, 5)), QColor(Qt::blue));

    // Decoded again from its bytes, once.
    ASSERT_TRUE(show("red"));
    EXPECT_EQ(letGo, 2);
    EXPECT_EQ(cache.decodedCount(), 1);
    EXPECT_NE(held.cacheKey(), red);
    EXPECT_EQ(QColor(held.pixel(5, 5)), QColor(Qt::red));

    // A missing file fails before anything is let go; a corrupt one after, and the last picture
    // comes back from its bytes.
    EXPECT_FALSE(show("missing"));
    EXPECT_EQ(letGo, 2);
    EXPECT_FALSE(held.isNull());
    EXPECT_FALSE(show("corrupt"));
    EXPECT_EQ(letGo, 3);
    EXPECT_TRUE(held.isNull());
    const auto back = cache.decodeAgain();
    ASSERT_TRUE(back);
    EXPECT_EQ(QColor(back->image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(cache.decodedCount(), 1);
    // And a failed file fails again at once, letting nothing go.
    held = back->image;
    EXPECT_FALSE(show("corrupt"));
    EXPECT_EQ(letGo, 3);
}

TEST(Pictures, LoaderRefusesWhatItCannotHoldAndScalesWhatIsTooLarge)
{
    // A JPEG whose frame header claims 60000 x 60000 pixels: refused before anything is allocated.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray huge;
    QBuffer buf(&huge);
    buf.open(QIODevice::WriteOnly);
    small.save(&buf, "JPEG");
    const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (int i : {5, 7}) {
        huge[sof + i] = char(0xEA);
        huge[sof + i + 1] = char(0x60);
    }
    EXPECT_FALSE(loadPictureData(huge, QSize(1920, 1080)).ok());
    EXPECT_FALSE(loadPictureData(huge, QSize()).ok());

    // Larger than the screen: decoded no larger than it, proportions kept.
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer jbuf(&jpeg);
    jbuf.open(QIODevice::WriteOnly);
    big.save(&jbuf, "JPEG");
    const auto decoded = loadPictureData(jpeg, QSize(1920, 1080));
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->size(), QSize(1440, 1080));
    const auto full = loadPictureData(jpeg, QSize());
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->size(), QSize(4000, 3000));

    // Truncated and empty files.
    EXPECT_FALSE(loadPictureData(jpeg.left(20), QSize()).ok());
    EXPECT_FALSE(loadPictureData(QByteArray(), QSize()).ok());
}

// A picture of many rows, red at the top and blue at the bottom, with detail in every row so that
// its data is spread evenly over them.
QImage tall()
{
    QImage image(64, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 512 ? qRgb(220 + (x * y) % 30, 0, 0) : qRgb(0, 0, 220 + (x + y) % 30));
    return image;
}

TEST(Pictures, JpegsDecodeWithinTheirLimitsAndSayWhatIsWrongWithThem)
{
    const QImage picture = tall();
    struct Row {
        const char* what;
        QByteArray bytes;
        QSize limit;
        bool decodes;
        const char* says; // in the failure, or in the warning of a picture that decodes
        QSize size = {};  // when it decodes
    };
    const Row rows[] = {
        {"baseline", jpegOf(picture), QSize(1920, 1080), true, "", QSize(64, 1024)},
        {"progressive", jpegOf(picture, true), QSize(1920, 1080), true, "", QSize(64, 1024)},
        // 1024 rows on a 256-row screen: 1/4 scale in the decoder itself.
        {"reduced", jpegOf(picture, true), QSize(1000, 256), true, "", QSize(16, 256)},
        {"a progressive JPEG whose last scan comes 300 times", withLastScanRepeated(jpegOf(picture, true), 300),
         QSize(1920, 1080), false, "more than 100 scans"},
        {"a progressive JPEG claiming 11500 x 11500 pixels", claimingSize(jpegOf(picture, true), 11500, 11500),
         QSize(1920, 1080), false, "needs 378 MiB to decode, more than 64 MiB"},
        {"cut short after three quarters of its data", cutShort(jpegOf(picture), 0.75), QSize(1920, 1080), true,
         "Premature end of JPEG file", QSize(64, 1024)},
        {"cut right after its first scan's header", cutShort(jpegOf(picture), 0), QSize(1920, 1080), false,
         "before any of the picture"},
        {"cut before its first scan", jpegOf(picture).left(300), QSize(1920, 1080), false, "not a readable picture"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QString warning;
        const auto decoded = loadPictureData(row.bytes, row.limit, &warning);
        ASSERT_EQ(decoded.ok(), row.decodes) << (decoded ? warning : decoded.error()).toStdString();
        const QString says = decoded ? warning : decoded.error();
        EXPECT_TRUE(says.contains(QString::fromUtf8(row.says))) << says.toStdString();
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->size(), row.size);
        EXPECT_GT(qRed(decoded->pixel(decoded->width() / 2, 2)), 180);
        // A picture cut short keeps what came before the cut; the rest is grey.
        const QRgb bottom = decoded->pixel(decoded->width() / 2, decoded->height() - 2);
        if (*row.says)
            EXPECT_EQ(qGray(bottom), qRed(bottom)) << std::hex << bottom;
        else
            EXPECT_GT(qBlue(bottom), 180);
    }
}

// Qt's own decoders (a PNG under a .jpg name) speak through Qt's messages: what the decoder says
// while it decodes is the picture's warning, and only that.
TEST(Pictures, OtherFormatsKeepWhatTheirDecoderSaysAsTheWarning)
{
    struct Row {
        const char* what;
        QByteArray bytes;
        const char* warning;
    };
    const QImage picture = solid(Qt::darkGreen, 32, 16);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const Row rows[] = {
        {"a whole PNG", png, ""},
        {"a PNG whose text chunk fails its checksum", pngWithABrokenTextChunk(picture),
         "libpng warning: tEXt: CRC error"},
        // Nothing of the damaged one's decode is left over for the next.
        {"a whole PNG after it", png, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QString warning;
        const auto decoded = loadPictureData(row.bytes, QSize(1920, 1080), &warning);
        ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
        EXPECT_EQ(decoded->size(), picture.size());
        EXPECT_EQ(QColor(decoded->pixel(4, 4)), QColor(Qt::darkGreen));
        EXPECT_EQ(warning.toStdString(), row.warning);
    }
}

// The game has a second thread, the sound device's, and it may log while a picture decodes: its
// message goes its own way and is never taken for the picture's. The picture comes through a pipe,
// so that the decode is surely under way, waiting for the rest, when the other thread speaks.
TEST(Pictures, AnotherThreadsMessageDuringADecodeIsNotThePictures)
{
    const QImage picture = solid(Qt::darkGreen, 32, 16);
    const QByteArray png = pngWithABrokenTextChunk(picture);
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    QString warning;
    Expected<QImage> decoded = fail(QStringLiteral("not decoded"));
    std::thread decoding([&] { decoded = loadPictureFile(fds[0], QSize(1920, 1080), &warning); });
    // The signature and the header, and then nothing until the decode has taken them.
    const qsizetype head = 33;
    ASSERT_EQ(::write(fds[1], png.constData(), size_t(head)), head);
    for (int waiting = 0;; ++waiting) {
        int unread = 0;
        ASSERT_EQ(::ioctl(fds[0], FIONREAD, &unread), 0);
        if (unread == 0)
            break;
        ASSERT_LT(waiting, 10'000) << "the decode never read the picture";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    qInfo("a message of another thread, while a picture decodes");
    ASSERT_EQ(::write(fds[1], png.constData() + head, size_t(png.size() - head)), png.size() - head);
    ::close(fds[1]);
    decoding.join();
    ::close(fds[0]);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->size(), picture.size());
    EXPECT_EQ(warning.toStdString(), "libpng warning: tEXt: CRC error");
}

// The cache gives the picture the file holds now: a file written again, with the same size or
// another, or another file put in its place, is decoded again.
TEST(PictureCacheTest, DecodesAFileAgainOnceItHasChanged)
{
    struct Change {
        const char* what;
        std::function<void(GameFolder&)> change;
    };
    const auto write = [](GameFolder& g, QColor colour, int side) {
        g.picture(QStringLiteral("x"), solid(colour, side, side), "PNG");
    };
    const Change changes[] = {
        {"written again at another size", [&](GameFolder& g) { write(g, Qt::blue, 32); }},
        {"written again at the same size, a moment later",
         [&](GameFolder& g) {
             write(g, Qt::blue, 16);
             // Another modification time, whatever the file system's resolution.
             const QString path = g.picturePath(QStringLiteral("x"));
             const timespec later[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
         }},
        {"another file put in its place",
         [&](GameFolder& g) {
             g.picture(QStringLiteral("y"), solid(Qt::blue, 16, 16), "PNG");
             ASSERT_EQ(::rename(QFile::encodeName(g.picturePath(QStringLiteral("y"))).constData(),
                                QFile::encodeName(g.picturePath(QStringLiteral("x"))).constData()),
                       0);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        GameFolder game;
        write(game, Qt::red, 16);
        PictureCache cache;
        const QString img = game.path() + QStringLiteral("/img");
        const auto first = cache.load(game.picturePath(QStringLiteral("x")), game.path(), img, QSize(1920, 1080));
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        EXPECT_EQ(first->image.pixelColor(0, 0), QColor(Qt::red));
        c.change(game);
        const auto again = cache.load(game.picturePath(QStringLiteral("x")), game.path(), img, QSize(1920, 1080));
        ASSERT_TRUE(again.ok()) << again.error().toStdString();
        EXPECT_EQ(again->image.pixelColor(0, 0), QColor(Qt::blue));
    }
}

} // namespace
} // namespace dorokan::test
