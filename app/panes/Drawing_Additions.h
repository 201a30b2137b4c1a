#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>

class QPainter;
class QTextDocument;

// Drawing operations shared by the bars, frames, tables and backgrounds of the application. All are
// stateless and draw with the painter they are given. "Flipped" is read from the painter's transform:
// the usual y-down painter is flipped, a y-up painter (scaled by -1 vertically) is not.
namespace DrawingAdditions {

[[nodiscard]] bool isFlipped(const QPainter* painter);

// Colours: the red, green, blue and alpha of a colour for image filters (grey colours give white
// three times).
[[nodiscard]] QColor ciColor(const QColor& color);
// The pane tab header colour of the settings; its standard value while the settings have none.
[[nodiscard]] QColor paneTabHeaderColor();

// The glossy fill of bars and headers. Light end (base blended 0.3 toward white) at the visual top,
// dark end (base blended 0.25 toward black) at the visual bottom; with the top shadow the light colour
// blended 0.4 toward black sits at the top and the light colour 4 points below it. A reflection of
// white over the upper half when reflectionStrength > 0. Top and bottom lines in black at 30 % alpha,
// half a point inside the visual edges; the painter's pen keeps that colour afterwards.
void fillRectWithGradientBaseColor(QPainter* painter, const QRectF& rect, const QColor& baseColor,
                                   float andReflectionStrength, bool andTopShadow, bool andTopLine,
                                   bool andBottomLine);

// A two-colour linear gradient over the path, left to right when horizontal, else toward increasing y
// (the top edge in a flipped painter, the bottom edge in a y-up one).
void fillPath(QPainter* painter, const QPainterPath& path, const QColor& withGradientFromColor,
              const QColor& toColor, bool horizontal = false);

// The outline of the string's glyphs in that font, mirrored for a y-up painter and moved so that its
// bounds start at (0, 0) (up to rounding).
[[nodiscard]] QPainterPath bezierPathForString(const QString& string, const QFont& withFont);

// A (dashed) outline stroked with the pen over a copy of itself in the shadow colour, moved by the
// offset: the marching outlines of placeholders and drop targets.
void strokePathWithShadowCopy(QPainter* painter, const QPainterPath& path, const QPen& pen, const QColor& shadowColor,
                              const QPointF& shadowOffset);

// Images.
// The whole image stretched into a new image of that size (in pixels).
[[nodiscard]] QImage scaledImageWithSize(const QImage& image, const QSizeF& size);
// The picture's grey levels (weighted to 80 %) multiplied by the colour, inside the picture's own
// shape; an invalid colour gives an untinted copy.
[[nodiscard]] QImage imageTintedWithColor(const QImage& image, const QColor& color);

// Attributed strings (text documents). A null string appends nothing; with `andLineBreak` a "\n"
// follows the string; a string longer than `truncateAfterCharacters` UTF-16 units (a negative limit
// never truncates) is cut to that many, followed by "...".
void appendString(QTextCursor& cursor, const QString& string, const QTextCharFormat& withAttributes,
                  bool andLineBreak = false);
void appendString(QTextCursor& cursor, const QString& string, const QTextCharFormat& withAttributes,
                  bool andLineBreak, qint64 truncateAfterCharacters);
[[nodiscard]] QString truncatedString(const QString& string, qint64 truncateAfterCharacters);
// Height of the document laid out in that width.
[[nodiscard]] float heightWhenDrawingWithWidth(const QTextDocument& document, float width);

// Text tables, kept minimal: a table of that many columns at the cursor, and cells placed in it with
// no border, 1 point padding and an optional width.
[[nodiscard]] QTextTable* insertNewTableWithColumns(QTextCursor& cursor, int columns);
void closeTable(QTextTable* table);
QTextTableCell insertTableCellInTable(QTextTable* table, int atColumn, int row, int columnSpan, int rowSpan,
                                      float width, const QString& content, const QTextCharFormat& attributes);

} // namespace DrawingAdditions
