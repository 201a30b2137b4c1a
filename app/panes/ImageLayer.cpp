#include "panes/ImageLayer.h"

#include "VTGeometryHelper.h"
#include "layers/ShadowBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ImageLayer::ImageLayer()
{
    setNeedsDisplayOnBoundsChange(true);
}

void ImageLayer::setImage(const QImage& image)
{
    if (image.cacheKey() == m_image.cacheKey() && image.size() == m_image.size())
        return;
    m_image = image;
    setNeedsDisplay();
}

QRectF ImageLayer::imageRect() const
{
    if (m_image.isNull())
        return {};
    QRectF r = VTGeometryHelper::fittedRectInBounds(bounds(), m_image.deviceIndependentSize());
    r.moveTopLeft(QPointF(std::round(r.x()), std::round(r.y())));
    return r;
}

void ImageLayer::drawInContext(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = imageRect();
    const QTransform world = painter->transform();
    auto draw = [&](QPainter* p) {
        const QTransform base = p->transform();
        p->setTransform(Layer::uprightTransform(r) * base);
        p->drawImage(QRectF(0, 0, r.width(), r.height()), m_image);
        p->setTransform(base);
    };
    if (m_imageShadowOpacity > 0)
        drawWithShadow(painter, r, QColor(0, 0, 0, qRound(255 * m_imageShadowOpacity)), 2.0, {1.0, -1.0}, draw);
    else
        draw(painter);
    painter->setTransform(world);
    painter->restore();
}

void drawWithShadow(QPainter* painter, const QRectF& area, const QColor& color, qreal blurRadius,
    const QSizeF& offset, const std::function<void(QPainter*)>& draw)
{
    const QTransform world = painter->transform();
    const qreal scale = std::max<qreal>(1.0, std::sqrt(std::abs(world.determinant())));
    const qreal pad = std::ceil(blurRadius * 2 + 1);
    const QRectF padded = area.adjusted(-pad, -pad, pad, pad);
    const QSize pixels = (padded.size() * scale).toSize().expandedTo(QSize(1, 1));
    if (pixels.width() > 8192 || pixels.height() > 8192) {
        draw(painter);
        return;
    }
    QImage silhouette(pixels, QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    {
        QPainter sp(&silhouette);
        sp.setRenderHints(painter->renderHints());
        sp.setTransform(QTransform(scale, 0, 0, -scale, -padded.x() * scale, (padded.y() + padded.height()) * scale));
        draw(&sp);
    }
    const QImage shadow = ShadowBlur::shadowImage(silhouette, blurRadius * scale, color);
    const QRectF at = padded.translated(offset.width(), offset.height());
    painter->setTransform(Layer::uprightTransform(at) * world);
    painter->drawImage(QRectF(0, 0, at.width(), at.height()), shadow);
    painter->setTransform(world);
    draw(painter);
}
