#include "panes/Drawing_Additions.h"

#include "VTColorsHelper.h"
#include "charts/CommonColorsHelper.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>
#include <QTextTableCell>

#include <cmath>

namespace {

QColor blend(const QColor& a, const QColor& b, float fraction)
{
    return VTColorsHelper::plattformColor(a, b, fraction);
}

} // namespace

bool DrawingAdditions::isFlipped(const QPainter* painter)
{
    // Device y runs downward; a negative vertical scale makes the painter y-up.
    return !painter || painter->combinedTransform().m22() >= 0;
}

QColor DrawingAdditions::ciColor(const QColor& color)
{
    if (!color.isValid())
        return {};
    if (color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb)
        return color;
    return color.toRgb();
}

QColor DrawingAdditions::paneTabHeaderColor()
{
    const QColor stored = CommonColorsHelper::paneTabHeaderColor();
    return stored.isValid() ? stored : QColor::fromRgbF(0.7f, 0.81f, 0.985f);
}

void DrawingAdditions::fillRectWithGradientBaseColor(QPainter* painter, const QRectF& rect, const QColor& baseColor,
                                                     float andReflectionStrength, bool andTopShadow, bool andTopLine,
                                                     bool andBottomLine)
{
    if (!painter || rect.isEmpty())
        return;
    const bool flipped = isFlipped(painter);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const QColor light = blend(baseColor, Qt::white, 0.3f);
    const QColor dark = blend(baseColor, Qt::black, 0.25f);

    const double top = flipped ? y : y + h;
    const double bottom = flipped ? y + h : y;
    QLinearGradient gradient(QPointF(x, top), QPointF(x, bottom));
    if (andTopShadow) {
        gradient.setColorAt(0, blend(light, Qt::black, 0.4f));
        // A rectangle of 4 points or less puts the stop at the end.
        gradient.setColorAt(std::min(1.0, 4.0 / h), light);
        gradient.setColorAt(1, dark);
    } else {
        gradient.setColorAt(0, light);
        gradient.setColorAt(1, dark);
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, gradient);

    if (andReflectionStrength > 0) {
        const QRectF half = flipped ? QRectF(x, y, w, h / 2) : QRectF(x, y + h / 2, w, h / 2);
        const double reflectionTop = flipped ? half.top() : half.bottom();
        const double reflectionBottom = flipped ? half.bottom() : half.top();
        QLinearGradient reflection(QPointF(x, reflectionTop), QPointF(x, reflectionBottom));
        QColor faint = Qt::white;
        faint.setAlphaF(std::clamp(0.1f * andReflectionStrength, 0.0f, 1.0f));
        QColor strong = Qt::white;
        strong.setAlphaF(std::clamp(andReflectionStrength, 0.0f, 1.0f));
        reflection.setColorAt(0, faint);
        reflection.setColorAt(1, strong);
        painter->fillRect(half, reflection);
    }
    painter->restore();

    if (andTopLine || andBottomLine) {
        QColor lineColor = Qt::black;
        lineColor.setAlphaF(0.3f);
        painter->setPen(QPen(lineColor, 1.0));
        if (andBottomLine) {
            const double yb = flipped ? y + h - 0.5 : y + 0.5;
            painter->drawLine(QPointF(x, yb), QPointF(x + w, yb));
        }
        if (andTopLine) {
            const double yt = flipped ? y + 0.5 : y + h - 0.5;
            painter->drawLine(QPointF(x, yt), QPointF(x + w, yt));
        }
    }
}

void DrawingAdditions::fillPath(QPainter* painter, const QPainterPath& path, const QColor& withGradientFromColor,
                                const QColor& toColor, bool horizontal)
{
    if (!painter || path.isEmpty())
        return;
    const QRectF b = path.boundingRect();
    QLinearGradient gradient = horizontal ? QLinearGradient(b.topLeft(), QPointF(b.right(), b.top()))
                                          : QLinearGradient(b.topLeft(), QPointF(b.left(), b.bottom()));
    gradient.setColorAt(0, withGradientFromColor);
    gradient.setColorAt(1, toColor);
    painter->fillPath(path, gradient);
}

QPainterPath DrawingAdditions::bezierPathForString(const QString& string, const QFont& withFont)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), withFont, string);
    if (path.isEmpty())
        return path;
    const QRectF b = path.boundingRect();
    const double dx = std::round(float(-b.x()));
    const double dy = std::round(float(b.y() + b.height()));
    // Mirror vertically (for a y-up painter) and move the bounds to the origin.
    return QTransform(1, 0, 0, -1, dx, dy).map(path);
}

QImage DrawingAdditions::scaledImageWithSize(const QImage& image, const QSizeF& size)
{
    const QSize pixels(qRound(size.width()), qRound(size.height()));
    if (image.isNull() || pixels.isEmpty())
        return {};
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    return result;
}

QImage DrawingAdditions::imageTintedWithColor(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    if (!color.isValid())
        return image.copy();
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColor c = color.toRgb();
    const double cr = c.redF(), cg = c.greenF(), cb = c.blueF(), ca = c.alphaF();
    for (int row = 0; row < result.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(row));
        for (int column = 0; column < result.width(); ++column) {
            const QRgb px = line[column];
            const int a = qAlpha(px);
            if (a == 0)
                continue;
            // Premultiplied luminance, weighted to the 80 % grey of the monochrome step.
            const double lum = (0.2125 * qRed(px) + 0.7154 * qGreen(px) + 0.0721 * qBlue(px)) * 0.8;
            // Multiply by the colour; a translucent colour lets the grey show through.
            auto mix = [&](double channel) {
                const double tinted = lum * channel;
                return int(std::lround(std::clamp(ca * tinted + (1 - ca) * lum, 0.0, double(a))));
            };
            line[column] = qRgba(mix(cr), mix(cg), mix(cb), a);
        }
    }
    return result;
}

QString DrawingAdditions::truncatedString(const QString& string, qint64 truncateAfterCharacters)
{
    // Compared as an unsigned number: a negative limit never truncates.
    if (string.isNull() || quint64(string.size()) <= quint64(truncateAfterCharacters))
        return string;
    return QStringLiteral("%1...").arg(string.left(qsizetype(truncateAfterCharacters)));
}

void DrawingAdditions::appendString(QTextCursor& cursor, const QString& string, const QTextCharFormat& withAttributes,
                                    bool andLineBreak)
{
    if (string.isNull())
        return;
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(andLineBreak ? string + QLatin1Char('\n') : string, withAttributes);
}

void DrawingAdditions::appendString(QTextCursor& cursor, const QString& string, const QTextCharFormat& withAttributes,
                                    bool andLineBreak, qint64 truncateAfterCharacters)
{
    appendString(cursor, truncatedString(string, truncateAfterCharacters), withAttributes, andLineBreak);
}

float DrawingAdditions::heightWhenDrawingWithWidth(const QTextDocument& document, float width)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDocumentMargin(0);
    copy->setTextWidth(width);
    return float(copy->documentLayout()->documentSize().height());
}

QTextTable* DrawingAdditions::insertNewTableWithColumns(QTextCursor& cursor, int columns)
{
    if (columns < 1)
        return nullptr;
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellPadding(1);
    format.setCellSpacing(0);
    return cursor.insertTable(1, columns, format);
}

void DrawingAdditions::closeTable(QTextTable*) {}

QTextTableCell DrawingAdditions::insertTableCellInTable(QTextTable* table, int atColumn, int row, int columnSpan,
                                                        int rowSpan, float width, const QString& content,
                                                        const QTextCharFormat& attributes)
{
    if (!table || atColumn < 0 || row < 0 || atColumn >= table->columns())
        return {};
    columnSpan = std::max(1, columnSpan);
    rowSpan = std::max(1, rowSpan);
    if (table->rows() < row + rowSpan)
        table->appendRows(row + rowSpan - table->rows());
    if (columnSpan > 1 || rowSpan > 1)
        table->mergeCells(row, atColumn, rowSpan, std::min(columnSpan, table->columns() - atColumn));
    if (width > 0) {
        QTextTableFormat format = table->format();
        QList<QTextLength> widths = format.columnWidthConstraints();
        while (widths.size() < table->columns())
            widths.append(QTextLength());
        widths[atColumn] = QTextLength(QTextLength::FixedLength, width);
        format.setColumnWidthConstraints(widths);
        table->setFormat(format);
    }
    QTextTableCell cell = table->cellAt(row, atColumn);
    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
    cellFormat.setBorder(0);
    cellFormat.setPadding(1);
    cell.setFormat(cellFormat);
    if (!content.isNull()) {
        QTextCursor c = cell.lastCursorPosition();
        c.insertText(content + QLatin1Char('\n'), attributes);
    }
    return cell;
}

void DrawingAdditions::strokePathWithShadowCopy(QPainter* painter, const QPainterPath& path, const QPen& pen,
                                                const QColor& shadowColor, const QPointF& shadowOffset)
{
    QPen shadowPen = pen;
    shadowPen.setColor(shadowColor);
    painter->setPen(shadowPen);
    painter->drawPath(path.translated(shadowOffset));
    painter->setPen(pen);
    painter->drawPath(path);
}
