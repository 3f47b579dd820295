// A sound device that makes no sound: it plays for as long as the wave lasts, on a given clock.
#pragma once

#include "core/clock.h"
#include "music/sound_device.h"

#include <cstdint>

namespace dorokan {

class SimulatedDevice final : public SoundDevice {
public:
    explicit SimulatedDevice(const Clock& clock) : m_clock(clock) {}

    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override;
    void play() override;
    void seekToStart() override;
    std::string_view mode() const noexcept override;
    void setMuted(bool muted) override { m_muted = muted; }
    bool muted() const { return m_muted; }
    std::int64_t quietMs() const noexcept override;

    // How many play commands started playback: the replay tool's music.plays.
    int plays() const { return m_plays; }

private:
    // Where playback stands now, in bytes of the wave's data.
    std::uint64_t positionNow() const noexcept;
    bool isPlaying() const noexcept;

    const Clock& m_clock;
    bool m_open = false;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_byteRate = 0;
    bool m_playing = false;
    std::int64_t m_playedAtMs = 0;
    std::uint64_t m_playedFrom = 0;
    std::uint64_t m_position = 0;
    int m_plays = 0;
    bool m_muted = false;
};

} // namespace dorokan
