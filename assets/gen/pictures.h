// The bundled story's pictures, each drawn from shapes and gradients under the name the scripts use.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace dorokan::assetgen {

// Square suits the picture area, and 480 pixels is sharp on a large window yet stays small as JPEG.
inline constexpr int pictureSize = 480;

// The names a drawing exists for, in the order the story meets them.
QStringList pictureNames();

// The picture drawn for a name, or nothing when no drawing has that name.
std::optional<QImage> drawPicture(const QString& name);

} // namespace dorokan::assetgen
