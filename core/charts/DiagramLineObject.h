#pragma once

#include "charts/BaseDiagramObject.h"

#include "layers/Layer.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <set>

// One on-screen segment of a line: a thin rotated rectangle with optional arrowheads at its ends.
class DiagramLineObjectSegmentLayer : public Layer, public LayerDelegate
{
public:
    DiagramLineObjectSegmentLayer();
    ~DiagramLineObjectSegmentLayer() override;

    [[nodiscard]] float startArrowSize() const { return m_startArrowSize; }
    void setStartArrowSize(float size);
    [[nodiscard]] float endArrowSize() const { return m_endArrowSize; }
    void setEndArrowSize(float size);
    [[nodiscard]] Layer* startArrow() const { return m_startArrow.get(); }
    [[nodiscard]] Layer* endArrow() const { return m_endArrow.get(); }

    void drawLayer(Layer* layer, QPainter* context) override;
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;

private:
    std::shared_ptr<Layer> makeArrow(bool start);

    float m_startArrowSize = 0.0f;
    float m_endArrowSize = 0.0f;
    std::shared_ptr<Layer> m_startArrow;
    std::shared_ptr<Layer> m_endArrow;
};

// A poly-line from a set of "from" points to a set of "to" points (chart coordinates) in one of the
// line modes below, with optional arrowheads. On screen a set of segment layers; in output a path.
class DiagramLineObject : public BaseDiagramObject
{
public:
    enum LineMode : qint32 {
        DiagramLineObject_LineMode_Straight = 0,
        DiagramLineObject_LineMode_Angled = 1,
        DiagramLineObject_LineMode_Adjusted_Horizontal = 2,
        DiagramLineObject_LineMode_Adjusted_Vertical = 3,
        DiagramLineObject_LineMode_Adjusted_HorizontalLShaped = 4,
        DiagramLineObject_LineMode_Adjusted_VerticalLShaped = 5,
    };
    using IndexSet = std::set<qint64>;

    DiagramLineObject();
    ~DiagramLineObject() override;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] const QList<QPointF>& fromPoints() const { return m_fromPoints; }
    [[nodiscard]] const QList<QPointF>& toPoints() const { return m_toPoints; }
    void addFromPoint(const QPointF& point);
    void addToPoint(const QPointF& point);
    void setFromPoints(const QList<QPointF>& points);
    void setToPoints(const QList<QPointF>& points);
    void replaceFromPointAtIndex(qsizetype index, const QPointF& withPoint);
    void replaceToPointAtIndex(qsizetype index, const QPointF& withPoint);
    [[nodiscard]] const std::optional<IndexSet>& fromPointArrowIndexes() const { return m_fromPointArrowIndexes; }
    [[nodiscard]] const std::optional<IndexSet>& toPointArrowIndexes() const { return m_toPointArrowIndexes; }
    void setHasArrowAtFromPointIndex(qint64 index);
    void setHasArrowAtToPointIndex(qint64 index);
    // Restores the arrow sets as stored (archives).
    void setArrowIndexes(std::optional<IndexSet> from, std::optional<IndexSet> to);

    [[nodiscard]] float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float width);
    [[nodiscard]] float arrowWidthMultiplicator() const { return m_arrowWidthMultiplicator; }
    void setArrowWidthMultiplicator(float multiplicator);
    [[nodiscard]] QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    [[nodiscard]] qint32 lineMode() const { return m_lineMode; }
    void setLineMode(qint32 mode);

    [[nodiscard]] float zoomedLineWidth() const;
    // Segment end points in pairs; `arrowIndexes` (when given) gets the positions carrying an arrow,
    // or nullopt when the line has no arrow sets at all.
    [[nodiscard]] QList<QPointF> linePointsForCurrentLineModeAndArrowIndexes(std::optional<IndexSet>* arrowIndexes) const;

    // The stroked paths of output drawing (joined segments share one path), in content coordinates,
    // and the arrows as (tip, the point it comes from).
    [[nodiscard]] QList<QPainterPath> outputPaths(std::vector<std::pair<QPointF, QPointF>>* arrows = nullptr) const;

    [[nodiscard]] const std::vector<std::shared_ptr<DiagramLineObjectSegmentLayer>>& arrayForLineSegments() const
    {
        return m_arrayForLineSegments;
    }

    void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator) override;
    [[nodiscard]] static QSet<QString> usedDiagramObjectConfigurationKeys();
    [[nodiscard]] static QVariantMap defaultDiagramObjectConfigurationForKey(const QString& key);
    void moveObjectByDelta(const QPointF& delta) override;
    QSizeF contentSize() const override;
    QRectF bounds() const override;
    void updateLayerForZoomFactor(float zoom, bool andForChangedProperties) override;
    using BaseDiagramObject::displayLayer;
    void displayLayer() override;
    void discardLayerContents() override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;
    QString classNameForInspectorView() const override;

    int editHandlesCount() const override;
    QPointF editPositionOfHandleAtIndex(int index) const override;
    void editBeginDraggingAtPoint(const QPointF& point) override;
    void editObjectDraggedFromPoint(const QPointF& from, const QPointF& toPoint) override;
    void editBeginDragginHandleAtIndex(int index, const QPointF& atPoint) override;
    void editHandleDraggedWithIndex(int index, const QPointF& fromPoint, const QPointF& toPoint) override;

protected:
    // The point lists without a change report (connection lines re-dock through these).
    QList<QPointF>& mutableFromPoints() { return m_fromPoints; }
    QList<QPointF>& mutableToPoints() { return m_toPoints; }

private:
    void addLineSegmentAtIndex(std::size_t index, const QPointF& fromPoint, const QPointF& toPoint);
    void removeAllLineSegementsFromIndex(std::size_t index);
    void removeAllLineSegements();
    void drawArrowAtPoint(const QPointF& tip, const QPointF& fromPoint, QPainter* context) const;

    QList<QPointF> m_fromPoints;
    QList<QPointF> m_toPoints;
    std::optional<IndexSet> m_fromPointArrowIndexes;
    std::optional<IndexSet> m_toPointArrowIndexes;
    float m_lineWidth = 2.5f;
    float m_arrowWidthMultiplicator = 5.0f;
    QColor m_lineColor = QColor::fromRgbF(0, 0, 0, 1);
    qint32 m_lineMode = DiagramLineObject_LineMode_Angled;
    std::vector<std::shared_ptr<DiagramLineObjectSegmentLayer>> m_arrayForLineSegments;
    mutable QRectF m_cachedBounds{0, 0, -1, 0};
    QPointF m_editOriginalOriginForHandleDrag;
    QPointF m_editOriginalFromPointForDrag;
    QPointF m_editDragStartPoint;
    int m_editDraggedHandle = -1;
};
