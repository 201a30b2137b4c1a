/*
 * Turns a point of the view into a ray through the scene and finds where that ray enters a box.
 * Both functions share one scale along the ray, so the distances of several boxes hit by the same
 * ray can be compared directly, the smallest being the nearest.
 */
#include "GLEnginePicking.h"

#include <algorithm>
#include <cmath>

namespace GLEnginePicking {

std::optional<Ray> rayThroughPoint(const QMatrix4x4& projection, const QMatrix4x4& modelView, const QSizeF& viewSize,
                                   const QPointF& pointFromBottom)
{
    if (viewSize.width() <= 0 || viewSize.height() <= 0)
        return std::nullopt;
    bool invertible = false;
    const QMatrix4x4 inverse = (projection * modelView).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    // Maps the view to -1 … 1: x = 50 in a view 200 wide gives -0.5.
    const float x = float(2.0 * pointFromBottom.x() / viewSize.width() - 1.0);
    const float y = float(2.0 * pointFromBottom.y() / viewSize.height() - 1.0);
    const QVector4D nearPoint = inverse * QVector4D(x, y, -1, 1);
    const QVector4D farPoint = inverse * QVector4D(x, y, 1, 1);
    if (nearPoint.w() == 0 || farPoint.w() == 0)
        return std::nullopt;
    const QVector3D from = nearPoint.toVector3DAffine();
    const QVector3D to = farPoint.toVector3DAffine();
    // The direction is not normalised; its full length is what makes t = 1 the far plane.
    return Ray{from, to - from};
}

std::optional<float> entryDistance(const Ray& ray, const GLEngineCube& cube)
{
    float tMin = 0;
    float tMax = 1;
    const float origin[3] = {ray.origin.x(), ray.origin.y(), ray.origin.z()};
    const float direction[3] = {ray.direction.x(), ray.direction.y(), ray.direction.z()};
    const float low[3] = {cube.start.x, cube.start.y, cube.start.z};
    const float high[3] = {cube.end.x, cube.end.y, cube.end.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces never crosses them, and dividing by its direction
        // would be meaningless: it either lies between them or misses.
        if (std::abs(direction[axis]) < 1e-12f) {
            if (origin[axis] < low[axis] || origin[axis] > high[axis])
                return std::nullopt;
            continue;
        }
        float t1 = (low[axis] - origin[axis]) / direction[axis];
        float t2 = (high[axis] - origin[axis]) / direction[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        // The ray is inside the box only where the ranges of all axes overlap: 0.2 … 0.6 and 0.4 …
        // 0.9 leave 0.4 … 0.6, so it enters at 0.4.
        tMin = std::max(tMin, t1);
        tMax = std::min(tMax, t2);
        if (tMin > tMax)
            return std::nullopt;
    }
    return tMin;
}

} // namespace GLEnginePicking
