// Builds the test waves byte by byte, little-endian as RIFF wants.
#include "tests/music/test_waves.h"

#include <QFile>

namespace dorokan::test {

namespace {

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

} // namespace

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

namespace dorokan::test {

const std::vector<WaveCase>& waveCases()
{
    static const std::vector<WaveCase> cases = {
        {"8-bit mono 48 kHz", {WavePcm, 1, 48000, 8}, QByteArray("\xc0", 1), 4800, 100, 16384, 16384},
        {"16-bit stereo 48 kHz", {WavePcm, 2, 48000, 16}, QByteArray("\x00\x20\x00\xe0", 4), 4800, 100,
         8192, -8192},
        {"24-bit mono 48 kHz", {WavePcm, 1, 48000, 24}, QByteArray("\x00\x00\x40", 3), 2400, 50, 16384,
         16384},
        {"float stereo 48 kHz", {WaveFloat, 2, 48000, 32}, QByteArray("\x00\x00\x00\x3f\x00\x00\x00\xbf", 8),
         2400, 50, 16383, -16383},
        {"16-bit mono 96 kHz", {WavePcm, 1, 96000, 16}, QByteArray("\x00\x10", 2), 9600, 100, 4096, 4096},
        {"16-bit stereo 44.1 kHz", {WavePcm, 2, 44100, 16}, QByteArray("\x00\x20\x00\xe0", 4), 4410, 100,
         8192, -8192},
        // 1000 frames at 11025 Hz last 90.7 ms.
        {"8-bit mono 11025 Hz", {WavePcm, 1, 11025, 8}, QByteArray("\xa0", 1), 1000, 91, 8192, 8192},
    };
    return cases;
}

} // namespace dorokan::test
