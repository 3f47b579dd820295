// Fuzzes wave files through the wave reader, the simulated device and SDL's dummy device, and
// holds the reader's verdict against SDL's own loader on the same bytes.
#include "fuzz/fuzz_support.h"
#include "music/sdl_device.h"
#include "music/simulated_device.h"
#include "music/wave_header.h"
#include "tests/kit/sdl_device.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

dorokan::VirtualClock virtualClock;
dorokan::SimulatedDevice simulated(virtualClock);
std::unique_ptr<dorokan::SdlDevice> sdl;
std::unique_ptr<QTemporaryDir> folder;

// Whether every "data" chunk the bytes may hold claims at most limit bytes.
bool claimsAtMost(const QByteArray& bytes, std::uint32_t limit)
{
    for (qsizetype at = bytes.indexOf("data"); at >= 0 && at + 8 <= bytes.size(); at = bytes.indexOf("data", at + 1)) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData() + at + 4);
        const std::uint32_t claim = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        if (claim > limit)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dorokan::fuzz::quietQt();
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", QByteArray("dummy"));
    auto made = dorokan::test::startedSdlDevice();
    dorokan::fuzz::require(made.ok());
    sdl = std::move(*made);
    // The sound thread ends before LeakSanitizer's look at exit, which takes what SDL still keeps
    // for a running thread of ours for a leak.
    std::atexit([] { sdl.reset(); });
    folder = std::make_unique<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const auto header = dorokan::readWaveHeader(buffer);
        // The sound is never said to be longer than the file.
        if (header)
            dorokan::fuzz::require(header->dataBytes <= size && header->byteRate() > 0);
    }

    const QString path = folder->filePath(QStringLiteral("bgm.wav"));
    {
        QFile f(path);
        dorokan::fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const std::string utf8 = path.toStdString();

    // SDL's verdict: it loads the wave, and its converter takes the format. The loader allocates
    // what a data chunk claims, so a claim far beyond the input is left to the reader alone.
    QFile file(path);
    dorokan::fuzz::require(file.open(QIODevice::ReadOnly));
    const auto ours = dorokan::readWaveHeader(file);
    if (!bytes.contains("data") || claimsAtMost(bytes, 1 << 20)) {
        SDL_AudioSpec loaded{};
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        QString sdlReason;
        bool sdlPlays = false;
        bool aboveOurCeiling = false;
        if (SDL_LoadWAV_RW(SDL_RWFromFile(utf8.c_str(), "rb"), 1, &loaded, &buffer, &length) == nullptr) {
            sdlReason = QString::fromUtf8(SDL_GetError());
        } else if (loaded.freq > 0 && static_cast<std::uint32_t>(loaded.freq) > dorokan::maxWaveRate) {
            // SDL's converter overflows its own allocation at rates like these; the game never
            // hands it one, as the reader refuses them first.
            aboveOurCeiling = true;
            SDL_FreeWAV(buffer);
        } else {
            SDL_AudioStream* stream =
                SDL_NewAudioStream(loaded.format, loaded.channels, loaded.freq, AUDIO_S16SYS, 2, 48000);
            if (stream == nullptr)
                sdlReason = QString::fromUtf8(SDL_GetError());
            SDL_FreeAudioStream(stream);
            SDL_FreeWAV(buffer);
            sdlPlays = stream != nullptr && length > 0;
        }
        // What SDL loads but the game will not play: ADPCM, decoded only whole, waves without a
        // whole frame of sound, and rates above the game's own ceiling.
        const bool ourOwnRule = !ours
                                && (ours.error().startsWith(QLatin1String("ADPCM"))
                                    || ours.error().startsWith(QLatin1String("the data chunk holds no"))
                                    || ours.error().startsWith(QLatin1String("a sample rate above")));
        if (aboveOurCeiling)
            dorokan::fuzz::require(!ours);
        else if (!ourOwnRule) {
            dorokan::fuzz::require(ours.ok() == sdlPlays);
            if (!ours && !sdlReason.isEmpty())
                dorokan::fuzz::require(ours.error() == sdlReason);
        }
    }

    if (simulated.open(utf8)) {
        simulated.play();
        virtualClock.advance(size % 5000);
        simulated.mode();
        simulated.seekToStart();
        simulated.play();
        simulated.close();
    }
    if (sdl->open(utf8)) {
        dorokan::fuzz::require(ours.ok());
        // Once the output is up, a play converts what it queues ahead at once, on this thread.
        sdl->play();
        sdl->mode();
        sdl->seekToStart();
        sdl->play();
        sdl->close();
    }
    return 0;
}
