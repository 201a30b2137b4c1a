#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The arithmetic of picture regions, all in y-up coordinates: regions are fractions of the picture
// (origin at its lower left), the picture rectangle P and region rectangles are view points.
namespace PictureRegionGeometry {

constexpr double MinimumRegionSize = 0.01;
constexpr double HandleSize = 32;
constexpr int SectorMove = 10;

// The scaled picture size fitted (never enlarged) and centred in the view's bounds.
[[nodiscard]] QRectF pictureRect(const QSizeF& viewSize, const QSizeF& scaledPictureSize);

// A region's rectangle in the view; {-1, -1, -1, -1} for a region without width or height.
[[nodiscard]] QRectF regionRectInView(const QRectF& region, const QRectF& pictureRect);

// A region as it may be drawn and hit: within the picture, or null for one that is not a finite
// rectangle of positive size (stored values from imports and peers are not trusted).
[[nodiscard]] QRectF sanitizedRegion(const QRectF& region);

// The 32 x 32 handle square of a corner (0 lower left, 1 lower right, 2 upper right, 3 upper left);
// {-17, -17, 32, 32} for any other sector.
[[nodiscard]] QRectF handleRect(int sector, const QRectF& regionRect);

// The area redrawn around a region: 10 points left and right, 30 up and down.
[[nodiscard]] QRectF redrawArea(const QRectF& regionRect);

// The first region (index into `regionRects`, view points) whose rectangle grown by 10 points holds
// p; -1 when none does. Rectangles with a side not above 0 are skipped.
[[nodiscard]] int hitRegion(const QList<QRectF>& regionRects, const QPointF& p);

// The sector under p for a hit region: the first handle (0..3) holding p, else SectorMove.
[[nodiscard]] int hitSector(const QRectF& regionRect, const QPointF& p);

// The region after dragging `sector` so that its reference point is at the picture fraction
// (px, py); the opposite corner stays, the region stays inside the picture.
[[nodiscard]] QRectF draggedRegion(const QRectF& region, int sector, double px, double py);

} // namespace PictureRegionGeometry
