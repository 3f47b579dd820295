// Keys, the backlog, mute and help, all ending in the game's own handlers.
#include "app/conveniences.h"

#include "core/handler.h"
#include "core/page_mark.h"
#include "music/sound_device.h"
#include "story/reader.h"

#include <QStringList>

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

Conveniences::Conveniences(const Reader& reader, SoundDevice& sound, ConveniencesTies ties)
    : m_reader(reader), m_sound(sound), m_ties(std::move(ties))
{
}

QString Conveniences::helpText()
{
    return QStringLiteral("操作の説明\n"
                          "\n"
                          "【マウス】\n"
                          "文章を左クリック … 次へ進む（早送りは止まる）\n"
                          "文章を右クリック … 早送り\n"
                          "ホイール上・下 … 読んだページを戻る・進む（%1で待っているとき）\n"
                          "寝る・掘る・隠す … ボタンをクリック\n"
                          "\n"
                          "【キーボード】\n"
                          "Enter・Space・PageDown・↓ … 次へ進む\n"
                          "Ctrl を押している間 … 早送り\n"
                          "Tab … 早送りの入・切\n"
                          "PageUp・↑ … 読んだページを戻る（%1で待っているとき）\n"
                          "PageDown・↓ … 読んだページを進む　Enter・Esc … 今のページへ戻る\n"
                          "1・2・3 … 寝る・掘る・隠す\n"
                          "M … 音楽を消す・戻す（この回だけ）\n"
                          "F1・? … この説明を出す・閉じる（Esc・クリックでも閉じる）")
        .arg(kPageMark);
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
}

void Conveniences::labelClick()
{
    if (m_back > 0) {
        leaveBacklog();
        return;
    }
    m_ties.click();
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
}

void Conveniences::pageCompleted()
{
    m_backlog.add(m_ties.text());
    // Skipped pages fly by too fast to be heard; a page that waits is read out once.
    if (m_reader.stopsAtMark())
        m_ties.announce();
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
