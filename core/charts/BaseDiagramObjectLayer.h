#pragma once

#include "layers/Layer.h"

class BaseDiagramObject;

// Decides hit testing for its object's layer (point in layer coordinates).
class BaseDiagramObjectLayerHitTestProtocol
{
public:
    virtual ~BaseDiagramObjectLayerHitTestProtocol() = default;
    [[nodiscard]] virtual bool containsPoint(const QPointF& point) const = 0;
};

// The on-screen layer of one chart object. The object draws it (as its delegate) and may decide
// its hit testing; the layer does not own the object.
class BaseDiagramObjectLayer : public Layer
{
public:
    explicit BaseDiagramObjectLayer(BaseDiagramObject* diagramObject);

    [[nodiscard]] BaseDiagramObject* diagramObject() const { return m_diagramObject; }
    void setDiagramObject(BaseDiagramObject* object) { m_diagramObject = object; }
    [[nodiscard]] float usedZoomFactor() const { return m_usedZoomFactor; }
    void setUsedZoomFactor(float zoom) { m_usedZoomFactor = zoom; }

    bool containsPoint(const QPointF& point) const override;

private:
    BaseDiagramObject* m_diagramObject = nullptr; // not owned
    float m_usedZoomFactor = 0.0f;
};
