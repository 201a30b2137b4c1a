/*
 * Checks the image helper and the drawing-context helpers by making small pictures and reading
 * their pixels back. The image tests encode, decode, load, scale, cut and tint; most start from
 * one generated pattern and compare through one tolerance-based pixel check. The context tests
 * follow a fixed path: begin a context, draw through its painter, release it by move, then inspect
 * the image it leaves. The current context is shared state that nests, so a test has to release
 * the inner context before the outer one. Several tests also need the resource picture
 * Images/Swatch.png, four by two pixels, red above blue.
 */
#include "VTCGContextCreationHelper.h"
#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTColorsHelper.h"
#include "VTImagesHelper.h"

#include "foundation/ResourceBundles.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>

GENORRA_REGISTER_BUNDLE("DrawingTest")

namespace {

using I = VTImagesHelper;

// A gradient of greys over a transparent first column, opaque elsewhere.
QImage testPattern()
{
    QImage image(16, 8, QImage::Format_ARGB32);
    // Red rises by 16 a column while blue falls by 16, and green rises by 32 a row, so pixel (15,
    // 7) is (240, 224, 15). No value leaves the range of a byte, and a shifted or flipped copy
    // cannot pass for the original.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x == 0 ? qRgba(0, 0, 0, 0) : qRgba(x * 16, y * 32, 255 - x * 16, 255));
    return image;
}

// Compares channel by channel, alpha included; a difference equal to the tolerance still passes.
// Two null images count as the same, so at least one side has to be known to hold a picture.
bool samePixels(const QImage& a, const QImage& b, int tolerance)
{
    // The loops below run over the size of the first image, so a smaller second one would be read
    // outside its bounds without this.
    if (a.size() != b.size())
        return false;
    // Bringing both to straight ARGB32 lets a premultiplied or RGB32 image be compared with the
    // pattern by value.
    const QImage ca = a.convertToFormat(QImage::Format_ARGB32);
    const QImage cb = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = ca.pixel(x, y), q = cb.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                return false;
        }
    return true;
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminosity(const QColor& c)
{
    return 0.3 * c.redF() + 0.59 * c.greenF() + 0.11 * c.blueF();
}

// Exact comparison is used for PNG, which loses nothing, and a tolerance for JPEG.
TEST(ImagesTest, EncodeAndDecodeRoundTrips)
{
    const QImage pattern = testPattern();
    const QByteArray png = I::pngDataFromCGImageRef(pattern);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_TRUE(samePixels(I::createImageRefFromPNGData(png), pattern, 0));
    EXPECT_TRUE(samePixels(I::platformImageFromPNGData(I::pngDataFromPlatformImage(pattern)), pattern, 0));
    // A null image gives empty data instead of a file without pixels.
    EXPECT_TRUE(I::pngDataFromPlatformImage(QImage()).isEmpty());

    // A smooth picture without transparency suits JPEG: its largest value is (63 + 63) * 2 = 252,
    // so nothing wraps, and the loss at full quality stays small enough for the tolerance of 16
    // below.
    QImage photo(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    const QByteArray best = I::jpegDataFromCGImageRef(photo, 1.0f);
    const QByteArray worst = I::jpegDataFromCGImageRef(photo, 0.0f);
    ASSERT_TRUE(best.startsWith("\xff\xd8"));
    // The same pixels at quality 0 have to take fewer bytes than at 1, which shows that the
    // quality argument reaches the encoder.
    EXPECT_LT(worst.size(), best.size());
    EXPECT_TRUE(samePixels(I::createImageRefFromJPGData(best), photo, 16));
    // The quality can be left out.
    EXPECT_FALSE(I::jpegDataFromCGImageRef(photo).isEmpty());

    // Any format by content; nothing for no data or data that is no image.
    EXPECT_EQ(I::createImageRefFromData(best).size(), QSize(64, 64));
    EXPECT_TRUE(I::createImageRefFromData(QByteArray()).isNull());
    EXPECT_TRUE(I::createImageRefFromData(QByteArray("definitely not an image")).isNull());
    // These bytes decode just above when any format is allowed, so the null image here comes from
    // the PNG function refusing JPEG data.
    EXPECT_TRUE(I::createImageRefFromPNGData(best).isNull());

    // The preferences form has its own pair of functions; data that was not written by the first
    // gives a null image from the second.
    const QByteArray archived = I::dataForPreferencesFromPlatformImage(pattern);
    EXPECT_TRUE(samePixels(I::platformImageFromDataFromPreferences(archived), pattern, 0));
    EXPECT_TRUE(I::platformImageFromDataFromPreferences(QByteArray("x")).isNull());
}

// The file's name decides, not its content: valid PNG data under b.PNG or d.gif is refused, and so
// is valid JPEG data under c.jpeg.
TEST(ImagesTest, FilesDecodeByExactExtension)
{
    QTemporaryDir dir;
    const QByteArray png = I::pngDataFromCGImageRef(testPattern());
    const QByteArray jpg = I::jpegDataFromCGImageRef(testPattern());
    struct Row
    {
        const char* name;
        const QByteArray* data;
        bool decodes;
    };
    // Two lower-case extensions are taken; the other four rows pair readable data with a name that
    // does not match exactly.
    const Row rows[] = {{"a.png", &png, true},  {"a.jpg", &jpg, true},   {"b.PNG", &png, false},
                        {"b.JPG", &jpg, false}, {"c.jpeg", &jpg, false}, {"d.gif", &png, false}};
    for (const Row& row : rows) {
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*row.data);
        // Closing writes out what is still buffered, so that the decoder finds the whole file on
        // disk.
        file.close();
        EXPECT_EQ(!I::createImageRefFromFile(path).isNull(), row.decodes) << row.name;
    }
    // An empty path and a path without a file both give a null image.
    EXPECT_TRUE(I::createImageRefFromFile(QString()).isNull());
    EXPECT_TRUE(I::createImageRefFromFile(dir.filePath(QStringLiteral("missing.png"))).isNull());
}

TEST(ImagesTest, ResourceImagesAreFoundAcrossBundles)
{
    // The size is asserted first because the pixel check after it means nothing on a null image.
    const QImage swatch = I::imageNamed(QStringLiteral("Images/Swatch.png"));
    ASSERT_EQ(swatch.size(), QSize(4, 2));
    EXPECT_EQ(swatch.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(I::createImageRefFromFileName(QStringLiteral("Images/Swatch.png")).size(), QSize(4, 2));
    // An unknown name gives a null image from both lookups, so callers can test the result with
    // isNull.
    EXPECT_TRUE(I::imageNamed(QStringLiteral("Images/NoSuchImage.png")).isNull());
    EXPECT_TRUE(I::createImageRefFromFileName(QStringLiteral("NoSuchImage.png")).isNull());
}

TEST(ImagesTest, ScalingCuttingAndCopying)
{
    const QImage pattern = testPattern();
    // One side of zero or less is enough to get no image, even when the other side is usable.
    EXPECT_TRUE(I::createScaledImageRefFromImageRef(pattern, {0, 10}).isNull());
    EXPECT_TRUE(I::createScaledImageRefFromImageRef(pattern, {10, -1}).isNull());
    // Sizes round to the nearest whole pixel: 99.5 becomes 100 and 10.4 becomes 10. Contexts
    // differ, as they cut the fraction off.
    const QImage scaled = I::createScaledImageRefFromImageRef(pattern, {99.5, 10.4});
    EXPECT_EQ(scaled.size(), QSize(100, 10));
    EXPECT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);

    // Regions count from the lower left: the lower row of the swatch is blue.
    const QImage swatch = I::imageNamed(QStringLiteral("Images/Swatch.png"));
    // The rectangle is x, y, width, height. With y = 0 at the bottom this takes the blue row,
    // whereas QImage's own row 0 is the red one on top.
    const QImage lower = I::createSubImageFromImage(swatch, {1, 0, 2, 1});
    ASSERT_EQ(lower.size(), QSize(2, 1));
    EXPECT_EQ(lower.pixelColor(0, 0), QColor(Qt::blue));
    // Here y = 1 names the upper row, and the full width of 4 is cut, so x = 3 is the last valid
    // column.
    EXPECT_EQ(I::createSubImageFromImage(swatch, {0, 1, 4, 1}).pixelColor(3, 0), QColor(Qt::red));

    const QImage copy = I::createImageRefFromPlattformImage(pattern);
    EXPECT_TRUE(samePixels(copy, pattern, 0));
    EXPECT_EQ(I::sizeOfPlattformImage(pattern), QSizeF(16, 8));
}

// Tinting changes hue but keeps brightness and alpha, which is checked pixel by pixel against the
// untouched pattern.
TEST(ImagesTest, ColorizingKeepsLuminosityAndShape)
{
    const QImage pattern = testPattern();
    const QColor tint = VTColorsHelper::plattformColorWithRed(0.9f, 0.3f, 0.1f, 1);
    const QImage tinted = I::createColorizedImage(pattern, tint);
    ASSERT_EQ(tinted.size(), pattern.size());
    for (int y = 0; y < pattern.height(); ++y) {
        EXPECT_EQ(tinted.pixelColor(0, y).alpha(), 0) << "transparent stays transparent";
        // Column 0 is transparent and was checked above, so the colour comparison begins at column
        // 1.
        for (int x = 1; x < pattern.width(); ++x) {
            const QColor before = pattern.pixelColor(x, y);
            const QColor after = tinted.pixelColor(x, y);
            EXPECT_EQ(after.alpha(), 255);
            EXPECT_NEAR(luminosity(after), luminosity(before), 0.02) << x << ',' << y;
            // Where the result is not clipped to black or white, it has the tint's hue.
            if (after.hsvSaturationF() > 0.2f && after.valueF() > 0.2f) {
                // Hue means little in dark or nearly grey pixels, where rounding to bytes moves it
                // a lot. The tint's hue is about 0.042 (15 of 360 degrees), so the tolerance of
                // 0.03 stays above 0 and does not meet the point where hue wraps around.
                EXPECT_NEAR(after.hsvHueF(), tint.hsvHueF(), 0.03) << x << ',' << y;
            }
        }
    }
    // This pixel starts as an almost neutral (128, 128, 127), so a clear lead of red over blue
    // comes from the tint.
    EXPECT_GT(tinted.pixelColor(8, 4).red(), tinted.pixelColor(8, 4).blue());
}

// Covers how contexts nest, how images are drawn into the current one, and what happens with a
// context that has no pixels or is dropped.
TEST(ContextsTest, SizesNestingAndImageDrawing)
{
    auto outer = VTCGContextCreationHelper::beginCGContextWithSize({10.9, 20.2});
    // Fractions are cut off, not rounded: 10.9 by 20.2 gives 10 by 20.
    EXPECT_EQ(outer->image().size(), QSize(10, 20));
    EXPECT_EQ(outer->image().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), outer->painter());

    // Beginning a second context makes it current while the first one waits beneath it.
    auto inner = VTCGContextCreationHelper::beginCGContextWithSize({4, 4});
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), inner->painter());
    // Half-transparent green lies under both halves, so the two drawing modes leave different
    // results.
    inner->painter()->fillRect(QRectF(0, 0, 4, 4), QColor(0, 255, 0, 128));
    // Mode 1 draws over what is there, mode 0 replaces it.
    const QImage swatch = I::imageNamed(QStringLiteral("Images/Swatch.png"));
    // The left half blends. Red at half strength over green at half strength gives roughly red 170
    // and green 85 once alpha is divided out, hence the loose limits of 100 and 30 below.
    I::drawPlattformImage(swatch, {0, 0, 2, 4}, 1, 0.5f);
    I::drawPlattformImage(swatch, {2, 0, 2, 4}, 0);
    const QImage drawn = VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::move(inner));
    // Releasing the inner context makes the outer one current again.
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), outer->painter());
    const QColor over = drawn.pixelColor(0, 0);
    EXPECT_GT(over.red(), 100);
    EXPECT_GT(over.green(), 30);
    // Pure red shows that no green is left under mode 0. Red in row 0 and blue in row 3 show that
    // the picture is drawn upright.
    EXPECT_EQ(drawn.pixelColor(3, 0), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(3, 3), QColor(Qt::blue));

    (void)VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(outer));
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), nullptr);

    // No pixels: an inactive context that draws nothing and closes to no image.
    auto empty = VTCGContextCreationHelper::beginCGContextWithSize({0.5, 10});
    // The width of 0.5 is cut to 0, so there is nothing to paint on.
    EXPECT_FALSE(empty->isValid());
    // Drawing has to be harmless here, since there is no current painter to draw with.
    I::drawPlattformImage(swatch, {0, 0, 1, 1}, 1);
    EXPECT_TRUE(VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(empty)).isNull());
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), nullptr);

    // A context dropped without its release does not stay current.
    {
        // The context goes out of scope at the brace, so its destruction has to do what a release
        // would have done for the current context.
        auto dropped = VTCGContextCreationHelper::beginCGContextWithSize({2, 2});
    }
    EXPECT_EQ(VTCGContextCreationHelper::currentPlattformContext(), nullptr);
}

TEST(ContextsTest, AChartSizedContextStartsTransparentAndItsPagesGoWithItsLastImage)
{
    // 2,000 × 1,200 pixels, over 9 MB: its own pages.
    auto context = VTCGContextCreationHelper::beginCGContextWithSize({2000, 1200});
    ASSERT_TRUE(context->isValid());
    const QImage& fresh = context->image();
    ASSERT_EQ(fresh.size(), QSize(2000, 1200));
    // Steps of 7 rows and 3 columns read about 115,000 of the 2.4 million pixels, enough to notice
    // memory that was not cleared.
    for (int y = 0; y < fresh.height(); y += 7) {
        // In premultiplied ARGB a fully transparent pixel is the word 0, so the raw words can be
        // compared directly.
        const auto* row = reinterpret_cast<const quint32*>(fresh.constScanLine(y));
        for (int x = 0; x < fresh.width(); x += 3)
            ASSERT_EQ(row[x], 0u) << x << "," << y;
    }
    context->painter()->fillRect(QRectF(100, 100, 50, 50), Qt::red);
    QImage image = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    ASSERT_EQ(image.size(), QSize(2000, 1200));
    EXPECT_EQ(image.pixelColor(120, 120), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
    // QImage shares its pixels between copies, so this adds an owner and not a second block of
    // memory.
    QImage copy = image;
    // The page the pixels start on: mapped while an image holds it, gone after the last one.
    const auto page = reinterpret_cast<std::uintptr_t>(copy.constBits()) & ~std::uintptr_t(4095);
    // msync reports an error for an address range that is not mapped, which lets the test ask
    // about the page without reading it and crashing. The address has to be a multiple of the page
    // size, taken here as 4096.
    const auto mapped = [page] { return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0; };
    // One of two owners goes, so the page has to stay and the pixels have to remain readable
    // through the copy.
    image = QImage();
    EXPECT_TRUE(mapped());
    EXPECT_EQ(copy.pixelColor(120, 120), QColor(Qt::red));
    // The last owner goes. The probe follows directly, because a new mapping made in between could
    // land on the same address.
    copy = QImage();
    EXPECT_FALSE(mapped());
}

TEST(ContextsTest, LinearGradientsStopAtTheirEnds)
{
    // Draws red to blue from x = 10 to x = 30 on a transparent strip 40 pixels wide, so an alpha
    // of 0 means that nothing was painted there. The two flags ask for the end colours to continue
    // before and after.
    auto run = [](bool before, bool after, const QVariantList& locations) {
        auto context = VTCGContextCreationHelper::beginCGContextWithSize({40, 4});
        VTCGContextDrawingHelper::drawGradientFromPoint({10, 0}, {30, 0}, {QColor(Qt::red), QColor(Qt::blue)},
                                                        locations, context->painter(), before, after);
        return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    };
    const QImage plain = run(false, false, {0.0, 1.0});
    EXPECT_EQ(plain.pixelColor(5, 2).alpha(), 0);
    EXPECT_EQ(plain.pixelColor(35, 2).alpha(), 0);
    // The centre of pixel 11 is 1.5 of 20 along the gradient, about 7 percent, so red is still
    // near 236.
    EXPECT_GT(plain.pixelColor(11, 2).red(), 200);
    EXPECT_GT(plain.pixelColor(29, 2).blue(), 200);
    // The centre of pixel 20 is at 52.5 percent: red is about 121 and blue about 134, both within
    // 20 of 128.
    const QColor middle = plain.pixelColor(20, 2);
    EXPECT_NEAR(middle.red(), 128, 20);
    EXPECT_NEAR(middle.blue(), 128, 20);

    // An empty list of locations is accepted and still runs from the first colour to the last.
    const QImage extended = run(true, true, {});
    EXPECT_EQ(extended.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(extended.pixelColor(38, 2), QColor(Qt::blue));

    // Two colours, three locations: nothing drawn.
    const QImage mismatched = run(true, true, {0.0, 0.5, 1.0});
    for (int x = 0; x < 40; ++x)
        ASSERT_EQ(mismatched.pixelColor(x, 2).alpha(), 0) << x;
}

TEST(ContextsTest, RadialGradientCoversOnlyTheSweptRing)
{
    auto context = VTCGContextCreationHelper::beginCGContextWithSize({40, 40});
    // Both circles share the centre (20, 20), with radii 5 and 15, so the colours fill a ring 10
    // pixels wide.
    VTCGContextDrawingHelper::drawRadialGradientFromCenterPoint({20, 20}, {20, 20}, 5, 15, QColor(Qt::red),
                                                                QColor(Qt::blue), context->painter());
    const QImage image = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);  // inside the start circle
    EXPECT_EQ(image.pixelColor(38, 20).alpha(), 0);  // beyond the end circle
    // The pixel's centre is about 10.5 from the middle, 55 percent of the way from radius 5 to 15,
    // so both colours are near one half.
    const QColor ring = image.pixelColor(30, 20); // halfway
    EXPECT_EQ(ring.alpha(), 255);
    EXPECT_NEAR(ring.red(), 128, 25);
    EXPECT_NEAR(ring.blue(), 128, 25);
}

// Checks the four stops as numbers first, then the same stops as they appear in a drawn strip.
TEST(ContextsTest, GlossyGradientStops)
{
    const QColor grey = VTColorsHelper::plattformColorWithRed(0.5f, 0.5f, 0.5f, 1);
    const QList<QColor> stops = VTCGContextDrawingHelper::glossyGradientColors(grey, 1.0f, true);
    // The second and third stops differ on purpose: the drop from 0.55 to 0.45 is the hard edge of
    // the gloss. With the flag set, the last stop has less blue (0.6) than red and green (0.75).
    const double expected[4][3] = {{0.6, 0.6, 0.6}, {0.55, 0.55, 0.55}, {0.45, 0.45, 0.45}, {0.75, 0.75, 0.6}};
    // The loop and the index 3 below need four stops, so a wrong count ends the test here.
    ASSERT_EQ(stops.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(stops[i].redF(), expected[i][0], 1e-4) << i;
        EXPECT_NEAR(stops[i].greenF(), expected[i][1], 1e-4) << i;
        EXPECT_NEAR(stops[i].blueF(), expected[i][2], 1e-4) << i;
    }
    EXPECT_NEAR(VTCGContextDrawingHelper::glossyGradientColors(grey, 1.0f, false)[3].blueF(), 0.75, 1e-4);

    auto context = VTCGContextCreationHelper::beginCGContextWithSize({4, 100});
    VTCGContextDrawingHelper::drawGlossyGradientFromPoint({0, 0}, {0, 100}, grey, 1.0f, context->painter());
    const QImage image = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    EXPECT_NEAR(image.pixelColor(2, 1).redF(), 0.6, 0.02);
    // Rows 48 and 52 lie on either side of the edge at the middle, 50 of 100. The colour also
    // changes slowly inside each half, which the tolerance of 0.02 covers.
    EXPECT_NEAR(image.pixelColor(2, 48).redF(), 0.55, 0.02);
    EXPECT_NEAR(image.pixelColor(2, 52).redF(), 0.45, 0.02);
    // Blue near 0.6 and not 0.75 shows that drawing uses the stops that the flag gives.
    EXPECT_NEAR(image.pixelColor(2, 99).blueF(), 0.6, 0.02);
}

TEST(ContextsTest, RoundRectPaths)
{
    QPainterPath path;
    path.addEllipse(0, 0, 1, 1); // replaced: the path begins anew
    VTCGContextPathHelper::appendRoundRectPathInCGContext(path, {0, 0, 100, 50}, 10);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 50));
    EXPECT_TRUE(path.contains(QPointF(50, 25)));
    // (10, 1) is where the straight top edge begins. (1, 1) is about 12.7 from the corner's centre
    // at (10, 10), more than the radius, so it lies outside.
    EXPECT_TRUE(path.contains(QPointF(10, 1)));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_FALSE(path.contains(QPointF(99, 49)));
    // A radius of 10 shortens the sides to 80 and 30, and the four corners make one full circle:
    // 220 + 62.8 = 282.8. The corners are curves that only approximate a circle, hence the
    // tolerance.
    EXPECT_NEAR(path.length(), 2 * (80 + 30) + 2 * 3.14159265 * 10, 0.5);

    // Radius 0 gives a plain rectangle with perimeter 2 * (20 + 10) = 60, and the earlier outline
    // in the path is gone.
    VTCGContextPathHelper::appendRoundRectPathInCGContext(path, {5, 5, 20, 10}, 0);
    EXPECT_EQ(path.boundingRect(), QRectF(5, 5, 20, 10));
    EXPECT_NEAR(path.length(), 60, 1e-6);

    // Asked again, each gives the very same outline; a path changed afterwards keeps it to itself.
    QPainterPath again;
    VTCGContextPathHelper::appendRoundRectPathInCGContext(again, {0, 0, 100, 50}, 10);
    // If this line reached an outline kept for later calls, the next bounding box would stretch to
    // 500.
    again.lineTo(500, 500);
    VTCGContextPathHelper::appendRoundRectPathInCGContext(again, {0, 0, 100, 50}, 10);
    EXPECT_EQ(again.boundingRect(), QRectF(0, 0, 100, 50));
    EXPECT_NEAR(again.length(), 2 * (80 + 30) + 2 * 3.14159265 * 10, 0.5);
    // Same rectangle, other radius: the length is 204 + 75.4 = 279.4, over 3 less than before, so
    // an outline reused without regard to the radius would fail.
    VTCGContextPathHelper::appendRoundRectPathInCGContext(again, {0, 0, 100, 50}, 12);
    EXPECT_NEAR(again.length(), 2 * (76 + 26) + 2 * 3.14159265 * 12, 0.5);
}

} // namespace
