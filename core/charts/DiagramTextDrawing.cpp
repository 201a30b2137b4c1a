#include "charts/DiagramTextDrawing.h"

#include "VTCGContextCreationHelper.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cfloat>

namespace DiagramTextDrawing {

Qt::Alignment alignmentForChartCode(int code, const QString& text)
{
    switch (code) {
    case 0: return Qt::AlignLeft | Qt::AlignAbsolute;
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight | Qt::AlignAbsolute;
    default:
        return text.isRightToLeft() ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute);
    }
}

namespace {

bool keepsOneLine(int mode)
{
    return mode >= 2 && mode <= 5;
}

QString layoutText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}

} // namespace

void drawString(const QString& string, const QRectF& rect, const QFont& font, const QColor& color, int alignment,
                int mode)
{
    QPainter* p = VTCGContextCreationHelper::currentPlattformContext();
    if (!p || !p->isActive() || string.isEmpty() || rect.width() <= 0)
        return;
    auto* device = const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice());
    p->save();
    p->setClipRect(rect, Qt::IntersectClip);
    p->setPen(color.isValid() ? color : QColor(Qt::black));

    const QStringList paragraphs =
        keepsOneLine(mode) ? layoutText(string).split(QChar::LineSeparator) : QStringList{layoutText(string)};
    static constexpr Qt::TextElideMode elideModes[] = {Qt::ElideLeft, Qt::ElideRight, Qt::ElideMiddle};
    const QFontMetricsF metrics(font, device);
    QTextOption option;
    option.setAlignment(alignmentForChartCode(alignment, string));
    option.setWrapMode(mode == 1 ? QTextOption::WrapAnywhere
                                 : keepsOneLine(mode) ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = rect.top();
    for (const QString& paragraph : paragraphs) {
        const QString text =
            (mode >= 3 && mode <= 5) ? metrics.elidedText(paragraph, elideModes[mode - 3], rect.width()) : paragraph;
        QTextLayout layout(text, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        double lineY = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(rect.width());
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
        }
        layout.endLayout();
        layout.draw(p, QPointF(rect.left(), y));
        y += lineY;
        if (y > rect.bottom())
            break;
    }
    p->restore();
}

void drawBlackEmbossedString(const QString& string, const QRectF& rect, const QFont& font, int alignment, int mode,
                             float strength, float opacity)
{
    drawString(string, rect.translated(0, 1), font, QColor::fromRgbF(1, 1, 1, strength * opacity), alignment, mode);
    drawString(string, rect, font, QColor::fromRgbF(0, 0, 0, opacity), alignment, mode);
}

} // namespace DiagramTextDrawing
