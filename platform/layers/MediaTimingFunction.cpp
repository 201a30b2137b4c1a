/*
 * Evaluates cubic timing curves by treating them as two polynomials in a shared parameter t, one
 * for x and one for y. The factories turn a name or raw control points into a shared object, and
 * valueAt first finds the t whose x matches the given fraction, then returns y at that t.
 */
#include "layers/MediaTimingFunction.h"

#include <algorithm>
#include <cmath>

// Keeping both control x values within 0..1 makes x(t) non-decreasing, which the bisection in
// valueAt relies on. The y values stay unclamped, so a curve may overshoot 0..1.
MediaTimingFunction::MediaTimingFunction(float c1x, float c1y, float c2x, float c2y)
    : m_c1x(std::clamp(c1x, 0.0f, 1.0f))
    , m_c1y(c1y)
    , m_c2x(std::clamp(c2x, 0.0f, 1.0f))
    , m_c2y(c2y)
{
}

std::shared_ptr<MediaTimingFunction> MediaTimingFunction::functionWithName(const QString& name)
{
    if (name == QLatin1String("easeIn"))
        return functionWithControlPoints(0.42f, 0.0f, 1.0f, 1.0f);
    if (name == QLatin1String("easeOut"))
        return functionWithControlPoints(0.0f, 0.0f, 0.58f, 1.0f);
    if (name == QLatin1String("easeInEaseOut"))
        return functionWithControlPoints(0.42f, 0.0f, 0.58f, 1.0f);
    if (name == QLatin1String("default"))
        return functionWithControlPoints(0.25f, 0.1f, 0.25f, 1.0f);
    return functionWithControlPoints(0.0f, 0.0f, 1.0f, 1.0f);
}

std::shared_ptr<MediaTimingFunction> MediaTimingFunction::functionWithControlPoints(float c1x, float c1y,
                                                                                   float c2x, float c2y)
{
    return std::make_shared<MediaTimingFunction>(c1x, c1y, c2x, c2y);
}

namespace {

double bezier(double t, double p1, double p2)
{
    const double u = 1.0 - t;
    // The end points 0 and 1 are built in: the first term vanishes and the last is t cubed. With
    // p1 = 0.42, p2 = 1 and t = 0.5 this gives 0.1575 + 0.375 + 0.125 = 0.6575.
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2)
{
    const double u = 1.0 - t;
    return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}

} // namespace

double MediaTimingFunction::valueAt(double fraction) const
{
    const double x = std::clamp(fraction, 0.0, 1.0);
    if (x == 0.0 || x == 1.0 || (m_c1x == m_c1y && m_c2x == m_c2y))
        return x;
    // Solve bezierX(t) = x: Newton steps first, bisection when the slope is too flat.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(t, m_c1x, m_c2x) - x;
        if (std::abs(err) < 1e-12)
            return bezier(t, m_c1y, m_c2y);
        const double slope = bezierSlope(t, m_c1x, m_c2x);
        // Dividing by a near-zero slope would throw t far outside the curve.
        if (std::abs(slope) < 1e-6)
            break;
        t -= err / slope;
    }
    // Also reached when eight Newton steps don't converge; restarting from x discards a stray t.
    double lo = 0.0, hi = 1.0;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double v = bezier(t, m_c1x, m_c2x);
        if (std::abs(v - x) < 1e-12)
            break;
        if (v < x)
            lo = t;
        else
            hi = t;
        t = 0.5 * (lo + hi);
    }
    return bezier(t, m_c1y, m_c2y);
}
