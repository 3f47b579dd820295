// A sound device that only writes down what it is asked and answers the mode it is given.
#pragma once

#include "music/sound_device.h"

#include <string>
#include <vector>

namespace dorokan::test {

class RecordingDevice final : public SoundDevice {
public:
    Expected<std::monostate> open(const std::string& utf8Path) override
    {
        calls.push_back("open " + utf8Path);
        if (openFails)
            return fail(QStringLiteral("told to fail"));
        return std::monostate{};
    }
    void close() override { calls.push_back("close"); }
    void play() override { calls.push_back("play"); }
    void seekToStart() override { calls.push_back("seek"); }
    std::string_view mode() const noexcept override
    {
        calls.push_back("mode");
        return reply;
    }

    void setMuted(bool m) override { muted = m; }

    mutable std::vector<std::string> calls;
    bool muted = false;
    std::string reply = "playing";
    bool openFails = false;
};

} // namespace dorokan::test
