// Deciding a script line's kind, shared by the reader and the story checker.
#include "story/line_kind.h"

namespace dorokan {

namespace {

bool begins(const QString& line, const char* word)
{
    return line.startsWith(QLatin1String(word));
}

} // namespace

ParsedLine classifyLine(const QString& line)
{
    // ">ive" and ">img" skip their fifth character whatever it is: it is meant to be a space.
    if (begins(line, "tugi"))
        return {LineKind::Tugi, {}};
    if (begins(line, ">ive"))
        return {LineKind::Ive, line.mid(5)};
    if (begins(line, "-"))
        return {LineKind::Dash, line.mid(1)};
    if (begins(line, ">end"))
        return {LineKind::End, {}};
    if (line.isEmpty())
        return {LineKind::Empty, {}};
    if (begins(line, ">img"))
        return {LineKind::Img, line.mid(5)};
    return {LineKind::Text, line};
}

bool endsPage(const QString& nextLine, int pageLines)
{
    return nextLine.isEmpty() || begins(nextLine, ">game") || begins(nextLine, ">end") || begins(nextLine, ">rek")
           || begins(nextLine, ">ive") || begins(nextLine, "tugi") || pageLines >= 4;
}

} // namespace dorokan
