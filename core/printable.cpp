// Text from a story's files made safe to print on a terminal.
#include "core/printable.h"

#include <algorithm>

namespace dorokan {

namespace {

bool isControl(char16_t c)
{
    // DEL (0x7f) and the C1 range (0x80 to 0x9f) adjoin, so one range test takes both; U+00A0 is
    // the first character past it.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString escapedControls(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        // Tab and line feed are escaped too: "\n" becomes \x0a. Two digits always suffice, as the
        // highest control is 0x9f.
        if (isControl(c.unicode()))
            shown += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString jsonWithControlsEscaped(const QString& json)
{
    // C0 is left out on purpose: line breaks between JSON tokens must stay.
    const auto wide = [](QChar c) { return c.unicode() >= 0x7f && c.unicode() <= 0x9f; };
    if (std::none_of(json.begin(), json.end(), wide))
        return json;
    QString shown;
    shown.reserve(json.size() + 16);
    for (const QChar c : json) {
        if (wide(c))
            shown += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace dorokan
