// The page rule, shared by the reader and the story checker.
#include "story/page.h"

#include "core/page_mark.h"
#include "story/line_kind.h"

namespace dorokan {

QString Page::textLine(const QString& shownText, const QString& line, const QString& nextLine)
{
    // A page that ended is replaced by the next one, not added to.
    const QString base = ended() ? QString() : shownText;
    const bool pageEnds = endsPage(nextLine, PageLines);
    if (pageEnds) {
        Mark = QString(kPageMark);
        PageLines = 0;
    } else {
        Mark = QString();
    }
    PageLines = static_cast<std::uint8_t>(PageLines + 1);
    return base + QStringLiteral("\r\n") + line + Mark;
}

bool Page::ended() const
{
    return Mark == QString(kPageMark);
}

} // namespace dorokan
