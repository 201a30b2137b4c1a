#include "VTStringDrawingHelper.h"

#include "VTCGContextCreationHelper.h"
#include "VTColorsHelper.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QTextLayout>

#include <cfloat>

namespace {

QString layoutText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}

Qt::Alignment alignmentFor(int alignment, const QString& text)
{
    if (alignment == 1)
        return Qt::AlignHCenter;
    if (alignment == 2)
        return Qt::AlignLeft | Qt::AlignAbsolute;
    // Natural: follows the text's own direction.
    return text.isRightToLeft() ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute);
}

bool keepsOneLine(int mode)
{
    return mode >= 2 && mode <= 5;
}

// Lays `text` out in lines of `width` (unbounded above 1e6) and returns the lines' total size.
// Lines whose bottom would pass `maxHeight` are left out, the first one excepted.
QSizeF layoutLines(QTextLayout& layout, double width, double maxHeight)
{
    const bool unbounded = width > 1.0e6;
    QTextOption option = layout.textOption();
    if (unbounded)
        option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    double y = 0;
    double widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(unbounded ? 1.0e6 : std::max(0.0, width));
        if (y > 0 && y + line.height() > maxHeight) {
            line.setPosition(QPointF(0, y));
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

struct AttributesCache
{
    QMutex mutex;
    QHash<QString, std::shared_ptr<const VTStringAttributes>> entries;
};

AttributesCache& attributesCache()
{
    static AttributesCache cache;
    return cache;
}

} // namespace

QSizeF VTStringDrawingHelper::sizeOfString(const QString& string, const QFont& font, const QSizeF& constrainedToSize)
{
    if (string.isEmpty())
        return {0, 0};
    QTextLayout layout(layoutText(string), font, const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    return layoutLines(layout, constrainedToSize.width(), constrainedToSize.height());
}

QSizeF VTStringDrawingHelper::sizeOfString(const QString& string, const QFont& font)
{
    return sizeOfString(string, font, QSizeF(FLT_MAX, FLT_MAX));
}

std::shared_ptr<const VTStringAttributes> VTStringDrawingHelper::attributesForPlattformFont(const QFont& font,
                                                                                            const QColor& color,
                                                                                            int alignment,
                                                                                            int lineBreakMode)
{
    // Keyed by the values themselves, so that two colours or fonts never share an entry.
    const QString key = font.key() + QLatin1Char(';') + QString::number(alignment) + QLatin1Char(';')
                        + QString::number(lineBreakMode) + QLatin1Char(';')
                        + (color.isValid() ? QString::number(color.spec()) + color.name(QColor::HexArgb)
                                                 + QString::number(color.rgba64(), 16)
                                           : QStringLiteral("none"));
    AttributesCache& cache = attributesCache();
    QMutexLocker lock(&cache.mutex);
    if (auto found = cache.entries.constFind(key); found != cache.entries.constEnd())
        return found.value();

    auto attributes = std::make_shared<VTStringAttributes>();
    attributes->font = font;
    attributes->color = color;
    attributes->alignment = alignment;
    attributes->lineBreakMode = lineBreakMode;
    QTextOption option;
    if (lineBreakMode == 1)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else if (keepsOneLine(lineBreakMode))
        option.setWrapMode(QTextOption::NoWrap);
    else
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    attributes->option = option;
    cache.entries.insert(key, attributes);
    return attributes;
}

void VTStringDrawingHelper::drawString(const QString& string, const QRectF& rect, const QFont& font,
                                       const QColor& color, int alignment, int mode)
{
    QPainter* p = VTCGContextCreationHelper::currentPlattformContext();
    if (!p || !p->isActive() || string.isEmpty())
        return;
    const auto attributes = attributesForPlattformFont(font, color, alignment, mode);
    auto* device = const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice());

    p->save();
    p->setClipRect(rect, Qt::IntersectClip);
    p->setPen(attributes->color.isValid() ? attributes->color : QColor(Qt::black));

    QStringList paragraphs;
    if (keepsOneLine(mode)) {
        paragraphs = layoutText(string).split(QChar::LineSeparator);
    } else {
        paragraphs << layoutText(string);
    }
    static constexpr Qt::TextElideMode elideModes[] = {Qt::ElideLeft, Qt::ElideRight, Qt::ElideMiddle};
    const QFontMetricsF metrics(font, device);
    double y = rect.top();
    for (const QString& paragraph : std::as_const(paragraphs)) {
        const QString text = (mode >= 3 && mode <= 5) ? metrics.elidedText(paragraph, elideModes[mode - 3], rect.width())
                                                      : paragraph;
        QTextLayout layout(text, font, device);
        QTextOption option = attributes->option;
        option.setAlignment(alignmentFor(alignment, string));
        layout.setTextOption(option);
        const QSizeF size = layoutLines(layout, rect.width(), FLT_MAX);
        layout.draw(p, QPointF(rect.left(), y));
        y += size.height();
        if (y > rect.bottom())
            break;
    }
    p->restore();
}

void VTStringDrawingHelper::drawString(const QString& string, const QRectF& rect, const QFont& font)
{
    drawString(string, rect, font, QColor(), 0, 0);
}

void VTStringDrawingHelper::drawString(const QString& string, const QRectF& rect, const QFont& font, int alignment)
{
    drawString(string, rect, font, QColor(), alignment, 0);
}

void VTStringDrawingHelper::drawString(const QString& string, const QRectF& rect, const QFont& font, int alignment,
                                       int mode)
{
    drawString(string, rect, font, QColor(), alignment, mode);
}

void VTStringDrawingHelper::drawBlackEmbossedString(const QString& string, const QRectF& rect, const QFont& font,
                                                    int alignment, int mode, float strength, float opacity)
{
    drawString(string, rect.translated(0, 1), font, VTColorsHelper::plattformColorWithRed(1, 1, 1, strength * opacity),
               alignment, mode);
    drawString(string, rect, font, VTColorsHelper::plattformColorWithRed(0, 0, 0, opacity), alignment, mode);
}

void VTStringDrawingHelper::drawWhiteEmbossedString(const QString& string, const QRectF& rect, const QFont& font,
                                                    int alignment, int mode, float strength, float opacity)
{
    drawString(string, rect.translated(0, -1), font, VTColorsHelper::plattformColorWithRed(0, 0, 0, strength * opacity),
               alignment, mode);
    drawString(string, rect, font, VTColorsHelper::plattformColorWithRed(1, 1, 1, opacity), alignment, mode);
}
