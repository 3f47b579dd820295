// A sine that loops seamlessly in itself, and the analysis of what a device made of its loop:
// silent frames and steps, found by the residual of the sine's recurrence.
#pragma once

#include "tests/kit/wave.h"

#include <QByteArray>

#include <cstdint>

namespace dorokan::test {

// `cycles` whole cycles in `frames` frames in the wave's format (8, 16, 24-bit or float), at
// 0.8 of full scale, each channel a radian further on in phase, so that the last frame runs into
// the first as any two frames within it do.
QByteArray seamlessSine(const WaveFormat& format, int frames, int cycles);

// What an output wrote: SDL's format code (AUDIO_U8, AUDIO_S16LSB, AUDIO_S32LSB, AUDIO_F32LSB),
// its channels and rate.
struct HeardFormat {
    std::uint16_t sdlFormat = 0x8010;
    int channels = 2;
    int rate = 48000;
    int frameBytes() const { return (sdlFormat & 0xff) / 8 * channels; }
};

struct LoopReport {
    // From the first sound to the last.
    double seconds = 0;
    // Frames of every channel at the output's silence, in runs of two or more (a sine's own
    // crossing can hit the silence value in one frame, never in two).
    int silentFrames = 0;
    // Frames whose residual s[n] - 2cos(w)s[n-1] + s[n-2] is more than twice the largest met
    // in the first half of the first pass: a silent, repeated or dropped frame or a jump in phase or level.
    int steps = 0;
    double reference = 0;
    double worst = 0;
};

// The sound in heard, a sine of cyclesPerSecond on every channel looped every passSeconds, from
// its first sound to its last; the first 64 frames, where a resampler starts from silence, are
// left out. The reference is the first half of the first pass.
LoopReport analyseLoop(const QByteArray& heard, const HeardFormat& format, double cyclesPerSecond, double passSeconds);

} // namespace dorokan::test
