// A picture box: a container of controls with a persistent image of its own.
#pragma once

#include "toolkit/control.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace dorokan {

class PictureWidget;

// A picture box: a container with a persistent image of its own.
class PictureBox final : public Control, public Container {
public:
    PictureBox(ToolkitContext& ctx, Container& parent, bool border);
    ~PictureBox() override;
    QWidget* widget() override;
    QSize clientSizePx() const override;
    QPoint clientOriginPx() const override;
    bool shown() const override { return visible() && m_parent.shown(); }

    void setBackColor(QColor c);
    QColor backColor() const { return m_back; }
    void setBorder(bool on);
    void setFontSize(double pt) { m_fontSize = pt; }
    double fontSize() const { return m_fontSize; }
    // Erases the persistent image to the background colour.
    void Cls();
    // Paints the whole of src stretched over target (pixels), smoothly filtered.
    void paintPicture(const QImage& src, QRect target);
    // What is painted now, for the replay tool's snapshots and tests.
    QImage image() const;

protected:
    void placed() override;

private:
    friend class PictureWidget;
    // Clearing and painting are recorded and carried out when the image is next looked at (a
    // paint of the window, a snapshot): a step through many picture lines then clears and draws
    // once, and a picture painted over the whole image makes everything before it moot.
    void flush() const;
    // Gives the image its pixels when it is still all one colour or one picture.
    void realise() const;
    struct Stroke {
        QImage src;
        QRect target;
    };
    // Paints a stroke stretched, smoothly filtered, as the image holds it.
    static void draw(QPainter& p, const Stroke& stroke);
    std::unique_ptr<PictureWidget> m_w;
    mutable QImage m_image;
    // While the image is one opaque picture over the whole of it, as a picture line leaves it:
    // the picture, painted from itself at every paint, and no image of the area's size is made.
    mutable std::optional<Stroke> m_face;
    // The image's size, and while nothing is painted on it, the one colour it is all of; its
    // pixels are made only when something is painted on it or it is looked at whole.
    QSize m_size{0, 0};
    mutable std::optional<QColor> m_blank;
    mutable std::optional<QColor> m_clearTo;
    mutable std::vector<Stroke> m_strokes;
    QColor m_back{Qt::white};
    bool m_border = false;
    double m_fontSize = 9;
};

} // namespace dorokan
