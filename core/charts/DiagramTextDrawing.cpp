#include "charts/DiagramTextDrawing.h"

#include "VTCGContextCreationHelper.h"
#include "VTTextLayoutCache.h"

#include <QPaintEngine>
#include <QPainter>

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

bool paintsIntoPDF(const QPainter* painter)
{
    return painter && painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Pdf;
}

QFont fontForPainter(const QFont& font, const QPainter* painter)
{
    if (!paintsIntoPDF(painter))
        return font;
    QFont pdf = font;
    pdf.setLetterSpacing(QFont::PercentageSpacing, 100.01);
    return pdf;
}

void drawString(const QString& string, const QRectF& rect, const QFont& font, const QColor& color, int alignment,
                int mode)
{
    QPainter* p = VTCGContextCreationHelper::currentPlattformContext();
    if (!p || !p->isActive() || string.isEmpty() || rect.width() <= 0)
        return;
    static constexpr Qt::TextElideMode elideModes[] = {Qt::ElideLeft, Qt::ElideRight, Qt::ElideMiddle};
    const bool oneLine = mode >= 2 && mode <= 5;
    VTTextLayoutCache::Key key;
    key.text = string;
    key.font = fontForPainter(font, p);
    key.width = rect.width();
    key.wrapMode = mode == 1 ? QTextOption::WrapAnywhere
                             : oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere;
    key.alignment = int(alignmentForChartCode(alignment, string));
    key.elideMode = (mode >= 3 && mode <= 5) ? int(elideModes[mode - 3]) : -1;
    key.paragraphsApart = oneLine;
    // Boxes measure, draw and emboss the same texts, and repeat their labels: laid out once.
    const auto text = VTTextLayoutCache::laidOutText(key);

    p->save();
    p->setClipRect(rect, Qt::IntersectClip);
    p->setPen(color.isValid() ? color : QColor(Qt::black));
    text->draw(p, rect);
    p->restore();
}

void drawBlackEmbossedString(const QString& string, const QRectF& rect, const QFont& font, int alignment, int mode,
                             float strength, float opacity)
{
    // A PDF's text is what readers search and copy: a second drawing of the same words there doubles
    // every name, and readers that merge overlapping letters lose some of both. The faint highlight
    // is left out of PDFs (as outlines it would make a chart's file five times larger).
    const bool intoPDF = paintsIntoPDF(VTCGContextCreationHelper::currentPlattformContext());
    if (!intoPDF)
        drawString(string, rect.translated(0, 1), font, QColor::fromRgbF(1, 1, 1, strength * opacity), alignment, mode);
    drawString(string, rect, font, QColor::fromRgbF(0, 0, 0, opacity), alignment, mode);
}

} // namespace DiagramTextDrawing
