// The window dragged by its frame's corner and by its title bar under each window manager: a
// corner drag ends 2:1, centred and painted, uncovering only white, and a moved window stays put.
#include <QPoint>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"

#include <optional>
#include <tuple>

namespace dorokan::test {
namespace {

TEST_P(DrivenWindow, CornerDragEndsTwoToOneCentredAndPainted)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    const int startWidth = f->outer.width();
    const struct {
        const char* what;
        int dx, dy;
    } drags[] = {{"grown", 150, 90}, {"shrunk", -260, -40}, {"widened", 120, -60}};
    int width = startWidth;
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        // What a drag uncovers is the window's white from the first moment, before the game has
        // painted there: the X server fills it with the window's background.
        int black = 0;
        dragCorner(d.dx, d.dy, [&] { black += blackShown(m_x, m_win); });
        EXPECT_EQ(black, 0) << "black pixels in the client area during the drag";
        std::tie(f, m) = settled();
        expectSettled(d.what, f, m);
        ASSERT_TRUE(f.has_value());
        // The drag's width stands: only the height and the place are the game's.
        EXPECT_NE(f->outer.width(), width);
        width = f->outer.width();
    }
}

TEST_P(DrivenWindow, MovedByItsTitleBarItStaysWhereItWasPut)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    const QPoint by(-120, -60);
    drag(f->client.center().x(), f->client.top() - (f->client.top() - f->outer.top()) / 2, by.x(), by.y());
    std::optional<Frame> moved;
    ASSERT_TRUE(eventually([&] {
        moved = gameFrame();
        return moved && (moved->outer.topLeft() - f->outer.topLeft() - by).manhattanLength() <= 2;
    })) << "the title bar drag did not move the window";
    // Moving raises no resize and does not centre the window again: it is not put back.
    EXPECT_FALSE(eventually(
        [&] {
            const auto now = gameFrame();
            return !now || now->outer != moved->outer;
        },
        1000));
    EXPECT_EQ(moved->outer.size(), f->outer.size());
}

// Every desktop at one size; the maximise requests (maximise_test.cpp) run on these rows too, and
// screens_test.cpp adds a few screens.
INSTANTIATE_TEST_SUITE_P(WindowManagers, DrivenWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
