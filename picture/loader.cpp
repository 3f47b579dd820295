// Picture decoding through Qt's image reader.
#include "picture/loader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace dorokan {

namespace {

// libjpeg-turbo decodes at 1/2, 1/4 and 1/8 of full size on its fast paths; at the other M/8
// scales that Qt picks to land just above the size asked for (3/8 for a 4000 x 3000 photograph
// on a 1080-line screen) it is slower than at 1/2, and Qt scales the rest smoothly anyway. So a
// JPEG is decoded at the smallest of those halvings that still covers the fitted size, and
// scaled from there. Whole numbers rounded down make Qt choose exactly that halving.
QSize jpegDecodeSize(QSize full, QSize fitted)
{
    QSize at = fitted;
    for (int shift = 1; shift <= 3; ++shift) {
        const QSize half(full.width() >> shift, full.height() >> shift);
        if (half.width() < fitted.width() || half.height() < fitted.height())
            break;
        at = half;
    }
    return at;
}

Expected<QImage> decode(QImageReader& reader, QSize limit)
{
    // The format comes from the bytes, so a PNG saved under a ".jpg" name shows too.
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return fail(QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
    if (qint64(full.width()) * full.height() > kMaxPicturePixels)
        return fail(QStringLiteral("picture too large: %1 x %2").arg(full.width()).arg(full.height()));
    QSize fitted;
    if (limit.isValid() && !limit.isEmpty() && (full.width() > limit.width() || full.height() > limit.height())) {
        fitted = full.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        const QSize decodeAt = reader.format() == "jpeg" ? jpegDecodeSize(full, fitted) : fitted;
        reader.setScaledSize(decodeAt);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
    // A GIF's reader reports the size of its first frame, yet the picture comes out at the size of
    // the GIF's whole screen; what came out is fitted too, so the limit holds whatever was reported.
    if (!fitted.isValid() && limit.isValid() && !limit.isEmpty()
        && (image.width() > limit.width() || image.height() > limit.height()))
        fitted = image.size().scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (fitted.isValid() && image.size() != fitted)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

Expected<QImage> loadPicture(const QString& path, QSize limit)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(QStringLiteral("file not found: %1").arg(path));
    QImageReader reader(path);
    return decode(reader, limit);
}

Expected<QImage> loadPictureData(const QByteArray& bytes, QSize limit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, limit);
}

} // namespace dorokan
