/*
 * Checks the text and stored forms of colours and fonts, and also blending, font conversion and
 * filling with the current colour. Several tests send a value through a writer and back through
 * its reader, so the two have to change together. A failed read shows as an invalid QColor or an
 * empty optional. The tests share no fixture: state outside them is limited to the user defaults
 * and the current drawing context, which the tests concerned set up themselves.
 */
#include "VTCGContextCreationHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"

#include "foundation/UserDefaults.h"

#include <QFontInfo>

#include <TestSupport.h>
#include <gtest/gtest.h>

namespace {

using C = VTColorsHelper;

TEST(ColorsTest, TextFormWithThreeAndFourFields)
{
    // Alpha is left out of the text when the colour is opaque, which gives three fields.
    EXPECT_EQ(C::stringFromPlattformColor(C::plattformColorWithRed(1, 0, 0, 1)),
              QStringLiteral("1.000000;0.000000;0.000000"));
    EXPECT_EQ(C::stringFromPlattformColor(C::plattformColorWithRed(1, 0, 0, 0.5f)),
              QStringLiteral("1.000000;0.000000;0.000000;0.500000"));
    // Colours of other models are written in RGB.
    EXPECT_EQ(C::stringFromPlattformColor(QColor::fromHsvF(0, 1, 1)), QStringLiteral("1.000000;0.000000;0.000000"));

    // The reader takes short decimals too, not just the six places that the writer gives.
    const QColor grey = C::plattformColorFromString(QStringLiteral("0.5;0.5;0.5"));
    ASSERT_TRUE(grey.isValid());
    // A component is held in steps of 1/65535, about 0.000015, so 0.5 comes back as roughly
    // 0.500008 and needs the tolerance.
    EXPECT_NEAR(grey.redF(), 0.5, 1e-4);
    EXPECT_EQ(grey.redF(), grey.blueF());
    // A missing fourth field means opaque, the counterpart of leaving alpha out when writing.
    EXPECT_EQ(grey.alphaF(), 1.0f);

    const QColor translucent = C::plattformColorFromString(QStringLiteral("0.1;0.2;0.3;0.25"));
    EXPECT_NEAR(translucent.greenF(), 0.2, 1e-4);
    EXPECT_NEAR(translucent.alphaF(), 0.25, 1e-4);

    // Two fields, five fields and an empty string are all refused; nothing is filled in or cut
    // off.
    EXPECT_FALSE(C::plattformColorFromString(QStringLiteral("0.5;0.5")).isValid());
    EXPECT_FALSE(C::plattformColorFromString(QStringLiteral("1;1;1;1;1")).isValid());
    EXPECT_FALSE(C::plattformColorFromString(QString()).isValid());
}

TEST(ColorsTest, TextFormIsStableThroughStorage)
{
    // Colours keep 16 bits per component; what was read must be written back unchanged.
    // Constants, thirds and 8-bit colours (n / 255) as the colour pickers give them.
    for (const char* text : {"0.100000;0.200000;0.300000", "0.500000;0.250000;0.750000;0.500000",
                             "0.000000;1.000000;0.333333", "0.700000;0.050000;0.125000;0.990000",
                             "0.501961;0.196078;0.803922", "0.003922;0.996078;0.666667;0.337255"}) {
        // The sixteen-bit steps next to 0.1 are about 0.099992 and 0.100008, so printing the held
        // value to six places would not give 0.100000 back. The writer has to find the rounder
        // text that falls on the same step.
        const QString stored = QString::fromLatin1(text);
        EXPECT_EQ(C::stringFromPlattformColor(C::plattformColorFromString(stored)), stored);
    }
    // Arbitrary digits settle after one trip.
    const QString once = C::stringFromPlattformColor(C::plattformColorFromString(QStringLiteral("0.123457;0.5;1")));
    // The first trip may alter the digits, but its result must be a fixed point, or a colour would
    // drift each time it is loaded and saved.
    EXPECT_EQ(C::stringFromPlattformColor(C::plattformColorFromString(once)), once);
}

TEST(ColorsTest, BlendAlphaAndComponents)
{
    // The fraction is the second colour's share: red is 1 * 0.75 + 0 * 0.25 = 0.75, blue 0.25 and
    // alpha 0.75. Components are mixed without weighting by alpha; with weighting, the transparent
    // blue would add nothing and red would stay 1.
    const QColor mixed = C::plattformColor(C::plattformColorWithRed(1, 0, 0, 1), C::plattformColorWithRed(0, 0, 1, 0),
                                           0.25f);
    double c[4];
    EXPECT_TRUE(C::getRGBAComponents(c, mixed));
    EXPECT_NEAR(c[0], 0.75, 1e-4);
    EXPECT_NEAR(c[1], 0.0, 1e-4);
    EXPECT_NEAR(c[2], 0.25, 1e-4);
    EXPECT_NEAR(c[3], 0.75, 1e-4);
    // One invalid colour makes the blend invalid instead of counting as black.
    EXPECT_FALSE(C::plattformColor(QColor(), Qt::red, 0.5f).isValid());

    // With a single colour and a number, the overload replaces alpha and leaves the other
    // components alone.
    const QColor faded = C::plattformColor(QColor(Qt::green), 0.7f);
    EXPECT_NEAR(faded.alphaF(), 0.7, 1e-4);
    EXPECT_EQ(faded.green(), 255);

    EXPECT_TRUE(C::isPlattformColor(QVariant(QColor(Qt::red))));
    // QColor can be made from the name "red", but a string in the variant still does not count as
    // a colour.
    EXPECT_FALSE(C::isPlattformColor(QVariant(QStringLiteral("red"))));

    const QColor grey = C::createCGColorRefFromPlattformColor(C::plattformColorBrightness(0.25f, 1));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_NEAR(grey.redF(), 0.25, 1e-4);
}

TEST(ColorsTest, StoredInUserDefaultsAndReadBack)
{
    const QString key = QStringLiteral("drawingTestManColor");
    const QColor colour = C::plattformColorWithRed(0.2f, 0.4f, 0.6f, 0.8f);
    C::setPlattformColor(colour, key);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().dataForKey(key).isEmpty());
    const QColor read = C::plattformColorForNameFromPreferences(key);
    // QColor compares its model and its sixteen-bit components, so alpha must survive storage
    // exactly as well.
    EXPECT_EQ(read, colour);
    EXPECT_EQ(read.spec(), QColor::Rgb);
    EXPECT_FALSE(C::plattformColorForNameFromPreferences(QStringLiteral("drawingTestNeverStored")).isValid());

    // Something else under the name reads as no colour.
    UserDefaults::standardUserDefaults().setObject(QByteArray("garbage"), key);
    EXPECT_FALSE(C::plattformColorForNameFromPreferences(key).isValid());
    // The checks above are all EXPECT, which lets the test go on after a failure, so the key is
    // removed in that case too.
    UserDefaults::standardUserDefaults().removeObjectForKey(key);
}

TEST(ColorsTest, CurrentContextColourFills)
{
    auto context = VTCGContextCreationHelper::beginCGContextWithSize({4, 4});
    // No colour is handed to the painter, so the blue found below can come only from the current
    // context that the line above set up.
    C::setPlattformColorInCurrentContext(Qt::blue);
    context->painter()->drawRect(QRectF(0, 0, 4, 4));
    const QImage image = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    // Pixel (2, 2) lies inside the outline, so this tests the fill and not the pen.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::blue));
}

TEST(FontsTest, TextFormRoundTrip)
{
    const QFont font = VTFontsHelper::defaultPlattformFontOfSize(12);
    const QString text = VTFontsHelper::stringFromPlattformFont(font);
    EXPECT_TRUE(text.endsWith(QStringLiteral(";12.000000"))) << text.toStdString();
    // The text is the font's name and its size, parted by a semicolon.
    EXPECT_EQ(text.section(QLatin1Char(';'), 0, 0), VTFontsHelper::systemFontName());

    const auto read = VTFontsHelper::plattformFontFromString(text);
    // ASSERT ends the test here, because reading an empty optional below would be undefined.
    ASSERT_TRUE(read.has_value());
    // QFontInfo reports the font that was really matched, whereas QFont would just repeat the
    // requested family.
    EXPECT_EQ(QFontInfo(*read).family(), QFontInfo(font).family());
    EXPECT_DOUBLE_EQ(VTFontsHelper::sizeOfPlattformFont(*read), 12.0);

    const QFont bold = VTFontsHelper::defaultBoldPlattformFontOfSize(9.5);
    // The text has no field for weight, so the bold font needs a name of its own for boldness to
    // survive the round trip.
    EXPECT_NE(VTFontsHelper::boldSystemFontName(), VTFontsHelper::systemFontName());
    const auto boldRead = VTFontsHelper::plattformFontFromString(VTFontsHelper::stringFromPlattformFont(bold));
    ASSERT_TRUE(boldRead.has_value());
    EXPECT_TRUE(QFontInfo(*boldRead).bold());
    EXPECT_DOUBLE_EQ(VTFontsHelper::sizeOfPlattformFont(*boldRead), 9.5);

    // Exactly two fields are accepted: a name without a size fails, and so does a third field.
    EXPECT_FALSE(VTFontsHelper::plattformFontFromString(VTFontsHelper::systemFontName()).has_value());
    EXPECT_FALSE(VTFontsHelper::plattformFontFromString(QStringLiteral("a;1;2")).has_value());
}

TEST(FontsTest, UnknownFamilyFallsBackToDefaultFont)
{
    // An unknown family is not a failed read: the default family takes its place and the requested
    // 14 points are kept.
    const auto font = VTFontsHelper::plattformFontFromString(QStringLiteral("No Such Family Anywhere;14.000000"));
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(QFontInfo(*font).family(), QFontInfo(VTFontsHelper::defaultPlattformFontOfSize(14)).family());
    EXPECT_DOUBLE_EQ(VTFontsHelper::sizeOfPlattformFont(*font), 14.0);
}

TEST(FontsTest, Conversions)
{
    const QFont font = VTFontsHelper::defaultPlattformFontOfSize(10);
    const QFont bold = VTFontsHelper::convertPlattformFontToBold(font);
    EXPECT_TRUE(QFontInfo(bold).bold());
    EXPECT_EQ(QFontInfo(bold).family(), QFontInfo(font).family());
    EXPECT_DOUBLE_EQ(VTFontsHelper::sizeOfPlattformFont(bold), 10.0);
    // Changing the size works on a font that has already been converted to bold.
    EXPECT_DOUBLE_EQ(VTFontsHelper::sizeOfPlattformFont(VTFontsHelper::convertPlattformFont(bold, 22)), 22.0);
}

} // namespace
