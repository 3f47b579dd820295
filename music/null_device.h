// The sound device of a game that has none: it runs silent, and nothing asks whether there is one.
#pragma once

#include "music/sound_device.h"

#include <QString>

#include <utility>

namespace dorokan {

// No wave ever opens, so every command after the open finds nothing open under its alias and the
// music's mode query answers nothing, as on a machine without sound. A wave that was open when the
// sound went away reads "stopped" after a pass without sound, so the loop check looks at it only
// once a second instead of restarting it on every tick.
class NullSoundDevice final : public SoundDevice {
public:
    // reason: why there is no sound, which every open is refused with.
    explicit NullSoundDevice(QString reason = QStringLiteral("no sound device")) : m_reason(std::move(reason)) {}

    Expected<std::monostate> open(const std::string& utf8Path) override;
    void close() override {}
    void play() override {}
    void seekToStart() override {}
    std::string_view mode() const noexcept override { return "stopped"; }
    bool stoppedSilent() const noexcept override { return true; }
    void setMuted(bool) override {}

private:
    QString m_reason;
};

} // namespace dorokan
