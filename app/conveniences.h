// What players of such games expect on top of the mouse: keys, reading back, mute and help.
#pragma once

#include "core/timer.h"
#include "story/backlog.h"
#include "toolkit/toolkit.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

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
    // Auto reading turned on or off: its mark shown or taken away, and a screen reader told.
    std::function<void(bool on)> showAutoReading;
};

// One thing the player can do: what it does, as the help says it (phrases split by "|") and as
// the README does; the mouse's way to do it, if there is one; and the keys, %1 in keysAs standing
// for their names.
struct ControlEntry {
    const char* does;
    const char* doesEn;
    const char* mouse = nullptr;
    const char* mouseEn = nullptr;
    std::vector<Key> keys = {};
    const char* keysAs = "%1";
    const char* keysAsEn = "%1";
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
    // The clock and the program's end are for the auto reading's pause, a timer of its own.
    Conveniences(const Reader& reader, SoundDevice& sound, Clock& clock, const bool& ended, ConveniencesTies ties);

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
    // Auto reading, for this run only: every start reads at the player's clicks.
    bool autoReading() const { return m_auto; }

    // Everything the player can do; the help, the replay tool's key names and the README's table
    // of controls all come from it and the toolkit's table of keys.
    static const std::vector<ControlEntry>& controls();
    // The controls as F1 shows them over the picture area, as one text, and as the README's
    // table of controls.
    static std::vector<TableRow> helpRows();
    static QString helpText();
    static QString controlsMarkdown();
    // How long auto reading lets a page that waits stand before it goes on: 1.5 s and 60 ms for
    // every character shown on the page, its line breaks and end mark aside, up to 30 s.
    static int autoPauseMs(const QString& page);

private:
    bool waitingAtPageEnd() const;
    void skip();
    void back();
    void forward();
    void showBacklog();
    void leaveBacklog();
    void toggleMute();
    void showHelp(bool shown);
    void toggleAutoReading();
    // After anything that can have moved the text on: auto reading's pause runs while a page
    // waits and nothing is read back over it, and only then.
    void followReading();
    void armAutoReading();
    void autoReadingDue();

    const Reader& m_reader;
    SoundDevice& m_sound;
    ConveniencesTies m_ties;
    Backlog m_backlog;
    std::size_t m_back = 0;
    bool m_muted = false;
    bool m_auto = false;
    Timer m_autoPause;
};

} // namespace dorokan
