#pragma once

#include "GLEngineRecords.h"

#include <QMatrix4x4>

#include <array>
#include <optional>

// The orbiting camera of the mesh view: current values ease toward their targets every frame.
// Starts far out and unturned, so a new view swings in.
class GLEngineCamera
{
public:
    GLEngineVertex currentFocusedPoint;
    GLEngineVertex targetFocusedPoint;
    GLEngineVertex currentRotation;
    GLEngineVertex targetRotation{35, -45, 0};
    float currentDistance = 500;
    float targetDistance = 20;
    float minTargetDistance = 3;
    float maxTargetDistance = 100;
    float animationSpeed = 1;

    // Kept within [minTargetDistance, maxTargetDistance].
    void setTargetDistance(float distance);
    // One frame of t seconds toward the focus (the origin without one); no component overshoots.
    void step(float t, const std::optional<GLEngineVertex>& focus);

    // Back by the distance, turned about x, y, z, then moved to the focus.
    [[nodiscard]] QMatrix4x4 modelViewMatrix() const;
    // 60° vertically, near 0.01.
    [[nodiscard]] static QMatrix4x4 perspectiveMatrix(float width, float height, float farDistance);
    // A 2D projection of one unit per point with y down.
    [[nodiscard]] static QMatrix4x4 flippedOrthoMatrix(float width, float height);
};

// The six planes (right, left, bottom, top, far, near) of a projection and model-view.
class GLEngineFrustum
{
public:
    void calculate(const QMatrix4x4& projection, const QMatrix4x4& modelView);
    // False only when all eight corners lie behind one plane: boxes that straddle count as visible.
    [[nodiscard]] bool checkCubeInFrustum(const GLEngineCube* cube) const;
    [[nodiscard]] const std::array<std::array<float, 4>, 6>& planes() const { return m_planes; }

private:
    std::array<std::array<float, 4>, 6> m_planes{};
};

namespace GLEngineProjection {

// The GLU projection rule: (window x, window y from the bottom, depth); (0, 0, 0) when the point
// lies in the camera's plane.
[[nodiscard]] GLEngineVertex project(const GLEngineVertex& vertex, const QMatrix4x4& modelView,
                                     const QMatrix4x4& projection, const std::array<int, 4>& viewport);
// How many pixels one scene unit spans at the box's nearest point, for a viewport that many pixels
// high; 0 when the box reaches the camera's plane or the projection is not a perspective.
[[nodiscard]] float pixelsPerUnitAt(const GLEngineCube& cube, const QMatrix4x4& modelView, const QMatrix4x4& projection,
                                    int viewportHeight);

} // namespace GLEngineProjection
