// Builds wave files byte by byte, little-endian as RIFF wants.
#include "tests/kit/wave.h"

#include <QFile>

namespace dorokan::test {

void put16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

QByteArray waveFile(const WaveFormat& format, const QByteArray& data)
{
    QByteArray out = "RIFF";
    put32(out, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, format.tag);
    put16(out, format.channels);
    put32(out, format.rate);
    put32(out, format.rate * static_cast<std::uint32_t>(format.frameBytes()));
    put16(out, static_cast<std::uint16_t>(format.frameBytes()));
    put16(out, format.bits);
    out += "data";
    put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    return out;
}

QByteArray repeatedFrames(const QByteArray& frame, int frames)
{
    return frame.repeated(frames);
}

QByteArray countingStereoFrames(int frames)
{
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        put16(out, static_cast<std::uint16_t>(1000 + i % 20000));
        put16(out, static_cast<std::uint16_t>(-1000 - i % 20000));
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace dorokan::test
