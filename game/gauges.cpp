// The mini-game: the gauges and what a full one leads to, the three buttons and the guard's tick.
#include "app/frm.h"

#include <cmath>
#include <limits>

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

void Frm::GaugeAdd(int index, int amount)
{
    if (index < 0 || index > 2)
        throw RuntimeError("subscript out of range");
    Gauge[index] = checkedAdd(Gauge[index], amount);
    if (Gauge[index] >= 100) {
        switch (index) {
        case 0:
            SayOpen(QStringLiteral("badend"));
            break;
        case 1:
            // The hole's outcome leaves the caption and the bar as they were.
            if (FindCnt >= 18)
                SayOpen(QStringLiteral("end1"));
            else if (FindCnt < 9)
                SayOpen(QStringLiteral("end0"));
            else
                SayOpen(QStringLiteral("end2"));
            return;
        default:
            // The guard's visit. A visit plays a story script while FindCnt is 9 or less, though
            // an ending counts only FindCnt below 9 as low.
            if (FindCnt <= 9) {
                if (ComStr[1]->enabled())
                    SayOpen(int(FindCnt));
                GaugeAdd(1, -100);
            } else {
                Lbl.setCaption(QStringLiteral("ぬべろ・協力"));
                GaugeAdd(0, -draw(*m_services.random, 50));
            }
            if (ComStr[1]->enabled() && FindCnt <= 18)
                FindCnt = checkedAdd(FindCnt, 1);
            GaugeAdd(2, -100);
            break;
        }
    } else if (Gauge[index] <= 0) {
        Gauge[index] = 0;
    }
    frm.setCaption(QString::number(FindCnt));
    ShpStr[index]->setWidth(Gauge[index]);
}

void Frm::ComStr_Click(int index)
{
    switch (index) {
    case 0:
        GaugeAdd(0, -draw(*m_services.random, 100));
        break;
    case 1:
        // Two draws, fatigue first; the second call comes even after the first opened the bad end.
        GaugeAdd(0, draw(*m_services.random, 10));
        GaugeAdd(1, draw(*m_services.random, 3));
        break;
    case 2:
        ComStr[1]->setEnabled(!ComStr[1]->enabled());
        break;
    default:
        break;
    }
}

void Frm::Tim_Timer()
{
    // The tick always completes, even when its first call opened the bad end and stopped Tim.
    GaugeAdd(0, draw(*m_services.random, 5));
    GaugeAdd(2, 3);
}

} // namespace dorokan
