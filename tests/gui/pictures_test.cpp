// The three pictures load from the program's resources and look like what they stand for.
#include "gui/pictures/pictures.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct Ink
{
    int opaque = 0;
    double red = 0, green = 0, blue = 0; // mean of the opaque pixels
};

Ink inkOf(const QIcon& icon, int size)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            ++ink.opaque;
            ink.red += c.red();
            ink.green += c.green();
            ink.blue += c.blue();
        }
    }
    if (ink.opaque) {
        ink.red /= ink.opaque;
        ink.green /= ink.opaque;
        ink.blue /= ink.opaque;
    }
    return ink;
}

TEST(Pictures, EachDrawsOnATransparentGroundInItsColour)
{
    struct Case
    {
        const char* name;
        QIcon icon;
        std::function<bool(const Ink&)> looks;
    } cases[] = {
        {"window icon: black", windowIconPicture(),
         [](const Ink& i) { return i.red < 60 && i.green < 60 && i.blue < 60; }},
        {"offline: red", offlinePicture(),
         [](const Ink& i) { return i.red > 200 && i.green < 80 && i.blue < 120; }},
        {"ready: green", readyPicture(),
         [](const Ink& i) { return i.green > i.red + 30 && i.green > i.blue + 30; }},
    };
    for (const Case& c : cases) {
        for (int size : {16, 32, 256}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            ASSERT_FALSE(c.icon.isNull());
            const QImage image = c.icon.pixmap(size, size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size)) << "drawn at the size asked, not scaled";
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is transparent";
            const Ink ink = inkOf(c.icon, size);
            EXPECT_GT(ink.opaque, size * size / 20) << "something is drawn";
            EXPECT_TRUE(c.looks(ink)) << ink.red << " " << ink.green << " " << ink.blue;
        }
    }
}

} // namespace
} // namespace quillon
