// The outside things the game is handed: random numbers, the message box and the screen.
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <random>

namespace dorokan {

// Uniform numbers in [0, 1).
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seedFromClock() = 0;
    virtual double next() = 0;
};

class EngineRandom : public RandomSource {
public:
    void seedFromClock() override;
    double next() override;
    void seed(std::uint64_t s) { m_engine.seed(s); }

private:
    std::mt19937_64 m_engine{0};
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Modal, OK only, no icon; returns when the player has answered.
    virtual void show(const QString& text) = 0;
};

// The screen the window is centred on, in device-independent pixels.
struct ScreenInfo {
    QSize size{1920, 1080};
    double logicalDpi = 96.0;
    double dpr = 1.0; // device pixels per pixel
    double twipsPerPixel() const { return 1440.0 / logicalDpi; }
};

} // namespace dorokan
