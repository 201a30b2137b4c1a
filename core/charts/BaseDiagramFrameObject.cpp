#include "charts/BaseDiagramFrameObject.h"

#include "charts/BaseDiagramObjectLayer.h"

#include "VTGeometryHelper.h"


#include <cmath>

QString BaseDiagramFrameObject::diagramClassName() const
{
    return QStringLiteral("BaseDiagramFrameObject");
}

void BaseDiagramFrameObject::setFrame(const QRectF& frame)
{
    if (m_frame == frame)
        return;
    m_frame = frame;
    objectPropertiesDidChange();
}

void BaseDiagramFrameObject::setRotation(float rotation)
{
    if (m_rotation == rotation)
        return;
    m_rotation = rotation;
    objectPropertiesDidChange();
}

void BaseDiagramFrameObject::moveObjectByDelta(const QPointF& delta)
{
    setFrame(QRectF(m_frame.topLeft() + delta, m_frame.size()));
}

QTransform BaseDiagramFrameObject::affineTransformForViewDrawing() const
{
    QTransform t;
    t.translate(m_frame.x(), m_frame.y());
    t.translate(m_frame.width() * 0.5, m_frame.height() * 0.5);
    t.rotate(-double(m_rotation));
    t.translate(-m_frame.width() * 0.5, -m_frame.height() * 0.5);
    return t;
}

QRectF BaseDiagramFrameObject::bounds() const
{
    if (std::lround(m_rotation) == 0)
        return m_frame;
    const QPointF c = m_frame.center();
    const QList<QPointF> corners = {
        VTGeometryHelper::rotatePoint(m_frame.topLeft(), c, m_rotation),
        VTGeometryHelper::rotatePoint(m_frame.topRight(), c, m_rotation),
        VTGeometryHelper::rotatePoint(m_frame.bottomLeft(), c, m_rotation),
        VTGeometryHelper::rotatePoint(m_frame.bottomRight(), c, m_rotation),
    };
    return VTGeometryHelper::boundsOfPoints(corners);
}

void BaseDiagramFrameObject::updateLayerForZoomFactor(float zoom, bool changed)
{
    BaseDiagramObject::updateLayerForZoomFactor(zoom, changed);
    BaseDiagramObjectLayer* layer = usedLayer();
    if (!layer)
        return;
    float z = zoom;
    if (zoom > 0.0f && zoom != layer->usedZoomFactor()) {
        layer->setUsedZoomFactor(zoom);
    } else if (!changed) {
        return;
    } else if (zoom > 0.0f) {
        layer->setUsedZoomFactor(zoom);
    } else {
        z = layer->usedZoomFactor();
    }
    const QRectF r = VTGeometryHelper::roundRect(
        QRectF(m_frame.x() * z, m_frame.y() * z, m_frame.width() * z, m_frame.height() * z));
    bool redisplayed = false;
    const QRectF layerBounds(0, 0, r.width(), r.height());
    if (layer->bounds() != layerBounds) {
        layer->setBounds(layerBounds);
        if (needsDrawCallForLayer())
            redisplayLayerIfVisible();
        else
            discardLayerContents();
        redisplayed = true;
    }
    layer->setAnchorPoint(QPointF(0.5, 0.5));
    layer->setPosition(QPointF(0, 0));
    QTransform t;
    t.translate(r.x() + r.width() * 0.5, r.y() + r.height() * 0.5);
    t.rotate(-double(m_rotation));
    layer->setTransform(t);
    if (!redisplayed)
        redisplayLayerIfVisible();
}

// ---- Editing ----

QPointF BaseDiagramFrameObject::editPositionInRect(const QRectF& r, int index, bool rotated) const
{
    QPointF p;
    switch (index) {
    case 0: p = QPointF(r.x(), r.y()); break;
    case 1: p = QPointF(r.x() + r.width(), r.y()); break;
    case 2: p = QPointF(r.x(), r.y() + r.height()); break;
    case 3: p = QPointF(r.x() + r.width(), r.y() + r.height()); break;
    default: return BaseDiagramObject::editPositionOfHandleAtIndex(index);
    }
    if (rotated)
        p = VTGeometryHelper::rotatePoint(p, r.center(), -double(m_rotation));
    return p;
}

QPointF BaseDiagramFrameObject::editPositionOfHandleAtIndex(int index, bool rotated) const
{
    return editPositionInRect(m_frame, index, rotated);
}

QPointF BaseDiagramFrameObject::editPositionOfHandleAtIndex(int index) const
{
    return editPositionOfHandleAtIndex(index, true);
}

void BaseDiagramFrameObject::editBeginDraggingAtPoint(const QPointF&)
{
    m_editOriginalOriginForDrag = m_frame.topLeft();
}

void BaseDiagramFrameObject::editObjectDraggedFromPoint(const QPointF& from, const QPointF& to)
{
    setFrame(QRectF(m_editOriginalOriginForDrag + (to - from), m_frame.size()));
}

void BaseDiagramFrameObject::editBeginDragginHandleAtIndex(int index, const QPointF&)
{
    m_editOriginalHandlePointForHandleMove = editPositionOfHandleAtIndex(index, true);
    m_editOriginalOppositeHandlePointForHandleMove = editPositionOfHandleAtIndex(std::abs(index - 3), true);
    m_editOriginalFrameForHandleMove = m_frame;
}

void BaseDiagramFrameObject::editHandleDraggedWithIndex(int index, const QPointF& from, const QPointF& to)
{
    const QRectF f0 = m_editOriginalFrameForHandleMove;
    const QPointF c = f0.center();
    const QPointF p = m_editOriginalHandlePointForHandleMove + (to - from);
    const QPointF a = VTGeometryHelper::rotatePoint(p, c, m_rotation);
    const QPointF o = VTGeometryHelper::rotatePoint(m_editOriginalOppositeHandlePointForHandleMove, c, m_rotation);
    const QPointF h = VTGeometryHelper::rotatePoint(m_editOriginalHandlePointForHandleMove, c, m_rotation);
    double width = a.x() - o.x();
    if (h.x() < o.x())
        width = -width;
    double height = a.y() - o.y();
    if (h.y() < o.y())
        height = -height;
    width = std::min(std::max(minFrameSize().width(), width), maxFrameSize().width());
    height = std::min(std::max(minFrameSize().height(), height), maxFrameSize().height());
    const QRectF r(f0.x(), f0.y(), width, height);
    const QPointF q = editPositionInRect(r, std::abs(index - 3), true);
    setFrame(QRectF(f0.topLeft() - (q - m_editOriginalOppositeHandlePointForHandleMove), QSizeF(width, height)));
}
