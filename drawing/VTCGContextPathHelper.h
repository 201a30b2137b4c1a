#pragma once

#include <QPainterPath>
#include <QRectF>

// Recurring paths. The "current path" of a drawing context is the QPainterPath the caller fills,
// strokes or clips with afterwards.
class VTCGContextPathHelper
{
public:
    VTCGContextPathHelper() = delete;

    // Begins a new path in `context` (clearing it) and adds a closed rounded rectangle with
    // quarter-circle corners of the radius. Radius 0 gives a plain rectangle.
    static void appendRoundRectPathInCGContext(QPainterPath& context, const QRectF& inRect, float withCornerRadius);
};
