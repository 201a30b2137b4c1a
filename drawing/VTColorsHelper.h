#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

// Colours for drawing and their stored forms. "Calibrated RGB" colours are QColor in the Rgb spec
// (ExtendedRgb where a component lies outside 0..1). The colour text form "r;g;b" or "r;g;b;a"
// (components 0..1 written with "%f") is stored data: labels, chart settings and GEDCOM use it.
class VTColorsHelper
{
public:
    VTColorsHelper() = delete;

    [[nodiscard]] static QColor plattformColorWithRed(float red, float green, float blue, float alpha);
    [[nodiscard]] static QColor plattformColorBrightness(float brightness, float alpha);
    // Every component (1 - f) * a + f * b; an invalid colour when either input is invalid.
    [[nodiscard]] static QColor plattformColor(const QColor& a, const QColor& blendedWithColor, float withFraction);
    [[nodiscard]] static QColor plattformColor(const QColor& color, float withAlpa);

    // User defaults under `name`, in a self-describing archived form (QDataStream of the colour).
    // Invalid when the name holds nothing readable.
    [[nodiscard]] static QColor plattformColorForNameFromPreferences(const QString& name);
    static void setPlattformColor(const QColor& color, const QString& forNameInPreferences);

    // "%f;%f;%f" when alpha is 1 or more, else "%f;%f;%f;%f"; empty for an invalid colour.
    [[nodiscard]] static QString stringFromPlattformColor(const QColor& color);
    // Invalid for empty text; three or four ";"-separated fields; any other count is logged.
    [[nodiscard]] static QColor plattformColorFromString(const QString& text);

    // Fill and stroke colour of the current platform context (VTCGContextCreationHelper).
    static void setPlattformColorInCurrentContext(const QColor& color);

    [[nodiscard]] static bool isPlattformColor(const QVariant& object);
    // Red, green, blue, alpha in calibrated RGB; always true.
    static bool getRGBAComponents(double components[4], const QColor& fromPlattformColor);

    // Drawing colours. Colour spaces are not modelled: both give RGB colours as they are.
    [[nodiscard]] static QColor createCGColorRefWithRed(float red, float green, float blue, float alpha);
    [[nodiscard]] static QColor createCGColorRefFromPlattformColor(const QColor& color);

    // The colour converted to calibrated RGB (ExtendedRgb kept).
    [[nodiscard]] static QColor calibratedRGBColor(const QColor& color);
};
