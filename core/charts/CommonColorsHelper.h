#pragma once

#include <QColor>

// The colours that stand for a man, a woman, a child, a generation and a pedigree range in charts,
// panes and lists. Gender, child and pane tab colours are user settings; the others are computed.
// Colours read from the settings are cached until resetColorCache(); an absent setting gives an
// invalid colour. All functions are thread-safe.
class CommonColorsHelper
{
public:
    CommonColorsHelper() = delete;

    // Stores the standard colours of "paneTabHeaderColor", "manColor", "womanColor" and
    // "childColor" where the settings have none, or everywhere with `overwrite`. Caches stay.
    static void setStandardColorsOverwritingExistingColors(bool overwrite);
    static void resetColorCache();

    [[nodiscard]] static QColor manColor();
    [[nodiscard]] static QColor womanColor();
    [[nodiscard]] static QColor childColor();
    [[nodiscard]] static QColor paneTabHeaderColor();
    // The same with alpha 0.7.
    [[nodiscard]] static QColor transparentManColor();
    [[nodiscard]] static QColor transparentWomanColor();
    [[nodiscard]] static QColor transparentChildColor();

    // Ten hues k / 10 at saturation 0.5; level L takes hue ((|L| + 5) mod 10) / 10.
    [[nodiscard]] static QColor colorForHierarchicalLevel(qint32 level);
    [[nodiscard]] static QColor transparentColorForHierarchicalLevel(qint32 level);
    // White for levels 1 and lower, 0.1 darker per level, no darker than 0.6.
    [[nodiscard]] static QColor grayscaleColorForHierarchicalLevel(qint32 level);
    [[nodiscard]] static QColor transparentGrayscaleColorForHierarchicalLevel(qint32 level);
    [[nodiscard]] static QColor separatorColor();

    // Hue from the middle of the range, saturation deepening as the range narrows (white for a
    // whole range of 1, at most 1 for very narrow or empty ranges).
    [[nodiscard]] static QColor colorForMinimumPedigreValue(float minimum, float andMaximumPedigreeValue);
};
