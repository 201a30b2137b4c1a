#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

// Sizes and rectangles kept as settings, in the platform's text forms "{w, h}" and "{{x, y}, {w, h}}".
// Numbers are written as the shortest text that reads back as the same single-precision value, so the
// largest float survives a round trip exactly.
namespace GeometryText {
[[nodiscard]] QString stringFromFloat(float value);
[[nodiscard]] QString stringFromSize(const QSizeF& size);
[[nodiscard]] QString stringFromRect(const QRectF& rect);
// Unreadable text gives the empty size or rectangle, as the platform's conversion does.
[[nodiscard]] QSizeF sizeFromString(const QString& text);
[[nodiscard]] QRectF rectFromString(const QString& text);
} // namespace GeometryText
