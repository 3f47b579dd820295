// What a script line is: a line command with its argument, an empty line or a text line.
#pragma once

#include <QString>

namespace dorokan {

enum class LineKind {
    Tugi,  // "tugi": hands control to the mini-game
    Ive,   // ">ive": opens the script named by the argument
    Dash,  // "-": shows the picture named by the argument, or blanks the area when there is none
    End,   // ">end": a new game
    Empty, // no characters at all
    Img,   // ">img": shows the named picture, or repaints the last one when there is no name
    Text,  // anything else, shown as it stands
};

struct ParsedLine {
    LineKind kind = LineKind::Text;
    // The picture or script name; for a text line the whole line, otherwise empty.
    QString argument;
};

// The first kind that matches, in the order the reader tests them. The comparison is exact and
// starts at the first character, so "TUGI" or " >ive x" are text lines.
ParsedLine classifyLine(const QString& line);

// Whether a text line ends its page, told by the line after it (the end of the file reads as
// "tugi") and by the reader's count of the page's lines before this one: the next line is empty
// or begins with a word that ends pages (">game", ">end", ">rek", ">ive", "tugi"), or the count
// is 4 or more.
bool endsPage(const QString& nextLine, int pageLines);

} // namespace dorokan
