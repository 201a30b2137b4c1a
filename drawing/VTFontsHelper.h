#pragma once

#include <QFont>
#include <QString>

// Fonts for drawing and their text form "name;size" (stored in chart settings). A font's name is
// its resolved family, followed by "-" and the style for anything but the regular style
// ("DejaVu Sans", "DejaVu Sans-Bold").
class VTFontsHelper
{
public:
    VTFontsHelper() = delete;

    [[nodiscard]] static QFont defaultPlattformFontOfSize(double size);
    [[nodiscard]] static QFont defaultBoldPlattformFontOfSize(double size);
    [[nodiscard]] static QString systemFontName();
    [[nodiscard]] static QString boldSystemFontName();

    [[nodiscard]] static QString fontName(const QFont& font);
    // "%@;%f" of the name and point size.
    [[nodiscard]] static QString stringFromPlattformFont(const QFont& font);
    // Exactly two ";"-separated fields, else nullopt. A name this machine does not have falls back to
    // the default font of that size, so that text stays visible.
    [[nodiscard]] static std::optional<QFont> plattformFontFromString(const QString& text);

    [[nodiscard]] static QFont convertPlattformFontToBold(const QFont& font);
    [[nodiscard]] static QFont convertPlattformFont(const QFont& font, double toSize);
    [[nodiscard]] static double sizeOfPlattformFont(const QFont& font);
};
