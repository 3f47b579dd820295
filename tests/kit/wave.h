// Wave files made by the tests, benchmarks and fuzz targets themselves, byte by byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace dorokan::test {

enum WaveFormatTag : std::uint16_t { WavePcm = 1, WaveFloat = 3, WaveALaw = 6, WaveMuLaw = 7 };

struct WaveFormat {
    std::uint16_t tag = WavePcm;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;

    int frameBytes() const { return channels * bits / 8; }
};

// Little-endian, as RIFF wants.
void put16(QByteArray& out, std::uint16_t v);
void put32(QByteArray& out, std::uint32_t v);

// A whole RIFF file: header, "fmt " chunk and "data" chunk holding data.
QByteArray waveFile(const WaveFormat& format, const QByteArray& data);
// The same frame of bytes repeated frames times.
QByteArray repeatedFrames(const QByteArray& frame, int frames);
// 16-bit stereo frames, none of which is silent, so that a copy can be found in the output.
QByteArray countingStereoFrames(int frames);
// Writes bytes to path; false if the file could not be written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace dorokan::test
