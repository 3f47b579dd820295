// Wave files made byte by byte: by the tests, benchmarks and fuzz targets, and by the asset
// generator for the bundled story's music.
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

// A chunk: its four-character code, its length and its body, with the pad byte of an odd body.
QByteArray chunk(const char* fourcc, const QByteArray& body);
// The RIFF header of the WAVE form around chunks.
QByteArray riff(const QByteArray& chunks);
// The body of a plain "fmt " chunk, its fields as given (however odd), the byte rate from them.
QByteArray fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                   std::uint16_t bits);

// A whole RIFF file: header, "fmt " chunk and "data" chunk holding data. The data chunk gets no
// pad byte, so an odd one ends the file.
QByteArray waveFile(const WaveFormat& format, const QByteArray& data);
// The same frame of bytes repeated frames times.
QByteArray repeatedFrames(const QByteArray& frame, int frames);
// 16-bit stereo frames, none of which is silent, so that a copy can be found in the output.
QByteArray countingStereoFrames(int frames);
// Writes bytes to path; false if the file could not be written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace dorokan::test
