// The mini-game: the gauges and what a full one leads to, the three buttons and the guard's tick.
#pragma once

#include "core/script_name.h"
#include "core/services.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace dorokan {

// What the gauges ask of the rest of the game.
struct GaugesTies {
    // A full gauge opens a script.
    std::function<void(const ScriptName&)> sayOpen;
    // The guard's help is told on the message label.
    std::function<void(const QString&)> setText;
    // The window's caption shows the find count.
    std::function<void(const QString&)> setCaption;
    // The width of gauge i's bar, in the panel's units.
    std::function<void(int i, double width)> setBarWidth;
    // The dig button: disabled while the hole is hidden.
    std::function<bool()> digEnabled;
    std::function<void(bool)> setDigEnabled;
};

// What the replay tool and the tests see of the gauges.
struct GaugesState {
    std::array<std::int16_t, 3> Gauge{};
    std::int16_t FindCnt = 0;
};

class Gauges {
public:
    Gauges(RandomSource& random, GaugesTies ties);

    // The new game's part: the gauges, their bars and the find count back to 0.
    void reset();

    void GaugeAdd(int index, int amount);
    void ComStr_Click(int index);
    void Tim_Timer();

    std::int16_t gauge(int index) const { return Gauge[std::size_t(index)]; }
    GaugesState state() const { return GaugesState{Gauge, FindCnt}; }

private:
    RandomSource& m_random;
    GaugesTies m_ties;
    std::array<std::int16_t, 3> Gauge{};
    std::int16_t FindCnt = 0;
};

} // namespace dorokan
