// A modal message box holds the game: no tick reaches it while the box is open, one tick for each
// timer after it closes; the box shows in the story's font. And a timer's holds on the virtual
// clock, which stand for the ticks that the real clock sleeps through.
#include "app/frm.h"
#include "core/clock.h"
#include "core/timer.h"
#include "music/simulated_device.h"
#include "tests/kit/wave.h"
#include "tests/support/game_folder.h"
#include "toolkit/qt_services.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace dorokan::test {
namespace {

TEST(ModalClock, TicksDueDuringABoxComeOnceEachAfterIt)
{
    enum class Meanwhile { Nothing, Stopped, Restarted };
    const struct {
        const char* what;
        Meanwhile meanwhile;
        int afterRelease; // ticks of the second timer at the next turn
    } rows[] = {
        {"kept", Meanwhile::Nothing, 1},
        {"stopped meanwhile", Meanwhile::Stopped, 0},
        {"started afresh meanwhile", Meanwhile::Restarted, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        VirtualClock clock;
        std::vector<int> ticks(3, 0);
        std::vector<std::unique_ptr<TimerBackend>> timers;
        const int intervals[3] = {100, 300, 1};
        for (int i = 0; i < 3; ++i) {
            timers.push_back(clock.createTimer([&ticks, i] { ++ticks[i]; }));
            timers.back()->start(intervals[i]);
        }
        clock.beginModal();
        clock.advance(1000);
        if (row.meanwhile == Meanwhile::Stopped)
            timers[1]->stop();
        if (row.meanwhile == Meanwhile::Restarted)
            timers[1]->start(300);
        clock.endModal();
        // Nothing runs inside the handler that closed the box.
        EXPECT_EQ(ticks, (std::vector<int>{0, 0, 0}));
        clock.advance(0);
        EXPECT_EQ(ticks, (std::vector<int>{1, row.afterRelease, 1}));
        // The timers keep their own rhythm: the first is next due at 1100 ms.
        clock.advance(99);
        EXPECT_EQ(ticks[0], 1);
        clock.advance(1);
        EXPECT_EQ(ticks[0], 2);
    }
}

// A held timer leaves out the ticks before the hold's end and keeps its rhythm: the first tick
// after it is the one that would have come anyway. A hold with no end lasts until endHold(), and a
// start or a stop ends any hold.
TEST(HeldClock, HeldTicksAreLeftOutAndTheRhythmKept)
{
    enum class End { None, EndHold, Restart, Stop };
    const struct {
        const char* what;
        std::int64_t holdAt, until;
        End end;
        std::int64_t endAt;
        std::vector<std::int64_t> ticks; // times of the ticks up to 700 ms
    } rows[] = {
        {"until 350", 0, 350, End::None, 0, {400, 500, 600, 700}},
        {"until a tick's own time", 120, 300, End::None, 0, {100, 300, 400, 500, 600, 700}},
        {"with no end", 0, Timer::kUntilEnded, End::None, 0, {}},
        {"with no end, ended between ticks", 0, Timer::kUntilEnded, End::EndHold, 450, {500, 600, 700}},
        {"with no end, ended on a tick's time", 0, Timer::kUntilEnded, End::EndHold, 400, {500, 600, 700}},
        {"until 650, ended early", 0, 650, End::EndHold, 250, {300, 400, 500, 600, 700}},
        {"with no end, started again", 0, Timer::kUntilEnded, End::Restart, 250, {350, 450, 550, 650}},
        {"with no end, stopped", 0, Timer::kUntilEnded, End::Stop, 250, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        VirtualClock clock;
        clock.honourHolds(true);
        std::vector<std::int64_t> ticks;
        bool ended = false;
        Timer timer(clock, ended, true, 100);
        timer.onTimer = [&] { ticks.push_back(clock.nowMs()); };
        clock.advance(row.holdAt);
        timer.holdUntil(row.until);
        if (row.end != End::None) {
            clock.advance(row.endAt - row.holdAt);
            if (row.end == End::EndHold)
                timer.endHold();
            if (row.end == End::Restart)
                timer.setInterval(100);
            if (row.end == End::Stop)
                timer.setEnabled(false);
        }
        clock.advance(700 - clock.nowMs());
        EXPECT_EQ(ticks, row.ticks);
    }
    // Without holds honoured, every tick fires whatever the hold.
    VirtualClock clock;
    bool ended = false;
    int ticks = 0;
    Timer timer(clock, ended, true, 100);
    timer.onTimer = [&] { ++ticks; };
    timer.holdUntil(Timer::kUntilEnded);
    clock.advance(700);
    EXPECT_EQ(ticks, 7);
}

// A box that stays open while a second of game time passes, as a player reading it would.
class SlowBox final : public MessageBox {
public:
    explicit SlowBox(VirtualClock& clock) : m_clock(clock) {}
    void show(const QString& text) override
    {
        texts.append(text);
        ++open;
        maxOpen = std::max(maxOpen, open);
        const Clock::Modal modal(m_clock);
        m_clock.advance(1000);
        --open;
    }
    QStringList texts;
    int open = 0;
    int maxOpen = 0;

private:
    VirtualClock& m_clock;
};

TEST(ModalBox, TheGameWaitsBehindTheNotFoundBoxAndGoesOnAfterIt)
{
    // An empty opening script: the box shows, and the script stays open at its end.
    GameFolder game;
    game.scriptBytes(QStringLiteral("opn"), "");
    SilentServices services;
    VirtualClock& clock = services.clock;
    SlowBox box(clock);
    Frm frm(services.with(box, game.path()));
    frm.start();

    // Once from Load's new game, once from the first activation; never one over another.
    EXPECT_EQ(box.texts.size(), 2);
    EXPECT_EQ(box.maxOpen, 1);
    // The state the failed opening leaves, two seconds of ticks later.
    const FrmSnapshot state = frm.snapshot();
    EXPECT_EQ(state.text, QString());
    EXPECT_FALSE(state.panel);
    EXPECT_FALSE(state.timers[1].enabled);
    EXPECT_EQ(state.reader.PageLines, 1);
    EXPECT_EQ(state.gauges.Gauge, (std::array<std::int16_t, 3>{0, 0, 0}));

    // The text timer's kept tick reads the end of the script: the mini-game begins.
    clock.advance(0);
    EXPECT_TRUE(frm.snapshot().panel);
    EXPECT_TRUE(frm.snapshot().timers[1].enabled);
    EXPECT_EQ(box.texts.size(), 2);
}

// The music's loop check is no handler the box holds: a 0.1 s wave behind a box open for a
// second of game time is started again and again, and the text timer still waits for the box.
TEST(ModalBox, TheMusicLoopsOnBehindTheNotFoundBox)
{
    GameFolder game;
    game.scriptBytes(QStringLiteral("opn"), "");
    game.file(QStringLiteral("bgm.wav"), waveFile({WavePcm, 1, 8000, 8}, QByteArray(800, 1)).toStdString());
    SilentServices services;
    VirtualClock& clock = services.clock;
    SimulatedDevice music(clock);
    SlowBox box(clock);
    Frm frm(FrmServices{.clock = clock,
                        .random = services.random,
                        .messageBox = box,
                        .sound = music,
                        .programFolder = game.path(),
                        .countFrame = false});
    frm.start();
    // Two boxes of a second each: the first play, and about ten restarts in each.
    EXPECT_EQ(box.texts.size(), 2);
    EXPECT_GE(music.plays(), 1 + 2 * 9);
    EXPECT_EQ(frm.snapshot().musicMode, QStringLiteral("playing"));
    EXPECT_FALSE(frm.snapshot().panel);
}

TEST(ModalBox, ShowsInTheApplicationsFontOverTheGamesWindow)
{
    useJapaneseFont();
    VirtualClock clock;
    QtMessageBox box(clock);
    QWidget owner;
    box.setOwner(&owner);
    const auto shown = box.make(QStringLiteral("/game/txt/opn.dat not found"));
    EXPECT_EQ(shown->parentWidget(), &owner);
    EXPECT_EQ(shown->text(), QStringLiteral("/game/txt/opn.dat not found"));
    EXPECT_EQ(shown->buttons().size(), 1);
    EXPECT_EQ(shown->icon(), QMessageBox::NoIcon);
    const auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().family(), QApplication::font().family());
    if (!japaneseFontFamily().isEmpty()) {
        EXPECT_EQ(label->font().family(), japaneseFontFamily());
    }
}

} // namespace
} // namespace dorokan::test
