#include "charts/BaseDiagramObject.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"

#include "PngEncoder.h"
#include "VTCGContextCreationHelper.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace {

Error notEnoughMemoryError()
{
    return Error(QStringLiteral("Genorra_DiagramRenderer"), 2,
                 QStringLiteral("There is not enough memory for a picture of the chart."));
}

// The raster engine hands each batch of more than about a hundred spans to the global thread pool
// and waits for it, unless it already runs on a thread of that pool. A chart's many small
// antialiased outlines then cost more in thread wake-ups than in pixels (over half the drawing
// time), so charts are drawn on a pool thread, reserved so that the drawing never queues behind
// other work. The pixels are the same either way.
void drawOnGlobalPoolThread(const std::function<void()>& draw)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) { // no pool once the process is ending
        draw();
        return;
    }
    QSemaphore done;
    pool->reserveThread();
    pool->startOnReservedThread([&] {
        draw();
        done.release();
    });
    done.acquire();
}

} // namespace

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
    if (context->paintEngine() && context->paintEngine()->type() == QPaintEngine::Raster)
        drawOnGlobalPoolThread([&] { drawObjectsForOutput(*m_container, context); });
    else
        drawObjectsForOutput(*m_container, context);
    context->restore();
}

std::optional<QSize> DiagramBitmapRenderer::pixelSizeForImage(Error* error) const
{
    if (!m_container)
        return std::nullopt;
    const QRectF b = m_container->boundsForAllObjects();
    const double s = m_scalingFactorForImage;
    const double w = std::trunc(b.width() * s);
    const double h = std::trunc(b.height() * s);
    if (!(w >= 1) || !(h >= 1))
        return std::nullopt;
    if (!std::isfinite(w) || !std::isfinite(h) || w > kMaximumSide || h > kMaximumSide || w * h * 4 > double(kMaximumBytes)) {
        if (error)
            *error = Error(QStringLiteral("Genorra_DiagramRenderer"), 1,
                           QStringLiteral("The chart is too large for a picture of %1 × %2 pixels.")
                               .arg(w, 0, 'f', 0)
                               .arg(h, 0, 'f', 0));
        return std::nullopt;
    }
    return QSize(int(w), int(h));
}

QImage DiagramBitmapRenderer::generateImage(Error* error) const
{
    const std::optional<QSize> size = pixelSizeForImage(error);
    if (!size)
        return {};
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(*size));
    if (!context || !context->isValid()) {
        if (context)
            (void)VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::move(context));
        if (error)
            *error = notEnoughMemoryError();
        return {};
    }
    innerDrawImageWithObjectsBounds(m_container->boundsForAllObjects(), context->painter());
    return VTCGContextCreationHelper::releaseContextAndCreatePlattformImage(std::move(context));
}

QByteArray DiagramBitmapRenderer::generatePNGData(Error* error, int threads) const
{
    const std::optional<QSize> size = pixelSizeForImage(error);
    if (!size)
        return {};
    // A fresh bitmap of a report chart's size costs more in page faults than drawing the chart, so
    // each thread keeps its pixels for the next one, unless they are unusually many. They are kept
    // all zero: the encoder clears the rows it has read, which spares clearing the whole bitmap
    // before each drawing.
    struct Pixels
    {
        std::unique_ptr<uchar[]> bytes;
        qsizetype capacity = 0;
    };
    thread_local Pixels pixels;
    constexpr qsizetype kKeptBytes = qsizetype(64) << 20;
    const qsizetype bytes = qsizetype(size->width()) * size->height() * 4;
    if (pixels.capacity < bytes) {
        pixels.bytes.reset();
        pixels.capacity = 0;
        pixels.bytes.reset(new (std::nothrow) uchar[size_t(bytes)]);
        if (!pixels.bytes) {
            if (error)
                *error = notEnoughMemoryError();
            return {};
        }
        std::memset(pixels.bytes.get(), 0, size_t(bytes));
        pixels.capacity = bytes;
    }
    QByteArray png;
    {
        // The same bitmap a context of this size would be: transparent, sRGB, 72 dots per inch.
        QImage image(pixels.bytes.get(), size->width(), size->height(), qsizetype(size->width()) * 4,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(VTCGContextCreationHelper::kDotsPerMeter);
        image.setDotsPerMeterY(VTCGContextCreationHelper::kDotsPerMeter);
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            VTCGContextCreationHelper::beginPlattformContextWithCGContext(&painter);
            innerDrawImageWithObjectsBounds(m_container->boundsForAllObjects(), &painter);
            VTCGContextCreationHelper::endPlattformContextWithCGContext(&painter);
        }
        png = PngEncoder::encodeAndClear(image, threads);
        if (png.isEmpty())
            std::memset(pixels.bytes.get(), 0, size_t(bytes));
    }
    if (pixels.capacity > kKeptBytes) {
        pixels.bytes.reset();
        pixels.capacity = 0;
    }
    if (png.isEmpty() && error)
        *error = notEnoughMemoryError();
    return png;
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
    const double scale = pageScaleForChartSize(b.size());
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(b.size() * scale, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setCreator(QStringLiteral("Genorra"));
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.setWorldTransform(QTransform(scale, 0, 0, -scale, -b.x() * scale, (b.y() + b.height()) * scale));
        DiagramBitmapRenderer::drawObjectsForOutput(*m_container, &painter);
        painter.end();
    }
    return data;
}

double DiagramPDFRenderer::pageScaleForChartSize(const QSizeF& size)
{
    const double side = std::max(size.width(), size.height());
    return side > kMaximumPageSide ? kMaximumPageSide / side : 1.0;
}
