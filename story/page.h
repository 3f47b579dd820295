// The page being built on the message text: its lines, the page-end test, the mark and the clearing
// of lines, as the reader shows them and the story checker lays them out.
#pragma once

#include <QString>

#include <cstdint>

namespace dorokan {

class Page {
public:
    // A new script's page: the blank line SayOpen leaves counts as its first.
    void startScript() { PageLines = 1; }
    // An empty line clears the text (the caller clears the label) and the count, not the mark.
    void emptyLine() { PageLines = 0; }

    // A text line shown below shownText, the message text as it stands, told by the line after it
    // whether it ends its page. Returns the new message text; the mark follows it when it does.
    QString textLine(const QString& shownText, const QString& line, const QString& nextLine);

    // Whether the last text line ended its page: the next one starts a page of its own.
    bool ended() const;
    const QString& mark() const { return Mark; }
    std::uint8_t pageLines() const { return PageLines; }

private:
    QString Mark;
    std::uint8_t PageLines = 0;
};

} // namespace dorokan
