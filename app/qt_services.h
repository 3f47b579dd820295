// The real clock, message box, screen and font for the game itself.
#pragma once

#include "core/clock.h"
#include "core/services.h"

#include <QElapsedTimer>
#include <QString>

#include <exception>

namespace dorokan {

// Precise Qt timers: a coarse timer may fire early, and 1 ms must mean 1 ms for the music check.
class QtClock final : public Clock {
public:
    QtClock() { m_elapsed.start(); }
    std::int64_t nowMs() const override { return m_elapsed.elapsed(); }
    std::unique_ptr<TimerBackend> createTimer(std::function<void()> onTick) override;

private:
    QElapsedTimer m_elapsed;
};

class QtMessageBox final : public MessageBox {
public:
    void show(const QString& text) override;
};

// The primary screen as Qt sees it.
ScreenInfo primaryScreen();

// Why start-up cannot go on when the window cannot be laid out on the screen Qt reports (a tiny
// QT_SCALE_FACTOR makes a screen of a hundred thousand pixels): one line for standard error.
QString unusableScreenMessage(const char* program, const std::exception& why);

// A family that shows Japanese, as fontconfig chooses it for a Japanese sans-serif request.
QString japaneseFontFamily();

// Makes that family the application's default, so every control can show the story's text.
void useJapaneseFont();

} // namespace dorokan
