// The tests' pictures made to order and the parsed replay session.
#include "tests/support/game_folder.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dorokan::test {

QImage solid(QColor color, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

QByteArray jpegOf(const QImage& image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode a test JPEG");
    return bytes;
}

QByteArray withLastScanRepeated(const QByteArray& jpeg, int times)
{
    // The search runs from the back, so it finds the start-of-scan marker of the last scan. JPEG
    // data puts a zero after each 0xFF byte, so these marker pairs do not turn up inside a scan's
    // compressed data.
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (lastScan < 0 || end < lastScan)
        throw std::runtime_error("no scan in the test JPEG");
    // The copies take the scan's header and data and go in just before the end marker: with times
    // 2 the scan stands there three times in all, with 0 the file is unchanged.
    return jpeg.left(end) + jpeg.mid(lastScan, end - lastScan).repeated(times) + jpeg.mid(end);
}

QByteArray claimingSize(QByteArray jpeg, int w, int h)
{
    // A baseline frame header begins with FF C0, a progressive one with FF C2.
    qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        frame = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (frame < 0)
        throw std::runtime_error("no frame header in the test JPEG");
    // Past the marker (2 bytes), the length (2) and the sample precision (1) come height, then
    // width, high byte first: a height of 300 is written as 0x01, 0x2C.
    jpeg[frame + 5] = char(h >> 8);
    jpeg[frame + 6] = char(h & 0xff);
    jpeg[frame + 7] = char(w >> 8);
    jpeg[frame + 8] = char(w & 0xff);
    return jpeg;
}

QByteArray cutShort(const QByteArray& jpeg, double keptOfData)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (scan < 0)
        throw std::runtime_error("no scan in the test JPEG");
    // The header's length counts its own two bytes but not the marker, hence the 2: a length of 12
    // puts the data 14 bytes past the marker. Without uchar, a signed char of 0x80 or more would
    // spoil the sum.
    const qsizetype data = scan + 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
    return jpeg.left(data + qsizetype(double(jpeg.size() - data) * keptOfData));
}

QByteArray pngWithABrokenTextChunk(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode a test PNG");
    // After the signature (8 bytes) and the header chunk (25): a 4-byte "tEXt" chunk, keyword
    // "a", text "bc", with a checksum that is not its own.
    static const char kChunk[] = "\0\0\0\x04tEXta\0bc\x12\x34\x56\x78";
    // The length is given because the chunk holds zero bytes; the 1 taken off is the literal's own
    // terminator.
    png.insert(33, QByteArray(kChunk, sizeof kChunk - 1));
    return png;
}

Replay::Replay(const QString& folder, QSize screen, double dpi, std::optional<QMargins> frame,
               std::optional<double> scale)
{
    ReplayOptions o;
    o.gameFolder = folder;
    o.seed = 1;
    o.screen = screen;
    o.dpi = dpi;
    o.frame = frame;
    o.scale = scale;
    m_session = std::make_unique<ReplaySession>(o);
}

namespace {

// A line that does not parse fails the test but does not stop it; the caller gets an empty object.
QJsonObject parse(const QString& line)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

} // namespace

QJsonObject Replay::start()
{
    return parse(m_session->start());
}

QJsonObject Replay::apply(const QString& event)
{
    auto line = m_session->apply(event);
    EXPECT_TRUE(line.ok()) << event.toStdString() << ": " << (line.ok() ? "" : line.error().toStdString());
    return line.ok() ? parse(*line) : QJsonObject();
}

QJsonObject Replay::run(const QString& events)
{
    // Stays empty when there are no lines; a refused event does not stop the ones after it.
    QJsonObject last;
    for (const QString& e : events.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        last = apply(e.trimmed());
    return last;
}

} // namespace dorokan::test
