#pragma once

#include "layers/Layer.h"

#include <QPointF>

// A layer that answers the mouse. A hosting view offers each event to the responders under the
// pointer, innermost first. Points are in the hosting view's coordinates (y up); a drag delta counts
// downward like pointer events. Every default does nothing and declines.
class CALayerResponder : public Layer
{
public:
    // True: this layer takes the press and keeps the following drags and the release.
    virtual bool mouseDown(const QPointF& point);
    virtual bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown);
    virtual bool mouseDoubleClick(const QPointF& point, bool inside, bool mouseDraggedAfterDown);
    // The answers of the hover messages are not read.
    virtual bool mouseEntered();
    virtual bool mouseExited();
    virtual bool mouseDragged(const QPointF& point, const QPointF& delta);
};
