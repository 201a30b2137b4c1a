/*
 * Computes where the visible rectangle sits in the scroll area, how that maps to scroller values,
 * and which zoom fits. Nothing is stored: a rectangle comes in by value and the changed copy goes
 * back. The scroller functions turn a position into a value from 0 to 1 and the viewRectFor
 * functions invert the same formula, so both directions must change together.
 */
#include "chartpanes/DiagramViewGeometry.h"

#include <algorithm>

namespace DiagramViewGeometry {

namespace {

// One axis of clampedOrCentredViewRect: origin and length of V and A.
double clampAxis(double v, double vLength, double a, double aLength)
{
    if (vLength < aLength) {
        if (v < a)
            v = a;
        // With V 200 long and A from 0 to 1000, v = 900 would end at 1100 and is pulled back to
        // 800.
        if (v + vLength > a + aLength)
            v = a + aLength - vLength;
        return v;
    }
    // Equal lengths land here too. V 300 long over A from 0 to 100 starts at -100.
    return a + aLength / 2.0 - vLength / 2.0;
}

ScrollerState scroller(double v, double vLength, double a, double aLength)
{
    // The strict test keeps the divisor above zero. V 200 long at 400 in A from 0 to 1000 gives
    // knob 0.2 and value 400 / 800 = 0.5.
    if (vLength < aLength)
        return {vLength / aLength, (v - a) / (aLength - vLength), true};
    return {1.0, 0.0, false};
}

} // namespace

QRectF clampedOrCentredViewRect(QRectF view, const QRectF& area)
{
    view.moveLeft(clampAxis(view.x(), view.width(), area.x(), area.width()));
    view.moveTop(clampAxis(view.y(), view.height(), area.y(), area.height()));
    return view;
}

ScrollerState horizontalScroller(const QRectF& view, const QRectF& area)
{
    return scroller(view.x(), view.width(), area.x(), area.width());
}

ScrollerState verticalScroller(const QRectF& view, const QRectF& area)
{
    ScrollerState s = scroller(view.y(), view.height(), area.y(), area.height());
    // The flip is skipped when disabled, so the value stays 0 instead of becoming 1.
    if (s.enabled)
        s.value = 1.0 - s.value;
    return s;
}

QRectF viewRectForHorizontalValue(QRectF view, const QRectF& area, double value)
{
    view.moveLeft(value * (area.width() - view.width()) + area.x());
    return view;
}

QRectF viewRectForVerticalValue(QRectF view, const QRectF& area, double value)
{
    view.moveTop((1.0 - value) * (area.height() - view.height()) + area.y());
    return view;
}

QRectF smallestScrollArea(const QRectF& boundsOfObjects)
{
    return boundsOfObjects.adjusted(-kScrollAreaMargin, -kScrollAreaMargin, kScrollAreaMargin, kScrollAreaMargin);
}

float clampZoom(float zoom, float minimum, float maximum)
{
    return std::min(std::max(zoom, minimum), maximum);
}

float fitZoomFactor(const QSizeF& viewSize, const QRectF& area, int mode, float maximum, float minimum)
{
    // An empty area fits any zoom: the largest allowed one.
    const float fx = area.width() > 0 ? float(viewSize.width()) / float(area.width()) : maximum;
    const float fy = area.height() > 0 ? float(viewSize.height()) / float(area.height()) : maximum;
    float factor = std::min(fx, fy);
    if (mode == 10)
        factor = fx;
    else if (mode == 11)
        factor = fy;
    return clampZoom(factor * 0.99f, minimum, maximum);
}

QRectF viewRectZoomedAboutCentre(QRectF view, float oldZoom, float newZoom)
{
    if (oldZoom <= 0)
        return view;
    // Only the centre scales, not the size: x 100, width 200, zoom 1 to 2 moves the centre from
    // 200 to 400 and x to 300.
    const QPointF centre = (view.topLeft() + QPointF(view.width() / 2.0, view.height() / 2.0)) / double(oldZoom) * double(newZoom);
    view.moveTopLeft(centre - QPointF(view.width() / 2.0, view.height() / 2.0));
    return view;
}

QRectF viewRectPannedByWheel(QRectF view, const QRectF& area, double deltaX, double deltaY)
{
    view.translate(-deltaX, deltaY);
    if (view.x() < area.x())
        view.moveLeft(area.x());
    if (view.y() < area.y())
        view.moveTop(area.y());
    if (view.x() + view.width() > area.x() + area.width())
        view.moveLeft(area.x() + area.width() - view.width());
    if (view.y() + view.height() > area.y() + area.height())
        view.moveTop(area.y() + area.height() - view.height());
    return view;
}

double scrollerValueAfter(ScrollerPart part, double value, double knobProportion, float zoom)
{
    switch (part) {
    case ScrollerPart::DecrementPage:
        return value - knobProportion;
    case ScrollerPart::IncrementPage:
        return value + knobProportion;
    case ScrollerPart::DecrementLine:
        // The line step grows with the zoom: 0.005 at zoom 1, 0.01 at zoom 2. No result is limited
        // to 0 to 1 here.
        return value - double(zoom) * 0.005;
    case ScrollerPart::IncrementLine:
        return value + double(zoom) * 0.005;
    case ScrollerPart::Knob:
        break;
    }
    return value;
}

} // namespace DiagramViewGeometry
