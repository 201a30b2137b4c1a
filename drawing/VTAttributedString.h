#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

// Text with attributes for the line-layout drawing of VTStringDrawingHelper: a default font and
// colour for the whole text, and ranges with their own character formats (font, colour, ...).
struct VTAttributedString
{
    QString string;
    QFont font;
    QColor color; // invalid: black
    QList<QTextLayout::FormatRange> formats;
};
