#include "VTCGContextPathHelper.h"

#include <cmath>
#include <numbers>

namespace {

// An arc as the platform draws it with the "clockwise" flag 0: the angle grows from `from` to `to`
// (by less than a full turn), points at (c.x + r cos a, c.y + r sin a). A line joins the current
// point to the arc's start.
void addArc(QPainterPath& path, const QPointF& c, double r, double from, double to)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    if (r <= 0) {
        path.lineTo(c);
        return;
    }
    double sweep = std::fmod(to - from, twoPi);
    if (sweep < 0)
        sweep += twoPi;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // QPainterPath measures angles the other way round (y grows downwards in its formula).
    path.arcTo(box, -from * 180.0 / std::numbers::pi, -sweep * 180.0 / std::numbers::pi);
}

} // namespace

void VTCGContextPathHelper::appendRoundRectPathInCGContext(QPainterPath& context, const QRectF& inRect,
                                                           float withCornerRadius)
{
    constexpr double pi = std::numbers::pi;
    const double rho = withCornerRadius;
    const QRectF r = inRect.normalized();
    context.clear();
    context.moveTo(r.left() + rho, r.top());
    addArc(context, QPointF(r.right() - rho, r.top() + rho), rho, 3 * pi / 2, 0);
    addArc(context, QPointF(r.right() - rho, r.bottom() - rho), rho, 0, pi / 2);
    addArc(context, QPointF(r.left() + rho, r.bottom() - rho), rho, pi / 2, pi);
    addArc(context, QPointF(r.left() + rho, r.top() + rho), rho, pi, 3 * pi / 2);
    context.closeSubpath();
}
