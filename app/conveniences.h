// What players of such games expect on top of the mouse: keys, reading back, mute and help.
#pragma once

#include "app/toolkit.h"
#include "story/backlog.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>

namespace dorokan {

class Reader;
class SoundDevice;

// What the conveniences ask of the rest of the game.
struct ConveniencesTies {
    // The message label Lbl: its text, a page read back shown in place of it or taken away, and a
    // word to a screen reader that what it shows is worth reading out now.
    std::function<QString()> text;
    std::function<void(const QString&)> setAside;
    std::function<void()> clearAside;
    std::function<void()> announce;
    // The game's own MouseDown and Click handlers of Lbl.
    std::function<void(int button)> press;
    std::function<void()> click;
    // Whether the action panel ComBak is shown, and a click on action button i, which acts only
    // as the button itself would for the mouse.
    std::function<bool()> panelShown;
    std::function<void(int i)> clickButton;
    // The help over the picture area.
    std::function<bool()> helpShown;
    std::function<void(bool)> showHelp;
};

// A gauge as a screen reader hears of it after an input: its caption, its values before and after,
// and whether the player's own button moved it.
struct GaugeHeard {
    QString name;
    int before = 0;
    int after = 0;
    bool played = false;
};

// What a screen reader is told of the gauges after an input: each that the player's own button
// moved, and each that the clock moved into another quarter of its range, by name and value
// ("疲れ 12、穴 3"); empty when there is nothing to say. The guard's steps of 3 every 300 ms are
// so heard about every 25, not at every tick.
QString gaugeSpeech(const std::array<GaugeHeard, 3>& gauges);

// Every input here ends in the game's own handlers (Lbl_MouseDown, Lbl_Click, the buttons' Click),
// so a key does exactly what its mouse twin does.
class Conveniences {
public:
    Conveniences(const Reader& reader, SoundDevice& sound, ConveniencesTies ties);

    // The message label's press and click, as the mouse gives them.
    void labelPress(int button);
    void labelClick();
    void key(Key key, bool down);
    void wheel(int notches);
    // A text line has just ended its page.
    void pageCompleted();

    // How many pages back the backlog shows; 0 when it is not shown.
    std::size_t backlogShown() const { return m_back; }
    // Muted for this run only: every start plays the music aloud.
    bool muted() const { return m_muted; }
    bool helpShown() const;
    // A click on the shown help, which closes it.
    void helpClick();

    // The controls, which F1 shows over the picture area.
    static QString helpText();

private:
    bool waitingAtPageEnd() const;
    void skip();
    void back();
    void forward();
    void showBacklog();
    void leaveBacklog();
    void toggleMute();
    void showHelp(bool shown);

    const Reader& m_reader;
    SoundDevice& m_sound;
    ConveniencesTies m_ties;
    Backlog m_backlog;
    std::size_t m_back = 0;
    bool m_muted = false;
};

} // namespace dorokan
