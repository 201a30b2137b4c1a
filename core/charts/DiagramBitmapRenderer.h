#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <memory>
#include <optional>

class DiagramObjectsContainer;
class QPainter;

// A whole chart drawn for output into a bitmap of the chart's size times a scaling factor; where no
// object draws the image stays transparent.
class DiagramBitmapRenderer
{
public:
    // Bitmaps beyond these are refused: the allocator or the rasteriser would fail on them.
    static constexpr int kMaximumSide = 32767;
    static constexpr qint64 kMaximumBytes = qint64(1) << 30;

    explicit DiagramBitmapRenderer(std::shared_ptr<DiagramObjectsContainer> container);

    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& objectsContainer() const { return m_container; }
    [[nodiscard]] float scalingFactorForImage() const { return m_scalingFactorForImage; }
    void setScalingFactorForImage(float factor) { m_scalingFactorForImage = factor; }

    // Null for an empty chart, and null with `error` set for a bitmap that would be too large.
    [[nodiscard]] QImage generateImage(Error* error = nullptr) const;
    [[nodiscard]] QImage generateBitmapImageRep(Error* error = nullptr) const { return generateImage(error); }
    // The same picture as PNG, made for speed: drawn into a bitmap the thread keeps for the next
    // chart and encoded by PngEncoder on up to `threads` threads. Empty where generateImage is null.
    [[nodiscard]] QByteArray generatePNGData(Error* error = nullptr, int threads = 1) const;
    // Draws every object in stacking order with the chart's lower left corner of `bounds` at the
    // painter's origin (the painter's y grows downward).
    void innerDrawImageWithObjectsBounds(const QRectF& bounds, QPainter* inContext) const;

    // Draws `container`'s objects in stacking order for output; the painter works in chart coordinates.
    static void drawObjectsForOutput(const DiagramObjectsContainer& container, QPainter* painter);

private:
    // The bitmap's pixel size; nullopt for an empty chart or (with `error` set) one too large.
    [[nodiscard]] std::optional<QSize> pixelSizeForImage(Error* error) const;

    std::shared_ptr<DiagramObjectsContainer> m_container;
    float m_scalingFactorForImage = 1.0f;
};
