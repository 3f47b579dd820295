// The game's window: it owns the controls and the subsystems and wires one to the other.
#pragma once

#include "core/services.h"
#include "core/timer.h"
#include "game/gauges.h"
#include "music/mci.h"
#include "picture/picshow.h"
#include "story/reader.h"
#include "toolkit/toolkit.h"

#include <QImage>
#include <QMargins>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace dorokan {

class Conveniences;
class SoundDevice;

// What the window is handed from outside. The first four are references, given when it is made:
// a game without sound is handed a NullSoundDevice.
struct FrmServices {
    Clock& clock;
    RandomSource& random;
    MessageBox& messageBox;
    SoundDevice& sound;
    ScreenInfo screen = {};
    QString programFolder = {}; // as the platform reports it, with or without a trailing "/"
    bool countFrame = true;
};

struct TimerState {
    bool enabled = false;
    int interval = 0;
};

// Where a control lies: the place the layout gave it, in its container's units, and what it
// covers of the window's client area, in pixels.
struct ControlPlace {
    QString name; // as the code names it: "Pic", "ComStr[1]"
    QRectF place;
    QRect pixels;
    bool visible = false;
};

// One row of the action panel: the texts of its button and of its gauge's caption.
struct PanelRow {
    QString button;
    QString caption;
};

// The game's state in one piece, as the replay tool reports it and the tests look at it.
struct FrmSnapshot {
    QString caption;
    QString text;
    bool panel = false;
    std::array<TimerState, 3> timers; // TimSay, Tim, BgmTim
    std::array<double, 3> bars{};
    std::array<PanelRow, 3> rows;
    bool dig = false;
    QRectF window; // the outer frame when not minimised, in twips
    double fontSize = 0;
    QString musicMode;            // the device's answer to the mode query, "" when there is none
    std::size_t backlogShown = 0; // how many pages back the backlog shows, 0 when it is not shown
    bool muted = false;
    bool help = false;                  // the controls shown over the picture area
    bool autoReading = false;           // pages go on by themselves after a pause
    QString helpText;                   // what the help says, shown or not
    TableFit helpFit;                   // how the help is laid out at its size now
    QString shownText;                  // what the message label shows: a page read back while there is one, else text
    bool aside = false;                 // the label shows a page read back instead of the text
    std::vector<ControlPlace> controls; // every control the layout places, in the order it does
    QString DirImg;
    ReaderState reader;
    GaugesState gauges;
    PictureState picture;
};

class Frm {
public:
    explicit Frm(const FrmServices& services);
    ~Frm();
    Frm(const Frm&) = delete;
    Frm& operator=(const Frm&) = delete;

    // Creates and shows the window: Load, then Resize and Activate.
    void start();

    // What the player does, for whoever stands in for the mouse and the keyboard (the replay tool,
    // the tests, the benchmarks): each goes the same way as the real window's event.
    // A press of a mouse button on the message text (1 left, 2 right, 4 middle), and the release
    // over it that makes a click.
    void userPress(int button);
    void userClick();
    // A click on action button index (0 sleep, 1 dig, 2 hide), and on the help over the picture.
    void userClickButton(int index);
    void userClickHelp();
    void userKey(Key key, bool down, bool autoRepeat = false);
    void userWheel(int notches);
    void userResize(QSize outerPx);
    void userMinimize();
    void userRestore();
    void userSwitchAway();
    void userClose();
    // The window manager put a frame of this size around the client area after showing it.
    void systemFrame(QMargins frame);

    // What is seen: the state in one piece, the client area as it is painted now and its size.
    FrmSnapshot snapshot();
    QImage clientImage();
    QSize clientSizePx() const;
    // What is painted on the picture area, at its size in pixels. Apart from the snapshot, which
    // the replay tool takes at every event: looking at it carries out the painting held back.
    QImage pictureImage() const;
    // How the message label lays out a text, for the story checker: the height it takes in pixels,
    // the label's own size and its line height.
    int textHeightPx(const QString& text) const;
    QSize textAreaPx() const;
    int lineHeightPx() const;

    // The top-level widget, for what must be owned by it (the message box), and what runs once
    // the window is closed and the game has ended.
    QWidget* widget();
    void setOnEnded(std::function<void()> ended);

    // For tests that start from a given mini-game: puts the gauges and the find count straight
    // into a state, without GaugeAdd, so that the caption and the bars show only what the events
    // after it change. The game itself never does this.
    void setGaugesForTest(const GaugesState& state);

    // The game's procedures, which the events above end in.
    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    void Form_Unload();

    // The script reader.
    void SayOpen(const ScriptName& name) { m_reader.SayOpen(name); }
    void SayNext() { m_reader.SayNext(); }
    void SaySet(const QString& text) { m_reader.SaySet(text); }
    void GameOn() { m_reader.GameOn(); }
    void TimSay_Timer();
    void Lbl_Click();
    void Lbl_MouseDown(int button) { m_reader.Lbl_MouseDown(button); }

    // The picture display.
    void PicShow(const QString& name) { m_picture.PicShow(name); }

    // The mini-game.
    void GaugeAdd(int index, int amount) { m_gauges.GaugeAdd(index, amount); }
    void ComStr_Click(int index) { m_gauges.ComStr_Click(index); }
    void Tim_Timer() { m_gauges.Tim_Timer(); }

    // The music's loop check.
    void BgmTim_Timer();

private:
    // The controls, as designed.
    ToolkitContext ctx;
    Window frm;
    PictureBox ComBak;
    PictureBox Pic;
    Label Lbl;
    // The controls, shown over the picture area by F1; made after Pic so that it lies in front.
    Overlay help;
    // The mark in the message area's corner while auto reading is on; made after Lbl, over it.
    Label autoMark;
    std::array<std::unique_ptr<Button>, 3> ComStr;
    std::array<std::unique_ptr<Label>, 3> LblStr;
    std::array<std::unique_ptr<Shape>, 3> ShpStr;
    Timer TimSay;
    Timer Tim;
    Timer BgmTim;

    void createElement(int i);
    void layoutPass();
    void showAutoReading(bool on);
    // Runs a mini-game input (a button's click, a tick of Tim) and tells a screen reader what it
    // did to the gauges and the message text, while the mini-game goes on; played marks the
    // gauges that the player's own button moves.
    void heard(std::array<bool, 3> played, const std::function<void()>& input);
    // Tells a screen reader where the gauges stand, if the mini-game is on.
    void sayGaugesWhileShown();
    // What is to be done once the event in hand is done; with the window, it takes what is
    // pending with it.
    QObject m_later;
    // The guard's words at a visit, set during an input for heard() to say.
    QString m_guardWords;

    FrmServices m_services;
    QString DirApp;
    QString DirImg;
    QString DirTxt;
    PictureDisplay m_picture;
    Reader m_reader;
    Gauges m_gauges;
    共用関数::Module m_music;
    std::unique_ptr<Conveniences> m_conveniences;
    // Wakes BgmTim from its hold when the device says a pass has ended; none on a device that
    // cannot say so.
    std::unique_ptr<QSocketNotifier> m_passEnd;
};

} // namespace dorokan
