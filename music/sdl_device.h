// The sound device of the game: SDL2's audio, loaded at run time and fed a little ahead from the
// wave's file, so that the loop has no seam and memory stays flat for a wave of any length. A
// play lasts a round of a second or more: a shorter wave plays that many copies of itself before
// the mode turns "stopped".
#pragma once

#include "music/sound_device.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace dorokan {

class SdlDevice final : public SoundDevice {
public:
    // Touches no part of SDL: start() brings it up.
    SdlDevice();
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // Loads and starts SDL on a thread of its own, the sound thread, so that the caller goes on
    // at once; the first wave opened then has the thread open the default output
    // in the wave's own channels and format at the rate of outputRateFor() (wave_header.h), or
    // where the server refuses those, in the nearest format it takes. Until the
    // output is up, commands are kept and a play counts as playing but is silent; the music
    // starts from where it stands as soon as the output is up. Without SDL or any sound device
    // the device is a NullSoundDevice from then on, which refuses every open with the reason,
    // and the game runs silent; the reason is said once through dorokan.music. So it does when
    // the sound thread cannot start.
    void start();
    // Waits until SDL is up and, once a wave has asked for the output, until the output is up:
    // or gives the reason it is not.
    Expected<std::monostate> waitUntilStarted();
    // Has the sound thread close the output and SDL, and waits at most limit for it. False when
    // the thread is still inside SDL then (a call that never returns); the device must then
    // outlive the process, which only ends it.
    bool endWithin(std::chrono::milliseconds limit);
    // Asks the sound servers for a buffer long enough that the audio thread sleeps between
    // periods, where the player has not asked for one. It sets environment variables, so it is
    // called before any thread starts.
    static void askServersForRestfulBuffers();

    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override;
    void play() override;
    void seekToStart() override;
    std::string_view mode() const noexcept override;
    std::int64_t quietMs() const noexcept override;
    bool stoppedSilent() const noexcept override;
    int passEndFd() const noexcept override;
    void setMuted(bool muted) override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace dorokan
