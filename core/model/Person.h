#pragma once

#include <QColor>
#include <QImage>

// A person of the family database.
class Person
{
public:
    // GenderIcon: the coloured symbol of a man or a woman, as the setting "genderSymbols" asks
    // (0 a coloured blob, 1 the gender symbol); a null image for any other setting. The icon of
    // each gender is made again only when the setting or the gender's colour changed.
    [[nodiscard]] static QImage genderIconForGender(bool female);
    // The man's or the woman's colour of the chart settings.
    [[nodiscard]] static QColor genderColorForGender(bool female);
};
