// Random numbers for the game and the replay tool.
#include "core/services.h"

#include <chrono>

namespace dorokan {

void EngineRandom::seedFromClock()
{
    m_engine.seed(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

double EngineRandom::next()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
}

} // namespace dorokan
