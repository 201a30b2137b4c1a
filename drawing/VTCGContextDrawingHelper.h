#pragma once

#include <QColor>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QVariant>

// Gradient fills drawn through the painter's current clip. Unlike Qt's gradients, these paint
// nothing beyond their ends unless asked to ("draws before/after" extend the first and last colour).
class VTCGContextDrawingHelper
{
public:
    VTCGContextDrawingHelper() = delete;

    // Gradients
    static void drawGradientFromPoint(const QPointF& from, const QPointF& toPoint, const QColor& withPlattformStartColor,
                                      const QColor& andPlattformEndColor, QPainter* inContext);
    // Locations are numbers 0..1 (read as floats). Lists of different lengths draw nothing and log.
    static void drawGradientFromPoint(const QPointF& from, const QPointF& toPoint,
                                      const QList<QColor>& withPlattformColors, const QVariantList& andLocations,
                                      QPainter* inContext, bool drawsBeforeStartPoint = false,
                                      bool drawsAfterStartPoint = false);
    // The same gradient over `area`, which lies between the end points' perpendiculars, without a
    // clip: filling the area costs less than clipping to it.
    static void fillPathWithGradientFromPoint(const QPainterPath& area, const QPointF& from, const QPointF& toPoint,
                                              const QList<QColor>& withPlattformColors,
                                              const QVariantList& andLocations, QPainter* inContext);
    static void drawRadialGradientFromCenterPoint(const QPointF& from, const QPointF& toCenterPoint,
                                                  float withStartRadius, float toEndRadius,
                                                  const QColor& withPlattformStartColor,
                                                  const QColor& andPlattformEndColor, QPainter* inContext);
    static void drawRadialGradientFromCenterPoint(const QPointF& from, const QPointF& toCenterPoint,
                                                  float withStartRadius, float toEndRadius,
                                                  const QList<QColor>& withPlattformColors,
                                                  const QVariantList& andLocations, QPainter* inContext,
                                                  bool drawsBeforeStartPoint = false,
                                                  bool drawsAfterStartPoint = false);

    // GlossyGradient: a four-stop sheen derived from one colour, at 0, 0.499, 0.501 and 1.
    static void drawGlossyGradientFromPoint(const QPointF& from, const QPointF& toPoint,
                                            const QColor& withPlattformColor, float andGlossyStrength,
                                            QPainter* inContext, bool andAdjustWhitepoint = true);
    // The four stop colours of the glossy gradient (components not clamped).
    [[nodiscard]] static QList<QColor> glossyGradientColors(const QColor& color, float glossyStrength,
                                                            bool adjustWhitepoint);
};
