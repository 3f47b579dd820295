// Decoding a picture file, by its content, at no more than the size it can ever be shown at.
#pragma once

#include "core/expected.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace dorokan {

// Pictures whose header claims more pixels than this are refused rather than allocated.
inline constexpr qint64 kMaxPicturePixels = 128LL * 1024 * 1024;

// A picture larger than limit in either direction is decoded at a reduced size that fits it
// (a decoder that can scale while decoding does so). An empty limit decodes at full size.
Expected<QImage> loadPicture(const QString& path, QSize limit);
Expected<QImage> loadPictureData(const QByteArray& bytes, QSize limit);

} // namespace dorokan
