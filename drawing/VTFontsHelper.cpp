/*
 * Builds fonts for drawing and converts them to and from the "name;size" text. Names are taken
 * from the font Qt resolves to, not the one requested, and parsing looks a name up among the
 * installed families and styles. Sizes pass through fontOfSize, which ignores unusable values.
 */
#include "VTFontsHelper.h"

#include "VTNumberScanning.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QtDebug>

#include <cmath>

namespace {

bool isRegularStyle(const QFontInfo& info)
{
    return info.weight() == QFont::Normal && info.style() == QFont::StyleNormal;
}

QFont fontOfSize(QFont font, double size)
{
    // A zero, negative, infinite or NaN size leaves the font at the size it already has.
    if (size > 0 && std::isfinite(size))
        font.setPointSizeF(size);
    return font;
}

} // namespace

QFont VTFontsHelper::defaultPlattformFontOfSize(double size)
{
    return fontOfSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
}

QFont VTFontsHelper::defaultBoldPlattformFontOfSize(double size)
{
    return convertPlattformFontToBold(defaultPlattformFontOfSize(size));
}

QString VTFontsHelper::systemFontName()
{
    return fontName(defaultPlattformFontOfSize(10));
}

QString VTFontsHelper::boldSystemFontName()
{
    return fontName(defaultBoldPlattformFontOfSize(10));
}

QString VTFontsHelper::fontName(const QFont& font)
{
    const QFontInfo info(font);
    // A font without a style name is given by its family alone, so that the text does not end in a
    // bare dash.
    if (isRegularStyle(info) || info.styleName().isEmpty())
        return info.family();
    return info.family() + QLatin1Char('-') + info.styleName();
}

QString VTFontsHelper::stringFromPlattformFont(const QFont& font)
{
    return fontName(font) + QLatin1Char(';') + QString::asprintf("%f", sizeOfPlattformFont(font));
}

std::optional<QFont> VTFontsHelper::plattformFontFromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() != 2)
        return std::nullopt;
    const QString name = parts[0].trimmed();
    // The size is narrowed to single precision before use, so 12.1 becomes about 12.1000004.
    const double size = double(float(VTNumberScanning::leadingNumber(parts[1])));

    // The whole name is tried first, so a family that itself contains a dash is not split.
    if (QFontDatabase::hasFamily(name))
        return fontOfSize(QFont(name), size);
    // Splits at the last dash: "DejaVu Sans-Bold" gives family "DejaVu Sans" and style "Bold".
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    if (dash > 0) {
        const QString family = name.left(dash);
        const QString style = name.mid(dash + 1);
        if (QFontDatabase::hasFamily(family) && QFontDatabase::styles(family).contains(style)) {
            // The 12 points remain in effect when the parsed size is unusable.
            QFont font = QFontDatabase::font(family, style, 12);
            return fontOfSize(font, size);
        }
    }
    qWarning().noquote() << QStringLiteral("Font \"%1\" is not installed; using the default font").arg(name);
    return defaultPlattformFontOfSize(size);
}

QFont VTFontsHelper::convertPlattformFontToBold(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QFont VTFontsHelper::convertPlattformFont(const QFont& font, double toSize)
{
    return fontOfSize(font, toSize);
}

double VTFontsHelper::sizeOfPlattformFont(const QFont& font)
{
    // pointSizeF is -1 for a font whose size was set in pixels.
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    // A pixel-sized font: our drawing works at 72 dpi, so pixels and points agree.
    return font.pixelSize() > 0 ? double(font.pixelSize()) : 0.0;
}
