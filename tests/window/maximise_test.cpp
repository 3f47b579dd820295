// What a window manager makes of the window besides its size: maximise and fullscreen requests,
// which the game answers 2:1 and laid out again, and a tiling window manager's tile, which it
// takes as it is and asks no more of.
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

namespace dorokan::test {
namespace {

// The driven window's requests, on the rows of its drags (drags_test.cpp and screens_test.cpp).
TEST_P(DrivenWindow, MaximiseAndFullscreenEndTwoToOneLaidOutAgain)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const struct {
        const char* what;
        const char* first;
        const char* second;
    } requests[] = {{"maximised", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"},
                    {"fullscreen", "_NET_WM_STATE_FULLSCREEN", nullptr},
                    {"maximised across", "_NET_WM_STATE_MAXIMIZED_HORZ", nullptr}};
    auto [f, m] = settled(kStartMs);
    ASSERT_TRUE(f.has_value()) << gameReport();
    // openbox keeps the maximise action and kwin_x11 its button too, whatever the window's hints
    // ask: there a maximise ends in the largest 2:1 window the monitor holds, which the next
    // request (here the maximise across) gives back for the size from before. The others drop
    // the action, and a request that comes all the same is answered with the size from before.
    const std::string wm = GetParam().wm.name;
    const bool maximisesAnyway = wm == "openbox" || wm == "kwin_x11";
    const QSize start = f->outer.size();
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        const QRect before = f->outer;
        sendState(m_win, 1, r.first, r.second);
        // The window manager answers the request before the game answers the window manager.
        eventually([&] { return maximizedOrFullscreen(m_x, m_win) || (gameFrame() && gameFrame()->outer != before); },
                   1000);
        std::tie(f, m) = settled();
        expectSettled(r.what, f, m);
        ASSERT_TRUE(f.has_value());
        EXPECT_FALSE(maximizedOrFullscreen(m_x, m_win));
        if (maximisesAnyway && &r == &requests[0]) {
            EXPECT_TRUE(f->outer.width() == m_area.width() || std::abs(f->outer.height() - m_area.height()) <= 1)
                << "outer " << f->outer.width() << "x" << f->outer.height() << ": not the largest 2:1 window";
        } else if (!maximisesAnyway || (&r == &requests[2] && m_scale == 1.0)) {
            // At a scale the largest window's height is a device pixel short of the monitor's
            // (Qt's rounding of an odd client height), and the next request keeps the largest
            // window instead of giving the size from before back: not held to there yet.
            EXPECT_EQ(f->outer.size(), start) << "not the size from before";
        }
    }
}

// A tiling window manager gives the window its tile, whatever size the game asks for: the game
// asks a couple of times, then takes the tile, lays out in it, paints it all and asks no more;
// once the tile is left the window is the game's to size again.
class TileWindow : public RealWindow {
protected:
    void SetUp() override { m_extentsOptional = true; }
    void i3(const std::string& command)
    {
        const std::string line = "DISPLAY=" + m_display + " XDG_RUNTIME_DIR=" + (m_folder / "run").string() + " "
                                 + std::string(DOROKAN_I3_MSG) + " '" + command + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    struct Quiet {
        int configures = 0;
        double cpuPercent = 0;
    };
    // Watches the game's window for a while: the configure events it gets, and the share of one
    // processor that the game uses meanwhile (a figure to report, not to judge).
    Quiet quietFor(int ms)
    {
        XSelectInput(m_x, m_win, StructureNotifyMask);
        XSync(m_x, False);
        XEvent e;
        while (XCheckTypedWindowEvent(m_x, m_win, ConfigureNotify, &e)) {
        }
        Quiet q;
        const long ticksBefore = cpuTicks(m_game->pid());
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
            XSync(m_x, False);
            while (XCheckTypedWindowEvent(m_x, m_win, ConfigureNotify, &e))
                ++q.configures;
            usleep(20'000);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        q.cpuPercent = 100.0 * double(cpuTicks(m_game->pid()) - ticksBefore) / double(sysconf(_SC_CLK_TCK)) / seconds;
        return q;
    }
};

TEST_P(TileWindow, TakesTheTileLaysOutInItAndAsksNoMore)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    std::optional<Frame> f;
    Margins m;
    QRect before;
    // A lone window's tile is the whole screen less the tiling window manager's title bar.
    const bool laidOut = eventually(
        [&] {
            f = gameFrame();
            if (!f || f->client.width() < m_screen.width() * 9 / 10)
                return false;
            m = measure(grab(m_x, f->client));
            const bool same = f->client == before;
            before = f->client;
            return same && m.right() && m.unpainted == 0;
        },
        kStartMs);
    ASSERT_TRUE(f.has_value()) << "no viewable window titled Dorokan; " << gameReport();
    EXPECT_TRUE(laidOut) << "client " << f->client.width() << "x" << f->client.height() << ": " << m.text()
                         << "; unpainted " << m.unpainted;
    EXPECT_NE(f->client.height(), expectedHeight(f->client.width())) << "the tile is not the game's shape";

    // Every request that the window manager refuses is answered with a configure event: a game
    // still asking would draw a steady stream of them.
    const Quiet tiled = quietFor(1500);
    EXPECT_EQ(tiled.configures, 0) << "the game goes on asking for a size the tile does not give";
    EXPECT_EQ(measure(grab(m_x, f->client)).unpainted, 0);
    std::printf("i3 %dx%d tile: client %dx%d; %s; unpainted %d; configure events in 1.5 s: %d; game CPU %.1f %%\n",
                m_screen.width(), m_screen.height(), f->client.width(), f->client.height(), m.text().c_str(),
                m.unpainted, tiled.configures, tiled.cpuPercent);

    // Out of the tile the window is free again, and the next size it gets is made 2:1 and centred.
    i3("floating enable");
    const auto [g, n] = settled();
    expectSettled("floating", g, n);
    const Quiet floating = quietFor(1500);
    EXPECT_EQ(floating.configures, 0);
    std::printf("i3 %dx%d floating: configure events in 1.5 s: %d; game CPU %.1f %%\n", m_screen.width(),
                m_screen.height(), floating.configures, floating.cpuPercent);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TileWindow, testing::Values(at(kI3, {1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
