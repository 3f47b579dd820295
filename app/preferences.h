// What the player chooses once and the game remembers between runs.
#pragma once

#include <QString>

namespace dorokan {

class Preferences {
public:
    virtual ~Preferences() = default;
    virtual bool muted() const = 0;
    virtual void setMuted(bool muted) = 0;
};

// In the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config): Dorokan/Dorokan.conf.
class StoredPreferences final : public Preferences {
public:
    bool muted() const override;
    void setMuted(bool muted) override;
    // The file, looked up afresh each time so that a changed XDG_CONFIG_HOME is followed.
    static QString filePath();
};

} // namespace dorokan
