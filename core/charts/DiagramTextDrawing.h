#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Text drawing for charts into the current platform context. Charts speak of alignment codes
// 0 left, 1 centred and 2 right (any other value: the text's natural side); this is the one place
// that maps them. Line-break codes are those of VTStringDrawingHelper: 5 keeps one line truncated
// in the middle, 3 and 4 truncate the head or tail, 2 clips, 1 wraps anywhere, others wrap by words.
namespace DiagramTextDrawing {

[[nodiscard]] Qt::Alignment alignmentForChartCode(int code, const QString& text);

// The font to draw with on `painter`. Into a PDF, without ligatures: a PDF's text is the glyphs'
// characters, and "ﬁ" in "Zoﬁa" is found by no search for "Zofia". A letter spacing a hair from
// the normal one turns them off and moves no letter by a visible amount.
[[nodiscard]] QFont fontForPainter(const QFont& font, const QPainter* painter);
[[nodiscard]] bool paintsIntoPDF(const QPainter* painter);

void drawString(const QString& string, const QRectF& inRect, const QFont& font, const QColor& color, int alignment,
                int wordWrap);
// A one-point white highlight below black text, as the drawing helpers emboss.
void drawBlackEmbossedString(const QString& string, const QRectF& inRect, const QFont& font, int alignment,
                             int wordWrap, float embossStrength, float opacity = 1.0f);

} // namespace DiagramTextDrawing
