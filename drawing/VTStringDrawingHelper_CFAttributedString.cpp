/*
 * Lays out attributed strings with QTextLayout, measures the ink of their lines from glyph
 * outlines, and draws them stacked in a rectangle or glyph by glyph around an arc. Each measuring
 * or drawing call makes its own typesetter, has it filled and broken into lines, and then works on
 * those lines. The lines are handles into the typesetter, so it has to stay alive until the last
 * of them has been used. Positions inside the layout are taken relative to each line's baseline
 * origin, which lets the callers place lines by their own rules.
 */
#include "VTStringDrawingHelper.h"

#include "VTCGContextCreationHelper.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr double kLineSpacing = 14.0; // between lines on an arc

// The layout starts without text; createArrayWithCTLinesFromTypesetter supplies text, font and
// formats. The cast is there because the QTextLayout constructor takes a non-const device.
std::unique_ptr<QTextLayout> typesetterFor(const VTAttributedString& s)
{
    auto layout = std::make_unique<QTextLayout>(QString(), s.font,
                                                const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice()));
    return layout;
}

// The line's origin on the baseline, in layout coordinates.
QPointF lineOrigin(const QTextLine& line)
{
    return {line.x(), line.y() + line.ascent()};
}

// A null rectangle counts as "nothing yet", so the empty start value does not pull the origin into
// the union.
QRectF unitedUpward(const QRectF& a, const QRectF& b)
{
    return a.isNull() ? b : (b.isNull() ? a : a.united(b));
}

} // namespace

QList<QTextLine> VTStringDrawingHelper::createArrayWithCTLinesFromTypesetter(QTextLayout& typesetter,
                                                                             const VTAttributedString& s, float width)
{
    QString text = s.string;
    // QTextLayout breaks lines at the line separator, not at a newline. One character replaces
    // one, so the start positions in the formats still fit.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    typesetter.clearLayout();
    typesetter.setText(text);
    // Fonts measured at 72 dpi: one point is one unit, whatever the target device.
    typesetter.setFont(QFont(s.font, VTCGContextCreationHelper::referenceDevice()));
    typesetter.setFormats(s.formats);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    typesetter.setTextOption(option);

    QList<QTextLine> lines;
    double y = 0;
    typesetter.beginLayout();
    for (QTextLine line = typesetter.createLine(); line.isValid(); line = typesetter.createLine()) {
        // The width has to be set before the next createLine, because it decides where this line
        // ends and the next begins.
        line.setLineWidth(std::max(0.0f, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.append(line);
    }
    typesetter.endLayout();
    return lines;
}

void VTStringDrawingHelper::releaseCTLinesArray(QList<QTextLine>& lines)
{
    lines.clear();
}

// The result is relative to the baseline, so ink above it has negative y. Glyphs without an
// outline, such as spaces, are skipped and do not widen the box.
QRectF VTStringDrawingHelper::imageBoundsOfLine(const QTextLine& line)
{
    QRectF bounds;
    const QPointF origin = lineOrigin(line);
    const QList<QGlyphRun> runs = line.glyphRuns();
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            // The outline's box is the ink; the font engine's glyph box is rounded to whole pixels.
            const QRectF glyph = font.pathForGlyph(glyphs[i]).boundingRect();
            if (glyph.isEmpty())
                continue;
            bounds = unitedUpward(bounds, glyph.translated(positions[i] - origin));
        }
    }
    return bounds;
}

int VTStringDrawingHelper::heightOfAttributedString(const VTAttributedString& s, int forWidth, QPainter*)
{
    auto typesetter = typesetterFor(s);
    QList<QTextLine> lines = createArrayWithCTLinesFromTypesetter(*typesetter, s, float(forWidth));
    // Lines stacked upwards from the first, each 2 points above the previous one's ink.
    QRectF united;
    int y = 0;
    for (const QTextLine& line : std::as_const(lines)) {
        const QRectF ink = imageBoundsOfLine(line);
        // Turns the box from y down to y up and lifts it by the lines before. Two lines with 10.6
        // of ink on the baseline cover 0 to 10.6 and 12 to 22.6, as y is cut to 12, and the result
        // is 22. A line without ink adds no box but still moves y by 2.
        const QRectF upward(ink.x(), -ink.bottom() + y, ink.width(), ink.height());
        united = unitedUpward(united, upward);
        y = int(y + 2 + ink.height());
    }
    releaseCTLinesArray(lines);
    return int(united.height());
}

void VTStringDrawingHelper::drawAttributedString(const VTAttributedString& s, const QRectF& rect, int alignment,
                                                 QPainter* context)
{
    if (!context || !context->isActive())
        return;
    auto typesetter = typesetterFor(s);
    QList<QTextLine> lines = createArrayWithCTLinesFromTypesetter(*typesetter, s, float(rect.width()));
    context->save();
    context->setPen(s.color.isValid() ? s.color : QColor(Qt::black));
    float position = float(rect.y());
    for (const QTextLine& line : std::as_const(lines)) {
        const QRectF ink = imageBoundsOfLine(line);
        const double w = ink.width();
        const double h = ink.height();
        QPointF textPosition(0, 0);
        switch (alignment) {
        case 0:
            textPosition = QPointF(rect.x(), position + 0.5 * h);
            break;
        case 1:
            // Centres by ink width, not by layout width: 40 points of ink in a rectangle 100 wide
            // start 30 from its left edge.
            textPosition = QPointF(rect.x() + 0.5 * rect.width() - 0.5 * w, position + 0.5 * h);
            break;
        case 2:
            textPosition = QPointF(rect.x() + rect.width() - w, position + 0.5 * h);
            break;
        default:
            break; // the current text position, which stays at the origin
        }
        // QTextLine::draw places the line's own position; move so its baseline origin lands here.
        line.draw(context, textPosition - lineOrigin(line));
        position = float(double(position) + 2.0 + h);
    }
    context->restore();
    releaseCTLinesArray(lines);
}

// The angles may come in either order. From 0 to 180 degrees at radius 100, one degree is about
// 1.745 points and the result about 314.16. The float steps match those of the arc drawing, so
// that measuring and drawing break lines at the same width.
double VTStringDrawingHelper::arcLayoutWidth(float startAngle, float endAngle, float radius)
{
    const float span = std::abs(endAngle - startAngle);
    if (span == 0 || !(radius > 0))
        return 0;
    const float unit = float(float(2.0 * std::numbers::pi * radius) * (span / 360.0f)) / span;
    return double(span) * double(unit);
}

void VTStringDrawingHelper::drawAttributedString(const VTAttributedString& s, float a0, float a1, float r,
                                                 bool flipped, QPainter* context)
{
    if (!context || !context->isActive())
        return;
    const float span = a1 - a0;
    if (span == 0 || !(r > 0))
        return;
    const float unit = float(float(2.0 * std::numbers::pi * r) * (std::abs(span) / 360.0f)) / std::abs(span);
    const double middle = double(a0) + 0.5 * double(span);

    auto typesetter = typesetterFor(s);
    QList<QTextLine> lines = createArrayWithCTLinesFromTypesetter(*typesetter, s, float(std::abs(span) * unit));
    const qsizetype n = lines.size();
    // Spreads the baselines evenly about r - 3.5, or r + 3.5 when flipped. Three lines give a
    // shift of 10.5 and, unflipped, the radii r + 10.5, r - 3.5 and r - 17.5.
    const double shift = (double(n - 1) * kLineSpacing * 0.5 - 3.5);
    double radius = flipped ? r - shift : r + shift;

    context->save();
    context->setPen(Qt::black);
    for (const QTextLine& line : std::as_const(lines)) {
        const double offset = -0.5 * imageBoundsOfLine(line).width();
        const QPointF origin = lineOrigin(line);
        const QList<QGlyphRun> runs = line.glyphRuns();
        for (const QGlyphRun& run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                const QPointF p = positions[i] - origin;
                const double x = p.x() + offset;
                const double y = -p.y() - radius; // y grows up on the arc
                // Converts points along the line to degrees at radius r, whatever the line's own
                // radius. With 1.745 points to a degree, a glyph 17.45 points right of the centre
                // turns by 10 degrees.
                const double turn = x / double(unit);
                context->save();
                context->scale(1, -1); // y up, as the arc's angles count
                // Reading to the right runs clockwise over the top of the circle but
                // counter-clockwise along the bottom, hence the opposite signs. The quarter turn
                // below points the glyph's top away from the centre, or towards it when flipped.
                context->rotate(flipped ? middle + turn : middle - turn);
                context->translate(-y, 0);
                context->rotate(flipped ? 90 : -90);
                context->scale(1, -1); // glyphs are drawn with y down
                QGlyphRun single;
                single.setRawFont(run.rawFont());
                single.setGlyphIndexes({glyphs[i]});
                single.setPositions({QPointF(0, 0)});
                context->drawGlyphRun(QPointF(0, 0), single);
                context->restore();
            }
        }
        // The next line lies nearer the centre, or further out when flipped, so that lines follow
        // each other downwards for the reader.
        radius += flipped ? kLineSpacing : -kLineSpacing;
    }
    context->restore();
    releaseCTLinesArray(lines);
}

// Unites the ink boxes on one common baseline without line spacing, so the result spans the
// highest to the lowest ink of the lines, cut to a whole number: two lines reaching 9 above and 3
// below give 12.
int VTStringDrawingHelper::heightOfAttribtedString(const VTAttributedString& s, float a0, float a1, float r, bool,
                                                   QPainter*)
{
    const double width = arcLayoutWidth(a0, a1, r);
    if (width <= 0)
        return 0;
    auto typesetter = typesetterFor(s);
    QList<QTextLine> lines = createArrayWithCTLinesFromTypesetter(*typesetter, s, float(width));
    QRectF united;
    for (const QTextLine& line : std::as_const(lines))
        united = unitedUpward(united, imageBoundsOfLine(line));
    releaseCTLinesArray(lines);
    return int(united.height());
}
