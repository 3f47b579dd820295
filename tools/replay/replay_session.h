// One game played on a virtual clock: events in, state lines out.
#pragma once

#include "app/frm.h"
#include "core/clock.h"
#include "core/expected.h"
#include "core/services.h"
#include "music/simulated_device.h"
#include "tools/replay/scripted_random.h"

#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace dorokan {

// What one event may ask for: a wait of a virtual day at most, a window and a screen of at most
// 8192 pixels a side (the window's images are allocated at that size).
inline constexpr long long kMaxWaitMs = 24LL * 60 * 60 * 1000;
inline constexpr int kMaxWindowPixels = 8192;
inline constexpr int kMaxScreenPixels = 8192;
// The longest event line read; a longer one (a file with no line ends) is refused.
inline constexpr int kMaxEventLine = 4096;

struct ReplayOptions {
    QString gameFolder;
    std::optional<std::uint64_t> seed;
    QSize screen{1920, 1080};
    double dpi = 96.0;
    // A window manager's frame, added around the client area once the window is shown.
    std::optional<QMargins> frame;
    // Device pixels per Qt pixel, as Xft.dpi or QT_SCALE_FACTOR make them; the screen and the
    // frame are then in device pixels, and so is what the state lines say of the window.
    std::optional<double> scale;
};

// Message boxes answered OK at once, their texts kept for the next state line.
class RecordingMessageBox final : public MessageBox {
public:
    void show(const QString& text) override { m_texts.append(text); }
    QStringList take()
    {
        QStringList t;
        t.swap(m_texts);
        return t;
    }

private:
    QStringList m_texts;
};

// A --frame that the window cannot take: the reason, for the usage error.
class FrameRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReplaySession {
public:
    explicit ReplaySession(const ReplayOptions& options);
    ~ReplaySession();

    // Load, then the window is shown (Resize, Activate). Returns the first state line. Throws
    // FrameRefused when the frame would leave the window no client area: a window manager would
    // make the window larger instead, and the game holds its outer size.
    QString start();
    // Applies one event; returns its state line, or the reason the event is not understood.
    Expected<QString> apply(const QString& event);
    bool closed() const { return m_closed; }

    Frm& frm() { return *m_frm; }
    VirtualClock& clock() { return m_clock; }
    SimulatedDevice& sound() { return m_sound; }
    // The state line for an event text, with the messages shown since the previous line.
    QString stateLine(const QString& event);

    static QString grammar();

private:
    struct Event;
    // Every event the tool understands; the parser and the help both read it.
    static const Event kEvents[];

    Expected<std::monostate> perform(const QStringList& words);
    Expected<std::monostate> pressAndRelease(int button);
    Expected<std::monostate> key(const QString& name, bool down, bool up);
    static QString keyNames();

    VirtualClock m_clock;
    ScriptedRandom m_random;
    RecordingMessageBox m_messages;
    SimulatedDevice m_sound;
    ScreenInfo m_screen;
    std::unique_ptr<Frm> m_frm;
    QString m_folder;
    std::optional<QMargins> m_frame;
    std::optional<double> m_scale;
    bool m_closed = false;
};

} // namespace dorokan
