#pragma once

#include "syncui/MacArrowLayer.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <array>
#include <memory>

// One arrow of the linked devices view between a database row and a device row: two stubs, placed
// so that rows scrolled out of sight pin the arrow to the visible edges.
class MacLinkObject
{
public:
    MacLinkObject(const QPointF& start, const QPointF& end, int startId, int endId, const QRectF& bounds, int type);

    // The colour of a link type (grey for an unknown one).
    [[nodiscard]] static QColor colorForType(int type, bool* known = nullptr);

    void addLayerObjectWithBounds(const QRectF& bounds);
    void updatePositionsWithStartPos(const QPointF& start, const QPointF& end, const QRectF& rect);
    void updatePositionsWithBounds(const QRectF& bounds);
    void adjustStartPositionByHeight(double height);
    void adjustEndPositionByHeight(double height);
    void removeAllLayerFromSuperlayer();

    QPointF start;
    QPointF end;
    int startCell = 0;
    int endCell = 0;
    int type = 0;
    double widthAdjustment = 0;
    double heightAdjustEnd = 0;
    double distance = 0;
    std::array<std::shared_ptr<MacArrowLayer>, 2> layerToDraw;

    [[nodiscard]] MacArrowLayer* startStub() const { return layerToDraw[0].get(); }
    [[nodiscard]] MacArrowLayer* endStub() const { return layerToDraw[1].get(); }
};
