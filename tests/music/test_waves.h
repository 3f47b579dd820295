// The waves the game must read or refuse, with what the devices must make of each.
#pragma once

#include "tests/kit/wave.h"

#include <QByteArray>

#include <vector>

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

// 8, 16, 24-bit, float, A-law and mu-law; mono and stereo; 11025 Hz to 96 kHz.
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
