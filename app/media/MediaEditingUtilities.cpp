/*
 * Paints a small round handle in three layers, back to front: shadow, disc, dot. Each is an
 * ellipse filled by its own gradient, with no outline. The painter's state is saved first and
 * restored at the end, so the caller's pen, brush and render hints survive.
 */
#include "media/MediaEditingUtilities.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

void MediaEditingUtilities::drawHandleAtPoint(QPainter* painter, const QPointF& p)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    const QRectF outer(p.x() - 6, p.y() - 6, 12, 12);
    const QRectF inner(p.x() - 2, p.y() - 2, 4, 4);

    // Shadow: a blurred black disc 1.5 points to the lower right (blur radius 3).
    const QPointF shadowCentre = p + QPointF(1.5, 1.5);
    // The radius of 9 is the disc's 6 plus the blur of 3.
    QRadialGradient shadow(shadowCentre, 9);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 255));
    // This stop lies at about 0.497, or 4.5 points from the centre; from there the shadow fades to
    // nothing at 9.
    shadow.setColorAt(6.0 / 9.0 - 0.17, QColor(0, 0, 0, 200));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter->setBrush(shadow);
    painter->drawEllipse(shadowCentre, 9, 9);

    // White at the top, grey at the bottom.
    QLinearGradient disc(outer.topLeft(), outer.bottomLeft());
    disc.setColorAt(0, QColor::fromRgbF(1, 1, 1));
    disc.setColorAt(1, QColor::fromRgbF(0.8, 0.8, 0.8));
    painter->setBrush(disc);
    painter->drawEllipse(outer);

    QLinearGradient dot(inner.topLeft(), inner.bottomLeft());
    dot.setColorAt(0, QColor::fromRgbF(0, 0, 0));
    dot.setColorAt(1, QColor::fromRgbF(0.5, 0.5, 0.5));
    painter->setBrush(dot);
    painter->drawEllipse(inner);
    painter->restore();
}
