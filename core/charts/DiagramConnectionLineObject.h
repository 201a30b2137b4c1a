#pragma once

#include "charts/DiagramLineObject.h"

// A line from one group of chart objects to another (a child's box to its parents' boxes). Its
// points are the docking points its objects give for it, refreshed whenever one of them changes; it
// listens to its container and leaves it when either group becomes empty.
class DiagramConnectionLineObject : public DiagramLineObject
{
public:
    DiagramConnectionLineObject() = default;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] const QList<BaseDiagramObject*>& fromObjects() const { return m_fromObjects; }
    [[nodiscard]] const QList<BaseDiagramObject*>& toObjects() const { return m_toObjects; }
    void addFromObject(BaseDiagramObject* object);
    void addToObject(BaseDiagramObject* object);
    void setFromObjects(const QList<BaseDiagramObject*>& objects);
    void setToObjects(const QList<BaseDiagramObject*>& objects);
    [[nodiscard]] qint32 fromObjectConnectionPointMode() const { return m_fromObjectConnectionPointMode; }
    void setFromObjectConnectionPointMode(qint32 mode);
    [[nodiscard]] qint32 toObjectConnectionPointMode() const { return m_toObjectConnectionPointMode; }
    void setToObjectConnectionPointMode(qint32 mode);

    // The info a generator looks a line up by.
    [[nodiscard]] static DiagramComparisonInfo comparisonInfoFor(const QList<BaseDiagramObject*>& from,
                                                                 const QList<BaseDiagramObject*>& to);
    DiagramComparisonInfo comparisonInfo() const override;
    bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const override;
    bool shouldRegisterAsDelegateInContainer() const override { return true; }
    void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator) override;
    void moveObjectByDelta(const QPointF&) override {}
    void updateLayerForZoomFactor(float zoom, bool andForChangedProperties) override;

    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override;
    void objectWillBeDeleted(BaseDiagramObject* object) override;

    bool editIsHandleAtIndexEnabled(int) const override { return false; }
    void editBeginDraggingAtPoint(const QPointF&) override {}
    void editObjectDraggedFromPoint(const QPointF&, const QPointF&) override {}
    void editEndDragging() override {}

private:
    void setObjects(QList<BaseDiagramObject*>& list, const QList<BaseDiagramObject*>& objects);
    void dockPoints(const QList<BaseDiagramObject*>& objects, QList<QPointF>& points, qint32 mode);

    // Objects of the same container (not owned; a deleted object is dropped from the lists first).
    QList<BaseDiagramObject*> m_fromObjects;
    QList<BaseDiagramObject*> m_toObjects;
    qint32 m_fromObjectConnectionPointMode = 1;
    qint32 m_toObjectConnectionPointMode = 0;
};
