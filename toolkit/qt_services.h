// The real clock, message box, screen and font for the game itself.
#pragma once

#include "core/clock.h"
#include "core/services.h"

#include <QElapsedTimer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QScreen;
class QWidget;

namespace dorokan {

// Precise Qt timers: a coarse timer may fire early, and 1 ms must mean 1 ms for the music check.
class QtTimerBackend;

class QtClock final : public Clock {
public:
    QtClock() { m_elapsed.start(); }
    std::int64_t nowMs() const override { return m_elapsed.elapsed(); }
    std::unique_ptr<TimerBackend> createTimer(std::function<void()> onTick) override;

private:
    friend class QtTimerBackend;
    void deliverKept() override;
    QElapsedTimer m_elapsed;
    std::vector<QtTimerBackend*> m_timers;
};

// The modal OK box, in the application's font and centred on the game's window. Its event loop
// runs Qt's own events (painting, the window manager) but the clock is modal meanwhile, so that
// no tick reaches the game; input to the game's window is blocked by the box.
class QtMessageBox final : public MessageBox {
public:
    explicit QtMessageBox(Clock& clock) : m_clock(clock) {}
    // The window the box belongs to, once it exists.
    void setOwner(QWidget* owner) { m_owner = owner; }
    // Runs before each box is shown.
    void setBeforeShow(std::function<void()> beforeShow) { m_beforeShow = std::move(beforeShow); }
    void show(const QString& text) override;

    // The box as it is shown, for tests that look at it without its event loop.
    std::unique_ptr<QMessageBox> make(const QString& text) const;

private:
    Clock& m_clock;
    QWidget* m_owner = nullptr;
    std::function<void()> m_beforeShow;
};

// A monitor in the window system's pixels, and what Qt's pixels are on it.
ScreenInfo screenInfo(const QScreen* screen);

// The primary monitor, on which the window opens.
ScreenInfo primaryScreen();

// Why start-up cannot go on when the window cannot be laid out on the screen Qt reports (a tiny
// QT_SCALE_FACTOR makes a screen of a hundred thousand pixels): one line for standard error.
QString unusableScreenMessage(const char* program, const std::exception& why);

// A family that shows Japanese, as fontconfig chooses it for a Japanese sans-serif request.
QString japaneseFontFamily();

// Makes that family the application's default, so every control can show the story's text.
// Takes the answer of a lookup started below when there is one.
void useJapaneseFont();

// Starts looking the family up on a thread of its own. fontconfig's first use reads its whole
// configuration (about 10 ms), which the window's building can run beside. Call it once the
// QApplication exists: its constructor sets the locale that fontconfig's parser reads.
void startJapaneseFontLookup();

} // namespace dorokan
