#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Plane geometry for charts, layout, picture regions and views. Points, vectors and sizes are
// doubles; results typed float are single precision, and several rules round intermediate values to
// single precision on purpose: callers compare these results, so the rounding is part of the contract.
class VTGeometryHelper
{
public:
    VTGeometryHelper() = delete;

    // Vectors and points.
    [[nodiscard]] static float dotProductWithPoint(const QPointF& a, const QPointF& secondPoint);
    [[nodiscard]] static QPointF addVector(const QPointF& a, const QPointF& toVector);
    [[nodiscard]] static QPointF multipyVector(const QPointF& a, const QPointF& withVector);
    [[nodiscard]] static QPointF flipBy90Degrees(const QPointF& v);
    [[nodiscard]] static QPointF scaleVector(const QPointF& v, float by);
    [[nodiscard]] static float length(const QPointF& v);
    [[nodiscard]] static QPointF normalize(const QPointF& v);
    // Direction of v in radians, -pi to pi; x is kept at least 1e-6 away from zero.
    [[nodiscard]] static float angleOfRay(const QPointF& v);
    [[nodiscard]] static float distanceOfPoint(const QPointF& a, const QPointF& toPoint);
    // Distance from p to the segment a-b; the largest float for a zero-length segment.
    [[nodiscard]] static float distanceOfPointToLineOrigin(const QPointF& p, const QPointF& toLineOrigin,
                                                           const QPointF& absoluteDestination);
    // Intersection of the segments p1-p2 and p3-p4; (0, 0) when they do not meet or are parallel.
    [[nodiscard]] static QPointF intersectLineStartPoint(const QPointF& p1, const QPointF& endPoint,
                                                         const QPointF& withLineStartPoint, const QPointF& endPoint2);
    // Counter-clockwise in a y-up plane.
    [[nodiscard]] static QPointF rotatePoint(const QPointF& p, const QPointF& aroundPoint, double withDegrees);
    // The earliest of the nearest points; (0, 0) and a log message for an empty list.
    [[nodiscard]] static QPointF nearestPointInArray(const QList<QPointF>& points, const QPointF& fromPoint);
    // Running minima start at the largest float, maxima at -10000.
    [[nodiscard]] static QRectF boundsOfPoints(const QList<QPointF>& points);
    [[nodiscard]] static QPointF findNearestPointOnRectangle(const QRectF& r, const QPointF& forPoint);

    // Sizes and rectangles.
    // The largest size of s's aspect ratio that fits the box; enlarges as well as shrinks.
    [[nodiscard]] static QSizeF proportionallyScaleSize(const QSizeF& s, const QSizeF& toFitInSize);
    // r's size centred in the bounds; r's own origin acts as an offset; never a negative offset.
    [[nodiscard]] static QRectF centerRect(const QRectF& r, const QRectF& inRect);
    [[nodiscard]] static QRectF scaledRectInBounds(const QRectF& bounds, const QSizeF& size);
    // The size shrunk to fit (never enlarged), centred in the bounds.
    [[nodiscard]] static QRectF fittedRectInBounds(const QRectF& bounds, const QSizeF& size);
    [[nodiscard]] static QRectF scaleRect(const QRectF& r, float byFactor);
    // Each component rounded in single precision, halves away from zero.
    [[nodiscard]] static QRectF roundRect(const QRectF& r);

    // Text forms "{x, y}" and "{{x, y}, {w, h}}". Parsing is lenient: components it cannot read are 0.
    [[nodiscard]] static QString stringFromPoint(const QPointF& p);
    [[nodiscard]] static QPointF pointFromString(const QString& text);
    [[nodiscard]] static QString stringFromRect(const QRectF& r);
    [[nodiscard]] static QRectF rectFromString(const QString& text);
};
