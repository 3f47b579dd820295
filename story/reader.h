// The script reader and the pace of reading: opening scripts, one step per line, pages and skipping.
#pragma once

#include "core/script_name.h"
#include "core/services.h"
#include "core/timer.h"
#include "story/page.h"
#include "story/script_file.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace dorokan {

// Scripts that open one another without ever showing a line would otherwise nest without end: the
// open this deep is refused, and the player told with loopMessage of the script it would open.
inline constexpr int kMaxOpenDepth = 64;
QString loopMessage(const QString& shownPath);

// What the reader asks of the rest of the game.
struct ReaderTies {
    // The message text on Lbl.
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
    // Whether the mini-game's action panel ComBak is shown; showing it is the mini-game's mode.
    std::function<bool()> panelShown;
    std::function<void(bool)> showPanel;
    // Picture lines: show a named picture (empty: repaint the last), or blank the area.
    std::function<void(const QString&)> showPicture;
    std::function<void()> blankPicture;
    // A ">end" line starts a new game.
    std::function<void()> newGame;
    // A text line has just ended its page.
    std::function<void()> pageCompleted;
};

// What the replay tool and the tests see of the reader.
struct ReaderState {
    QString NextLine;
    QString Mark;
    std::uint8_t PageLines = 0;
    std::int16_t StopAtMark = 0;
    QString openScript; // relative to the program's folder, "" when none is open
};

class Reader {
public:
    // TimSay paces the reading; Tim is the mini-game's tick, which the story stops.
    Reader(Timer& TimSay, Timer& Tim, MessageBox& messageBox, ReaderTies ties);

    // The folders of Load: where scripts are found and what their paths are shown relative to.
    void setFolders(const QString& dirApp, const QString& dirTxt);

    void SayOpen(const ScriptName& name);
    void SayNext();
    void SaySet(const QString& text);
    void GameOn();
    void TimSay_Timer();
    void Lbl_Click();
    void Lbl_MouseDown(int button);
    // Shut-down: the script file is closed.
    void close();

    ReaderState state() const;
    // Whether a page end stops the reading (not skipping), and the mark the last line shown ended with.
    bool stopsAtMark() const { return StopAtMark == -1; }
    const QString& mark() const { return m_page.mark(); }
    // A tick of TimSay finds nothing to do: the page waits at its mark for the player.
    bool waitsAtMark() const;

private:
    QString openScript() const;

    Timer& m_TimSay;
    Timer& m_Tim;
    MessageBox& m_messageBox;
    ReaderTies m_ties;

    QString m_dirApp;
    QString m_dirTxt;
    // PageLines and Mark.
    Page m_page;
    QString NextLine;
    std::int16_t StopAtMark = 0;

    // The open script, opened and closed through it: the file number the game reads its lines by.
    ScriptFile FileNo;
    QString m_openPath;
    int m_openDepth = 0;
};

} // namespace dorokan
