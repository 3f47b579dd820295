// A shape on Qt Widgets, read by a screen reader as a progress bar.
#include "toolkit/shape.h"

#include "toolkit/widget_support.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace dorokan {

// Holds no colours of its own: each paint reads them from the owning Shape, so a setter there need
// only store the value and call update().
class ShapeWidget final : public QWidget {
public:
    ShapeWidget(Shape& owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}
    QString m_name;
    const Shape& owner() const { return m_owner; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(m_owner.m_border, 1));
        p.setBrush(QBrush(m_owner.m_fill, Qt::DiagCrossPattern));
        // A one-pixel outline falls one pixel beyond the rectangle's width and height. A 100 x 20
        // widget therefore draws 99 x 19, keeping the right and bottom edges inside.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    Shape& m_owner;
};

// A gauge bar reads as a progress bar: its name and its width in the panel's units.
class ShapeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Name and owner are kept by reference, so later changes show at the next query; neither may
    // be used once the widget is gone.
    ShapeAccessible(QWidget* w, const QString& name, const Shape& owner)
        : QAccessibleWidget(w, QAccessible::ProgressBar), m_name(name), m_owner(owner)
    {
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The value interface is a second base at its own address, so the cast must come before
        // the pointer turns into void*.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(value());
        if (t == QAccessible::Name)
            return m_name;
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return value(); }
    // The gauge is read-only to assistive tools, so a value they set is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Taken from the control's width, not the widget's pixels; 41.5 reads as 42.
    int value() const { return int(std::lround(m_owner.width())); }
    const QString& m_name;
    const Shape& m_owner;
};

Shape::Shape(ToolkitContext& ctx, Container& parent)
    : Control(ctx, parent), m_w(std::make_unique<ShapeWidget>(*this, parent.widget()))
{
}

// Defined here, where ShapeWidget is complete, as the unique_ptr needs in order to delete it.
Shape::~Shape() = default;

QWidget* Shape::widget()
{
    return m_w.get();
}

void Shape::setAccessibleName(const QString& name)
{
    m_w->m_name = name;
}

void Shape::setBorderColor(QColor c)
{
    // An unchanged colour costs no repaint.
    if (c == m_border)
        return;
    m_border = c;
    m_w->update();
}

void Shape::setFillColor(QColor c)
{
    if (c == m_fill)
        return;
    m_fill = c;
    m_w->update();
}

// Null for an object that is not a ShapeWidget, a null one included. Otherwise the caller receives
// a newly allocated interface.
QAccessibleInterface* shapeAccessible(QObject* object)
{
    if (auto* shape = dynamic_cast<ShapeWidget*>(object))
        return new ShapeAccessible(shape, shape->m_name, shape->owner());
    return nullptr;
}

} // namespace dorokan
