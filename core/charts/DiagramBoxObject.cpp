#include "charts/DiagramBoxObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramLineObject.h"

#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTColorsHelper.h"
#include "VTGeometryHelper.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor& opaqueWhite()
{
    static const QColor white = QColor::fromRgbF(1, 1, 1, 1);
    return white;
}

const QColor& opaqueBlack()
{
    static const QColor black = QColor::fromRgbF(0, 0, 0, 1);
    return black;
}

} // namespace

void DiagramBoxObject::strokePath(QPainter* context, const QPainterPath& path, const QPen& pen)
{
    // Only the pen and brush change: putting them back spares saving the whole painter state.
    const QPen previousPen = context->pen();
    const QBrush previousBrush = context->brush();
    context->setPen(pen);
    context->setBrush(Qt::NoBrush);
    context->drawPath(path);
    context->setPen(previousPen);
    context->setBrush(previousBrush);
}

QString DiagramBoxObject::diagramClassName() const
{
    return QStringLiteral("DiagramBoxObject");
}

void DiagramBoxObject::setBackgroundColor(const QColor& color)
{
    if (m_backgroundColor == color)
        return;
    willChangeValueForKey(QStringLiteral("backgroundColor"));
    m_backgroundColor = color;
    didChangeValueForKey(QStringLiteral("backgroundColor"));
    objectPropertiesDidChange();
}

void DiagramBoxObject::setBackgroundColorOpacity(float opacity)
{
    if (m_backgroundColorOpacity == opacity)
        return;
    willChangeValueForKey(QStringLiteral("backgroundColorOpacity"));
    m_backgroundColorOpacity = opacity;
    didChangeValueForKey(QStringLiteral("backgroundColorOpacity"));
    objectPropertiesDidChange();
}

void DiagramBoxObject::setBackgroundMode(qint32 mode)
{
    if (m_backgroundMode == mode)
        return;
    willChangeValueForKey(QStringLiteral("backgroundMode"));
    m_backgroundMode = mode;
    didChangeValueForKey(QStringLiteral("backgroundMode"));
    objectPropertiesDidChange();
}

void DiagramBoxObject::setCornerRadius(qint32 radius)
{
    if (m_cornerRadius == radius)
        return;
    willChangeValueForKey(QStringLiteral("cornerRadius"));
    m_cornerRadius = radius;
    didChangeValueForKey(QStringLiteral("cornerRadius"));
    objectPropertiesDidChange();
}

void DiagramBoxObject::setBorderColor(const QColor& color)
{
    if (m_borderColor == color)
        return;
    willChangeValueForKey(QStringLiteral("borderColor"));
    m_borderColor = color;
    didChangeValueForKey(QStringLiteral("borderColor"));
    objectPropertiesDidChange();
}

void DiagramBoxObject::setBorderWidth(float width)
{
    if (m_borderWidth == width)
        return;
    willChangeValueForKey(QStringLiteral("borderWidth"));
    m_borderWidth = width;
    didChangeValueForKey(QStringLiteral("borderWidth"));
    objectPropertiesDidChange();
}

QColor DiagramBoxObject::fadedBackgroundColorWithBackgroundOpacity() const
{
    if (m_backgroundColorOpacity < 1.0f)
        return VTColorsHelper::plattformColor(m_backgroundColor, opaqueWhite(), 1.0f - m_backgroundColorOpacity);
    return m_backgroundColor;
}

bool DiagramBoxObject::needsDrawCallForLayer() const
{
    const BaseDiagramObjectLayer* layer = usedLayer();
    return layer && layer->usedZoomFactor() > 0.2f;
}

void DiagramBoxObject::drawBackgroundWithMode(int, float, QPainter* context)
{
    const double w = frame().width();
    const double h = frame().height();
    const QColor c = fadedBackgroundColorWithBackgroundOpacity();
    if (!c.isValid())
        return;
    const QRectF r(0, 0, w, h - m_bottomPadding);
    QPainterPath path;
    VTCGContextPathHelper::appendRoundRectPathInCGContext(path, r, float(m_cornerRadius));
    switch (m_backgroundMode) {
    case 0:
        fillShapeInBand(context, path, r, c);
        break;
    case 1:
        fillShapeInBand(context, path, r, c, {c, VTColorsHelper::plattformColor(c, opaqueBlack(), 0.25f)});
        break;
    case 2:
        fillShapeInBand(context, path, r, c, VTCGContextDrawingHelper::glossyGradientColors(c, 1.0f, true),
                        {0.0, 0.499, 0.501, 1.0});
        break;
    default:
        break;
    }
}

void DiagramBoxObject::fillShapeInBand(QPainter* context, const QPainterPath& shape, const QRectF& band,
                                       const QColor& solid, const QList<QColor>& colors, const QVariantList& locations)
{
    const QPointF from = band.topLeft(), to = band.bottomLeft();
    // Where the band's edges fall on pixel edges, filling the shape gives the pixels of a fill
    // clipped to it, for much less than clipping costs. Elsewhere the clipped fill stays: its edge
    // pixels differ a little.
    const QTransform t = context->combinedTransform();
    const QRectF device = t.mapRect(band);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (t.type() > QTransform::TxScale || !whole(device.left()) || !whole(device.top()) || !whole(device.right())
        || !whole(device.bottom())) {
        context->save();
        context->setClipPath(shape, Qt::IntersectClip);
        if (colors.isEmpty())
            context->fillRect(band, solid);
        else
            VTCGContextDrawingHelper::drawGradientFromPoint(from, to, colors, locations, context);
        context->restore();
        return;
    }
    const bool within = band.contains(shape.controlPointRect());
    if (!within) {
        context->save();
        context->setClipRect(band, Qt::IntersectClip);
    }
    if (colors.isEmpty())
        context->fillPath(shape, solid);
    else
        VTCGContextDrawingHelper::fillPathWithGradientFromPoint(shape, from, to, colors, locations, context);
    if (!within)
        context->restore();
}

void DiagramBoxObject::drawContentWithMode(int mode, float zoom, QPainter* context)
{
    const double w = frame().width();
    const double h = frame().height();
    if (w == 0 || h == 0)
        return;
    drawBackgroundWithMode(mode, zoom, context);
    if (m_borderWidth > 0 && m_borderColor.isValid()) {
        const double bw = m_borderWidth;
        QPainterPath path;
        VTCGContextPathHelper::appendRoundRectPathInCGContext(
            path, QRectF(bw / 2, bw / 2, w - bw, h - bw - m_bottomPadding), float(std::max(0.0, m_cornerRadius - bw / 2)));
        QPen pen(m_borderColor, bw);
        pen.setJoinStyle(Qt::MiterJoin);
        strokePath(context, path, pen);
    }
}

void DiagramBoxObject::updateLayerForZoomFactor(float zoom, bool changed)
{
    BaseDiagramFrameObject::updateLayerForZoomFactor(zoom, changed);
    BaseDiagramObjectLayer* layer = usedLayer();
    if (!layer)
        return;
    const bool ownBackground = layer->backgroundColor().isValid();
    if (needsDrawCallForLayer()) {
        if (ownBackground || changed) {
            layer->setBackgroundColor(QColor());
            layer->setCornerRadius(0);
            layer->setBorderColor(QColor());
            layer->setBorderWidth(0);
        }
        return;
    }
    if (ownBackground && !changed)
        return;
    const QColor shown = fadedBackgroundColorWithBackgroundOpacity();
    QColor background = shown;
    if (shown.isValid()) {
        if (m_backgroundMode == 1)
            background = VTColorsHelper::plattformColor(shown, opaqueBlack(), 0.125f);
        else if (m_backgroundMode != 0)
            background = VTColorsHelper::plattformColor(shown, opaqueWhite(), 0.125f);
    }
    layer->setBackgroundColor(background);
    const float z = layer->usedZoomFactor();
    layer->setCornerRadius(m_cornerRadius * z);
    if (m_borderWidth > 0 && m_borderColor.isValid()) {
        layer->setBorderColor(m_borderColor);
        layer->setBorderWidth(std::max(0.5, double(m_borderWidth) * z));
    } else if (layer->borderWidth() != 0) {
        layer->setBorderWidth(0);
    }
}

double DiagramBoxObject::lineWidthOf(const DiagramLineObject* line)
{
    return line ? double(line->lineWidth()) : 0.0;
}

QPointF DiagramBoxObject::dockingPointForConnectionLine(const DiagramLineObject* line, int mode) const
{
    const QRectF f = frame();
    const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const double lw = lineWidthOf(line);
    const double r = m_cornerRadius;
    const double bp = m_bottomPadding;
    QPointF p;
    switch (mode) {
    case 0: p = {x + lw, y + h / 2}; break;
    case 1: p = {x + w - lw, y + h / 2}; break;
    case 2: p = {x + r + lw, y + lw + bp}; break;
    case 3: p = {x + w / 2, y + lw}; break;
    case 4: p = {x + w / 2, y + h - lw}; break;
    case 5: p = {x + w - (r + lw), y + lw + bp}; break;
    case 6: p = {x + lw, y + h - (r + lw)}; break;
    case 7: p = {x + w - lw, y + h - (r + lw)}; break;
    case 8: p = {x + w - lw, y + r + lw}; break;
    case 9: p = {x + lw, y + r + lw}; break;
    default: p = {x + w / 2, y + h / 2}; break; // 100 and anything unknown: the centre
    }
    p = VTGeometryHelper::rotatePoint(p, f.center(), -double(rotation()));
    return {std::round(p.x()), std::round(p.y())};
}
