#pragma once

#include "VTAttributedString.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLine>
#include <QTextOption>

#include <memory>

class QPainter;
class QTextLayout;

// The text attributes that plain string drawing builds once per font, colour, alignment and
// line-break mode and then reuses.
struct VTStringAttributes
{
    QFont font;
    QColor color; // invalid: black
    int alignment = 0;
    int lineBreakMode = 0;
    QTextOption option;
};

// Measuring and drawing text for charts. Sizes are in points; plain strings go into the current
// platform context (VTCGContextCreationHelper), attributed strings into a given painter.
//
// Plain drawing: alignment 1 centred, 2 left, anything else natural. Line-break modes: 1 wrap by
// character, 2 clip, 3 truncate the head, 4 the tail, 5 the middle (2 to 5 keep each paragraph on
// one line); anything else wraps by words.
class VTStringDrawingHelper
{
public:
    VTStringDrawingHelper() = delete;

    // Measure
    [[nodiscard]] static QSizeF sizeOfString(const QString& string, const QFont& withPlattformFont,
                                             const QSizeF& constrainedToSize);
    [[nodiscard]] static QSizeF sizeOfString(const QString& string, const QFont& withPlattformFont);

    // Plain drawing.
    static void drawString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont,
                           const QColor& withPlattformColor, int withAlignment, int withWordWrap);
    static void drawString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont);
    static void drawString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont,
                           int withAlignment);
    static void drawString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont,
                           int withAlignment, int withWordWrap);

    // The cached attributes for this combination (built on first use; thread-safe).
    [[nodiscard]] static std::shared_ptr<const VTStringAttributes>
    attributesForPlattformFont(const QFont& font, const QColor& color, int alignment, int lineBreakMode);

    // Emboss: the text once as a one-point highlight (black text) or shadow (white text), then itself.
    static void drawBlackEmbossedString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont,
                                        int withAlignment, int withWordWrap, float withEmbossStrength = 0.75f,
                                        float withOpacity = 1.0f);
    static void drawWhiteEmbossedString(const QString& string, const QRectF& inRect, const QFont& withPlattformFont,
                                        int withAlignment, int withWordWrap, float withEmbossStrength = 0.75f,
                                        float withOpacity = 1.0f);

    // CFAttributedString: line layout. The typesetter is a QTextLayout that must outlive the lines.
    [[nodiscard]] static QList<QTextLine> createArrayWithCTLinesFromTypesetter(QTextLayout& typesetter,
                                                                               const VTAttributedString& widthAttributedString,
                                                                               float forWidth);
    static void releaseCTLinesArray(QList<QTextLine>& lines);
    [[nodiscard]] static int heightOfAttributedString(const VTAttributedString& string, int forWidth,
                                                      QPainter* inContext);
    // Lines of the rectangle's width, from its top down, 2 points apart: each line's baseline lies at
    // L + h/2 (L its slot's top, h its ink height). Alignment 0 left, 1 centred, 2 right; any other
    // value draws every line at the current text position, the origin.
    static void drawAttributedString(const VTAttributedString& string, const QRectF& inRect, int andAlignment,
                                     QPainter* inContext);

    // StringOnArc: the painter's origin is the arc's centre; angles in degrees, counter-clockwise
    // from the positive x axis as seen on screen. Lines no longer than the arc, 14 points apart,
    // glyphs in opaque black; flipped reads upright on the lower half.
    static void drawAttributedString(const VTAttributedString& string, float onArcWithStartAngle,
                                     float toEndAngle, float withRadius, bool andFlipped, QPainter* inContext);
    [[nodiscard]] static int heightOfAttribtedString(const VTAttributedString& string, float onArcWithStartAngle,
                                                     float toEndAngle, float withRadius, bool andFlipped,
                                                     QPainter* inContext);
    // The line width the arc lays text out for: the arc's length.
    [[nodiscard]] static double arcLayoutWidth(float startAngle, float endAngle, float radius);

    // The ink rectangle of a laid-out line relative to its origin on the baseline (y grows down).
    [[nodiscard]] static QRectF imageBoundsOfLine(const QTextLine& line);
};
