// The game's window: its controls, its state, and every procedure of the game.
#pragma once

#include "app/services.h"
#include "app/toolkit.h"
#include "story/script_file.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

namespace dorokan {

class Conveniences;
class Preferences;
class SoundDevice;

// What the window is handed from outside.
struct FrmServices {
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    MessageBox* messageBox = nullptr;
    SoundDevice* sound = nullptr; // none: the game runs silent
    Preferences* preferences = nullptr; // none: nothing is remembered between runs
    ScreenInfo screen;
    QString programFolder;        // as the platform reports it, with or without a trailing "/"
    bool countFrame = true;
};

// A script's name: a text, or a number written in decimal.
using ScriptName = std::variant<QString, int>;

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
    void SayOpen(const ScriptName& name);
    void SayNext();
    void SaySet(const QString& text);
    void GameOn();
    void TimSay_Timer();
    void Lbl_Click();
    void Lbl_MouseDown(int button);

    // The picture display.
    void PicShow(const QString& name);

    // The mini-game.
    void GaugeAdd(int index, int amount);
    void ComStr_Click(int index);
    void Tim_Timer();

    // The music's loop check.
    void BgmTim_Timer();

    // Controls, for the toolkit's events, the replay tool and tests.
    ToolkitContext ctx;
    Window frm;
    PictureBox ComBak;
    PictureBox Pic;
    Label Lbl;
    std::array<std::unique_ptr<Button>, 3> ComStr;
    std::array<std::unique_ptr<Label>, 3> LblStr;
    std::array<std::unique_ptr<Shape>, 3> ShpStr;
    Timer TimSay;
    Timer Tim;
    Timer BgmTim;

    // The hidden holder of the last picture loaded.
    struct Holder {
        QImage picture;
        QString name;
    } E;

    // Window state.
    QString DirApp;
    QString DirImg;
    QString DirTxt;
    std::int16_t FileNo = 0;
    std::array<std::int16_t, 3> Gauge{};
    std::int16_t FindCnt = 0;

    // The reader's state.
    std::uint8_t PageLines = 0;
    QString NextLine;
    QString Mark;
    std::int16_t StopAtMark = 0;

    // What the replay tool reports beside the controls.
    QString openScript() const; // the open script's path relative to DirApp, "" when none
    QString paintedPicture() const { return m_painted; }

    // Keys, the backlog, mute and help.
    Conveniences& conveniences() { return *m_conveniences; }

private:
    void createElement(int i);
    void layoutPass();

    FrmServices m_services;
    ScriptFile m_file;
    QString m_openPath;
    QString m_painted;
    int m_openDepth = 0;
    std::unique_ptr<Conveniences> m_conveniences;
};

inline constexpr std::int16_t True = -1;
inline constexpr std::int16_t False = 0;

} // namespace dorokan
