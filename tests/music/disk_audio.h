// The real SDL device on SDL's disk driver, which writes what it would play into a file.
#pragma once

#include "music/sdl_device.h"
#include "tests/kit/disk_output.h"

#include <QString>

namespace dorokan::test {

// The driver sleeps delayMs after each period it writes; a small delay runs faster than real time.
inline Expected<std::unique_ptr<SdlDevice>> openDiskDevice(const QString& outputFile, int delayMs)
{
    useDiskDriver(outputFile, delayMs);
    return startedSdlDevice();
}

} // namespace dorokan::test
