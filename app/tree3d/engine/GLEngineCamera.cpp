/*
 * Moves an orbiting camera, builds its matrices, and answers where things land on the screen. Each
 * frame, step() eases the current values toward their targets, and modelViewMatrix() reads only
 * the current ones, so a new target shows gradually. The frustum and projection helpers keep no
 * link to the camera: they work from the matrices passed to them, and the frustum's planes stay as
 * they are until the next calculate().
 */
#include "GLEngineCamera.h"

#include <algorithm>
#include <cmath>

namespace {

float eased(float current, float target, float factor)
{
    // Covers a fixed share of the remaining way. A factor above 1, from a long frame, would pass
    // the target: from 0 to 10 with 1.5 gives 15, and the check below returns 10.
    const float next = current + (target - current) * factor;
    if ((current > target && next < target) || (current < target && next > target))
        return target;
    return next;
}

} // namespace

void GLEngineCamera::setTargetDistance(float distance)
{
    targetDistance = std::clamp(distance, minTargetDistance, maxTargetDistance);
}

void GLEngineCamera::step(float t, const std::optional<GLEngineVertex>& focus)
{
    targetFocusedPoint = focus.value_or(GLEngineVertex{});
    // The focus glides more slowly than the turn and the zoom. At t = 0.02 and speed 1 the factors
    // are 0.04 and 0.1, so a distance of 500 with target 20 becomes 452.
    const float focusFactor = t * 2 * animationSpeed;
    const float factor = t * 5 * animationSpeed;
    currentFocusedPoint = {eased(currentFocusedPoint.x, targetFocusedPoint.x, focusFactor),
                           eased(currentFocusedPoint.y, targetFocusedPoint.y, focusFactor),
                           eased(currentFocusedPoint.z, targetFocusedPoint.z, focusFactor)};
    currentRotation = {eased(currentRotation.x, targetRotation.x, factor),
                       eased(currentRotation.y, targetRotation.y, factor),
                       eased(currentRotation.z, targetRotation.z, factor)};
    currentDistance = eased(currentDistance, targetDistance, factor);
}

QMatrix4x4 GLEngineCamera::modelViewMatrix() const
{
    QMatrix4x4 m;
    // Each call multiplies on the right, so a point meets them in reverse: the focus moves to the
    // origin, the turns follow, and the push back comes last. The focus therefore always lands on
    // the view axis.
    m.translate(0, 0, -currentDistance);
    m.rotate(currentRotation.x, 1, 0, 0);
    m.rotate(currentRotation.y, 0, 1, 0);
    m.rotate(currentRotation.z, 0, 0, 1);
    m.translate(-currentFocusedPoint.x, -currentFocusedPoint.y, -currentFocusedPoint.z);
    return m;
}

QMatrix4x4 GLEngineCamera::perspectiveMatrix(float width, float height, float farDistance)
{
    QMatrix4x4 m;
    m.perspective(60, height > 0 ? width / height : 1, 0.01f, farDistance);
    return m;
}

QMatrix4x4 GLEngineCamera::flippedOrthoMatrix(float width, float height)
{
    QMatrix4x4 m;
    m.ortho(0, width, height, 0, -1, 1);
    return m;
}

void GLEngineFrustum::calculate(const QMatrix4x4& projection, const QMatrix4x4& modelView)
{
    // Combining the rows of the joint matrix gives planes in scene coordinates, with normals
    // pointing inward, so boxes can be tested without transforming them.
    const QMatrix4x4 clip = projection * modelView;
    const QVector4D r0 = clip.row(0), r1 = clip.row(1), r2 = clip.row(2), r3 = clip.row(3);
    const QVector4D planes[6] = {r3 - r0, r3 + r0, r3 + r1, r3 - r1, r3 - r2, r3 + r2};
    for (int i = 0; i < 6; ++i) {
        QVector4D p = planes[i];
        const float length = std::sqrt(p.x() * p.x() + p.y() * p.y() + p.z() * p.z());
        if (length > 0)
            p /= length;
        m_planes[size_t(i)] = {p.x(), p.y(), p.z(), p.w()};
    }
}

bool GLEngineFrustum::checkCubeInFrustum(const GLEngineCube* cube) const
{
    const GLEngineVertex& s = cube->start;
    const GLEngineVertex& e = cube->end;
    for (const auto& p : m_planes) {
        // Of the eight corners, the one furthest along the plane's normal: if it is behind, all are.
        const float x = p[0] * e.x > p[0] * s.x ? e.x : s.x;
        const float y = p[1] * e.y > p[1] * s.y ? e.y : s.y;
        const float z = p[2] * e.z > p[2] * s.z ? e.z : s.z;
        // With the plane (1, 0, 0, 5), a box from x = -10 to -6 gives -1 and is out, while one
        // reaching -4 gives 1 and passes. Before the first calculate() the planes are all zero and
        // every box is out.
        if (!(p[0] * x + p[1] * y + p[2] * z + p[3] > 0))
            return false;
    }
    return true;
}

namespace GLEngineProjection {

GLEngineVertex project(const GLEngineVertex& vertex, const QMatrix4x4& modelView, const QMatrix4x4& projection,
                       const std::array<int, 4>& viewport)
{
    const QVector4D clip = projection * (modelView * QVector4D(vertex.x, vertex.y, vertex.z, 1));
    if (clip.w() == 0)
        return {};
    // Maps -1..1 to 0..1: an x of 0.5 becomes 0.75, which is pixel 600 in a viewport 800 wide
    // starting at 0.
    const float x = clip.x() / clip.w() * 0.5f + 0.5f;
    const float y = clip.y() / clip.w() * 0.5f + 0.5f;
    const float z = clip.z() / clip.w() * 0.5f + 0.5f;
    return {float(viewport[0]) + x * float(viewport[2]), float(viewport[1]) + y * float(viewport[3]), z};
}

float pixelsPerUnitAt(const GLEngineCube& cube, const QMatrix4x4& modelView, const QMatrix4x4& projection,
                      int viewportHeight)
{
    // A perspective divides by the depth (its last row is (0, 0, -1, 0)); a unit at depth d spans
    // the projection's y scale times half the viewport over d.
    if (projection(3, 2) != -1 || projection(3, 3) != 0 || viewportHeight <= 0)
        return 0;
    const float cx = (cube.start.x + cube.end.x) * 0.5f, cy = (cube.start.y + cube.end.y) * 0.5f,
                cz = (cube.start.z + cube.end.z) * 0.5f;
    const float hx = (cube.end.x - cube.start.x) * 0.5f, hy = (cube.end.y - cube.start.y) * 0.5f,
                hz = (cube.end.z - cube.start.z) * 0.5f;
    const float mx = modelView(2, 0), my = modelView(2, 1), mz = modelView(2, 2);
    // The depth of the box's nearest corner.
    const float depth = -(mx * cx + my * cy + mz * cz + modelView(2, 3))
        - (std::abs(mx) * hx + std::abs(my) * hy + std::abs(mz) * hz);
    if (!(depth > 0))
        return 0;
    return projection(1, 1) * float(viewportHeight) * 0.5f / depth;
}

} // namespace GLEngineProjection
