// The proportional layout's computations, free of any window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dorokan {

// The outer height that keeps a window of this outer width at 2:1: 4 x R(W / 8) twips, R rounding
// half to even. Worked in a wide integer so that a very wide screen keeps the shape too.
inline std::int64_t outerHeightForWidth(double widthTwips)
{
    return 4 * static_cast<std::int64_t>(std::nearbyint(widthTwips / 8.0));
}

// The font size of the text and the panel for a window of this outer height, in points.
inline int fontSizeForHeight(double heightTwips)
{
    return static_cast<int>(std::floor(heightTwips / 100.0 / 6.0)) + 2;
}

// The window's outer width at start-up: seven tenths of the screen, worked in single precision.
inline double startWidth(double screenWidthTwips)
{
    return static_cast<float>(screenWidthTwips) / 10.0f * 7.0f;
}

// Below this outer height the controls keep their previous layout.
inline constexpr double kMinLayoutHeight = 800.0;

// Whether seven tenths of the screen's width would make a 2:1 window taller than the screen:
// wider than 20:7 (32:9, 32:10 ultrawides), where the title bar would be above the top.
inline bool tooWideForStartWidth(double screenWidth, double screenHeight)
{
    return screenWidth * 7.0 > screenHeight * 20.0;
}

// The window's outer width at start-up on this screen, in twips that make whole pixels of
// twipsPerPixel. Up to 20:7, seven tenths of the screen's width; on a wider screen the largest
// 2:1 window whose outer height, as Resize makes it from the width, is at most seven tenths of
// the screen's height: the same share of the screen, the other way.
inline double startWidth(double screenWidthTwips, double screenHeightTwips, double twipsPerPixel)
{
    if (!tooWideForStartWidth(screenWidthTwips, screenHeightTwips) || !(twipsPerPixel > 0))
        return startWidth(screenWidthTwips);
    const double mostPx = std::floor(static_cast<float>(screenHeightTwips) / 10.0f * 7.0f / twipsPerPixel + 1e-9);
    const auto heightPx = [&](double widthPx) {
        return std::nearbyint(double(outerHeightForWidth(widthPx * twipsPerPixel)) / twipsPerPixel);
    };
    double widthPx = 2 * mostPx + 2;
    while (widthPx > 0 && heightPx(widthPx) > mostPx)
        --widthPx;
    return std::max(0.0, widthPx) * twipsPerPixel;
}

} // namespace dorokan
