#include "charts/BaseDiagramObject.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"

#include "VTCGContextCreationHelper.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

DiagramBitmapRenderer::DiagramBitmapRenderer(std::shared_ptr<DiagramObjectsContainer> container)
    : m_container(std::move(container))
{
}

void DiagramBitmapRenderer::drawObjectsForOutput(const DiagramObjectsContainer& container, QPainter* painter)
{
    VTCGContextCreationHelper::beginPlattformContextWithCGContext(painter);
    for (BaseDiagramObject* object : container.zOrderedObjects()) {
        painter->save();
        painter->setWorldTransform(object->affineTransformForViewDrawing(), true);
        object->drawObjectWithMode(3, 1.0f, painter);
        painter->restore();
    }
    VTCGContextCreationHelper::endPlattformContextWithCGContext(painter);
}

void DiagramBitmapRenderer::innerDrawImageWithObjectsBounds(const QRectF& bounds, QPainter* context) const
{
    if (!m_container)
        return;
    const double s = m_scalingFactorForImage;
    context->save();
    // Chart space grows upward; the bitmap's rows grow downward.
    context->setWorldTransform(QTransform(s, 0, 0, -s, -bounds.x() * s, (bounds.y() + bounds.height()) * s), true);
    drawObjectsForOutput(*m_container, context);
    context->restore();
}

QImage DiagramBitmapRenderer::generateImage(Error* error) const
{
    if (!m_container)
        return {};
    const QRectF b = m_container->boundsForAllObjects();
    const double s = m_scalingFactorForImage;
    const double w = std::trunc(b.width() * s);
    const double h = std::trunc(b.height() * s);
    if (!(w >= 1) || !(h >= 1))
        return {};
    if (!std::isfinite(w) || !std::isfinite(h) || w > kMaximumSide || h > kMaximumSide || w * h * 4 > double(kMaximumBytes)) {
        if (error)
            *error = Error(QStringLiteral("Genorra_DiagramRenderer"), 1,
                           QStringLiteral("The chart is too large for a picture of %1 × %2 pixels.")
                               .arg(w, 0, 'f', 0)
                               .arg(h, 0, 'f', 0));
        return {};
    }
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(w, h));
    if (!context || !context->isValid()) {
        if (context)
            (void)VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::move(context));
        if (error)
            *error = Error(QStringLiteral("Genorra_DiagramRenderer"), 2,
                           QStringLiteral("There is not enough memory for a picture of the chart."));
        return {};
    }
    innerDrawImageWithObjectsBounds(b, context->painter());
    return VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::move(context));
}

DiagramPDFRenderer::DiagramPDFRenderer(std::shared_ptr<DiagramObjectsContainer> container)
    : m_container(std::move(container))
{
}

QByteArray DiagramPDFRenderer::generatePDFData() const
{
    if (!m_container)
        return {};
    const QRectF b = m_container->boundsForAllObjects();
    if (!(b.width() > 0) || !(b.height() > 0))
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(b.size(), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setCreator(QStringLiteral("Genorra"));
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.setWorldTransform(QTransform(1, 0, 0, -1, -b.x(), b.y() + b.height()));
        DiagramBitmapRenderer::drawObjectsForOutput(*m_container, &painter);
        painter.end();
    }
    return data;
}
