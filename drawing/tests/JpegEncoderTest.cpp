/*
 * Holds the JPEG encoder to Qt's own writer, byte for byte. Generated pictures go through both,
 * across formats, sizes, qualities and resolutions, and the outputs have to be equal. Pictures
 * with alpha have a second entry point, which is compared with painting on white first and
 * encoding that. Input for which the encoder does not promise equal bytes gives an empty array, so
 * a caller can tell that it has to use Qt instead.
 */
#include "JpegEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The reference result. A failed write gives an empty array, so a test has to make sure that its
// own side is not empty before comparing.
QByteArray jpegWithQt(const QImage& image, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    return writer.write(image) ? data : QByteArray();
}

// Smooth areas, sharp edges and noise, with alpha that varies (the writers pass over it).
QImage picture(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The fixed seed and the well-defined wrap of unsigned arithmetic give the same picture on
    // each run.
    unsigned noise = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The high bits are taken because the low bits of such a generator repeat after a
            // short cycle.
            const int n = int((noise >> 16) % 40);
            // A disc in the middle with a squared radius of width * height / 8, about 157 pixels
            // for 512 by 384. For 1 by 1 this is 0, so the single pixel counts as outside.
            const bool inside = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < width * height / 8;
            // Alpha steps by 11 a column. As 11 and 256 share no factor, a row of 256 pixels goes
            // through each alpha value once.
            image.setPixel(x, y, qRgba(inside ? 200 - n : (x * 3) % 256, (y * 5 + n) % 256, inside ? 30 : (x + y) % 256, (x * 11 + 90) % 256));
        }
    }
    return image.convertToFormat(format);
}

TEST(JpegEncoder, SameBytesAsQtsWriter)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        // Sizes such as 33 by 17 and 7 by 301 do not fill whole JPEG blocks, so the padding at the
        // edges has to match as well.
        for (const QSize& size : {QSize(1, 1), QSize(33, 17), QSize(512, 384), QSize(7, 301)}) {
            for (const int quality : {0, 1, 50, 75, 100}) {
                for (const int dotsPerMeter : {0, 2835, 3937, 5000, 11811}) {
                    QImage image = picture(size.width(), size.height(), format);
                    // For 0 the image keeps the resolution that QImage gives it by default.
                    if (dotsPerMeter > 0) {
                        image.setDotsPerMeterX(dotsPerMeter);
                        // A different vertical value reveals exchanged axes: 2835 across goes with
                        // 3835 down.
                        image.setDotsPerMeterY(dotsPerMeter + 1000);
                    }
                    const std::string what = "format " + std::to_string(int(format)) + ", " + std::to_string(size.width()) + " x "
                        + std::to_string(size.height()) + ", quality " + std::to_string(quality) + ", dots per meter "
                        + std::to_string(image.dotsPerMeterX());
                    const QByteArray jpeg = JpegEncoder::encode(image, quality);
                    // Without this, two empty results would compare as equal.
                    ASSERT_FALSE(jpeg.isEmpty()) << what;
                    EXPECT_TRUE(jpeg == jpegWithQt(image, quality)) << what;
                }
            }
        }
    }
}

TEST(JpegEncoder, RowsOfAnotherImagesMemory)
{
    // An opaque premultiplied picture read as RGB32 in place, as the site writes pictures.
    const QImage opaque = picture(64, 48, QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The view does not own the pixels, so the picture behind it has to outlive it. Every alpha is
    // 255, which makes the premultiplied words valid RGB32 as they stand.
    const QImage view(opaque.constBits(), opaque.width(), opaque.height(), opaque.bytesPerLine(), QImage::Format_RGB32);
    QImage copy(opaque.size(), QImage::Format_RGB32);
    // Copying row by row uses each image's own line length and gives Qt a separate RGB32 image
    // with the same pixels.
    for (int y = 0; y < copy.height(); ++y)
        std::memcpy(copy.scanLine(y), opaque.constScanLine(y), size_t(copy.width()) * 4);
    EXPECT_TRUE(JpegEncoder::encode(view, 50) == jpegWithQt(copy, 50));
}

TEST(JpegEncoder, PicturesWithTransparentPartsOnWhiteAsPaintedOnWhite)
{
    // Every alpha, in both 32-bit formats with alpha, also with a colour space (charts carry one) and
    // text: the same bytes as the picture painted on white.
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const QSize& size : {QSize(1, 1), QSize(256, 64), QSize(33, 17)}) {
            QImage image = picture(size.width(), size.height(), format);
            // One size of the three carries the extras, so pictures with and without them are both
            // covered.
            if (size.width() == 33) {
                image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
                image.setText(QStringLiteral("Title"), QStringLiteral("Chart"));
                image.setDotsPerMeterX(2835);
                image.setDotsPerMeterY(5670);
            }
            // This image has none of the other's text, colour space or resolution. Equal bytes
            // therefore mean that encoding on white leaves those out of the file.
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            {
                // The inner scope ends the painter before the image is encoded.
                QPainter painter(&flat);
                painter.drawImage(0, 0, image);
            }
            const std::string what = "format " + std::to_string(int(format)) + ", " + std::to_string(size.width());
            const QByteArray jpeg = JpegEncoder::encodeOnWhite(image, 90);
            ASSERT_FALSE(jpeg.isEmpty()) << what;
            EXPECT_TRUE(jpeg == JpegEncoder::encode(flat, 90)) << what;
        }
    }
}

// An empty array is the answer for a null image, a quality outside 0 to 100, other pixel formats,
// and images that carry text or a colour space.
TEST(JpegEncoder, LeavesToQtWhatItDoesNotWriteAlike)
{
    const QImage rgb = picture(16, 16, QImage::Format_RGB32);
    EXPECT_TRUE(JpegEncoder::encode(QImage(), 50).isEmpty());
    EXPECT_TRUE(JpegEncoder::encode(rgb, -1).isEmpty());
    EXPECT_TRUE(JpegEncoder::encode(rgb, 101).isEmpty());
    for (const QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB888, QImage::Format_Indexed8, QImage::Format_RGBA8888})
        EXPECT_TRUE(JpegEncoder::encode(rgb.convertToFormat(format), 50).isEmpty()) << int(format);
    QImage withText = rgb;
    withText.setText(QStringLiteral("Title"), QStringLiteral("Portrait"));
    EXPECT_TRUE(JpegEncoder::encode(withText, 50).isEmpty());
    // The same colour space is accepted when encoding on white, so this limit belongs to the plain
    // entry point.
    QImage withColourSpace = rgb;
    withColourSpace.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(JpegEncoder::encode(withColourSpace, 50).isEmpty());
}

} // namespace
