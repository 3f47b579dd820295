// The proportional layout's computations, free of any window.
#pragma once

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

} // namespace dorokan
