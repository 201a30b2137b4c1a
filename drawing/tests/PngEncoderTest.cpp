#include "PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Decodes with libpng's own reader into 0xAARRGGBB words, unpremultiplied.
QImage decodeWithLibpng(const QByteArray& data)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size())))
        return {};
    png.format = PNG_FORMAT_BGRA;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

QImage decodeWithQt(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// The first pixel that differs, or an empty string. A premultiplied picture is compared
// premultiplied: PNG stores straight colour, and premultiplying it again must give back every pixel.
std::string firstDifference(const QImage& expected, const QImage& actual)
{
    if (expected.size() != actual.size())
        return "size differs";
    const QImage::Format format = expected.format() == QImage::Format_ARGB32_Premultiplied
                                      ? QImage::Format_ARGB32_Premultiplied
                                      : QImage::Format_ARGB32;
    const QImage a = expected.convertToFormat(format);
    const QImage b = actual.convertToFormat(format);
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x])
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(rb[x], 8, 16, QLatin1Char('0'))
                    .arg(ra[x], 8, 16, QLatin1Char('0'))
                    .toStdString();
    }
    return {};
}

// Straight colour as written must be exactly qUnpremultiply's, as every earlier file of the same
// picture held it: compares a straight decoding with that.
std::string firstStraightDifference(const QImage& premultiplied, const QImage& decoded)
{
    if (premultiplied.size() != decoded.size())
        return "size differs";
    const QImage straight = decoded.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* expected = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        const auto* actual = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            if (qUnpremultiply(expected[x]) != actual[x])
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual[x], 8, 16, QLatin1Char('0'))
                    .arg(qUnpremultiply(expected[x]), 8, 16, QLatin1Char('0'))
                    .toStdString();
    }
    return {};
}

// Reads the file's chunks with zlib alone: every CRC must hold, and the joined image data must inflate
// to a filter byte and the row's bytes per row, checksum included, with nothing after the stream.
std::string zlibProblem(const QByteArray& png, int width, int height, int channels)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return "no signature";
    QByteArray compressed;
    for (qsizetype at = 8; at < png.size();) {
        if (png.size() - at < 12)
            return "truncated chunk";
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray typeAndData = png.mid(at + 4, qsizetype(length) + 4);
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        if (crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size())) != crc)
            return "CRC of " + typeAndData.left(4).toStdString();
        if (typeAndData.startsWith("IDAT"))
            compressed += typeAndData.mid(4);
        at += 12 + qsizetype(length);
    }
    const qsizetype expected = qsizetype(height) * (1 + qsizetype(width) * channels);
    QByteArray raw(expected + 1, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "inflateInit";
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_out = uInt(raw.size());
    const int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    const uInt left = stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return "inflate: " + std::to_string(result);
    if (produced != expected)
        return "inflated " + std::to_string(produced) + " bytes instead of " + std::to_string(expected);
    if (left != 0)
        return "data after the stream";
    for (int y = 0; y < height; ++y)
        if (uchar(raw[qsizetype(y) * (1 + qsizetype(width) * channels)]) > 4)
            return "bad filter in row " + std::to_string(y);
    return {};
}

bool isOpaque(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 255)
                return false;
    return true;
}

// Deterministic noise, so that the compressor meets bytes it cannot shorten.
void fillNoise(QImage& image, quint32 seed, bool opaque)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int alpha = opaque ? 255 : int(seed >> 24);
            row[x] = qPremultiply(qRgba(int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed) & 255, alpha));
        }
    }
}

// A chart-like picture: mostly transparent, with boxes, text and a line running through the rows
// where the bands of a threaded encoding meet.
QImage chartLike(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        const QRectF box(37 + i * 83 % (width - 200), 20 + i * 211 % (height - 120), 180, 90);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, QColor(40 + i * 17, 120, 220 - i * 9, 200));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Person %1").arg(i));
    }
    painter.setPen(QPen(QColor(255, 0, 0, 128), 3.5));
    painter.drawLine(QPointF(0, 0), QPointF(width, height));
    return image;
}

// Rows in threes: two equal rows, then one that differs from them in the pixel at x = the row's
// third, wrapping at the width.
QImage onePixelOffTheRowAbove(int width)
{
    QImage image(width, 3 * (width + 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(qPremultiply(qRgba(30, 60, 90, 120)));
    for (int y = 2; y < image.height(); y += 3)
        image.setPixel((y / 3) % width, y, qPremultiply(qRgba(y, 255 - y, 7, 200)));
    return image;
}

// Each vector width the encoder has code for, widest first; those the processor lacks run narrower.
constexpr int kVectorWidths[] = {512, 256, 128};

// The widest vectors again when a test ends, however it ends.
struct VectorWidthLimit
{
    explicit VectorWidthLimit(int bits) { PngEncoder::setVectorWidthLimit(bits); }
    ~VectorWidthLimit() { PngEncoder::setVectorWidthLimit(kVectorWidths[0]); }
};

struct Case
{
    const char* name;
    std::function<QImage()> make;
};

class PngEncoderTest : public ::testing::TestWithParam<int>
{
};

TEST_P(PngEncoderTest, DecodesToTheSamePixelsWithQtAndLibpng)
{
    const int threads = GetParam();
    const std::vector<Case> cases = {
        {"empty", [] {
             QImage image(301, 203, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::transparent);
             return image;
         }},
        {"one pixel", [] {
             QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
             image.fill(qPremultiply(qRgba(200, 100, 50, 77)));
             return image;
         }},
        {"one column", [] {
             QImage image(1, 517, QImage::Format_ARGB32_Premultiplied);
             fillNoise(image, 7, false);
             return image;
         }},
        {"odd width, noise", [] {
             QImage image(333, 7, QImage::Format_ARGB32_Premultiplied);
             fillNoise(image, 1, false);
             return image;
         }},
        {"every alpha over every grey", [] {
             QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
             for (int y = 0; y < 256; ++y)
                 for (int x = 0; x < 256; ++x)
                     image.setPixel(x, y, qPremultiply(qRgba(x, 255 - x, (x * 7) & 255, y)));
             return image;
         }},
        {"straight alpha", [] {
             QImage image(97, 31, QImage::Format_ARGB32);
             for (int y = 0; y < image.height(); ++y)
                 for (int x = 0; x < image.width(); ++x)
                     image.setPixel(x, y, qRgba(x * 2, y * 8, 99, (x * y) & 255));
             return image;
         }},
        {"opaque, noise", [] {
             QImage image(129, 65, QImage::Format_RGB32);
             fillNoise(image, 3, true);
             return image;
         }},
        {"grey", [] {
             QImage image(50, 40, QImage::Format_Grayscale8);
             for (int y = 0; y < image.height(); ++y)
                 std::memset(image.scanLine(y), y * 6, size_t(image.width()));
             return image;
         }},
        // Filtered bytes with Fibonacci frequencies: the plain Huffman code would exceed 15 bits.
        {"skewed statistics", [] {
             std::vector<int> steps;
             int a = 1, b = 1;
             for (int step = 1; step <= 21; ++step) {
                 steps.insert(steps.end(), size_t(a), step);
                 b = std::exchange(a, a + b);
             }
             QImage image(int(steps.size()), 2, QImage::Format_Grayscale8);
             for (int y = 0; y < 2; ++y) {
                 uchar grey = uchar(y * 3);
                 for (size_t x = 0; x < steps.size(); ++x)
                     image.scanLine(y)[x] = grey = uchar(grey + steps[(x * 7919 + size_t(y)) % steps.size()]);
             }
             return image;
         }},
        // About five bands, so that band edges fall inside boxes, text and the line.
        {"chart", [] { return chartLike(1151, 1163); }},
        // Opaque in a format with alpha: written as RGB.
        {"chart on white", [] {
             QImage image(419, 233, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::white);
             QPainter(&image).drawImage(0, 0, chartLike(419, 233));
             return image;
         }},
        // A tile of noise repeated across and down, shifted by a pixel on some rows: repeats at
        // many distances, near and beyond the window, and runs that stop a pixel short.
        {"repeated tiles", [] {
             QImage tile(37, 11, QImage::Format_ARGB32_Premultiplied);
             fillNoise(tile, 5, false);
             QImage image(601, 97, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::transparent);
             QPainter painter(&image);
             for (int y = 0; y < image.height(); y += tile.height())
                 for (int x = (y / tile.height()) % 3 == 1 ? 1 : 0; x < image.width(); x += tile.width())
                     painter.drawImage(x, y, tile);
             painter.end();
             image.setPixel(300, 50, 0xff123456);
             return image;
         }},
        {"repeated tiles, opaque", [] {
             QImage tile(29, 13, QImage::Format_RGB32);
             fillNoise(tile, 9, true);
             QImage image(503, 131, QImage::Format_RGB32);
             QPainter painter(&image);
             for (int y = 0; y < image.height(); y += 7)
                 for (int x = -(y % 5); x < image.width(); x += tile.width())
                     painter.drawImage(x, y, tile);
             return image;
         }},
        // Runs that start and stop on both sides of every 64th pixel, where the encoder's record of
        // equal neighbours goes from one word to the next, over rows of widths about a word.
        {"runs across words", [] {
             QImage image(193, 24, QImage::Format_ARGB32_Premultiplied);
             fillNoise(image, 13, false);
             for (int y = 1; y < image.height(); ++y) {
                 auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                 const auto* up = reinterpret_cast<const QRgb*>(image.constScanLine(y - 1));
                 const int from = (y * 7) % 70 + 55, to = std::min(image.width(), from + (y % 4) * 40 + 9);
                 for (int x = from; x < to; ++x)
                     row[x] = y % 2 ? up[x] : row[from];
                 if (y % 5 == 0)
                     std::fill(row + 63, row + 129, QRgb(0));
             }
             return image;
         }},
        {"one word wide", [] {
             QImage image(64, 9, QImage::Format_ARGB32_Premultiplied);
             fillNoise(image, 17, false);
             image.setPixel(62, 4, image.pixel(63, 4));
             std::memcpy(image.scanLine(6), image.constScanLine(5), size_t(image.bytesPerLine()));
             return image;
         }},
        // Rows equal to the row above but for one pixel, in turn at each place of the row, for widths
        // below, at and past groups of eight pixels; a row taken for a repeat would lose that pixel.
        {"one pixel off the row above, 5 wide", [] { return onePixelOffTheRowAbove(5); }},
        {"one pixel off the row above, 16 wide", [] { return onePixelOffTheRowAbove(16); }},
        {"one pixel off the row above, 29 wide", [] { return onePixelOffTheRowAbove(29); }},
        // Rows longer than deflate's window reaches: no match may point at the row above.
        {"wider than the window", [] {
             QImage image(8200, 6, QImage::Format_ARGB32_Premultiplied);
             image.fill(qPremultiply(qRgba(10, 200, 30, 128)));
             for (int x = 0; x < image.width(); x += 7)
                 image.setPixel(x, 2, 0xff000000u | uint(x));
             image.setPixel(4000, 5, 0);
             return image;
         }},
        {"every colour byte under every alpha, unpremultiplied", [] {
             QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
             for (int y = 0; y < 256; ++y)
                 for (int x = 0; x < 256; ++x)
                     image.setPixel(x, y, qRgba(std::min(x, y), (x * 3) % (y + 1), y - x / 2 > 0 ? y - x / 2 : 0, y));
             return image;
         }},
        // Bands of noise defeat the compressor, and a band edge falls between two equal rows.
        {"chart over noise", [] {
             QImage image = chartLike(700, 1600);
             QImage noise(700, 400, QImage::Format_ARGB32_Premultiplied);
             fillNoise(noise, 11, false);
             QPainter(&image).drawImage(0, 0, noise);
             return image;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.make();
        const QByteArray png = PngEncoder::encode(image, threads);
        ASSERT_FALSE(png.isEmpty());
        // Every vector width's code writes the same file.
        for (const int bits : kVectorWidths) {
            const VectorWidthLimit limit(bits);
            EXPECT_EQ(PngEncoder::encode(image, threads), png) << bits << " bits";
        }
        const QImage fromQt = decodeWithQt(png);
        const QImage fromLibpng = decodeWithLibpng(png);
        ASSERT_FALSE(fromQt.isNull());
        ASSERT_FALSE(fromLibpng.isNull());
        const bool opaque = isOpaque(image);
        EXPECT_EQ(fromQt.hasAlphaChannel(), !opaque);
        EXPECT_EQ(firstDifference(image, fromQt), "");
        EXPECT_EQ(firstDifference(image, fromLibpng), "");
        if (image.format() == QImage::Format_ARGB32_Premultiplied) {
            EXPECT_EQ(firstStraightDifference(image, fromLibpng), "");
        }
        EXPECT_EQ(zlibProblem(png, image.width(), image.height(), opaque ? 3 : 4), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PngEncoderTest, ::testing::Values(1, 4));

// Helpers that start after their caller has returned must find nothing left to do, also when the
// next picture has more bands.
TEST(PngEncoder, EncodesInQuickSuccessionOnThreads)
{
    const QImage pictures[] = {chartLike(600, 900), chartLike(1400, 1500)}; // two and eight bands
    QByteArray expected[2];
    for (int i = 0; i < 2; ++i) {
        expected[i] = PngEncoder::encode(pictures[i], 4);
        ASSERT_EQ(firstDifference(pictures[i], decodeWithLibpng(expected[i])), "");
    }
    // The bands and so the bytes depend only on the picture.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(PngEncoder::encode(pictures[i % 2], 4), expected[i % 2]) << i;
}

// Clearing while encoding: the same bytes as encoding alone, and not one pixel byte left behind,
// whatever the bands; the rows a band compares with its neighbour's are read before they go.
TEST(PngEncoder, EncodeAndClearWritesTheSameFileAndLeavesZeros)
{
    QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
    dot.fill(QColor(10, 20, 30, 40));
    const QImage pictures[] = {chartLike(600, 900), chartLike(1400, 1500), dot,
                               chartLike(300, 200).convertToFormat(QImage::Format_RGB32),
                               chartLike(260, 130).convertToFormat(QImage::Format_ARGB32)};
    const auto allZero = [](const QImage& image) {
        return std::all_of(image.constBits(), image.constBits() + image.sizeInBytes(), [](uchar b) { return b == 0; });
    };
    for (const int bits : kVectorWidths) {
        const VectorWidthLimit limit(bits);
        for (int threads : {1, 4}) {
            for (const QImage& picture : pictures) {
                SCOPED_TRACE(testing::Message() << picture.width() << "x" << picture.height() << " on " << threads << ", "
                                                << bits << " bits");
                QImage cleared(picture.width(), picture.height(), picture.format());
                std::memcpy(cleared.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
                EXPECT_EQ(PngEncoder::encodeAndClear(cleared, threads), PngEncoder::encode(picture, threads));
                EXPECT_TRUE(allZero(cleared));
            }
        }
    }
    // Pixels shared with another image are left to it.
    const QImage original = chartLike(300, 200);
    QImage shared = original;
    EXPECT_EQ(PngEncoder::encodeAndClear(shared), PngEncoder::encode(original));
    EXPECT_EQ(firstDifference(chartLike(300, 200), original), "");
    // Other formats are encoded through a conversion and cleared all the same.
    const QImage packed = chartLike(260, 130).convertToFormat(QImage::Format_RGB888);
    QImage packedCleared = packed.copy();
    EXPECT_EQ(firstDifference(packed, decodeWithQt(PngEncoder::encodeAndClear(packedCleared))), "");
    EXPECT_TRUE(allZero(packedCleared));
}

TEST(PngEncoder, KeepsColourSpaceAndResolution)
{
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(5670);
    const QImage decoded = decodeWithQt(PngEncoder::encode(image));
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(decoded.dotsPerMeterX(), 2835);
    EXPECT_EQ(decoded.dotsPerMeterY(), 5670);
}

// The folded CRC against zlib's table: every length up to a few blocks past the folding's minimum,
// every start within a block, a chart's worth of bytes, and a CRC continued over two calls.
TEST(PngEncoder, ChunkCrcEqualsZlibs)
{
    QByteArray bytes(200000 + 16, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = char(seed >> 24);
    }
    const auto zlibCrc = [&](quint32 crc, qsizetype at, qsizetype length) {
        return quint32(crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData() + at), uInt(length)));
    };
    for (qsizetype start = 0; start < 16; ++start) {
        for (qsizetype length = 0; length <= 300; ++length)
            ASSERT_EQ(PngEncoder::crc32(0, bytes.constData() + start, length), zlibCrc(0, start, length)) << start << " " << length;
    }
    for (const qsizetype length : {qsizetype(4096), qsizetype(65536 + 7), qsizetype(200000)})
        EXPECT_EQ(PngEncoder::crc32(0, bytes.constData() + 3, length), zlibCrc(0, 3, length)) << length;
    const quint32 first = PngEncoder::crc32(0, bytes.constData(), 1000);
    EXPECT_EQ(PngEncoder::crc32(first, bytes.constData() + 1000, 5001), zlibCrc(0, 0, 6001));
    EXPECT_EQ(PngEncoder::crc32(0, nullptr, 0), 0u);
}

TEST(PngEncoder, NullImageGivesNoData)
{
    EXPECT_TRUE(PngEncoder::encode(QImage()).isEmpty());
    EXPECT_TRUE(PngEncoder::encode(QImage(), 4).isEmpty());
}

} // namespace
