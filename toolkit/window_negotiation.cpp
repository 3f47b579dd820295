// The window's talks with the window system over its size and place.
#include "toolkit/window_negotiation.h"

#include "core/runtime_error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dorokan {

WindowNegotiation::WindowNegotiation(const ScreenInfo& screen, Requests& requests, bool countFrame, bool placesWindows)
    : m_screen(screen), m_requests(requests), m_countFrame(countFrame), m_placesWindows(placesWindows)
{
}

QSize WindowNegotiation::clientQt() const
{
    // The controls are placed in Qt's pixels.
    return toQt(client()).size();
}

QRect WindowNegotiation::toQt(QRect native) const
{
    const double f = m_screen.scale;
    if (f == 1.0 || !(f > 0))
        return native;
    const QPoint o = m_screen.origin;
    return QRect(o + (native.topLeft() - o) / f, native.size() / f);
}

QRect WindowNegotiation::fromQt(QRect qt) const
{
    const double f = m_screen.scale;
    if (f == 1.0 || !(f > 0))
        return qt;
    const QPoint o = m_screen.origin;
    return QRect(o + (qt.topLeft() - o) * f, qt.size() * f);
}

void WindowNegotiation::setOuterSize(QSize px)
{
    if (m_minimized)
        throw RuntimeError("cannot size a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window's size");
    if (px == m_outer.size())
        return;
    m_outer.setSize(px);
    apply();
    layOut();
}

void WindowNegotiation::setOuterPlace(QPoint px)
{
    if (m_minimized)
        throw RuntimeError("cannot move a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window where it is");
    if (!m_placesWindows)
        throw RuntimeError("the window system places the window itself");
    m_outer.moveTopLeft(px);
    apply();
}

void WindowNegotiation::userResize(QSize outer)
{
    if (m_minimized || outer == m_outer.size())
        return;
    m_beforeLargest = QRect();
    m_outer.setSize(outer);
    apply();
    layOut();
}

void WindowNegotiation::show(QMargins frame)
{
    m_shown = true;
    if (m_countFrame)
        m_frame = frame;
    apply();
    layOut();
}

void WindowNegotiation::minimizedChanged(bool minimized)
{
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    if (!minimized)
        apply();
    layOut();
}

void WindowNegotiation::layOut()
{
    // The layout pass that follows is for this client size; a different one later needs another.
    m_laidOutFor = clientQt();
    m_requests.layOut(m_laidOutFor);
}

void WindowNegotiation::apply(bool again)
{
    // A size the window system keeps is asked for by nobody.
    if (held())
        return;
    // Size and place go to the window system in one call: a resize followed by a separate move
    // loses the move to a window manager's stale answer.
    const QRect want = client();
    const QRect qt = toQt(want);
    // At a scale Qt's pixels may not reach the window system's exactly: Qt would send another
    // rectangle, a pixel off, which the window would take for the window manager's own.
    const bool exact = fromQt(qt) == want;
    const bool qtHasIt = m_requests.qtGeometry() == qt;
    if (qtHasIt && !again && exact)
        return;
    m_echoes.push_back(qt.size());
    if (m_echoes.size() > 8)
        m_echoes.erase(m_echoes.begin());
    m_placeAsked = true;
    if (!again)
        m_placeRetries = 0;
    if (qtHasIt) {
        // Qt believes the window is there already and would send nothing.
        if (m_shown || again)
            m_requests.askSystem(want);
        return;
    }
    m_requests.askQt(qt);
    if (!exact && m_shown)
        // Qt sent its own rounding; the window system's pixels follow, and the last word counts.
        m_requests.askSystem(want);
}

WindowNegotiation::Answer WindowNegotiation::answerTo(QSize refused, std::optional<qint64> nowMs)
{
    if (refused != m_refused) {
        m_refused = refused;
        m_asks = 0;
    }
    if (nowMs && m_asks > 0 && m_askedAt && *nowMs - *m_askedAt < kAnswerMs)
        return Answer::Wait;
    if (m_asks >= kAsks)
        return Answer::Take;
    ++m_asks;
    if (nowMs)
        m_askedAt = *nowMs;
    return Answer::AskAgain;
}

void WindowNegotiation::hold(QRect client)
{
    // The window system keeps this size whatever the game asks: the game takes it, and lays out
    // in it, and asks nothing more until the window system lets go of it.
    m_held = client.size();
    m_echoes.clear();
    m_placeAsked = false;
    // A maximise that the window manager keeps is its size now, not one the game is leaving.
    m_leavingMaximise = false;
    m_outer = client.marginsAdded(frame());
    // Qt may still believe in the game's last request, which the window manager answered with
    // no event (i3 does), and would paint that much of the window only.
    if (m_requests.qtGeometry() != toQt(client))
        m_requests.askQt(toQt(client));
    layOut();
}

void WindowNegotiation::release()
{
    m_held = QSize();
    m_beforeKept = QSize();
    m_tileBeforeKept = QSize();
    m_keptMaximized = false;
    m_leaveAskedAt.reset();
    m_refused = QSize();
    m_asks = 0;
}

bool WindowNegotiation::looked(const Look& look, qint64 nowMs)
{
    if (!m_shown || m_minimized)
        return false;
    const QSize seen = look.client.size();
    if (held() && seen != m_held)
        // The tile is left, or another given: the new size is answered as any other.
        release();
    if (m_leavingMaximise && !look.maximized) {
        // The window manager has let go of its maximised state, and may have put back the size
        // it had kept from before: the game's own is asked for once more, after that.
        m_leavingMaximise = false;
        m_lastSeen = QSize();
        apply(true);
        return true;
    }
    if (look.maximized && !look.fullscreen && !held() && !m_leavingMaximise && canMaximiseToLargest()) {
        // Out of the state first, where the window may be sized, then the size asked for.
        m_leavingMaximise = true;
        m_requests.leaveKeptStates(true);
        maximiseToLargest();
        return true;
    }
    if ((look.maximized || look.fullscreen) && !held()) {
        // The window has no maximise button, but window managers offer one anyway, and tiling
        // and fullscreen requests come from outside; a window in those states may not be sized,
        // and could not keep its 2:1 shape, so it goes back to normal first, where the window
        // manager lets it.
        switch (answerTo(seen, nowMs)) {
        case Answer::AskAgain:
            m_requests.leaveKeptStates(true);
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            m_frame = look.frame;
            hold(look.client);
            return true;
        }
    }
    // While a button is down the window manager may be in a drag and would override any request.
    if (look.buttonHeld)
        return true;
    if (look.frame != m_frame) {
        m_frame = look.frame;
        m_lastSeen = QSize();
        if (held()) {
            hold(look.client);
            return true;
        }
        // The outer size is the game's to keep: the client area gives way to the new frame.
        apply(true);
        return true;
    }
    const QPoint seenPlace = look.client.topLeft() - QPoint(m_frame.left(), m_frame.top());
    if (held()) {
        // The window system may move a window it keeps (a tile), as the player may.
        m_outer.moveTopLeft(seenPlace);
        if (clientQt() != m_laidOutFor) {
            layOut();
            return true;
        }
        return false;
    }
    const QRect want = m_outer.marginsRemoved(m_frame);
    const QSize before = m_lastSeen;
    m_lastSeen = seen;
    if (seen != want.size()) {
        // A size the game did not ask for, unchanged since the last look: the window manager or
        // the user settled on it, and the game's rule answers it as a resize; a window manager
        // that keeps its own size (a tile) is asked a few times and then given its way.
        if (seen != before)
            return true;
        switch (answerTo(seen, nowMs)) {
        case Answer::AskAgain:
            m_echoes.clear();
            // The player's size, or the window manager's; Qt's rounding of the largest window at
            // a scale is still the largest.
            if (!nearLargest(seen.grownBy(m_frame)))
                m_beforeLargest = QRect();
            m_outer.setSize(seen.grownBy(m_frame));
            layOut();
            apply(true);
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            hold(look.client);
            return true;
        }
    }
    m_refused = QSize();
    m_asks = 0;
    if (look.client.topLeft() != want.topLeft()) {
        if (m_placeAsked && m_placeRetries < 3) {
            // The game's own request, lost or overridden (as during a drag): asked again.
            ++m_placeRetries;
            apply(true);
            return true;
        }
        // Nobody asked for this place, or the window manager keeps to its own: the player moved
        // the window, which stays where it was put.
        m_outer.moveTopLeft(seenPlace);
    }
    m_placeAsked = false;
    m_requests.followScreen(look.client.center());
    if (clientQt() != m_laidOutFor) {
        layOut();
        return true;
    }
    return false;
}

void WindowNegotiation::frameSeen(QMargins frame)
{
    if (frame == m_frame)
        return;
    const QRect kept = client();
    m_frame = frame;
    if (!m_shown || m_minimized)
        return;
    if (held())
        // A size the window system keeps is the client area's: the frame drawn around it comes
        // and goes with the state (a fullscreen surface has no decoration), and the client
        // area keeps its size, the surface its place.
        m_outer.setSize(kept.size().grownBy(this->frame()));
    apply();
    if (clientQt() != m_laidOutFor)
        layOut();
}

void WindowNegotiation::resized(const Resize& r)
{
    // Where the X server can be asked, a size is answered only once it has settled (the looks
    // after every move): the window manager's state for it (maximised, fullscreen) may come a
    // moment after the size itself, and a drag goes on until the button is let go.
    if (r.xAnswers)
        return;
    const auto it = std::find(m_echoes.begin(), m_echoes.end(), r.clientQt);
    if (it != m_echoes.end()) {
        // Our own request coming back; anything older is stale by now.
        m_echoes.erase(m_echoes.begin(), it + 1);
        release();
        return;
    }
    const QSize heldBefore = m_held;
    if (held()) {
        if (r.clientQt == toQt(QRect(QPoint(), m_held)).size())
            return;
        // Another size while the state is still on: the compositor's new size for it, or Qt's
        // own size coming back as the compositor lets go, before Qt applies the states. What
        // the window had before the state, and when the game asked to leave it, still hold.
        const QSize before = m_beforeKept, tile = m_tileBeforeKept;
        const bool maximized = m_keptMaximized;
        const std::optional<qint64> asked = m_leaveAskedAt;
        release();
        if (r.kept) {
            m_beforeKept = before;
            m_tileBeforeKept = tile;
            m_keptMaximized = maximized;
            m_leaveAskedAt = asked;
        }
    }
    const QRect given = fromQt(QRect(m_requests.qtGeometry().topLeft(), r.clientQt));
    const QSize outer = given.size().grownBy(frame());
    if (outer == m_outer.size())
        return;
    if (r.kept && !m_placesWindows) {
        // A Wayland compositor that has made the window maximised or fullscreen (a kiosk always
        // does) allows it no other size: asking for one is a protocol error that ends the
        // connection. The game asks to leave the state and takes the size it has meanwhile;
        // if the compositor lets the state go, the window goes back to the size it had before,
        // or to the tile it was in.
        if (m_beforeKept.isEmpty()) {
            m_beforeKept = m_outer.size();
            m_tileBeforeKept = heldBefore;
            m_keptMaximized = r.maximized;
        }
        if (answerTo(r.clientQt, std::nullopt) == Answer::AskAgain) {
            m_requests.leaveKeptStates(false);
            if (!m_leaveAskedAt)
                m_leaveAskedAt = r.nowMs;
        }
        hold(given);
        return;
    }
    // A Wayland compositor's tile is taken at once: the compositor chose the size and would show
    // a smaller picture in the middle of it, with a band around. Elsewhere each size that comes
    // back instead of the game's is the window system's answer to it: a compositor that keeps a
    // tile answers every request so. Either way the size is held until the system gives another.
    if (r.tiled || answerTo(r.clientQt, std::nullopt) == Answer::Take) {
        hold(given);
        return;
    }
    if (r.kept)
        m_requests.leaveKeptStates(false);
    m_echoes.clear();
    m_beforeLargest = QRect();
    m_outer.setSize(outer);
    layOut();
}

void WindowNegotiation::statesApplied(bool kept, bool minimized, qint64 nowMs)
{
    if (m_placesWindows || m_beforeKept.isEmpty() || m_minimized || kept || minimized)
        return;
    const QSize before = m_beforeKept;
    const QSize tile = m_tileBeforeKept;
    const bool maximized = m_keptMaximized;
    // The compositor let go of the state as the game asked, rather than keeping it (weston keeps
    // it, whatever is asked) until the player leaves it.
    const bool answered = m_leaveAskedAt && nowMs - *m_leaveAskedAt < kAnswerMs;
    release();
    if (!tile.isEmpty()) {
        // The state was asked for from a tile, and leaving it goes back to the tile (sway and
        // GNOME Shell give it back, often with no resize of its own): held again, laid out in
        // it, and nothing asked that would put a band around a smaller picture.
        hold(QRect(client().topLeft(), tile));
        return;
    }
    // The compositor has let go of the state that the game asked to leave. It may keep the
    // state's size for the window all the same (sway does), which comes with no resize; the
    // window goes back to the size it had before, as an X window manager restores one.
    m_outer.setSize(before);
    // A maximise let go of at once is answered with the largest window. One the compositor kept,
    // which the player has now left, gives the size from before, as a restore does: the
    // compositor puts the window back where it was, and the largest would reach past the output.
    if (maximized && answered && canMaximiseToLargest()) {
        maximiseToLargest();
        return;
    }
    apply(true);
    layOut();
}

QRect WindowNegotiation::largest() const
{
    // Centred on the screen, as the game centres the window, and inside the work area on every
    // side: half the width as high.
    const QRect screen(m_screen.origin, m_screen.size);
    const QPoint c = screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2);
    const QRect area = m_workArea.intersected(screen);
    const int halfW = std::min(c.x() - area.left(), area.right() + 1 - c.x());
    const int halfH = std::min(c.y() - area.top(), area.bottom() + 1 - c.y());
    if (halfW <= 0 || halfH <= 0)
        return {};
    const int w = std::min(2 * halfW, 4 * halfH) / 2 * 2;
    const QSize size(w, w / 2);
    return QRect(screen.topLeft() + QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2),
                 size);
}

bool WindowNegotiation::nearLargest(QSize outer) const
{
    if (m_beforeLargest.isEmpty())
        return false;
    const QSize to = largest().size();
    const int slack = int(std::ceil(m_screen.scale > 0 ? m_screen.scale : 1.0));
    return std::abs(outer.width() - to.width()) <= slack && std::abs(outer.height() - to.height()) <= slack;
}

bool WindowNegotiation::canMaximiseToLargest() const
{
    return m_largestOnMaximise && (!m_beforeLargest.isEmpty() || !largest().isEmpty());
}

void WindowNegotiation::maximiseToLargest()
{
    if (!m_beforeLargest.isEmpty()) {
        // The next maximise puts back the size the window had before the last.
        m_outer = m_placesWindows ? m_beforeLargest : QRect(m_outer.topLeft(), m_beforeLargest.size());
        m_beforeLargest = QRect();
    } else {
        const QRect to = largest();
        m_beforeLargest = m_outer;
        m_outer = m_placesWindows ? to : QRect(m_outer.topLeft(), to.size());
    }
    m_echoes.clear();
    m_lastSeen = QSize();
    apply(true);
    layOut();
}

} // namespace dorokan
