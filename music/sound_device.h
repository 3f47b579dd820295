// The seam between the music's command strings and whatever actually makes the sound.
#pragma once

#include "core/expected.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace dorokan {

// One wave at a time, in the terms the command strings need. Every call comes from the UI thread.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Opens the wave at a UTF-8 path, stopped at its start; whatever was open before is closed.
    virtual Expected<std::monostate> open(const std::string& utf8Path) = 0;
    // Stops at once and forgets the wave; harmless when nothing is open.
    virtual void close() = 0;
    // Plays on from the current position and returns at once. At the end of the wave, or with
    // nothing open, there is nothing to play and the mode stays stopped.
    virtual void play() = 0;
    // Stops and moves to the first sample.
    virtual void seekToStart() = 0;
    // The mode as the word the status query replies with: "playing", or "stopped" once the wave
    // has run to its end. Asked on every 1 ms tick, so it takes no lock, allocates nothing and
    // makes no system call.
    virtual std::string_view mode() const noexcept = 0;
    // Silences the output, or lets it be heard again, without touching what is playing: the
    // position, the mode and the loop go on as before.
    virtual void setMuted(bool muted) = 0;
    // While playing: the milliseconds from now during which the mode surely stays "playing" if
    // no command comes; never more than that, or a restart would come late. 0 when it may turn
    // at any moment, and when stopped.
    virtual std::int64_t quietMs() const noexcept { return 0; }
    // Stopped after a pass that gave not one frame of sound (a wave cut to nothing under the
    // game, or empty): a restart would stop as soon, so the loop check may wait before it.
    virtual bool stoppedSilent() const noexcept { return false; }
    // A descriptor that becomes readable when a pass that gave sound has run to its end, so that
    // the loop check can sleep until then; read its 8 bytes to clear it. -1 where there is none.
    virtual int passEndFd() const noexcept { return -1; }
};

} // namespace dorokan
