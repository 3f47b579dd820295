// Draws the prison, the cell, the hole, the guard and the endings with QPainter shapes only.
#include "assets/gen/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace dorokan::assetgen {
namespace {

// Each picture is painted back to front on one square canvas: sky or wall first, then scenery,
// then figures, and in most scenes a darkening of the edges. drawPicture looks the name up in the
// scenes table, sets up an image and painter and hands the painter to that scene's function, which
// composes it from the small shape helpers. The helpers share the painter's pen and brush and many
// leave them changed, so a step that needs a certain pen or brush must set it or follow a helper
// that does. Scenes with scattered detail start their own Rng from a fixed seed, and each draw
// advances it, so adding, removing or reordering draws changes everything scattered later in that
// scene. Many coordinates are literals for a canvas 480 wide and high, such as a ground band at
// 420 that is 60 tall.
constexpr double side = pictureSize;

// A fixed-seed xorshift, so that every build draws the same stones and stars on every machine
// (the standard distributions may differ between libraries).
class Rng {
public:
    // Zero is the one state the shifts in next() can never leave, so a zero seed is replaced by 1.
    explicit Rng(quint32 seed) : m_state(seed == 0 ? 1 : seed) {}

    // Advances the state and returns a number strictly between 0 and 1. The state never becomes 0,
    // and its largest value, 4294967295, is still divided by one more than itself.
    double next()
    {
        // The order and the distances of these three shifts define the sequence; changing one
        // redraws every scattered detail. The unsigned 32-bit type matters too: left shifts drop
        // the high bits and the right shift brings in zeros.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state / 4294967296.0;
    }

    // Neither bound is reached by the usual calls, so a cast to int cuts off the top value:
    // between(90, 255) becomes 90 to 254.
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    quint32 m_state = 1;
};

// Adds one shift to all three channels, so the colour gets lighter or darker but keeps its tint.
// The cast rounds towards zero, so an amount of 14 gives shifts from -13 to 13. It uses exactly
// one draw from rng.
QColor jitter(const QColor& base, Rng& rng, int amount)
{
    const int shift = static_cast<int>(rng.between(-amount, amount));
    return QColor(std::clamp(base.red() + shift, 0, 255), std::clamp(base.green() + shift, 0, 255),
                  std::clamp(base.blue() + shift, 0, 255));
}

void fillVertical(QPainter& p, const QRectF& area, const QColor& top, const QColor& bottom)
{
    // The gradient runs from the top to the bottom edge of the area itself, so both colours are
    // reached in full whatever its height.
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(area, gradient);
}

// Takes the colour by value because it goes on to change the alpha. It leaves no pen and the
// gradient as brush, so callers must set a brush before their next shape; moon and lantern rely on
// the missing pen.
void glow(QPainter& p, const QPointF& centre, double radius, QColor colour)
{
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, colour);
    // The rim keeps the same red, green and blue and loses only its alpha, so the light fades out
    // without a grey or dark ring.
    colour.setAlpha(0);
    gradient.setColorAt(1, colour);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

// Darkens the corners, which frames every scene like a lantern's circle of light.
void vignette(QPainter& p, int strength)
{
    // The radius is 0.75 of the side, 360 on a 480 canvas, so the middle stays clear out to 198. A
    // corner lies 339 away, at 0.94 of the radius, and so gets about 87 percent of the strength:
    // roughly 140 for 160.
    QRadialGradient gradient(QPointF(side / 2, side / 2), side * 0.75);
    gradient.setColorAt(0.55, QColor(0, 0, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 0, strength));
    p.fillRect(QRectF(0, 0, side, side), gradient);
}

void stars(QPainter& p, const QRectF& area, int count, Rng& rng)
{
    p.setPen(Qt::NoPen);
    // Each star uses four draws: two for its place, one for its size and one for its alpha.
    // Changing the count therefore shifts whatever the same rng scatters afterwards.
    for (int i = 0; i < count; ++i) {
        const QPointF at(rng.between(area.left(), area.right()), rng.between(area.top(), area.bottom()));
        const double radius = rng.between(0.6, 1.8);
        p.setBrush(QColor(255, 255, 235, static_cast<int>(rng.between(90, 255))));
        p.drawEllipse(at, radius, radius);
    }
}

void moon(QPainter& p, const QPointF& centre, double radius)
{
    glow(p, centre, radius * 3, QColor(220, 225, 255, 70));
    // The bright spot sits up and to the left of the centre, which makes the disc look round. The
    // halo has to be painted first, since it would otherwise wash over the face.
    QRadialGradient face(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.3);
    face.setColorAt(0, QColor(255, 252, 230));
    face.setColorAt(1, QColor(220, 214, 180));
    p.setBrush(face);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(190, 184, 150, 120));
    p.drawEllipse(centre + QPointF(radius * 0.25, radius * 0.1), radius * 0.22, radius * 0.18);
    p.drawEllipse(centre + QPointF(-radius * 0.3, radius * 0.35), radius * 0.15, radius * 0.12);
}

// Rows of cut stones with dark mortar between them, each stone a shade of its own.
void stoneWall(QPainter& p, const QRectF& area, const QColor& base, Rng& rng)
{
    // The mortar is simply this background showing through: each stone is inset by 2 on every
    // side, which leaves joints 4 wide.
    p.fillRect(area, base.darker(170));
    constexpr double rowHeight = 40;
    constexpr double stoneWidth = 76;
    int row = 0;
    for (double y = area.top(); y < area.bottom(); y += rowHeight, ++row) {
        // Odd rows start half a stone further left, so the upright joints are staggered and the
        // row still begins at the edge of the area with a part stone.
        const double offset = (row % 2 == 0) ? 0 : -stoneWidth / 2;
        for (double x = area.left() + offset; x < area.right(); x += stoneWidth) {
            const QRectF stone(x + 2, y + 2, stoneWidth - 4, rowHeight - 4);
            const QColor colour = jitter(base, rng, 14);
            QLinearGradient shade(stone.topLeft(), stone.bottomLeft());
            shade.setColorAt(0, colour.lighter(118));
            shade.setColorAt(1, colour.darker(115));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            // Stones that stick out of the area are cut to it here, while their shading is still
            // computed for the whole stone. A wall 340 high has nine rows, the last one cut to
            // half.
            p.drawRoundedRect(stone.intersected(area), 4, 4);
        }
    }
}

// A flagstone floor from `top` to the bottom edge, its joints running towards the far wall.
void floorStones(QPainter& p, double top, const QColor& base)
{
    const QRectF area(0, top, side, side - top);
    fillVertical(p, area, base.darker(130), base);
    p.setPen(QPen(base.darker(170), 2));
    // The joints aim at a point 260 above the far edge of the floor, and t finds where each
    // crosses that edge. With top at 336 the point is at y 76, so t is 260 / 404, or 0.64, and
    // joints 90 apart at the front are 58 apart at the back.
    const QPointF vanishing(side / 2, top - 260);
    for (int i = -6; i <= 6; ++i) {
        const QPointF foot(side / 2 + i * 90, side);
        const double t = (top - vanishing.y()) / (foot.y() - vanishing.y());
        p.drawLine(vanishing + (foot - vanishing) * t, foot);
    }
    // The step grows before it is added, so the cross joints spread towards the viewer: with top
    // at 336 they fall at about 350, 370, 400 and 442. The order of the two updates matters.
    for (double step = 14, y = top + step; y < side; step *= 1.45, y += step)
        p.drawLine(QPointF(0, y), QPointF(side, y));
}

void bars(QPainter& p, const QRectF& area, int count, double width, const QColor& colour)
{
    // Each bar stands in the middle of its own slot, leaving half a gap at both ends. Four bars
    // over a width of 100 have slots of 25, with the first centred 12.5 from the left. A count of
    // zero must not be passed.
    const double gap = area.width() / count;
    for (int i = 0; i < count; ++i) {
        const QRectF bar(area.left() + gap * (i + 0.5) - width / 2, area.top(), width, area.height());
        QLinearGradient metal(bar.topLeft(), bar.topRight());
        metal.setColorAt(0, colour.darker(160));
        // The highlight lies left of the middle between two darker edges, which makes a flat strip
        // look like a round rod.
        metal.setColorAt(0.35, colour.lighter(150));
        metal.setColorAt(1, colour.darker(200));
        p.fillRect(bar, metal);
    }
}

void barredWindow(QPainter& p, const QRectF& window, Rng& rng)
{
    p.fillRect(window.adjusted(-8, -8, 8, 8), QColor(30, 28, 26));
    p.save();
    // The moon's halo has a radius of 48 and would spill over the wall without this clip. The
    // restore below must come before the bars, and it also brings back the caller's pen and brush.
    p.setClipRect(window);
    fillVertical(p, window, QColor(12, 18, 52), QColor(48, 58, 110));
    stars(p, window, 14, rng);
    moon(p, window.topLeft() + QPointF(window.width() * 0.7, window.height() * 0.35), 16);
    p.restore();
    bars(p, window, 4, 7, QColor(70, 70, 76));
    p.fillRect(QRectF(window.left(), window.center().y() - 3, window.width(), 6), QColor(60, 60, 66));
}

// A standing figure seen as a silhouette: head, body, arms and legs from a few shapes.
struct Figure {
    // The point on the ground midway between the feet; every part is measured upwards from it.
    // Scenes fill this struct by position, so the order of the fields must not change.
    QPointF feet;
    // Sets the scale of all parts. A bare head ends at about 0.97 of it, and a cap brings the top
    // to about the full height.
    double height = 100;
    QColor colour = Qt::black;
    bool cap = false;
    // Scales widths only: 0.8 gives a narrower body and head at the same height. The cap ignores
    // it.
    double slim = 1.0;
};

void drawFigure(QPainter& p, const Figure& f)
{
    const double h = f.height;
    // The width across the shoulders, without the arms, which reach 0.68 of it to either side. The
    // parts overlap in one flat colour so that no seams show, which calls for an opaque colour.
    const double w = h * 0.26 * f.slim;
    const double x = f.feet.x();
    const double y = f.feet.y();
    p.setPen(Qt::NoPen);
    p.setBrush(f.colour);
    // Legs, then a body that narrows to the waist, then the head.
    p.drawRoundedRect(QRectF(x - w * 0.42, y - h * 0.46, w * 0.34, h * 0.46), w * 0.1, w * 0.1);
    p.drawRoundedRect(QRectF(x + w * 0.08, y - h * 0.46, w * 0.34, h * 0.46), w * 0.1, w * 0.1);
    QPainterPath body;
    body.moveTo(x - w * 0.5, y - h * 0.8);
    body.quadTo(x, y - h * 0.86, x + w * 0.5, y - h * 0.8);
    body.lineTo(x + w * 0.44, y - h * 0.42);
    body.lineTo(x - w * 0.44, y - h * 0.42);
    body.closeSubpath();
    p.drawPath(body);
    p.drawRoundedRect(QRectF(x - w * 0.68, y - h * 0.79, w * 0.2, h * 0.36), w * 0.1, w * 0.1);
    p.drawRoundedRect(QRectF(x + w * 0.48, y - h * 0.79, w * 0.2, h * 0.36), w * 0.1, w * 0.1);
    const double head = h * 0.085;
    p.drawEllipse(QPointF(x, y - h * 0.88), head * f.slim * 1.05, head);
    if (f.cap) {
        // A guard's peaked cap: a crown that flares towards its flat top, over a band and a visor.
        const QPointF top(x, y - h * 0.88);
        QPainterPath crown;
        // The cap is built around the centre of the head in units of the head's radius. The crown
        // widens from 1.05 at the band to 1.35 at the top, and the ellipse below it covers its
        // lower edge.
        crown.moveTo(top + QPointF(-head * 1.05, -head * 0.55));
        crown.lineTo(top + QPointF(-head * 1.35, -head * 1.35));
        crown.quadTo(top + QPointF(0, -head * 1.55), top + QPointF(head * 1.35, -head * 1.35));
        crown.lineTo(top + QPointF(head * 1.05, -head * 0.55));
        crown.closeSubpath();
        p.drawPath(crown);
        p.drawEllipse(top + QPointF(0, -head * 0.5), head * 1.25, head * 0.22);
    }
}

void lantern(QPainter& p, const QPointF& at, double size)
{
    // Both halos go down before the body so that they do not tint it, and they also clear the pen
    // for the rectangles that follow. The given point is the middle of the bright pane, and the
    // lantern reaches 1.1 sizes above and below it.
    glow(p, at, size * 9, QColor(255, 190, 90, 120));
    glow(p, at, size * 3, QColor(255, 230, 160, 200));
    p.setBrush(QColor(40, 30, 20));
    p.drawRect(QRectF(at.x() - size * 0.6, at.y() - size * 1.1, size * 1.2, size * 0.25));
    p.drawRect(QRectF(at.x() - size * 0.6, at.y() + size * 0.85, size * 1.2, size * 0.25));
    p.setBrush(QColor(255, 214, 120));
    p.drawRect(QRectF(at.x() - size * 0.5, at.y() - size * 0.85, size, size * 1.7));
}

// A pit in the floor: a lighter rim of turned earth around a darkness that deepens to its middle.
void pit(QPainter& p, const QPointF& centre, double rx, double ry, Rng& rng)
{
    p.setPen(Qt::NoPen);
    // The clods are laid first around a full turn, so the rim and the hole painted later cover
    // their inner halves and only a ragged outer edge shows. Each uses two draws, one for the
    // angle and one for the shade.
    for (int i = 0; i < 14; ++i) {
        const double angle = rng.between(0, 6.283);
        const QPointF clod = centre + QPointF(std::cos(angle) * rx * 1.15, std::sin(angle) * ry * 1.2);
        p.setBrush(jitter(QColor(104, 76, 50), rng, 18));
        p.drawEllipse(clod, rx * 0.16, ry * 0.28);
    }
    p.setBrush(QColor(92, 66, 44));
    p.drawEllipse(centre, rx * 1.08, ry * 1.1);
    // The gradient is a circle of radius rx inside a much flatter ellipse, so the earth colour is
    // reached only at the left and right ends. With 34 by 12 the back edge is just 0.42 of the way
    // out and stays dark.
    QRadialGradient depth(centre + QPointF(0, ry * 0.2), rx);
    depth.setColorAt(0, QColor(4, 3, 2));
    depth.setColorAt(0.7, QColor(30, 20, 12));
    depth.setColorAt(1, QColor(70, 48, 30));
    p.setBrush(depth);
    p.drawEllipse(centre, rx, ry);
}

void dirtHeap(QPainter& p, const QPointF& foot, double width, Rng& rng)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 18; ++i) {
        const double dx = rng.between(-0.5, 0.5) * width;
        // The possible height falls evenly from a quarter of the width in the middle to nothing at
        // the ends, which piles the clods into a mound. For a width of 40 the middle ones rise 5
        // to 10. The width must not be zero.
        const double lift = (0.5 - std::abs(dx) / width) * width * 0.5 * rng.between(0.5, 1.0);
        p.setBrush(jitter(QColor(110, 80, 52), rng, 22));
        p.drawEllipse(foot + QPointF(dx, -lift), width * 0.16, width * 0.11);
    }
}

void spoon(QPainter& p, const QPointF& bowl, double length, double angleDegrees)
{
    p.save();
    // The spoon is drawn lying along the x axis with the middle of its bowl at the origin, then
    // turned about that point, shading included. Positive angles turn clockwise on screen: 90
    // makes the handle hang straight down, 160 points it left and slightly down.
    p.translate(bowl);
    p.rotate(angleDegrees);
    QLinearGradient steel(QPointF(0, -length * 0.1), QPointF(0, length * 0.1));
    steel.setColorAt(0, QColor(235, 235, 240));
    steel.setColorAt(1, QColor(120, 122, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(steel);
    p.drawEllipse(QPointF(0, 0), length * 0.2, length * 0.13);
    p.drawRoundedRect(QRectF(length * 0.15, -length * 0.035, length * 0.85, length * 0.07), 3, 3);
    p.restore();
}

void hills(QPainter& p, double baseY, double amplitude, double phase, const QColor& colour)
{
    QPainterPath hill;
    hill.moveTo(0, side);
    hill.lineTo(0, baseY);
    // The two waves have weights of 0.6 and 0.4, so the ridge stays within amplitude of baseY. The
    // shape is filled down to the bottom edge, so farther ridges must be painted before nearer
    // ones.
    for (double x = 0; x <= side; x += 8)
        hill.lineTo(x, baseY - amplitude * (0.6 * std::sin(x / 70 + phase) + 0.4 * std::sin(x / 31 + phase * 2)));
    hill.lineTo(side, side);
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(hill);
}

void pine(QPainter& p, const QPointF& foot, double height, const QColor& colour)
{
    // Only the brush is set here; the caller must already have switched the pen off, or every tier
    // gets an outline.
    p.setBrush(colour);
    for (int tier = 0; tier < 3; ++tier) {
        // Tiers get wider downwards and overlap, so no sky shows between them. For a height of 100
        // they span 100 to 51, 78 to 33 and 56 to 15 above the foot, and the trunk reaches up to
        // 16 to meet the last.
        const double top = foot.y() - height + tier * height * 0.22;
        const double bottom = foot.y() - height * 0.15 - (2 - tier) * height * 0.18;
        const double half = height * (0.14 + tier * 0.06);
        p.drawPolygon(
            QPolygonF({QPointF(foot.x(), top), QPointF(foot.x() + half, bottom), QPointF(foot.x() - half, bottom)}));
    }
    p.drawRect(QRectF(foot.x() - height * 0.03, foot.y() - height * 0.16, height * 0.06, height * 0.16));
}

// The prison as one dark shape: a wall between two towers with battlements and a keep behind.
void prisonShape(QPainter& p, const QPointF& foot, double scale, const QColor& colour)
{
    // Maps the prison's own units to the canvas, with the origin at the middle of its base and
    // negative y going up. The whole shape is 220 wide and 112 high before scaling.
    const auto r = [&](double x, double y, double w, double h) {
        return QRectF(foot.x() + x * scale, foot.y() + y * scale, w * scale, h * scale);
    };
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(r(-90, -62, 180, 62));
    p.drawRect(r(-35, -112, 70, 60));
    for (const double tower : {-110.0, 70.0}) {
        p.drawRect(r(tower, -100, 40, 100));
        // The battlements start 2 units below the top they stand on, so no gap opens between them
        // and the tower; those on the wall do the same.
        for (int i = 0; i < 3; ++i)
            p.drawRect(r(tower + i * 15, -110, 10, 12));
    }
    for (int i = 0; i < 6; ++i)
        p.drawRect(r(-70 + i * 26, -70, 12, 10));
}

void drawPrison(QPainter& p)
{
    Rng rng(11);
    fillVertical(p, QRectF(0, 0, side, side), QColor(10, 14, 44), QColor(62, 44, 92));
    stars(p, QRectF(0, 0, side, 260), 90, rng);
    moon(p, QPointF(372, 92), 34);
    hills(p, 300, 22, 1.3, QColor(26, 26, 54));
    QPainterPath hill;
    hill.moveTo(0, side);
    hill.lineTo(0, 370);
    hill.cubicTo(120, 330, 170, 262, 240, 262);
    hill.cubicTo(320, 262, 380, 320, side, 350);
    hill.lineTo(side, side);
    hill.closeSubpath();
    p.setBrush(QColor(14, 14, 32));
    p.drawPath(hill);
    prisonShape(p, QPointF(240, 266), 0.95, QColor(7, 7, 16));
    // These places are fixed to the prison above at its foot of (240, 266) and scale of 0.95: two
    // on the keep, then one on each tower. Moving or resizing the prison means moving them too.
    for (const QPointF& window : {QPointF(214, 196), QPointF(262, 196), QPointF(160, 220), QPointF(312, 214)}) {
        glow(p, window, 14, QColor(255, 200, 110, 110));
        // The brush must be set again for every window, because glow leaves its own gradient in
        // the painter.
        p.setBrush(QColor(255, 214, 130));
        p.drawRect(QRectF(window.x() - 3, window.y() - 5, 6, 10));
    }
    // The town below the hill, a scatter of warm windows.
    fillVertical(p, QRectF(0, 420, side, 60), QColor(10, 10, 24), QColor(4, 4, 10));
    for (int i = 0; i < 26; ++i) {
        const QPointF light(rng.between(10, side - 10), rng.between(430, 472));
        glow(p, light, rng.between(5, 11), QColor(255, 190, 100, 140));
    }
    vignette(p, 160);
}

// The cell the prisoner wakes in; `holeStage` 0 has no hole, 1 a shallow scrape, 2 a real pit.
void drawCellScene(QPainter& p, int holeStage)
{
    // All three stages start from the same seed and draw the wall and window before anything that
    // depends on the stage, so the stones and stars stay the same while the hole grows. New random
    // detail belongs after them.
    Rng rng(23);
    stoneWall(p, QRectF(0, 0, side, 340), QColor(98, 92, 84), rng);
    barredWindow(p, QRectF(190, 58, 100, 100), rng);
    // The floor starts 4 above the bottom of the wall, so the two overlap and no line of
    // background shows between them.
    floorStones(p, 336, QColor(70, 62, 54));
    // Moonlight falls from the window across the floor.
    QPolygonF beam({QPointF(190, 158), QPointF(290, 158), QPointF(380, side), QPointF(150, side)});
    // The beam starts at the lower edge of the window, from x 190 to 290 at y 158, and weakens
    // from alpha 60 to 18 at the front. It has to follow the window if that is moved.
    QLinearGradient light(QPointF(0, 158), QPointF(0, side));
    light.setColorAt(0, QColor(190, 205, 255, 60));
    light.setColorAt(1, QColor(190, 205, 255, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawPolygon(beam);
    // A straw mat on the left, the supper bowl on the right.
    QPolygonF mat({QPointF(20, 372), QPointF(150, 366), QPointF(170, 452), QPointF(10, 462)});
    p.setBrush(QColor(160, 134, 80));
    p.drawPolygon(mat);
    p.setPen(QPen(QColor(120, 98, 56), 2));
    // Seven lines divide the mat into eight strips. The steps are about an eighth of each slanting
    // side, so the lines turn gradually from the upper edge to the lower one.
    for (int i = 1; i < 8; ++i)
        p.drawLine(QPointF(20 - i * 1.2, 372 + i * 11.2), QPointF(150 + i * 2.5, 366 + i * 10.8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(88, 58, 36));
    // Chord angles count in sixteenths of a degree, counter-clockwise from the right, so this
    // fills the lower half of the ellipse. The lighter ellipse that follows hides the flat edge
    // and becomes the bowl's opening.
    p.drawChord(QRectF(370, 380, 70, 44), 180 * 16, 180 * 16);
    p.setBrush(QColor(120, 82, 52));
    p.drawEllipse(QRectF(370, 392, 70, 16));
    if (holeStage == 0)
        spoon(p, QPointF(392, 440), 44, -20);
    if (holeStage >= 1) {
        // One factor sizes the pit and the heap and moves the heap and the spoon outwards, so they
        // keep clear of the hole. At 1.9 the pit is about 65 by 23, the heap's middle moves from x
        // 332 to 395 and the spoon's bowl from 202 to 184.
        const double grow = holeStage == 1 ? 1.0 : 1.9;
        pit(p, QPointF(262, 418), 34 * grow, 12 * grow, rng);
        dirtHeap(p, QPointF(262 + 70 * grow, 420), 40 * grow, rng);
        spoon(p, QPointF(222 - 20 * grow, 430 + 6 * grow), 44, 160);
    }
    vignette(p, 190);
}

// The scene table holds plain functions that take only a painter, so this and the next two each
// fix one stage of the shared scene.
void drawCell(QPainter& p)
{
    drawCellScene(p, 0);
}
void drawHole1(QPainter& p)
{
    drawCellScene(p, 1);
}
void drawHole2(QPainter& p)
{
    drawCellScene(p, 2);
}

// Down the finished tunnel: rings of earth and timber closing in on a patch of open sky.
void drawHole3(QPainter& p)
{
    Rng rng(37);
    p.fillRect(QRectF(0, 0, side, side), QColor(34, 24, 16));
    const QPointF end(250, 210);
    // Rings go from the outside in, each covering the middle of the one before. The radius shrinks
    // from 330 to about 21 while the centre drifts from the middle of the picture to the tunnel's
    // end and the shade falls from 70 to 18.
    for (int ring = 0; ring < 11; ++ring) {
        const double t = ring / 10.0;
        const double rx = 330 * std::pow(0.76, ring);
        const QPointF centre = QPointF(side / 2, side / 2) * (1 - t) + end * t;
        const int shade = static_cast<int>(70 - 52 * t);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(shade + 22, shade + 8, shade - 6 < 0 ? 0 : shade - 6));
        p.drawEllipse(centre, rx, rx * 0.86);
        for (int i = 0; i < 5; ++i) {
            const double angle = rng.between(0, 6.283);
            p.setBrush(jitter(QColor(shade + 34, shade + 18, shade + 4), rng, 6));
            // The specks sit at 0.95 of the ring's radius because the next ring covers everything
            // within about 0.76.
            p.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle) * 0.86) * rx * 0.95, rx * 0.06, rx * 0.035);
        }
        if (ring == 2 || ring == 5) {
            // Props of scrap wood that keep the roof from falling in.
            p.setPen(QPen(QColor(96, 66, 38), rx * 0.07));
            p.drawLine(centre + QPointF(-rx * 0.7, rx * 0.6), centre + QPointF(-rx * 0.62, -rx * 0.5));
            p.drawLine(centre + QPointF(rx * 0.7, rx * 0.6), centre + QPointF(rx * 0.62, -rx * 0.5));
            p.drawLine(centre + QPointF(-rx * 0.7, -rx * 0.5), centre + QPointF(rx * 0.7, -rx * 0.5));
            p.setPen(Qt::NoPen);
        }
    }
    // At 34 the opening is wider than the last two rings, about 28 and 21, and hides them. Its
    // glow is painted before the clip is set, so that it can spread onto the earth around it.
    const double hole = 34;
    glow(p, end, hole * 3.2, QColor(150, 170, 255, 90));
    p.save();
    QPainterPath opening;
    opening.addEllipse(end, hole, hole * 0.86);
    p.setClipPath(opening);
    fillVertical(p, QRectF(end.x() - hole, end.y() - hole, hole * 2, hole * 2), QColor(20, 30, 80),
                 QColor(80, 100, 170));
    stars(p, QRectF(end.x() - hole, end.y() - hole, hole * 2, hole * 1.4), 10, rng);
    p.restore();
    vignette(p, 230);
}

// The guard on his round, seen through the bars with his lantern lifted.
void drawGuard(QPainter& p)
{
    Rng rng(41);
    stoneWall(p, QRectF(0, 0, side, 400), QColor(72, 66, 60), rng);
    floorStones(p, 396, QColor(54, 48, 42));
    const QPointF light(318, 262);
    // The light lies behind the figure, which therefore stands out as a dark shape; the bars come
    // after the lantern so that they pass in front of everything.
    glow(p, light, 260, QColor(255, 170, 70, 110));
    drawFigure(p, {QPointF(262, 452), 370, QColor(24, 20, 18), true, 0.8});
    p.setPen(QPen(QColor(24, 20, 18), 6));
    // Runs from beside the guard's arm down to the top of the lantern, whose position it shares
    // through light.
    p.drawLine(QPointF(318, 206), light - QPointF(0, 16));
    lantern(p, light, 16);
    // The area reaches 20 past both sides, which brings the outer bars nearer the edges: six slots
    // of about 87 put the first bar's centre at x 23.
    bars(p, QRectF(-20, 0, side + 40, side), 6, 18, QColor(56, 56, 62));
    p.fillRect(QRectF(0, 40, side, 14), QColor(44, 44, 50));
    p.fillRect(QRectF(0, 430, side, 14), QColor(44, 44, 50));
    vignette(p, 210);
}

// The prisoner and the guard side by side in the lantern's light, a spoon in each hand.
void drawAlly(QPainter& p)
{
    Rng rng(53);
    stoneWall(p, QRectF(0, 0, side, 330), QColor(120, 92, 66), rng);
    floorStones(p, 326, QColor(86, 66, 48));
    const QPointF light(240, 392);
    // The light and the pit are laid before the two figures so that neither tints or covers them.
    glow(p, light, 300, QColor(255, 170, 80, 130));
    pit(p, QPointF(240, 440), 70, 22, rng);
    drawFigure(p, {QPointF(150, 420), 250, QColor(30, 26, 30), false, 1.0});
    drawFigure(p, {QPointF(336, 420), 320, QColor(26, 22, 18), true, 0.8});
    // Each holds his spoon up in his outer hand, bowl uppermost.
    spoon(p, QPointF(113, 292), 42, 90);
    // Both spoons are placed by hand to match the arms from drawFigure. This arm spans x 368 to
    // 381 and ends at y 282, and the handle runs from about 262 to 298, so it crosses the hand.
    // Changing a figure's feet, height or slimness means moving its spoon.
    spoon(p, QPointF(373, 256), 42, 90);
    lantern(p, light, 14);
    vignette(p, 170);
}

// The punishment cell: iron plates that no spoon can dig, under the shadow of the bars.
void drawBadend(QPainter& p)
{
    Rng rng(67);
    p.fillRect(QRectF(0, 0, side, side), QColor(40, 42, 48));
    constexpr double plate = 120;
    for (double y = 0; y < side; y += plate)
        for (double x = 0; x < side; x += plate) {
            const QRectF area(x + 3, y + 3, plate - 6, plate - 6);
            QLinearGradient metal(area.topLeft(), area.bottomRight());
            // One draw per plate, 16 on a 480 canvas, shades each plate as a whole.
            const QColor colour = jitter(QColor(66, 68, 76), rng, 10);
            metal.setColorAt(0, colour.lighter(125));
            metal.setColorAt(1, colour.darker(130));
            p.fillRect(area, metal);
            p.setPen(Qt::NoPen);
            for (const QPointF& corner :
                 {area.topLeft() + QPointF(10, 10), area.topRight() + QPointF(-10, 10),
                  area.bottomLeft() + QPointF(10, -10), area.bottomRight() + QPointF(-10, -10)}) {
                p.setBrush(QColor(30, 30, 34));
                p.drawEllipse(corner, 5, 5);
                p.setBrush(QColor(130, 130, 140));
                p.drawEllipse(corner - QPointF(1.5, 1.5), 2, 2);
            }
        }
    p.save();
    p.translate(side / 2, side / 2);
    p.rotate(18);
    // The shadows are turned about the centre of the picture, so they are made twice as long as
    // the side and spread to 362 on either side. Both exceed the 339 from centre to corner, so no
    // strip ends inside the picture.
    for (int i = -5; i <= 5; ++i)
        p.fillRect(QRectF(i * 70 - 12, -side, 24, side * 2), QColor(0, 0, 0, 110));
    p.restore();
    // A dark red closing in from the edges stands in place of the usual vignette. It starts at a
    // fifth of the radius, much nearer the centre.
    QRadialGradient dread(QPointF(side / 2, side / 2), side * 0.72);
    dread.setColorAt(0.2, QColor(60, 0, 0, 0));
    dread.setColorAt(1, QColor(60, 0, 0, 230));
    p.fillRect(QRectF(0, 0, side, side), dread);
}

// Ending 0: alone in the forest behind the prison under a bright moon.
void drawEnd0(QPainter& p)
{
    Rng rng(71);
    fillVertical(p, QRectF(0, 0, side, side), QColor(5, 10, 30), QColor(30, 42, 84));
    stars(p, QRectF(0, 0, side, 280), 110, rng);
    moon(p, QPointF(330, 110), 48);
    hills(p, 330, 18, 0.4, QColor(14, 26, 36));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i)
        pine(p, QPointF(rng.between(0, side), rng.between(320, 350)), rng.between(80, 130), QColor(12, 24, 30));
    fillVertical(p, QRectF(0, 380, side, 100), QColor(10, 18, 16), QColor(4, 8, 8));
    QPainterPath path;
    path.moveTo(200, side);
    path.cubicTo(230, 430, 300, 420, 250, 370);
    path.lineTo(262, 370);
    path.cubicTo(330, 420, 280, 440, 290, side);
    path.closeSubpath();
    p.setBrush(QColor(60, 70, 90));
    p.drawPath(path);
    for (const double x : {20.0, 80.0, 390.0, 450.0})
        pine(p, QPointF(x, side), 230, QColor(3, 6, 8));
    drawFigure(p, {QPointF(262, 408), 44, QColor(5, 6, 10), false, 1.0});
    vignette(p, 150);
}

// Ending 1: the two of them on the road at sunrise.
void drawEnd1(QPainter& p)
{
    // The gradient stops at y 310, and below that its last colour simply continues until the hills
    // cover it.
    QLinearGradient sky(QPointF(0, 0), QPointF(0, 310));
    sky.setColorAt(0, QColor(48, 64, 130));
    sky.setColorAt(0.55, QColor(236, 136, 80));
    sky.setColorAt(1, QColor(255, 214, 140));
    p.fillRect(QRectF(0, 0, side, side), sky);
    glow(p, QPointF(240, 300), 220, QColor(255, 240, 180, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 200));
    // The lower part of the sun is hidden by the hills that follow, so it must be painted before
    // them.
    p.drawEllipse(QPointF(240, 300), 62, 62);
    hills(p, 300, 16, 2.0, QColor(118, 76, 96));
    hills(p, 350, 26, 4.1, QColor(64, 42, 58));
    QPainterPath road;
    road.moveTo(140, side);
    road.cubicTo(190, 420, 250, 380, 236, 336);
    road.lineTo(246, 336);
    road.cubicTo(290, 390, 300, 430, 360, side);
    road.closeSubpath();
    p.setBrush(QColor(150, 102, 86));
    p.drawPath(road);
    // The pair keeps nearly the proportions of drawAlly, 66 to 84 against 250 to 320, with the
    // same slimness, but the taller one wears no cap here.
    drawFigure(p, {QPointF(226, 402), 66, QColor(36, 24, 30), false, 1.0});
    drawFigure(p, {QPointF(258, 404), 84, QColor(36, 24, 30), false, 0.8});
    p.setPen(QPen(QColor(60, 40, 50), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Without this the open wing curves would be filled with the colour left by the last figure.
    p.setBrush(Qt::NoBrush);
    for (const QPointF& bird : {QPointF(150, 120), QPointF(176, 104), QPointF(330, 150)}) {
        QPainterPath wings;
        wings.moveTo(bird + QPointF(-10, -4));
        wings.quadTo(bird + QPointF(-4, -6), bird);
        wings.quadTo(bird + QPointF(4, -6), bird + QPointF(10, -4));
        p.drawPath(wings);
    }
    vignette(p, 110);
}

// Ending 2: running alone before dawn; on the hill behind, one lamp still swings.
void drawEnd2(QPainter& p)
{
    Rng rng(83);
    QLinearGradient sky(QPointF(0, 0), QPointF(0, 330));
    sky.setColorAt(0, QColor(20, 26, 60));
    sky.setColorAt(0.6, QColor(90, 74, 122));
    sky.setColorAt(1, QColor(200, 138, 122));
    p.fillRect(QRectF(0, 0, side, side), sky);
    stars(p, QRectF(0, 0, side, 150), 40, rng);
    QPainterPath hill;
    hill.moveTo(0, side);
    hill.lineTo(0, 220);
    hill.cubicTo(60, 200, 160, 196, 240, 270);
    hill.cubicTo(300, 320, 400, 330, side, 336);
    hill.lineTo(side, side);
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 26, 48));
    p.drawPath(hill);
    prisonShape(p, QPointF(116, 206), 0.45, QColor(14, 12, 26));
    // The lamp is placed just right of the prison's right tower, which ends at about x 165 with
    // this foot and scale.
    glow(p, QPointF(168, 200), 24, QColor(255, 200, 110, 200));
    p.setBrush(QColor(255, 226, 150));
    p.drawEllipse(QPointF(168, 200), 2.5, 2.5);
    fillVertical(p, QRectF(0, 360, side, 120), QColor(24, 22, 36), QColor(10, 10, 16));
    QPainterPath road;
    road.moveTo(250, side);
    road.cubicTo(300, 430, 420, 400, 330, 350);
    road.lineTo(346, 350);
    road.cubicTo(460, 400, 380, 440, 400, side);
    road.closeSubpath();
    p.setBrush(QColor(86, 74, 96));
    p.drawPath(road);
    drawFigure(p, {QPointF(352, 420), 62, QColor(8, 8, 12), false, 1.0});
    p.setPen(QPen(QColor(20, 26, 22), 2));
    for (int i = 0; i < 60; ++i) {
        const QPointF root(rng.between(0, side), rng.between(440, side));
        // The height is subtracted because y grows downwards, so every blade points up, leaning at
        // most 5 to either side.
        p.drawLine(root, root + QPointF(rng.between(-5, 5), -rng.between(8, 20)));
    }
    vignette(p, 140);
}

void sheep(QPainter& p, const QPointF& at, double size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 36, 34));
    p.drawRect(QRectF(at.x() - size * 0.5, at.y(), size * 0.12, size * 0.45));
    p.drawRect(QRectF(at.x() + size * 0.35, at.y(), size * 0.12, size * 0.45));
    p.setBrush(QColor(246, 244, 236));
    // The fleece is painted after the legs to cover their tops, and the head comes last. The sheep
    // faces right and is nearly twice as wide as size.
    for (const QPointF& puff : {QPointF(-0.4, 0), QPointF(0, -0.15), QPointF(0.4, 0), QPointF(0, 0.1)})
        p.drawEllipse(at + puff * size, size * 0.42, size * 0.32);
    p.setBrush(QColor(40, 36, 34));
    p.drawEllipse(at + QPointF(size * 0.85, -size * 0.12), size * 0.2, size * 0.16);
}

// The epilogue: a mountain village, a cottage, a flock of sheep and two men among them.
void drawVillage(QPainter& p)
{
    Rng rng(97);
    fillVertical(p, QRectF(0, 0, side, side), QColor(110, 170, 230), QColor(220, 238, 248));
    glow(p, QPointF(80, 70), 90, QColor(255, 250, 220, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 252, 236));
    p.drawEllipse(QPointF(80, 70), 26, 26);
    p.setBrush(QColor(255, 255, 255, 220));
    // Twelve puffs make two clouds of six: i / 6 picks the cloud, the second shifted by 80 and 40,
    // and i % 6 spreads the puffs 24 apart.
    for (int i = 0; i < 12; ++i)
        p.drawEllipse(QPointF(250 + (i % 6) * 24 + (i / 6) * 80, 80 + (i % 3) * 8 + (i / 6) * 40), 28, 16);
    hills(p, 250, 40, 0.8, QColor(120, 150, 150));
    hills(p, 300, 22, 2.4, QColor(108, 170, 80));
    hills(p, 360, 14, 5.0, QColor(84, 146, 60));
    // The cottage.
    p.setBrush(QColor(206, 172, 120));
    p.drawRect(QRectF(300, 252, 110, 70));
    p.setBrush(QColor(140, 72, 48));
    p.drawPolygon(QPolygonF({QPointF(290, 256), QPointF(355, 206), QPointF(420, 256)}));
    p.setBrush(QColor(90, 60, 40));
    p.drawRect(QRectF(340, 282, 24, 40));
    p.setBrush(QColor(250, 230, 160));
    p.drawRect(QRectF(376, 272, 20, 18));
    p.setPen(QPen(QColor(120, 90, 60), 3));
    p.drawLine(QPointF(0, 372), QPointF(side, 356));
    // The rail climbs 16 over 480, or 1 in 30, and the posts use the same slope, so each rises 20
    // above the rail and reaches 12 below it everywhere.
    for (double x = 10; x < side; x += 40)
        p.drawLine(QPointF(x, 352 - x / 30), QPointF(x, 384 - x / 30));
    for (int i = 0; i < 8; ++i)
        sheep(p, QPointF(rng.between(30, 450), rng.between(400, 455)), rng.between(18, 26));
    drawFigure(p, {QPointF(180, 420), 90, QColor(50, 44, 60), false, 1.0});
    drawFigure(p, {QPointF(214, 424), 112, QColor(70, 52, 40), false, 0.8});
    vignette(p, 70);
}

// Ties the name a caller asks for to the function that paints it. The names are read as Latin-1.
struct Scene {
    const char* name;
    void (*draw)(QPainter&);
};

// The single list behind both public functions: a scene added here is listed and can be drawn. The
// order is the one pictureNames returns, and if a name appeared twice only the first would be
// drawn.
constexpr std::array scenes{
    Scene{"prison", drawPrison}, Scene{"cell", drawCell},   Scene{"hole1", drawHole1}, Scene{"hole2", drawHole2},
    Scene{"hole3", drawHole3},   Scene{"guard", drawGuard}, Scene{"ally", drawAlly},   Scene{"badend", drawBadend},
    Scene{"end0", drawEnd0},     Scene{"end1", drawEnd1},   Scene{"end2", drawEnd2},   Scene{"village", drawVillage},
};

} // namespace

QStringList pictureNames()
{
    QStringList names;
    for (const Scene& scene : scenes)
        names.append(QString::fromLatin1(scene.name));
    return names;
}

// Names must match exactly, including case; an unknown name gives an empty optional and no image
// is created.
std::optional<QImage> drawPicture(const QString& name)
{
    for (const Scene& scene : scenes) {
        if (name != QLatin1String(scene.name))
            continue;
        QImage image(pictureSize, pictureSize, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before painting starts.
        image.fill(Qt::black);
        // Each call gets a fresh painter, so no pen, brush or clip carries over from one picture
        // to another.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.draw(painter);
        return image;
    }
    return std::nullopt;
}

} // namespace dorokan::assetgen
