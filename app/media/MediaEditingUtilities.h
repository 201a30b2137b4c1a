#pragma once

#include <QPointF>

class QPainter;

// The round edit handle of crop rectangles, picture regions and the chart editor.
class MediaEditingUtilities
{
public:
    // Draws the handle centred on `point` (painter coordinates, y down): a white disc of 12 points
    // shaded from white to grey with a soft shadow to the lower right, and a dark dot of 4 points.
    static void drawHandleAtPoint(QPainter* painter, const QPointF& point);
};
