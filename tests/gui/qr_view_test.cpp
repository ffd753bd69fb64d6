// The QR view as the window shows it: rendered for real, read back with zbar, and measured.
#include "gui/qr_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon {
namespace {

// The view's side in the main window, in logical pixels.
constexpr int Side = 273;

// A text shaped like the bot's pairing payload: "2@" and comma-separated base64-like chunks,
// `length` bytes in all.
QByteArray PairingText(int length = 240, char salt = 'k')
{
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text = "2@";
    for (int i = 0; text.size() < length; ++i)
        text += (i % 45 == 44) ? ',' : alphabet[(i * 37 + salt) % 64];
    return text;
}

QImage Render(QrView& view, QSize size = {Side, Side})
{
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool IsWhite(QRgb pixel)
{
    return (pixel & 0xffffff) == 0xffffff;
}

bool IsBlack(QRgb pixel)
{
    return (pixel & 0xffffff) == 0;
}

int CountNonWhite(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsWhite(image.pixel(x, y)) ? 0 : 1;
    return count;
}

// What zbar reads from the image: the exact bytes of each symbol found, nothing when it finds
// none. Without -Sbinary zbar guesses a character set for byte-mode data and converts it (it
// takes UTF-8 "é東京" for Shift-JIS); with it, the bytes come out as encoded and without the
// newline that plain --raw adds after each symbol.
std::optional<QByteArray> Decode(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!dir.isValid() || !image.save(path)) {
        ADD_FAILURE() << "cannot save the rendered view";
        return std::nullopt;
    }
    QProcess zbar;
    zbar.start(QStringLiteral(QUILLON_ZBARIMG),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"),
                QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(60000)) {
        ADD_FAILURE() << "zbarimg did not finish: " << zbar.errorString().toStdString();
        return std::nullopt;
    }
    // zbarimg ends with 4 when it found no symbol.
    if (zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
        return std::nullopt;
    return zbar.readAllStandardOutput();
}

struct DecodeCase
{
    const char* name;
    QByteArray text;
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& row)
{
    return out << row.name;
}

class QrViewDecodes : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(QrViewDecodes, ZbarReadsBackTheExactBytes)
{
    const QByteArray& text = GetParam().text;
    QrView view;
    view.setText(text);
    EXPECT_EQ(view.text(), text);
    EXPECT_GT(view.symbolSize(), 0);
    EXPECT_FALSE(view.tooLong());

    const std::optional<QByteArray> read = Decode(Render(view));
    ASSERT_TRUE(read.has_value()) << "no QR code found";
    EXPECT_EQ(read->toHex(' ').toStdString(), text.toHex(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QrViewDecodes,
    ::testing::Values(DecodeCase{"PairingText", PairingText()},
                      DecodeCase{"TrailingNewlineKept", PairingText(120) + "\r\n"},
                      DecodeCase{"Utf8BytesUnconverted", "2@Café é 東京,abc"},
                      DecodeCase{"Latin1AndNulBytes", QByteArray("caf\xe9\0\xff!", 7)}),
    [](const auto& row) { return std::string(row.param.name); });

// Where the symbol should land: pixels per module and the top-left corner of the quiet zone.
struct GeometryCase
{
    const char* name;
    QSize size;
    QByteArray text;
    int symbolSize;
    int module;
    QPoint quietZoneAt;
};

std::ostream& operator<<(std::ostream& out, const GeometryCase& row)
{
    return out << row.name;
}

class QrViewGeometry : public ::testing::TestWithParam<GeometryCase>
{
};

// Every pixel checked against the module grid of the same bytes at level M: whole pixels per
// module, the code centred, the quiet zone and the margins white.
TEST_P(QrViewGeometry, DrawsEveryModuleInWholePixelsCentred)
{
    const GeometryCase& row = GetParam();
    QrView view;
    view.setText(row.text);
    ASSERT_EQ(view.symbolSize(), row.symbolSize);
    const QImage image = Render(view, row.size);
    ASSERT_EQ(image.size(), row.size);

    const std::vector<std::uint8_t> bytes(row.text.cbegin(), row.text.cend());
    const qrcodegen::QrCode expected = qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    ASSERT_EQ(expected.getSize(), row.symbolSize);

    const QPoint symbolAt = row.quietZoneAt + QPoint(4, 4) * row.module;
    const auto moduleOf = [&](int pixel, int origin) {
        const int offset = pixel - origin;
        return offset >= 0 ? offset / row.module : -1;
    };
    int wrong = 0;
    for (int y = 0; y < image.height() && wrong < 10; ++y) {
        for (int x = 0; x < image.width() && wrong < 10; ++x) {
            const int mx = moduleOf(x, symbolAt.x());
            const int my = moduleOf(y, symbolAt.y());
            const bool inSymbol = mx >= 0 && my >= 0 && mx < row.symbolSize && my < row.symbolSize;
            const bool dark = inSymbol && expected.getModule(mx, my);
            const QRgb pixel = image.pixel(x, y);
            if (dark ? !IsBlack(pixel) : !IsWhite(pixel)) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " (module " << mx << "," << my
                              << ") should be " << (dark ? "black" : "white");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, QrViewGeometry,
    ::testing::Values(
        // 61 + 8 modules in 273 pixels: 3 each, 207 pixels, 33 left over on each side.
        GeometryCase{"PairingTextInTheWindow", {Side, Side}, PairingText(), 61, 3, {33, 33}},
        // A short text fits level H as well; it must stay at M all the same.
        GeometryCase{"ShortTextStaysAtLevelM", {Side, Side}, "2@abc", 21, 9, {6, 6}},
        // The smaller side decides: 200 / 69 = 2 pixels, centred both ways.
        GeometryCase{"WideWidget", {300, 200}, PairingText(), 61, 2, {81, 31}},
        // Too small for two pixels: one pixel per module, centred, cut at the edges.
        GeometryCase{"TooSmallWidget", {40, 40}, PairingText(), 61, 1, {-14, -14}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(QrView, EmptyTextLeavesTheSquareWhite)
{
    QrView view;
    EXPECT_EQ(view.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(CountNonWhite(Render(view)), 0);

    view.setText(PairingText());
    ASSERT_GT(CountNonWhite(Render(view)), 0);
    view.setText({});
    EXPECT_EQ(view.symbolSize(), 0);
    EXPECT_FALSE(view.tooLong());
    EXPECT_EQ(CountNonWhite(Render(view)), 0);
}

TEST(QrView, TextBeyondCapacityShowsAMessageInsteadOfACode)
{
    QrView view;
    view.setText(PairingText(3000));
    EXPECT_TRUE(view.tooLong());
    EXPECT_EQ(view.symbolSize(), 0);
    const QImage image = Render(view);
    EXPECT_GT(CountNonWhite(image), 0) << "the message is drawn";
    EXPECT_FALSE(Decode(image).has_value());

    // A pairing text after it shows a code again.
    const QByteArray text = PairingText();
    view.setText(text);
    EXPECT_FALSE(view.tooLong());
    EXPECT_EQ(Decode(Render(view)), std::optional<QByteArray>(text));
}

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject
{
public:
    std::map<const QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

template <typename Condition> bool WaitUntil(Condition condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(QrView, EqualTextIsNeitherEncodedNorRepainted)
{
    // Two views in one window: a repaint of one flushes whatever the other has pending, so the
    // second view's paint shows that the first asked for none.
    QWidget window;
    QrView same(&window);
    QrView changed(&window);
    same.setGeometry(0, 0, Side, Side);
    changed.setGeometry(Side, 0, Side, Side);
    PaintCounter counter;
    same.installEventFilter(&counter);
    changed.installEventFilter(&counter);
    same.setText(PairingText());
    changed.setText(PairingText());
    window.show();
    ASSERT_TRUE(
        WaitUntil([&] { return counter.paints[&same] > 0 && counter.paints[&changed] > 0; }));
    const int encodes = same.encodeCount();
    const int paints = counter.paints[&same];
    const int changedPaints = counter.paints[&changed];

    // A new copy of the same bytes, as a file read again gives it.
    same.setText(QByteArray(PairingText().constData()));
    changed.setText(PairingText(240, 'q'));
    ASSERT_TRUE(WaitUntil([&] { return counter.paints[&changed] > changedPaints; }));
    EXPECT_EQ(same.encodeCount(), encodes);
    EXPECT_EQ(counter.paints[&same], paints);
    EXPECT_EQ(changed.encodeCount(), encodes + 1);
}

// ---- Scaled displays ----------------------------------------------------------------------------

// The view drawn for a display at `ratio`: an image of device pixels, as the window's backing
// store holds it on such a display.
QImage RenderAtRatio(QrView& view, qreal ratio)
{
    view.resize(Side, Side);
    const int device = int(Side * ratio);
    QImage image(device, device, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::red); // what the view leaves unpainted shows
    view.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

class QrViewScaled : public ::testing::TestWithParam<qreal>
{
};

TEST_P(QrViewScaled, EveryModuleIsTheSameWholeNumberOfDevicePixels)
{
    const qreal ratio = GetParam();
    QrView view;
    const QByteArray text = PairingText();
    view.setText(text);
    const QImage image = RenderAtRatio(view, ratio);
    const int size = view.symbolSize();
    ASSERT_GT(size, 0);

    // The symbol's box: from its first dark pixel to its last.
    QRect dark;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(IsWhite(pixel) || IsBlack(pixel))
                << "a grey or unpainted pixel at " << x << "," << y;
            if (IsBlack(pixel))
                dark |= QRect(x, y, 1, 1);
        }
    }
    // Finder patterns sit in three corners, so the dark box is the whole symbol.
    ASSERT_EQ(dark.width(), dark.height());
    ASSERT_EQ(dark.width() % size, 0) << "the symbol is not a whole number of equal modules";
    const int module = dark.width() / size;
    EXPECT_EQ(module, int(Side * ratio) / (size + 8)) << "the largest module that fits";
    // Each module one colour throughout: no module is a pixel wider or narrower than another.
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const QRect cell(dark.left() + column * module, dark.top() + row * module, module,
                             module);
            const QRgb colour = image.pixel(cell.topLeft());
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    ASSERT_EQ(image.pixel(x, y), colour)
                        << "module " << column << "," << row << " is not one colour";
        }
    }
    // The quiet zone fits inside the square on every side.
    EXPECT_GE(dark.left(), 4 * module);
    EXPECT_GE(dark.top(), 4 * module);
    EXPECT_GE(image.width() - 1 - dark.right(), 4 * module);
    EXPECT_GE(image.height() - 1 - dark.bottom(), 4 * module);

    const std::optional<QByteArray> read = Decode(image);
    ASSERT_TRUE(read.has_value()) << "no QR code found";
    EXPECT_EQ(*read, text);
}

INSTANTIATE_TEST_SUITE_P(Ratios, QrViewScaled, ::testing::Values(1.0, 1.25, 1.5, 1.75, 2.0),
                         [](const ::testing::TestParamInfo<qreal>& row) {
                             return "percent_" + std::to_string(int(row.param * 100));
                         });

} // namespace
} // namespace quillon
