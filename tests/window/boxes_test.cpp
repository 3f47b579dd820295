// The not-found message box over the real window: it holds the game behind it until it closes,
// centred on the game's window, one at a time.
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"

#include <cstdlib>
#include <vector>

namespace dorokan::test {
namespace {

// The box does not depend on the screen's size: one size under each window manager.
class BoxWindow : public RealWindow {};

TEST_P(BoxWindow, AMessageBoxHoldsTheGameUntilItCloses)
{ // An empty opening script: every opening shows the not-found box, and the script stays open
    // at its end, so a tick of the text timer behind the box would start the mini-game.
    startGame("");
    if (IsSkipped())
        return;
    std::vector<Window> boxes;
    auto waitForBox = [&] {
        return eventually([&] {
            boxes = dorokanWindows(m_x, true);
            return !boxes.empty();
        });
    };
    // The first box comes from the new game inside Load, before the window is shown.
    ASSERT_TRUE(waitForBox()) << "no message box";
    // Ten ticks of the text timer and three of the guard's fall due while it is open.
    usleep(1'000'000);
    EXPECT_EQ(dorokanWindows(m_x, true).size(), 1u) << "a second box opened behind the first";
    EXPECT_FALSE(gameFrame().has_value()) << "the window was shown while Load waited for the box";
    closeDialog(boxes.front());

    // The second comes from the new game of the window's first activation.
    ASSERT_TRUE(eventually([&] {
        boxes = dorokanWindows(m_x, true);
        return boxes.size() == 1 && gameFrame().has_value();
    })) << "no second box over the shown window";
    usleep(1'000'000);
    EXPECT_EQ(dorokanWindows(m_x, true).size(), 1u);
    const auto f = gameFrame();
    const auto box = frameOf(m_x, boxes.front());
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(box.has_value());
    // Its message centred on the game's window.
    EXPECT_LE(std::abs(box->client.center().x() - f->outer.center().x()), 2);
    EXPECT_LE(std::abs(box->client.center().y() - f->outer.center().y()), 2);
    // Behind the box the game is as the failed opening left it: the panel hidden, the label
    // empty. (The box covers the middle of the window, so the corners are looked at.)
    const QImage shot = grab(m_x, f->client);
    const int w = shot.width(), h = shot.height();
    EXPECT_TRUE(blank(shot, QRect(w * 43 / 82, h * 2 / 42, w * 30 / 82, h * 6 / 42))) << "the panel is shown";
    EXPECT_TRUE(blank(shot, QRect(w * 43 / 82, h * 36 / 42, w * 30 / 82, h * 4 / 42))) << "the label shows text";
    closeDialog(boxes.front());

    // Once it has closed, the text timer's one kept tick reads the end of the script: the
    // mini-game begins and its panel shows, with its buttons.
    EXPECT_TRUE(eventually([&] {
        const auto g = gameFrame();
        if (!g)
            return false;
        const QImage now = grab(m_x, g->client);
        return !blank(
            now, QRect(now.width() * 42 / 82, now.height() * 2 / 42, now.width() * 8 / 82, now.height() * 30 / 42));
    })) << "the game did not go on after the box";
    EXPECT_TRUE(m_game->running());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, BoxWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
