/*
 * Draws one picture with its reflection and turns clicks into calls on the viewer. The image comes
 * from the viewer's data source when the viewer's timer asks for it; until then a placeholder is
 * drawn, if there is one. Drawing also records the picture's rectangle, which later decides which
 * clicks hit the layer. After detachFromViewer the layer can still draw a cached image, but no
 * longer queries or reacts.
 */
#include "ImagesViewerPictureLayer.h"

#include "ImagesViewer.h"

#include "VTGeometryHelper.h"

#include <QPainter>

#include <cmath>

ImagesViewerPictureLayer::ImagesViewerPictureLayer(ImagesViewer* viewer) : m_imagesViewer(viewer) {}

int ImagesViewerPictureLayer::index() const
{
    if (!m_imagesViewer)
        return -1;
    const auto& layers = m_imagesViewer->pictureLayers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].get() == this)
            return int(i);
    return -1;
}

void ImagesViewerPictureLayer::setWhitePointAdjustment(float value)
{
    if (m_whitePointAdjustment == value)
        return;
    m_whitePointAdjustment = value;
    setNeedsDisplay();
}

void ImagesViewerPictureLayer::queryImageFromDataSource()
{
    const int i = index();
    if (!m_imagesViewer || !m_imagesViewer->dataSource() || i < 0)
        return;
    m_cachedImage = m_imagesViewer->dataSource()->imageForIndex(i);
    setNeedsDisplay();
}

void ImagesViewerPictureLayer::drawInContext(QPainter* painter)
{
    QImage image = m_cachedImage;
    // The placeholder is not stored in m_cachedImage, so the layer still counts as needing its
    // image.
    if (image.isNull() && m_imagesViewer && m_imagesViewer->dataSource())
        image = m_imagesViewer->dataSource()->placeholderImageForIndex(index()).value_or(QImage());
    if (image.isNull())
        return;
    const QRectF b = bounds();
    const qreal w = b.width();
    const qreal h = b.height();
    QRectF r = VTGeometryHelper::scaledRectInBounds(QRectF(0, h / 2, w, h / 2), QSizeF(image.size()));
    // Sets the picture's lower edge on the middle line, where the reflection meets it. In bounds
    // of 80 by 160, a picture fitted to 80 by 40 spans y 80 to 120 and its mirror 40 to 80.
    r = QRectF(std::round(r.x()), std::round(h / 2), std::round(r.width()), std::round(r.height()));
    m_usedRectForImage = r;
    m_usedRectForImageIsValid = true;

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Layer space grows upward: draw the picture upright in the upper half.
    const auto drawUpright = [painter](const QRectF& rect, const QImage& picture) {
        painter->save();
        // In y-up space bottom() is the upper edge; starting there and flipping y makes the
        // image's first row land on top.
        painter->translate(rect.left(), rect.bottom());
        painter->scale(1, -1);
        painter->drawImage(QRectF(0, 0, rect.width(), rect.height()), picture);
        painter->restore();
    };
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    drawUpright(r, image);
    // The reflection hangs from the middle line: the mirrored picture at half strength over white.
    const QRectF mirror(r.x(), h / 2 - r.height(), r.width(), r.height());
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->fillRect(mirror, Qt::white);
    painter->setOpacity(0.5);
    painter->drawImage(mirror, image); // unflipped in y-up space: the mirror image
    painter->setOpacity(1.0);
    // Brightness: grey added to what was drawn.
    if (m_whitePointAdjustment > 0) {
        // An adjustment of 0.5 gives lround(127.5) = 128, added to each colour channel and capped
        // at full white.
        const int grey = std::clamp(int(std::lround(m_whitePointAdjustment * 255)), 0, 255);
        painter->setCompositionMode(QPainter::CompositionMode_Plus);
        painter->fillRect(r, QColor(grey, grey, grey));
        painter->fillRect(mirror, QColor(grey, grey, grey));
    }
    painter->restore();
}

bool ImagesViewerPictureLayer::containsPoint(const QPointF& point) const
{
    // Before the first drawing the whole bounds respond; afterwards only the picture does, not its
    // reflection.
    return m_usedRectForImageIsValid ? m_usedRectForImage.contains(point) : bounds().contains(point);
}

bool ImagesViewerPictureLayer::mouseDown(const QPointF&)
{
    const int i = index();
    if (m_imagesViewer && i >= 0)
        m_imagesViewer->setFrontPictureIndex(i);
    return true;
}

bool ImagesViewerPictureLayer::mouseDoubleClick(const QPointF&, bool, bool mouseDraggedAfterDown)
{
    if (mouseDraggedAfterDown || !m_imagesViewer || !m_imagesViewer->dataSource())
        return false;
    // Passes the front index, not this layer's own, relying on mouseDown having brought the
    // clicked picture to the front.
    return m_imagesViewer->dataSource()->imageAtIndexDoubleClicked(m_imagesViewer->frontPictureIndex());
}
