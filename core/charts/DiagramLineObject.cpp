#include "charts/DiagramLineObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramObjectConfigurationSource.h"

#include "VTGeometryHelper.h"

#include "layers/LayerAction.h"

#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <cmath>
#include <numbers>

// ---- Segment layer ----

DiagramLineObjectSegmentLayer::DiagramLineObjectSegmentLayer()
{
    setDelegate(this);
}

DiagramLineObjectSegmentLayer::~DiagramLineObjectSegmentLayer()
{
    setDelegate(nullptr);
    if (m_startArrow)
        m_startArrow->setDelegate(nullptr);
    if (m_endArrow)
        m_endArrow->setDelegate(nullptr);
}

std::shared_ptr<LayerAction> DiagramLineObjectSegmentLayer::actionForLayer(Layer*, const QString&)
{
    return LayerAction::null();
}

std::shared_ptr<Layer> DiagramLineObjectSegmentLayer::makeArrow(bool start)
{
    auto arrow = Layer::layer();
    arrow->setAnchorPoint(QPointF(1.0, 0.5));
    arrow->setDelegate(this);
    arrow->setBounds(QRectF(0, 0, 100, 100));
    arrow->setNeedsDisplayOnBoundsChange(true);
    if (start)
        arrow->setTransform(QTransform().rotateRadians(std::numbers::pi));
    else
        arrow->setAutoresizingMask(Layer::MaxXMargin);
    arrow->setNeedsDisplay();
    addSublayer(arrow);
    return arrow;
}

void DiagramLineObjectSegmentLayer::setStartArrowSize(float size)
{
    m_startArrowSize = size;
    if (size <= 0) {
        if (m_startArrow) {
            m_startArrow->setDelegate(nullptr);
            m_startArrow->removeFromSuperlayer();
            m_startArrow.reset();
        }
        return;
    }
    if (!m_startArrow)
        m_startArrow = makeArrow(true);
    m_startArrow->setBounds(QRectF(0, 0, size, size));
    m_startArrow->setPosition(QPointF(0, bounds().height() / 2));
}

void DiagramLineObjectSegmentLayer::setEndArrowSize(float size)
{
    m_endArrowSize = size;
    if (size <= 0) {
        if (m_endArrow) {
            m_endArrow->setDelegate(nullptr);
            m_endArrow->removeFromSuperlayer();
            m_endArrow.reset();
        }
        return;
    }
    if (!m_endArrow)
        m_endArrow = makeArrow(false);
    m_endArrow->setBounds(QRectF(0, 0, size, size));
    m_endArrow->setPosition(QPointF(bounds().width(), bounds().height() / 2));
}

void DiagramLineObjectSegmentLayer::drawLayer(Layer* layer, QPainter* context)
{
    if (layer == this)
        return;
    const QRectF b = layer->bounds();
    QPainterPath triangle;
    triangle.moveTo(b.x(), b.y());
    triangle.lineTo(b.x(), b.y() + b.height());
    triangle.lineTo(b.x() + b.width(), b.y() + b.height() / 2);
    triangle.closeSubpath();
    context->fillPath(triangle, Qt::black);
}

// ---- Line object ----

DiagramLineObject::DiagramLineObject() = default;

DiagramLineObject::~DiagramLineObject()
{
    removeAllLineSegements();
}

QString DiagramLineObject::diagramClassName() const
{
    return QStringLiteral("DiagramLineObject");
}

void DiagramLineObject::addFromPoint(const QPointF& point)
{
    m_fromPoints.append(point);
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::addToPoint(const QPointF& point)
{
    m_toPoints.append(point);
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::setFromPoints(const QList<QPointF>& points)
{
    m_fromPoints = points;
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::setToPoints(const QList<QPointF>& points)
{
    m_toPoints = points;
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::replaceFromPointAtIndex(qsizetype index, const QPointF& point)
{
    if (index < 0 || index >= m_fromPoints.size())
        return;
    m_fromPoints[index] = point;
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::replaceToPointAtIndex(qsizetype index, const QPointF& point)
{
    if (index < 0 || index >= m_toPoints.size())
        return;
    m_toPoints[index] = point;
    m_cachedBounds.setWidth(-1);
    objectPropertiesDidChange();
}

void DiagramLineObject::setHasArrowAtFromPointIndex(qint64 index)
{
    if (!m_fromPointArrowIndexes)
        m_fromPointArrowIndexes.emplace();
    m_fromPointArrowIndexes->insert(index);
}

void DiagramLineObject::setHasArrowAtToPointIndex(qint64 index)
{
    if (!m_toPointArrowIndexes)
        m_toPointArrowIndexes.emplace();
    m_toPointArrowIndexes->insert(index);
}

void DiagramLineObject::setArrowIndexes(std::optional<IndexSet> from, std::optional<IndexSet> to)
{
    m_fromPointArrowIndexes = std::move(from);
    m_toPointArrowIndexes = std::move(to);
}

void DiagramLineObject::setLineWidth(float width)
{
    if (m_lineWidth == width)
        return;
    m_lineWidth = width;
    objectPropertiesDidChange();
}

void DiagramLineObject::setArrowWidthMultiplicator(float multiplicator)
{
    if (m_arrowWidthMultiplicator == multiplicator)
        return;
    m_arrowWidthMultiplicator = multiplicator;
    objectPropertiesDidChange();
}

void DiagramLineObject::setLineColor(const QColor& color)
{
    if (m_lineColor == color)
        return;
    m_lineColor = color;
    objectPropertiesDidChange();
}

void DiagramLineObject::setLineMode(qint32 mode)
{
    if (m_lineMode == mode)
        return;
    m_lineMode = mode;
    objectPropertiesDidChange();
}

float DiagramLineObject::zoomedLineWidth() const
{
    const BaseDiagramObjectLayer* layer = usedLayer();
    const float zoom = (layer && layer->usedZoomFactor() > 0) ? layer->usedZoomFactor() : 1.0f;
    return std::max(0.25f, m_lineWidth * zoom);
}

QSet<QString> DiagramLineObject::usedDiagramObjectConfigurationKeys()
{
    return {QStringLiteral("diagramLineObject")};
}

QVariantMap DiagramLineObject::defaultDiagramObjectConfigurationForKey(const QString& key)
{
    if (key == QLatin1String("diagramLineObject"))
        return {{QStringLiteral("lineMode"), 1}};
    return BaseDiagramObject::defaultDiagramObjectConfigurationForKey(key);
}

void DiagramLineObject::configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator)
{
    BaseDiagramObject::configureObjectWithDiagramObjectConfigurationFromGenerator(generator);
    if (!generator)
        return;
    setLineMode(generator->diagramObjectConfigurationForKey(QStringLiteral("diagramLineObject"))
                    .value(QStringLiteral("lineMode"))
                    .toInt());
}

void DiagramLineObject::moveObjectByDelta(const QPointF& delta)
{
    for (QPointF& p : m_fromPoints)
        p += delta;
    for (QPointF& p : m_toPoints)
        p += delta;
    // Stale bounds would place the moved line where it was.
    m_cachedBounds.setWidth(-1);
}

QRectF DiagramLineObject::bounds() const
{
    if (m_cachedBounds.width() != -1)
        return m_cachedBounds;
    if (m_fromPoints.isEmpty() || m_toPoints.isEmpty())
        return BaseDiagramObject::bounds();
    double left = m_fromPoints.first().x(), bottom = m_fromPoints.first().y();
    double right = left + 1, top = bottom + 1;
    const auto extend = [&](const QPointF& p) {
        left = std::min(left, p.x());
        bottom = std::min(bottom, p.y());
        right = std::max(right, p.x() + 1);
        top = std::max(top, p.y() + 1);
    };
    for (const QPointF& p : m_fromPoints)
        extend(p);
    for (const QPointF& p : m_toPoints)
        extend(p);
    m_cachedBounds = QRectF(left, bottom, right - left, top - bottom);
    return m_cachedBounds;
}

QSizeF DiagramLineObject::contentSize() const
{
    return bounds().size();
}

QList<QPointF> DiagramLineObject::linePointsForCurrentLineModeAndArrowIndexes(std::optional<IndexSet>* arrowIndexes) const
{
    QList<QPointF> result;
    std::optional<IndexSet> marks;
    if (m_fromPointArrowIndexes || m_toPointArrowIndexes)
        marks.emplace();
    const auto finish = [&]() {
        if (arrowIndexes)
            *arrowIndexes = marks;
        return result;
    };
    if (m_fromPoints.isEmpty() || m_toPoints.isEmpty())
        return finish();

    const auto addFrom = [&](qsizetype k) {
        if (m_fromPointArrowIndexes && m_fromPointArrowIndexes->contains(k))
            marks->insert(result.size());
        result.append(m_fromPoints[k]);
    };
    const auto addTo = [&](qsizetype k) {
        if (m_toPointArrowIndexes && m_toPointArrowIndexes->contains(k))
            marks->insert(result.size());
        result.append(m_toPoints[k]);
    };
    const QRectF b = bounds();
    const double X = b.x(), Y = b.y(), W = b.width(), H = b.height();

    switch (m_lineMode) {
    case DiagramLineObject_LineMode_Straight:
        if (m_fromPoints.size() == 1 && m_toPoints.size() == 1) {
            addFrom(0);
            addTo(0);
        } else {
            const QPointF c(X + W / 2, Y + H / 2);
            for (qsizetype k = 0; k < m_fromPoints.size(); ++k) {
                result.append(c);
                addFrom(k);
            }
            for (qsizetype k = 0; k < m_toPoints.size(); ++k) {
                result.append(c);
                addTo(k);
            }
        }
        break;
    case DiagramLineObject_LineMode_Angled:
    case DiagramLineObject_LineMode_Adjusted_Horizontal:
    case DiagramLineObject_LineMode_Adjusted_Vertical: {
        const bool vertical = m_lineMode != DiagramLineObject_LineMode_Adjusted_Vertical;
        const double extent = vertical ? H : W;
        if (extent <= 2.0) {
            addFrom(0);
            addTo(0);
            break;
        }
        const auto along = [vertical](const QPointF& p) { return float(vertical ? p.x() : p.y()); };
        float fMin = along(m_fromPoints.first()), fMax = fMin;
        for (const QPointF& p : m_fromPoints) {
            fMin = std::min(fMin, along(p));
            fMax = std::max(fMax, along(p));
        }
        float tMin = along(m_toPoints.first()), tMax = tMin;
        for (const QPointF& p : m_toPoints) {
            tMin = std::min(tMin, along(p));
            tMax = std::max(tMax, along(p));
        }
        double m;
        if (fMin > tMax)
            m = (double(fMin) + tMax) / 2;
        else if (tMin > fMax)
            m = (double(tMin) + fMax) / 2;
        else
            m = vertical ? X + W / 2 : Y + H / 2;
        const auto trunkPoint = [&](const QPointF& p) { return vertical ? QPointF(m, p.y()) : QPointF(p.x(), m); };
        for (qsizetype k = 0; k < m_fromPoints.size(); ++k) {
            addFrom(k);
            result.append(trunkPoint(m_fromPoints[k]));
        }
        for (qsizetype k = 0; k < m_toPoints.size(); ++k) {
            addTo(k);
            result.append(trunkPoint(m_toPoints[k]));
        }
        if (vertical) {
            result.append(QPointF(m, Y));
            result.append(QPointF(m, Y + H));
        } else {
            result.append(QPointF(X, m));
            result.append(QPointF(X + W, m));
        }
        break;
    }
    case DiagramLineObject_LineMode_Adjusted_HorizontalLShaped:
    case DiagramLineObject_LineMode_Adjusted_VerticalLShaped: {
        const bool horizontal = m_lineMode == DiagramLineObject_LineMode_Adjusted_HorizontalLShaped;
        if (m_fromPoints.size() != 1) {
            qWarning().noquote() << (horizontal ? QStringLiteral("DiagramLineObject_LineMode_Adjusted_HorizontalLShaped for line with more than one from point")
                                                : QStringLiteral("DiagramLineObject_LineMode_Adjusted_VerticalLShaped for line with more than one from point"));
            return finish();
        }
        const QPointF f = m_fromPoints.first();
        for (qsizetype k = 0; k < m_toPoints.size(); ++k) {
            addTo(k);
            result.append(horizontal ? QPointF(m_toPoints[k].x(), f.y()) : QPointF(f.x(), m_toPoints[k].y()));
        }
        result.append(horizontal ? QPointF(X, f.y()) : QPointF(f.x(), Y));
        if (m_fromPointArrowIndexes && m_fromPointArrowIndexes->contains(0))
            marks->insert(result.size());
        result.append(horizontal ? QPointF(X + W, f.y()) : QPointF(f.x(), Y + H));
        break;
    }
    default:
        break;
    }
    return finish();
}

// ---- On screen ----

void DiagramLineObject::updateLayerForZoomFactor(float zoom, bool changed)
{
    BaseDiagramObject::updateLayerForZoomFactor(zoom, changed);
    if (changed)
        m_cachedBounds.setWidth(-1);
    BaseDiagramObjectLayer* layer = usedLayer();
    if (!layer)
        return;
    if (zoom > 0.0f && zoom != layer->usedZoomFactor()) {
        layer->setUsedZoomFactor(zoom);
    } else if (!changed) {
        return;
    } else if (zoom > 0.0f) {
        layer->setUsedZoomFactor(zoom);
    }
    const QRectF frame = VTGeometryHelper::roundRect(VTGeometryHelper::scaleRect(bounds(), layer->usedZoomFactor()));
    if (layer->frame() != frame)
        layer->setFrame(frame);
    redisplayLayerIfVisible();
    for (const auto& segment : m_arrayForLineSegments)
        segment->setBackgroundColor(m_lineColor);
}

void DiagramLineObject::displayLayer()
{
    BaseDiagramObjectLayer* layer = usedLayer();
    if (layer && !m_layerCurrentlyHasContents) {
        const float z = layer->usedZoomFactor();
        const QPointF origin = layer->frame().topLeft();
        std::optional<IndexSet> arrows;
        const QList<QPointF> points = linePointsForCurrentLineModeAndArrowIndexes(&arrows);
        const float arrowSize = m_lineWidth * m_arrowWidthMultiplicator * z;
        for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
            const std::size_t index = std::size_t(i / 2);
            addLineSegmentAtIndex(index, points[i] * z - origin, points[i + 1] * z - origin);
            DiagramLineObjectSegmentLayer* segment = m_arrayForLineSegments[index].get();
            const float limit = float(segment->bounds().width());
            segment->setStartArrowSize(arrows && arrows->contains(i) ? std::min(arrowSize, limit) : 0.0f);
            segment->setEndArrowSize(arrows && arrows->contains(i + 1) ? std::min(arrowSize, limit) : 0.0f);
        }
        removeAllLineSegementsFromIndex(std::size_t(points.size() / 2));
    }
    BaseDiagramObject::displayLayer();
}

void DiagramLineObject::discardLayerContents()
{
    if (m_layerCurrentlyHasContents)
        removeAllLineSegements();
    BaseDiagramObject::discardLayerContents();
}

void DiagramLineObject::addLineSegmentAtIndex(std::size_t index, const QPointF& from, const QPointF& to)
{
    BaseDiagramObjectLayer* layer = usedLayer();
    while (m_arrayForLineSegments.size() <= index) {
        auto segment = std::make_shared<DiagramLineObjectSegmentLayer>();
        m_arrayForLineSegments.push_back(segment);
        if (layer)
            layer->addSublayer(segment);
    }
    DiagramLineObjectSegmentLayer* segment = m_arrayForLineSegments[index].get();
    const double w = zoomedLineWidth();
    const double d = std::hypot(to.x() - from.x(), to.y() - from.y());
    const double length = float(d + w / 2);
    segment->setBounds(QRectF(0, 0, length, w));
    segment->setAnchorPoint(QPointF(length > 0 ? w / 2.4 / length : 0.0, 0.5));
    segment->setPosition(from);
    segment->setTransform(QTransform().rotateRadians(VTGeometryHelper::angleOfRay(to - from)));
    segment->setBackgroundColor(m_lineColor);
}

void DiagramLineObject::removeAllLineSegementsFromIndex(std::size_t index)
{
    while (m_arrayForLineSegments.size() > index) {
        m_arrayForLineSegments.back()->removeFromSuperlayer();
        m_arrayForLineSegments.pop_back();
    }
}

void DiagramLineObject::removeAllLineSegements()
{
    removeAllLineSegementsFromIndex(0);
}

// ---- Output ----

void DiagramLineObject::drawArrowAtPoint(const QPointF& tip, const QPointF& from, QPainter* context) const
{
    const double a = double(m_lineWidth) * m_arrowWidthMultiplicator;
    context->save();
    context->translate(tip);
    context->rotate(qRadiansToDegrees(double(VTGeometryHelper::angleOfRay(tip - from))));
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(-a, -a / 2);
    triangle.lineTo(-a, a / 2);
    triangle.closeSubpath();
    context->fillPath(triangle, m_lineColor);
    context->restore();
}

QList<QPainterPath> DiagramLineObject::outputPaths(std::vector<std::pair<QPointF, QPointF>>* arrows) const
{
    std::optional<IndexSet> marks;
    const QList<QPointF> points = linePointsForCurrentLineModeAndArrowIndexes(&marks);
    // Content space is flipped once by drawObjectWithMode; this undoes it so points land in chart space.
    const double height = bounds().height();
    const auto place = [height](const QPointF& p) {
        return QPointF(std::round(float(p.x())), std::round(float(height - p.y())));
    };
    QList<QPainterPath> paths;
    QPainterPath path;
    for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
        const QPointF start = place(points[i]);
        const QPointF end = place(points[i + 1]);
        if (i > 0 && points[i] == points[i - 1]) {
            path.lineTo(end);
        } else {
            if (!path.isEmpty())
                paths.append(path);
            path = QPainterPath(start);
            path.lineTo(end);
            if (arrows && marks && marks->contains(i))
                arrows->emplace_back(start, end);
        }
        if (arrows && marks && marks->contains(i + 1))
            arrows->emplace_back(end, start);
    }
    if (!path.isEmpty())
        paths.append(path);
    return paths;
}

void DiagramLineObject::drawContentWithMode(int mode, float, QPainter* context)
{
    if (mode != 2 && mode != 3)
        return;
    std::vector<std::pair<QPointF, QPointF>> arrows; // tip, the point it comes from
    const QList<QPainterPath> paths = outputPaths(&arrows);
    QPen pen(m_lineColor, m_lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    context->save();
    context->setPen(pen);
    context->setBrush(Qt::NoBrush);
    for (const QPainterPath& path : paths)
        context->drawPath(path);
    context->restore();
    for (const auto& [tip, from] : arrows)
        drawArrowAtPoint(tip, from, context);
}

QString DiagramLineObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorLineObjectView");
}

// ---- Editing ----

int DiagramLineObject::editHandlesCount() const
{
    return int(m_fromPoints.size() + m_toPoints.size());
}

QPointF DiagramLineObject::editPositionOfHandleAtIndex(int index) const
{
    if (index >= 0 && index < m_fromPoints.size())
        return m_fromPoints[index];
    const qsizetype k = index - m_fromPoints.size();
    if (k >= 0 && k < m_toPoints.size())
        return m_toPoints[k];
    return {0, 0};
}

void DiagramLineObject::editBeginDraggingAtPoint(const QPointF&)
{
    m_editOriginalFromPointForDrag = m_fromPoints.isEmpty() ? QPointF() : m_fromPoints.last();
}

void DiagramLineObject::editObjectDraggedFromPoint(const QPointF& from, const QPointF& to)
{
    const QPointF now = m_fromPoints.isEmpty() ? QPointF() : m_fromPoints.last();
    const QPointF delta = (to - from) - (now - m_editOriginalFromPointForDrag);
    QList<QPointF> f = m_fromPoints, t = m_toPoints;
    for (QPointF& p : f)
        p += delta;
    for (QPointF& p : t)
        p += delta;
    setFromPoints(f);
    setToPoints(t);
}

void DiagramLineObject::editBeginDragginHandleAtIndex(int index, const QPointF&)
{
    m_editDraggedHandle = index;
    m_editOriginalOriginForHandleDrag = editPositionOfHandleAtIndex(index);
}

void DiagramLineObject::editHandleDraggedWithIndex(int index, const QPointF& from, const QPointF& to)
{
    const QPointF p = m_editOriginalOriginForHandleDrag + (to - from);
    if (index < m_fromPoints.size())
        replaceFromPointAtIndex(index, p);
    else
        replaceToPointAtIndex(index - m_fromPoints.size(), p);
}
