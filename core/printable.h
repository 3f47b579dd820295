// Text from a story's files made safe to print on a terminal.
#pragma once

#include <QString>

namespace dorokan {

// Control characters (C0, DEL and C1) as "\x1b", so that a name or line of a file can neither
// move the cursor nor erase or hide what is printed around it; all else unchanged.
QString escapedControls(const QString& text);

// JSON text with DEL and the C1 controls, which a JSON writer leaves as they are, written as
// "\u007f" and the like: the same value to a reader, and nothing a terminal acts on.
QString jsonWithControlsEscaped(const QString& json);

} // namespace dorokan
