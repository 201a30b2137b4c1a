#include "charts/CALayerResponder.h"

bool CALayerResponder::mouseDown(const QPointF&)
{
    return false;
}

bool CALayerResponder::mouseUp(const QPointF&, bool, bool)
{
    return false;
}

bool CALayerResponder::mouseDoubleClick(const QPointF&, bool, bool)
{
    return false;
}

bool CALayerResponder::mouseEntered()
{
    return false;
}

bool CALayerResponder::mouseExited()
{
    return false;
}

bool CALayerResponder::mouseDragged(const QPointF&, const QPointF&)
{
    return false;
}
