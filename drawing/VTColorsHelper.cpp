/*
 * Builds, mixes and converts colours, and writes them to and reads them from semicolon-separated
 * text. Reading components goes through calibratedRGBColor, so other colour models become RGB
 * first, while building from floats goes through plattformColorWithRed, which bounds only alpha.
 * Red, green and blue outside 0 to 1 therefore survive as extended RGB. An invalid colour stands
 * for "no colour" and matches the empty string in both directions.
 */
#include "VTColorsHelper.h"

#include "VTCGContextCreationHelper.h"
#include "VTNumberScanning.h"

#include <QPainter>
#include <QtDebug>

#include <cmath>

namespace {

// QColor::fromRgbF returns an invalid colour when alpha is outside 0 to 1, so alpha is bounded
// first; NaN and infinities count as opaque.
float clampedAlpha(float alpha)
{
    return std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
}

// QColor keeps 16 bits per component, so 0.5 comes back as 0.500008. A value that a decimal of up to
// three places gives exactly is written as that decimal ("0.500000"); any other as the nearest
// six-place decimal, which is what 8-bit colours (n / 255) were written as in the first place.
QString componentText(float value, bool sixteenBit)
{
    // Extended components can lie outside 0 to 1 and are not held as 16-bit integers, so the
    // search below does not apply to them.
    if (!sixteenBit)
        return QString::asprintf("%f", double(value));
    const quint16 stored = QColor::fromRgbF(value, 0, 0).rgba64().red();
    // Fewest digits first. 0.5 is stored as 32768: no digits gives 1, which does not match, and
    // one digit gives 0.5, which does. 128 / 255 is stored as 32896, matches nothing up to 0.502,
    // and is written as 0.501961.
    for (int digits = 0; digits <= 3; ++digits) {
        const double scale = std::pow(10.0, digits);
        const double candidate = std::round(double(stored) / 65535.0 * scale) / scale;
        if (QColor::fromRgbF(float(candidate), 0, 0).rgba64().red() == stored)
            return QString::asprintf("%f", candidate);
    }
    return QString::asprintf("%f", double(stored) / 65535.0);
}

} // namespace

QColor VTColorsHelper::plattformColorWithRed(float red, float green, float blue, float alpha)
{
    return QColor::fromRgbF(red, green, blue, clampedAlpha(alpha));
}

QColor VTColorsHelper::plattformColorBrightness(float brightness, float alpha)
{
    return plattformColorWithRed(brightness, brightness, brightness, alpha);
}

QColor VTColorsHelper::plattformColor(const QColor& a, const QColor& b, float f)
{
    // Invalid colours would read as black and darken the mix.
    if (!a.isValid() || !b.isValid())
        return {};
    double ca[4], cb[4];
    getRGBAComponents(ca, a);
    getRGBAComponents(cb, b);
    const double t = f;
    // Factor 0 gives the first colour and 1 the second; 0.25 from black to white gives 0.25. The
    // factor is not bounded, so values outside 0 to 1 extrapolate.
    auto mix = [t](double x, double y) { return float((1.0 - t) * x + t * y); };
    return plattformColorWithRed(mix(ca[0], cb[0]), mix(ca[1], cb[1]), mix(ca[2], cb[2]), mix(ca[3], cb[3]));
}

QColor VTColorsHelper::plattformColor(const QColor& color, float alpha)
{
    if (!color.isValid())
        return {};
    QColor c = calibratedRGBColor(color);
    c.setAlphaF(clampedAlpha(alpha));
    return c;
}

QColor VTColorsHelper::calibratedRGBColor(const QColor& color)
{
    // Extended colours are kept as they are, because plain RGB cannot hold components outside 0 to
    // 1.
    if (!color.isValid() || color.spec() == QColor::ExtendedRgb)
        return color;
    return color.toRgb();
}

QString VTColorsHelper::stringFromPlattformColor(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor c = calibratedRGBColor(color);
    const bool sixteenBit = c.spec() == QColor::Rgb;
    QString text = componentText(c.redF(), sixteenBit) + QLatin1Char(';') + componentText(c.greenF(), sixteenBit)
                   + QLatin1Char(';') + componentText(c.blueF(), sixteenBit);
    // Alpha is written only when below 1, and the parser takes three parts as opaque. It always
    // lies in 0 to 1, so it takes the 16-bit route even for extended colours.
    if (c.alphaF() < 1.0f)
        text += QLatin1Char(';') + componentText(c.alphaF(), true);
    return text;
}

QColor VTColorsHelper::plattformColorFromString(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() != 3 && parts.size() != 4) {
        qWarning().noquote() << QStringLiteral("Error parsing Color: %1").arg(text);
        return {};
    }
    auto component = [&parts](int i) { return float(VTNumberScanning::leadingNumber(parts[i])); };
    const float alpha = parts.size() == 4 ? component(3) : 1.0f;
    return plattformColorWithRed(component(0), component(1), component(2), alpha);
}

void VTColorsHelper::setPlattformColorInCurrentContext(const QColor& color)
{
    QPainter* painter = VTCGContextCreationHelper::currentPlattformContext();
    if (!painter || !painter->isActive())
        return;
    // Changing a copy of the pen keeps its width and style, which setting a pen from the colour
    // alone would reset.
    QPen pen = painter->pen();
    pen.setColor(color);
    painter->setPen(pen);
    painter->setBrush(color);
}

bool VTColorsHelper::isPlattformColor(const QVariant& object)
{
    // Compares the exact type, so a string naming a colour does not count although QVariant could
    // convert it.
    return object.metaType() == QMetaType::fromType<QColor>();
}

// Returns true even for an invalid colour, which reads as 0, 0, 0 with alpha 1; callers that care
// test validity first. The array must have room for four values.
bool VTColorsHelper::getRGBAComponents(double components[4], const QColor& color)
{
    const QColor c = calibratedRGBColor(color);
    components[0] = c.redF();
    components[1] = c.greenF();
    components[2] = c.blueF();
    components[3] = c.alphaF();
    return true;
}

QColor VTColorsHelper::createCGColorRefWithRed(float red, float green, float blue, float alpha)
{
    return plattformColorWithRed(red, green, blue, alpha);
}

QColor VTColorsHelper::createCGColorRefFromPlattformColor(const QColor& color)
{
    return calibratedRGBColor(color);
}
