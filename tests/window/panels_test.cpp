// The mini-game's panel and the help as drawn in the real window: the buttons and the mark of the
// one Tab brought the keyboard to, the help that holds neither the guard nor the music, and a held
// key that acts once under fast auto-repeat and a busy machine.
#include "tests/kit/wave.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorokan::test {
namespace {

// The buttons are drawn by the game itself: each a face inside a grey line, and the one that Tab
// has brought the keyboard to shows a mark inside its line, which the others do not.
class PanelWindow : public RealWindow {};

TEST_P(PanelWindow, TheButtonsAreDrawnAndTabShowsWhichHasTheKeyboard)
{
    startGame("hello\r\n");
    if (IsSkipped())
        return;
    // Once the window has its place and its first page,
    std::optional<Frame> f = settled(kStartMs, false).first;
    ASSERT_TRUE(f.has_value()) << gameReport();
    focusGame();
    // Return reads on; at the end of the opening the mini-game's panel shows with its buttons.
    QImage shot;
    const auto panelShown = [&] {
        f = gameFrame();
        if (!f)
            return false;
        shot = grab(m_x, f->client);
        return panelDrawn(shot);
    };
    ASSERT_TRUE(eventually([&] {
        if (panelShown())
            return true;
        key(XK_Return);
        usleep(200'000);
        return false;
    })) << "the panel did not show";
    // The buttons fill the panel's first column, a row each; a point near a row's top is on the
    // face, above the caption.
    const int w = shot.width(), h = shot.height();
    const double rowHeight = (h * 2.0 / 4.2) / 3;
    QRect faces[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        faces[i] = buttonFace(shot, QPoint(int(w * 4.1 / 8.2) + w / 60, int(h * 0.1 / 4.2 + rowHeight * (i + 0.2))));
        EXPECT_GT(faces[i].width(), 10);
        EXPECT_GT(faces[i].height(), rowHeight / 2);
        EXPECT_EQ(markedAtTop(shot, faces[i]), 0) << "a mark before any Tab";
        int dark = 0;
        for (int y = faces[i].top(); y <= faces[i].bottom(); ++y)
            for (int x = faces[i].left(); x <= faces[i].right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 64;
        EXPECT_GT(dark, 20) << "no caption in black";
    }
    for (int focused = 0; focused < 2; ++focused) {
        SCOPED_TRACE(focused);
        key(XK_Tab);
        EXPECT_TRUE(eventually([&] {
            const QImage now = grab(m_x, f->client);
            for (int i = 0; i < 3; ++i)
                if ((markedAtTop(now, faces[i]) > faces[i].width() / 3) != (i == focused))
                    return false;
            return true;
        })) << "the button in focus is not the one marked";
    }
    EXPECT_TRUE(m_game->running());
}

TEST_P(PanelWindow, HelpShownInTheMiniGameHoldsNeitherTheGuardNorTheMusic)
{
    // 0.4 s of the device's own format, every frame different and none silent.
    const QByteArray wave = dorokan::test::countingStereoFrames(19200);
    m_music = dorokan::test::waveFile({dorokan::test::WavePcm, 2, 48000, 16}, wave);
    startGame("hello\r\n");
    if (IsSkipped())
        return;
    // Once the window has its place and its first page,
    std::optional<Frame> f = settled(kStartMs, false).first;
    ASSERT_TRUE(f.has_value()) << gameReport();
    focusGame();
    const auto shot = [&] { return grab(m_x, f->client); };
    ASSERT_TRUE(eventually(
        [&] {
            f = gameFrame();
            if (f && panelDrawn(shot()))
                return true;
            key(XK_Return);
            usleep(200'000);
            return false;
        },
        kStartMs))
        << "the panel did not show; " << gameReport();
    // The hole hidden, so that a guard's round opens no script and the game stays in the mini-game.
    key(XK_3);
    const fs::path heard = heardPath();
    ASSERT_TRUE(fs::exists(heard)) << "the disk driver writes nothing; " << gameReport();

    // One span of 3 s: the gauge's rise against what its 300 ms ticks give in the time measured,
    // and where in the driver's output the span begins and ends.
    struct Span {
        double rise = 0;
        double ms = 0;
        std::uintmax_t from = 0, to = 0;
        bool helpAtStart = false, helpAtEnd = false;
    };
    const auto span = [&] {
        Span s;
        const auto t0 = std::chrono::steady_clock::now();
        s.from = fs::file_size(heard);
        QImage before = shot();
        usleep(3'000'000);
        QImage after = shot();
        s.to = fs::file_size(heard);
        s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        s.helpAtStart = helpDrawn(before);
        s.helpAtEnd = helpDrawn(after);
        s.rise = guardGauge(after) - guardGauge(before);
        // A guard's round takes 100 off.
        if (s.rise < 0)
            s.rise += 100;
        return s;
    };
    key(XK_F1);
    ASSERT_TRUE(eventually([&] { return helpDrawn(shot()); })) << "F1 showed no help";
    const Span withHelp = span();
    key(XK_F1);
    ASSERT_TRUE(eventually([&] { return !helpDrawn(shot()); })) << "F1 did not close the help";
    const Span without = span();
    EXPECT_TRUE(withHelp.helpAtStart && withHelp.helpAtEnd) << "the help did not stay for the whole span";
    EXPECT_FALSE(without.helpAtStart || without.helpAtEnd);

    m_game.reset();
    QFile file(QString::fromStdString(heard.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray out = file.readAll();
    const Span* spans[] = {&withHelp, &without};
    Heard h[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "with the help" : "without it");
        const Span& s = *spans[i];
        // 3 on every tick; a tick more or less for where the span falls between ticks, and two
        // more either way for a screenshot taken late on a loaded machine.
        const double ticks = s.ms / 300;
        EXPECT_GE(s.rise, 3 * (std::floor(ticks) - 3));
        EXPECT_LE(s.rise, 3 * (std::ceil(ticks) + 3));
        h[i] = heardBetween(out, wave, qsizetype(s.from), qsizetype(s.to));
        // The wave, 0.4 s long, started again at every end: no silence of a quarter of a second.
        EXPECT_GE(h[i].plays, 5);
        EXPECT_LT(h[i].longestSilence, 12000);
        std::printf("%s: %s the guard rose %.0f in %.0f ms; the music started %d times in %.0f ms of output, its "
                    "longest silence %lld frames\n",
                    GetParam().wm.name, i == 0 ? "with the help" : "without it", s.rise, s.ms, h[i].plays,
                    double(s.to - s.from) / 4 / 48, static_cast<long long>(h[i].longestSilence));
    }
    EXPECT_LE(std::abs(withHelp.rise - without.rise), 3 * 4);
    EXPECT_LE(std::abs(h[0].plays - h[1].plays), 1);
}

// A held key acts once, however fast the X server repeats it and however busy the machine: the
// game's input log says which of the presses it was sent it acted on.
class HeldKeyWindow : public PanelWindow {
protected:
    // How often the log says so of this key.
    int logged(const std::string& what) const
    {
        const std::string log = textOf(m_folder / "stderr.txt");
        int n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_P(HeldKeyWindow, AKeyHeldTwoSecondsUnderFastAutoRepeatAndALoadActsOnce)
{
    m_gameEnv = {"QT_LOGGING_RULES=dorokan.input.debug=true"};
    // A page a line, too many for the twenty holds of Ctrl to skip through to the mini-game
    // (whose guard would open scripts that are not here, and their box would take the keys).
    std::string opening;
    for (int i = 0; i < 60'000; ++i)
        opening += "a\r\n\r\n";
    startGame(opening);
    if (IsSkipped())
        return;
    ASSERT_TRUE(settled(kStartMs, false).first.has_value()) << gameReport();
    focusGame();
    // As `xset r rate 200 40`: the first repeat 200 ms after the press, then one every 25 ms.
    XAutoRepeatOn(m_x);
    ASSERT_TRUE(XkbSetAutoRepeatRate(m_x, XkbUseCoreKbd, 200, 25));
    XSync(m_x, False);
    // Every processor busy beside the game.
    std::vector<std::unique_ptr<Child>> load;
    for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); ++i)
        load.push_back(std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}));
    struct Held {
        const char* name;
        KeySym sym;
    };
    const Held keys[] = {{"Return", XK_Return}, {"Space", XK_space}, {"2", XK_2}, {"Ctrl", XK_Control_L}};
    constexpr int kRuns = 20;
    std::printf("key     runs  actions per run  repeats passed over per run\n");
    for (const Held& held : keys) {
        SCOPED_TRACE(held.name);
        const std::string acted = std::string("key ") + held.name + " down: acted on";
        const std::string passed = std::string("key ") + held.name + " down: passed over";
        const std::string up = std::string("key ") + held.name + " up: acted on";
        int fewest = 1 << 30, most = 0, repeats = 0;
        for (int run = 0; run < kRuns; ++run) {
            const int actedBefore = logged(acted), passedBefore = logged(passed), upBefore = logged(up);
            const KeyCode code = XKeysymToKeycode(m_x, held.sym);
            XTestFakeKeyEvent(m_x, code, True, CurrentTime);
            XSync(m_x, False);
            usleep(2'000'000);
            XTestFakeKeyEvent(m_x, code, False, CurrentTime);
            XSync(m_x, False);
            ASSERT_TRUE(eventually([&] { return logged(up) > upBefore; }, kStartMs))
                << "the release never came; " << gameReport();
            const int actions = logged(acted) - actedBefore;
            EXPECT_EQ(actions, 1) << "run " << run;
            fewest = std::min(fewest, actions);
            most = std::max(most, actions);
            repeats += logged(passed) - passedBefore;
        }
        std::printf("%-7s %4d  %d to %d          %.1f\n", held.name, kRuns, fewest, most, double(repeats) / kRuns);
    }
    load.clear();
    EXPECT_TRUE(m_game->running());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HeldKeyWindow, testing::Values(at(kOpenbox, {1600, 900})), settingName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, PanelWindow, testing::ValuesIn(everyDesktop({1600, 900})), settingName);

} // namespace
} // namespace dorokan::test
