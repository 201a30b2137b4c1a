#pragma once

#include "charts/BaseDiagramObject.h"

// A chart object placed by an unrotated frame (chart coordinates, y up) turned about its centre by
// `rotation` degrees (positive: clockwise on the chart), with four resize handles for the editor:
// 0 lower left, 1 lower right, 2 upper left, 3 upper right.
class BaseDiagramFrameObject : public BaseDiagramObject
{
public:
    BaseDiagramFrameObject() = default;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    [[nodiscard]] float rotation() const { return m_rotation; }
    void setRotation(float rotation);

    QSizeF contentSize() const override { return m_frame.size(); }
    virtual void scaleFitContent() {}
    [[nodiscard]] virtual QSizeF minFrameSize() const { return {50, 20}; }
    [[nodiscard]] virtual QSizeF maxFrameSize() const { return {100000, 100000}; }
    void moveObjectByDelta(const QPointF& delta) override;
    QTransform affineTransformForViewDrawing() const override;
    QRectF bounds() const override;
    void updateLayerForZoomFactor(float zoom, bool andForChangedProperties) override;

    // Editing
    int editHandlesCount() const override { return 4; }
    [[nodiscard]] QPointF editPositionInRect(const QRectF& rect, int ofHandleAtIndex, bool rotated) const;
    [[nodiscard]] QPointF editPositionOfHandleAtIndex(int index, bool rotated) const;
    QPointF editPositionOfHandleAtIndex(int index) const override;
    void editBeginDraggingAtPoint(const QPointF& point) override;
    void editObjectDraggedFromPoint(const QPointF& from, const QPointF& toPoint) override;
    void editBeginDragginHandleAtIndex(int index, const QPointF& atPoint) override;
    void editHandleDraggedWithIndex(int index, const QPointF& fromPoint, const QPointF& toPoint) override;

private:
    QRectF m_frame;
    float m_rotation = 0.0f;
    QPointF m_editOriginalOriginForDrag;
    QPointF m_editOriginalOppositeHandlePointForHandleMove;
    QPointF m_editOriginalHandlePointForHandleMove;
    QRectF m_editOriginalFrameForHandleMove;
};
