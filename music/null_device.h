// The sound device of a game that has none: it runs silent, and nothing asks whether there is one.
#pragma once

#include "music/sound_device.h"

namespace dorokan {

// No wave ever opens, so every command after the open finds nothing open under its alias and the
// music's mode query answers nothing, as on a machine without sound.
class NullSoundDevice final : public SoundDevice {
public:
    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override {}
    void play() override {}
    void seekToStart() override {}
    std::string_view mode() const noexcept override { return "stopped"; }
    void setMuted(bool) override {}
};

} // namespace dorokan
