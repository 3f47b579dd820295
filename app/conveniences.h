// What players of such games expect on top of the mouse: keys, reading back, mute and help.
#pragma once

#include "app/toolkit.h"
#include "story/backlog.h"

#include <QString>

#include <cstddef>

namespace dorokan {

class Frm;
class Reader;
class SoundDevice;

// Every input here ends in the game's own handlers (Lbl_MouseDown, Lbl_Click, the buttons' Click),
// so a key does exactly what its mouse twin does.
class Conveniences {
public:
    Conveniences(Frm& frm, const Reader& reader, SoundDevice* sound);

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

    Frm& m_frm;
    const Reader& m_reader;
    SoundDevice* m_sound = nullptr;
    Backlog m_backlog;
    std::size_t m_back = 0;
    bool m_muted = false;
};

} // namespace dorokan
