// The sound device of the game: SDL2's audio, fed a little ahead so that the loop has no seam.
#pragma once

#include "music/sound_device.h"

#include <cstdint>
#include <memory>
#include <span>

namespace dorokan {

class SdlDevice final : public SoundDevice {
public:
    // Starts SDL's audio and opens the default output. Without any sound device this fails with
    // SDL's reason and prints nothing; the game then runs silent.
    static Expected<std::unique_ptr<SdlDevice>> create();
    struct State;
    // Used by create(); State is known only to the device's own source file.
    explicit SdlDevice(std::unique_ptr<State> state);
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override;
    void play() override;
    void seekToStart() override;
    std::string_view mode() const noexcept override;
    void setMuted(bool muted) override;
    std::int64_t quietMs() const noexcept override;

    // The open wave as the device plays it, converted to the device's format; empty when closed.
    // Waits for a conversion that is still running.
    std::span<const std::uint8_t> samples() const;
    // Bytes of one sample frame (every channel) in the device's format.
    int frameBytes() const;

private:
    std::unique_ptr<State> m_state;
};

} // namespace dorokan
