// Keys, the backlog, mute and help, all ending in the game's own handlers.
#include "app/conveniences.h"

#include "core/handler.h"
#include "core/page_mark.h"
#include "music/sound_device.h"
#include "story/reader.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace dorokan {

namespace {

// Each handler's error ends that handler alone, as when the toolkit raises it; the debug log names
// the label's event that the key stood in for.
template <class F>
void quietly(const char* where, F&& f)
{
    runHandler(where, f);
}

constexpr const char* kKeyPress = "key: label MouseDown";
constexpr const char* kKeyClick = "key: label Click";
constexpr const char* kAutoPress = "auto reading: label MouseDown";
constexpr const char* kAutoClick = "auto reading: label Click";

} // namespace

QString gaugeSpeech(const std::array<GaugeHeard, 3>& gauges)
{
    // Quarters of the range, and full as one of its own: below 25, 25 to 49, 50 to 74, 75 to 99,
    // 100 and more.
    const auto quarter = [](int v) { return v <= 0 ? 0 : v >= 100 ? 4 : v / 25; };
    QStringList said;
    for (const GaugeHeard& g : gauges) {
        if (g.played || quarter(g.before) != quarter(g.after))
            said.append(QStringLiteral("%1 %2").arg(g.name).arg(g.after));
    }
    return said.join(QStringLiteral("、"));
}

Conveniences::Conveniences(const Reader& reader, SoundDevice& sound, Clock& clock, const bool& ended,
                           ConveniencesTies ties)
    : m_reader(reader), m_sound(sound), m_ties(std::move(ties)), m_autoPause(clock, ended, false, 0, "auto reading")
{
    m_autoPause.onTimer = [this] { autoReadingDue(); };
}

const std::vector<ControlEntry>& Conveniences::controls()
{
    static const std::vector<ControlEntry> entries{
        {"次へ進む|（早送りは止まる）",
         "go on (the next line, or the next page at \"▼\")",
         "文章を|左クリック",
         "left click on the message text",
         {Key::Return, Key::Enter, Key::Space, Key::PageDown, Key::Down}},
        {"早送り",
         "skip through the pages",
         "文章を|右クリック",
         "right press on the message text",
         {Key::Ctrl},
         "%1 を|押している間",
         "hold %1"},
        {"早送りの|入・切", "skip, or back to normal reading", nullptr, nullptr, {Key::Tab}},
        {"読んだページを|戻る|（▼で待っているとき）",
         "read a past page again (while a page waits at \"▼\")",
         "ホイール上",
         "wheel up",
         {Key::PageUp, Key::Up}},
        {"読んだページを|進む", "a later past page", "ホイール下", "wheel down", {Key::PageDown, Key::Down}},
        {"今のページへ|戻る",
         "back to the waiting page",
         "クリック",
         "click",
         {Key::Return, Key::Enter, Key::Space, Key::Escape},
         "%1",
         "%1, or forward past the newest page"},
        {"自動で読む|（入・切、この回だけ）",
         "read on by itself (auto reading), for this run",
         nullptr,
         nullptr,
         {Key::A}},
        {"寝る・|掘る・|隠す|（ボタンが出ているとき）",
         "sleep, dig, hide (while the panel is shown)",
         "ボタンを|クリック",
         "the buttons 寝る, 掘る, 隠す",
         {Key::Digit1, Key::Digit2, Key::Digit3},
         "%1",
         "%1; or Tab to a button and Space"},
        {"音楽を|消す・|戻す|（この回だけ）", "mute or unmute the music, for this run", nullptr, nullptr, {Key::M}},
        {"この説明を|出す・|閉じる", "this list, in the game", nullptr, nullptr, {Key::F1, Key::Question}},
        {"この説明を|閉じる", "close this list", "この説明を|クリック", "a click on it", {Key::Escape}},
    };
    return entries;
}

namespace {

// The keys' names as the help shows them, each once ("Enter" is both Return and the keypad's),
// a line free to break after each "・".
QString shownKeys(const std::vector<Key>& keys)
{
    QStringList names;
    for (Key k : keys)
        if (const KeyName* n = keyName(k); n && !names.contains(QString::fromUtf8(n->shown)))
            names << QString::fromUtf8(n->shown);
    return names.join(QStringLiteral("・|"));
}

QString namedKeys(const std::vector<Key>& keys)
{
    QStringList names;
    for (Key k : keys)
        if (const KeyName* n = keyName(k))
            names << QString::fromUtf8(n->name);
    return names.join(QStringLiteral(", "));
}

} // namespace

std::vector<TableRow> Conveniences::helpRows()
{
    std::vector<TableRow> rows{{QStringLiteral("操作の説明"), QString()}, {QStringLiteral("【マウス】"), QString()}};
    for (const ControlEntry& c : controls())
        if (c.mouse)
            rows.push_back({QString::fromUtf8(c.mouse), QString::fromUtf8(c.does)});
    rows.push_back({QStringLiteral("【キーボード】"), QString()});
    for (const ControlEntry& c : controls())
        if (!c.keys.empty())
            rows.push_back({QString::fromUtf8(c.keysAs).arg(shownKeys(c.keys)), QString::fromUtf8(c.does)});
    return rows;
}

QString Conveniences::helpText()
{
    return tableText(helpRows());
}

QString Conveniences::controlsMarkdown()
{
    const auto row = [](const QStringList& cells) {
        QString line = QStringLiteral("|");
        for (const QString& cell : cells)
            line += cell.isEmpty() ? QStringLiteral(" |") : QLatin1Char(' ') + cell + QStringLiteral(" |");
        return line + QLatin1Char('\n');
    };
    QString table = row({QStringLiteral("To"), QStringLiteral("Mouse"), QStringLiteral("Keyboard")})
                    + QStringLiteral("|---|---|---|\n");
    for (const ControlEntry& c : controls())
        table += row({QString::fromUtf8(c.doesEn), c.mouseEn ? QString::fromUtf8(c.mouseEn) : QString(),
                      c.keys.empty() ? QString() : QString::fromUtf8(c.keysAsEn).arg(namedKeys(c.keys))});
    return table;
}

int Conveniences::autoPauseMs(const QString& page)
{
    qsizetype chars = 0;
    for (const char32_t c : page.toUcs4())
        if (c != U'\r' && c != U'\n')
            ++chars;
    if (page.endsWith(kPageMark))
        --chars;
    constexpr qsizetype kMostChars = (30'000 - 1'500) / 60;
    return int(1'500 + 60 * std::min(chars, kMostChars));
}

bool Conveniences::waitingAtPageEnd() const
{
    return !m_ties.panelShown() && m_reader.stopsAtMark() && m_reader.mark() == QString(kPageMark)
           && m_ties.text().endsWith(kPageMark);
}

void Conveniences::labelPress(int button)
{
    // The backlog takes the mouse for itself: a press there changes no reading mode.
    if (m_back > 0)
        return;
    m_ties.press(button);
    followReading();
}

void Conveniences::labelClick()
{
    if (m_back > 0) {
        leaveBacklog();
        return;
    }
    m_ties.click();
    followReading();
}

void Conveniences::skip()
{
    // A right press alone leaves a page that waits with its timer stopped waiting still, so at a
    // page end the click comes too, as with the right button.
    const bool waiting = waitingAtPageEnd();
    quietly(kKeyPress, [&] { m_ties.press(2); });
    if (waiting)
        quietly(kKeyClick, [&] { m_ties.click(); });
}

void Conveniences::key(Key key, bool down)
{
    struct Follow {
        Conveniences& c;
        ~Follow() { c.followReading(); }
    } follow{*this};
    if (key == Key::Ctrl) {
        if (m_back == 0)
            down ? skip() : quietly(kKeyPress, [&] { m_ties.press(1); });
        return;
    }
    if (!down)
        return;
    switch (key) {
    case Key::M:
        toggleMute();
        return;
    case Key::A:
        toggleAutoReading();
        return;
    case Key::F1:
    case Key::Question:
        showHelp(!helpShown());
        return;
    case Key::Escape:
        // Escape closes the help first; with no help shown it is the backlog's.
        if (helpShown()) {
            showHelp(false);
            return;
        }
        break;
    default:
        break;
    }

    if (m_back > 0) {
        switch (key) {
        case Key::PageUp:
        case Key::Up:
            back();
            break;
        case Key::PageDown:
        case Key::Down:
            forward();
            break;
        case Key::Return:
        case Key::Enter:
        case Key::Space:
        case Key::Escape:
            leaveBacklog();
            break;
        default:
            break;
        }
        return;
    }

    if (m_ties.panelShown()) {
        // Only the buttons listen while the panel is shown; a hidden or disabled one stays quiet.
        const int index = key == Key::Digit1 ? 0 : key == Key::Digit2 ? 1 : key == Key::Digit3 ? 2 : -1;
        if (index >= 0)
            m_ties.clickButton(index);
        return;
    }

    switch (key) {
    case Key::Return:
    case Key::Enter:
    case Key::Space:
    case Key::PageDown:
    case Key::Down:
        quietly(kKeyPress, [&] { m_ties.press(1); });
        quietly(kKeyClick, [&] { m_ties.click(); });
        break;
    case Key::PageUp:
    case Key::Up:
        back();
        break;
    case Key::Tab:
        if (m_reader.stopsAtMark())
            skip();
        else
            quietly(kKeyPress, [&] { m_ties.press(1); });
        break;
    default:
        break;
    }
}

void Conveniences::wheel(int notches)
{
    for (; notches > 0; --notches)
        back();
    for (; notches < 0 && m_back > 0; ++notches)
        forward();
    followReading();
}

void Conveniences::pageCompleted()
{
    m_backlog.add(m_ties.text());
    // Skipped pages fly by too fast to be heard; a page that waits is read out once.
    if (m_reader.stopsAtMark()) {
        m_ties.announce();
        // The page is new even where the pause ran for the one before: it starts again.
        if (m_auto)
            armAutoReading();
    }
}

void Conveniences::toggleAutoReading()
{
    m_auto = !m_auto;
    if (!m_auto)
        m_autoPause.setEnabled(false);
    m_ties.showAutoReading(m_auto);
}

void Conveniences::followReading()
{
    if (!m_auto)
        return;
    if (m_back > 0 || !waitingAtPageEnd())
        m_autoPause.setEnabled(false);
    else if (!m_autoPause.enabled())
        armAutoReading();
}

void Conveniences::armAutoReading()
{
    m_autoPause.setInterval(autoPauseMs(m_ties.text()));
    m_autoPause.setEnabled(true);
}

void Conveniences::autoReadingDue()
{
    m_autoPause.setEnabled(false);
    // Only a page that still waits, with nothing read back over it, goes on: never the panel.
    if (!m_auto || m_back > 0 || !waitingAtPageEnd())
        return;
    // As a left click on the text: the press, then the click.
    quietly(kAutoPress, [&] { m_ties.press(1); });
    quietly(kAutoClick, [&] { m_ties.click(); });
    followReading();
}

void Conveniences::back()
{
    // The newest page kept is the one waiting now; the backlog begins with the one before it.
    if (m_back == 0 && !waitingAtPageEnd())
        return;
    if (m_back + 1 >= m_backlog.size())
        return;
    ++m_back;
    showBacklog();
}

void Conveniences::forward()
{
    if (m_back == 0)
        return;
    if (--m_back == 0)
        leaveBacklog();
    else
        showBacklog();
}

void Conveniences::showBacklog()
{
    // Every page begins with an empty line; the backlog's mark and how far back it is go there,
    // and the page's own end mark goes.
    QString page = m_backlog.back(m_back);
    if (page.endsWith(kPageMark))
        page.chop(1);
    m_ties.setAside(QStringLiteral("◀ %1").arg(m_back) + page);
    m_ties.announce();
}

void Conveniences::leaveBacklog()
{
    m_back = 0;
    m_ties.clearAside();
    m_ties.announce();
}

void Conveniences::toggleMute()
{
    m_muted = !m_muted;
    m_sound.setMuted(m_muted);
}

bool Conveniences::helpShown() const
{
    return m_ties.helpShown();
}

void Conveniences::helpClick()
{
    showHelp(false);
}

void Conveniences::showHelp(bool shown)
{
    // The help only lies over the picture area: the game goes on beside it, its timers, its
    // music and every input as they are without it.
    m_ties.showHelp(shown);
}

} // namespace dorokan
