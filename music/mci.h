// The music's command strings, their interpreter and the music operations of 共用関数.
#pragma once

#include "music/sound_device.h"

#include <QString>

#include <cstdint>
#include <string>

namespace dorokan {

// The codes our command-string function returns; 0 is success.
enum MciError : std::uint32_t {
    MciOk = 0,
    MciUnknownCommand = 2, // the first word is none of ours, or there is no text at all
    MciBadForm = 3,        // a command of ours with the wrong words after it
    MciUnknownAlias = 4,   // nothing is open under that name
    MciAlreadyOpen = 5,    // open while a wave is open: the device holds one, so close it first
    MciCannotOpen = 6,     // the file is missing or is not a wave the device can play
};

// The command-string function's state: the device it drives and the alias of the open wave. Each
// window owns its own, so two games never share a device.
class MciInterpreter {
public:
    // A game without sound hands in a NullSoundDevice. The caller keeps the device alive.
    explicit MciInterpreter(SoundDevice& device) : m_device(device) {}
    MciInterpreter(const MciInterpreter&) = delete;
    MciInterpreter& operator=(const MciInterpreter&) = delete;

    std::uint32_t send(const char* command, char* reply, std::uint32_t replyLength);
    // While a wave is open and playing: how long from now its mode surely stays "playing"
    // (SoundDevice::quietMs). -1 with nothing open, where nothing changes until another command.
    std::int64_t playingQuietMs() const noexcept;
    // The open wave's mode; empty with nothing open.
    std::string_view openMode() const noexcept;
    // The open wave stopped after a pass without sound (SoundDevice::stoppedSilent).
    bool openStoppedSilent() const noexcept;
    // The device's pass-end descriptor (SoundDevice::passEndFd).
    int passEndFd() const noexcept { return m_device.passEndFd(); }

private:
    SoundDevice& m_device;
    // Empty while nothing is open.
    std::string m_alias;
};

// Our stand-in for the platform's command-string function: the command text, a reply buffer (may
// be null) and its length in bytes. Returns 0 for success, otherwise one of the codes above; only a
// successful status query writes into the buffer, NUL-terminated within replyLength.
std::uint32_t mciSendString(MciInterpreter& mci, const char* command, char* reply, std::uint32_t replyLength);

// The shared module 共用関数: the music flag, the music operations and the loop check that keeps
// the music going, all over the module's own command-string state.
namespace 共用関数 {

struct Module {
    explicit Module(SoundDevice& device) : mci(device) {}
    MciInterpreter mci;
    // The music flag, a 16-bit Boolean: True = -1, False = 0.
    std::int16_t BgmOn = 0;
};

// Closes whatever is open under the alias MIDI, then opens the file at path under it.
void BgmOpen(Module& m, const QString& path);
void BgmClose(Module& m);
// Starts the music from its current position when BgmOn is True; otherwise sends nothing.
void BgmPlay(Module& m);

// The Timer handler of BgmTim: asks the mode and, once the music has stopped while BgmOn is
// True, starts it again from its first sample.
void bgmLoopCheck(Module& m);

// How long from now the loop check surely has nothing to do, so that its timer may sleep: while
// the music plays, until it can next have stopped; with nothing open, or with a mode that the
// check leaves alone, nothing changes until another command, and it looks again once a second.
// A wave that stopped without a sound is restarted once a second: each restart stops at once.
std::int64_t bgmQuietMs(const Module& m) noexcept;

} // namespace 共用関数

// The reply to "status MIDI mode" as the replay tool reports it; empty when the query fails.
QString currentModeReply(MciInterpreter& mci);

} // namespace dorokan
