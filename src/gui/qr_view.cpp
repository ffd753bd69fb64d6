#include "gui/qr_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace quillon {

namespace {

// Modules of light margin on each side that scanners need to find the symbol.
constexpr int QuietZone = 4;

const QString TooLongMessage = QStringLiteral("Pairing code too long to show");

// A screen reader takes a plain widget for a pane; the view is a picture.
QAccessibleInterface* accessibleQrView(const QString& className, QObject* object)
{
    if (className == QLatin1String(QrView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

// What the current text encodes to: a symbol, or the note that it does not fit.
struct QrView::Symbol
{
    std::optional<qrcodegen::QrCode> code;
    bool tooLong = false;
};

QrView::QrView(QWidget* parent) : QWidget(parent), symbol_(std::make_unique<Symbol>())
{
    static const bool accessibleAsPicture = [] {
        QAccessible::installFactory(accessibleQrView);
        return true;
    }();
    Q_UNUSED(accessibleAsPicture)
    setAccessibleName(QStringLiteral("Pairing code"));
    setAccessibleDescription(
        QStringLiteral("A QR code to pair your phone with the bot is shown. On the phone, open "
                       "WhatsApp, choose Linked devices, then Link a device, and point the "
                       "camera at this code."));
    // Takes the focus by Tab, as a picture a screen reader describes: while it shows, it covers
    // every other control that could hold it.
    setFocusPolicy(Qt::TabFocus);
    // Every pixel is painted white first, so nothing behind needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QrView::~QrView() = default;

QByteArray QrView::text() const
{
    return data_;
}

void QrView::setText(const QByteArray& text)
{
    // The window hands over the same text every second; only a new text is worth an encoding
    // and a repaint.
    if (text == data_)
        return;
    data_ = text;
    *symbol_ = Symbol{};
    if (!data_.isEmpty()) {
        ++encodeCount_;
        try {
            const std::vector<std::uint8_t> bytes(data_.cbegin(), data_.cend());
            // Byte mode over the exact bytes, any version, level M even where a higher would fit.
            symbol_->code = qrcodegen::QrCode::encodeSegments(
                {qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::MEDIUM,
                qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false);
        } catch (const qrcodegen::data_too_long&) {
            symbol_->tooLong = true;
        } catch (const std::exception&) {
            // Anything else leaves the square blank; the widget never lets it escape.
        }
    }
    update();
}

int QrView::symbolSize() const
{
    return symbol_->code ? symbol_->code->getSize() : 0;
}

bool QrView::tooLong() const
{
    return symbol_->tooLong;
}

int QrView::encodeCount() const
{
    return encodeCount_;
}

void QrView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);

    if (symbol_->tooLong) {
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, TooLongMessage);
        return;
    }
    if (!symbol_->code)
        return;

    const qrcodegen::QrCode& code = *symbol_->code;
    const int size = code.getSize();
    const int side = size + 2 * QuietZone;
    // Whole device pixels per module keep every module the same size, which scanners rely on:
    // at 150 % a module of whole logical pixels would alternate between 4 and 5 device pixels,
    // with grey seams between. So the symbol is drawn in device pixels, one image pixel each.
    // The ratio of what is painted on (the window's backing store, or an image), not of the
    // widget: they differ when the widget is rendered elsewhere.
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.m11() > 0 ? toDevice.m11() : 1.0;
    const int deviceWidth = int(width() * ratio);
    const int deviceHeight = int(height() * ratio);
    const int module = std::max(1, std::min(deviceWidth, deviceHeight) / side);
    const int symbolSide = size * module;
    // The symbol's corner in device pixels, centred in the square, the quiet zone around it.
    const int left = (deviceWidth - side * module) / 2 + QuietZone * module;
    const int top = (deviceHeight - side * module) / 2 + QuietZone * module;

    QImage symbol(symbolSide, symbolSide, QImage::Format_RGB32);
    symbol.fill(Qt::white);
    QPainter modules(&symbol);
    // One rectangle per run of dark modules in a row.
    for (int y = 0; y < size; ++y) {
        int x = 0;
        while (x < size) {
            if (!code.getModule(x, y)) {
                ++x;
                continue;
            }
            const int runStart = x;
            while (x < size && code.getModule(x, y))
                ++x;
            modules.fillRect(runStart * module, y * module, (x - runStart) * module, module,
                             Qt::black);
        }
    }
    modules.end();
    // At the painter's own ratio the image maps one to one onto device pixels; the widget's
    // corner may fall inside a device pixel, so the image is put on that pixel's edge.
    const QPointF corner = toDevice.map(QPointF(0, 0));
    const QPointF offset(corner.x() - std::floor(corner.x()), corner.y() - std::floor(corner.y()));
    symbol.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF((left - offset.x()) / ratio, (top - offset.y()) / ratio), symbol);
}

} // namespace quillon
