// The game's Booleans are 16-bit: True is -1, False is 0.
#pragma once

#include <cstdint>

namespace dorokan {

inline constexpr std::int16_t True = -1;
inline constexpr std::int16_t False = 0;

} // namespace dorokan
