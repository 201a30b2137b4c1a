#pragma once

#include "layers/Layer.h"

#include <QImage>

#include <functional>

// Draws an image fitted into its bounds (never enlarged, centred on whole points), with an optional
// drop shadow. The image's device pixel ratio gives its size in points.
class ImageLayer : public Layer
{
public:
    ImageLayer();
    static std::shared_ptr<ImageLayer> layer() { return std::make_shared<ImageLayer>(); }

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // 0 draws no shadow. The change shows at the next redisplay.
    float imageShadowOpacity() const { return m_imageShadowOpacity; }
    void setImageShadowOpacity(float opacity) { m_imageShadowOpacity = opacity; }

    // Where the image goes in the bounds (y up).
    QRectF imageRect() const;
    void drawInContext(QPainter* painter) override;

private:
    QImage m_image;
    float m_imageShadowOpacity = 0;
};

// Runs `draw` (layer coordinates, y up) twice: first into a blurred silhouette of `color` moved by
// `offset` (y up), then as it is. `area` bounds what `draw` paints.
void drawWithShadow(QPainter* painter, const QRectF& area, const QColor& color, qreal blurRadius,
    const QSizeF& offset, const std::function<void(QPainter*)>& draw);
