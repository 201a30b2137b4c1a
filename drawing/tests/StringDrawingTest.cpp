/*
 * Checks text measuring and drawing by comparing sizes with DejaVu Sans metrics and by inspecting
 * the pixels of small rendered images. A test begins a drawing context, draws into it, turns it
 * into an image and looks for the bounds or colours of the ink. Plain strings take no painter and
 * go to the context that was begun, while attributed strings are handed a painter. Tolerances of a
 * pixel or so absorb antialiasing and hinting, and without the font the tests are skipped.
 */
#include "VTCGContextCreationHelper.h"
#include "VTStringDrawingHelper.h"

#include <QFontDatabase>
#include <QPainter>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using S = VTStringDrawingHelper;

// DejaVu Sans at 12 points: 2048 units per em, ascent 1901, descent 483.
QFont dejaVu(double size = 12)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(size);
    return font;
}

// Columns and rows that hold ink (alpha above a threshold).
QRect inkBounds(const QImage& image, int threshold = 60)
{
    // Starts as a null rectangle, which united() treats as nothing, so an image without ink gives
    // an empty result that callers can test for. Faint antialiased edges stay below the threshold
    // and don't widen the bounds.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > threshold)
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

template <typename Draw>
QImage drawn(QSize size, Draw draw)
{
    // The context must exist before the draw callback runs, since plain string drawing finds its
    // target through it. Releasing it consumes the context and hands back the image.
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(size));
    draw(context->painter());
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

class StringDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected numbers come from this font's metrics, and a substitute font would make
        // them fail for no real reason.
        if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
            GTEST_SKIP() << "DejaVu Sans is not installed";
    }
};

TEST_F(StringDrawingTest, MeasuresWithDejaVuMetrics)
{
    EXPECT_EQ(S::sizeOfString(QString(), dejaVu()), QSizeF(0, 0));

    // "Hello": advances 1540 + 1260 + 569 + 569 + 1253 units.
    const QSizeF hello = S::sizeOfString(QStringLiteral("Hello"), dejaVu());
    // 5191 / 2048 * 12 is about 30.4 wide; the line height below is 2384 / 2048 * 12, about 14.
    EXPECT_NEAR(hello.width(), 5191.0 / 2048.0 * 12.0, 0.5);
    EXPECT_NEAR(hello.height(), (1901.0 + 483.0) / 2048.0 * 12.0, 1.0);

    const QSizeF explicitLines = S::sizeOfString(QStringLiteral("Hello\nHello"), dejaVu());
    EXPECT_NEAR(explicitLines.height(), 2 * hello.height(), 0.01);
    EXPECT_NEAR(explicitLines.width(), hello.width(), 0.01);

    // Word wrapping to a width that holds one word per line.
    const QSizeF wrapped = S::sizeOfString(QStringLiteral("Hello Hello Hello"), dejaVu(), {hello.width() + 5, 1e30});
    EXPECT_NEAR(wrapped.height(), 3 * hello.height(), 0.01);
    EXPECT_LE(wrapped.width(), hello.width() + 5);
    // A height bound keeps only the lines that fit (the first always).
    const QSizeF bounded = S::sizeOfString(QStringLiteral("Hello Hello Hello"), dejaVu(),
                                           {hello.width() + 5, 2.5 * hello.height()});
    // A limit of 2.5 lines leaves room for two whole lines; the half line is not counted.
    EXPECT_NEAR(bounded.height(), 2 * hello.height(), 0.01);
}

TEST_F(StringDrawingTest, AttributesAreBuiltOncePerCombination)
{
    // Equal arguments must return the very same shared object, and a change in font, size or
    // colour must return another. An invalid colour counts as a combination of its own.
    const auto first = S::attributesForPlattformFont(dejaVu(), Qt::red, 1, 4);
    EXPECT_EQ(S::attributesForPlattformFont(dejaVu(), Qt::red, 1, 4), first);
    EXPECT_NE(S::attributesForPlattformFont(dejaVu(), Qt::blue, 1, 4), first);
    EXPECT_NE(S::attributesForPlattformFont(dejaVu(), QColor(), 1, 4), first);
    EXPECT_NE(S::attributesForPlattformFont(dejaVu(13), Qt::red, 1, 4), first);
    EXPECT_NE(S::attributesForPlattformFont(dejaVu(), Qt::red, 2, 4), first);
    EXPECT_EQ(first->color, QColor(Qt::red));
    // Mode 4 truncates a single line, so wrapping has to be off.
    EXPECT_EQ(first->option.wrapMode(), QTextOption::NoWrap);
}

TEST_F(StringDrawingTest, PlainStringsAlignWrapAndClipInTheirRectangle)
{
    // The image is larger than this rectangle on every side, so text that spills over its edges is
    // still visible to the checks.
    const QRectF rect(10, 10, 100, 30);
    auto draw = [&](int alignment, int mode, const QString& text) {
        return drawn({120, 60}, [&](QPainter*) { S::drawString(text, rect, dejaVu(), alignment, mode); });
    };
    const QImage centred = draw(1, 0, QStringLiteral("Hi"));
    const QRect ink = inkBounds(centred);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), rect.center().x(), 2.0);
    // QColor::rgb() sets the top byte to opaque alpha, so the mask leaves just the colour to
    // compare.
    EXPECT_EQ(centred.pixelColor(ink.center()).rgb() & 0xFFFFFF, 0u) << "drawn in black";

    const QRect left = inkBounds(draw(2, 0, QStringLiteral("Hi")));
    EXPECT_NEAR(left.left(), rect.left(), 2.0);
    // Ink begins about two pixels below the top of the line, because the font's ascent is taller
    // than its capital letters.
    EXPECT_NEAR(left.top(), rect.top() + 2, 2.0);

    // Truncation and clipping keep one line inside the rectangle.
    const QString longText = QStringLiteral("A rather long line of text that does not fit");
    // A line is about 14 high, so ink lower than 16 can't be two lines. The rectangle is widened
    // by one pixel to allow for antialiased edges.
    for (int mode : {2, 3, 4, 5}) {
        const QRect clipped = inkBounds(draw(2, mode, longText));
        EXPECT_TRUE(QRectF(rect).adjusted(-1, -1, 1, 1).contains(QRectF(clipped))) << mode;
        EXPECT_LT(clipped.height(), 16) << mode;
    }
    // Word wrapping spreads it over the rectangle's lines.
    EXPECT_GT(inkBounds(draw(2, 0, longText)).height(), 20);

    // Nothing to draw into: no crash, nothing happens.
    S::drawString(QStringLiteral("Hi"), rect, dejaVu());
}

TEST_F(StringDrawingTest, EmbossDrawsHighlightBelowTheText)
{
    const QImage image = drawn({60, 30}, [](QPainter*) {
        S::drawBlackEmbossedString(QStringLiteral("I"), {0, 0, 60, 30}, dejaVu(20), 1, 0);
    });
    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isEmpty());
    // The white highlight shows one row below the black stem.
    const QColor bottom = image.pixelColor(ink.center().x(), ink.bottom());
    EXPECT_GT(bottom.red(), 100);
    // The middle of the stem must be dark and nearly opaque, which shows that the black text lies
    // over the highlight and not under it.
    const QColor stem = image.pixelColor(ink.center().x(), ink.center().y());
    EXPECT_LT(stem.red(), 60);
    EXPECT_GT(stem.alpha(), 200);
}

TEST_F(StringDrawingTest, AttributedStringsLayOutInLines)
{
    const VTAttributedString hello{QStringLiteral("Hello"), dejaVu(), QColor(), {}};
    // Ink from the top of "l" (1556 units) to the bottom of "o" (-29 units).
    const int one = S::heightOfAttributedString(hello, 200, nullptr);
    EXPECT_NEAR(one, (1556.0 + 29.0) / 2048.0 * 12.0, 1.0);
    const VTAttributedString twice{QStringLiteral("Hello Hello"), dejaVu(), QColor(), {}};
    // A width of 40 holds one "Hello" of about 30 but not two, so the text breaks into two lines.
    // The expected height is two ink heights and a gap of about 2.
    const int two = S::heightOfAttributedString(twice, 40, nullptr);
    EXPECT_NEAR(two, 2 * one + 2, 1.5);

    const QRectF rect(10, 20, 150, 60);
    // Alignment numbers differ between the two families of functions: here 2 is right and 0 is
    // left, while in drawString() 2 is left.
    const QImage right = drawn({180, 100}, [&](QPainter* p) { S::drawAttributedString(twice, rect, 2, p); });
    const QRect ink = inkBounds(right);
    ASSERT_FALSE(ink.isEmpty());
    // QRect::right() is the last pixel inside, one less than the outer edge, hence the + 1.
    EXPECT_NEAR(ink.right() + 1, rect.right(), 2.0);

    const QImage left = drawn({180, 100}, [&](QPainter* p) { S::drawAttributedString(twice, rect, 0, p); });
    EXPECT_NEAR(inkBounds(left).left(), rect.left(), 2.0);

    // Any other alignment draws at the text position, the origin: ink just above y = 0 is cut off.
    const QImage origin = drawn({180, 100}, [&](QPainter* p) {
        // Moves the origin down so that the ink above it lands inside the image. Its left edge at
        // 0 and its bottom at 50 show that the rectangle plays no part in the position.
        p->translate(0, 50);
        S::drawAttributedString(twice, rect, 3, p);
    });
    const QRect atOrigin = inkBounds(origin);
    EXPECT_NEAR(atOrigin.left(), 0, 2.0);
    EXPECT_NEAR(atOrigin.bottom(), 50, 2.0);
}

TEST_F(StringDrawingTest, TextOnAnArcFollowsTheCircle)
{
    // The layout width is the length of the arc: a quarter circle of radius 100 is 100 * pi / 2,
    // about 157.08. Equal angles leave no length at all.
    EXPECT_NEAR(S::arcLayoutWidth(0, 90, 100), 157.08, 0.01);
    EXPECT_EQ(S::arcLayoutWidth(30, 30, 100), 0.0);

    const VTAttributedString label{QStringLiteral("Family of Johann"), dejaVu(), Qt::red, {}};
    // Lines are only handles into their QTextLayout, so the layout must live as long as the lines
    // are used.
    QTextLayout typesetter;
    QList<QTextLine> lines = S::createArrayWithCTLinesFromTypesetter(typesetter, label, 157.08f);
    ASSERT_EQ(lines.size(), 1);
    S::releaseCTLinesArray(lines);
    EXPECT_NEAR(S::heightOfAttribtedString(label, 0, 90, 100, false, nullptr), 9, 2);

    const QPointF centre(150, 150);
    auto ring = [&](bool flipped, float from, float to) {
        return drawn({300, 300}, [&](QPainter* p) {
            // The arc is drawn around the painter's origin, so the origin is moved to the middle
            // of the image.
            p->translate(centre);
            S::drawAttributedString(label, from, to, 100, flipped, p);
        });
    };
    for (const bool flipped : {false, true}) {
        // Angles run from 0 at the right over 90 at the top, so 0 to 180 centres the text at the
        // top and 180 to 360 centres it at the bottom.
        const QImage image = flipped ? ring(true, 180, 360) : ring(false, 0, 180);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                ++inked;
                // The label asks for red, yet text on an arc comes out black; red glyphs would
                // have a value near 255 here.
                EXPECT_LT(c.red(), 60) << "glyphs are black";
                // Half a pixel is added to measure from the pixel's centre, and dy is turned round
                // so that up is positive.
                const double dx = x + 0.5 - centre.x();
                const double dy = centre.y() - (y + 0.5);
                const double radius = std::hypot(dx, dy);
                // Baseline at 96.5, ascenders about 9 points out, descenders 3 in.
                ASSERT_GT(radius, flipped ? 91 : 92) << x << ',' << y;
                ASSERT_LT(radius, flipped ? 108 : 107) << x << ',' << y;
                // The upper half unflipped, the lower half flipped, centred on the middle angle.
                EXPECT_EQ(dy > 0, !flipped) << x << ',' << y;
            }
        // Without this, an image with no text would pass, because the checks in the loop apply
        // only to inked pixels.
        EXPECT_GT(inked, 50) << flipped;
    }

    // Centred on the middle angle: ink spreads evenly to both sides of the vertical.
    const QRect top = inkBounds(ring(false, 0, 180));
    EXPECT_NEAR(top.center().x(), centre.x(), 3.0);
}

} // namespace
