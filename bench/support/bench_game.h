// The game's window on a given clock for the in-process benchmarks, and the kit's game folder.
#pragma once

#include "app/frm.h"
#include "core/clock.h"
#include "core/services.h"
#include "music/null_device.h"
#include "tests/kit/game_folder.h"

#include <QString>

#include <memory>

namespace dorokan::bench {

// Message boxes answered at once; a benchmark that meets one has gone wrong, so they are counted.
class CountingMessageBox final : public MessageBox {
public:
    void show(const QString&) override { ++m_shown; }
    int shown() const { return m_shown; }

private:
    int m_shown = 0;
};

// The game's window on a folder and a clock, silent, on a 1920 x 1080 screen like the one the
// whole-process figures use, with no window frame (as on the offscreen platform).
class BenchGame {
public:
    BenchGame(const QString& folder, Clock& clock);
    Frm& frm() { return *m_frm; }
    int messages() const { return m_messages.shown(); }

private:
    EngineRandom m_random;
    CountingMessageBox m_messages;
    NullSoundDevice m_silence;
    std::unique_ptr<Frm> m_frm;
};

} // namespace dorokan::bench
