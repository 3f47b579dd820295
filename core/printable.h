// Text from a story's files made safe to print on a terminal.
#pragma once

#include <QString>

namespace dorokan {

// Control characters (C0, DEL and C1) as "\x1b", so that a name or line of a file can neither
// move the cursor nor erase or hide what is printed around it; all else unchanged.
QString escapedControls(const QString& text);

} // namespace dorokan
