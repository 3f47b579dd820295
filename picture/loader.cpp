// Picture decoding through Qt's image reader.
#include "picture/loader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace dorokan {

namespace {

Expected<QImage> decode(QImageReader& reader, QSize limit)
{
    // The format comes from the bytes, so a PNG saved under a ".jpg" name shows too.
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return fail(QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
    if (qint64(full.width()) * full.height() > kMaxPicturePixels)
        return fail(QStringLiteral("picture too large: %1 x %2").arg(full.width()).arg(full.height()));
    if (limit.isValid() && !limit.isEmpty() && (full.width() > limit.width() || full.height() > limit.height()))
        reader.setScaledSize(full.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(QStringLiteral("not a readable picture: %1").arg(reader.errorString()));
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
