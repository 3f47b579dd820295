// Test texts to code page 932 through the game's own encoder.
#include "tests/kit/cp932.h"

#include "story/cp932.h"

#include <stdexcept>

namespace dorokan::test {

std::string toCp932(const QString& text)
{
    auto bytes = encodeCp932(text);
    if (!bytes)
        throw std::runtime_error("text not in CP932");
    return *bytes;
}

} // namespace dorokan::test
