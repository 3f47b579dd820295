// A label on Qt Widgets, and how a screen reader reads it.
#include "toolkit/label.h"

#include "core/page_mark.h"
#include "toolkit/widget_support.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace dorokan {

namespace {

// The end-of-page mark is for the eye; a screen reader reads the page without it. A hostile
// script's endless line is cut, as the label itself shows only what fits.
QString spokenText(const QString& shown)
{
    constexpr qsizetype kSpokenChars = 16384;
    QString t = shown.size() > kSpokenChars ? shown.left(kSpokenChars) : shown;
    if (t.endsWith(kPageMark))
        t.chop(1);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t.trimmed();
}

} // namespace

class LabelWidget final : public QWidget {
public:
    LabelWidget(Label& owner, QWidget* parent, Label::Align align, bool border)
        : QWidget(parent), m_border(border), m_owner(owner), m_align(align)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    bool m_border = false;
    const Label& owner() const { return m_owner; }

    // While the player skips, the text changes at every 1 ms tick, far faster than a screen
    // shows it, and painting each change would take most of the millisecond that the next tick
    // needs. So new text is painted at most once a frame; the frame after a change always
    // paints the newest text.
    void textChanged()
    {
        if (m_frame.isActive())
            return;
        const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kFrameMs;
        if (since >= kFrameMs)
            update();
        else
            m_frame.start(int(kFrameMs - since), this);
    }

protected:
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != m_frame.timerId())
            return QWidget::timerEvent(e);
        m_frame.stop();
        update();
    }

    void paintEvent(QPaintEvent*) override
    {
        m_sincePaint.start();
        QPainter p(this);
        if (m_border) {
            p.setPen(Qt::black);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        p.setPen(m_owner.m_asideShown ? kAsideColor : m_owner.m_fore);
        layOut(m_owner.shownText(), &p);
    }

public:
    // Lays text out in the label as it is shown, and paints it when a painter is given; returns the
    // height it takes. Painting and measuring go through here alone, so that what the story checker
    // measures is what the player sees.
    int layOut(const QString& caption, QPainter* painter) const
    {
        QFont f = font();
        f.setPointSizeF(m_owner.m_fontSize);
        const QFontMetrics fm(f, this);
        // A caption can hold a whole 10 MB line; lay out only what could ever fit in the label.
        const qsizetype fits = 4 * qsizetype(width() / std::max(1, fm.horizontalAdvance(QLatin1Char('.'))) + 1)
                               * qsizetype(height() / std::max(1, fm.lineSpacing()) + 1);
        QString text = caption.left(fits);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QTextOption option(Qt::AlignTop
                           | (m_align == Label::Align::Center  ? Qt::AlignHCenter
                              : m_align == Label::Align::Right ? Qt::AlignRight
                                                               : Qt::AlignLeft));
        // Lines break between words and by the line-breaking rules, as Japanese text does between
        // its characters; a word wider than the label, which has no such place, breaks wherever
        // it must rather than run past both edges.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QRectF area(rect());
        if (painter) {
            painter->setFont(f);
            painter->drawText(area, text, option);
            return int(std::ceil(painter->boundingRect(area, text, option).height()));
        }
        // Measured on an image of the widget's own resolution, which lays out the same.
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.setDotsPerMeterX(int(std::lround(logicalDpiX() / 0.0254)));
        probe.setDotsPerMeterY(int(std::lround(logicalDpiY() / 0.0254)));
        QPainter p(&probe);
        p.setFont(f);
        return int(std::ceil(p.boundingRect(area, text, option).height()));
    }
    // As the layout spaces lines, which need not be the font's rounded line spacing.
    int lineHeight() const { return layOut(QStringLiteral("\u3000"), nullptr); }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        m_owner.userPress(e->button() == Qt::RightButton ? 2 : e->button() == Qt::MiddleButton ? 4 : 1);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
            return;
        if (!rect().contains(e->position().toPoint()))
            return;
        m_owner.userClick();
    }

private:
    static constexpr qint64 kFrameMs = 16;
    Label& m_owner;
    Label::Align m_align = Label::Align::Center;
    QElapsedTimer m_sincePaint;
    QBasicTimer m_frame;
};

// A label reads as static text whose name is what it shows.
class LabelAccessible final : public QAccessibleWidget {
public:
    LabelAccessible(QWidget* w, const Label& owner) : QAccessibleWidget(w, QAccessible::StaticText), m_owner(owner) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_owner.spoken().isEmpty() ? spokenText(m_owner.shownText()) : m_owner.spoken();
        return QAccessibleWidget::text(t);
    }

private:
    const Label& m_owner;
};

Label::Label(ToolkitContext& ctx, Container& parent, Align align, bool border)
    : Control(ctx, parent), m_w(new LabelWidget(*this, parent.widget(), align, border))
{
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFor);
        return true;
    }();
    (void)installed;
}

Label::~Label() = default;

void Label::userPress(int button)
{
    guarded(m_ctx, "label MouseDown", [&] {
        if (onMouseDown)
            onMouseDown(button);
    });
}

void Label::userClick()
{
    guarded(m_ctx, "label Click", [&] {
        if (onClick)
            onClick();
    });
}

QWidget* Label::widget()
{
    return m_w.get();
}

int Label::textHeightPx(const QString& text) const
{
    return m_w->layOut(text, nullptr);
}

int Label::lineHeightPx() const
{
    return m_w->lineHeight();
}

QSize Label::sizePx() const
{
    return m_w->size();
}

void Label::setCaption(const QString& text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    m_w->textChanged();
}

void Label::setAside(const QString& text)
{
    if (m_asideShown && text == m_aside)
        return;
    m_aside = text;
    m_asideShown = true;
    m_w->textChanged();
}

void Label::clearAside()
{
    if (!m_asideShown)
        return;
    m_aside.clear();
    m_asideShown = false;
    m_w->textChanged();
}

QString Label::spokenText() const
{
    return dorokan::spokenText(shownText());
}

void Label::announce()
{
    // Before the window is shown nobody can hear it, and the question would connect to the
    // session bus before the map.
    if (!m_w->window()->isVisible() || !QAccessible::isActive())
        return;
    QAccessibleEvent event(m_w.get(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Label::passMouseThrough()
{
    m_w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Label::setForeColor(QColor c)
{
    if (c == m_fore)
        return;
    m_fore = c;
    m_w->update();
}

void Label::setFontSize(double pt)
{
    if (pt == m_fontSize)
        return;
    m_fontSize = pt;
    m_w->update();
}

void Label::setBorder(bool on)
{
    if (on == m_w->m_border)
        return;
    m_w->m_border = on;
    m_w->update();
}

QAccessibleInterface* labelAccessible(QObject* object)
{
    if (auto* label = dynamic_cast<LabelWidget*>(object))
        return new LabelAccessible(label, label->owner());
    return nullptr;
}

} // namespace dorokan
