// The outside things the game is handed: random numbers, the message box and the screen.
#pragma once

#include <QPoint>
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

// The monitor the window is centred on, in the window system's own pixels: the X server's, or a
// Wayland compositor's surface coordinates. Qt's pixels are scale of them each (Xft.dpi,
// QT_SCALE_FACTOR), and the window is sized and placed in the window system's, so that it is
// whole and centred at any scale.
struct ScreenInfo {
    QSize size{1920, 1080};
    QPoint origin{0, 0};      // the monitor's top left among all the monitors
    double logicalDpi = 96.0; // Qt's, for its own pixels
    double dpr = 1.0;         // device pixels per Qt pixel
    double scale = 1.0;       // the window system's pixels per Qt pixel
    double twipsPerPixel() const { return 1440.0 / (logicalDpi * scale); }
};

} // namespace dorokan
