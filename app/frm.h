// The game's window: it owns the controls and the subsystems and wires one to the other.
#pragma once

#include "app/toolkit.h"
#include "core/services.h"
#include "core/timer.h"
#include "game/gauges.h"
#include "music/mci.h"
#include "picture/picshow.h"
#include "story/reader.h"

#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace dorokan {

class Conveniences;
class SoundDevice;

namespace test {
struct StateAccess;
}

// What the window is handed from outside.
struct FrmServices {
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    MessageBox* messageBox = nullptr;
    SoundDevice* sound = nullptr; // none: the game runs silent
    ScreenInfo screen;
    QString programFolder; // as the platform reports it, with or without a trailing "/"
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

// The game's state in one piece, as the replay tool reports it and the tests look at it.
struct FrmSnapshot {
    QString caption;
    QString text;
    bool panel = false;
    std::array<TimerState, 3> timers; // TimSay, Tim, BgmTim
    std::array<double, 3> bars{};
    bool dig = false;
    QRectF window; // the outer frame when not minimised, in twips
    double fontSize = 0;
    QString musicMode;            // the device's answer to the mode query, "" when there is none
    std::size_t backlogShown = 0; // how many pages back the backlog shows, 0 when it is not shown
    bool muted = false;
    bool help = false;                  // the controls shown over the picture area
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

    // Window events.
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

    FrmSnapshot snapshot();

    // Controls, for the toolkit's events.
    ToolkitContext ctx;
    Window frm;
    PictureBox ComBak;
    PictureBox Pic;
    Label Lbl;
    // The controls, shown over the picture area by F1; made after Pic so that it lies in front.
    Overlay help;
    std::array<std::unique_ptr<Button>, 3> ComStr;
    std::array<std::unique_ptr<Label>, 3> LblStr;
    std::array<std::unique_ptr<Shape>, 3> ShpStr;
    Timer TimSay;
    Timer Tim;
    Timer BgmTim;

private:
    friend struct test::StateAccess;

    void createElement(int i);
    void layoutPass();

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
