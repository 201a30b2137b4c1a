/*
 * Computes vector, segment and rectangle geometry for drawing and converts points and rectangles
 * to and from text. The functions keep no state and build on one another: normalize uses length,
 * the nearest-point search uses distanceOfPoint, and the fitting functions hand their size to
 * centerRect. Narrowing to float happens at particular steps, so moving a cast can change results
 * that callers compare.
 */
#include "VTGeometryHelper.h"

#include "VTNumberScanning.h"

#include <QLocale>
#include <QtDebug>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

constexpr double kLargestFloat = 3.4028234663852886e38;

float floatDistance(double ax, double ay, double bx, double by)
{
    // The differences are taken in double and then narrowed, so points far from the origin but
    // close together keep their distance.
    const float dx = float(bx - ax);
    const float dy = float(by - ay);
    return std::sqrt(dx * dx + dy * dy);
}

QString numberText(double v)
{
    // Shortest text that reads back to the same double.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

float VTGeometryHelper::dotProductWithPoint(const QPointF& a, const QPointF& b)
{
    return float(a.x() * b.x() + a.y() * b.y());
}

QPointF VTGeometryHelper::addVector(const QPointF& a, const QPointF& b)
{
    return {a.x() + b.x(), a.y() + b.y()};
}

QPointF VTGeometryHelper::multipyVector(const QPointF& a, const QPointF& b)
{
    return {a.x() * b.x(), a.y() * b.y()};
}

QPointF VTGeometryHelper::flipBy90Degrees(const QPointF& v)
{
    // A clockwise quarter turn in a y-up plane: (1, 0) becomes (0, -1).
    return {v.y(), -v.x()};
}

QPointF VTGeometryHelper::scaleVector(const QPointF& v, float f)
{
    return {double(f) * v.x(), double(f) * v.y()};
}

float VTGeometryHelper::length(const QPointF& v)
{
    if (v.x() == 0.0 && v.y() == 0.0)
        return 0.0f;
    // The sum of squares is narrowed before the root, so a tiny vector such as (1e-30, 0) has
    // length 0.
    return std::sqrt(float(v.x() * v.x() + v.y() * v.y()));
}

QPointF VTGeometryHelper::normalize(const QPointF& v)
{
    const float l = length(v);
    // Avoids a division by zero, also for vectors whose length merely underflows to 0.
    if (l == 0.0f)
        return {0, 0};
    return {v.x() / double(l), v.y() / double(l)};
}

float VTGeometryHelper::angleOfRay(const QPointF& v)
{
    const double x = v.x();
    const double y = v.y();
    if (x > 0)
        return float(std::atan(y / std::max(x, 1e-6)));
    // atan covers just the right half plane, so for x <= 0 half a turn is added or subtracted by
    // the sign of y. For (-1, 1) atan gives -pi/4 and the result is 3pi/4; for (-1, -1) it is
    // -3pi/4. The zero vector comes out as pi.
    const float a = float(std::atan(y / std::min(x, -1e-6)));
    return float(y >= 0 ? double(a) + std::numbers::pi : double(a) - std::numbers::pi);
}

float VTGeometryHelper::distanceOfPoint(const QPointF& a, const QPointF& b)
{
    return floatDistance(a.x(), a.y(), b.x(), b.y());
}

float VTGeometryHelper::distanceOfPointToLineOrigin(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const float dx = float(b.x() - a.x());
    const float dy = float(b.y() - a.y());
    if (dx == 0.0f && dy == 0.0f)
        return FLT_MAX;
    // t is the position of p's projection along the segment, 0 at a and 1 at b. With a = (0, 0), b
    // = (10, 0) and p = (3, 4), t is 0.3, the foot is (3, 0) and the distance is 4.
    const float t = float((double(dx) * (p.x() - a.x()) + double(dy) * (p.y() - a.y())) / double(dx * dx + dy * dy));
    // Beyond an end the nearest point is that end: p = (-3, 4) in the same example gives t = -0.3
    // and distance 5.
    if (t < 0)
        return floatDistance(p.x(), p.y(), a.x(), a.y());
    if (t > 1)
        return floatDistance(p.x(), p.y(), b.x(), b.y());
    const float fx = float(a.x() + double(t) * double(dx));
    const float fy = float(a.y() + double(t) * double(dy));
    return floatDistance(p.x(), p.y(), double(fx), double(fy));
}

QPointF VTGeometryHelper::intersectLineStartPoint(const QPointF& p1, const QPointF& p2, const QPointF& p3,
                                                  const QPointF& p4)
{
    const QPointF d1 = p2 - p1;
    const QPointF d2 = p4 - p3;
    // The cross product of the two directions; it is 0 for parallel lines, including overlapping
    // ones. The segments (0, 0)-(4, 4) and (0, 4)-(4, 0) give -32, ua = 0.5 and the point (2, 2).
    const float den = float(d2.y() * d1.x() - d2.x() * d1.y());
    // Segments that really cross at the origin return the same value, so callers cannot tell that
    // case from no intersection.
    if (den == 0.0f)
        return {0, 0};
    const float ua = float((d2.x() * (p1.y() - p3.y()) - d2.y() * (p1.x() - p3.x())) / double(den));
    if (ua < 0 || ua > 1)
        return {0, 0};
    // ua places the crossing on the first segment and ub on the second; both must lie in 0..1,
    // ends included.
    const float ub = float((d1.x() * (p1.y() - p3.y()) - d1.y() * (p1.x() - p3.x())) / double(den));
    if (ub < 0 || ub > 1)
        return {0, 0};
    return {p1.x() + double(ua) * d1.x(), p1.y() + double(ua) * d1.y()};
}

QPointF VTGeometryHelper::rotatePoint(const QPointF& p, const QPointF& c, double degrees)
{
    const double t = degrees / 360.0 * 2.0 * std::numbers::pi;
    const double dx = p.x() - c.x();
    const double dy = p.y() - c.y();
    // Rotates the offset from c and adds c back: (1, 0) turned by 90 degrees about the origin
    // gives (0, 1), apart from rounding.
    return {std::cos(t) * dx - std::sin(t) * dy + c.x(), c.y() + std::sin(t) * dx + std::cos(t) * dy};
}

QPointF VTGeometryHelper::nearestPointInArray(const QList<QPointF>& points, const QPointF& from)
{
    if (points.isEmpty()) {
        qWarning("No Points for distance measuring specified!");
        return {0, 0};
    }
    QPointF best = points.first();
    float bestDistance = distanceOfPoint(best, from);
    for (qsizetype i = 1; i < points.size(); ++i) {
        const float d = distanceOfPoint(points[i], from);
        // The strict comparison keeps the earlier point on a tie, including distances that are
        // equal after rounding to float.
        if (d < bestDistance) {
            bestDistance = d;
            best = points[i];
        }
    }
    return best;
}

QRectF VTGeometryHelper::boundsOfPoints(const QList<QPointF>& points)
{
    double minX = kLargestFloat, minY = kLargestFloat;
    double maxX = -10000, maxY = -10000;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    // For an empty list the starting values remain, which gives a rectangle with negative width
    // and height.
    return {minX, minY, maxX - minX, maxY - minY};
}

QPointF VTGeometryHelper::findNearestPointOnRectangle(const QRectF& r, const QPointF& p)
{
    // Half-open containment, as the platform's rectangle test.
    const double minX = std::min(r.left(), r.right()), maxX = std::max(r.left(), r.right());
    const double minY = std::min(r.top(), r.bottom()), maxY = std::max(r.top(), r.bottom());
    if (p.x() >= minX && p.x() < maxX && p.y() >= minY && p.y() < maxY)
        return p;
    // Clamps each coordinate to the rectangle: for (0, 0, 10, 5) the point (12, 3) gives (10, 3).
    // A point on the right or bottom edge fails the test above but comes back unchanged from here.
    return {std::min(r.x() + r.width(), std::max(r.x(), p.x())), std::min(r.y() + r.height(), std::max(r.y(), p.y()))};
}

QSizeF VTGeometryHelper::proportionallyScaleSize(const QSizeF& s, const QSizeF& b)
{
    const float q = float(s.width() / s.height());
    const float boxQ = float(b.width() / b.height());
    // The relatively wider size is limited by the box width, the other by its height. In a 50 x 50
    // box, 200 x 100 becomes 50 x 25 and 10 x 20 becomes 25 x 50.
    if (q > boxQ)
        return {b.width(), b.width() / double(q)};
    return {double(q) * b.height(), b.height()};
}

QRectF VTGeometryHelper::centerRect(const QRectF& r, const QRectF& bounds)
{
    const float dw = float(bounds.width() - r.width());
    const float dh = float(bounds.height() - r.height());
    // Half the spare space goes on each side: width 4 in bounds starting at 10 with width 10 gives
    // x = 13. A rectangle larger than the bounds starts at their origin plus its own offset.
    const double x = r.x() + bounds.x() + (dw > 0 ? double(dw * 0.5f) : 0.0);
    const double y = r.y() + bounds.y() + (dh > 0 ? double(dh * 0.5f) : 0.0);
    return {x, y, r.width(), r.height()};
}

QRectF VTGeometryHelper::scaledRectInBounds(const QRectF& bounds, const QSizeF& size)
{
    return centerRect(QRectF(QPointF(0, 0), proportionallyScaleSize(size, bounds.size())), bounds);
}

QRectF VTGeometryHelper::fittedRectInBounds(const QRectF& bounds, const QSizeF& size)
{
    double w = size.width();
    double h = size.height();
    const double boundsW = bounds.width();
    const double boundsH = bounds.height();
    if (!(w <= boundsW && h <= boundsH)) {
        const float q = float(w / h);
        if (w > boundsW) {
            w = boundsW;
            h = boundsW / double(q);
            // Fitting the width may still leave the height too large. For 300 x 400 in 200 x 200
            // the width step gives about 200 x 267, and this one corrects it to 150 x 200.
            if (h > boundsH) {
                w = double(q) * boundsH;
                h = boundsH;
            }
        } else {
            w = double(q) * boundsH;
            h = boundsH;
        }
    }
    return centerRect(QRectF(0, 0, w, h), bounds);
}

QRectF VTGeometryHelper::scaleRect(const QRectF& r, float f)
{
    const double factor = f;
    return {r.x() * factor, r.y() * factor, r.width() * factor, r.height() * factor};
}

QRectF VTGeometryHelper::roundRect(const QRectF& r)
{
    // Origin and size are rounded separately, so the right edge need not be the rounded original
    // edge: x = 0.4 with width 1.4 gives 0 and 1, although 1.8 would round to 2.
    return {double(std::round(float(r.x()))), double(std::round(float(r.y()))), double(std::round(float(r.width()))),
            double(std::round(float(r.height())))};
}

QString VTGeometryHelper::stringFromPoint(const QPointF& p)
{
    return QStringLiteral("{") + numberText(p.x()) + QStringLiteral(", ") + numberText(p.y()) + QLatin1Char('}');
}

QPointF VTGeometryHelper::pointFromString(const QString& text)
{
    const QList<double> n = VTNumberScanning::numbersInText(text);
    // The braces are not checked here, and value() yields 0 for a number that is absent.
    return {n.value(0), n.value(1)};
}

QString VTGeometryHelper::stringFromRect(const QRectF& r)
{
    return QStringLiteral("{") + stringFromPoint(r.topLeft()) + QStringLiteral(", {") + numberText(r.width())
           + QStringLiteral(", ") + numberText(r.height()) + QStringLiteral("}}");
}

QRectF VTGeometryHelper::rectFromString(const QString& text)
{
    const QList<double> n = VTNumberScanning::numbersInText(text);
    // The numbers are taken by position as x, y, width and height, matching the order
    // stringFromRect writes.
    return {n.value(0), n.value(1), n.value(2), n.value(3)};
}
