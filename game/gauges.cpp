// The mini-game: the gauges and what a full one leads to, the three buttons and the guard's tick.
#include "game/gauges.h"

#include "core/runtime_error.h"
#include "game/game_scripts.h"

#include <cmath>
#include <limits>
#include <utility>

namespace dorokan {

namespace {

// Int(r * n): a whole number from 0 to n - 1.
int draw(RandomSource& random, int n)
{
    return static_cast<int>(std::floor(random.next() * n));
}

std::int16_t checkedAdd(std::int16_t a, int b)
{
    const int sum = a + b;
    if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max())
        throw RuntimeError("overflow");
    return static_cast<std::int16_t>(sum);
}

} // namespace

Gauges::Gauges(RandomSource& random, GaugesTies ties) : m_random(random), m_ties(std::move(ties))
{
}

void Gauges::reset()
{
    for (int i = 0; i < 3; ++i) {
        Gauge[std::size_t(i)] = 0;
        m_ties.setBarWidth(i, 0);
    }
    FindCnt = 0;
}

void Gauges::GaugeAdd(int index, int amount)
{
    if (index < 0 || index > 2)
        throw RuntimeError("subscript out of range");
    std::int16_t& gauge = Gauge[std::size_t(index)];
    gauge = checkedAdd(gauge, amount);
    if (gauge >= 100) {
        switch (index) {
        case 0:
            m_ties.sayOpen(QString(kBadEndScript));
            break;
        case 1:
            // The hole's outcome leaves the caption and the bar as they were.
            if (FindCnt >= kManyFindsFrom)
                m_ties.sayOpen(QString(kHighEndingScript));
            else if (FindCnt < kFewFindsBelow)
                m_ties.sayOpen(QString(kLowEndingScript));
            else
                m_ties.sayOpen(QString(kMiddleEndingScript));
            return;
        default:
            // The guard's visit. A visit plays a story script while FindCnt is kLastStoryScript or
            // less, though an ending counts only FindCnt below kFewFindsBelow as low.
            if (FindCnt <= kLastStoryScript) {
                if (m_ties.digEnabled())
                    m_ties.sayOpen(int(FindCnt));
                GaugeAdd(1, -100);
            } else {
                m_ties.setText(QStringLiteral("ぬべろ・協力"));
                GaugeAdd(0, -draw(m_random, 50));
            }
            // The count stops one past the high ending's threshold.
            if (m_ties.digEnabled() && FindCnt <= kManyFindsFrom)
                FindCnt = checkedAdd(FindCnt, 1);
            GaugeAdd(2, -100);
            break;
        }
    } else if (gauge <= 0) {
        gauge = 0;
    }
    m_ties.setCaption(QString::number(FindCnt));
    m_ties.setBarWidth(index, gauge);
}

void Gauges::ComStr_Click(int index)
{
    switch (index) {
    case 0:
        GaugeAdd(0, -draw(m_random, 100));
        break;
    case 1:
        // Two draws, fatigue first; the second call comes even after the first opened the bad end.
        GaugeAdd(0, draw(m_random, 10));
        GaugeAdd(1, draw(m_random, 3));
        break;
    case 2:
        m_ties.setDigEnabled(!m_ties.digEnabled());
        break;
    default:
        break;
    }
}

void Gauges::Tim_Timer()
{
    // The tick always completes, even when its first call opened the bad end and stopped Tim.
    GaugeAdd(0, draw(m_random, 5));
    GaugeAdd(2, 3);
}

} // namespace dorokan
