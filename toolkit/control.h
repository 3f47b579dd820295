// What the form's controls stand on: the context they share, a container with its own scale, and
// a control placed in one, with sizes in twips and places in their container's scale.
#pragma once

#include "core/services.h"

#include <QRect>

class QWidget;

namespace dorokan {

// What every control shares: the clock for timers, the screen, and whether the program has ended.
struct ToolkitContext {
    ScreenInfo screen;
    // The replay tool's virtual screen has no window frame: the outer size is the client size.
    bool countFrame = true;
    bool ended = false;
};

// Something controls are placed in, with its own user scale.
class Container {
public:
    virtual ~Container() = default;
    virtual QWidget* widget() = 0;
    // The client area in pixels, as the game last set or was told, and where it starts in the
    // container: inside its border, if it has one.
    virtual QSize clientSizePx() const = 0;
    virtual QPoint clientOriginPx() const { return {}; }
    // The client area's size as it is, which at a fractional scale is not a whole number of Qt's
    // pixels: the scale's units are spread over it, and rounded only at each edge.
    virtual QSizeF clientSizeExact() const { return clientSizePx(); }
    // Device pixels per pixel of the client area where they are not whole (a fractional scale),
    // so that an edge is put on the pixel nearest to where it belongs on the screen; else 1.
    virtual double pixelScale() const { return 1.0; }
    // Whether what is placed in it can be seen, as far as the container and its own containers go.
    virtual bool shown() const { return true; }

    double scaleLeft() const { return m_scale.left(); }
    double scaleTop() const { return m_scale.top(); }
    double scaleWidth() const { return m_scale.width(); }
    double scaleHeight() const { return m_scale.height(); }
    void setScaleLeft(double v) { m_scale.moveLeft(v); }
    void setScaleTop(double v) { m_scale.moveTop(v); }
    void setScaleWidth(double v) { m_scale.setWidth(v); }
    void setScaleHeight(double v) { m_scale.setHeight(v); }
    // The rectangle in the container's pixels that a place in scale units covers, the scale
    // spanning the client area; edges round separately so that neighbours meet without gaps.
    QRect toPixels(double l, double t, double w, double h) const;

private:
    QRectF m_scale{0, 0, 1, 1};
};

class Control {
public:
    Control(ToolkitContext& ctx, Container& parent) : m_ctx(ctx), m_parent(parent) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    void move(double l, double t, double w, double h);
    double left() const { return m_place.left(); }
    double top() const { return m_place.top(); }
    double width() const { return m_place.width(); }
    double height() const { return m_place.height(); }
    // Width alone, keeping left, top and height.
    void setWidth(double w) { move(left(), top(), w, height()); }
    bool visible() const { return m_visible; }
    void setVisible(bool v);
    // The rectangle the control covers in its window's client area, in pixels, as it is shown.
    QRect clientRectPx();

protected:
    virtual QWidget* widget() = 0;
    virtual void placed() {}
    ToolkitContext& m_ctx;
    Container& m_parent;

private:
    QRectF m_place;
    bool m_visible = true;
};

} // namespace dorokan
