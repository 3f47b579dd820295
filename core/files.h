// Paths and files of the story folder, opened so that no file of it can hang, flood or escape.
#pragma once

#include "core/expected.h"

#include <QByteArray>
#include <QString>

namespace dorokan {

// The text of a path given as the system's bytes, when it names the same bytes again; Qt would
// otherwise turn bytes that are not UTF-8 into U+FFFD and open another path, or none.
Expected<QString> pathText(const QByteArray& native);

// The folder the running program lies in (its real path), as text.
Expected<QString> programFolder();

} // namespace dorokan
