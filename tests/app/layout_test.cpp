// The window's 2:1 shape, centring, fonts and the painted layout, through the replay tool.
#include "tests/support/game_folder.h"
#include "toolkit/layout.h"

#include <QApplication>
#include <QJsonArray>
#include <QPainter>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

TEST(Layout, HeightFollowsWidthRoundingHalfToEven)
{
    struct Row {
        double width;
        std::int64_t height;
    } rows[] = {
        {100, 48},
        {108, 56},
        {1590, 796},
        {1605, 804},
        {20160, 10080},
        {13440, 6720},
        {0, 0},
        // Past the 16-bit range the shape still holds.
        {80640, 40320},
        {200000, 100000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        EXPECT_EQ(outerHeightForWidth(r.width), r.height);
    }
}

TEST(Layout, FontSizeFromHeight)
{
    const std::pair<double, int> rows[] = {{6720, 13}, {804, 3}, {10080, 18}, {599, 2}, {600, 3}, {40320, 69}};
    for (const auto& [h, fs] : rows) {
        SCOPED_TRACE(h);
        EXPECT_EQ(fontSizeForHeight(h), fs);
    }
}

struct ScreenRow {
    QSize screen;
    std::vector<int> window; // left, top, width, height in twips
    int fontSize;
};

// The screen's size names a case, in the test's name and in what GoogleTest prints of it.
void PrintTo(const ScreenRow& row, std::ostream* os)
{
    *os << row.screen.width() << "x" << row.screen.height();
}

std::string screenName(const testing::TestParamInfo<ScreenRow>& info)
{
    return testing::PrintToString(info.param);
}

class ScreenLayout : public testing::TestWithParam<ScreenRow> {};

TEST_P(ScreenLayout, StartsAtSevenTenthsCentredAndKeepsItsShape)
{
    const ScreenRow& row = GetParam();
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path(), row.screen);
    const QJsonObject start = r.start();
    EXPECT_EQ(numbers(start, "window"), row.window);
    EXPECT_EQ(start[QStringLiteral("fontSize")].toDouble(), row.fontSize);

    // Dragging only the bottom edge snaps the height back and centres the window again.
    const auto& w = row.window;
    EXPECT_EQ(numbers(r.apply(QStringLiteral("resize %1 %2").arg(w[2]).arg(w[3] + 3000)), "window"), row.window);
    EXPECT_EQ(numbers(r.apply(QStringLiteral("resize %1 %2").arg(w[2]).arg(w[3] / 2)), "window"), row.window);

    // Minimised, nothing moves; restoring lays out again with the same result.
    const QJsonObject minimized = r.apply(QStringLiteral("minimize"));
    EXPECT_EQ(numbers(minimized, "window"), row.window);
    EXPECT_EQ(minimized[QStringLiteral("fontSize")].toDouble(), row.fontSize);
    const QJsonObject restored = r.apply(QStringLiteral("restore"));
    EXPECT_EQ(numbers(restored, "window"), row.window);
    EXPECT_EQ(restored[QStringLiteral("fontSize")].toDouble(), row.fontSize);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayout,
                         testing::Values(ScreenRow{{1280, 720}, {2880, 2040, 13440, 6720}, 13},
                                         ScreenRow{{1920, 1080}, {4320, 3060, 20160, 10080}, 18},
                                         ScreenRow{{2560, 1440}, {5760, 4080, 26880, 13440}, 24},
                                         // Wider than a 16-bit height allows: the window keeps its 2:1 shape.
                                         ScreenRow{{7680, 4320}, {17280, 12240, 80640, 40320}, 69},
                                         // 16:10, 4:3, 5:4 and 21:9 keep seven tenths of the width.
                                         ScreenRow{{1920, 1200}, {4320, 3960, 20160, 10080}, 18},
                                         ScreenRow{{1024, 768}, {2310, 3075, 10755, 5370}, 10},
                                         ScreenRow{{1280, 1024}, {2880, 4320, 13440, 6720}, 13},
                                         ScreenRow{{2560, 1080}, {5760, 1380, 26880, 13440}, 24},
                                         // Wider than 20:7, seven tenths of the height: 1512 x 756
                                         // pixels on 3840 x 1080, 2016 x 1008 on 5120 x 1440.
                                         ScreenRow{{3840, 1080}, {17460, 2430, 22680, 11340}, 20},
                                         ScreenRow{{5120, 1440}, {23280, 3240, 30240, 15120}, 27},
                                         ScreenRow{{3840, 1200}, {16200, 2700, 25200, 12600}, 23}),
                         screenName);

struct ScaledRow {
    const char* name;
    QSize screen; // device pixels
    double scale; // device pixels per Qt pixel
    QMargins frame;
    int width; // the outer width the window starts with, in device pixels
};

void PrintTo(const ScaledRow& row, std::ostream* os)
{
    *os << row.name;
}

class ScaledLayout : public testing::TestWithParam<ScaledRow> {};

// At any scale the window is worked in device pixels: 2:1 and centred on the screen to the device
// pixel, and the picture area's margins a tenth of a unit within a device pixel, at start and
// after the player's resize.
TEST_P(ScaledLayout, IsTwoToOneCentredAndLaidOutInDevicePixels)
{
    const ScaledRow& row = GetParam();
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path(), row.screen, 96.0, row.frame, row.scale);
    const double twipsPerDevicePixel = 15.0 / row.scale;
    const auto check = [&](const QJsonObject& state, const char* when) {
        SCOPED_TRACE(when);
        const QJsonObject device = state[QStringLiteral("device")].toObject();
        const std::vector<int> w = numbers(device, "window");
        const std::vector<int> client = numbers(device, "client");
        const std::vector<int> pic = numbers(device, "Pic");
        if (w.size() != 4 || client.size() != 2 || pic.size() != 4) {
            ADD_FAILURE() << "no device pixels in the state line";
            return w;
        }
        const int height =
            int(std::nearbyint(double(outerHeightForWidth(w[2] * twipsPerDevicePixel)) / twipsPerDevicePixel));
        EXPECT_EQ(w[3], height);
        EXPECT_LE(std::abs(w[0] - (row.screen.width() - w[2]) / 2), 1);
        EXPECT_LE(std::abs(w[1] - (row.screen.height() - w[3]) / 2), 1);
        // The client area is the outer one less the frame, to a device pixel (Qt's pixels are
        // whole).
        EXPECT_LE(std::abs(client[0] - (w[2] - row.frame.left() - row.frame.right())), 1);
        EXPECT_LE(std::abs(client[1] - (w[3] - row.frame.top() - row.frame.bottom())), 1);
        const double across = (w[2] - row.frame.left() - row.frame.right()) / 8.2;
        const double down = (w[3] - row.frame.top() - row.frame.bottom()) / 4.2;
        EXPECT_NEAR(pic[0], 0.1 * across, 1.0);
        EXPECT_NEAR(pic[1], 0.1 * down, 1.0);
        EXPECT_NEAR(pic[0] + pic[2], 4.1 * across, 1.0);
        EXPECT_NEAR(pic[1] + pic[3], 4.1 * down, 1.0);
        return w;
    };
    const QJsonObject first = r.start();
    const std::vector<int> start = check(first, "start");
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[2], row.width);
    // The font in points follows the window's height in twips, which at a scale are fewer device
    // pixels each: the text is the same share of the window as at 100 %.
    EXPECT_EQ(first[QStringLiteral("fontSize")].toDouble(), fontSizeForHeight(start[3] * twipsPerDevicePixel));
    check(r.apply(QStringLiteral("resize %1 %2")
                      .arg(std::lround(start[2] * 0.83 * twipsPerDevicePixel))
                      .arg(std::lround(start[3] * twipsPerDevicePixel) + 3000)),
          "resized");
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledLayout,
                         testing::Values(ScaledRow{"hidpi200", {3840, 2160}, 2.0, {}, 2688},
                                         ScaledRow{"hidpi200frame", {3200, 1800}, 2.0, QMargins(1, 23, 1, 5), 2240},
                                         ScaledRow{"hidpi150", {1920, 1080}, 1.5, {}, 1344},
                                         ScaledRow{"hidpi150frame", {2560, 1440}, 1.5, QMargins(1, 23, 1, 5), 1792},
                                         ScaledRow{"hidpi125frame", {1600, 900}, 1.25, QMargins(2, 30, 2, 2), 1120},
                                         ScaledRow{"hidpi300", {3840, 2160}, 3.0, {}, 2688},
                                         ScaledRow{"ultrawide200", {7680, 2160}, 2.0, {}, 3024},
                                         ScaledRow{"unscaled", {1920, 1080}, 1.0, {}, 1344}),
                         [](const testing::TestParamInfo<ScaledRow>& info) { return std::string(info.param.name); });

// The rectangle that the red pixels of a picture span (JPEG leaves red a little off), empty when
// there are none.
QRect redArea(const QImage& shot)
{
    QRect r;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

TEST(Layout, PictureMarginsHoldOnceTheWindowManagerAddsItsFrame)
{
    GameFolder game;
    game.picture(QStringLiteral("red"), solid(QColor(255, 0, 0)));
    game.script(QStringLiteral("opn"), QStringLiteral("-red\nはじめ"));
    const QMargins frames[] = {{0, 0, 0, 0}, {1, 23, 1, 5}, {6, 30, 6, 6}};
    for (const QMargins& frame : frames) {
        SCOPED_TRACE(testing::Message() << frame.left() << "," << frame.top() << "," << frame.right() << ","
                                        << frame.bottom());
        Replay r(game.path(), {1600, 900}, 96.0, frame);
        const QJsonObject start = r.start();
        // The outer frame keeps its place and size: the client area gives way.
        EXPECT_EQ(numbers(start, "window"), (std::vector<int>{3600, 2550, 16800, 8400}));
        const QImage shot = r.frm().clientImage();
        ASSERT_EQ(shot.size(), QSize(1120, 560).shrunkBy(frame));
        const QRect pic = redArea(shot);
        const double across = shot.width() / 8.2, down = shot.height() / 4.2;
        EXPECT_NEAR(pic.left(), 0.1 * across, 1.0);
        EXPECT_NEAR(pic.top(), 0.1 * down, 1.0);
        EXPECT_NEAR(shot.height() - 1 - pic.bottom(), 0.1 * down, 1.0);
        EXPECT_NEAR(pic.right() + 1, 4.1 * across, 1.0);
    }
}

// The rows of a picture that hold text ink (blue, blended on white), gathered into lines.
// What a control covers of the client area, as the snapshot lists it.
QRect pixelsOf(const FrmSnapshot& s, const QString& name)
{
    for (const ControlPlace& c : s.controls)
        if (c.name == name)
            return c.pixels;
    ADD_FAILURE() << "no control " << name.toStdString();
    return QRect();
}

struct InkLine {
    int top = 0, bottom = 0, left = 0, right = 0;
};

std::vector<InkLine> inkLines(const QImage& shot, QRect area)
{
    std::vector<InkLine> lines;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.blue() >= 245 && c.red() < 160) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.push_back({y, y, left, right});
        inLine = true;
        InkLine& l = lines.back();
        l.bottom = y;
        l.left = std::min(l.left, left);
        l.right = std::max(l.right, right);
    }
    return lines;
}

TEST(Layout, AWordWiderThanTheMessageAreaWrapsInsideIt)
{
    GameFolder game;
    const struct {
        const char* what;
        QString line;
        int minLines;
    } rows[] = {
        {"a word of 200 letters", QString(200, QLatin1Char('a')), 3},
        {"a URL between words",
         QStringLiteral("see https://example.org/") + QString(150, QLatin1Char('x')) + QStringLiteral(" now"), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        game.script(QStringLiteral("opn"), row.line);
        Replay r(game.path(), {1280, 720});
        r.start();
        const QImage shot = r.frm().clientImage();
        const QRect label = pixelsOf(r.frm().snapshot(), QStringLiteral("Lbl"));
        // Ink anywhere past the label's edges would be text cut off there.
        const auto lines = inkLines(shot, label.adjusted(-2, 0, 2, 0));
        ASSERT_GE(int(lines.size()), row.minLines);
        for (const InkLine& l : lines) {
            EXPECT_GE(l.left, label.left());
            EXPECT_LE(l.right, label.right());
        }
        // The long word fills the lines it breaks across.
        int widest = 0;
        for (const InkLine& l : lines)
            widest = std::max(widest, l.right - l.left);
        EXPECT_GT(widest, label.width() * 8 / 10);
    }
}

TEST(Layout, JapaneseTextBreaksWhereQtsWordWrapBreaksIt)
{
    GameFolder game;
    const QString page = QStringLiteral("ある日、男は牢の壁に小さな穴を見つけた。看守の足音が遠ざかるのを待ち、"
                                        "「今夜こそ」と呟いて、錆びた匙で土を掘り始めた。\n"
                                        "夜が明けるまでに、穴は拳ほどの大きさになった。");
    game.script(QStringLiteral("opn"), page);
    for (const QSize screen : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(screen.width());
        Replay r(game.path(), screen);
        r.start();
        Frm& f = r.frm();
        const QImage shot = f.clientImage();
        const FrmSnapshot state = f.snapshot();
        const QRect label = pixelsOf(state, QStringLiteral("Lbl"));
        // The label as word wrap alone painted it: the same text, font and colour on white.
        QImage expected(label.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            QFont font = QApplication::font();
            font.setPointSizeF(state.fontSize);
            p.setFont(font);
            p.setPen(QColor(0, 100, 255));
            QString text = state.text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            p.drawText(QRect(QPoint(0, 0), label.size()), Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap, text);
        }
        ASSERT_GE(inkLines(expected, expected.rect()).size(), 3u) << "the page must wrap to show anything";
        EXPECT_EQ(shot.copy(label).convertToFormat(QImage::Format_RGB32), expected);
    }
}

TEST(Layout, SmallWindowIsSizedAndCentredButNotLaidOut)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path());
    r.start();
    const std::vector<ControlPlace> laidOut = r.frm().snapshot().controls;

    // 1590 twips gives 796, which the screen's whole pixels make 795: below 800, so the
    // controls keep the font and places they had.
    QJsonObject s = r.apply(QStringLiteral("resize 1590 3000"));
    EXPECT_EQ(numbers(s, "window"), (std::vector<int>{13605, 7710, 1590, 795}));
    EXPECT_EQ(s[QStringLiteral("fontSize")].toDouble(), 18);
    const std::vector<ControlPlace> kept = r.frm().snapshot().controls;
    ASSERT_EQ(kept.size(), laidOut.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i].name.toStdString());
        EXPECT_EQ(kept[i].place, laidOut[i].place);
        EXPECT_EQ(kept[i].pixels, laidOut[i].pixels);
    }

    // 1605 gives 804 (810 on whole pixels): laid out with a font of 3 points.
    s = r.apply(QStringLiteral("resize 1605 3000"));
    EXPECT_EQ(numbers(s, "window"), (std::vector<int>{13590, 7695, 1605, 810}));
    EXPECT_EQ(s[QStringLiteral("fontSize")].toDouble(), 3);
}

TEST(Layout, BarsAreHatchedInTheirRowColourAndCutAtThePanelEdge)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path());
    r.start();
    Frm& f = r.frm();
    f.GameOn();
    // The gauges put straight in, and a layout pass draws their bars.
    f.setGaugesForTest(GaugesState{{104, 0, 50}, 0});
    f.Form_Resize();
    const QImage shot = f.clientImage();

    // The panel spans 4.1 to 8.1 window units across and 0.1 to 2.1 down (163.9 and 160 px a
    // unit); inside its one-pixel border, 120 panel units across and three rows.
    const QRect panel(672, 16, 656, 320);
    const double unit = (panel.width() - 2) / 120.0;
    const int rowHeight = (panel.height() - 2) / 3;
    auto barBlock = [&](int row, double fromUnit) {
        const int x = panel.left() + 1 + int((fromUnit + 20) * unit);
        const int y = panel.top() + 1 + row * rowHeight + rowHeight / 2;
        return QRect(x, y - 4, 9, 9);
    };
    const QColor colours[3] = {QColor(255, 0, 255), QColor(255, 100, 0), QColor(255, 0, 0)};
    auto count = [&](QRect block, QColor c) {
        int n = 0;
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                n += QColor(shot.pixel(x, y)) == c;
        return n;
    };
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        const QRect inside = barBlock(row, 20);
        EXPECT_GT(count(inside, colours[row]), 0) << "hatch lines in the row's colour";
        EXPECT_GT(count(inside, Qt::white), 0) << "the panel shows between the lines";
    }
    // The hole's bar is empty: only the panel there.
    EXPECT_EQ(count(barBlock(1, 20), Qt::white), 81);
    // The guard's bar ends at 50.
    EXPECT_EQ(count(barBlock(2, 55), Qt::white), 81);
    // Fatigue at 104 runs to the panel's right edge and nothing of it shows past the border.
    EXPECT_GT(count(barBlock(0, 95), colours[0]), 0);
    const int y0 = panel.top() + rowHeight / 2;
    for (int x = panel.right() + 1; x < panel.right() + 8; ++x)
        EXPECT_EQ(QColor(shot.pixel(x, y0)), QColor(Qt::white)) << x;
}

} // namespace
} // namespace dorokan::test
