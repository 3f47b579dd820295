// Paths of the story folder's files named by a script: scripts and pictures alike.
#pragma once

#include <QString>

#include <optional>

namespace dorokan {

// The file for a name inside a folder: a backslash in the name is a folder separator, as story
// files were written on Windows. A name that would reach outside the folder (absolute, or ".."
// climbing out of it) has no file there.
std::optional<QString> fileInFolder(const QString& folder, const QString& name, const QString& suffix);

// The same path as the player should see it named, whether or not it lies inside; a name longer
// than kShownNameLength characters shows its beginning and "…".
inline constexpr qsizetype kShownNameLength = 200;
QString joinedPath(const QString& folder, const QString& name, const QString& suffix);

} // namespace dorokan
