// What a RIFF wave file's header says about its sound: the format and how long it lasts.
#pragma once

#include "core/expected.h"

#include <cstdint>

class QIODevice;

namespace dorokan {

struct WaveHeader {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // The bytes of sound, cut to what the file really holds when the header claims more.
    std::uint64_t dataBytes = 0;
};

// Reads the "fmt " and "data" chunks; anything that is not a wave with a usable byte rate fails.
Expected<WaveHeader> readWaveHeader(QIODevice& file);

} // namespace dorokan
