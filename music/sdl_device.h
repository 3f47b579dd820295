// The sound device of the game: SDL2's audio, loaded at run time and fed a little ahead from the
// wave's file, so that the loop has no seam and memory stays flat for a wave of any length.
#pragma once

#include "music/sound_device.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dorokan {

class SdlDevice final : public SoundDevice {
public:
    // Touches no part of SDL: start() brings it up.
    SdlDevice();
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // Loads SDL and opens the default output on a thread of its own, so that the caller goes on
    // at once. Until the output is up, commands are kept and a play counts as playing but is
    // silent; the music starts from where it stands as soon as the output is up. Without SDL or
    // any sound device the mode reads "not ready" from then on, which the loop check leaves
    // alone, and the game runs silent; nothing is printed.
    void start();
    // Waits until start()'s thread is done: the output is up, or the reason it is not.
    Expected<std::monostate> waitUntilStarted();
    // start() and waitUntilStarted() together.
    static Expected<std::unique_ptr<SdlDevice>> create();

    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override;
    void play() override;
    void seekToStart() override;
    std::string_view mode() const noexcept override;
    std::int64_t quietMs() const noexcept override;
    void setMuted(bool muted) override;

    // Bytes of one sample frame (every channel) in the output's format; 0 until it is up.
    int frameBytes() const;
    // The wave at utf8Path converted to the output's format once through, as a play hands it
    // over; for tests. Needs the output up.
    Expected<std::vector<std::uint8_t>> convertWhole(const std::string& utf8Path);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace dorokan
