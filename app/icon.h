// The game's icon: a spoon beside a freshly dug hole in a stone floor.
#pragma once

#include <QImage>

namespace dorokan {

// The window uses the 32 pixel icon; the larger ones are for desktop menus.
inline constexpr int iconSizes[] = {32, 64, 128, 256};

// The icon drawn at `size` pixels square, on a transparent background.
QImage drawIcon(int size);

} // namespace dorokan
