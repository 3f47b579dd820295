// The silent device: every open is refused with its reason.
#include "music/null_device.h"

namespace dorokan {

Expected<std::monostate> NullSoundDevice::open(const std::string&)
{
    return fail(m_reason);
}

} // namespace dorokan
