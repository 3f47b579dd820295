// Builds wave files byte by byte, little-endian as RIFF wants.
#include "assets/wave/wave_file.h"

namespace dorokan::wave {

void put16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v)
{
    // The low half goes first, so 0x12345678 is written as the bytes 78 56 34 12.
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

QByteArray chunk(const char* fourcc, const QByteArray& body)
{
    // Exactly four bytes are read from fourcc, so a shorter code must carry its own trailing
    // space, as "fmt " does.
    QByteArray out(fourcc, 4);
    // The length leaves out the pad: a body of 3 bytes records 3 but takes up 12 bytes with its
    // header.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out += '\0';
    return out;
}

QByteArray riff(const QByteArray& chunks)
{
    QByteArray out = "RIFF";
    // The 4 counts "WAVE"; "RIFF" and this size field are not counted.
    put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

QByteArray fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                   std::uint16_t bits)
{
    QByteArray out;
    put16(out, tag);
    put16(out, channels);
    put32(out, rate);
    // For 44100 Hz 16-bit mono this is 44100 * 2 = 88200.
    put32(out, rate * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    return out;
}

QByteArray waveFile(const WaveFormat& format, const QByteArray& data)
{
    QByteArray chunks = chunk("fmt ", fmtBody(format.tag, format.channels, format.rate,
                                              static_cast<std::uint16_t>(format.frameBytes()), format.bits));
    // Assembled by hand because chunk() would pad odd data.
    chunks += "data";
    put32(chunks, static_cast<std::uint32_t>(data.size()));
    chunks += data;
    return riff(chunks);
}

} // namespace dorokan::wave
