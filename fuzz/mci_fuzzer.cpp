// Fuzzes the music's command strings, the loop check and 共用関数 on a simulated device.
#include "fuzz/fuzz_support.h"
#include "music/mci.h"
#include "music/simulated_device.h"
#include "tests/kit/wave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaxOperations = 64;

dorokan::VirtualClock virtualClock;
dorokan::SimulatedDevice device(virtualClock);
std::unique_ptr<QTemporaryDir> folder;

// A command, then the reply buffer checked against what the interpreter promises: nothing written
// past its length, and a successful status reply ends within it.
void send(dorokan::共用関数::Module& music, const std::string& command, std::uint32_t replyLength, bool nullReply)
{
    constexpr char kUntouched = '\x7f';
    // One byte more than asked for when the length is 0, to see that it stays untouched.
    std::vector<char> reply(std::max<std::uint32_t>(replyLength, 1), kUntouched);
    char* buffer = nullReply ? nullptr : reply.data();
    const std::uint32_t result = dorokan::mciSendString(music.mci, command.c_str(), buffer, replyLength);
    if (buffer == nullptr)
        return;
    const bool written = reply[0] != kUntouched;
    if (replyLength == 0)
        dorokan::fuzz::require(!written);
    else if (written)
        dorokan::fuzz::require(result == dorokan::MciOk && std::memchr(reply.data(), '\0', replyLength) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dorokan::fuzz::quietQt();
    // Relative paths in open commands find a real wave and a file that is none.
    folder = std::make_unique<QTemporaryDir>();
    dorokan::fuzz::require(QDir::setCurrent(folder->path()));
    const QByteArray wave = dorokan::test::waveFile({dorokan::test::WavePcm, 1, 8000, 16}, QByteArray(8, '\x01'));
    QFile w(QStringLiteral("bgm.wav"));
    dorokan::fuzz::require(w.open(QIODevice::WriteOnly) && w.write(wave) == wave.size());
    w.close();
    QFile n(QStringLiteral("not.wav"));
    dorokan::fuzz::require(n.open(QIODevice::WriteOnly) && n.write("not a wave") > 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A fresh module for every input, as a new window would have; the device is shared.
    dorokan::共用関数::Module music(device);
    for (int i = 0; i < kMaxOperations && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::uint32_t length = in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
            const bool nullReply = in.ConsumeBool();
            send(music, in.ConsumeRandomLengthString(256), length, nullReply);
            break;
        }
        case 4:
            dorokan::共用関数::bgmLoopCheck(music);
            break;
        case 5:
            virtualClock.advance(in.ConsumeIntegralInRange(0, 3000));
            break;
        case 6:
            dorokan::共用関数::BgmOpen(music, QString::fromStdString(in.ConsumeRandomLengthString(256)));
            break;
        case 7:
            music.BgmOn = in.ConsumeBool() ? -1 : 0;
            dorokan::共用関数::BgmPlay(music);
            break;
        case 8:
            dorokan::共用関数::BgmClose(music);
            break;
        default:
            dorokan::currentModeReply(music.mci);
            break;
        }
    }
    dorokan::mciSendString(music.mci, nullptr, nullptr, 0);
    // The device outlives the module: what the input left open is closed for the next one.
    device.close();
    return 0;
}
