#include "charts/BaseDiagramObjectLayer.h"

#include "charts/BaseDiagramObject.h"

BaseDiagramObjectLayer::BaseDiagramObjectLayer(BaseDiagramObject* diagramObject)
    : m_diagramObject(diagramObject)
{
}

bool BaseDiagramObjectLayer::containsPoint(const QPointF& point) const
{
    if (const auto* hitTest = dynamic_cast<const BaseDiagramObjectLayerHitTestProtocol*>(m_diagramObject))
        return hitTest->containsPoint(point);
    return Layer::containsPoint(point);
}
