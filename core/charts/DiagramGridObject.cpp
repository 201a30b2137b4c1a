#include "charts/DiagramGridObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/ChartLayerSupport.h"
#include "charts/DiagramTextDrawing.h"

#include "VTFontsHelper.h"

#include "layers/TextLayer.h"

#include <QPainter>

#include <cmath>

namespace {

double roundPoint(double v)
{
    return std::round(v);
}

} // namespace

DiagramGridObject::DiagramGridObject()
    : m_gridColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f))
{
}

DiagramGridObject::~DiagramGridObject() = default;

QString DiagramGridObject::diagramClassName() const
{
    return QStringLiteral("DiagramGridObject");
}

void DiagramGridObject::setXLinesCount(qint32 count)
{
    if (m_xLinesCount == count)
        return;
    m_xLinesCount = count;
    objectPropertiesDidChange();
}

void DiagramGridObject::setYLinesCount(qint32 count)
{
    if (m_yLinesCount == count)
        return;
    m_yLinesCount = count;
    objectPropertiesDidChange();
}

void DiagramGridObject::setLeftSpaceForLabels(qint32 space)
{
    if (m_leftSpaceForLabels == space)
        return;
    m_leftSpaceForLabels = space;
    objectPropertiesDidChange();
}

void DiagramGridObject::setBottomSpaceForLabels(qint32 space)
{
    if (m_bottomSpaceForLabels == space)
        return;
    m_bottomSpaceForLabels = space;
    objectPropertiesDidChange();
}

void DiagramGridObject::setGridColor(const QColor& color)
{
    if (m_gridColor == color)
        return;
    m_gridColor = color;
    objectPropertiesDidChange();
}

void DiagramGridObject::setLeftLabelStrings(const std::optional<QStringList>& labels)
{
    if (m_leftLabelStrings == labels)
        return;
    m_leftLabelStrings = labels;
    objectPropertiesDidChange();
}

void DiagramGridObject::setBottomLabelStrings(const std::optional<QStringList>& labels)
{
    if (m_bottomLabelStrings == labels)
        return;
    m_bottomLabelStrings = labels;
    objectPropertiesDidChange();
}

void DiagramGridObject::setBottomLabelsCenteredBetweenGridLines(bool centered)
{
    if (m_bottomLabelsCenteredBetweenGridLines == centered)
        return;
    m_bottomLabelsCenteredBetweenGridLines = centered;
    objectPropertiesDidChange();
}

QString DiagramGridObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorGridObjectView");
}

Layer* DiagramGridObject::lineLayerAt(std::size_t index)
{
    while (m_lineLayers.size() <= index) {
        auto layer = Layer::layer();
        layer->setDelegate(ChartSublayerDelegate::shared());
        usedLayer()->addSublayer(layer);
        m_lineLayers.push_back(layer);
    }
    return m_lineLayers[index].get();
}

TextLayer* DiagramGridObject::textLayerAt(std::vector<std::shared_ptr<TextLayer>>& layers, std::size_t index)
{
    while (layers.size() <= index) {
        auto layer = TextLayer::layer();
        layer->setDelegate(ChartSublayerDelegate::shared());
        layer->setForegroundColor(QColor::fromRgbF(0, 0, 0, 1));
        layer->setTruncationMode(TextLayer::TruncationMode::Middle);
        usedLayer()->addSublayer(layer);
        layers.push_back(layer);
    }
    return layers[index].get();
}

void DiagramGridObject::displayLayer()
{
    BaseDiagramFrameObject::displayLayer();
    BaseDiagramObjectLayer* layer = usedLayer();
    if (!layer)
        return;
    const double z = layer->usedZoomFactor();
    const double w = frame().width();
    const double h = frame().height();
    const double l = m_leftSpaceForLabels;
    const double b = m_bottomSpaceForLabels;
    const double t = std::max(0.25, z);
    const QFont labelFont = VTFontsHelper::defaultPlattformFontOfSize(12);
    const QStringList bottomLabels = m_bottomLabelStrings.value_or(QStringList());
    const QStringList leftLabels = m_leftLabelStrings.value_or(QStringList());

    std::size_t usedLines = 0, usedBottom = 0, usedLeft = 0;
    const qint32 nx = std::max(0, m_xLinesCount);
    if (nx > 0) {
        const float s = float((w - l) / nx * z);
        const qint64 k = std::max<qint64>(1, qint64(5.0f / s));
        for (qint32 i = 0; i <= nx; ++i) {
            Layer* line = lineLayerAt(usedLines++);
            line->setBackgroundColor(m_gridColor);
            line->setFrame(QRectF(roundPoint(l * z + i * s - t / 2), roundPoint(b * z), t, roundPoint((h - b) * z)));
            line->setHidden(i % k != 0);
            if (i < bottomLabels.size()) {
                TextLayer* label = textLayerAt(m_bottomLabelTextLayers, usedBottom++);
                label->setString(bottomLabels[i]);
                label->setFont(labelFont);
                label->setFontSize(12 * z);
                label->setAlignmentMode(TextLayer::AlignmentMode::Center);
                const double x = m_bottomLabelsCenteredBetweenGridLines ? roundPoint(l * z + i * s)
                                                                        : roundPoint(l * z + i * s - s / 2);
                label->setFrame(QRectF(x, 0, roundPoint(s), roundPoint(0.75 * b * z)));
                label->setHidden(!(s > 5));
            }
        }
    }
    const qint32 ny = std::max(0, m_yLinesCount);
    if (ny > 0) {
        const float r = float((h - b) / ny * z);
        const qint64 k = std::max<qint64>(1, qint64(5.0f / r));
        for (qint32 j = 0; j <= ny; ++j) {
            Layer* line = lineLayerAt(std::size_t(nx > 0 ? nx + 1 : 0) + std::size_t(j));
            usedLines = std::max(usedLines, std::size_t(nx > 0 ? nx + 1 : 0) + std::size_t(j) + 1);
            line->setBackgroundColor(m_gridColor);
            line->setFrame(QRectF(roundPoint(l * z), roundPoint(b * z + j * r - t / 2), roundPoint((w - l) * z), t));
            line->setHidden(j % k != 0);
            if (j < leftLabels.size()) {
                TextLayer* label = textLayerAt(m_leftLabelTextLayers, usedLeft++);
                label->setString(leftLabels[j]);
                label->setFont(labelFont);
                label->setFontSize(12 * z);
                label->setAlignmentMode(TextLayer::AlignmentMode::Right);
                label->setFrame(QRectF(0, roundPoint(b * z + j * r + 3), (l - 2) * z, r));
                label->setHidden(!(r > 5));
            }
        }
    }
    // Layers left over from a larger grid would show stale lines and labels.
    for (std::size_t i = usedLines; i < m_lineLayers.size(); ++i)
        m_lineLayers[i]->setHidden(true);
    for (std::size_t i = usedBottom; i < m_bottomLabelTextLayers.size(); ++i)
        m_bottomLabelTextLayers[i]->setHidden(true);
    for (std::size_t i = usedLeft; i < m_leftLabelTextLayers.size(); ++i)
        m_leftLabelTextLayers[i]->setHidden(true);
}

void DiagramGridObject::drawContentWithMode(int mode, float zoom, QPainter* context)
{
    if (mode != 2 && mode != 3)
        return;
    const double z = zoom;
    const double w = frame().width();
    const double h = frame().height();
    const double l = m_leftSpaceForLabels;
    const double b = m_bottomSpaceForLabels;
    const QFont font = VTFontsHelper::defaultPlattformFontOfSize(10);
    const QStringList bottomLabels = m_bottomLabelStrings.value_or(QStringList());
    const QStringList leftLabels = m_leftLabelStrings.value_or(QStringList());
    context->save();
    context->setPen(QPen(m_gridColor, 1.0));
    const qint32 nx = m_xLinesCount;
    if (nx > 0) {
        const float dx = float((w - l) / nx);
        for (qint32 i = 0; i <= nx; ++i) {
            context->setPen(QPen(m_gridColor, 1.0));
            context->drawLine(QPointF(l + i * dx, 0), QPointF(l + i * dx, h - b));
            if (i < bottomLabels.size()) {
                const double x = m_bottomLabelsCenteredBetweenGridLines ? roundPoint(l * z + i * dx)
                                                                        : roundPoint(l * z + i * dx - dx / 2);
                DiagramTextDrawing::drawString(bottomLabels[i], QRectF(x, roundPoint(h - 0.75 * b), roundPoint(dx),
                                                                       roundPoint(0.75 * b * z)),
                                               font, QColor(), 1, 5);
            }
        }
    }
    const qint32 ny = m_yLinesCount;
    if (ny > 0) {
        const float dy = float((h - b) / ny);
        for (qint32 j = 0; j <= ny; ++j) {
            context->setPen(QPen(m_gridColor, 1.0));
            context->drawLine(QPointF(l, j * dy), QPointF(w, j * dy));
            // Line j from the top carries label ny - 1 - j; the bottom line has none.
            const qint64 label = qint64(ny) - 1 - j;
            if (label >= 0 && label < leftLabels.size())
                DiagramTextDrawing::drawString(leftLabels[label], QRectF(0, roundPoint(j * dy + 3) - 6, l - 2, dy), font,
                                               QColor(), 2, 5);
        }
    }
    context->restore();
}
