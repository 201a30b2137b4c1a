#include "charts/DiagramConnectionLineObject.h"

#include "charts/DiagramConnectionLineObjectProtocol.h"
#include "charts/DiagramObjectsContainer.h"

QString DiagramConnectionLineObject::diagramClassName() const
{
    return QStringLiteral("DiagramConnectionLineObject");
}

DiagramComparisonInfo DiagramConnectionLineObject::comparisonInfoFor(const QList<BaseDiagramObject*>& from,
                                                                     const QList<BaseDiagramObject*>& to)
{
    QList<const void*> f, t;
    f.reserve(from.size());
    t.reserve(to.size());
    for (BaseDiagramObject* o : from)
        f.append(o);
    for (BaseDiagramObject* o : to)
        t.append(o);
    return DiagramComparisonInfo::forConnection(std::move(f), std::move(t));
}

DiagramComparisonInfo DiagramConnectionLineObject::comparisonInfo() const
{
    return comparisonInfoFor(m_fromObjects, m_toObjects);
}

bool DiagramConnectionLineObject::isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const
{
    return info.tag == 0 && !info.isNull() && info == comparisonInfo();
}

void DiagramConnectionLineObject::setObjects(QList<BaseDiagramObject*>& list, const QList<BaseDiagramObject*>& objects)
{
    comparisonInfoWillChange();
    list = objects;
    comparisonInfoDidChange();
    objectPropertiesDidChange();
}

void DiagramConnectionLineObject::addFromObject(BaseDiagramObject* object)
{
    QList<BaseDiagramObject*> list = m_fromObjects;
    list.append(object);
    setObjects(m_fromObjects, list);
}

void DiagramConnectionLineObject::addToObject(BaseDiagramObject* object)
{
    QList<BaseDiagramObject*> list = m_toObjects;
    list.append(object);
    setObjects(m_toObjects, list);
}

void DiagramConnectionLineObject::setFromObjects(const QList<BaseDiagramObject*>& objects)
{
    setObjects(m_fromObjects, objects);
}

void DiagramConnectionLineObject::setToObjects(const QList<BaseDiagramObject*>& objects)
{
    setObjects(m_toObjects, objects);
}

void DiagramConnectionLineObject::setFromObjectConnectionPointMode(qint32 mode)
{
    if (m_fromObjectConnectionPointMode == mode)
        return;
    willChangeValueForKey(QStringLiteral("fromObjectConnectionPointMode"));
    m_fromObjectConnectionPointMode = mode;
    didChangeValueForKey(QStringLiteral("fromObjectConnectionPointMode"));
    objectPropertiesDidChange();
}

void DiagramConnectionLineObject::setToObjectConnectionPointMode(qint32 mode)
{
    if (m_toObjectConnectionPointMode == mode)
        return;
    willChangeValueForKey(QStringLiteral("toObjectConnectionPointMode"));
    m_toObjectConnectionPointMode = mode;
    didChangeValueForKey(QStringLiteral("toObjectConnectionPointMode"));
    objectPropertiesDidChange();
}

void DiagramConnectionLineObject::configureObjectWithDiagramObjectConfigurationFromGenerator(
    DiagramObjectConfigurationSource* generator)
{
    DiagramLineObject::configureObjectWithDiagramObjectConfigurationFromGenerator(generator);
    if (lineMode() != DiagramLineObject_LineMode_Angled)
        return;
    const qint32 f = m_fromObjectConnectionPointMode;
    const qint32 t = m_toObjectConnectionPointMode;
    const auto side = [](qint32 m) { return m == 0 || m == 1; };
    const auto lowerOrUpper = [](qint32 m) { return m == 2 || m == 3 || m == 4; };
    qint32 mode = DiagramLineObject_LineMode_Angled;
    if ((f == 0 && t == 1) || (f == 1 && t == 0))
        mode = DiagramLineObject_LineMode_Adjusted_Horizontal;
    else if (side(f) && lowerOrUpper(t))
        mode = DiagramLineObject_LineMode_Adjusted_HorizontalLShaped;
    else if (lowerOrUpper(f) && side(t))
        mode = DiagramLineObject_LineMode_Adjusted_VerticalLShaped;
    else if ((f == 3 && t == 4) || (f == 4 && t == 3))
        mode = DiagramLineObject_LineMode_Adjusted_Vertical;
    setLineMode(mode);
}

void DiagramConnectionLineObject::dockPoints(const QList<BaseDiagramObject*>& objects, QList<QPointF>& points, qint32 mode)
{
    for (qsizetype k = 0; k < objects.size(); ++k) {
        const auto* dock = dynamic_cast<const DiagramConnectionLineObjectProtocol*>(objects[k]);
        const QPointF p = dock ? dock->dockingPointForConnectionLine(this, mode) : QPointF();
        if (k >= points.size())
            points.append(p);
        else if (points[k] != p)
            points[k] = p;
    }
    while (points.size() > objects.size())
        points.removeLast();
}

void DiagramConnectionLineObject::updateLayerForZoomFactor(float zoom, bool changed)
{
    if (changed && !m_fromObjects.isEmpty() && !m_toObjects.isEmpty()) {
        dockPoints(m_fromObjects, mutableFromPoints(), m_fromObjectConnectionPointMode);
        dockPoints(m_toObjects, mutableToPoints(), m_toObjectConnectionPointMode);
    }
    DiagramLineObject::updateLayerForZoomFactor(zoom, changed);
}

void DiagramConnectionLineObject::objectsPropertiesDidChange(const DiagramObjectSet& objects)
{
    for (BaseDiagramObject* o : std::as_const(m_fromObjects)) {
        if (objects.contains(o))
            return updateLayerForZoomFactor(0.0f, true);
    }
    for (BaseDiagramObject* o : std::as_const(m_toObjects)) {
        if (objects.contains(o))
            return updateLayerForZoomFactor(0.0f, true);
    }
}

void DiagramConnectionLineObject::objectWillBeDeleted(BaseDiagramObject* object)
{
    if (object == this)
        return;
    if (!m_fromObjects.contains(object) && !m_toObjects.contains(object))
        return;
    comparisonInfoWillChange();
    m_fromObjects.removeAll(object);
    m_toObjects.removeAll(object);
    comparisonInfoDidChange();
    if (!m_fromObjects.isEmpty() && !m_toObjects.isEmpty()) {
        objectPropertiesDidChange();
    } else if (DiagramObjectsContainer* host = hostObjectsContainer()) {
        host->removeDiagramObject(this);
    }
}
