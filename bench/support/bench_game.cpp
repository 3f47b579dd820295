// The benchmarks' window and memory readings.
#include "bench/support/bench_game.h"

namespace dorokan::bench {

BenchGame::BenchGame(const QString& folder, Clock& clock)
{
    // The random source, message box and sound device are declared before m_frm, so they outlive
    // the window; the clock stays the caller's to keep.
    m_frm = std::make_unique<Frm>(FrmServices{
        .clock = clock,
        .random = m_random,
        .messageBox = m_messages,
        .sound = m_silence,
        .screen = ScreenInfo{.size = QSize(1920, 1080)},
        .programFolder = folder,
        .countFrame = false,
    });
}

} // namespace dorokan::bench
