/*
 * Stores a chart in a managed object as archive bytes plus a small PNG, and reads both back.
 * setDataWithDiagramObjectsContainer() archives first and then has the thumbnail drawn, encoded
 * and stored. The two readers return null results when the object or its data is missing.
 */
#include "charts/SavedChart_ArchiveAndThumbnail.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"

#include "objectstore/ManagedObject.h"

#include <QBuffer>
#include <QPainter>

#include <cmath>

namespace SavedChart_ArchiveAndThumbnail {

namespace {

const QString kDataKey = QStringLiteral("diagramObjectsContainerData");
const QString kThumbnailKey = QStringLiteral("thumbnailData");

} // namespace

QSize proportionallyScaledSize(const QSizeF& size, int side)
{
    // The comparisons are negated so that NaN fails them too; infinite sizes need the separate
    // tests.
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return {};
    // A chart of 1000 × 300 becomes 128 × 38. The shorter side is at least 1, because 10000 × 20
    // would round to a height of 0 and give no image.
    if (size.width() > size.height())
        return QSize(side, std::max(1, int(std::lround(size.height() * side / size.width()))));
    return QSize(std::max(1, int(std::lround(size.width() * side / size.height()))), side);
}

QImage thumbnailImage(const DiagramObjectsContainer& container)
{
    const QRectF bounds = container.boundsForAllObjects();
    const QSize size = proportionallyScaledSize(bounds.size());
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The y scale is negative because chart space grows upwards and image rows grow downwards: the
    // chart's top edge, bounds.y() + height, lands on row 0 and its left edge on column 0.
    const double scale = double(size.width()) / bounds.width();
    // Scaled in x and y apart so that the rounded thumbnail size is filled.
    painter.setWorldTransform(QTransform(scale, 0, 0, -double(size.height()) / bounds.height(), -bounds.x() * scale,
                                         (bounds.y() + bounds.height()) * double(size.height()) / bounds.height()));
    DiagramBitmapRenderer::drawObjectsForOutput(container, &painter);
    painter.end();
    return image;
}

void setThumbnailDataFromObjectsContainer(ManagedObject* savedChart, const DiagramObjectsContainer& container)
{
    if (!savedChart)
        return;
    const QImage image = thumbnailImage(container);
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            png.clear();
    }
    // Without a picture a null value is written, so a thumbnail of an earlier chart does not stay
    // beside the new archive.
    savedChart->setValue(png.isEmpty() ? QVariant() : QVariant(png), kThumbnailKey);
}

std::optional<Error> setDataWithDiagramObjectsContainer(ManagedObject* savedChart, const DiagramObjectsContainer& container)
{
    if (!savedChart)
        return Error(QStringLiteral("Genorra_SavedChart"), 1, QStringLiteral("No saved chart to store the chart in."));
    Error error;
    // Archiving comes before both writes, so a failure returns with the old archive and thumbnail
    // untouched.
    const std::optional<QByteArray> data = container.data(&error);
    if (!data)
        return error;
    savedChart->setValue(*data, kDataKey);
    setThumbnailDataFromObjectsContainer(savedChart, container);
    return std::nullopt;
}

std::shared_ptr<DiagramObjectsContainer> objectsContainerFromData(const ManagedObject* savedChart)
{
    if (!savedChart)
        return nullptr;
    const QByteArray data = savedChart->value(kDataKey).toByteArray();
    if (data.isEmpty())
        return nullptr;
    Error error;
    return DiagramObjectsContainer::containerFromData(data, &error);
}

QImage thumbnail(const ManagedObject* savedChart)
{
    if (!savedChart)
        return {};
    const QByteArray data = savedChart->value(kThumbnailKey).toByteArray();
    if (data.isEmpty())
        return {};
    return QImage::fromData(data, "PNG");
}

} // namespace SavedChart_ArchiveAndThumbnail
