// A wave's sound read a piece at a time and converted through SDL's audio stream.
#include "music/wave_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <unistd.h>

namespace dorokan {

std::uint64_t copiesPerRound(const WaveHeader& header)
{
    const std::uint64_t frames = header.dataBytes / header.blockAlign;
    const std::uint64_t roundFrames = (std::uint64_t{header.sampleRate} * roundMs + 999) / 1000;
    return frames >= roundFrames ? 1 : (roundFrames + frames - 1) / frames;
}

// G.711 expansion to 16 bits, as SDL's own wave loader does it.
std::int16_t expandALaw(std::uint8_t code)
{
    const std::uint8_t flipped = code ^ 0x55;
    std::int32_t mantissa = (flipped & 0x0f) << 4 | 0x08;
    const int exponent = (flipped & 0x70) >> 4;
    if (exponent > 0)
        mantissa |= 0x100;
    if (exponent > 1)
        mantissa <<= exponent - 1;
    return static_cast<std::int16_t>(code & 0x80 ? mantissa : -mantissa);
}

// Float samples within full scale in place, however the bytes happen to be aligned.
void keepFloatBytesInRange(Uint8* bytes, std::size_t n)
{
    std::array<float, 1024> piece{};
    while (n >= 4) {
        const std::size_t k = std::min(n / 4, piece.size());
        std::memcpy(piece.data(), bytes, k * 4);
        keepFloatsInRange(piece.data(), k);
        std::memcpy(bytes, piece.data(), k * 4);
        bytes += k * 4;
        n -= k * 4;
    }
}

std::int16_t expandMuLaw(std::uint8_t code)
{
    const std::uint8_t flipped = static_cast<std::uint8_t>(~code);
    const int exponent = (flipped >> 4) & 0x07;
    const std::int32_t step = 4 << (exponent + 1);
    const std::int32_t magnitude = (0x80 << exponent) + step * (flipped & 0x0f) + step / 2 - 132;
    return static_cast<std::int16_t>(flipped & 0x80 ? -magnitude : magnitude);
}

Expected<std::unique_ptr<WaveStream>> openWave(const std::string& utf8Path)
{
    const QString path = QString::fromUtf8(utf8Path.data(), static_cast<qsizetype>(utf8Path.size()));
    // The stream reads the very file the header was read from.
    int fd = -1;
    const Expected<WaveHeader> header = readWaveFile(utf8Path, &fd);
    if (!header)
        return fail(header.error());
    auto wave = std::make_unique<WaveStream>(*header, path);
    if (auto opened = wave->openFile(fd); !opened)
        return fail(opened.error());
    return wave;
}

} // namespace dorokan
