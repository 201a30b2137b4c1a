#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVariant>

// The animatable state of one layer. A layer keeps one as its model (what was set) and computes
// another as its presentation (what is on screen while animations run). Coordinates grow upward.
struct LayerProperties
{
    QRectF bounds;
    QPointF position;
    QPointF anchorPoint{0.5, 0.5};
    qreal zPosition = 0.0;
    QTransform transform;
    QTransform sublayerTransform;
    qreal opacity = 1.0;
    bool hidden = false;
    QColor backgroundColor;              // invalid: no background
    QColor borderColor{Qt::black};
    qreal borderWidth = 0.0;
    qreal cornerRadius = 0.0;
    QColor shadowColor{Qt::black};
    QSizeF shadowOffset{0.0, -3.0};
    qreal shadowRadius = 3.0;
    qreal shadowOpacity = 0.0;

    // Key-path access: "position", "position.x", "bounds", "bounds.size", "anchorPoint", "zPosition",
    // "transform", "transform.rotation" (= "transform.rotation.z"), "transform.scale", "transform.scale.x",
    // "transform.translation.x", the same for "sublayerTransform", "opacity", "hidden", "backgroundColor",
    // "borderColor", "borderWidth", "cornerRadius", "shadowColor", "shadowOffset", "shadowRadius",
    // "shadowOpacity". An unknown key path reads as an invalid QVariant and is not written.
    [[nodiscard]] QVariant value(const QString& keyPath) const;
    bool setValue(const QString& keyPath, const QVariant& value);
    static bool isKnownKeyPath(const QString& keyPath);
};

namespace LayerValues {

// A 2D affine transform taken apart into translation, rotation (radians, counter-clockwise with y up),
// scale and shear, so that animations can turn and scale without distorting.
struct Decomposed
{
    qreal tx = 0, ty = 0, angle = 0, sx = 1, sy = 1, shear = 0;
};
[[nodiscard]] Decomposed decompose(const QTransform& t);
[[nodiscard]] QTransform compose(const Decomposed& d);

// The value between `from` and `to` at `fraction` (which may leave 0..1 for overshooting curves).
// Numbers, points, sizes, rectangles, colours and transforms interpolate; other types jump at the end.
[[nodiscard]] QVariant interpolate(const QVariant& from, const QVariant& to, double fraction);
// `a` + `b` for the types above (for "byValue").
[[nodiscard]] QVariant add(const QVariant& a, const QVariant& b);
// Whether two values of a key are the same.
[[nodiscard]] bool equal(const QVariant& a, const QVariant& b);

} // namespace LayerValues
