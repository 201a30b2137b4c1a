#pragma once

#include <QRectF>
#include <QSizeF>

// The arithmetic of the chart view, kept free of widgets so that it can be checked with exact numbers.
// Rectangles are y-up (origin at the lower left); V is the visible rectangle, A the scroll area, both
// in zoomed space.
namespace DiagramViewGeometry {

// Width of either scroller; also what the view gives up for a shown scroller.
constexpr double kScrollerWidth = 11.0;
// Room around the chart's objects that the user can scroll over, in object space.
constexpr double kScrollAreaMargin = 20.0;

struct ScrollerState
{
    double knobProportion = 1.0;
    double value = 0.0;
    bool enabled = false;
    friend bool operator==(const ScrollerState&, const ScrollerState&) = default;
};

// Per axis: a narrower V is kept inside A (the right or top edge wins when both edges overhang);
// a V at least as wide as A is centred on it.
[[nodiscard]] QRectF clampedOrCentredViewRect(QRectF view, const QRectF& area);
// Knob and value of the scrollers; the vertical value counts from the top (0 = top).
[[nodiscard]] ScrollerState horizontalScroller(const QRectF& view, const QRectF& area);
[[nodiscard]] ScrollerState verticalScroller(const QRectF& view, const QRectF& area);
// V moved to a scroller value.
[[nodiscard]] QRectF viewRectForHorizontalValue(QRectF view, const QRectF& area, double value);
[[nodiscard]] QRectF viewRectForVerticalValue(QRectF view, const QRectF& area, double value);

// The objects' bounds grown by the margin on every side.
[[nodiscard]] QRectF smallestScrollArea(const QRectF& boundsOfObjects);
// The zoom that fits `area` (object space) into a view rect of `viewSize`: mode 10 the width, 11 the
// height, anything else both; times 0.99, then clamped (the maximum wins when min > max).
[[nodiscard]] float fitZoomFactor(const QSizeF& viewSize, const QRectF& area, int mode, float maximum, float minimum);
[[nodiscard]] float clampZoom(float zoom, float minimum, float maximum);
// V after a zoom change that keeps its centre on the same chart point.
[[nodiscard]] QRectF viewRectZoomedAboutCentre(QRectF view, float oldZoom, float newZoom);
// Panning by the wheel: moved, then kept inside A (left and bottom edges first, then right and top).
[[nodiscard]] QRectF viewRectPannedByWheel(QRectF view, const QRectF& area, double deltaX, double deltaY);

// The scroller parts the user can press.
enum class ScrollerPart { Knob, DecrementPage, IncrementPage, DecrementLine, IncrementLine };
// The scroller's value after a press on `part`; a knob drag keeps the reported value.
[[nodiscard]] double scrollerValueAfter(ScrollerPart part, double value, double knobProportion, float zoom);

} // namespace DiagramViewGeometry
