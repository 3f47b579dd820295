// A push button on Qt Widgets.
#include "toolkit/button.h"

#include "toolkit/widget_support.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVariant>
#include <QWidget>

namespace dorokan {

class ButtonWidget final : public QPushButton {
public:
    // Tab reaches the buttons, and Space presses the one in focus: a click, once per press.
    ButtonWidget(Button& owner, QWidget* parent) : QPushButton(parent), m_owner(owner) { setFocusPolicy(Qt::TabFocus); }

protected:
    // A flat face in the button's colour inside a grey line, the same on every Qt style. Drawn
    // here rather than by a style sheet, which would put each button through Qt's style sheet
    // machinery at every polish and change of colour or size while the window is built.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), isDown() ? QColor(0xd0, 0xd0, 0xd0) : m_owner.backColor());
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        QFont f = font();
        f.setPointSizeF(m_owner.fontSize());
        p.setFont(f);
        p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0xa0, 0xa0, 0xa0));
        p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter, text());
        // Where Tab has brought the keyboard, so that Space is seen to press this one.
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(3, 3, -3, -3);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }

private:
    const Button& m_owner;
};

Button::Button(ToolkitContext& ctx, Container& parent)
    : Control(ctx, parent), m_w(new ButtonWidget(*this, parent.widget()))
{
    QObject::connect(m_w.get(), &QPushButton::clicked, m_w.get(), [this] { click(); });
}

Button::~Button() = default;

QWidget* Button::widget()
{
    return m_w.get();
}

void Button::setCaption(const QString& text)
{
    m_caption = text;
    // Until the window is shown the caption waits (Window::show() says why).
    if (m_w->window()->property(kCaptionsHeld).toBool()) {
        m_w->setProperty(kHeldCaption, text);
        return;
    }
    m_w->setText(text);
}

void Button::setEnabled(bool on)
{
    m_enabled = on;
    m_w->setEnabled(on);
}

void Button::setFontSize(double pt)
{
    if (pt == m_fontSize)
        return;
    m_fontSize = pt;
    m_w->update();
}

void Button::setBackColor(QColor c)
{
    if (c == m_back)
        return;
    m_back = c;
    m_w->update();
}

void Button::click()
{
    if (!m_enabled || !visible() || !m_parent.shown())
        return;
    guarded(m_ctx, "button Click", [&] {
        if (onClick)
            onClick();
    });
}

} // namespace dorokan
