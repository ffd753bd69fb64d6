#include "gui/pictures/picture_engine.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace quillon {
namespace {

// The drawing's own units: a square of this side, scaled to the size it is painted at.
constexpr qreal PictureSide = 32;

// Builds a path from moves relative to the last point, the way the handset was first drawn, so
// its numbers read the same here as in window-icon.svg.
class RelativePath final
{
public:
    explicit RelativePath(QPointF start) : path_(start), at_(start) {}

    RelativePath& line(qreal dx, qreal dy)
    {
        at_ += QPointF(dx, dy);
        path_.lineTo(at_);
        return *this;
    }
    RelativePath& curve(qreal x1, qreal y1, qreal x2, qreal y2, qreal dx, qreal dy)
    {
        path_.cubicTo(at_ + QPointF(x1, y1), at_ + QPointF(x2, y2), at_ + QPointF(dx, dy));
        at_ += QPointF(dx, dy);
        return *this;
    }
    QPainterPath closed()
    {
        path_.closeSubpath();
        return path_;
    }

private:
    QPainterPath path_;
    QPointF at_;
};

// Qt's angle of `point` seen from `centre`: degrees, counter-clockwise on screen.
qreal angleAt(QPointF centre, QPointF point)
{
    return std::atan2(centre.y() - point.y(), point.x() - centre.x()) * 180 / std::numbers::pi;
}

// The outlines, in the drawing's units: the same paths as window-icon.svg.
QPainterPath bubbleOutline()
{
    // A circle of radius 12 run clockwise the long way from the arc's start to its end, leaving
    // a gap at the lower left for the tail. The centre is the one the SVG arc's two end points
    // and radius give.
    const QPointF centre(16.015, 15.045);
    const qreal radius = 12;
    const QPointF arcStart(7.5, 23.5);
    const QPointF arcEnd(10.9, 25.9);
    const QPointF tailTip(4.2, 28.6);

    const qreal start = angleAt(centre, arcStart);
    qreal sweep = angleAt(centre, arcEnd) - start;
    if (sweep > 0)
        sweep -= 360; // clockwise on screen is negative for Qt
    QPainterPath path(arcStart);
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start,
               sweep);
    path.lineTo(tailTip);
    path.closeSubpath();
    return path;
}

QPainterPath handsetOutline()
{
    return RelativePath(QPointF(11.2, 8.6))
        .line(2.3, -1.3)
        .curve(0.6, -0.3, 1.2, -0.1, 1.5, 0.4)
        .line(1.4, 2.6)
        .curve(0.3, 0.6, 0.1, 1.2, -0.4, 1.5)
        .line(-1.5, 0.9)
        .curve(0.7, 1.9, 2, 3.6, 3.7, 4.8)
        .line(1.4, -1)
        .curve(0.5, -0.4, 1.2, -0.3, 1.6, 0.2)
        .line(1.8, 2.4)
        .curve(0.4, 0.5, 0.3, 1.2, -0.2, 1.6)
        .line(-2, 1.5)
        .curve(-0.9, 0.6, -2, 0.8, -3, 0.3)
        .curve(-3.8, -1.8, -6.8, -5.3, -7.9, -9.4)
        .curve(-0.3, -1.3, 0.2, -2.6, 1.3, -3.5)
        .closed();
}

} // namespace

PictureEngine::PictureEngine(PictureLook look) : look_(std::move(look)) {}

void PictureEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                          QIcon::State state)
{
    // The tray repaints its icon on every expose and tooltip: each size is drawn once, then
    // copied.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int side = qMin(rect.width(), rect.height());
    QPixmap drawn = pixmap(QSize(side, side) * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    const QRect square(QPoint(0, 0), QSize(side, side));
    painter->drawPixmap(QRect(square.translated(rect.center() - square.center())), drawn);
}

void PictureEngine::draw(QPainter* painter, const QRect& rect, QIcon::Mode mode) const
{
    // Built once: every tray update and window paint comes through here.
    static const QPainterPath bubble = bubbleOutline();
    static const QPainterPath handset = handsetOutline();

    const qreal side = qMin(rect.width(), rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (mode == QIcon::Disabled)
        painter->setOpacity(0.4);
    painter->translate(QRectF(rect).center() - QPointF(side / 2, side / 2));
    painter->scale(side / PictureSide, side / PictureSide);
    painter->setPen(look_.bubblePen);
    painter->setBrush(look_.bubbleFill);
    painter->drawPath(bubble);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look_.handsetFill);
    painter->drawPath(handset);
    painter->restore();
}

QPixmap PictureEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    for (const Drawn& done : drawn_) {
        if (done.size == size && done.mode == mode)
            return done.image;
    }
    QPixmap image(size);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        draw(&painter, QRect(QPoint(0, 0), size), mode);
    }
    // A handful of sizes is all a desktop asks for; a screen change may bring new ones.
    if (drawn_.size() >= DrawnLimit)
        drawn_.erase(drawn_.begin());
    drawn_.push_back({size, mode, image});
    return image;
}

QSize PictureEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    const int side = qMin(size.width(), size.height());
    return {side, side};
}

QIconEngine* PictureEngine::clone() const
{
    return new PictureEngine(look_);
}

QString PictureEngine::key() const
{
    return QStringLiteral("QuillonPicture");
}

} // namespace quillon
