/*
 * Builds one closed outline for the layer's type inside its bounds and fills it with the current
 * colour. The type and endPos are plain fields, so changing them does not ask for a redraw,
 * whereas setFillColor does so when the colour differs.
 */
#include "syncui/MacArrowLayer.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

MacArrowLayer::MacArrowLayer()
{
    setBackgroundColor(Qt::transparent);
    setNormalColor();
    // The outline is computed from width and height, so a new size needs a new drawing.
    setNeedsDisplayOnBoundsChange(true);
}

std::shared_ptr<MacArrowLayer> MacArrowLayer::create()
{
    return std::make_shared<MacArrowLayer>();
}

void MacArrowLayer::setFillColor(const QColor& color)
{
    if (m_fillColor == color)
        return;
    m_fillColor = color;
    setNeedsDisplay();
}

void MacArrowLayer::setNormalColor()
{
    setFillColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
}

void MacArrowLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    const double x = b.x();
    const double y = b.y();
    const double w = b.width();
    const double h = b.height();
    const double m = h / 2.0;
    QPainterPath path;
    // For a height of 20, m is 10: the head spans 1 to 19 over a length of 7, and the shaft is 4
    // thick, from 8 to 12.
    auto leftHead = [&] {
        path.moveTo(0, m);
        path.lineTo(x + 7, m - 9);
        path.lineTo(x + 7, m - 2);
        path.lineTo(w, m - 2);
        path.lineTo(w, m + 2);
        path.lineTo(x + 7, m + 2);
        path.lineTo(x + 7, m + 9);
    };
    switch (type) {
    case LeftArrowHead:
        leftHead();
        break;
    case RightArrowHead:
        // An end at or left of half this layer's width turns the head round: with w = 98, an
        // endPos.x of 40 points left.
        if (endPos.x() > w / 2.0) {
            path.moveTo(w, m);
            path.lineTo(w - 7, m - 9);
            path.lineTo(w - 7, m - 2);
            path.lineTo(x, m - 2);
            path.lineTo(x, m + 2);
            path.lineTo(w - 7, m + 2);
            path.lineTo(w - 7, m + 9);
        } else {
            leftHead();
        }
        break;
    case ArrowBody:
        path.moveTo(std::ceil(x), y);
        path.lineTo(std::ceil(w), y);
        path.lineTo(std::ceil(w), h);
        path.lineTo(std::ceil(x), h);
        break;
    case DatabaseExtended:
    case DeviceExtended:
        path.moveTo(x, m - 2);
        path.lineTo(w, m - 2);
        path.lineTo(w, m + 2);
        path.lineTo(x, m + 2);
        break;
    // A layer still at type 0 draws nothing.
    default:
        return;
    }
    path.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, m_fillColor);
    painter->restore();
}
