// Every control's rectangle, at each screen size and after the player resizes the window, against
// the proportional layout worked out here from its own numbers.
#include "tests/support/game_folder.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Rectangles as left, top, width and height, in what GoogleTest prints of a failure.
template <class Rect>
void printRect(const Rect& r, std::ostream* os)
{
    *os << "(" << r.left() << ", " << r.top() << ", " << r.width() << ", " << r.height() << ")";
}

void PrintTo(const QRect& r, std::ostream* os)
{
    printRect(r, os);
}

void PrintTo(const QRectF& r, std::ostream* os)
{
    printRect(r, os);
}

namespace dorokan::test {
namespace {

// A place or a scale: left, top, width, height, in the units of the container.
struct Units {
    double left, top, width, height;
};

// The window's scale, and the action panel's, which spans the panel inside its one-pixel border.
constexpr Units kWindowScale{-0.1, -0.1, 8.2, 4.2};
constexpr Units kPanelScale{-20, 0, 120, 3};

enum class In { Window, Panel };

struct Place {
    const char* name;
    In in;
    Units place;
    int bar = -1; // a gauge bar: as wide as the gauge of this row
};

// clang-format off
constexpr Place kPlaces[] = {
    {"Pic",       In::Window, {0, 0, 4, 4}},
    // The controls that F1 shows lie over the picture area.
    {"help",      In::Window, {0, 0, 4, 4}},
    {"Lbl",       In::Window, {4, 2, 4, 2}},
    {"autoMark",  In::Window, {7, 2, 1, 0.3}},
    {"ComBak",    In::Window, {4, 0, 4, 2}},
    {"ComStr[0]", In::Panel,  {-20, 0, 10, 1}},
    {"LblStr[0]", In::Panel,  {-10, 0, 10, 1}},
    {"ShpStr[0]", In::Panel,  {0, 0, 0, 1}, 0},
    {"ComStr[1]", In::Panel,  {-20, 1, 10, 1}},
    {"LblStr[1]", In::Panel,  {-10, 1, 10, 1}},
    {"ShpStr[1]", In::Panel,  {0, 1, 0, 1}, 1},
    {"ComStr[2]", In::Panel,  {-20, 2, 10, 1}},
    {"LblStr[2]", In::Panel,  {-10, 2, 10, 1}},
    {"ShpStr[2]", In::Panel,  {0, 2, 0, 1}, 2},
};
// clang-format on

// num / den to the nearest whole number, a half going to the even neighbour (den > 0).
std::int64_t roundHalfEven(std::int64_t num, std::int64_t den)
{
    std::int64_t q = num / den, r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    if (2 * r > den || (2 * r == den && q % 2 != 0))
        ++q;
    return q;
}

// The pixels a place covers in an area of the given scale: each edge falls at its own position
// rounded to the nearest pixel, a half to the even one, so that neighbours meet without a gap or
// an overlap. Every length here is a whole number of tenths of a unit: held as tenths, an edge is
// worked out exactly, and a half pixel is a half and not a hair either side of one.
QRect pixelsOf(const Units& place, const Units& scale, QRect area)
{
    auto tenths = [](double v) { return std::int64_t(std::lround(v * 10)); };
    auto edge = [&](double at, double from, double extent, int px) {
        return int(roundHalfEven((tenths(at) - tenths(from)) * px, tenths(extent)));
    };
    const int x0 = edge(place.left, scale.left, scale.width, area.width());
    const int x1 = edge(place.left + place.width, scale.left, scale.width, area.width());
    const int y0 = edge(place.top, scale.top, scale.height, area.height());
    const int y1 = edge(place.top + place.height, scale.top, scale.height, area.height());
    return QRect(area.left() + x0, area.top() + y0, x1 - x0, y1 - y0);
}

struct Expected {
    QString name;
    QRectF place;
    QRect pixels;
};

// Every control's rectangle in a client area of this size, with these gauges.
std::vector<Expected> layoutFor(QSize client, const std::array<std::int16_t, 3>& gauges)
{
    const QRect window(QPoint(0, 0), client);
    QRect panel;
    for (const Place& p : kPlaces)
        if (p.name == std::string("ComBak"))
            panel = pixelsOf(p.place, kWindowScale, window).marginsRemoved(QMargins(1, 1, 1, 1));
    std::vector<Expected> out;
    for (const Place& p : kPlaces) {
        Units place = p.place;
        if (p.bar >= 0)
            place.width = gauges[std::size_t(p.bar)];
        out.push_back(
            {QString::fromLatin1(p.name), QRectF(place.left, place.top, place.width, place.height),
             p.in == In::Window ? pixelsOf(place, kWindowScale, window) : pixelsOf(place, kPanelScale, panel)});
    }
    return out;
}

// One step of a case: events, then the client area that the window has after them, or none when
// the window is too small to be laid out and every control must stay where it was.
struct Step {
    const char* events;
    std::optional<QSize> client;
};

struct LayoutCase {
    const char* name;
    QSize screen;
    double dpi;
    std::optional<QMargins> frame;
    QSize start; // the client area at start-up
    std::vector<Step> resizes;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Into the mini-game, and the gauges up from nothing: three digs with the largest draws, then ten
// of the guard's ticks with middling ones.
const char* const kPlay = "click\n"
                          "random 0.99 0.99 0.99 0.99 0.99 0.99 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
                          "button 1\nbutton 1\nbutton 1\n"
                          "wait 3000";

class LayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, EveryControlLiesWhereTheLayoutPutsIt)
{
    const LayoutCase& c = GetParam();
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path(), c.screen, c.dpi, c.frame);
    r.start();

    std::vector<Step> steps{{"", c.start}, {kPlay, c.start}};
    steps.insert(steps.end(), c.resizes.begin(), c.resizes.end());
    std::vector<Expected> laidOut;
    for (const Step& step : steps) {
        const QString events = QString::fromUtf8(step.events);
        SCOPED_TRACE(
            testing::Message() << "after: "
                               << QString(events).replace(QLatin1Char('\n'), QLatin1String(" / ")).toStdString());
        if (!events.isEmpty())
            r.run(events);
        const FrmSnapshot s = r.frm().snapshot();
        if (step.client)
            laidOut = layoutFor(*step.client, s.gauges.Gauge);
        ASSERT_EQ(s.controls.size(), laidOut.size());
        for (std::size_t i = 0; i < laidOut.size(); ++i) {
            const ControlPlace& got = s.controls[i];
            SCOPED_TRACE(got.name.toStdString());
            EXPECT_EQ(got.name, laidOut[i].name);
            EXPECT_EQ(got.place, laidOut[i].place);
            EXPECT_EQ(got.pixels, laidOut[i].pixels);
            // Every pass leaves all three rows shown, elements 1 and 2 too, which start hidden.
            if (kPlaces[i].in == In::Panel) {
                EXPECT_TRUE(got.visible);
            }
        }
    }
}

// The client sizes are the window's rule worked on whole pixels: the outer width seven tenths of
// the screen, the height 4 x R(width / 8) twips, less any frame. A resize names twips, at
// 1440 / dpi a pixel.
const LayoutCase kCases[] = {
    {"s1920x1080",
     {1920, 1080},
     96,
     std::nullopt,
     {1344, 672},
     {
         {"resize 15000 9000", QSize(1000, 500)},
         // 1111 pixels across; 8332 twips down make 555.47 pixels.
         {"resize 16665 3000", QSize(1111, 555)},
         {"resize 1590 3000", std::nullopt},
         {"resize 20160 10080", QSize(1344, 672)},
         {"minimize", std::nullopt},
         {"restore", QSize(1344, 672)},
     }},
    {"s1600x900", {1600, 900}, 96, std::nullopt, {1120, 560}, {}},
    {"s1280x720", {1280, 720}, 96, std::nullopt, {896, 448}, {}},
    {"s2560x1440", {2560, 1440}, 96, std::nullopt, {1792, 896}, {}},
    // A height past the 16-bit range of twips.
    {"s7680x4320", {7680, 4320}, 96, std::nullopt, {5376, 2688}, {}},
    // Ten twips a pixel.
    {"s1280x720dpi144", {1280, 720}, 144, std::nullopt, {896, 448}, {{"resize 10000 5000", QSize(1000, 500)}}},
    // The window manager's frame takes its share of the outer size.
    {"s1600x900frame", {1600, 900}, 96, QMargins(1, 23, 1, 5), {1118, 532}, {{"resize 15000 7500", QSize(998, 472)}}},
    {"s1600x900wideframe", {1600, 900}, 96, QMargins(6, 30, 6, 6), {1108, 524}, {}},
};

INSTANTIATE_TEST_SUITE_P(Screens, LayoutTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The panel's rows lie inside its border: every pixel of the border line shows, around buttons,
// captions and bars alike.
TEST(LayoutTable, ThePanelsBorderShowsWholeAroundItsRows)
{
    GameFolder game;
    game.script(QStringLiteral("opn"), QStringLiteral("はじめ"));
    Replay r(game.path());
    r.start();
    r.run(QString::fromUtf8(kPlay));
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("panel.png"));
    r.apply(QStringLiteral("snap ") + png);
    const QImage shot(png);
    const FrmSnapshot s = r.frm().snapshot();
    ASSERT_TRUE(s.panel);
    QRect panel;
    for (const ControlPlace& c : s.controls)
        if (c.name == QLatin1String("ComBak"))
            panel = c.pixels;
    ASSERT_FALSE(panel.isEmpty());
    struct Side {
        const char* name;
        QPoint from, step;
        int length;
    } sides[] = {
        {"left", panel.topLeft(), {0, 1}, panel.height()},
        {"right", panel.topRight(), {0, 1}, panel.height()},
        {"top", panel.topLeft(), {1, 0}, panel.width()},
        {"bottom", panel.bottomLeft(), {1, 0}, panel.width()},
    };
    for (const Side& side : sides) {
        int shown = 0;
        for (int k = 0; k < side.length; ++k)
            shown += QColor(shot.pixel(side.from + k * side.step)) == QColor(Qt::black);
        EXPECT_EQ(shown, side.length) << side.name;
    }
}

} // namespace
} // namespace dorokan::test
