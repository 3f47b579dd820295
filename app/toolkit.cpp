// The form controls on Qt Widgets. This and main.cpp are the only code that talks to widgets.
#include "app/toolkit.h"

#include "app/qt_services.h"
#include "app/wayland_window.h"
#include "app/x11_window.h"
#include "core/handler.h"
#include "core/log.h"
#include "core/page_mark.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextOption>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace dorokan {

namespace {

// A window not shown yet holds its buttons' captions (Window::show() says why), each in its
// button's property until the window is shown.
constexpr char kCaptionsHeld[] = "dorokanCaptionsHeld";
constexpr char kHeldCaption[] = "dorokanHeldCaption";

// Event handlers must not let an error escape into Qt's event loop: the game's own handlers
// decide what an error means, and a fault left over is logged and ends the event.
// where names the control and its event for the debug log.
template <class F>
void guarded(const ToolkitContext& ctx, const char* where, F&& f)
{
    if (ctx.ended)
        return;
    runHandler(where, f);
}

int roundPx(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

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

Key keyOf(int qtKey)
{
    for (const KeyName& k : kKeyNames)
        if (k.qtKey == qtKey)
            return k.key;
    return Key::Other;
}

} // namespace

const KeyName* keyName(Key key)
{
    for (const KeyName& k : kKeyNames)
        if (k.key == key)
            return &k;
    return nullptr;
}

QRect Container::toPixels(double l, double t, double w, double h) const
{
    const QSizeF c = clientSizeExact();
    const double sx = m_scale.width() != 0 ? c.width() / m_scale.width() : 0;
    const double sy = m_scale.height() != 0 ? c.height() / m_scale.height() : 0;
    const double f = pixelScale();
    const auto edge = [f](double v) {
        if (f == 1.0)
            return roundPx(v);
        // Of the two pixels about it, the one whose device pixel comes nearest.
        const double device = v * f;
        const int low = static_cast<int>(std::floor(v));
        return std::abs(qRound(low * f) - device) <= std::abs(qRound((low + 1) * f) - device) ? low : low + 1;
    };
    const int x0 = edge((l - m_scale.left()) * sx);
    const int y0 = edge((t - m_scale.top()) * sy);
    const int x1 = edge((l + std::max(0.0, w) - m_scale.left()) * sx);
    const int y1 = edge((t + std::max(0.0, h) - m_scale.top()) * sy);
    return QRect(clientOriginPx() + QPoint(x0, y0), QSize(std::max(0, x1 - x0), std::max(0, y1 - y0)));
}

void Control::move(double l, double t, double w, double h)
{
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
    m_visible = v;
    widget()->setVisible(v);
}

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

// A gauge bar reads as a progress bar: its name and its width in the panel's units.
class ShapeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ShapeAccessible(QWidget* w, const QString& name, const Shape& owner)
        : QAccessibleWidget(w, QAccessible::ProgressBar), m_name(name), m_owner(owner)
    {
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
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
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int value() const { return int(std::lround(m_owner.width())); }
    const QString& m_name;
    const Shape& m_owner;
};

namespace {
QAccessibleInterface* accessibleFor(const QString& className, QObject* object);
} // namespace

Label::Label(ToolkitContext& ctx, Container& parent, Align align, bool border)
    : Control(ctx, parent), m_w(std::make_unique<LabelWidget>(*this, parent.widget(), align, border))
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

class PictureWidget final : public QWidget {
public:
    PictureWidget(PictureBox& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // What was cleared and painted since the last paint is carried out first, on its own.
        m_owner.flush();
        QPainter p(this);
        const int b = m_owner.m_border ? 1 : 0;
        if (b) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        // An image all of one opaque colour paints as that colour, and one that is one picture
        // paints as that picture, without being made.
        if (m_owner.m_blank && m_owner.m_blank->alpha() == 255) {
            p.fillRect(QRect(QPoint(b, b), m_owner.m_size), *m_owner.m_blank);
        } else if (m_owner.m_face) {
            p.setClipRect(QRect(QPoint(b, b), m_owner.m_size));
            p.translate(b, b);
            PictureBox::draw(p, *m_owner.m_face);
        } else {
            p.drawImage(QPoint(b, b), m_owner.image());
        }
    }

private:
    PictureBox& m_owner;
};

PictureBox::PictureBox(ToolkitContext& ctx, Container& parent, bool border)
    : Control(ctx, parent), m_w(std::make_unique<PictureWidget>(*this, parent.widget())), m_border(border)
{
    placed();
}

PictureBox::~PictureBox() = default;

QWidget* PictureBox::widget()
{
    return m_w.get();
}

QSize PictureBox::clientSizePx() const
{
    const int b = m_border ? 2 : 0;
    return QSize(std::max(0, m_w->width() - b), std::max(0, m_w->height() - b));
}

QPoint PictureBox::clientOriginPx() const
{
    // The image and the controls inside both start within the border.
    return m_border ? QPoint(1, 1) : QPoint();
}

void PictureBox::placed()
{
    // The persistent image follows the box's size and keeps what it holds where it still fits.
    const QSize s = clientSizePx();
    if (m_size == s)
        return;
    flush();
    const QSize old = m_size;
    m_size = s;
    // A picture over the whole image still covers it when the image shrinks.
    if (m_face && m_face->target.contains(QRect(QPoint(0, 0), s))) {
        m_w->update();
        return;
    }
    if (m_face) {
        m_size = old;
        realise();
        m_size = s;
    }
    if (old.isEmpty() || m_blank) {
        // Still all one colour: the window's building places the box again and again, and the
        // pages of each new image cost more than all the rest of a layout pass.
        const QColor held = m_blank.value_or(m_back);
        const bool covers = old.width() >= s.width() && old.height() >= s.height();
        if (old.isEmpty() || covers || held == m_back) {
            m_blank = old.isEmpty() ? m_back : held;
            m_image = QImage();
            m_w->update();
            return;
        }
        m_size = old;
        realise();
        m_size = s;
    }
    QImage next(s, QImage::Format_RGB32);
    next.fill(m_back);
    if (!m_image.isNull()) {
        QPainter p(&next);
        p.drawImage(QPoint(0, 0), m_image);
    }
    m_image = std::move(next);
    m_w->update();
}

void PictureBox::setBackColor(QColor c)
{
    m_back = c;
}

void PictureBox::setBorder(bool on)
{
    if (on == m_border)
        return;
    m_border = on;
    placed();
    m_w->update();
}

void PictureBox::Cls()
{
    m_strokes.clear();
    m_clearTo = m_back;
    // The picture goes at once rather than at the next paint, so that the next one's decoding
    // does not find it still held.
    m_face.reset();
    m_w->update();
}

void PictureBox::paintPicture(const QImage& src, QRect target)
{
    if (m_size.isEmpty() || src.isNull())
        return;
    // An opaque picture over the whole image hides whatever was cleared or painted before it.
    if (target.contains(QRect(QPoint(0, 0), m_size)) && !src.hasAlphaChannel()) {
        m_strokes.clear();
        m_clearTo.reset();
    }
    // Kept short: painting again and again over part of the image is carried out as it goes.
    if (m_strokes.size() >= 16)
        flush();
    m_strokes.push_back({src, target});
    m_w->update();
}

QImage PictureBox::image() const
{
    flush();
    if (m_face) {
        // Made for the one who asks, and not kept.
        QImage made(m_size, QImage::Format_RGB32);
        made.fill(m_back);
        QPainter p(&made);
        draw(p, *m_face);
        return made;
    }
    realise();
    return m_image;
}

void PictureBox::draw(QPainter& p, const Stroke& stroke)
{
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(stroke.target), stroke.src, QRectF(stroke.src.rect()));
}

void PictureBox::flush() const
{
    if (m_clearTo) {
        m_blank = m_clearTo;
        m_clearTo.reset();
        m_face.reset();
        m_image = QImage();
    }
    if (m_strokes.empty())
        return;
    // One opaque picture over the whole image: it is the image.
    const Stroke& last = m_strokes.back();
    if (last.target.contains(QRect(QPoint(0, 0), m_size)) && !last.src.hasAlphaChannel()) {
        m_face = last;
        m_strokes.clear();
        m_blank.reset();
        m_image = QImage();
        return;
    }
    realise();
    QPainter p(&m_image);
    for (const Stroke& stroke : m_strokes)
        draw(p, stroke);
    m_strokes.clear();
}

void PictureBox::realise() const
{
    if (m_face) {
        m_image = QImage(m_size, QImage::Format_RGB32);
        m_image.fill(m_back);
        QPainter p(&m_image);
        draw(p, *m_face);
        m_face.reset();
        return;
    }
    if (!m_blank)
        return;
    if (m_image.size() != m_size)
        m_image = QImage(m_size, QImage::Format_RGB32);
    m_image.fill(*m_blank);
    m_blank.reset();
}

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
    : Control(ctx, parent), m_w(std::make_unique<ButtonWidget>(*this, parent.widget()))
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
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    Shape& m_owner;
};

Shape::Shape(ToolkitContext& ctx, Container& parent)
    : Control(ctx, parent), m_w(std::make_unique<ShapeWidget>(*this, parent.widget()))
{
}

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

QString tableText(const std::vector<TableRow>& rows)
{
    QStringList lines;
    for (const TableRow& row : rows) {
        QString line = row.left;
        if (!row.right.isEmpty())
            line += QStringLiteral(" … ") + row.right;
        lines << line.remove(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QStringList> wrapPhrases(const QString& cell, double width,
                                       const std::function<double(const QString&)>& widthOf)
{
    QStringList lines;
    QString line;
    for (const QString& phrase : cell.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (widthOf(phrase) > width)
            return std::nullopt;
        if (!line.isEmpty() && widthOf(line + phrase) > width) {
            lines << line;
            line.clear();
        }
        line += phrase;
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

TableFit fitTable(const std::vector<TableRow>& rows, QSizeF area, double maxPt,
                  const std::function<double(const QString&, double pt)>& widthOf,
                  const std::function<double(double pt)>& lineHeightOf)
{
    TableFit fit;
    for (double pt = std::max(1.0, maxPt); pt >= 1.0; pt -= 0.5) {
        const auto width = [&](const QString& text) { return widthOf(text, pt); };
        fit = TableFit{};
        fit.pt = pt;
        fit.lineHeight = lineHeightOf(pt);
        fit.gap = width(QStringLiteral("\u3000"));
        // The first column is as wide as its widest cell, up to under half the area; never
        // narrower than its widest phrase, nor so wide that a phrase on the right has no room.
        double natural = 0, leftPhrase = 0, rightPhrase = 0;
        for (const TableRow& row : rows) {
            if (row.right.isEmpty())
                continue;
            natural = std::max(natural, width(QString(row.left).remove(QLatin1Char('|'))));
            for (const QString& p : row.left.split(QLatin1Char('|')))
                leftPhrase = std::max(leftPhrase, width(p));
            for (const QString& p : row.right.split(QLatin1Char('|')))
                rightPhrase = std::max(rightPhrase, width(p));
        }
        fit.leftWidth = std::max(leftPhrase, std::min(natural, area.width() * 0.45));
        fit.leftWidth = std::min(fit.leftWidth, std::max(leftPhrase, area.width() - fit.gap - rightPhrase));
        const double rightWidth = area.width() - fit.leftWidth - fit.gap;
        bool fits = true;
        double y = 0;
        for (std::size_t i = 0; i < rows.size() && fits; ++i) {
            const TableRow& row = rows[i];
            TableFit::Row laid;
            laid.heading = row.right.isEmpty();
            // Half a line before each heading but the first sets the sections apart.
            if (laid.heading && i > 0)
                y += fit.lineHeight / 2;
            laid.top = int(std::lround(y));
            const auto left = wrapPhrases(row.left, laid.heading ? area.width() : fit.leftWidth, width);
            const auto right =
                laid.heading ? std::optional<QStringList>(QStringList()) : wrapPhrases(row.right, rightWidth, width);
            if (!left || !right) {
                fits = false;
                break;
            }
            laid.left = *left;
            laid.right = *right;
            y += fit.lineHeight * double(std::max(laid.left.size(), laid.right.size()));
            fit.rows.push_back(std::move(laid));
        }
        fit.height = y;
        fit.fits = fits && y <= area.height();
        if (fit.fits)
            break;
    }
    return fit;
}

class OverlayWidget final : public QWidget {
public:
    OverlayWidget(Overlay& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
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
    m_text = tableText(m_rows);
    m_w->rowsChanged();
}

void Overlay::setFontSize(double pt)
{
    if (pt == m_fontSize)
        return;
    m_fontSize = pt;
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
    if (!visible())
        return;
    guarded(m_ctx, "overlay Click", [&] {
        if (onClick)
            onClick();
    });
}

// How the game tells a screen reader something that no control with the focus says: a
// notification in a status bar of no size, shown for every message. Orca speaks a
// notification each time it shows, whatever has the focus, and leaves out the role's name for one
// in a status bar; it reads a label's new text only where the label has the focus, and nothing
// in this window but its buttons takes the focus.
class NoteWidget final : public QWidget {
public:
    explicit NoteWidget(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QString m_text;
};

class AnnouncerWidget final : public QWidget {
public:
    explicit AnnouncerWidget(QWidget* window) : QWidget(window)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        for (auto& note : m_notes)
            note = std::make_unique<NoteWidget>(this);
        show();
    }

    void say(const QString& text)
    {
        if (m_wasActive)
            showNote(text);
        else
            m_waiting = text;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate && !m_wasActive) {
            m_wasActive = true;
            // After the window's own word that it is active, which a screen reader answers by
            // saying the window's name.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_waiting.isEmpty())
                        showNote(std::exchange(m_waiting, QString()));
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(e);
    }

private:
    // A screen reader asks for the text when it comes to the note's event, which can be after
    // the next message (a tick of the guard's right after a dig): so each message has a note of
    // its own, and a note is used again only several messages later.
    void showNote(const QString& text)
    {
        NoteWidget& note = *m_notes[m_next];
        m_next = (m_next + 1) % m_notes.size();
        note.m_text = text;
        note.hide();
        note.show();
    }

    bool m_wasActive = false;
    QString m_waiting;
    std::array<std::unique_ptr<NoteWidget>, 8> m_notes;
    std::size_t m_next = 0;
};

class NoteAccessible final : public QAccessibleWidget {
public:
    explicit NoteAccessible(NoteWidget* w) : QAccessibleWidget(w, QAccessible::Notification), m_note(*w) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_note.m_text;
        return QAccessibleWidget::text(t);
    }

private:
    const NoteWidget& m_note;
};

class WindowWidget final : public QWidget {
public:
    explicit WindowWidget(Window& owner)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
          m_owner(owner)
    {
        setAutoFillBackground(true);
    }

    // The window manager has the last word on the window's size and place, and some of its
    // answers come with no event of their own (the frame learnt after mapping, the end of a drag).
    // So for a while after anything moves, the window is looked at again until it is as the game
    // asked for.
    void watch()
    {
        if (!m_owner.m_ctx.countFrame)
            return;
        m_quietLooks = 0;
        if (!m_watch.isActive())
            m_watch.start(50, this);
    }

protected:
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != m_watch.timerId())
            return QWidget::timerEvent(e);
        if (m_owner.reconcile()) {
            m_quietLooks = 0;
            return;
        }
        ++m_quietLooks;
        // A compositing window manager can keep showing the picture drawn for the size before
        // (mutter holds a window's picture while it waits for the client to answer a resize,
        // and may drop the frame that answered it): once the window has settled it is painted
        // again, a moment later and once more when the looks end.
        if (m_quietLooks == 4 || m_quietLooks == 40)
            update();
        if (m_quietLooks >= 40)
            m_watch.stop();
    }
    bool event(QEvent* e) override
    {
        if (m_owner.m_shown
            && (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show
                || e->type() == QEvent::WindowStateChange))
            watch();
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        if (m_owner.m_shown && !m_owner.m_minimized && !isMinimized())
            m_owner.systemResized(e->size());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        m_owner.systemKey(keyOf(e->key()), true, e->isAutoRepeat(), e->nativeScanCode());
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        m_owner.systemKey(keyOf(e->key()), false, e->isAutoRepeat(), e->nativeScanCode());
    }

    void wheelEvent(QWheelEvent* e) override
    {
        // A mouse wheel turns by notches of 120; a touchpad sends small steps that add up.
        m_wheel += e->angleDelta().y();
        for (; m_wheel >= 120; m_wheel -= 120)
            m_owner.userWheel(1);
        for (; m_wheel <= -120; m_wheel += 120)
            m_owner.userWheel(-1);
        e->accept();
    }
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::WindowStateChange) {
            m_owner.systemStateChanged(isMinimized());
        }
        if (e->type() == QEvent::ActivationChange && !isActiveWindow())
            m_owner.systemKeysLost();
        QWidget::changeEvent(e);
    }
    // The state the window system applies comes to the native window; the widget hears of it
    // only where it differs from what the game itself asked for last.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == windowHandle() && e->type() == QEvent::WindowStateChange && e->spontaneous())
            m_owner.systemStatesApplied(windowHandle()->windowStates());
        return QWidget::eventFilter(watched, e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        e->accept();
        m_owner.systemClosed();
    }

public:
    QMargins currentFrame() const
    {
        const QRect fg = frameGeometry();
        const QRect g = geometry();
        const QMargins qt(g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(), fg.bottom() - g.bottom());
        // In the window system's pixels, as the window's geometry is kept.
        const double f = m_owner.m_ctx.screen.scale;
        if (f == 1.0)
            return qt;
        return QMargins(qRound(qt.left() * f), qRound(qt.top() * f), qRound(qt.right() * f), qRound(qt.bottom() * f));
    }

private:
    Window& m_owner;
    int m_wheel = 0;
    QBasicTimer m_watch;
    int m_quietLooks = 0;
};

Window::Window(ToolkitContext& ctx) : m_ctx(ctx), m_w(std::make_unique<WindowWidget>(*this))
{
    m_w->setGeometry(toQt(m_outer));
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, m_back);
    m_w->setPalette(pal);
    // Made once every member is set: a child added tells the window's widget, which looks at them.
    m_announcer = std::make_unique<AnnouncerWidget>(m_w.get());
    m_w->setProperty(kCaptionsHeld, true);
}

Window::~Window() = default;

QWidget* Window::widget()
{
    return m_w.get();
}

QMargins Window::frame() const
{
    return m_shown ? m_frame : QMargins();
}

QSize Window::clientSizePx() const
{
    // The controls are placed in Qt's pixels.
    return toQt(m_outer.marginsRemoved(frame())).size();
}

QSizeF Window::clientSizeExact() const
{
    const QSize native = m_outer.marginsRemoved(frame()).size();
    return m_ctx.screen.scale > 0 ? QSizeF(native) / m_ctx.screen.scale : QSizeF(native);
}

// Qt's pixels against the window system's, as Qt itself converts them: a place about the
// monitor's top left, each value rounded on its own.
QRect Window::toQt(QRect native) const
{
    const double f = m_ctx.screen.scale;
    if (f == 1.0 || !(f > 0))
        return native;
    const QPoint o = m_ctx.screen.origin;
    return QRect(o + (native.topLeft() - o) / f, native.size() / f);
}

QRect Window::fromQt(QRect qt) const
{
    const double f = m_ctx.screen.scale;
    if (f == 1.0 || !(f > 0))
        return qt;
    const QPoint o = m_ctx.screen.origin;
    return QRect(o + (qt.topLeft() - o) * f, qt.size() * f);
}

void Window::setCaption(const QString& text)
{
    m_caption = text;
    m_w->setWindowTitle(text);
}

void Window::setIcon(const QImage& icon)
{
    m_w->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

double Window::width() const
{
    return m_outer.width() * m_ctx.screen.twipsPerPixel();
}

double Window::height() const
{
    // A minimised window shows no client area: its height reads as nothing.
    return m_minimized ? 0.0 : m_outer.height() * m_ctx.screen.twipsPerPixel();
}

double Window::left() const
{
    return (m_outer.left() - m_ctx.screen.origin.x()) * m_ctx.screen.twipsPerPixel();
}

double Window::top() const
{
    return (m_outer.top() - m_ctx.screen.origin.y()) * m_ctx.screen.twipsPerPixel();
}

double Window::screenWidth() const
{
    return m_ctx.screen.size.width() * m_ctx.screen.twipsPerPixel();
}

double Window::screenHeight() const
{
    return m_ctx.screen.size.height() * m_ctx.screen.twipsPerPixel();
}

namespace {

int twipsToPx(double twips, double tpp)
{
    const double px = std::nearbyint(twips / tpp);
    if (!std::isfinite(px) || px < -32768 || px > 32767)
        throw RuntimeError("invalid property value");
    return static_cast<int>(px);
}

} // namespace

namespace {

// Wayland lets no client place its own windows: the compositor does.
bool placesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// How often the game asks for its own size against one that the window system gave instead,
// and how long each request is given to be answered, before it takes the size it has.
constexpr int kAsks = 2;
constexpr int kAnswerMs = 250;

} // namespace

void Window::setOuterSize(QSize px)
{
    if (m_minimized)
        throw RuntimeError("cannot size a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window's size");
    if (px == m_outer.size())
        return;
    m_outer.setSize(px);
    apply();
    raiseResize();
}

void Window::setOuterPlace(QPoint px)
{
    if (m_minimized)
        throw RuntimeError("cannot move a minimised window");
    if (held())
        throw RuntimeError("the window system keeps the window where it is");
    if (!placesWindows())
        throw RuntimeError("the window system places the window itself");
    m_outer.moveTopLeft(px);
    apply();
}

void Window::setWidth(double twips)
{
    setOuterSize(QSize(std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel())), m_outer.height()));
}

void Window::setHeight(double twips)
{
    setOuterSize(QSize(m_outer.width(), std::max(0, twipsToPx(twips, m_ctx.screen.twipsPerPixel()))));
}

void Window::setLeft(double twips)
{
    // The window's place is the monitor's own: its left edge at 0.
    setOuterPlace(QPoint(m_ctx.screen.origin.x() + twipsToPx(twips, m_ctx.screen.twipsPerPixel()), m_outer.top()));
}

void Window::setTop(double twips)
{
    setOuterPlace(QPoint(m_outer.left(), m_ctx.screen.origin.y() + twipsToPx(twips, m_ctx.screen.twipsPerPixel())));
}

void Window::setBackColor(QColor c)
{
    if (c == m_back)
        return;
    m_back = c;
    QPalette pal = m_w->palette();
    pal.setColor(QPalette::Window, c);
    m_w->setPalette(pal);
    if (m_shown)
        x11::setBackground(m_w->winId(), c);
}

QRectF Window::normalGeometryTwips() const
{
    const double t = m_ctx.screen.twipsPerPixel();
    const QPoint o = m_ctx.screen.origin;
    return QRectF((m_outer.left() - o.x()) * t, (m_outer.top() - o.y()) * t, m_outer.width() * t, m_outer.height() * t);
}

void Window::apply(bool again)
{
    // A size the window system keeps is asked for by nobody.
    if (held())
        return;
    // Size and place go to the window system in one call: a resize followed by a separate move
    // loses the move to a window manager's stale answer.
    const QRect client = m_outer.marginsRemoved(frame());
    const QRect qt = toQt(client);
    // At a scale Qt's pixels may not reach the window system's exactly: Qt would send another
    // rectangle, a pixel off, which the window would take for the window manager's own.
    const bool exact = fromQt(qt) == client;
    const bool qtHasIt = m_w->geometry() == qt;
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
            x11::moveResize(m_w->winId(), client);
        return;
    }
    m_w->setGeometry(qt);
    if (!exact && m_shown)
        // Qt sent its own rounding; the window system's pixels follow, and the last word counts.
        x11::moveResize(m_w->winId(), client);
}

Window::Answer Window::answerTo(QSize refused, bool timed)
{
    if (refused != m_refused) {
        m_refused = refused;
        m_asks = 0;
    }
    if (timed && m_asks > 0 && m_askedAt.isValid() && m_askedAt.elapsed() < kAnswerMs)
        return Answer::Wait;
    if (m_asks >= kAsks)
        return Answer::Take;
    ++m_asks;
    m_askedAt.start();
    return Answer::AskAgain;
}

void Window::hold(QRect client)
{
    // The window system keeps this size whatever the game asks: the game takes it, and lays out
    // in it, and asks nothing more until the window system lets go of it.
    m_held = client.size();
    m_echoes.clear();
    m_placeAsked = false;
    m_outer = client.marginsAdded(frame());
    // Qt may still believe in the game's last request, which the window manager answered with
    // no event (i3 does), and would paint that much of the window only.
    if (m_w->geometry() != toQt(client))
        m_w->setGeometry(toQt(client));
    raiseResize();
}

void Window::release()
{
    m_held = QSize();
    m_beforeKept = QSize();
    m_refused = QSize();
    m_asks = 0;
}

bool Window::reconcile()
{
    if (!m_shown || m_minimized || m_ctx.ended)
        return false;
    const auto facts = x11::query(m_w->winId());
    if (!facts) {
        systemFrame(m_w->currentFrame());
        return false;
    }
    const QSize seen = facts->client.size();
    if (held() && seen != m_held)
        // The tile is left, or another given: the new size is answered as any other.
        release();
    if ((facts->maximized || facts->fullscreen) && !held()) {
        // The window has no maximise button, but window managers offer one anyway, and tiling
        // and fullscreen requests come from outside; a window in those states may not be sized,
        // and could not keep its 2:1 shape, so it goes back to normal first, where the window
        // manager lets it.
        switch (answerTo(seen, true)) {
        case Answer::AskAgain:
            m_w->setWindowState(m_w->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            x11::leaveMaximized(m_w->winId());
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            m_frame = facts->frame;
            hold(facts->client);
            return true;
        }
    }
    // While a button is down the window manager may be in a drag and would override any request.
    if (facts->buttonHeld)
        return true;
    if (facts->frame != m_frame) {
        m_frame = facts->frame;
        m_lastSeen = QSize();
        if (held()) {
            hold(facts->client);
            return true;
        }
        // The outer size is the game's to keep: the client area gives way to the new frame.
        apply(true);
        return true;
    }
    const QPoint seenPlace = facts->client.topLeft() - QPoint(m_frame.left(), m_frame.top());
    if (held()) {
        // The window system may move a window it keeps (a tile), as the player may.
        m_outer.moveTopLeft(seenPlace);
        if (clientSizePx() != m_laidOutFor) {
            raiseResize();
            return true;
        }
        return false;
    }
    bool off = false;
    const QRect want = m_outer.marginsRemoved(m_frame);
    const QSize before = m_lastSeen;
    m_lastSeen = seen;
    if (seen != want.size()) {
        // A size the game did not ask for, unchanged since the last look: the window manager or
        // the user settled on it, and the game's rule answers it as a resize; a window manager
        // that keeps its own size (a tile) is asked a few times and then given its way.
        if (seen != before)
            return true;
        switch (answerTo(seen, true)) {
        case Answer::AskAgain:
            m_echoes.clear();
            m_outer.setSize(seen.grownBy(m_frame));
            raiseResize();
            apply(true);
            return true;
        case Answer::Wait:
            return true;
        case Answer::Take:
            hold(facts->client);
            return true;
        }
    }
    m_refused = QSize();
    m_asks = 0;
    if (facts->client.topLeft() != want.topLeft()) {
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
    followScreen(facts->client.center());
    if (clientSizePx() != m_laidOutFor) {
        raiseResize();
        off = true;
    }
    return off;
}

void Window::followScreen(QPoint nativeCentre)
{
    // The window is sized and centred on the monitor it is on: the primary one at first, or the
    // one the player or the window manager has put it on since.
    for (const QScreen* s : QGuiApplication::screens()) {
        const ScreenInfo info = screenInfo(s);
        if (!QRect(info.origin, info.size).contains(nativeCentre))
            continue;
        m_ctx.screen = info;
        return;
    }
}

void Window::systemFrame(QMargins frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    if (!m_shown || m_minimized)
        return;
    apply();
    if (clientSizePx() != m_laidOutFor)
        raiseResize();
}

void Window::raiseResize()
{
    // The layout pass that follows is for this client size; a different one later needs another.
    m_laidOutFor = clientSizePx();
    guarded(m_ctx, "window Resize", [&] {
        if (onResize)
            onResize();
    });
}

void Window::show()
{
    m_shown = true;
    x11::detectAutoRepeat();
    // Qt tells the screen reader's bridge of every control it shows and of every caption, and
    // its first word makes the bridge connect to the session bus: 3 to 9 ms, all of it before
    // the window was asked to map. So the controls are shown, and the buttons' captions set,
    // right after the map request has gone out; the first frame is painted later still, with
    // them. No screen reader hears a word from the window before it is there in any case.
    std::vector<QWidget*> showAfterMap;
    for (QObject* o : m_w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow()
            && !(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
            showAfterMap.push_back(child);
            child->hide();
        }
    }
    m_w->show();
    m_w->windowHandle()->installEventFilter(m_w.get());
    // Also sends the map request on its way.
    x11::setBackground(m_w->winId(), m_back);
    for (QWidget* child : showAfterMap)
        child->show();
    m_w->setProperty(kCaptionsHeld, false);
    for (auto* button : m_w->findChildren<QAbstractButton*>())
        if (const QVariant held = button->property(kHeldCaption); held.isValid()) {
            button->setText(held.toString());
            button->setProperty(kHeldCaption, QVariant());
        }
    if (m_ctx.countFrame)
        m_frame = m_w->currentFrame();
    apply();
    raiseResize();
    if (!m_activated) {
        m_activated = true;
        guarded(m_ctx, "window Activate", [&] {
            if (onActivate)
                onActivate();
        });
    }
}

QImage Window::snapshot()
{
    return m_w->grab().toImage();
}

void Window::systemResized(QSize clientPx)
{
    // Where the X server can be asked, a size is answered only once it has settled (the looks
    // after every move): the window manager's state for it (maximised, fullscreen) may come a
    // moment after the size itself, and a drag goes on until the button is let go.
    if (x11::query(m_w->winId()))
        return;
    const auto it = std::find(m_echoes.begin(), m_echoes.end(), clientPx);
    if (it != m_echoes.end()) {
        // Our own request coming back; anything older is stale by now.
        m_echoes.erase(m_echoes.begin(), it + 1);
        release();
        return;
    }
    if (held()) {
        if (clientPx == toQt(QRect(QPoint(), m_held)).size())
            return;
        release();
    }
    const QRect given = fromQt(QRect(m_w->geometry().topLeft(), clientPx));
    const QSize outer = given.size().grownBy(frame());
    if (outer == m_outer.size())
        return;
    const Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((m_w->windowState() & kept) && !placesWindows()) {
        // A Wayland compositor that has made the window maximised or fullscreen (a kiosk always
        // does) allows it no other size: asking for one is a protocol error that ends the
        // connection. The game asks to leave the state and takes the size it has meanwhile;
        // if the compositor lets the state go, the window goes back to the size it had before.
        if (m_beforeKept.isEmpty())
            m_beforeKept = m_outer.size();
        if (answerTo(clientPx, false) == Answer::AskAgain)
            m_w->setWindowState(m_w->windowState() & ~kept);
        hold(given);
        return;
    }
    // A Wayland compositor's tile is taken at once: the compositor chose the size and would show
    // a smaller picture in the middle of it, with a band around. Elsewhere each size that comes
    // back instead of the game's is the window system's answer to it: a compositor that keeps a
    // tile answers every request so. Either way the size is held until the system gives another.
    if (wayland::tiled(m_w->windowHandle()) || answerTo(clientPx, false) == Answer::Take) {
        hold(given);
        return;
    }
    if (m_w->windowState() & kept)
        m_w->setWindowState(m_w->windowState() & ~kept);
    m_echoes.clear();
    m_outer.setSize(outer);
    raiseResize();
}

void Window::systemStateChanged(bool minimized)
{
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    if (!minimized)
        apply();
    raiseResize();
}

void Window::systemStatesApplied(Qt::WindowStates states)
{
    if (placesWindows() || m_beforeKept.isEmpty() || m_minimized
        || (states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // The compositor has let go of the state that the game asked to leave. It may keep the
    // state's size for the window all the same (sway does), which comes with no resize; the
    // window goes back to the size it had before, as an X window manager restores one.
    m_outer.setSize(m_beforeKept);
    release();
    apply(true);
    raiseResize();
}

void Window::systemClosed()
{
    if (m_ctx.ended)
        return;
    guarded(m_ctx, "window Unload", [&] {
        if (onUnload)
            onUnload();
    });
    m_ctx.ended = true;
    if (onEnded)
        onEnded();
}

void Window::userResize(QSize outerPx)
{
    if (m_minimized || outerPx == m_outer.size())
        return;
    m_outer.setSize(outerPx);
    apply();
    raiseResize();
}

void Window::userMinimize()
{
    systemStateChanged(true);
}

void Window::userRestore()
{
    systemStateChanged(false);
}

void Window::userSwitchAway()
{
    // Switching to another program and back raises no Activate: the game's Activate is its new game.
}

void Window::userClose()
{
    systemClosed();
}

void Window::userKey(Key key, bool down, bool autoRepeat)
{
    systemKey(key, down, autoRepeat, 0);
}

void Window::systemKey(Key key, bool down, bool autoRepeat, quint32 physical)
{
    // The Key goes with the physical key's name: "?" pressed with Shift comes back as "/" when
    // Shift is let go first, and it is the key on the keyboard that was held.
    const quint32 id = physical != 0 ? physical : 0x80000000u | quint32(key);
    const auto held = std::find(m_keysDown.begin(), m_keysDown.end(), id);
    const char* name = keyName(key) ? keyName(key)->name : "other";
    // An X server that cannot say which presses are repeats sends a release and a press for each;
    // Qt guesses which from their timing, and on a busy machine guesses wrong. Where the server
    // can say so (XKB's detectable auto-repeat, asked for at show()) a held key sends presses
    // alone, and every press but the first finds its key down here, whatever the guess.
    if (autoRepeat || (down && held != m_keysDown.end())) {
        qCDebug(lcInput, "key %s %s: passed over, the key is held", name, down ? "down" : "up");
        return;
    }
    if (down)
        m_keysDown.push_back(id);
    else if (held != m_keysDown.end())
        m_keysDown.erase(held);
    qCDebug(lcInput, "key %s %s: acted on", name, down ? "down" : "up");
    guarded(m_ctx, "window key", [&] {
        if (onKey)
            onKey(key, down);
    });
}

void Window::systemKeysLost()
{
    // Their releases go to whichever window has the keyboard now; the next press of each acts.
    m_keysDown.clear();
}

void Window::announce(const QString& text)
{
    // Before the window is shown the announcer holds the text until the window is active, and
    // asking Qt whether a screen reader listens would connect to the session bus before the map.
    if (text.isEmpty() || (m_shown && !QAccessible::isActive()))
        return;
    m_announcer->say(text);
}

void Window::userWheel(int notches)
{
    guarded(m_ctx, "window wheel", [&] {
        if (onWheel)
            onWheel(notches);
    });
}

namespace {

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* label = dynamic_cast<LabelWidget*>(object))
        return new LabelAccessible(label, label->owner());
    if (auto* shape = dynamic_cast<ShapeWidget*>(object))
        return new ShapeAccessible(shape, shape->m_name, shape->owner());
    if (auto* overlay = dynamic_cast<OverlayWidget*>(object))
        return new OverlayAccessible(overlay, overlay->owner());
    if (auto* note = dynamic_cast<NoteWidget*>(object))
        return new NoteAccessible(note);
    if (auto* announcer = dynamic_cast<AnnouncerWidget*>(object))
        return new QAccessibleWidget(announcer, QAccessible::StatusBar);
    // A plain widget would read as a filler; the game's window is a window, named by its title.
    if (auto* window = dynamic_cast<WindowWidget*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

} // namespace dorokan
