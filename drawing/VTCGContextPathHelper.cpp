#include "VTCGContextPathHelper.h"

#include <QHashFunctions>

#include <cmath>
#include <numbers>
#include <unordered_map>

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
    // Boxes draw their outline a few times each, and most boxes of a chart share a size: the arcs'
    // curves are worked out once per rectangle and radius on each thread.
    struct Key
    {
        double x, y, width, height;
        float radius;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key& k) const noexcept
        {
            return qHashMulti(0, k.x, k.y, k.width, k.height, k.radius);
        }
    };
    thread_local std::unordered_map<Key, QPainterPath, KeyHash> paths;
    const Key key{inRect.x(), inRect.y(), inRect.width(), inRect.height(), withCornerRadius};
    if (const auto found = paths.find(key); found != paths.end()) {
        context = found->second;
        return;
    }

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
    if (paths.size() >= 256)
        paths.clear();
    paths.emplace(key, context);
}
