// Wave files made by the tests themselves, in the formats the game must read.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace dorokan::test {

enum WaveFormatTag : std::uint16_t { WavePcm = 1, WaveFloat = 3 };

struct WaveFormat {
    std::uint16_t tag = WavePcm;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;

    int frameBytes() const { return channels * bits / 8; }
};

// A whole RIFF file: header, "fmt " chunk and "data" chunk holding data.
QByteArray waveFile(const WaveFormat& format, const QByteArray& data);
// The same frame of bytes repeated frames times.
QByteArray repeatedFrames(const QByteArray& frame, int frames);
// 16-bit stereo frames, none of which is silent, so that a copy can be found in the output.
QByteArray countingStereoFrames(int frames);
// Writes bytes to path; false if the file could not be written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace dorokan::test

namespace dorokan::test {

// One wave of a constant frame, with what the devices must make of it.
struct WaveCase {
    const char* name;
    WaveFormat format;
    QByteArray frame;
    int frames;
    // The first millisecond at which the whole wave has been played.
    int stopsAtMs;
    // Its frame in 16-bit stereo, the format the disk driver is opened with.
    int left;
    int right;
};

// 8, 16, 24-bit and float; mono and stereo; 11025 Hz to 96 kHz.
const std::vector<WaveCase>& waveCases();

// A wave that SDL will not play, and the reason it gives (or the device's own, for what SDL
// would load but the device cannot play).
struct RefusedWave {
    const char* name;
    QByteArray bytes;
    const char* reason;
};

const std::vector<RefusedWave>& refusedWaves();

} // namespace dorokan::test
