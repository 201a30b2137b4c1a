#pragma once

#include <QImage>

// The picture adjustments of the editing sheet over QImage. Neutral values (angle 0, power 1, noise
// and sharpness 0) return the picture unchanged.
namespace PictureFilters {

// Turns the hue by `angle` radians in the YIQ colour space (luma kept).
[[nodiscard]] QImage hueAdjust(const QImage& image, float angle);
// Each colour channel to the power `power` (1 unchanged; below 1 brighter).
[[nodiscard]] QImage gammaAdjust(const QImage& image, float power);
// Smooths differences of luma below `noiseLevel` (0..1), then sharpens by `sharpness` (unsharp mask).
[[nodiscard]] QImage noiseReduction(const QImage& image, float noiseLevel, float sharpness);
// The chain of the sheet: hue, gamma, noise reduction with sharpening.
[[nodiscard]] QImage filtered(const QImage& image, float hueAngle, float brightness, float noiseLevel, float sharpness);

} // namespace PictureFilters
