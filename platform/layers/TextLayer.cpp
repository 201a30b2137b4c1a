/*
 * Lays out a string within a layer's bounds and paints it. Setters store a value and mark the
 * layer for redrawing; no layout is cached, so measuring and drawing each start afresh from
 * effectiveFont() and the current settings. layoutLines() splits the string at newlines, then
 * elides or wraps the paragraphs, and drawInContext() places the resulting lines below one
 * another. Both paths must keep using the same font, or preferredFrameSize() no longer matches the
 * painted text.
 */
#include "layers/TextLayer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

TextLayer::TextLayer()
{
    // Wrapping, eliding and alignment depend on the bounds, so a resize has to trigger a redraw.
    setNeedsDisplayOnBoundsChange(true);
    setNeedsDisplay();
}

std::shared_ptr<TextLayer> TextLayer::layer()
{
    return std::make_shared<TextLayer>();
}

void TextLayer::setString(const QString& string)
{
    if (m_string == string)
        return;
    m_string = string;
    setNeedsDisplay();
}

void TextLayer::setFont(const QFont& font)
{
    m_font = font;
    setNeedsDisplay();
}

void TextLayer::setFontSize(qreal size)
{
    if (size <= 0.0 || m_fontSize == size)
        return;
    m_fontSize = size;
    setNeedsDisplay();
}

void TextLayer::setForegroundColor(const QColor& color)
{
    m_foregroundColor = color;
    setNeedsDisplay();
}

void TextLayer::setAlignmentMode(AlignmentMode mode)
{
    m_alignmentMode = mode;
    setNeedsDisplay();
}

void TextLayer::setTruncationMode(TruncationMode mode)
{
    m_truncationMode = mode;
    setNeedsDisplay();
}

void TextLayer::setWrapped(bool wrapped)
{
    m_wrapped = wrapped;
    setNeedsDisplay();
}

// Rounds to whole pixels with a minimum of 1: 12.6 gives 13 and 0.3 gives 1.
QFont TextLayer::effectiveFont() const
{
    QFont f = m_font;
    // Layer units are device-independent pixels on every target, so the size is a pixel size.
    f.setPixelSize(std::max(1, int(std::lround(m_fontSize))));
    return f;
}

namespace {

Qt::TextElideMode elideMode(TextLayer::TruncationMode mode)
{
    switch (mode) {
    case TextLayer::TruncationMode::Start:
        return Qt::ElideLeft;
    case TextLayer::TruncationMode::Middle:
        return Qt::ElideMiddle;
    default:
        return Qt::ElideRight;
    }
}

QStringList wrapParagraph(const QString& paragraph, const QFont& font, qreal width)
{
    QStringList lines;
    // An empty paragraph still takes up a line, so two newlines in a row leave a blank line.
    if (paragraph.isEmpty()) {
        lines.append(QString());
        return lines;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the text range is read, because it decides where the line
        // breaks.
        line.setLineWidth(std::max(1.0, width));
        // Trimming keeps the space at a break out of the advance used for alignment; it also drops
        // leading indentation.
        lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

QStringList TextLayer::layoutLines(qreal width, qreal height) const
{
    const QFont font = effectiveFont();
    const QFontMetricsF fm(font);
    const QStringList paragraphs = m_string.split(QLatin1Char('\n'));
    QStringList lines;
    // Height plays no part here: a paragraph that is too wide is elided on its own.
    if (!m_wrapped) {
        for (const QString& p : paragraphs) {
            if (m_truncationMode != TruncationMode::None && fm.horizontalAdvance(p) > width)
                lines.append(fm.elidedText(p, elideMode(m_truncationMode), width));
            else
                lines.append(p);
        }
        return lines;
    }
    for (const QString& p : paragraphs)
        lines.append(wrapParagraph(p, font, width));
    if (m_truncationMode != TruncationMode::None) {
        // Keep the lines that fit (at least one); the last kept line takes the rest, shortened.
        const qsizetype fit = std::max<qsizetype>(1, qsizetype(std::floor((height + 0.01) / fm.lineSpacing())));
        // With height 50 and line spacing 20, two lines fit: of five lines the first stays, and
        // the other four are joined and elided into the second. The 0.01 lets a height that is
        // short by a rounding error still count as full.
        if (lines.size() > fit) {
            QString rest = lines.mid(fit - 1).join(QLatin1Char(' '));
            lines = lines.mid(0, fit - 1);
            lines.append(fm.elidedText(rest, elideMode(m_truncationMode), width));
        }
    }
    return lines;
}

QSizeF TextLayer::preferredFrameSize() const
{
    const QFontMetricsF fm(effectiveFont());
    const qreal width = m_wrapped ? bounds().width() : 1e9;
    // Unwrapped text is measured without eliding. An empty string still counts as one line.
    const QStringList lines = m_wrapped ? layoutLines(width, 1e9) : m_string.split(QLatin1Char('\n'));
    qreal widest = 0.0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    return QSizeF(std::ceil(widest), std::ceil(fm.lineSpacing() * lines.size()));
}

void TextLayer::drawInContext(QPainter* painter)
{
    Layer::drawInContext(painter);
    if (m_string.isEmpty())
        return;
    const QRectF b = bounds();
    const QFont font = effectiveFont();
    const QFontMetricsF fm(font);
    const QStringList lines = layoutLines(b.width(), b.height());

    painter->save();
    // Text reads top to bottom: draw in a y-down box laid over the bounds.
    painter->setTransform(uprightTransform(b) * painter->transform());
    painter->setFont(font);
    painter->setPen(m_foregroundColor);
    const bool rightToLeft = m_string.isRightToLeft();
    // y is a baseline: with ascent 15 and line spacing 20, the lines sit at 15, 35 and so on.
    qreal y = fm.ascent();
    for (const QString& line : lines) {
        const qreal advance = fm.horizontalAdvance(line);
        qreal x = 0.0;
        switch (m_alignmentMode) {
        case AlignmentMode::Right:
            x = b.width() - advance;
            break;
        case AlignmentMode::Center:
            x = (b.width() - advance) / 2.0;
            break;
        case AlignmentMode::Natural:
            x = rightToLeft ? b.width() - advance : 0.0;
            break;
        default:
            break;
        }
        painter->drawText(QPointF(x, y), line);
        y += fm.lineSpacing();
    }
    painter->restore();
}
