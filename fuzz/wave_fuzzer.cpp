// Fuzzes wave files through the header reader, the simulated device and SDL's dummy device.
#include "fuzz/fuzz_support.h"
#include "music/sdl_device.h"
#include "music/simulated_device.h"
#include "music/wave_header.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>

namespace {

dorokan::VirtualClock virtualClock;
dorokan::SimulatedDevice simulated(virtualClock);
std::unique_ptr<dorokan::SdlDevice> sdl;
std::unique_ptr<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dorokan::fuzz::quietQt();
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", QByteArray("dummy"));
    auto made = dorokan::SdlDevice::create();
    dorokan::fuzz::require(made.ok());
    sdl = std::move(*made);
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
            dorokan::fuzz::require(header->dataBytes <= size && header->byteRate > 0);
    }

    const QString path = folder->filePath(QStringLiteral("bgm.wav"));
    {
        QFile f(path);
        dorokan::fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const std::string utf8 = path.toStdString();
    if (simulated.open(utf8)) {
        simulated.play();
        virtualClock.advance(size % 5000);
        simulated.mode();
        simulated.seekToStart();
        simulated.play();
        simulated.close();
    }
    if (sdl->open(utf8)) {
        dorokan::fuzz::require(sdl->samples().size() % std::size_t(sdl->frameBytes()) == 0);
        sdl->play();
        sdl->mode();
        sdl->seekToStart();
        sdl->play();
        sdl->close();
    }
    return 0;
}
