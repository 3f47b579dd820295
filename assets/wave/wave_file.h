// Wave files written byte by byte: the bundled story's music, and the test kit's waves of every
// form the game must read or refuse.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace dorokan::wave {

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

} // namespace dorokan::wave
