// The command-string interpreter in front of the sound device, the loop check and 共用関数.
#include "music/mci.h"

#include "core/boolean.h"
#include "core/log.h"

#include <QByteArray>
#include <QLatin1String>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace dorokan {

namespace {

struct Word {
    std::string_view text;
    bool quoted = false;
};

// The words of one command. The status query arrives every millisecond, so this only slices the
// text it is given and allocates nothing.
struct Words {
    static constexpr std::size_t maxWords = 5;
    std::array<Word, maxWords> word{};
    std::size_t count = 0;
    // A stray or unpaired double quote, or more words than any command has.
    bool malformed = false;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Command words and aliases are matched without regard to case, as the platform does.
bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool is(const Word& w, std::string_view keyword)
{
    return !w.quoted && sameWord(w.text, keyword);
}

enum class Verb { Unknown, Open, Close, Play, Status, Seek };

// The command word, looked at once: the status query comes every millisecond.
Verb verbOf(const Word& w)
{
    if (w.quoted)
        return Verb::Unknown;
    switch (w.text.size()) {
    case 4:
        if (sameWord(w.text, "open"))
            return Verb::Open;
        if (sameWord(w.text, "play"))
            return Verb::Play;
        if (sameWord(w.text, "seek"))
            return Verb::Seek;
        return Verb::Unknown;
    case 5:
        return sameWord(w.text, "close") ? Verb::Close : Verb::Unknown;
    case 6:
        return sameWord(w.text, "status") ? Verb::Status : Verb::Unknown;
    default:
        return Verb::Unknown;
    }
}

Words splitWords(std::string_view text)
{
    Words words;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i == text.size())
            return words;
        Word w;
        if (text[i] == '"') {
            // A quoted word runs to the next double quote, so a path can hold no quote of its own.
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                words.malformed = true;
                return words;
            }
            w = {text.substr(i + 1, close - i - 1), true};
            i = close + 1;
            if (i < text.size() && !isBlank(text[i])) {
                words.malformed = true;
                return words;
            }
        } else {
            const std::size_t start = i;
            while (i < text.size() && !isBlank(text[i])) {
                if (text[i] == '"')
                    words.malformed = true;
                ++i;
            }
            w = {text.substr(start, i - start), false};
        }
        if (words.count == Words::maxWords) {
            words.malformed = true;
            return words;
        }
        words.word[words.count++] = w;
    }
}

void writeReply(std::string_view text, char* reply, std::uint32_t replyLength)
{
    if (reply == nullptr || replyLength == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), replyLength - 1);
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
}

} // namespace

std::uint32_t MciInterpreter::send(const char* command, char* reply, std::uint32_t replyLength)
{
    if (command == nullptr)
        return MciUnknownCommand;
    const Words w = splitWords(command);
    if (w.count == 0)
        return MciUnknownCommand;
    const Verb verb = verbOf(w.word[0]);
    if (verb == Verb::Unknown)
        return MciUnknownCommand;
    if (w.malformed)
        return MciBadForm;
    if (verb == Verb::Open) {
        if (w.count != 4 || !w.word[1].quoted || !is(w.word[2], "alias") || w.word[3].quoted)
            return MciBadForm;
        if (!m_alias.empty())
            return MciAlreadyOpen;
        if (w.word[1].text.empty())
            return MciCannotOpen;
        const std::string path(w.word[1].text);
        if (auto opened = m_device.open(path); !opened) {
            qCDebug(lcMusic) << "cannot open" << QString::fromStdString(path) << "-" << opened.error();
            return MciCannotOpen;
        }
        m_alias = std::string(w.word[3].text);
        return MciOk;
    }

    // Every other command names the alias second and has no quoted word.
    if (w.count < 3 || std::any_of(w.word.begin(), w.word.begin() + w.count, [](const Word& x) { return x.quoted; }))
        return MciBadForm;
    const bool closeForm = verb == Verb::Close && w.count == 3 && is(w.word[2], "notify");
    const bool playForm = verb == Verb::Play && w.count == 3 && is(w.word[2], "notify");
    const bool playFromStartForm = verb == Verb::Play && w.count == 4 && is(w.word[2], "from") && w.word[3].text == "0";
    const bool statusForm = verb == Verb::Status && w.count == 3 && is(w.word[2], "mode");
    const bool seekForm = verb == Verb::Seek && w.count == 4 && is(w.word[2], "to") && is(w.word[3], "start");
    if (!closeForm && !playForm && !playFromStartForm && !statusForm && !seekForm)
        return MciBadForm;
    if (m_alias.empty() || !sameWord(w.word[1].text, m_alias))
        return MciUnknownAlias;

    SoundDevice& device = m_device;
    if (closeForm) {
        device.close();
        m_alias.clear();
    } else if (playForm) {
        device.play();
    } else if (playFromStartForm) {
        device.seekToStart();
        device.play();
    } else if (statusForm) {
        writeReply(device.mode(), reply, replyLength);
    } else {
        device.seekToStart();
    }
    return MciOk;
}

std::uint32_t mciSendString(MciInterpreter& mci, const char* command, char* reply, std::uint32_t replyLength)
{
    return mci.send(command, reply, replyLength);
}

std::int64_t MciInterpreter::playingQuietMs() const noexcept
{
    return m_alias.empty() ? -1 : m_device.quietMs();
}

std::string_view MciInterpreter::openMode() const noexcept
{
    return m_alias.empty() ? std::string_view() : m_device.mode();
}

bool MciInterpreter::openStoppedSilent() const noexcept
{
    return !m_alias.empty() && m_device.stoppedSilent();
}

QString currentModeReply(MciInterpreter& mci)
{
    char reply[16] = {};
    if (mciSendString(mci, "status MIDI mode", reply, sizeof reply) != MciOk)
        return {};
    return QString::fromUtf8(reply);
}

namespace 共用関数 {

void BgmOpen(Module& m, const QString& path)
{
    mciSendString(m.mci, "close MIDI notify", nullptr, 0);
    const QByteArray command = "open \"" + path.toUtf8() + "\" alias MIDI";
    mciSendString(m.mci, command.constData(), nullptr, 0);
}

void BgmClose(Module& m)
{
    mciSendString(m.mci, "close MIDI notify", nullptr, 0);
}

void BgmPlay(Module& m)
{
    if (m.BgmOn == True)
        mciSendString(m.mci, "play MIDI notify", nullptr, 0);
}

void bgmLoopCheck(Module& m)
{
    // A fresh buffer of blanks on every tick, so that a failed query can never read as a stop.
    char reply[16];
    std::memset(reply, ' ', sizeof reply);
    mciSendString(m.mci, "status MIDI mode", reply, 15);
    // The first seven characters, upper-cased, against "STOPPED". Our replies are plain ASCII, so
    // the comparison is made on the bytes: this runs every millisecond and must not allocate.
    static constexpr char kStopped[] = "STOPPED";
    bool stopped = true;
    for (int i = 0; i < 7 && stopped; ++i) {
        char c = reply[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        stopped = c == kStopped[i];
    }
    if (stopped && m.BgmOn == True) {
        mciSendString(m.mci, "seek MIDI to start", nullptr, 0);
        mciSendString(m.mci, "play MIDI from 0", nullptr, 0);
    }
}

std::int64_t bgmQuietMs(const Module& m) noexcept
{
    constexpr std::int64_t idleLookMs = 1000;
    const std::string_view mode = m.mci.openMode();
    if (mode == "playing")
        return m.mci.playingQuietMs();
    // A stop is restarted at once while BgmOn is True, unless the restart could give no sound;
    // any other answer is left alone.
    if (mode == "stopped" && m.BgmOn == True)
        return m.mci.openStoppedSilent() ? idleLookMs : 0;
    return idleLookMs;
}

} // namespace 共用関数

} // namespace dorokan
