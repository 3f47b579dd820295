// Code page 932 (Windows Shift-JIS) to text, as Windows decodes it.
#pragma once

#include <QString>

#include <string_view>
#include <vector>

namespace dorokan {

struct DecodedLine {
    QString text;
    // 1-based byte columns where a byte sequence was not valid code page 932.
    std::vector<int> invalidColumns;
};

// A sequence that is not valid code page 932 becomes U+FFFD and the rest comes through.
DecodedLine decodeCp932(std::string_view bytes);

// The same, when only the text matters.
inline QString cp932ToText(std::string_view bytes)
{
    return decodeCp932(bytes).text;
}

} // namespace dorokan
