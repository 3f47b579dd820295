// The screens players have beyond one monitor at 100 %, as rows: on each, the start-up test
// (start_up_test.cpp) and on some the driven window's drags and maximise requests
// (drags_test.cpp, maximise_test.cpp).
#include <gtest/gtest.h>

// After Qt and GoogleTest: Xlib's macros (None, Bool) would clash with their names.
#include "tests/window/window_fixture.h"

#include <vector>

namespace dorokan::test {
namespace {

// The screens players have beyond one monitor at 100 %: HiDPI at 200 % and 150 %, by Xft.dpi
// (what a desktop's scale setting writes) and by QT_SCALE_FACTOR; two monitors with the primary
// one on the right, of one size and of two; a 32:9 ultrawide and a 5:4 screen.
std::vector<Setting> screensAt(const WmRow& wm)
{
    return {
        Setting{wm, {3200, 1800}, "xft192", 192, {}, 2.0},
        Setting{wm, {2560, 1440}, "xft144", 144, {}, 1.5},
        Setting{wm, {3200, 1800}, "qtscale2", 0, {"QT_SCALE_FACTOR=2"}, 2.0},
        Setting{wm, {1920, 1080}, "qtscale1_5", 0, {"QT_SCALE_FACTOR=1.5"}, 1.5},
        Setting{wm, {3200, 1800}, "screenscale2", 0, {"QT_SCREEN_SCALE_FACTORS=2"}, 2.0},
        // The primary monitor at 200 %, the other at 100 %.
        Setting{wm,
                {3200, 900},
                "primaryright200",
                0,
                {"QT_SCREEN_SCALE_FACTORS=DOROKAN-0=2;DOROKAN-1=1"},
                2.0,
                {QRect(1600, 0, 1600, 900), QRect(0, 0, 1600, 900)}},
        Setting{wm, {3200, 900}, "primaryright", 0, {}, 1.0, {QRect(1600, 0, 1600, 900), QRect(0, 0, 1600, 900)}},
        Setting{
            wm, {3200, 1080}, "primaryright1920", 0, {}, 1.0, {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}},
        Setting{wm, {3840, 1080}, "", 0, {}, 1.0, {}, 1512},
        Setting{wm, {1280, 1024}},
    };
}

std::vector<Setting> everyScreen()
{
    std::vector<Setting> out;
    for (const WmRow* wm : {&kOpenbox, &kMutter, &kKwin}) {
        const auto rows = screensAt(*wm);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

// A corner drag and a maximise on HiDPI and on two monitors.
std::vector<Setting> drivenScreens()
{
    std::vector<Setting> out;
    for (const WmRow* wm : {&kOpenbox, &kMutter})
        for (const Setting& s : screensAt(*wm))
            if (s.label == "xft192" || s.label == "qtscale1_5" || s.label == "primaryright")
                out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Screens, RealWindow, testing::ValuesIn(everyScreen()), settingName);
INSTANTIATE_TEST_SUITE_P(Screens, DrivenWindow, testing::ValuesIn(drivenScreens()), settingName);

} // namespace
} // namespace dorokan::test
