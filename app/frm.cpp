// The window as designed, its start-up, the new game and shut-down.
#include "app/frm.h"

#include "app/conveniences.h"
#include "app/icon.h"
#include "app/layout.h"
#include "music/mci.h"

namespace dorokan {

Frm::Frm(const FrmServices& services)
    : ctx{services.clock, services.screen, services.countFrame, false},
      frm(ctx),
      ComBak(ctx, frm, true),
      Pic(ctx, frm, true),
      Lbl(ctx, frm, Label::Align::Center, false),
      TimSay(ctx, true, 100),
      Tim(ctx, false, 300),
      BgmTim(ctx, true, 1),
      m_services(services),
      m_conveniences(std::make_unique<Conveniences>(*this, services.messageBox, services.sound, services.preferences))
{
    frm.setCaption(QStringLiteral("Dorokan"));
    frm.setIcon(drawIcon(32));
    frm.onResize = [this] { Form_Resize(); };
    frm.onActivate = [this] { Form_Activate(); };
    frm.onUnload = [this] { Form_Unload(); };
    Lbl.onClick = [this] { m_conveniences->labelClick(); };
    Lbl.onMouseDown = [this](int button) { m_conveniences->labelPress(button); };
    frm.onKey = [this](Key key, bool down) { m_conveniences->key(key, down); };
    frm.onWheel = [this](int notches) { m_conveniences->wheel(notches); };
    TimSay.onTimer = [this] { TimSay_Timer(); };
    Tim.onTimer = [this] { Tim_Timer(); };
    BgmTim.onTimer = [this] { BgmTim_Timer(); };
    createElement(0);
    attachSoundDevice(services.sound);
}

Frm::~Frm()
{
    attachSoundDevice(nullptr);
}

void Frm::createElement(int i)
{
    // New elements copy element 0's design and start hidden until the layout places them.
    ComStr[i] = std::make_unique<Button>(ctx, ComBak);
    ComStr[i]->onClick = [this, i] { ComStr_Click(i); };
    LblStr[i] = std::make_unique<Label>(ctx, ComBak, Label::Align::Right, true);
    ShpStr[i] = std::make_unique<Shape>(ctx, ComBak);
    if (i != 0) {
        ComStr[i]->setVisible(false);
        LblStr[i]->setVisible(false);
        ShpStr[i]->setVisible(false);
    }
}

void Frm::start()
{
    Form_Load();
    frm.show();
}

void Frm::Form_Load()
{
    DirApp = m_services.programFolder;
    if (!DirApp.endsWith(QLatin1Char('/')))
        DirApp += QLatin1Char('/');
    DirImg = DirApp + QStringLiteral("img/");
    DirTxt = DirApp + QStringLiteral("txt/");
    FileNo = 1;
    共用関数::BgmOpen(DirApp + QStringLiteral("bgm.wav"));
    共用関数::BgmOn = True;
    共用関数::BgmPlay();
    m_services.random->seedFromClock();
    for (int i = 1; i <= 2; ++i)
        createElement(i);
    const QString buttons[3] = {QStringLiteral("寝る"), QStringLiteral("掘る"), QStringLiteral("隠す")};
    const QString captions[3] = {QStringLiteral("疲れ"), QStringLiteral("穴"), QStringLiteral("看守")};
    for (int i = 0; i < 3; ++i) {
        ComStr[i]->setCaption(buttons[i]);
        LblStr[i]->setCaption(captions[i]);
        ShpStr[i]->setAccessibleName(captions[i]);
    }
    frm.setWidth(startWidth(frm.screenWidth()));
    Form_Activate();
}

void Frm::Form_Activate()
{
    // The new game.
    for (int i = 0; i < 3; ++i) {
        Gauge[i] = 0;
        ShpStr[i]->setWidth(0);
    }
    FindCnt = 0;
    SayOpen(QStringLiteral("opn"));
}

void Frm::Form_Unload()
{
    m_file.close();
    m_openPath.clear();
    共用関数::BgmClose();
}

void Frm::BgmTim_Timer()
{
    bgmLoopCheck();
}

} // namespace dorokan
