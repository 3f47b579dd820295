// The random numbers of a replay: the values an events file gives, in order, then a seeded engine.
#pragma once

#include "core/services.h"

#include <deque>
#include <vector>

namespace dorokan {

// Given values first, in order; then the engine, seeded as asked. The replay tool's random event
// gives the values, and the tests and the story checker stand on it for draws they choose.
class ScriptedRandom final : public EngineRandom {
public:
    explicit ScriptedRandom(bool fixedSeed) : m_fixedSeed(fixedSeed) {}
    void give(std::vector<double> values) { m_given.assign(values.begin(), values.end()); }
    void seedFromClock() override
    {
        if (!m_fixedSeed)
            EngineRandom::seedFromClock();
    }
    double next() override
    {
        if (m_given.empty())
            return EngineRandom::next();
        const double r = m_given.front();
        m_given.pop_front();
        return r;
    }

private:
    bool m_fixedSeed = false;
    std::deque<double> m_given;
};

} // namespace dorokan
