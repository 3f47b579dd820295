// A picture box on Qt Widgets: its persistent image, cleared and painted when looked at.
#include "toolkit/picture_box.h"

#include "toolkit/widget_support.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace dorokan {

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

} // namespace dorokan
