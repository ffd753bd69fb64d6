// The three pictures are drawn in code: the right colours at known points of the drawing, sharp
// at every size and pixel ratio (drawn at the size asked, never a scaled bitmap), and distinct.
#include "gui/pictures/pictures.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillon {
namespace {

QImage rendered(const QIcon& icon, int size, qreal pixelRatio = 1)
{
    return icon.pixmap(QSize(size, size), pixelRatio)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The pixel under a point given in the drawing's own units (a 32 x 32 square, as in
// window-icon.svg), in an image of side `size`.
QColor at(const QImage& image, QPointF drawingPoint)
{
    const qreal scale = image.width() / 32.0;
    return image.pixelColor(int(drawingPoint.x() * scale), int(drawingPoint.y() * scale));
}

// The share of partly covered pixels that have no clear pixel (transparent or fully inked)
// among their eight neighbours. An edge drawn at the size shown is a band of at most a pixel or
// two, every pixel of it next to a clear one; a smaller bitmap scaled up smears each edge over
// several pixels, and the middle of that band touches no clear pixel.
double smearedShare(const QImage& image)
{
    const auto clear = [&image](int x, int y) {
        const int alpha = qAlpha(image.pixel(x, y));
        return alpha < 16 || alpha >= 240;
    };
    int partial = 0;
    int smeared = 0;
    for (int y = 1; y + 1 < image.height(); ++y) {
        for (int x = 1; x + 1 < image.width(); ++x) {
            if (clear(x, y))
                continue;
            ++partial;
            bool touchesClear = false;
            for (int dy = -1; dy <= 1 && !touchesClear; ++dy)
                for (int dx = -1; dx <= 1 && !touchesClear; ++dx)
                    touchesClear = clear(x + dx, y + dy);
            smeared += !touchesClear;
        }
    }
    return partial ? double(smeared) / partial : 0.0;
}

struct Picture
{
    const char* name;
    QIcon (*make)();
};
const Picture pictures[] = {
    {"window icon", windowIconPicture},
    {"offline", offlinePicture},
    {"ready", readyPicture},
};

// Points of the drawing, from window-icon.svg's numbers: the bubble is a circle of radius 12
// about (16, 15) drawn as an outline, its tail ends at (4.2, 28.6); the handset's earpiece and
// mouthpiece lie at the upper left and lower right inside it.
const QPointF corner(1, 1);
const QPointF bubbleTop(16.0, 3.05);
const QPointF bubbleRight(28.0, 15.0);
const QPointF insideBubble(22, 10);
const QPointF earpiece(13.6, 9.6);
const QPointF mouthpiece(20.6, 19.4);
const QPointF tailTip(4.7, 28.2);

// The offline red at height y of the drawing: #ff0000 at 2 shading to #ff2869 at 30.
QColor offlineRedAt(qreal y)
{
    const qreal t = (y - 2) / 28;
    return QColor(255, qRound(0x28 * t), qRound(0x69 * t));
}

struct PointCase
{
    const char* what;
    int picture; // index into pictures
    QPointF point;
    std::optional<QColor> colour; // none: transparent
};

TEST(Pictures, ShowTheirColoursAtKnownPointsOfTheDrawing)
{
    const QColor white(Qt::white);
    const QColor iconRim(0xf4, 0xf8, 0xff), iconFill(0x1f, 0x6f, 0xd1);
    const QColor readyLine(0x4f, 0x9a, 0x45), readyFill(0x6e, 0xbf, 0x63);
    const PointCase cases[] = {
        {"window icon: transparent corner", 0, corner, std::nullopt},
        {"window icon: light rim at the top", 0, bubbleTop, iconRim},
        {"window icon: light rim at the right", 0, bubbleRight, iconRim},
        {"window icon: blue inside the bubble", 0, insideBubble, iconFill},
        {"window icon: white earpiece", 0, earpiece, white},
        {"window icon: white mouthpiece", 0, mouthpiece, white},
        {"offline: transparent corner", 1, corner, std::nullopt},
        {"offline: red bubble line at the top", 1, bubbleTop, offlineRedAt(bubbleTop.y())},
        {"offline: redder pink at the right", 1, bubbleRight, offlineRedAt(bubbleRight.y())},
        {"offline: pinkish tail", 1, tailTip, offlineRedAt(tailTip.y())},
        {"offline: hollow bubble", 1, insideBubble, std::nullopt},
        {"offline: red earpiece", 1, earpiece, offlineRedAt(earpiece.y())},
        {"offline: pinker mouthpiece", 1, mouthpiece, offlineRedAt(mouthpiece.y())},
        {"ready: transparent corner", 2, corner, std::nullopt},
        {"ready: dark green bubble line at the top", 2, bubbleTop, readyLine},
        {"ready: dark green bubble line at the right", 2, bubbleRight, readyLine},
        {"ready: soft green inside the bubble", 2, insideBubble, readyFill},
        {"ready: white earpiece", 2, earpiece, white},
        {"ready: white mouthpiece", 2, mouthpiece, white},
    };
    // Large enough that the thinnest line (the ready outline, 1.2 units) covers whole pixels.
    for (int size : {128, 256}) {
        QImage images[3];
        for (int i = 0; i < 3; ++i)
            images[i] = rendered(pictures[i].make(), size);
        for (const PointCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size) + " px");
            const QColor seen = at(images[c.picture], c.point);
            if (!c.colour) {
                EXPECT_EQ(seen.alpha(), 0);
                continue;
            }
            EXPECT_EQ(seen.alpha(), 255);
            EXPECT_NEAR(seen.red(), c.colour->red(), 3) << seen.name().toStdString();
            EXPECT_NEAR(seen.green(), c.colour->green(), 3) << seen.name().toStdString();
            EXPECT_NEAR(seen.blue(), c.colour->blue(), 3) << seen.name().toStdString();
        }
    }
}

TEST(Pictures, AreDrawnSharpAtEverySizeAndPixelRatio)
{
    // The same measure on a picture drawn at a quarter of the size and scaled up: it must tell
    // the two apart, or it proves nothing.
    const double sharpAtMost = 0.1; // drawn here: 0 to 0.02; scaled up: 0.5 and more
    for (const Picture& p : pictures) {
        const QIcon icon = p.make();
        for (int size : {16, 32, 256}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(size) + " px");
            const QImage image = rendered(icon, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            EXPECT_LT(smearedShare(image), sharpAtMost);
            const QImage scaledUp =
                rendered(icon, size / 4)
                    .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_GT(smearedShare(scaledUp), sharpAtMost) << "the measure cannot see blur";
        }
        for (qreal ratio : {1.5, 2.0, 3.0}) {
            SCOPED_TRACE(std::string(p.name) + " at 32 px, pixel ratio " + std::to_string(ratio));
            const QPixmap pixmap = icon.pixmap(QSize(32, 32), ratio);
            const int devicePixels = qRound(32 * ratio);
            EXPECT_EQ(pixmap.size(), QSize(devicePixels, devicePixels));
            EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
            // Drawn for the device's pixels: the very image of a picture asked at that size.
            EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                      rendered(icon, devicePixels));
        }
    }
}

TEST(Pictures, AreThreeDistinctImages)
{
    const int size = 32;
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            SCOPED_TRACE(std::string(pictures[i].name) + " against " + pictures[j].name);
            const QImage a = rendered(pictures[i].make(), size);
            const QImage b = rendered(pictures[j].make(), size);
            int differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    differing += a.pixel(x, y) != b.pixel(x, y);
            EXPECT_GT(differing, size * size / 10);
        }
    }
}

TEST(Pictures, KeepTheirProportionsInTheTraysOblongSlot)
{
    // The tray host here gives the icon a 22 x 30 window: the bubble stays round, centred.
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        QImage slot(22, 30, QImage::Format_ARGB32);
        slot.fill(Qt::transparent);
        QPainter painter(&slot);
        p.make().paint(&painter, slot.rect());
        painter.end();
        QRect inked;
        for (int y = 0; y < slot.height(); ++y)
            for (int x = 0; x < slot.width(); ++x)
                if (qAlpha(slot.pixel(x, y)) > 0)
                    inked |= QRect(x, y, 1, 1);
        EXPECT_NEAR(inked.width(), inked.height(), 2) << "stretched to the slot";
        EXPECT_NEAR(inked.center().y(), 15, 2) << "not centred";
    }
}

// The tray repaints its icon on every expose and tooltip: each size is drawn once and kept, and
// a paint copies what was drawn, pixel for pixel.
TEST(Pictures, EachSizeIsDrawnOnceAndPaintsCopyIt)
{
    const QIcon icons[] = {offlinePicture(), readyPicture(), windowIconPicture()};
    for (const QIcon& icon : icons) {
        const QPixmap first = icon.pixmap(QSize(22, 22));
        EXPECT_EQ(icon.pixmap(QSize(22, 22)).cacheKey(), first.cacheKey()) << "drawn again";
        EXPECT_NE(icon.pixmap(QSize(24, 24)).cacheKey(), first.cacheKey());
        EXPECT_NE(icon.pixmap(QSize(22, 22), QIcon::Disabled).toImage(), first.toImage());

        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            QImage painted(QSize(30, 22) * ratio, QImage::Format_ARGB32_Premultiplied);
            painted.setDevicePixelRatio(ratio);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                icon.paint(&painter, QRect(0, 0, 30, 22));
            }
            // Centred in the oblong slot: the 22 x 22 drawing at device pixels, 4 to each side.
            const QImage drawn = icon.pixmap(QSize(22, 22) * ratio)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(painted.copy(QRect(QPoint(4, 0) * ratio, QSize(22, 22) * ratio)),
                      drawn.copy(QRect(QPoint(0, 0), QSize(22, 22) * ratio)));
        }
    }
}

} // namespace
} // namespace quillon
