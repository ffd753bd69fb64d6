// The QR view's round trip as a property: random byte strings, up to the most a QR code holds at
// the view's level (version 40, level M, byte mode: 2331 bytes), painted by the view and read
// back by the zbar library are the same bytes. One byte more gives what the view does today with
// a code too long: a short message in the square, no code.
#include "gui/qr_view.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>
#include <zbar.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

// zbar's C interface, which its header puts in a namespace of its own for C++.
using namespace zbar;

// The view's side in the main window, in logical pixels.
constexpr int WindowSide = 273;
// The most bytes a QR code holds in byte mode at level M (version 40), from the QR code
// standard's capacity table.
constexpr int LargestCode = 2331;
// Modules across the largest code with its quiet zone: 177 + 2 * 4.
constexpr int LargestCodeSide = 185;
// The side the round trip paints at: three pixels per module for the largest code. In the
// window's square, codes from version 28 on (1126 bytes and more) get one pixel per module, which
// zbar does not read; the drawing is the same at any size, so this checks the bytes it carries.
constexpr int RoundTripSide = 3 * LargestCodeSide;

// QUILLON_TEST_SEED repeats a failed run; otherwise each run tries new bytes.
std::uint32_t TestSeed()
{
    if (const char* fixed = std::getenv("QUILLON_TEST_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

QByteArray RandomBytes(std::mt19937& random, int length)
{
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));
    return bytes;
}

QImage Render(QrView& view, int side)
{
    view.resize(side, side);
    return view.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
}

// What the zbar library reads from the image: the exact bytes of the one QR code found (binary
// mode: no guess at a character set, no conversion), nothing when it finds none.
std::optional<QByteArray> Decode(const QImage& image)
{
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());

    const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
        zbar_image_scanner_create(), zbar_image_scanner_destroy);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> zimage(zbar_image_create(),
                                                                              zbar_image_destroy);
    zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage.get(), static_cast<unsigned>(image.width()),
                        static_cast<unsigned>(image.height()));
    zbar_image_set_data(zimage.get(), pixels.data(), pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), zimage.get()) <= 0)
        return std::nullopt;
    const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage.get());
    if (symbol == nullptr || zbar_symbol_next(symbol) != nullptr) {
        ADD_FAILURE() << "expected one QR code in the image";
        return std::nullopt;
    }
    return QByteArray(zbar_symbol_get_data(symbol),
                      static_cast<qsizetype>(zbar_symbol_get_data_length(symbol)));
}

struct LengthCase
{
    const char* name;
    int shortest;
    int longest;
};

void PrintTo(const LengthCase& row, std::ostream* out)
{
    *out << row.name;
}

const LengthCase LengthCases[] = {
    {"OneByte", 1, 1},
    {"Short", 2, 40},
    {"AsLongAsAPairingCode", 200, 300},
    {"Long", 301, LargestCode - 1},
    {"LargestCode", LargestCode, LargestCode},
};

class QrRoundTrip : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(QrRoundTrip, RandomBytesReadBackExactly)
{
    const LengthCase& row = GetParam();
    const std::uint32_t seed = TestSeed();
    SCOPED_TRACE("QUILLON_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(row.shortest, row.longest);

    for (int round = 0; round < 4; ++round) {
        const QByteArray bytes = RandomBytes(random, length(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bytes.size()) +
                     " bytes");
        QrView view;
        view.setText(bytes);
        ASSERT_FALSE(view.tooLong());
        ASSERT_GT(view.symbolSize(), 0);
        const std::optional<QByteArray> read = Decode(Render(view, RoundTripSide));
        ASSERT_TRUE(read.has_value()) << "no QR code found";
        EXPECT_EQ(read->toHex().toStdString(), bytes.toHex().toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, QrRoundTrip, ::testing::ValuesIn(LengthCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(QrRoundTrip, OneByteBeyondTheLargestCodeShowsTheMessageInstead)
{
    std::mt19937 random(TestSeed());
    QrView view;
    view.setText(RandomBytes(random, LargestCode + 1));
    EXPECT_TRUE(view.tooLong());
    EXPECT_EQ(view.symbolSize(), 0);
    const QImage image = Render(view, WindowSide);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qGray(image.pixel(x, y)) < 128;
    EXPECT_TRUE(drawn) << "the message is drawn";
    EXPECT_FALSE(Decode(image).has_value());
}

} // namespace
} // namespace quillon
