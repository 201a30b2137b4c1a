/*
 * Reads, writes and blends a layer's animatable state through key-path strings and QVariants.
 * `value` and `setValue` match the path against the fields; paths below a transform go on to
 * `transformValue` and `setTransformValue`, which take the matrix apart with `decompose` and, for
 * a write, rebuild it with `compose`. `interpolate`, `add` and `equal` look only at the type held,
 * not at the key, so a value read by `value` can be blended and handed to `setValue`. A new key
 * path needs a branch in both chains.
 */
#include "layers/LayerProperties.h"

#include <QHash>

#include <cmath>

namespace LayerValues {

// Reads the first matrix row as a rotated x axis: its length is `sx`, its direction the angle in
// -π..π. Turning the second row back by that angle leaves `shear * sy` and `sy`. Since `sx` cannot
// be negative, a mirror shows up in `sy`: scaling by (-1, 1) comes apart as angle π, `sx` 1, `sy`
// -1. The projective entries are ignored.
Decomposed decompose(const QTransform& t)
{
    Decomposed d;
    d.tx = t.dx();
    d.ty = t.dy();
    d.sx = std::hypot(t.m11(), t.m12());
    d.angle = std::atan2(t.m12(), t.m11());
    const qreal c = std::cos(d.angle), s = std::sin(d.angle);
    d.sy = -s * t.m21() + c * t.m22();
    // With `sy` at zero there is nothing to divide by, so the shear is taken as 0.
    d.shear = (d.sy != 0.0) ? (c * t.m21() + s * t.m22()) / d.sy : 0.0;
    return d;
}

// Inverse of `decompose`: the shear is applied along the already rotated x axis and scaled by
// `sy`, so both functions must keep the same formula.
QTransform compose(const Decomposed& d)
{
    const qreal c = std::cos(d.angle), s = std::sin(d.angle);
    return QTransform(d.sx * c, d.sx * s, c * d.shear * d.sy - s * d.sy, s * d.shear * d.sy + c * d.sy, d.tx, d.ty);
}

namespace {

// Bool is left out on purpose of blending: "hidden" then switches at the end instead of becoming a
// fraction.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

// Not clamped, so a fraction of 1.2 between 0 and 10 gives 12, and between 10 and 0 gives -2.
qreal lerp(qreal a, qreal b, double f) { return a + (b - a) * f; }

} // namespace

QVariant interpolate(const QVariant& from, const QVariant& to, double f)
{
    // A missing end yields the other one unchanged, whatever the fraction.
    if (!from.isValid())
        return to;
    if (!to.isValid())
        return from;
    // Checked before the types are compared, so an Int and a Double still blend; the result is a
    // Double.
    if (isNumber(from) && isNumber(to))
        return lerp(from.toDouble(), to.toDouble(), f);
    const int type = from.typeId();
    if (type != to.typeId())
        return f < 1.0 ? from : to;
    switch (type) {
    case QMetaType::QPointF: {
        const QPointF a = from.toPointF(), b = to.toPointF();
        return QPointF(lerp(a.x(), b.x(), f), lerp(a.y(), b.y(), f));
    }
    case QMetaType::QSizeF: {
        const QSizeF a = from.toSizeF(), b = to.toSizeF();
        return QSizeF(lerp(a.width(), b.width(), f), lerp(a.height(), b.height(), f));
    }
    case QMetaType::QRectF: {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(lerp(a.x(), b.x(), f), lerp(a.y(), b.y(), f), lerp(a.width(), b.width(), f),
                      lerp(a.height(), b.height(), f));
    }
    case QMetaType::QColor: {
        QColor a = from.value<QColor>(), b = to.value<QColor>();
        // "No colour" fades as transparent black.
        if (!a.isValid())
            a = QColor(0, 0, 0, 0);
        if (!b.isValid())
            b = QColor(0, 0, 0, 0);
        // Red, green and blue may overshoot, but `fromRgbF` rejects an alpha outside 0..1 and
        // would return an invalid colour, hence the clamp. Halfway from no colour to opaque red is
        // red 0.5 at alpha 0.5.
        return QColor::fromRgbF(float(lerp(a.redF(), b.redF(), f)), float(lerp(a.greenF(), b.greenF(), f)),
                                float(lerp(a.blueF(), b.blueF(), f)),
                                float(std::clamp(lerp(a.alphaF(), b.alphaF(), f), 0.0, 1.0)));
    }
    default:
        break;
    }
    // Blending the parts keeps the size during a turn: halfway from 0 to 90 degrees is 45 degrees
    // at scale 1, whereas averaging the matrix entries would shrink it to about 0.71.
    if (type == QMetaType::fromType<QTransform>().id()) {
        const Decomposed a = decompose(from.value<QTransform>()), b = decompose(to.value<QTransform>());
        Decomposed r;
        r.tx = lerp(a.tx, b.tx, f);
        r.ty = lerp(a.ty, b.ty, f);
        r.angle = lerp(a.angle, b.angle, f);
        r.sx = lerp(a.sx, b.sx, f);
        r.sy = lerp(a.sy, b.sy, f);
        r.shear = lerp(a.shear, b.shear, f);
        return QVariant::fromValue(compose(r));
    }
    return f < 1.0 ? from : to;
}

QVariant add(const QVariant& a, const QVariant& b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    if (isNumber(a) && isNumber(b))
        return a.toDouble() + b.toDouble();
    switch (a.typeId()) {
    case QMetaType::QPointF:
        return a.toPointF() + b.toPointF();
    case QMetaType::QSizeF:
        return a.toSizeF() + b.toSizeF();
    case QMetaType::QRectF: {
        const QRectF x = a.toRectF(), y = b.toRectF();
        return QRectF(x.x() + y.x(), x.y() + y.y(), x.width() + y.width(), x.height() + y.height());
    }
    default:
        break;
    }
    // Qt multiplies row vectors, so `b` acts first and `a` after it. With `a` moving by 10 and `b`
    // scaling by 2, x = 1 goes to 2 and then 12; the other order would give 22.
    if (a.typeId() == QMetaType::fromType<QTransform>().id())
        return QVariant::fromValue(b.value<QTransform>() * a.value<QTransform>());
    return b;
}

// Numbers compare by value across types, so Int 1 equals Double 1.0. There is no tolerance.
bool equal(const QVariant& a, const QVariant& b)
{
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    return a == b;
}

} // namespace LayerValues

namespace {

using LayerValues::Decomposed;

// An empty `sub` means the whole matrix; an unknown one gives an invalid QVariant, which
// `isKnownKeyPath` relies on.
QVariant transformValue(const QTransform& t, QStringView sub)
{
    if (sub.isEmpty())
        return QVariant::fromValue(t);
    const Decomposed d = LayerValues::decompose(t);
    if (sub == u"rotation" || sub == u"rotation.z")
        return double(d.angle);
    // One number has to stand for both axes: scales of 2 and 4 read as 3, and writing 3 back sets
    // both to 3.
    if (sub == u"scale")
        return double((d.sx + d.sy) * 0.5);
    if (sub == u"scale.x")
        return double(d.sx);
    if (sub == u"scale.y")
        return double(d.sy);
    if (sub == u"translation")
        return QSizeF(d.tx, d.ty);
    if (sub == u"translation.x")
        return double(d.tx);
    if (sub == u"translation.y")
        return double(d.ty);
    return {};
}

// Changes one part and recomposes, so the remaining parts carry over. The matrix is the only
// storage: a rotation written as 3π/2 reads back as -π/2, and an angle cannot be recovered once
// `sx` is 0. On false, `t` is untouched.
bool setTransformValue(QTransform& t, QStringView sub, const QVariant& v)
{
    if (sub.isEmpty()) {
        // Without this check a value of another type would silently replace the matrix with the
        // identity.
        if (!v.canConvert<QTransform>())
            return false;
        t = v.value<QTransform>();
        return true;
    }
    Decomposed d = LayerValues::decompose(t);
    if (sub == u"rotation" || sub == u"rotation.z")
        d.angle = v.toDouble();
    else if (sub == u"scale")
        d.sx = d.sy = v.toDouble();
    else if (sub == u"scale.x")
        d.sx = v.toDouble();
    else if (sub == u"scale.y")
        d.sy = v.toDouble();
    else if (sub == u"translation") {
        const QSizeF s = v.toSizeF();
        d.tx = s.width();
        d.ty = s.height();
    } else if (sub == u"translation.x")
        d.tx = v.toDouble();
    else if (sub == u"translation.y")
        d.ty = v.toDouble();
    else
        return false;
    t = LayerValues::compose(d);
    return true;
}

QColor toColor(const QVariant& v)
{
    return v.isValid() ? v.value<QColor>() : QColor();
}

} // namespace

QVariant LayerProperties::value(const QString& keyPath) const
{
    const QStringView k(keyPath);
    // Numbers are returned as double, so `isNumber` accepts them and they can be interpolated.
    if (k == u"position")
        return position;
    if (k == u"position.x")
        return double(position.x());
    if (k == u"position.y")
        return double(position.y());
    if (k == u"bounds")
        return bounds;
    if (k == u"bounds.size")
        return bounds.size();
    if (k == u"bounds.origin")
        return bounds.topLeft();
    if (k == u"anchorPoint")
        return anchorPoint;
    if (k == u"zPosition")
        return double(zPosition);
    if (k == u"opacity")
        return double(opacity);
    if (k == u"hidden")
        return hidden;
    if (k == u"backgroundColor")
        return backgroundColor;
    if (k == u"borderColor")
        return borderColor;
    if (k == u"borderWidth")
        return double(borderWidth);
    if (k == u"cornerRadius")
        return double(cornerRadius);
    if (k == u"shadowColor")
        return shadowColor;
    if (k == u"shadowOffset")
        return shadowOffset;
    if (k == u"shadowRadius")
        return double(shadowRadius);
    if (k == u"shadowOpacity")
        return double(shadowOpacity);
    // Skips the 9 letters of "transform" plus the dot when there is more: "transform.scale" passes
    // on "scale", plain "transform" an empty view. The next branch does the same with 17 letters.
    if (k == u"transform" || k.startsWith(u"transform."))
        return transformValue(transform, k.mid(k.size() > 9 ? 10 : 9));
    if (k == u"sublayerTransform" || k.startsWith(u"sublayerTransform."))
        return transformValue(sublayerTransform, k.mid(k.size() > 17 ? 18 : 17));
    return {};
}

// The result tells whether the key path was recognised, not whether the value suited it: an
// invalid QVariant for "opacity" writes 0 and returns true. Only a whole transform also has its
// value's type checked.
bool LayerProperties::setValue(const QString& keyPath, const QVariant& v)
{
    const QStringView k(keyPath);
    // Partial paths leave the rest of the field alone: "bounds.size" keeps the origin, and
    // "bounds.origin" moves the rectangle without resizing it.
    if (k == u"position")
        position = v.toPointF();
    else if (k == u"position.x")
        position.setX(v.toDouble());
    else if (k == u"position.y")
        position.setY(v.toDouble());
    else if (k == u"bounds")
        bounds = v.toRectF();
    else if (k == u"bounds.size")
        bounds.setSize(v.toSizeF());
    else if (k == u"bounds.origin")
        bounds.moveTopLeft(v.toPointF());
    else if (k == u"anchorPoint")
        anchorPoint = v.toPointF();
    else if (k == u"zPosition")
        zPosition = v.toDouble();
    else if (k == u"opacity")
        opacity = v.toDouble();
    else if (k == u"hidden")
        hidden = v.toBool();
    else if (k == u"backgroundColor")
        backgroundColor = toColor(v);
    else if (k == u"borderColor")
        borderColor = toColor(v);
    else if (k == u"borderWidth")
        borderWidth = v.toDouble();
    else if (k == u"cornerRadius")
        cornerRadius = v.toDouble();
    else if (k == u"shadowColor")
        shadowColor = toColor(v);
    else if (k == u"shadowOffset")
        shadowOffset = v.toSizeF();
    else if (k == u"shadowRadius")
        shadowRadius = v.toDouble();
    else if (k == u"shadowOpacity")
        shadowOpacity = v.toDouble();
    else if (k == u"transform" || k.startsWith(u"transform."))
        return setTransformValue(transform, k.mid(k.size() > 9 ? 10 : 9), v);
    else if (k == u"sublayerTransform" || k.startsWith(u"sublayerTransform."))
        return setTransformValue(sublayerTransform, k.mid(k.size() > 17 ? 18 : 17), v);
    else
        return false;
    return true;
}

bool LayerProperties::isKnownKeyPath(const QString& keyPath)
{
    // Probes a default instance, so the path list lives in `value` alone and sub-paths such as
    // "transform.scale.x" are covered too.
    return LayerProperties().value(keyPath).isValid() || keyPath == QLatin1String("backgroundColor");
}
