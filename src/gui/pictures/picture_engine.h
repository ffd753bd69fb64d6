#pragma once
// The drawing behind the three pictures (a round speech bubble with its tail at the lower left
// and a telephone handset inside) and the icon engine that paints it at whatever size and pixel
// ratio it is asked for, so no picture is ever a scaled bitmap.

#include <QBrush>
#include <QIconEngine>
#include <QPen>
#include <QPixmap>

#include <vector>

namespace quillon {

// How one picture colours the drawing. Gradients are given in the drawing's units: a 32 x 32
// square, as in window-icon.svg.
struct PictureLook
{
    QPen bubblePen;
    QBrush bubbleFill; // Qt::NoBrush: a hollow bubble
    QBrush handsetFill;
};

class PictureEngine final : public QIconEngine
{
public:
    explicit PictureEngine(PictureLook look);

    // Copies the picture drawn at the device pixels of `rect` (drawn the first time).
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    // `size` is in device pixels: QIcon has already multiplied it by the pixel ratio. Each size
    // and mode is drawn once and kept.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // The largest square inside `size`: the drawing keeps its proportions.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    void draw(QPainter* painter, const QRect& rect, QIcon::Mode mode) const;

    struct Drawn
    {
        QSize size;
        QIcon::Mode mode;
        QPixmap image;
    };
    static constexpr size_t DrawnLimit = 8;

    PictureLook look_;
    std::vector<Drawn> drawn_;
};

} // namespace quillon
