#pragma once

#include "layers/Layer.h"

#include <QColor>
#include <QPointF>

// One drawn piece of an arrow of the linked devices view: an arrowhead with its shaft, a bar across
// the whole width, or the vertical connector. Filled with one colour; grey until the arrow's type
// gives it one.
class MacArrowLayer : public Layer
{
public:
    enum Kind { LeftArrowHead = 1, RightArrowHead = 2, ArrowBody = 3, DatabaseExtended = 4, DeviceExtended = 5 };

    MacArrowLayer();
    static std::shared_ptr<MacArrowLayer> create();

    QPointF startPos;
    QPointF endPos;
    double heightAdjustmentEnd = 0;
    double heightAdjustmentStart = 0;
    int type = 0;

    [[nodiscard]] QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    void setNormalColor();
    void drawInContext(QPainter* painter) override;

private:
    QColor m_fillColor;
};
