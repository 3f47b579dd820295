// Walks a wave file's chunks far enough to know its format and the size of its sound.
#include "music/wave_header.h"

#include <QIODevice>

#include <algorithm>
#include <optional>

namespace dorokan {

namespace {

std::uint16_t le16(const char* p)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0])
                                      | static_cast<std::uint8_t>(p[1]) << 8);
}

std::uint32_t le32(const char* p)
{
    return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

} // namespace

Expected<WaveHeader> readWaveHeader(QIODevice& file)
{
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a RIFF wave file"));

    WaveHeader header;
    bool haveFormat = false;
    std::optional<std::uint64_t> dataBytes;
    while (!haveFormat || !dataBytes) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const std::uint32_t size = le32(chunk.constData() + 4);
        const qint64 body = file.pos();
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(std::min<std::uint32_t>(size, 16));
            if (size < 16 || fmt.size() < 16)
                return fail(QStringLiteral("the format chunk is too short"));
            header.formatTag = le16(fmt.constData());
            header.channels = le16(fmt.constData() + 2);
            header.sampleRate = le32(fmt.constData() + 4);
            header.byteRate = le32(fmt.constData() + 8);
            header.blockAlign = le16(fmt.constData() + 12);
            header.bitsPerSample = le16(fmt.constData() + 14);
            haveFormat = true;
        } else if (chunk.startsWith("data")) {
            const qint64 held = std::max<qint64>(0, file.size() - body);
            dataBytes = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(held));
        }
        // Chunks are padded to an even length.
        if (!file.seek(body + size + (size & 1)))
            break;
    }
    if (!haveFormat)
        return fail(QStringLiteral("no format chunk"));
    if (!dataBytes)
        return fail(QStringLiteral("no data chunk"));
    if (header.channels == 0 || header.sampleRate == 0 || header.byteRate == 0)
        return fail(QStringLiteral("the format chunk gives no byte rate"));
    header.dataBytes = *dataBytes;
    return header;
}

} // namespace dorokan
