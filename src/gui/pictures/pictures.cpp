#include "gui/pictures/pictures.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quillon {
namespace {

// Renders an SVG at whatever size is asked for. Qt's own SVG icon engine is a plug-in that a
// machine may lack; the renderer itself is a plain library.
class SvgIconEngine final : public QIconEngine
{
public:
    explicit SvgIconEngine(QByteArray svg) : svg_(std::move(svg)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QSvgRenderer renderer(svg_);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        renderer.render(painter, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new SvgIconEngine(svg_); }

private:
    QByteArray svg_;
};

QIcon fromResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QIcon(new SvgIconEngine(file.readAll()));
}

} // namespace

QIcon windowIconPicture()
{
    return fromResource(QStringLiteral(":/pictures/window-icon.svg"));
}

QIcon offlinePicture()
{
    return fromResource(QStringLiteral(":/pictures/offline.svg"));
}

QIcon readyPicture()
{
    return fromResource(QStringLiteral(":/pictures/ready.svg"));
}

} // namespace quillon
