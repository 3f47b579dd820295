// The window's talks with the window system over its size and place: what it asks for, what it holds
// and what it takes, worked from what the system reports, free of any widget or window system call.
#pragma once

#include "core/services.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace dorokan {

// The window's geometry is kept in the window system's pixels (X server pixels; a Wayland
// compositor's surface coordinates); Qt's pixels differ from them by the screen's scale, and are
// met only at the edges: what Qt believes of the window, and what the window asks Qt for.
//
// A window manager has the last word on the window's size and place, and each has its ways: a
// tile kept whatever the client asks (i3, sway, a half-screen snap), a maximise or fullscreen
// state offered although the window has no button for it, a frame learnt after mapping, a drag
// that overrides requests while the button is down, a request answered with no event. The game
// asks for its own 2:1 size and centred place; a size it did not ask for is answered as a resize,
// and one the system gives again and again against its requests is taken and held until the
// system gives another.
class WindowNegotiation {
public:
    // What the window does on the machine's word, at once and in order: a request it makes can
    // lead the game to set its size again before the next is made.
    class Requests {
    public:
        virtual ~Requests() = default;
        // Where Qt believes the client area is, in Qt's pixels.
        virtual QRect qtGeometry() const = 0;
        // Qt is to put the client area here (Qt's pixels), which it sends on to the window system.
        virtual void askQt(QRect qt) = 0;
        // The window system itself is asked for the client area (its own pixels), even where Qt
        // believes the window is there already or would round it to another.
        virtual void askSystem(QRect client) = 0;
        // The window is to leave its maximised and fullscreen states: Qt's own, and where
        // windowManager says so the window manager's too.
        virtual void leaveKeptStates(bool windowManager) = 0;
        // The controls are to be laid out again, for a client area of this many of Qt's pixels.
        virtual void layOut(QSize clientQt) = 0;
        // The monitor holding this point (the window system's pixels) is the one the window is on
        // now; the screen given at the start is to be set to it.
        virtual void followScreen(QPoint centre) = 0;
    };

    // What an X server says of the window at a look.
    struct Look {
        QRect client;           // root coordinates
        QMargins frame;         // the window manager's frame, as it announces it
        bool maximized = false; // either direction
        bool fullscreen = false;
        bool buttonHeld = false; // a mouse button is down: the window manager may be in a drag
    };

    // A resize that Qt reports, with what Qt and the window system say about it.
    struct Resize {
        QSize clientQt;         // the new client size, Qt's pixels
        bool kept = false;      // Qt has the window maximised or fullscreen
        bool maximized = false; // of those, maximised
        bool tiled = false;     // a Wayland compositor has the window tiled
        bool xAnswers = false;  // an X server can be asked about the window: the looks answer it
        qint64 nowMs = 0;       // when, on a steady clock
    };

    // How often the game asks for its own size against one that the window system gave instead,
    // and how long each request is given to be answered, before it takes the size it has.
    static constexpr int kAsks = 2;
    static constexpr int kAnswerMs = 250;

    // The screen is the window's, which followScreen may change; countFrame false for a virtual
    // screen with no frame (the outer size is the client size), placesWindows false where the
    // compositor places every window (Wayland).
    WindowNegotiation(const ScreenInfo& screen, Requests& requests, bool countFrame, bool placesWindows);

    // The outer geometry, the window system's pixels, and the frame counted around the client area.
    QRect outer() const { return m_outer; }
    QMargins frame() const { return m_shown ? m_frame : QMargins(); }
    // The client area, in the window system's pixels and in Qt's.
    QRect client() const { return m_outer.marginsRemoved(frame()); }
    QSize clientQt() const;
    // A size the window system keeps (a tile, a kept maximised or fullscreen state), while it does.
    bool held() const { return !m_held.isEmpty(); }
    bool shown() const { return m_shown; }
    bool minimized() const { return m_minimized; }

    // A rectangle in the window system's pixels in Qt's, and back, as Qt itself converts them:
    // a place about the monitor's top left, each value rounded on its own.
    QRect toQt(QRect native) const;
    QRect fromQt(QRect qt) const;

    // Where a desktop offers a maximise although the window has no button for it, a maximise can
    // end in the largest 2:1 window that fits the work area (the window system's pixels) centred
    // as the game centres it, and the next one in the size it had before; without it a maximise
    // is left for the size the window had.
    void setLargestOnMaximise(bool on) { m_largestOnMaximise = on; }
    void setWorkArea(QRect area) { m_workArea = area; }

    // The game's own size and place. RuntimeError while minimised or held, and for a place where
    // the window system places windows itself. A new size is laid out for before returning.
    void setOuterSize(QSize px);
    void setOuterPlace(QPoint px);
    // The player's resize, as the replay tool makes it.
    void userResize(QSize outer);

    // The window is being shown: from now on it has a frame, and Qt's resizes are answered.
    void showing() { m_shown = true; }
    // It is shown, with the frame Qt knows of so far: asks for the game's geometry and lays out.
    void show(QMargins frame);
    void minimizedChanged(bool minimized);
    // Asks for the game's geometry again (again: even where Qt believes the window is there).
    void apply(bool again = false);

    // The X server's look at the window, at nowMs on a steady clock; true while anything was off.
    bool looked(const Look& look, qint64 nowMs);
    // The frame as Qt knows it, where no X server can be asked.
    void frameSeen(QMargins frame);
    // Qt's resize of the window.
    void resized(const Resize& r);
    // The window system applied states to the window (Wayland): maximised, fullscreen, minimised;
    // at nowMs on a steady clock.
    void statesApplied(bool kept, bool minimized, qint64 nowMs = 0);

private:
    enum class Answer { AskAgain, Wait, Take };
    // What to do about a size the window system gave instead of the game's: ask again, give the
    // last request a moment longer to be answered (timed), or take the size as it is.
    Answer answerTo(QSize refused, std::optional<qint64> nowMs);
    void hold(QRect client);
    void release();
    void layOut();
    // A maximise answered by the largest 2:1 window, or by the size before it, where the rule
    // is on and the work area holds a window.
    bool canMaximiseToLargest() const;
    // Within a device pixel or so of the largest window, while the window was made it.
    bool nearLargest(QSize outer) const;
    void maximiseToLargest();
    QRect largest() const;

    const ScreenInfo& m_screen;
    Requests& m_requests;
    const bool m_countFrame;
    const bool m_placesWindows;
    QRect m_outer{0, 0, 672, 448};
    QMargins m_frame;
    bool m_shown = false;
    bool m_minimized = false;
    // The client sizes (Qt's pixels) of the game's own requests not yet seen coming back.
    std::vector<QSize> m_echoes;
    QSize m_laidOutFor;
    QSize m_lastSeen;
    bool m_placeAsked = false; // a place of the game's own is on its way to the window manager
    int m_placeRetries = 0;
    // A client size the window system gave against the game's requests (a tile, a maximised or
    // fullscreen state it keeps), how many times the game has asked for its own since, and,
    // once it has asked enough, the size held: while the window keeps it, the window can be
    // neither sized nor moved, and the layout follows it.
    QSize m_refused;
    int m_asks = 0;
    std::optional<qint64> m_askedAt;
    QSize m_held;
    // On Wayland, the outer size the window had before the compositor made it maximised or
    // fullscreen, while the game asks to leave that state, and the tile it held then, if any.
    QSize m_beforeKept;
    QSize m_tileBeforeKept;
    bool m_keptMaximized = false;
    // When the game first asked to leave that state.
    std::optional<qint64> m_leaveAskedAt;
    bool m_largestOnMaximise = false;
    QRect m_workArea;
    // The outer geometry before a maximise made the window its largest, while it is.
    QRect m_beforeLargest;
    bool m_leavingMaximise = false;
};

} // namespace dorokan
