// Controls placed in their container's scale, and the one factory of their accessibles.
#include "toolkit/control.h"

#include "toolkit/widget_support.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace dorokan {

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int roundPx(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

QRect Container::toPixels(double l, double t, double w, double h) const
{
    const QSizeF c = clientSizeExact();
    // A zero scale extent gives factor 0, so the rectangle collapses to no size instead of
    // dividing by zero.
    const double sx = m_scale.width() != 0 ? c.width() / m_scale.width() : 0;
    const double sy = m_scale.height() != 0 ? c.height() / m_scale.height() : 0;
    const double f = pixelScale();
    const auto edge = [f](double v) {
        if (f == 1.0)
            return roundPx(v);
        // Of the two pixels about it, the one whose device pixel comes nearest.
        const double device = v * f;
        // At f = 1.5, v = 2.6 belongs at device 3.9; pixel 2 lands on 3 and pixel 3 on 5, so 2
        // wins where plain rounding gives 3.
        const int low = static_cast<int>(std::floor(v));
        return std::abs(qRound(low * f) - device) <= std::abs(qRound((low + 1) * f) - device) ? low : low + 1;
    };
    const int x0 = edge((l - m_scale.left()) * sx);
    const int y0 = edge((t - m_scale.top()) * sy);
    // A negative width counts as zero.
    const int x1 = edge((l + std::max(0.0, w) - m_scale.left()) * sx);
    const int y1 = edge((t + std::max(0.0, h) - m_scale.top()) * sy);
    return QRect(clientOriginPx() + QPoint(x0, y0), QSize(std::max(0, x1 - x0), std::max(0, y1 - y0)));
}

void Control::move(double l, double t, double w, double h)
{
    // Kept in scale units, unrounded; a later scale change moves the widget only when move() runs
    // again.
    m_place = QRectF(l, t, w, h);
    widget()->setGeometry(m_parent.toPixels(l, t, w, h));
    placed();
}

QRect Control::clientRectPx()
{
    QWidget* w = widget();
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

void Control::setVisible(bool v)
{
    // The control's own flag, whatever its container's state; Button::click() checks both.
    m_visible = v;
    widget()->setVisible(v);
}

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    // The first factory to recognise the object wins; the class name is ignored.
    for (auto* accessible : {labelAccessible, shapeAccessible, overlayAccessible, windowAccessible})
        if (QAccessibleInterface* a = accessible(object))
            return a;
    return nullptr;
}

} // namespace dorokan
