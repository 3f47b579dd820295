// The real sound device brought up and waited for, as the tests, benchmarks and fuzz targets want
// it before their first wave: the game itself starts it and goes on at once.
#pragma once

#include "music/sdl_device.h"

#include <memory>

namespace dorokan::test {

// start() and waitUntilStarted() together: the device once SDL is up, or why it is not.
inline Expected<std::unique_ptr<SdlDevice>> startedSdlDevice()
{
    auto device = std::make_unique<SdlDevice>();
    device->start();
    if (auto started = device->waitUntilStarted(); !started)
        return fail(started.error());
    return device;
}

} // namespace dorokan::test
