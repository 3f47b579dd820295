// Draws the icon in a 32-unit square, so that every size is the same drawing scaled.
#include "app/icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace dorokan {

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);

    // A rounded tile of grey stone with a mortar line across it.
    QLinearGradient stone(QPointF(0, 0), QPointF(0, 32));
    stone.setColorAt(0, QColor(128, 122, 112));
    stone.setColorAt(1, QColor(78, 72, 66));
    p.setBrush(stone);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(QColor(60, 56, 52));
    p.drawRect(QRectF(1, 11, 30, 1.2));
    p.drawRect(QRectF(14, 1.5, 1.2, 9.5));

    // The hole: a rim of earth round a dark middle.
    p.setBrush(QColor(120, 84, 52));
    p.drawEllipse(QPointF(13, 21), 10.5, 6.5);
    QRadialGradient depth(QPointF(13, 22), 9);
    depth.setColorAt(0, QColor(0, 0, 0));
    depth.setColorAt(1, QColor(54, 36, 22));
    p.setBrush(depth);
    p.drawEllipse(QPointF(13, 21), 8.5, 5);

    // The spoon, bowl down towards the hole, handle up to the right.
    p.translate(20, 17);
    p.rotate(-48);
    QLinearGradient steel(QPointF(0, -2), QPointF(0, 2));
    steel.setColorAt(0, QColor(250, 250, 255));
    steel.setColorAt(1, QColor(140, 144, 156));
    p.setBrush(steel);
    p.drawEllipse(QPointF(0, 0), 4.2, 2.8);
    p.drawRoundedRect(QRectF(3, -0.9, 12, 1.8), 0.9, 0.9);
    p.end();
    return image;
}

} // namespace dorokan
