// The form's window: the game's only one, kept in the window system's pixels.
#pragma once

#include "core/runtime_error.h"
#include "toolkit/control.h"
#include "toolkit/key.h"
#include "toolkit/window_negotiation.h"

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
class WindowRequests;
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
    bool minimized() const;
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
    friend class WindowRequests;
    // Looks at the window as the X server has it, and has the negotiation mend what differs; true
    // while anything was off.
    bool reconcile();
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

    ToolkitContext& m_ctx;
    std::unique_ptr<WindowRequests> m_requests;
    // What the window asks of the window system, holds and takes: its size and place.
    std::unique_ptr<WindowNegotiation> m_talks;
    // A top-level widget, with no Qt parent: this is its one owner.
    std::unique_ptr<WindowWidget> m_w;
    // Owned by the window's widget, its Qt parent, as the announcer owns its notes.
    AnnouncerWidget* m_announcer = nullptr;
    QString m_caption;
    QColor m_back{0xf0, 0xf0, 0xf0};
    QColor m_fore{Qt::black};
    bool m_activated = false;
    QElapsedTimer m_clock;
    // The keys down now, by their physical names; a key the system names none of goes by its Key.
    std::vector<quint32> m_keysDown;
};

} // namespace dorokan
