/*
 * Paints linear and radial gradients as explicit shapes: colours and locations become sorted
 * stops, a path is built for the area the gradient may cover, and that path is filled with a Qt
 * gradient. Qt's pad spread would colour everything past the ends, so the path sets the limit, and
 * the before and after flags only enlarge it. The two-colour and glossy calls build lists and go
 * through the list versions. No state is kept between calls.
 */
#include "VTCGContextDrawingHelper.h"

#include "VTColorsHelper.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtDebug>

#include <cmath>

namespace {

// A null painter, or one that is not active on a device, makes the gradient calls return without
// drawing.
bool canDraw(QPainter* painter)
{
    return painter && painter->isActive();
}

// The visible area in the painter's user coordinates, grown a little so strips reach the edges.
QRectF userArea(QPainter* painter)
{
    QRectF area;
    // Clip bounds come in user coordinates already. The device rectangle has to be mapped back
    // through the inverse transform: 100 by 100 pixels under a scale of 2 are 50 by 50 units.
    if (painter->hasClipping())
        area = painter->clipBoundingRect();
    else if (painter->device())
        area = painter->transform().inverted().mapRect(QRectF(0, 0, painter->device()->width(), painter->device()->height()));
    return area.adjusted(-2, -2, 2, 2);
}

std::optional<QGradientStops> gradientStops(const QList<QColor>& colors, const QVariantList& locations)
{
    // Empty locations are allowed and mean even spacing; otherwise each colour needs its own
    // location.
    if (!locations.isEmpty() && colors.size() != locations.size()) {
        qWarning("Different Count of Colors and Locations passed to gradient");
        return std::nullopt;
    }
    if (colors.isEmpty())
        return std::nullopt;
    QGradientStops stops;
    const qsizetype n = colors.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Three colours without locations land at 0, 0.5 and 1. A single colour is placed at 0
        // apart, since n - 1 would make the division 0 / 0.
        double at = locations.isEmpty() ? (n == 1 ? 0.0 : double(i) / double(n - 1))
                                        : double(locations[i].toFloat());
        // The finite test comes first because clamping would let a NaN through.
        at = std::clamp(std::isfinite(at) ? at : 0.0, 0.0, 1.0);
        stops.append({at, VTColorsHelper::createCGColorRefFromPlattformColor(colors[i])});
    }
    // Qt wants ascending positions; a stable sort keeps equal positions in the given order.
    std::stable_sort(stops.begin(), stops.end(), [](const QGradientStop& a, const QGradientStop& b) {
        return a.first < b.first;
    });
    return stops;
}

QPainterPath disk(const QPointF& c, double r)
{
    QPainterPath p;
    // A radius of zero gives an empty path, which adds nothing when united and removes nothing
    // when subtracted.
    if (r > 0)
        p.addEllipse(c, r, r);
    return p;
}

// The area swept by the circles between (c0, r0) and (c1, r1): their convex hull without the part
// inside both circles.
QPainterPath radialSweep(const QPointF& c0, double r0, const QPointF& c1, double r1)
{
    QPainterPath hull = disk(c0, r0).united(disk(c1, r1));
    const QPointF d = c1 - c0;
    const double dist = std::hypot(d.x(), d.y());
    // Otherwise one circle lies within the other: the union is already the hull, there are no
    // outer tangents, and cosA could leave the range -1 to 1.
    if (dist > std::abs(r1 - r0) && dist > 0) {
        const QPointF u = d / dist;
        const QPointF perp(-u.y(), u.x());
        // An outer tangent touches both circles along the same normal n, which requires n · d = r0
        // - r1. With radii 30 and 10 at distance 40, cosA is 0.5, so the normals n1 and n2 stand
        // 60 degrees to either side of the axis.
        const double cosA = (r0 - r1) / dist;
        const double sinA = std::sqrt(std::max(0.0, 1.0 - cosA * cosA));
        const QPointF n1 = u * cosA + perp * sinA;
        const QPointF n2 = u * cosA - perp * sinA;
        QPolygonF quad;
        // The four tangent points in order around the shape; together with the two disks this quad
        // completes the hull.
        quad << c0 + n1 * r0 << c1 + n1 * r1 << c1 + n2 * r1 << c0 + n2 * r0;
        QPainterPath q;
        q.addPolygon(quad);
        q.closeSubpath();
        hull = hull.united(q);
    }
    // Concentric circles of radius 10 and 20 leave the ring between them; the inner disk stays
    // unpainted unless the caller asks for the part before the start.
    return hull.subtracted(disk(c0, r0).intersected(disk(c1, r1)));
}

} // namespace

void VTCGContextDrawingHelper::drawGradientFromPoint(const QPointF& from, const QPointF& to, const QColor& start,
                                                     const QColor& end, QPainter* context)
{
    drawGradientFromPoint(from, to, QList<QColor>{start, end}, QVariantList{}, context);
}

void VTCGContextDrawingHelper::drawGradientFromPoint(const QPointF& from, const QPointF& to,
                                                     const QList<QColor>& colors, const QVariantList& locations,
                                                     QPainter* context, bool before, bool after)
{
    const auto stops = gradientStops(colors, locations);
    if (!stops || !canDraw(context))
        return;
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    // Without a length there is no direction, and the division for u below would fail.
    if (len == 0)
        return;
    const QRectF area = userArea(context);
    // Far enough to leave the visible area in every direction.
    const double far = std::hypot(area.width(), area.height()) + std::hypot(area.center().x() - from.x(),
                                                                            area.center().y() - from.y()) + len;
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    // Each end stays at its own point unless its flag is set, in which case it moves out of sight
    // and the pad spread fills the extra length with the first or last colour.
    const QPointF a = before ? from - u * far : from;
    const QPointF b = after ? to + u * far : to;
    QPainterPath strip;
    // A rectangle along the gradient's axis, reaching `far` to both sides of it.
    strip.addPolygon(QPolygonF{a + n * far, b + n * far, b - n * far, a - n * far});
    strip.closeSubpath();

    QLinearGradient gradient(from, to);
    gradient.setStops(*stops);
    gradient.setSpread(QGradient::PadSpread);
    context->save();
    context->setPen(Qt::NoPen);
    context->fillPath(strip, gradient);
    context->restore();
}

// Builds no strip of its own, so any part of the path beyond the end points is filled with the
// first or last colour.
void VTCGContextDrawingHelper::fillPathWithGradientFromPoint(const QPainterPath& area, const QPointF& from,
                                                             const QPointF& to, const QList<QColor>& colors,
                                                             const QVariantList& locations, QPainter* context)
{
    const auto stops = gradientStops(colors, locations);
    if (!stops || !canDraw(context) || from == to)
        return;
    QLinearGradient gradient(from, to);
    gradient.setStops(*stops);
    gradient.setSpread(QGradient::PadSpread);
    context->fillPath(area, gradient);
}

void VTCGContextDrawingHelper::drawRadialGradientFromCenterPoint(const QPointF& from, const QPointF& to,
                                                                 float startRadius, float endRadius,
                                                                 const QColor& start, const QColor& end,
                                                                 QPainter* context)
{
    drawRadialGradientFromCenterPoint(from, to, startRadius, endRadius, QList<QColor>{start, end}, QVariantList{},
                                      context);
}

void VTCGContextDrawingHelper::drawRadialGradientFromCenterPoint(const QPointF& from, const QPointF& to,
                                                                 float startRadius, float endRadius,
                                                                 const QList<QColor>& colors,
                                                                 const QVariantList& locations, QPainter* context,
                                                                 bool before, bool after)
{
    const auto stops = gradientStops(colors, locations);
    if (!stops || !canDraw(context))
        return;
    const double r0 = std::max(0.0f, startRadius);
    const double r1 = std::max(0.0f, endRadius);
    // Two empty circles sweep no area.
    if (r0 == 0 && r1 == 0)
        return;
    QPainterPath region = radialSweep(from, r0, to, r1);
    // Fills the start circle, which the sweep leaves out where the end circle overlaps it.
    if (before)
        region = region.united(disk(from, r0));
    if (after) {
        if (r1 >= r0) {
            // Growing circles cover everything beyond the end circle's side.
            QPainterPath everything;
            everything.addRect(userArea(context));
            // The start circle is cut out along with the sweep, so asking only for the part after
            // the end does not fill the inside of the start.
            region = region.united(everything.subtracted(radialSweep(from, r0, to, r1).united(disk(from, r0))));
        } else {
            // Shrinking circles close in on the end circle, so what comes after is its inside.
            region = region.united(disk(to, r1));
        }
    }
    // Qt's focal form is the same two-circle gradient: focal circle = start, centre circle = end.
    QRadialGradient gradient(to, r1, from, r0);
    gradient.setStops(*stops);
    gradient.setSpread(QGradient::PadSpread);
    context->save();
    context->setPen(Qt::NoPen);
    context->fillPath(region, gradient);
    context->restore();
}

QList<QColor> VTCGContextDrawingHelper::glossyGradientColors(const QColor& color, float s, bool adjust)
{
    double c[4];
    VTColorsHelper::getRGBAComponents(c, color);
    // Only the last stop's blue depends on this. From mid grey 0.5 at strength 1 the stops are
    // 0.6, 0.55, 0.45 and then 0.75, with blue at 0.6 when adjusted, a yellowish tint, or 0.75
    // when not.
    const float a = adjust ? 1.0f : 0.0f;
    auto shifted = [&c](float dr, float dg, float db) {
        return QColor::fromRgbF(float(c[0] + double(dr)), float(c[1] + double(dg)), float(c[2] + double(db)),
                                float(c[3]));
    };
    return {shifted(0.1f * s, 0.1f * s, 0.1f * s), shifted(0.05f * s, 0.05f * s, 0.05f * s),
            shifted(-0.05f * s, -0.05f * s, -0.05f * s),
            shifted(0.25f * s, 0.25f * s, (0.1f + 0.15f * (1.0f - a)) * s)};
}

void VTCGContextDrawingHelper::drawGlossyGradientFromPoint(const QPointF& from, const QPointF& to,
                                                           const QColor& color, float strength, QPainter* context,
                                                           bool adjustWhitepoint)
{
    // An invalid colour would otherwise read as black and give a dark sheen.
    if (!color.isValid())
        return;
    drawGradientFromPoint(from, to, glossyGradientColors(color, strength, adjustWhitepoint),
                          QVariantList{0.0, 0.499, 0.501, 1.0}, context);
}
