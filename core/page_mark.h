// The mark that follows the last line of a page: the reader writes it, the window's voice leaves it
// unspoken, the conveniences wait on it and the checker pages as the reader does.
#pragma once

#include <QChar>

namespace dorokan {

// U+25BC, a black down-pointing triangle.
inline constexpr QChar kPageMark(0x25BC);

} // namespace dorokan
