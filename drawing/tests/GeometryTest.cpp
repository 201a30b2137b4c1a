/*
 * Pins down the geometry helper's results, including where they are rounded to single precision.
 * Tables of named rows cover sizes, rectangles and points; separate checks cover rotation, scalars
 * and text forms. A table calls the helper while it is being built and a loop compares the results
 * afterwards, so one wrong row does not hide the next. Expected scalars repeat the helper's own
 * narrowing steps, so moving a conversion to float can fail a test even where the formula stays
 * the same.
 */
#include "VTGeometryHelper.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

using G = VTGeometryHelper;

// Compares component by component, so a failure shows which one is off, with `what` naming the
// table row. EXPECT_DOUBLE_EQ allows a difference of a few units in the last place.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x()) << what;
    EXPECT_DOUBLE_EQ(actual.y(), expected.y()) << what;
    EXPECT_DOUBLE_EQ(actual.width(), expected.width()) << what;
    EXPECT_DOUBLE_EQ(actual.height(), expected.height()) << what;
}

TEST(GeometryTest, SizeAndRectangleRules)
{
    // Results that are only a size are wrapped in a rectangle at the origin, so that one row type
    // serves the whole table.
    struct Row
    {
        const char* name;
        QRectF actual;
        QRectF expected;
    };
    // Fitting only shrinks, while scaling also enlarges: 10 x 20 stays as it is in a 100 x 100
    // box, but 10 x 10 grows to 50 x 50 in a 100 x 50 one. Fitting may need two steps: 200 x 100
    // in 100 x 20 first becomes 100 x 50, is still too tall, and ends as 40 x 20, centred at x =
    // (100 - 40) / 2 = 30. A rectangle too large to centre keeps its own offset from the bounds,
    // 10 + 5 = 15 and 20 + 6 = 26.
    const Row rows[] = {
        {"scale size shrinks", QRectF(QPointF(), G::proportionallyScaleSize({200, 100}, {50, 50})), {0, 0, 50, 25}},
        {"scale size enlarges", QRectF(QPointF(), G::proportionallyScaleSize({10, 20}, {100, 100})), {0, 0, 50, 100}},
        {"fitted small stays", G::fittedRectInBounds({0, 0, 100, 100}, {10, 20}), {45, 40, 10, 20}},
        {"fitted wide shrinks", G::fittedRectInBounds({0, 0, 100, 100}, {200, 100}), {0, 25, 100, 50}},
        {"fitted tall shrinks", G::fittedRectInBounds({10, 10, 100, 100}, {50, 400}), {53.75, 10, 12.5, 100}},
        {"fitted wide then tall", G::fittedRectInBounds({0, 0, 100, 20}, {200, 100}), {30, 0, 40, 20}},
        {"centre", G::centerRect({0, 0, 10, 20}, {0, 0, 100, 100}), {45, 40, 10, 20}},
        {"centre larger keeps offset", G::centerRect({5, 6, 200, 200}, {10, 20, 100, 100}), {15, 26, 200, 200}},
        {"scaled rect", G::scaledRectInBounds({0, 0, 100, 50}, {10, 10}), {25, 0, 50, 50}},
        {"scale rect", G::scaleRect({1, 2, 3, 4}, 2.5f), {2.5, 5, 7.5, 10}},
        {"round rect halves away from zero", G::roundRect({0.5, -0.5, 2.5, 1.49}), {1, -1, 3, 1}},
        // 2.4999999 is 2.5 in single precision, so it rounds up.
        {"round rect in single precision", G::roundRect({2.4999999, 0, 0, 0}), {3, 0, 0, 0}},
        {"bounds of one point", G::boundsOfPoints({{3, 4}}), {3, 4, 0, 0}},
        {"bounds below -10000", G::boundsOfPoints({{-20000, -30000}, {-15000, -12000}}),
         {-20000, -30000, 10000, 20000}},
        {"bounds of several", G::boundsOfPoints({{1, 5}, {-2, 3}, {4, -1}}), {-2, -1, 6, 6}},
    };
    for (const Row& row : rows)
        expectRect(row.actual, row.expected, row.name);

    // The aspect ratio is taken in single precision: 1/3 becomes 0.33333334f.
    const QSizeF third = G::proportionallyScaleSize({1, 3}, {300, 300});
    // The product is about 100.000003, far enough from 100 for a ratio kept in double precision to
    // fail here.
    EXPECT_DOUBLE_EQ(third.width(), double(float(1.0 / 3.0)) * 300.0);
}

TEST(GeometryTest, PointRules)
{
    struct Row
    {
        const char* name;
        QPointF actual;
        QPointF expected;
    };
    // The zero point is the answer where there is no result: parallel lines, an empty array, or
    // lines that meet outside the segments, as at (3, 0) when the first segment ends at x = 1. A
    // shared end point still counts as a meeting. The nearest point on a rectangle clamps each
    // coordinate separately, so (-5, 5) gives (0, 5), and a point inside is returned unchanged.
    const Row rows[] = {
        {"add", G::addVector({1, 2}, {3, -4}), {4, -2}},
        {"multiply", G::multipyVector({2, 3}, {4, -5}), {8, -15}},
        {"flip by 90", G::flipBy90Degrees({1, 2}), {2, -1}},
        {"scale", G::scaleVector({1, -2}, 0.5f), {0.5, -1}},
        {"normalize zero", G::normalize({0, 0}), {0, 0}},
        {"normalize", G::normalize({3, 4}), {0.6, 0.8}},
        {"crossing segments", G::intersectLineStartPoint({0, 0}, {2, 2}, {0, 2}, {2, 0}), {1, 1}},
        {"touching at an end", G::intersectLineStartPoint({0, 0}, {1, 1}, {1, 1}, {2, 0}), {1, 1}},
        {"parallel", G::intersectLineStartPoint({0, 0}, {1, 0}, {0, 1}, {1, 1}), {0, 0}},
        {"lines meet beyond the segments", G::intersectLineStartPoint({0, 0}, {1, 0}, {3, -1}, {3, 1}), {0, 0}},
        {"nearest, earlier wins a tie", G::nearestPointInArray({{1, 0}, {-1, 0}, {5, 5}}, {0, 0}), {1, 0}},
        {"nearest", G::nearestPointInArray({{9, 9}, {2, 1}, {-4, 0}}, {1, 1}), {2, 1}},
        {"nearest of none", G::nearestPointInArray({}, {1, 1}), {0, 0}},
        {"inside the rectangle", G::findNearestPointOnRectangle({0, 0, 10, 10}, {3, 4}), {3, 4}},
        {"left of the rectangle", G::findNearestPointOnRectangle({0, 0, 10, 10}, {-5, 5}), {0, 5}},
        {"beyond the corner", G::findNearestPointOnRectangle({0, 0, 10, 10}, {20, 20}), {10, 10}},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(row.actual.x(), row.expected.x()) << row.name;
        EXPECT_DOUBLE_EQ(row.actual.y(), row.expected.y()) << row.name;
    }

    // Angles are in degrees, and a positive quarter turn takes the x axis to the y axis. The
    // cosine of 90 degrees does not come out as exactly 0, hence the tolerance.
    const QPointF rotated = G::rotatePoint({1, 0}, {0, 0}, 90);
    EXPECT_NEAR(rotated.x(), 0, 1e-12);
    EXPECT_NEAR(rotated.y(), 1, 1e-12);
    // The point lies 1 to the right of the centre (2, 2), so half a turn puts it 1 to the left.
    const QPointF aroundCentre = G::rotatePoint({3, 2}, {2, 2}, 180);
    EXPECT_NEAR(aroundCentre.x(), 1, 1e-12);
    EXPECT_NEAR(aroundCentre.y(), 2, 1e-12);
}

TEST(GeometryTest, SinglePrecisionScalars)
{
    // Results are floats computed as the rules state, so they compare exactly.
    EXPECT_EQ(G::length({0, 0}), 0.0f);
    EXPECT_EQ(G::length({3, 4}), 5.0f);
    // Length squares and adds in double precision and narrows once, just before the root.
    EXPECT_EQ(G::length({0.1, 0.2}), std::sqrt(float(0.1 * 0.1 + 0.2 * 0.2)));
    EXPECT_EQ(G::dotProductWithPoint({0.1, 0.2}, {0.3, 0.4}), float(0.1 * 0.3 + 0.2 * 0.4));

    // Distance narrows each coordinate difference first and then squares and adds in single
    // precision, unlike length above. Using one rule for both could change the last digit.
    const float d = float(0.1);
    EXPECT_EQ(G::distanceOfPoint({0, 0}, {0.1, 0.1}), std::sqrt(d * d + d * d));

    // The negative x axis gives plus pi, not minus pi.
    EXPECT_EQ(G::angleOfRay({-1, 0}), float(std::numbers::pi));
    // An x of 0 is replaced by -1e-6 to avoid dividing by zero. The arc tangent is then just above
    // -pi/2, and adding pi gives about pi/2 + 1e-6, which is why the next check allows 1e-5.
    EXPECT_EQ(G::angleOfRay({0, 1}), float(double(float(std::atan(1.0 / -1e-6))) + std::numbers::pi));
    EXPECT_NEAR(G::angleOfRay({0, 1}), std::numbers::pi / 2, 1e-5);
    // Below the x axis angles are negative, so this one is -135 degrees and not 225.
    EXPECT_NEAR(G::angleOfRay({-1, -1}), -3 * std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(G::angleOfRay({1, -1}), -std::numbers::pi / 4, 1e-6);

    // A line whose ends coincide has no direction; it yields the largest float and not the
    // distance to that point.
    EXPECT_EQ(G::distanceOfPointToLineOrigin({5, 5}, {1, 1}, {1, 1}), FLT_MAX);
    EXPECT_EQ(G::distanceOfPointToLineOrigin({0, 1}, {-1, 0}, {1, 0}), 1.0f);
    EXPECT_EQ(G::distanceOfPointToLineOrigin({-3, 0}, {-1, 0}, {1, 0}), 2.0f); // before the start
    // Distance is measured to the segment, not the endless line: from (4, 4) to the end (1, 0) the
    // legs are 3 and 4, giving 5, where the line itself is only 4 away.
    EXPECT_EQ(G::distanceOfPointToLineOrigin({4, 4}, {-1, 0}, {1, 0}), 5.0f);  // beyond the end
}

TEST(GeometryTest, TextFormsRoundTripAndReadPlatformForms)
{
    // Whole numbers are written without a decimal point, and a blank follows each comma.
    EXPECT_EQ(G::stringFromPoint({1.5, -2}), QStringLiteral("{1.5, -2}"));
    EXPECT_EQ(G::stringFromRect({1, 2, 3, 4}), QStringLiteral("{{1, 2}, {3, 4}}"));

    // These values need more than a short print: six significant digits would turn 123456789.125
    // into 123457000.
    const QRectF awkward(0.1, 1.0 / 3.0, 123456789.125, 1e-7);
    EXPECT_EQ(G::rectFromString(G::stringFromRect(awkward)), awkward);
    // 2e20 is beyond the range of a 64-bit integer, so writing whole numbers by way of one would
    // fail here.
    const QPointF point(-0.30000000000000004, 2e20);
    EXPECT_EQ(G::pointFromString(G::stringFromPoint(point)), point);

    // Forms written elsewhere: exponents, no blanks, missing or unreadable components.
    EXPECT_EQ(G::rectFromString(QStringLiteral("{{0.25, -3}, {1e3, 7}}")), QRectF(0.25, -3, 1000, 7));
    EXPECT_EQ(G::rectFromString(QStringLiteral("{{10,20},{30,40}}")), QRectF(10, 20, 30, 40));
    // A component that was read is kept and the missing one becomes 0, so broken text never
    // discards the part before it.
    EXPECT_EQ(G::pointFromString(QStringLiteral("{1, ")), QPointF(1, 0));
    EXPECT_EQ(G::pointFromString(QStringLiteral("nonsense")), QPointF(0, 0));
    // Empty text gives the zero rectangle, with no separate sign that reading failed.
    EXPECT_EQ(G::rectFromString(QString()), QRectF());
}

} // namespace
