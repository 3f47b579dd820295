// The form's window: the game's only one, kept in the window system's pixels.
#pragma once

#include "core/runtime_error.h"
#include "toolkit/control.h"
#include "toolkit/key.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace dorokan {

class WindowWidget;
class AnnouncerWidget;

// The form: the game's only window. Sizes and places are outer, in twips, and its place is the
// monitor's own: 0, 0 at the monitor's top left. It is kept in the window system's pixels.
class Window final : public Container {
public:
    explicit Window(ToolkitContext& ctx);
    ~Window() override;
    QWidget* widget() override;
    QSize clientSizePx() const override;
    QSizeF clientSizeExact() const override;
    double pixelScale() const override { return m_ctx.screen.scale > 0 ? m_ctx.screen.scale : 1.0; }

    QString caption() const { return m_caption; }
    void setCaption(const QString& text);
    void setIcon(const QImage& icon);

    // Outer geometry in twips. Setting it while minimised raises RuntimeError, as does a value
    // that does not fit the screen's coordinates, and so does sizing or moving a window that the
    // window system keeps to a size of its own (a tile) or moving one on a window system that
    // lets no client place its windows (Wayland). Setting the width or height to a new value
    // raises Resize before returning.
    double width() const;
    double height() const;
    double left() const;
    double top() const;
    void setWidth(double twips);
    void setHeight(double twips);
    void setLeft(double twips);
    void setTop(double twips);
    double screenWidth() const;
    double screenHeight() const;

    QColor backColor() const { return m_back; }
    void setBackColor(QColor c);
    QColor foreColor() const { return m_fore; }
    void setForeColor(QColor c) { m_fore = c; }
    bool minimized() const { return m_minimized; }
    // The outer geometry the window has when not minimised, in twips, for reports.
    QRectF normalGeometryTwips() const;

    // Shows the window (Resize, then Activate, once).
    void show();
    // Tells a screen reader to say text now, whatever has the focus, as a status message of the
    // window. Said before the window was first active, it waits for that, so that the window's own
    // name does not cut it off; of those, only the newest is said.
    void announce(const QString& text);
    // The client area as it is painted now.
    QImage snapshot();

    // What the user does, for the replay tool: the same paths as the real window's events.
    void userResize(QSize outerPx);
    void userMinimize();
    void userRestore();
    void userSwitchAway();
    void userClose();
    // A key pressed (down) or let go. Holding a key acts once, as a mouse button does: a press of
    // a key that is already down is dropped until it is let go, and so is one that the window
    // system says is a repeat.
    void userKey(Key key, bool down, bool autoRepeat = false);
    // The wheel turned by whole notches: positive up, away from the player.
    void userWheel(int notches);
    // The window manager put a frame of this size around the client area after showing it.
    void systemFrame(QMargins frame);

    std::function<void()> onResize;
    std::function<void()> onActivate;
    std::function<void()> onUnload;
    std::function<void()> onEnded;
    std::function<void(Key, bool down)> onKey;
    std::function<void(int notches)> onWheel;

private:
    friend class WindowWidget;
    void raiseResize();
    // Asks the window system for the outer geometry the game holds; again: even where Qt
    // believes the window is there already.
    void apply(bool again = false);
    // Compares the window with what the X server says and mends what differs; true while
    // anything was off.
    bool reconcile();
    void setOuterSize(QSize px);
    void setOuterPlace(QPoint px);
    void systemResized(QSize clientPx);
    void systemStateChanged(bool minimized);
    // The window system's own word on the window's state, as it applies it.
    void systemStatesApplied(Qt::WindowStates states);
    void systemClosed();
    // A key as the window system sends it: physical names the key on the keyboard (a scan code),
    // 0 where the system gives none.
    void systemKey(Key key, bool down, bool autoRepeat, quint32 physical);
    // The window lost the keyboard: what is held now is let go where the game cannot hear it.
    void systemKeysLost();
    QMargins frame() const;
    // A rectangle in the window system's pixels in Qt's, and back.
    QRect toQt(QRect native) const;
    QRect fromQt(QRect qt) const;
    // Takes the monitor the window is on as the one it is sized and centred on.
    void followScreen(QPoint nativeCentre);

    ToolkitContext& m_ctx;
    // A top-level widget, with no Qt parent: this is its one owner.
    std::unique_ptr<WindowWidget> m_w;
    // Owned by the window's widget, its Qt parent, as the announcer owns its notes.
    AnnouncerWidget* m_announcer = nullptr;
    QString m_caption;
    QRect m_outer{0, 0, 672, 448};
    QColor m_back{0xf0, 0xf0, 0xf0};
    QColor m_fore{Qt::black};
    bool m_minimized = false;
    bool m_shown = false;
    bool m_activated = false;
    std::vector<QSize> m_echoes;
    // The keys down now, by their physical names; a key the system names none of goes by its Key.
    std::vector<quint32> m_keysDown;
    QMargins m_frame;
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
    QElapsedTimer m_askedAt;
    QSize m_held;
    // On Wayland, the outer size the window had before the compositor made it maximised or
    // fullscreen, while the game asks to leave that state.
    QSize m_beforeKept;
    enum class Answer { AskAgain, Wait, Take };
    // What to do about a size the window system gave instead of the game's: ask again, give the
    // last request a moment longer to be answered (timed), or take the size as it is.
    Answer answerTo(QSize refused, bool timed);
    void hold(QRect client);
    void release();
    bool held() const { return !m_held.isEmpty(); }
};

} // namespace dorokan
