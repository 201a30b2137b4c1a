#pragma once

#include "charts/CALayerResponder.h"

#include <QImage>
#include <QRectF>

class ImagesViewer;

// One picture of the carousel: the picture in the upper half, its mirrored reflection at half
// strength over white in the lower half, lightened by `whitePointAdjustment` (grey added).
class ImagesViewerPictureLayer : public CALayerResponder
{
public:
    explicit ImagesViewerPictureLayer(ImagesViewer* viewer);

    [[nodiscard]] float whitePointAdjustment() const { return m_whitePointAdjustment; }
    void setWhitePointAdjustment(float value);
    [[nodiscard]] bool needsToQueryImage() const { return m_cachedImage.isNull(); }
    void queryImageFromDataSource();
    [[nodiscard]] const QImage& cachedImage() const { return m_cachedImage; }
    [[nodiscard]] bool usedRectForImageIsValid() const { return m_usedRectForImageIsValid; }
    [[nodiscard]] QRectF usedRectForImage() const { return m_usedRectForImage; }
    void detachFromViewer() { m_imagesViewer = nullptr; }

    void drawInContext(QPainter* painter) override;
    bool containsPoint(const QPointF& point) const override;
    bool mouseDown(const QPointF& point) override;
    bool mouseDoubleClick(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;

private:
    [[nodiscard]] int index() const;

    ImagesViewer* m_imagesViewer;
    QImage m_cachedImage;
    bool m_usedRectForImageIsValid = false;
    QRectF m_usedRectForImage;
    float m_whitePointAdjustment = 0.3f;
};
