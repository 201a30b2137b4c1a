/*
 * Turns a link type and two points into two arrow layers, the start stub at index 0 and the end
 * stub at index 1. The constructor creates them, and the caller has to add them to a superlayer.
 * The adjust methods change only the stored points and offsets, so one of the updatePositions
 * methods must follow before the stubs move.
 */
#include "syncui/MacLinkObject.h"

#include "layers/Transaction.h"

#include <cmath>

MacLinkObject::MacLinkObject(const QPointF& s, const QPointF& e, int startId, int endId, const QRectF& bounds, int t)
    : start(s), end(e), startCell(startId), endCell(endId), type(t)
{
    distance = std::abs(end.y() - start.y());
    addLayerObjectWithBounds(bounds);
    heightAdjustEnd = 0;
}

QColor MacLinkObject::colorForType(int type, bool* known)
{
    if (known)
        *known = true;
    switch (type) {
    case 1:
    case 5:
        return QColor::fromRgbF(0.0f, 0.8f, 0.8f, 1.0f);
    case 2:
    case 4:
        return QColor::fromRgbF(0.656f, 0.0f, 0.656f, 1.0f);
    case 3:
        return QColor::fromRgbF(0.2f, 0.8f, 0.2f, 1.0f);
    case 6:
        return QColor::fromRgbF(1.0f, 0.25f, 0.25f, 0.5f);
    default:
        if (known)
            *known = false;
        return QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
    }
}

// Replaces both stubs without detaching earlier ones, so a second call needs
// removeAllLayerFromSuperlayer first.
void MacLinkObject::addLayerObjectWithBounds(const QRectF& b)
{
    // For a width of 200 each stub is 98 wide and a right-hand one starts at 102, leaving a gap of
    // 4 in the middle.
    const double half = b.width() / 2.0;
    auto first = MacArrowLayer::create();
    first->setBounds(QRectF(0, 0, half - 2, 20));
    first->setAnchorPoint(QPointF(0, 0));
    first->setPosition(QPointF(0, start.y()));
    first->startPos = start;
    auto second = MacArrowLayer::create();
    second->setBounds(QRectF(0, 0, half - 2, 20));
    second->setAnchorPoint(QPointF(0, 0));
    second->setPosition(end.x() > half ? QPointF(half + 2, end.y() - 10) : QPointF(0, end.y() - 10));
    second->endPos = end;

    int startKind = 0;
    int endKind = 0;
    switch (type) {
    case 1:
    case 4:
        startKind = MacArrowLayer::LeftArrowHead;
        endKind = MacArrowLayer::DeviceExtended;
        break;
    case 2:
    case 5:
        startKind = MacArrowLayer::DatabaseExtended;
        endKind = MacArrowLayer::RightArrowHead;
        break;
    case 3:
    case 6:
        startKind = MacArrowLayer::LeftArrowHead;
        endKind = MacArrowLayer::RightArrowHead;
        break;
    default:
        break;
    }
    first->type = startKind;
    second->type = endKind;
    bool known = false;
    const QColor color = colorForType(type, &known);
    // An unknown type keeps the grey set by the layer's constructor.
    if (known) {
        first->setFillColor(color);
        second->setFillColor(first->fillColor());
    }
    layerToDraw = {first, second};
}

void MacLinkObject::updatePositionsWithStartPos(const QPointF& s, const QPointF& e, const QRectF& R)
{
    const double half = R.width() / 2.0;
    start = s;
    end = e;
    startStub()->startPos = s;
    endStub()->endPos = e;
    Transaction::begin();
    Transaction::setDisableActions(true);
    startStub()->setBounds(QRectF(0, 0, half - 2 + widthAdjustment, startStub()->bounds().height()));
    endStub()->setBounds(QRectF(0, 0, half - 2 + widthAdjustment, endStub()->bounds().height()));

    double y;
    // With R.height() = 500, a start at 520 is pinned to 480 and one at 100 to 187, while 300
    // gives 290, which centres the stub of height 20 on the point.
    if (start.y() > R.height())
        y = R.height() - 20;
    else if (start.y() < 187)
        y = 187;
    else
        y = s.y() - 10;
    startStub()->setPosition(QPointF(4, std::ceil(y)));
    // These types get stubs 4 longer: with half = 100 and no widthAdjustment the right edge is at
    // 4 + 102 = 106 instead of 102.
    if (type == 1 || type == 4)
        startStub()->setBounds(QRectF(0, 0, half + 2 + widthAdjustment, startStub()->bounds().height()));

    // With heightAdjustEnd = 66 and R.y() = 0 the limit is 116: an end at 150 is pinned to 101,
    // one at -5 to 10, and 60 gives 50.
    if (end.y() > heightAdjustEnd + 50 + R.y())
        y = heightAdjustEnd + 35 + R.y();
    else if (end.y() < R.y())
        y = R.y() + 10;
    else
        y = e.y() - 10;
    endStub()->setPosition(QPointF(4, std::floor(y)));
    if (type == 1 || type == 4)
        endStub()->setBounds(QRectF(0, 0, half + 2 + widthAdjustment, endStub()->bounds().height()));
    Transaction::commit();
    // Measured between the placed stubs, so pinning counts and the value is negative when the end
    // stub lies above the start stub.
    distance = endStub()->position().y() - startStub()->position().y();
}

void MacLinkObject::updatePositionsWithBounds(const QRectF& bounds)
{
    updatePositionsWithStartPos(start, end, bounds);
}

// Replaces the previous offset instead of adding to it: from 300, a height of 5 gives 305, the
// same call again still 305, and -5 then gives 295.
void MacLinkObject::adjustStartPositionByHeight(double height)
{
    const double before = startStub()->heightAdjustmentStart;
    startStub()->heightAdjustmentStart = height;
    start.setY(double(float(float(start.y()) - float(before)) + float(height)));
}

// Same replacement for the end point, with the offset in force kept on the end stub.
void MacLinkObject::adjustEndPositionByHeight(double height)
{
    const double before = endStub()->heightAdjustmentEnd;
    endStub()->heightAdjustmentEnd = height;
    end.setY(double(float(float(end.y()) - float(before)) + float(height)));
}

void MacLinkObject::removeAllLayerFromSuperlayer()
{
    for (const auto& layer : layerToDraw)
        if (layer)
            layer->removeFromSuperlayer();
}
