#pragma once
// The view that shows the pairing code as a QR code.

#include <QByteArray>
#include <QWidget>

#include <memory>

namespace quillon {

// Draws the exact bytes of its text as a QR code (byte mode, error correction M, a quiet zone
// of four modules, dark on white, whole pixels per module, centred) filling the widget's square.
// An empty text leaves the square blank; a text beyond what a QR code holds shows a short plain
// message in the square instead. Encodes again only when the text changes.
class QrView final : public QWidget
{
    Q_OBJECT
public:
    explicit QrView(QWidget* parent = nullptr);
    ~QrView() override;

    QByteArray text() const;
    void setText(const QByteArray& text);

    // Side of the drawn symbol in modules, without the quiet zone; 0 when nothing is drawn.
    int symbolSize() const;
    // True when the last text was too long for a QR code.
    bool tooLong() const;
    // How many times a text was encoded so far; lets tests see that an equal text is not.
    int encodeCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Symbol;
    QByteArray data_;
    std::unique_ptr<Symbol> symbol_;
    int encodeCount_ = 0;
};

} // namespace quillon
