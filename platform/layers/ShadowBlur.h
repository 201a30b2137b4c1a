#pragma once

#include <QColor>
#include <QImage>

namespace ShadowBlur {

// A shadow of `silhouette`: its alpha blurred (close to a Gaussian with a standard deviation of half
// `radius`, in pixels) and filled with `color`. The result has the silhouette's size.
[[nodiscard]] QImage shadowImage(const QImage& silhouette, qreal radius, const QColor& color);

} // namespace ShadowBlur
