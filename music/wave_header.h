// What a RIFF wave file holds and whether it can be played: the one reader behind the sound
// device, the simulated device and the story checker, so that all three agree.
#pragma once

#include "core/expected.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class QIODevice;

namespace dorokan {

// How the samples are stored.
enum class WaveEncoding : std::uint8_t { Pcm, Float, ALaw, MuLaw };

struct WaveHeader {
    WaveEncoding encoding = WaveEncoding::Pcm;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Where the sound starts in the file.
    std::uint64_t dataOffset = 0;
    // The bytes of sound: whole frames, cut to what the file really holds when the header
    // claims more.
    std::uint64_t dataBytes = 0;
    // The bytes of sound the header's data chunk claims, held by the file or not.
    std::uint64_t declaredBytes = 0;

    // Bytes a second as the sound plays: the rate of frames, whatever the header's own byte-rate
    // field says (nothing plays by that field).
    std::uint64_t byteRate() const { return std::uint64_t{sampleRate} * blockAlign; }
};

// The rate the output is asked for with a wave of waveRate: its own where the sound servers take
// it and resample it to their own at little cost (a rate sharing a good part with 48 or 44.1
// kHz); otherwise the common rate of commonRateFor, to which the game converts the wave itself.
// Servers take no more than 384 kHz, and for a rate such as 383,987 Hz their resamplers build
// tables of a hundred megabytes or more.
std::uint32_t outputRateFor(std::uint32_t waveRate);
// 44.1 kHz for a rate of its family, else 48 kHz.
std::uint32_t commonRateFor(std::uint32_t waveRate);
// Where a server refuses a wave's own channel count: the next layout every server knows (mono,
// stereo, quad, 5.1, 7.1).
int commonChannelsFor(int channels);

// The most channels the sound device converts from.
inline constexpr std::uint16_t maxWaveChannels = 8;
// The fastest sample rate the game plays.
inline constexpr std::uint32_t maxWaveRate = 1'000'000;

// Reads the chunks as SDL 2's wave loader reads them and refuses what it refuses, with its
// words: no RIFF or WAVE mark, more than 10,000 chunks before both "fmt " and "data", "fmt "
// after "data", a format chunk under 14 bytes, 0 or more than 255 channels, a rate of 0 or over
// 2^31 - 1, bit depths other than 8, 16, 24 and 32 (PCM), 32 (float) or 8 (A-law, mu-law), a
// block alignment that is not one frame, MPEG or an unknown tag or GUID. On top of SDL's rules,
// what the device then could not play: more than 8 channels (SDL's converter stops there),
// ADPCM (it is decoded only whole, which would hold a long wave in memory) and a data chunk
// without one whole frame.
Expected<WaveHeader> readWaveHeader(QIODevice& file);

// The header of the wave file at utf8Path, which is opened only if it is a regular file: a named
// pipe in the wave's place would block the open for ever. With `keep`, a descriptor of the very
// file that was read is left open for the caller (-1 if it could not be duplicated).
Expected<WaveHeader> readWaveFile(const std::string& utf8Path, int* keep = nullptr);

// Float samples as the sound server is handed them: NaN as silence, everything else within full
// scale. A server mixes what it is given, and one NaN or 1e38 in its mix would silence, or blast,
// every other program on the same output for as long as the game plays.
void keepFloatsInRange(float* samples, std::size_t count);

// The first sample of a float wave that keepFloatsInRange would change: a NaN, an infinity or a
// value beyond full scale, and where it stands.
struct OutOfRangeSample {
    std::uint64_t frame = 0;
    std::uint16_t channel = 0;
    float value = 0;
};
// Reads the whole of a float wave's sound from file (nothing for any other encoding); empty when
// every sample is finite and within full scale, or when the file cannot be read.
std::optional<OutOfRangeSample> firstOutOfRangeSample(QIODevice& file, const WaveHeader& header);

} // namespace dorokan
