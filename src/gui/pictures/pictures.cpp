#include "gui/pictures/pictures.h"

#include "gui/pictures/picture_engine.h"

#include <QLinearGradient>

namespace quillon {
namespace {

QIcon drawn(PictureLook look)
{
    return QIcon(new PictureEngine(std::move(look)));
}

QPen bubblePen(const QBrush& brush, qreal width)
{
    return QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
}

} // namespace

QIcon windowIconPicture()
{
    // A mid-blue bubble with a light rim and a white handset: it reads on dark and light alike.
    return drawn({bubblePen(QColor(0xf4, 0xf8, 0xff), 1.6), QColor(0x1f, 0x6f, 0xd1), Qt::white});
}

QIcon offlinePicture()
{
    // Red, shading to a pinkish red towards the bottom.
    QLinearGradient red(0, 2, 0, 30);
    red.setColorAt(0, QColor(0xff, 0x00, 0x00));
    red.setColorAt(1, QColor(0xff, 0x28, 0x69));
    const QBrush brush(red);
    return drawn({bubblePen(brush, 2.4), Qt::NoBrush, brush});
}

QIcon readyPicture()
{
    // The bubble filled soft green, the handset in white.
    return drawn({bubblePen(QColor(0x4f, 0x9a, 0x45), 1.2), QColor(0x6e, 0xbf, 0x63), Qt::white});
}

} // namespace quillon
