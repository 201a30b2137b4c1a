#pragma once

#include "GLEngineRecords.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QVector3D>

#include <optional>

// Picking on the CPU: a ray through the pointer's pixel tested against boxes, instead of drawing
// every candidate again in a selection pass.
namespace GLEnginePicking {

// From the near plane (t = 0) to the far plane (t = 1) of the projection.
struct Ray
{
    QVector3D origin;
    QVector3D direction;
};

// The ray through a point of the view (points, y from the bottom); none for an empty view or a
// projection that cannot be inverted.
[[nodiscard]] std::optional<Ray> rayThroughPoint(const QMatrix4x4& projection, const QMatrix4x4& modelView,
                                                 const QSizeF& viewSize, const QPointF& pointFromBottom);

// Where along the ray (0 … 1) it enters the box; 0 when it starts inside. None when it misses the
// box between the near and far planes.
[[nodiscard]] std::optional<float> entryDistance(const Ray& ray, const GLEngineCube& cube);

} // namespace GLEnginePicking
