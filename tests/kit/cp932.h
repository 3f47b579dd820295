// Code page 932 bytes of a UTF-8 text, as the game's scripts are stored.
#pragma once

#include <QString>

#include <string>

namespace dorokan::test {

// Throws std::runtime_error for a character the code page has no place for: a test's own text.
std::string toCp932(const QString& text);

} // namespace dorokan::test
