/*
 * Converts picture regions between fractions and view points, finds what lies under a point, and
 * computes the region that a drag leaves behind. The functions keep no state: a caller first gets
 * the picture rectangle, maps regions into it, tests hits on the mapped rectangles, and passes the
 * resulting sector with a picture fraction to the drag function.
 */
#include "media/PictureRegionGeometry.h"

#include "VTGeometryHelper.h"

#include <algorithm>
#include <cmath>

namespace PictureRegionGeometry {

QRectF pictureRect(const QSizeF& viewSize, const QSizeF& scaledPictureSize)
{
    return VTGeometryHelper::fittedRectInBounds(QRectF(QPointF(0, 0), viewSize), scaledPictureSize);
}

QRectF regionRectInView(const QRectF& region, const QRectF& p)
{
    // Written as a negated comparison so that NaN sizes are rejected too.
    if (!(region.width() > 0) || !(region.height() > 0))
        return QRectF(-1, -1, -1, -1);
    return QRectF(p.x() + region.x() * p.width(), p.y() + region.y() * p.height(), region.width() * p.width(),
                  region.height() * p.height());
}

QRectF sanitizedRegion(const QRectF& region)
{
    const double values[] = {region.x(), region.y(), region.width(), region.height()};
    // Checked before clipping, because comparisons with NaN or infinity would give meaningless
    // edges.
    for (double v : values)
        if (!std::isfinite(v))
            return {};
    if (!(region.width() > 0) || !(region.height() > 0))
        return {};
    // A region from x = -0.1 with width 0.3 becomes x = 0 with width 0.2; one wholly outside has
    // nothing left and yields a null rectangle.
    const QRectF clipped = region.intersected(QRectF(0, 0, 1, 1));
    if (!(clipped.width() > 0) || !(clipped.height() > 0))
        return {};
    return clipped;
}

QRectF handleRect(int sector, const QRectF& r)
{
    QPointF centre;
    switch (sector) {
    case 0:
        centre = QPointF(r.x(), r.y());
        break;
    case 1:
        centre = QPointF(r.x() + r.width(), r.y());
        break;
    case 2:
        centre = QPointF(r.x() + r.width(), r.y() + r.height());
        break;
    case 3:
        centre = QPointF(r.x(), r.y() + r.height());
        break;
    default:
        return QRectF(-17, -17, HandleSize, HandleSize);
    }
    // Centred on the corner, so half the handle lies outside the region: a corner at (100, 50)
    // gives a square from (84, 34).
    return QRectF(centre.x() - HandleSize / 2, centre.y() - HandleSize / 2, HandleSize, HandleSize);
}

QRectF redrawArea(const QRectF& r)
{
    return r.adjusted(-10, -30, 10, 30);
}

// Where regions overlap, the lowest index wins.
int hitRegion(const QList<QRectF>& regionRects, const QPointF& p)
{
    for (int i = 0; i < regionRects.size(); ++i) {
        const QRectF& r = regionRects.at(i);
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        const QRectF grown = r.adjusted(-10, -10, 10, 10);
        if (p.x() >= grown.left() && p.x() <= grown.right() && p.y() >= grown.top() && p.y() <= grown.bottom())
            return i;
    }
    return -1;
}

int hitSector(const QRectF& regionRect, const QPointF& p)
{
    // On a small region the handles overlap, and the lower sector number is taken.
    for (int sector = 0; sector < 4; ++sector) {
        const QRectF h = handleRect(sector, regionRect);
        if (p.x() >= h.left() && p.x() <= h.right() && p.y() >= h.top() && p.y() <= h.bottom())
            return sector;
    }
    return SectorMove;
}

// Works on separate edges: moving a left or lower edge changes both origin and size, moving a
// right or upper edge changes the size alone.
QRectF draggedRegion(const QRectF& region, int sector, double px, double py)
{
    constexpr double m = MinimumRegionSize;
    double x = region.x(), y = region.y(), w = region.width(), h = region.height();
    switch (sector) {
    case 0: {
        const double dx = px - x, dy = py - y;
        x = px;
        y = py;
        w -= dx;
        h -= dy;
        // Past the picture's edge the overshoot comes off the width. Dragging x from 0.2 to -0.1
        // with width 0.3 gives width 0.6, then x = 0 and width 0.5, so the right edge stays at
        // 0.5.
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        // A corner dragged past its opposite is pushed back: with the right edge at 0.5 and px =
        // 0.6, width -0.1 becomes 0.01 and x becomes 0.49.
        if (w < m) {
            x -= m - w;
            w = m;
        }
        if (h < m) {
            y -= m - h;
            h = m;
        }
        break;
    }
    case 1: {
        const double dy = py - y;
        y = py;
        h -= dy;
        // Beyond the right border the width ends at 1.
        w = px <= 1 ? px - x : 1 - x;
        w = std::max(m, w);
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (h < m) {
            y -= m - h;
            h = m;
        }
        break;
    }
    case 2:
        w = std::max(m, px <= 1 ? px - x : 1 - x);
        h = std::max(m, py <= 1 ? py - y : 1 - y);
        break;
    case 3: {
        const double dx = px - x;
        x = px;
        w -= dx;
        h = std::max(m, py <= 1 ? py - y : 1 - y);
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (w < m) {
            x -= m - w;
            w = m;
        }
        break;
    }
    // Here (px, py) is the new origin and the size is kept: px = 0.9 with width 0.3 ends at x =
    // 0.7.
    case SectorMove:
        x = std::max(0.0, px);
        if (x + w > 1)
            x = 1 - w;
        y = std::max(0.0, py);
        if (y + h > 1)
            y = 1 - h;
        break;
    default:
        break;
    }
    return QRectF(x, y, w, h);
}

} // namespace PictureRegionGeometry
