// The overlay on Qt Widgets, read by a screen reader as static text.
#include "toolkit/overlay.h"

#include "toolkit/widget_support.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace dorokan {

// Draws a bordered two-column table above its sibling controls and reports a release of the mouse
// inside it as a click. The Overlay holds the rows, their joined text and the wanted font size,
// and its widget reads them through a reference at each paint. The widget keeps the last computed
// layout, which painting and Overlay::fit() share, so both see the same positions. A screen reader
// gets the joined text through the accessible object. Rows belong before show(), since showing is
// what announces the text.
class OverlayWidget final : public QWidget {
public:
    OverlayWidget(Overlay& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        // Qt no longer erases the background before a paint, so paintEvent has to fill the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The keys stay with the game's window: the overlay is only looked at and clicked.
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    const Overlay& owner() const { return m_owner; }

    // Laid out again only when the rows, the size or the font size change: painting is often.
    const TableFit& fit() const
    {
        const QRect area = textArea();
        // The size compared is the one asked for, not the fitted pt, which may be smaller and
        // would then force a new layout at every paint. Rows and font family are not compared:
        // rowsChanged() and changeEvent() drop the layout instead.
        if (!m_fit || m_fitFor != area.size() || m_fitPt != m_owner.m_fontSize) {
            m_fitFor = area.size();
            m_fitPt = m_owner.m_fontSize;
            const auto metrics = [this](double pt) {
                QFont f = font();
                f.setPointSizeF(pt);
                return QFontMetricsF(f, this);
            };
            m_fit = fitTable(
                m_owner.m_rows, QSizeF(area.size()), m_owner.m_fontSize,
                [&](const QString& text, double pt) { return metrics(pt).horizontalAdvance(text); },
                [&](double pt) { return metrics(pt).lineSpacing(); });
        }
        return *m_fit;
    }
    void rowsChanged()
    {
        m_fit.reset();
        update();
    }

protected:
    void changeEvent(QEvent* e) override
    {
        // The story's font comes once the window is on its way, and measures otherwise.
        if (e->type() == QEvent::FontChange)
            m_fit.reset();
        QWidget::changeEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QRect area = textArea();
        const TableFit& laid = fit();
        QFont f = font();
        f.setPointSizeF(laid.pt);
        p.setFont(f);
        p.setPen(Qt::black);
        const QFontMetricsF fm(f, this);
        // drawText takes a baseline, hence the ascent: with a row top of 20, a line height of 15
        // and an ascent of 12, the row's second line sits 47 below the area's top.
        const auto cell = [&](const QStringList& lines, double x, int top) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                p.drawText(QPointF(area.left() + x, area.top() + top + laid.lineHeight * double(i) + fm.ascent()),
                           lines[i]);
        };
        for (const TableFit::Row& row : laid.rows) {
            cell(row.left, 0, row.top);
            cell(row.right, laid.leftWidth + laid.gap, row.top);
        }
    }
    // Accepting the press keeps it from passing to the parent widget and brings the matching
    // release here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        e->accept();
        if (rect().contains(e->position().toPoint()))
            m_owner.click();
    }

private:
    QRect textArea() const
    {
        // A fortieth of the shorter side, in whole pixels: 400 by 200 gives 5, and a side under
        // 120 gives the minimum of 2.
        const int margin = std::max(2, std::min(width(), height()) / 40);
        return rect().adjusted(margin, margin, -margin, -margin);
    }

    Overlay& m_owner;
    mutable std::optional<TableFit> m_fit;
    mutable QSize m_fitFor;
    mutable double m_fitPt = 0;
};

// The overlay reads as static text: its name is the whole text, the same as on the screen.
class OverlayAccessible final : public QAccessibleWidget {
public:
    OverlayAccessible(QWidget* w, const Overlay& owner) : QAccessibleWidget(w, QAccessible::StaticText), m_owner(owner)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_owner.text();
        return QAccessibleWidget::text(t);
    }

private:
    const Overlay& m_owner;
};

Overlay::Overlay(ToolkitContext& ctx, Container& parent)
    : Control(ctx, parent), m_w(std::make_unique<OverlayWidget>(*this, parent.widget()))
{
    Control::setVisible(false);
}

Overlay::~Overlay() = default;

QWidget* Overlay::widget()
{
    return m_w.get();
}

void Overlay::setRows(std::vector<TableRow> rows)
{
    m_rows = std::move(rows);
    // Built from m_rows, because the parameter has just been moved from.
    m_text = tableText(m_rows);
    m_w->rowsChanged();
}

void Overlay::setFontSize(double pt)
{
    if (pt == m_fontSize)
        return;
    m_fontSize = pt;
    // A repaint is enough, as fit() notices the changed size.
    m_w->update();
}

TableFit Overlay::fit() const
{
    return m_w->fit();
}

void Overlay::show(bool shown)
{
    if (shown == visible())
        return;
    setVisible(shown);
    if (!shown)
        return;
    m_w->raise();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(m_w.get(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void Overlay::click()
{
    // click() is public and can be called without a mouse, so a hidden overlay must be ruled out
    // here.
    if (!visible())
        return;
    guarded(m_ctx, "overlay Click", [&] {
        if (onClick)
            onClick();
    });
}

QAccessibleInterface* overlayAccessible(QObject* object)
{
    if (auto* overlay = dynamic_cast<OverlayWidget*>(object))
        return new OverlayAccessible(overlay, overlay->owner());
    return nullptr;
}

} // namespace dorokan
