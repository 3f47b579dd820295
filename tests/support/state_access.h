// The tests' one way past the procedures: the gauges put straight into a state, so that what a
// test looks at afterwards shows only what its own events changed, and the window's music module.
#pragma once

#include "app/frm.h"

#include <cstdint>

namespace dorokan::test {

struct StateAccess {
    static void setGauge(Frm& f, int index, int value)
    {
        f.m_gauges.Gauge[std::size_t(index)] = static_cast<std::int16_t>(value);
    }
    static void setFindCnt(Frm& f, int value) { f.m_gauges.FindCnt = static_cast<std::int16_t>(value); }
    // The window's own music module, for tests that drive 共用関数 against the running game.
    static 共用関数::Module& music(Frm& f) { return f.m_music; }
};

} // namespace dorokan::test
