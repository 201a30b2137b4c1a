#include "panes/GeometryText.h"

#include "VTGeometryHelper.h"

#include <charconv>
#include <cmath>

QString GeometryText::stringFromFloat(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString GeometryText::stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(stringFromFloat(float(size.width())), stringFromFloat(float(size.height())));
}

QString GeometryText::stringFromRect(const QRectF& rect)
{
    return VTGeometryHelper::stringFromRect(rect);
}

QSizeF GeometryText::sizeFromString(const QString& text)
{
    const QPointF p = VTGeometryHelper::pointFromString(text);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return {};
    return {p.x(), p.y()};
}

QRectF GeometryText::rectFromString(const QString& text)
{
    return VTGeometryHelper::rectFromString(text);
}
