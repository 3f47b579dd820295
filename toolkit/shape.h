// A rectangle with a border and a cross-hatch: the gauges' bars.
#pragma once

#include "toolkit/control.h"

#include <QColor>
#include <QString>

#include <memory>

class QWidget;

namespace dorokan {

class ShapeWidget;

// A rectangle with a one-line border, filled with a diagonal cross-hatch.
class Shape final : public Control {
public:
    Shape(ToolkitContext& ctx, Container& parent);
    ~Shape() override;
    // A screen reader finds the bar by this name, with its width as the value. Its changes are not
    // sent as such: a screen reader would say each as a bare number, every tick of the guard's.
    void setAccessibleName(const QString& name);
    void setBorderColor(QColor c);
    void setFillColor(QColor c);
    QColor borderColor() const { return m_border; }
    QColor fillColor() const { return m_fill; }

protected:
    QWidget* widget() override;

private:
    friend class ShapeWidget;
    std::unique_ptr<ShapeWidget> m_w;
    QColor m_border{Qt::black};
    QColor m_fill{Qt::black};
};

} // namespace dorokan
