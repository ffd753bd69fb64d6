#include "gui/qr_view.h"

#include <QPaintEvent>
#include <QPainter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace quillon {

namespace {

// Modules of light margin on each side that scanners need to find the symbol.
constexpr int QuietZone = 4;

const QString TooLongMessage = QStringLiteral("Pairing code too long to show");

} // namespace

// What the current text encodes to: a symbol, or the note that it does not fit.
struct QrView::Symbol
{
    std::optional<qrcodegen::QrCode> code;
    bool tooLong = false;
};

QrView::QrView(QWidget* parent) : QWidget(parent), symbol_(std::make_unique<Symbol>())
{
    setFocusPolicy(Qt::NoFocus);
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
    // Whole pixels per module keep every module the same size, which scanners rely on.
    const int module = std::max(1, std::min(width(), height()) / side);
    const int left = (width() - side * module) / 2 + QuietZone * module;
    const int top = (height() - side * module) / 2 + QuietZone * module;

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
            painter.fillRect(left + runStart * module, top + y * module, (x - runStart) * module,
                             module, Qt::black);
        }
    }
}

} // namespace quillon
