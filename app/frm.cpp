// The window as designed: start-up, the new game, Resize, shut-down, and the wiring of its parts.
#include "app/frm.h"

#include "app/conveniences.h"
#include "app/icon.h"
#include "core/boolean.h"
#include "core/handler.h"
#include "core/runtime_error.h"
#include "game/game_scripts.h"
#include "toolkit/layout.h"

#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

#include <unistd.h>

namespace dorokan {

namespace {

// Joins the window's parts and runs the handlers behind its events. The constructor hands the
// picture, the reader, the gauges and the conveniences sets of functions through which they reach
// the controls and each other. Mouse input on the message label, keys and wheel turns go to the
// conveniences first, which pass them on to Lbl_MouseDown, Lbl_Click or the buttons unless the
// backlog or the help takes them. start() has to come before any use of the whole panel: the
// constructor makes row 0 alone, and Form_Load adds rows 1 and 2. The two music and text timers
// are put on hold while their ticks would do nothing.
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 100, 255);
// Indexed by panel row. layoutPass gives each colour to the row's label, and the bar takes it from
// there.
const QColor kRowColors[3] = {QColor(255, 0, 255), QColor(255, 100, 0), QColor(255, 0, 0)};

} // namespace

Frm::Frm(const FrmServices& services)
    : ctx{services.screen, services.countFrame, false},
      frm(ctx),
      ComBak(ctx, frm, true),
      Pic(ctx, frm, true),
      Lbl(ctx, frm, Label::Align::Center, false),
      help(ctx, frm),
      autoMark(ctx, frm, Label::Align::Right, false),
      TimSay(services.clock, ctx.ended, true, 100, "TimSay_Timer"),
      Tim(services.clock, ctx.ended, false, 300, "Tim_Timer"),
      BgmTim(services.clock, ctx.ended, true, 1, "BgmTim_Timer"),
      m_services(services),
      m_picture(services.screen, PictureTies{
                                     .erase = [this] { Pic.Cls(); },
                                     .areaSize = [this] { return Pic.clientSizePx(); },
                                     .paint =
                                         [this](const QImage& picture, QRect target) {
                                             Pic.paintPicture(picture, target);
                                             Pic.setVisible(true);
                                         },
                                 }),
      m_reader(TimSay, Tim, services.messageBox,
               ReaderTies{
                   .text = [this] { return Lbl.caption(); },
                   .setText = [this](const QString& text) { Lbl.setCaption(text); },
                   .panelShown = [this] { return ComBak.visible(); },
                   .showPanel =
                       [this](bool shown) {
                           const bool was = ComBak.visible();
                           ComBak.setVisible(shown);
                           // The mini-game begins: where the gauges stand, which nothing else says.
                           // A ">ive" line shows the panel and opens the next script in one step,
                           // so this is said once the event is done, if the mini-game is still on.
                           if (shown && !was)
                               QMetaObject::invokeMethod(
                                   &m_later, [this] { sayGaugesWhileShown(); }, Qt::QueuedConnection);
                       },
                   .showPicture = [this](const QString& name) { m_picture.PicShow(name); },
                   .blankPicture = [this] { m_picture.blank(); },
                   .newGame = [this] { Form_Activate(); },
                   .pageCompleted = [this] { m_conveniences->pageCompleted(); },
               }),
      m_gauges(services.random,
               GaugesTies{
                   .sayOpen = [this](const ScriptName& name) { m_reader.SayOpen(name); },
                   .setText =
                       [this](const QString& text) {
                           Lbl.setCaption(text);
                           m_guardWords = Lbl.spokenText();
                       },
                   .setCaption = [this](const QString& text) { frm.setCaption(text); },
                   .setBarWidth = [this](int i, double width) { ShpStr[std::size_t(i)]->setWidth(width); },
                   .digEnabled = [this] { return ComStr[1]->enabled(); },
                   .setDigEnabled = [this](bool on) { ComStr[1]->setEnabled(on); },
               }),
      m_music(services.sound),
      m_conveniences(
          std::make_unique<Conveniences>(m_reader, services.sound, services.clock, ctx.ended,
                                         ConveniencesTies{
                                             .text = [this] { return Lbl.caption(); },
                                             .setAside = [this](const QString& text) { Lbl.setAside(text); },
                                             .clearAside = [this] { Lbl.clearAside(); },
                                             .announce =
                                                 [this] {
                                                     Lbl.announce();
                                                     frm.announce(Lbl.spokenText());
                                                 },
                                             .press = [this](int button) { Lbl_MouseDown(button); },
                                             .click = [this] { Lbl_Click(); },
                                             .panelShown = [this] { return ComBak.visible(); },
                                             .clickButton = [this](int i) { ComStr[std::size_t(i)]->click(); },
                                             .helpShown = [this] { return help.visible(); },
                                             .showHelp =
                                                 [this](bool shown) {
                                                     help.show(shown);
                                                     if (shown)
                                                         frm.announce(help.text());
                                                 },
                                             .showAutoReading = [this](bool on) { showAutoReading(on); },
                                         }))
{
    help.setRows(Conveniences::helpRows());
    autoMark.passMouseThrough();
    autoMark.setSpoken(QStringLiteral("自動で読む、切"));
    help.onClick = [this] { m_conveniences->helpClick(); };
    frm.setCaption(QStringLiteral("Dorokan"));
    frm.onResize = [this] { Form_Resize(); };
    frm.onActivate = [this] { Form_Activate(); };
    frm.onUnload = [this] { Form_Unload(); };
    Lbl.onClick = [this] { m_conveniences->labelClick(); };
    Lbl.onMouseDown = [this](int button) { m_conveniences->labelPress(button); };
    frm.onKey = [this](Key key, bool down) { m_conveniences->key(key, down); };
    frm.onWheel = [this](int notches) { m_conveniences->wheel(notches); };
    TimSay.onTimer = [this] { TimSay_Timer(); };
    Tim.onTimer = [this] { heard({false, false, false}, [this] { Tim_Timer(); }); };
    BgmTim.onTimer = [this] { BgmTim_Timer(); };
    // The music loops in every state of the game, the not-found box's too; its check touches
    // only the music, never what the box's caller goes on with.
    BgmTim.tickThroughModal();
    if (const int fd = m_music.mci.passEndFd(); fd >= 0) {
        m_passEnd = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_passEnd.get(), &QSocketNotifier::activated, m_passEnd.get(), [this, fd] {
            std::uint64_t ends = 0;
            if (read(fd, &ends, sizeof ends) == sizeof ends)
                BgmTim.endHold();
        });
    }
    createElement(0);
}

// Defined here because the header only declares Conveniences and QSocketNotifier, and unique_ptr
// needs the complete types to delete them.
Frm::~Frm() = default;

void Frm::createElement(int i)
{
    // New elements copy element 0's design and start hidden until the layout places them.
    ComStr[i] = std::make_unique<Button>(ctx, ComBak);
    // Sleep moves the fatigue; dig the fatigue and the hole; hide no gauge.
    ComStr[i]->onClick = [this, i] { heard({i == 0 || i == 1, i == 1, false}, [this, i] { ComStr_Click(i); }); };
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
    // The window manager takes the icon as it comes; drawing and sending it before the map
    // request would only keep the window from the screen.
    frm.setIcon(drawIcon(32));
}

void Frm::heard(std::array<bool, 3> played, const std::function<void()>& input)
{
    std::array<GaugeHeard, 3> gauges;
    for (std::size_t i = 0; i < 3; ++i)
        gauges[i] = GaugeHeard{LblStr[i]->caption(), m_gauges.gauge(int(i)), 0, played[i]};
    m_guardWords.clear();
    input();
    // A script that the input opened speaks for itself, page by page.
    if (!ComBak.visible())
        return;
    QStringList said{std::exchange(m_guardWords, QString())};
    for (std::size_t i = 0; i < 3; ++i) {
        gauges[i].after = m_gauges.gauge(int(i));
        // While the help is read out, the clock's news would cut it off.
        if (help.visible() && !gauges[i].played)
            gauges[i].after = gauges[i].before;
    }
    said.append(gaugeSpeech(gauges));
    said.removeAll(QString());
    frm.announce(said.join(QStringLiteral("\n")));
}

void Frm::sayGaugesWhileShown()
{
    if (!ComBak.visible())
        return;
    std::array<GaugeHeard, 3> gauges;
    for (std::size_t i = 0; i < 3; ++i) {
        const int v = m_gauges.gauge(int(i));
        gauges[i] = GaugeHeard{LblStr[i]->caption(), v, v, true};
    }
    frm.announce(gaugeSpeech(gauges));
}

void Frm::Form_Load()
{
    DirApp = m_services.programFolder;
    if (!DirApp.endsWith(QLatin1Char('/')))
        DirApp += QLatin1Char('/');
    DirImg = DirApp + QStringLiteral("img/");
    DirTxt = DirApp + QStringLiteral("txt/");
    m_reader.setFolders(DirApp, DirTxt);
    m_picture.setFolders(DirApp, DirImg);
    共用関数::BgmOpen(m_music, DirApp + QStringLiteral("bgm.wav"));
    m_music.BgmOn = True;
    共用関数::BgmPlay(m_music);
    m_services.random.seedFromClock();
    for (int i = 1; i <= 2; ++i)
        createElement(i);
    const QString buttons[3] = {QStringLiteral("寝る"), QStringLiteral("掘る"), QStringLiteral("隠す")};
    const QString captions[3] = {QStringLiteral("疲れ"), QStringLiteral("穴"), QStringLiteral("看守")};
    for (int i = 0; i < 3; ++i) {
        ComStr[i]->setCaption(buttons[i]);
        LblStr[i]->setCaption(captions[i]);
        ShpStr[i]->setAccessibleName(captions[i]);
    }
    frm.setWidth(startWidth(frm.screenWidth(), frm.screenHeight(), ctx.screen.twipsPerPixel()));
    Form_Activate();
}

// Reached from Form_Load, from the window's activate event and from the reader's newGame tie.
// Gauges are reset before the opening script is opened, so its text is not set before the reset.
void Frm::Form_Activate()
{
    // The new game.
    m_gauges.reset();
    SayOpen(QString(kOpeningScript));
}

void Frm::Form_Unload()
{
    m_reader.close();
    共用関数::BgmClose(m_music);
}

void Frm::Form_Resize()
{
    // Sizing and placing can fail (a minimised window can't be sized); what is left of it is
    // skipped and the layout goes on.
    try {
        // The width decides: any height the player dragged to is replaced. The height is set
        // before the window is centred because the top is worked out from it. With a screen 20000
        // wide and a window 12000 wide, the left edge goes to 4000.
        frm.setHeight(double(outerHeightForWidth(frm.width())));
        frm.setLeft((frm.screenWidth() - frm.width()) / 2);
        frm.setTop((frm.screenHeight() - frm.height()) / 2);
    } catch (const RuntimeError& e) {
        logPassedOver("Form_Resize", e);
    }
    // Reads the height afresh, since setHeight may have thrown above. Below the minimum the
    // controls keep the places they had.
    if (frm.height() < kMinLayoutHeight)
        return;
    layoutPass();
}

void Frm::layoutPass()
{
    frm.setBackColor(kWhite);
    frm.setForeColor(kBlue);
    frm.setScaleLeft(-0.1);
    frm.setScaleTop(-0.1);
    frm.setScaleWidth(8.2);
    frm.setScaleHeight(4.2);
    const int fs = fontSizeForHeight(frm.height());

    Pic.move(0, 0, 4, 4);
    Pic.setBackColor(frm.backColor());
    Pic.setBorder(false);
    help.move(0, 0, 4, 4);
    help.setFontSize(fs);

    Lbl.move(4, 2, 4, 2);
    Lbl.setFontSize(fs);
    Lbl.setForeColor(frm.foreColor());
    // On the first line of the message area, which every page leaves empty, at its right end.
    autoMark.move(7, 2, 1, 0.3);
    autoMark.setFontSize(std::max(1, fs * 3 / 4));
    autoMark.setForeColor(kAsideColor);

    ComBak.move(4, 0, 4, 2);
    ComBak.setFontSize(fs);
    ComBak.setBackColor(frm.backColor());
    ComBak.setScaleTop(0);
    ComBak.setScaleWidth(120);
    ComBak.setScaleLeft(-20);
    ComBak.setScaleHeight(3);

    for (int i = 0; i < 3; ++i)
        LblStr[i]->setForeColor(kRowColors[i]);

    for (int i = 0; i < 3; ++i) {
        ComStr[i]->setFontSize(fs);
        ComStr[i]->setBackColor(frm.backColor());
        ComStr[i]->move(-20, i, 10, 1);
        ComStr[i]->setVisible(true);

        LblStr[i]->setFontSize(fs);
        LblStr[i]->setBackColor(frm.backColor());
        LblStr[i]->move(-10, i, 10, 1);
        LblStr[i]->setBorder(false);
        LblStr[i]->setVisible(true);

        ShpStr[i]->setBorderColor(LblStr[i]->foreColor());
        ShpStr[i]->setFillColor(LblStr[i]->foreColor());
        ShpStr[i]->move(0, i, m_gauges.gauge(i), 1);
        ShpStr[i]->setVisible(true);
    }

    PicShow(QString());
}

// The hold is decided after the reader's tick, because that tick may be the one that reaches the
// mark.
void Frm::TimSay_Timer()
{
    m_reader.TimSay_Timer();
    // A page that waits at its mark in normal reading goes on only when the player clicks or
    // presses, so until then every tick would do nothing, and the clock may sleep through them;
    // TimSay stays enabled at its interval all the same.
    if (m_reader.waitsAtMark())
        TimSay.holdUntil(Timer::kUntilEnded);
}

void Frm::Lbl_Click()
{
    m_reader.Lbl_Click();
    // The click may have read on, and the ticks of reading come again; a press changes the
    // interval, which ends any hold by itself.
    TimSay.endHold();
}

void Frm::showAutoReading(bool on)
{
    autoMark.setCaption(on ? QStringLiteral("自動") : QString());
    autoMark.setSpoken(on ? QStringLiteral("自動で読む、入") : QStringLiteral("自動で読む、切"));
    autoMark.announce();
    // Orca speaks what is announced, not a change of a label nothing focuses.
    frm.announce(autoMark.spokenText());
}

// The loop check runs first, so the quiet time is worked out from the music as the check leaves
// it.
void Frm::BgmTim_Timer()
{
    bgmLoopCheck(m_music);
    // Until the music can next have stopped every tick would find it playing and do nothing, so
    // the clock may sleep through them; BgmTim stays enabled at its 1 ms all the same.
    std::int64_t quiet = bgmQuietMs(m_music);
    // A device that says when a pass ends ends the hold itself, and the restart comes on the
    // tick after that. The hold still ends of itself a while after the earliest moment the pass
    // could end, should the word never come.
    constexpr std::int64_t passEndWaitMs = 1000;
    // With 5000 ms quiet, a playing device that reports its passes is held for 6000 ms, any other
    // for 5000 ms.
    if (m_passEnd && m_music.mci.openMode() == "playing")
        quiet += passEndWaitMs;
    // holdUntil takes a moment on the clock, not a length. With nothing to wait for no hold is
    // set, and the next tick checks again.
    if (quiet > 0)
        BgmTim.holdUntil(m_services.clock.nowMs() + quiet);
}

FrmSnapshot Frm::snapshot()
{
    FrmSnapshot s;
    s.caption = frm.caption();
    s.text = Lbl.caption();
    s.panel = ComBak.visible();
    const Timer* timers[3] = {&TimSay, &Tim, &BgmTim};
    for (std::size_t i = 0; i < 3; ++i) {
        s.timers[i] = TimerState{timers[i]->enabled(), timers[i]->interval()};
        s.bars[i] = ShpStr[i]->width();
        s.rows[i] = PanelRow{ComStr[i]->caption(), LblStr[i]->caption()};
    }
    s.dig = ComStr[1]->enabled();
    s.window = frm.normalGeometryTwips();
    s.fontSize = Lbl.fontSize();
    s.musicMode = currentModeReply(m_music.mci);
    s.DirImg = DirImg;
    s.reader = m_reader.state();
    s.gauges = m_gauges.state();
    s.picture = m_picture.state();
    s.backlogShown = m_conveniences->backlogShown();
    s.muted = m_conveniences->muted();
    s.help = m_conveniences->helpShown();
    s.autoReading = m_conveniences->autoReading();
    s.helpText = help.text();
    s.helpFit = help.fit();
    s.shownText = Lbl.shownText();
    s.aside = Lbl.asideShown();
    auto place = [&s](const QString& name, Control& c) {
        s.controls.push_back({name, QRectF(c.left(), c.top(), c.width(), c.height()), c.clientRectPx(), c.visible()});
    };
    place(QStringLiteral("Pic"), Pic);
    place(QStringLiteral("help"), help);
    place(QStringLiteral("Lbl"), Lbl);
    place(QStringLiteral("autoMark"), autoMark);
    place(QStringLiteral("ComBak"), ComBak);
    for (std::size_t i = 0; i < 3; ++i) {
        const QString index = QStringLiteral("[%1]").arg(i);
        place(QStringLiteral("ComStr") + index, *ComStr[i]);
        place(QStringLiteral("LblStr") + index, *LblStr[i]);
        place(QStringLiteral("ShpStr") + index, *ShpStr[i]);
    }
    return s;
}

// Goes in at the control, not at Lbl_MouseDown, so the press passes through the conveniences as a
// real one does.
void Frm::userPress(int button)
{
    Lbl.userPress(button);
}

void Frm::userClick()
{
    Lbl.userClick();
}

void Frm::userClickButton(int index)
{
    // An index outside the array is ignored. Indexes 1 and 2 also need start() to have made their
    // buttons.
    if (index >= 0 && index < int(ComStr.size()))
        ComStr[std::size_t(index)]->click();
}

void Frm::userClickHelp()
{
    help.click();
}

void Frm::userKey(Key key, bool down, bool autoRepeat)
{
    frm.userKey(key, down, autoRepeat);
}

void Frm::userWheel(int notches)
{
    frm.userWheel(notches);
}

void Frm::userResize(QSize outerPx)
{
    frm.userResize(outerPx);
}

void Frm::userMinimize()
{
    frm.userMinimize();
}

void Frm::userRestore()
{
    frm.userRestore();
}

void Frm::userSwitchAway()
{
    frm.userSwitchAway();
}

void Frm::userClose()
{
    frm.userClose();
}

void Frm::systemFrame(QMargins frame)
{
    frm.systemFrame(frame);
}

QImage Frm::clientImage()
{
    return frm.snapshot();
}

QSize Frm::clientSizePx() const
{
    return frm.clientSizePx();
}

QImage Frm::pictureImage() const
{
    return Pic.image();
}

int Frm::textHeightPx(const QString& text) const
{
    return Lbl.textHeightPx(text);
}

QSize Frm::textAreaPx() const
{
    return Lbl.sizePx();
}

int Frm::lineHeightPx() const
{
    return Lbl.lineHeightPx();
}

QWidget* Frm::widget()
{
    return frm.widget();
}

void Frm::setOnEnded(std::function<void()> ended)
{
    frm.onEnded = std::move(ended);
}

} // namespace dorokan
