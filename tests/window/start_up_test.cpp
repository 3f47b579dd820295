// The game's start under each desktop's window manager: its margins from the first painted frame
// on every screen size, Qt's own options on the command line changing nothing, and a window that
// closes at once with the sound library stuck in its start.
#include "tests/kit/wave.h"

#include <QImage>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/kit/x11_window.h"
#include "tests/window/window_fixture.h"
#include "toolkit/platform/x11_property.h"

#include <X11/Xatom.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace dorokan::test {
namespace {

using dorokan::x11::longProperty;

TEST_P(RealWindow, StartsWithItsMarginsOnEverySide)
{
    startGame(kRedPage);
    if (IsSkipped())
        return;
    const auto [f, m] = settled(kStartMs);
    expectSettled("start", f, m);
    ASSERT_TRUE(f.has_value());
    // The opening line is drawn in blue in the message area, the lower right quarter.
    const QImage shot = grab(m_x, f->client);
    int inked = 0;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = shot.width() / 2; x < shot.width(); ++x)
            inked += qBlue(shot.pixel(x, y)) >= 245 && qRed(shot.pixel(x, y)) < 128;
    EXPECT_GT(inked, 50) << "no text in the message area";
    // Seven tenths of the monitor across, to the pixel, or on a screen wider than 20:7 the width
    // of a window seven tenths of its height.
    const int width = GetParam().startWidth;
    EXPECT_EQ(f->outer.width(), width > 0 ? width : int(std::lround(m_area.width() * 15 / 10.0 * 7.0 / 15.0)));
    // The window offers no maximise button and no maximise action: its Motif hints ask for the
    // decorations and the functions without them.
    const auto motif = longProperty(m_x, m_win, "_MOTIF_WM_HINTS", AnyPropertyType); // flags, functions, decorations
    ASSERT_GE(motif.size(), 3u) << "no Motif hints";
    const long functionsHint = 1, decorationsHint = 2, all = 1, maximizeFunction = 0x10, maximizeButton = 0x40;
    EXPECT_TRUE(motif[0] & functionsHint);
    EXPECT_FALSE(motif[1] & all) << "all functions but those listed";
    EXPECT_FALSE(motif[1] & maximizeFunction) << "a maximise function";
    EXPECT_TRUE(motif[0] & decorationsHint);
    EXPECT_FALSE(motif[2] & all) << "all decorations but those listed";
    EXPECT_FALSE(motif[2] & maximizeButton) << "a maximise button";
    // metacity, mutter and xfwm4 take the hints at their word and offer no maximise action.
    // openbox draws no button but keeps the action (a double click on the title bar), and kwin_x11
    // keeps both while the window can be resized: there the game answers a maximise itself.
    const std::string wm = GetParam().wm.name;
    if (wm == "metacity" || wm == "mutter" || wm == "xfwm4") {
        const Atom horizontal = XInternAtom(m_x, "_NET_WM_ACTION_MAXIMIZE_HORZ", False);
        const Atom vertical = XInternAtom(m_x, "_NET_WM_ACTION_MAXIMIZE_VERT", False);
        for (long action : longProperty(m_x, m_win, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
            EXPECT_TRUE(Atom(action) != horizontal && Atom(action) != vertical) << "a maximise action";
    }
    EXPECT_TRUE(m_game->running());
}

// The game takes no command line: Qt's own options change nothing, a folder named is not
// played, and the game says so once, naming the folder it plays.
class ArgumentsWindow : public RealWindow {};

TEST_P(ArgumentsWindow, QtsOptionsChangeNothingAndTheGameSaysOnceWhatItPlays)
{
    m_gameArgs = {"-qwindowtitle",    "X",           "-platform", "offscreen", "-reverse",
                  "-qwindowgeometry", "300x200+0+0", "my-story/"};
    startGame(kRedPage);
    if (IsSkipped())
        return;
    // A window titled "Dorokan" on the X display, 2:1, centred, painted as always.
    const auto [f, m] = settled(kStartMs);
    expectSettled("started with Qt's options", f, m);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->outer.width(), int(std::lround(m_screen.width() * 15 / 10.0 * 7.0 / 15.0)));
    EXPECT_TRUE(dorokan::test::windowsNamed(m_x, DefaultRootWindow(m_x), "X").empty());
    const std::string err = textOf(m_folder / "stderr.txt");
    const std::string said = "dorokan: the game takes no command line and ignores what it was given; it plays the "
                             "story in the folder it stands in, "
                             + m_folder.string() + "/\n";
    EXPECT_EQ(err, said);
    std::printf("%s", err.c_str());
    EXPECT_TRUE(m_game->running());
}

// Closing the window ends the program at once, whatever its sound thread is doing: here stuck for
// ever inside a sound library's start or its opening of the device.
class HangingSoundWindow : public RealWindow {};

TEST_P(HangingSoundWindow, ClosingTheWindowEndsTheGameAtOnce)
{
    for (const char* call : {"init", "open"}) {
        SCOPED_TRACE(call);
        m_gameEnv = {std::string("LD_LIBRARY_PATH=") + DOROKAN_FAKE_SDL_DIR,
                     std::string("DOROKAN_FAKE_SDL_HANG=") + call};
        // A tenth of a second of 8 kHz mono, which makes the game open the output.
        m_music = dorokan::test::waveFile({dorokan::test::WavePcm, 1, 8000, 16}, QByteArray(1600, 1));
        startGame(kRedPage);
        if (IsSkipped())
            return;
        ASSERT_TRUE(eventually([&] { return gameFrame().has_value(); }, kStartMs)) << gameReport();
        // The window works meanwhile.
        const auto [f, m] = settled();
        expectSettled(call, f, m);
        closeDialog(m_win);
        EXPECT_TRUE(eventually([&] { return !m_game->running(); }, 1000)) << "the game is still running";
        TearDown();
        m_x = nullptr;
        m_win = 0;
        m_folder.clear();
    }
}

std::vector<Setting> everyDesktopAtThreeSizes()
{
    std::vector<Setting> out;
    for (QSize screen : {QSize(1920, 1080), QSize(1600, 900), QSize(1280, 720)}) {
        const auto row = everyDesktop(screen);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, RealWindow, testing::ValuesIn(everyDesktopAtThreeSizes()), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, ArgumentsWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);
// The sound thread is the subject here, not the window manager: one is enough.
INSTANTIATE_TEST_SUITE_P(WindowManagers, HangingSoundWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
