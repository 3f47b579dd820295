// The window's negotiation over its size and place, desktop by desktop: each row is the sequence
// of what a window system reported in the real window's runs, and what the window ends with.
//
// A new desktop's quirk is a row: run the game there with QT_LOGGING_RULES="qt.qpa.*=true" (or
// read the X server's ConfigureNotify and _NET_WM_STATE), write what the window system reported,
// in order, as steps (show, look, put, resize, states, frameSeen, wait), and what the window must
// end with; where the row fails, the rule in WindowNegotiation changes, and every other row still
// holds.
#include "toolkit/window_negotiation.h"

#include "core/runtime_error.h"

#include <gtest/gtest.h>

#include <QString>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dorokan {
namespace {

// The window system and the game around the negotiation. What is asked is written to the log; a
// window system that grants requests puts the window where it was asked at once, and Qt hears of
// it as it does of a configure event. The game answers every layout as its Resize does: the outer
// height half the width, centred on the screen, where the window may be sized.
class Rig final : public WindowNegotiation::Requests {
public:
    Rig(ScreenInfo screen, bool wayland) : m_screen(screen), talks(m_screen, *this, true, !wayland) {}

    QRect qtGeometry() const override { return qt; }
    void askQt(QRect r) override
    {
        log += "qt " + text(r) + "; ";
        qt = r;
        if (grants)
            system = talks.fromQt(r);
    }
    void askSystem(QRect client) override
    {
        log += "system " + text(client) + "; ";
        if (grants) {
            system = client;
            qt = talks.toQt(client);
        }
    }
    void leaveKeptStates(bool windowManager) override
    {
        log += windowManager ? "leave+wm; " : "leave; ";
        ++leaves;
        if (leavesGranted) {
            system = beforeKept;
            qt = talks.toQt(system);
        }
    }
    void layOut(QSize clientQt) override
    {
        log += "layout " + text(clientQt) + "; ";
        laidOut = clientQt;
        try {
            const QSize outer = talks.outer().size();
            talks.setOuterSize(QSize(outer.width(), outer.width() / 2));
            const QSize s = talks.outer().size();
            talks.setOuterPlace(
                QPoint((m_screen.size.width() - s.width()) / 2, (m_screen.size.height() - s.height()) / 2));
        } catch (const RuntimeError&) {
            // A size the window system keeps, or a compositor that places the window itself.
        }
    }
    void followScreen(QPoint) override {}

    static std::string text(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }
    static std::string text(QRect r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + text(r.size());
    }

    ScreenInfo m_screen;
    WindowNegotiation talks;
    QRect qt;         // where Qt believes the client area is
    QRect system;     // where the window system has it
    QRect beforeKept; // where the window manager puts it back on leaving maximised or fullscreen
    bool grants = true;
    bool leavesGranted = true;
    int leaves = 0;
    QSize laidOut;
    std::string log;
    qint64 now = 0;
};

using Step = std::function<void(Rig&)>;

// The window shown with the frame Qt knows so far.
Step show(QMargins frame = {})
{
    return [=](Rig& r) {
        r.talks.showing();
        r.talks.show(frame);
    };
}
// An X server's look, ms after the one before, at the window where the window system has it or
// where the row says.
Step look(qint64 ms, QMargins frame, bool maximized = false, bool fullscreen = false, bool button = false)
{
    return [=](Rig& r) {
        r.now += ms;
        r.talks.looked({r.system, frame, maximized, fullscreen, button}, r.now);
    };
}
// The window system puts the client area here itself (a drag, a tile, a maximise).
Step put(QRect client)
{
    return [=](Rig& r) {
        r.beforeKept = r.system;
        r.system = client;
    };
}
Step refuse()
{
    return [](Rig& r) {
        r.grants = false;
        r.leavesGranted = false;
    };
}
Step grant()
{
    return [](Rig& r) {
        r.grants = true;
        r.leavesGranted = true;
    };
}
// Qt's resize (Wayland: the compositor's configure), with Qt's state and the compositor's tiling.
Step resize(QSize clientQt, bool kept = false, bool tiled = false, bool maximized = false)
{
    return [=](Rig& r) {
        r.qt.setSize(clientQt);
        r.talks.resized({clientQt, kept, maximized, tiled, false, r.now});
    };
}
// The desktop offers a maximise the window cannot refuse (a button it draws anyway), over a work
// area with a panel along the bottom.
Step maximiseOffered(QRect workArea = QRect(0, 0, 1600, 870))
{
    return [=](Rig& r) {
        r.talks.setLargestOnMaximise(true);
        r.talks.setWorkArea(workArea);
    };
}
Step states(bool kept)
{
    return [=](Rig& r) { r.talks.statesApplied(kept, false, r.now); };
}
// Time passes with nothing reported (the player, a while later, leaves a state).
Step wait(qint64 ms)
{
    return [=](Rig& r) { r.now += ms; };
}
Step frameSeen(QMargins frame)
{
    return [=](Rig& r) { r.talks.frameSeen(frame); };
}

struct Row {
    const char* desktop;
    bool wayland;
    double scale;
    std::vector<Step> steps;
    // What the window ends with: its outer geometry, whether it holds a size the window system
    // keeps, the client area last laid out for (Qt's pixels), how often it asked to leave a
    // kept state, and what its last step asked for.
    QRect outer;
    bool held;
    QSize laidOut;
    int leaves;
    std::string lastAsked;
};

// Openbox's frame: the title bar and a pixel around.
const QMargins kOpenbox(1, 25, 1, 1);
// Qt's own Wayland decoration, drawn inside the surface.
const QMargins kBradient(3, 30, 3, 3);

const Row kRows[] = {
    {"openbox: the frame comes after mapping, the outer size stays the game's",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox)},
     QRect(240, 170, 1120, 560),
     false,
     QSize(1118, 534),
     0,
     "layout 1118x534; "},
    {"openbox: a corner drag is answered once the button is let go, 2:1 and centred",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(241, 195, 1268, 600)),
      look(50, kOpenbox, false, false, true), look(50, kOpenbox), look(50, kOpenbox), look(50, kOpenbox)},
     QRect(165, 132, 1270, 635),
     false,
     QSize(1268, 609),
     0,
     ""},
    {"metacity: a size it settles on unasked is asked away from no more than twice, then taken",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox), refuse(), put(QRect(241, 195, 1000, 300)), look(50, kOpenbox),
      look(50, kOpenbox), look(50, kOpenbox), look(300, kOpenbox), look(300, kOpenbox), look(50, kOpenbox)},
     QRect(240, 170, 1002, 326),
     true,
     QSize(1000, 300),
     0,
     ""},
    {"i3: the tile is taken after two asks, laid out in, and asked no more",
     false,
     1.0,
     {show(), refuse(), put(QRect(0, 20, 1600, 880)), look(50, {}), look(50, {}), look(50, {}), look(300, {}),
      look(300, {}), look(50, {})},
     QRect(0, 20, 1600, 880),
     true,
     QSize(1600, 880),
     0,
     ""},
    {"i3: floated out of the tile, the next size it gets is made 2:1 and centred",
     false,
     1.0,
     {show(), refuse(), put(QRect(0, 20, 1600, 880)), look(50, {}), look(50, {}), look(300, {}), look(300, {}), grant(),
      put(QRect(400, 150, 800, 600)), look(50, {}), look(50, {}), look(50, {}), look(50, {})},
     QRect(400, 250, 800, 400),
     false,
     QSize(800, 400),
     0,
     ""},
    {"mutter: maximised, asked to leave once, back to the size it had",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(0, 25, 1600, 875)), look(50, kOpenbox, true),
      look(50, kOpenbox), look(50, kOpenbox)},
     QRect(240, 170, 1120, 560),
     false,
     QSize(1118, 534),
     1,
     ""},
    {"xfwm4: maximised across only is left as well",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(0, 195, 1600, 534)), look(50, kOpenbox, true),
      look(50, kOpenbox), look(50, kOpenbox)},
     QRect(240, 170, 1120, 560),
     false,
     QSize(1118, 534),
     1,
     ""},
    {"a window manager that keeps fullscreen: asked twice, a moment apart, then held",
     false,
     1.0,
     {show(), look(50, kOpenbox), look(50, kOpenbox), refuse(), put(QRect(0, 0, 1600, 900)), look(50, {}, false, true),
      look(50, {}, false, true), look(300, {}, false, true), look(300, {}, false, true), look(50, {}, false, true)},
     QRect(0, 0, 1600, 900),
     true,
     QSize(1600, 900),
     2,
     ""},
    {"openbox at 200 %: an odd client height goes to the X server exactly, past Qt's rounding",
     false,
     2.0,
     {show(), look(50, kOpenbox)},
     QRect(480, 340, 2240, 1120),
     false,
     QSize(1120, 560),
     0,
     "qt 241,183 1119x547; system 481,365 2238x1094; "},
    {"weston kiosk: fullscreen kept, asked once to leave, the kiosk's size laid out in",
     true,
     1.0,
     {show(), resize(QSize(1600, 900), true), resize(QSize(1600, 900), true)},
     QRect(0, 0, 1600, 900),
     true,
     QSize(1600, 900),
     1,
     ""},
    {"weston: kept fullscreen draws no decoration, and the layout has the whole surface",
     true,
     1.0,
     {show(kBradient), resize(QSize(1600, 900), true), frameSeen({})},
     QRect(0, 0, 1600, 900),
     true,
     QSize(1600, 900),
     1,
     ""},
    {"weston: out of kept fullscreen, the decoration back, the client area asked for without it",
     true,
     1.0,
     {show(kBradient), resize(QSize(1600, 900), true), frameSeen({}), states(false), frameSeen(kBradient)},
     QRect(0, 0, 1120, 560),
     false,
     QSize(1114, 527),
     1,
     "qt 3,30 1114x527; layout 1114x527; "},
    {"weston: a floating window's own request comes back and is not answered",
     true,
     1.0,
     {show(kBradient), resize(QSize(1114, 527))},
     QRect(0, 0, 1120, 560),
     false,
     QSize(1114, 527),
     0,
     ""},
    {"weston: a compositor's resize of a floating window is answered 2:1",
     true,
     1.0,
     {show(kBradient), resize(QSize(1394, 570))},
     QRect(0, 0, 1400, 700),
     false,
     QSize(1394, 667),
     0,
     "layout 1394x570; qt 3,30 1394x667; layout 1394x667; "},
    {"sway floating: leaving fullscreen goes back to the size it had",
     true,
     1.0,
     {show(), resize(QSize(1600, 900), true), states(false)},
     QRect(0, 0, 1120, 560),
     false,
     QSize(1120, 560),
     1,
     "qt 0,0 1120x560; layout 1120x560; "},
    {"sway: a tile is taken at once and asked nothing",
     true,
     1.0,
     {show(), resize(QSize(800, 900), false, true)},
     QRect(0, 0, 800, 900),
     true,
     QSize(800, 900),
     0,
     "layout 800x900; "},
    {"sway: fullscreen from a tile gives the tile back, with no request of the game's",
     true,
     1.0,
     {show(), resize(QSize(800, 900), false, true), resize(QSize(1600, 900), true), states(false)},
     QRect(0, 0, 800, 900),
     true,
     QSize(800, 900),
     1,
     "qt 0,0 800x900; layout 800x900; "},
    {"GNOME Shell: the half-screen tile comes back with its resize before the state",
     true,
     1.0,
     {show(kBradient), resize(QSize(800, 870), false, true), resize(QSize(1600, 900), true),
      resize(QSize(800, 870), false, true), states(false)},
     QRect(0, 0, 806, 903),
     true,
     QSize(800, 870),
     1,
     ""},
    {"kwin_x11: a maximise it offers anyway ends in the largest 2:1 window in the work area",
     false,
     1.0,
     {maximiseOffered(), show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(1, 25, 1598, 844)),
      look(50, kOpenbox, true), look(50, kOpenbox), look(50, kOpenbox)},
     QRect(0, 50, 1600, 800),
     false,
     QSize(1598, 774),
     1,
     ""},
    {"kwin_x11: the next maximise gives the size back that the window had before",
     false,
     1.0,
     {maximiseOffered(), show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(1, 25, 1598, 844)),
      look(50, kOpenbox, true), look(50, kOpenbox), look(50, kOpenbox), put(QRect(1, 25, 1598, 844)),
      look(50, kOpenbox, true), look(50, kOpenbox), look(50, kOpenbox)},
     QRect(240, 170, 1120, 560),
     false,
     QSize(1118, 534),
     2,
     ""},
    {"a window manager that keeps its maximise: the largest asked for, then the kept size held",
     false,
     1.0,
     {maximiseOffered(), show(), look(50, kOpenbox), look(50, kOpenbox), refuse(), put(QRect(1, 25, 1598, 844)),
      look(50, kOpenbox, true), look(50, kOpenbox, true), look(50, kOpenbox, true), look(300, kOpenbox, true),
      look(300, kOpenbox, true), look(50, kOpenbox, true)},
     QRect(0, 0, 1600, 870),
     true,
     QSize(1598, 844),
     3,
     ""},
    {"openbox: the size it restores after the maximise, late, gives way to the largest",
     false,
     1.0,
     {maximiseOffered(), show(), look(50, kOpenbox), look(50, kOpenbox), put(QRect(1, 25, 1598, 844)),
      look(50, kOpenbox, true), put(QRect(241, 195, 1118, 534)), look(50, kOpenbox), look(50, kOpenbox),
      look(50, kOpenbox)},
     QRect(0, 50, 1600, 800),
     false,
     QSize(1598, 774),
     1,
     ""},
    {"openbox at 200 %: Qt's rounding of the largest window, held, still gives the size back",
     false,
     2.0,
     {maximiseOffered(QRect(0, 0, 3200, 1800)), show(), look(50, kOpenbox), look(50, kOpenbox),
      put(QRect(1, 25, 3198, 1774)), look(50, kOpenbox, true), look(50, kOpenbox), refuse(),
      put(QRect(1, 125, 3198, 1573)), look(50, kOpenbox), look(50, kOpenbox), look(300, kOpenbox), look(300, kOpenbox),
      look(50, kOpenbox), grant(), put(QRect(1, 25, 3198, 1774)), look(50, kOpenbox, true), look(50, kOpenbox),
      look(50, kOpenbox)},
     QRect(480, 340, 2240, 1120),
     false,
     QSize(1119, 547),
     2,
     ""},
    {"weston: the maximise button of Qt's decoration ends in the largest 2:1 window",
     true,
     1.0,
     {maximiseOffered(), show(kBradient), resize(QSize(1594, 837), true, false, true), states(false)},
     QRect(0, 0, 1600, 800),
     false,
     QSize(1594, 767),
     1,
     "qt 3,30 1594x767; layout 1594x767; "},
    {"weston: a maximise it keeps is laid out in, and left by the player gives the size from before",
     true,
     1.0,
     {maximiseOffered(QRect(0, 32, 1600, 868)), show(kBradient), resize(QSize(1594, 835), true, false, true),
      wait(5000), resize(QSize(1114, 527), true, false, true), states(false)},
     QRect(0, 0, 1120, 560),
     false,
     QSize(1114, 527),
     2,
     "system 3,30 1114x527; layout 1114x527; "},
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.desktop;
}

class Desktops : public testing::TestWithParam<Row> {};

TEST_P(Desktops, EndAsTheWindowTestsSaw)
{
    const Row& row = GetParam();
    ScreenInfo screen;
    screen.size = QSize(1600, 900) * row.scale;
    screen.scale = row.scale;
    Rig rig(screen, row.wayland);
    // The game's start: 2:1, seven tenths of the screen's width, centred.
    const QSize start = QSize(1120, 560) * row.scale;
    rig.talks.setOuterSize(start);
    if (!row.wayland)
        rig.talks.setOuterPlace(
            QPoint((screen.size.width() - start.width()) / 2, (screen.size.height() - start.height()) / 2));
    for (const Step& step : row.steps) {
        rig.log.clear();
        step(rig);
    }
    EXPECT_EQ(Rig::text(rig.talks.outer()), Rig::text(row.outer));
    EXPECT_EQ(rig.talks.held(), row.held);
    EXPECT_EQ(Rig::text(rig.laidOut), Rig::text(row.laidOut));
    EXPECT_EQ(rig.leaves, row.leaves);
    EXPECT_EQ(rig.log, row.lastAsked);
}

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.desktop; *c != '\0' && *c != ':'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(WindowNegotiation, Desktops, testing::ValuesIn(kRows), rowName);

// What the game may not do while the window system holds its size, or where it places the window.
TEST(WindowNegotiationRules, AHeldWindowIsNeitherSizedNorMovedAndWaylandPlacesItself)
{
    ScreenInfo screen;
    screen.size = QSize(1600, 900);
    Rig x(screen, false);
    EXPECT_NO_THROW(x.talks.setOuterPlace(QPoint(10, 10)));
    Rig w(screen, true);
    EXPECT_THROW(w.talks.setOuterPlace(QPoint(10, 10)), RuntimeError);
    w.talks.showing();
    w.talks.show({});
    w.talks.resized({QSize(800, 900), false, false, true, false});
    ASSERT_TRUE(w.talks.held());
    EXPECT_THROW(w.talks.setOuterSize(QSize(1000, 500)), RuntimeError);
    w.talks.minimizedChanged(true);
    EXPECT_THROW(w.talks.setOuterSize(QSize(1000, 500)), RuntimeError);
}

} // namespace
} // namespace dorokan
