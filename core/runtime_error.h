// The game's own run-time error: a step of the game's rules that cannot go on.
#pragma once

#include <stdexcept>

namespace dorokan {

// Raised by the toolkit or the game's rules where the game ends a step quietly or answers with a
// message of its own. Anything else that escapes a handler is a fault in the program.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace dorokan
