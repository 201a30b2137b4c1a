/*
 * Measures and draws plain strings by describing each request as a VTTextLayoutCache key and
 * letting that cache lay the text out. The shorter overloads and the two emboss functions all end
 * in the full drawString, which takes its wrap mode and colour from a process-wide attribute cache
 * guarded by a mutex. Drawing goes to the current platform context and does nothing when there is
 * no active one, so a context must be current before the call; measuring needs none.
 */
#include "VTStringDrawingHelper.h"

#include "VTCGContextCreationHelper.h"
#include "VTColorsHelper.h"
#include "VTTextLayoutCache.h"

#include <QHash>
#include <QMutex>
#include <QPainter>

#include <cfloat>

namespace {

// AlignAbsolute keeps Qt from swapping left and right for right-to-left text, so alignment 2 stays
// left even for Arabic or Hebrew.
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

// Indexed by line-break mode minus 3: mode 3 cuts the head, 4 the tail, 5 the middle.
constexpr Qt::TextElideMode elideModes[] = {Qt::ElideLeft, Qt::ElideRight, Qt::ElideMiddle};

// The mutex guards the table only; the values are shared and const, so a caller may go on reading
// one after the lock is released.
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
    // Laid out as a left-aligned word-wrapped drawing of the same width lays it out (alignment moves
    // lines, it never breaks or sizes them), so that drawing what was measured reuses the layout.
    VTTextLayoutCache::Key key;
    key.text = string;
    key.font = font;
    key.width = constrainedToSize.width();
    key.wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    key.alignment = int(Qt::AlignLeft | Qt::AlignAbsolute);
    key.unboundedAbove = true;
    // The height limit is passed beside the key, so requests that differ only in height describe
    // the same layout.
    return VTTextLayoutCache::measuredSize(key, constrainedToSize.height());
}

QSizeF VTStringDrawingHelper::sizeOfString(const QString& string, const QFont& font)
{
    return sizeOfString(string, font, QSizeF(FLT_MAX, FLT_MAX));
}

// The separators in the key matter: without them alignment 1 with mode 12 and alignment 11 with
// mode 2 would both read "112". The colour's 16-bit channels are included because its hexadecimal
// name holds just 8 bits of each.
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
    // Held until the return, so two threads asking for the same new combination cannot both build
    // it.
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
    // The colour is no part of the key, so the same text in another colour can use the same
    // layout. Mode 4 gives index 1, ElideRight; mode 2 gets -1, no ellipsis, and is cut by the
    // clip alone.
    VTTextLayoutCache::Key key;
    key.text = string;
    key.font = font;
    key.width = rect.width();
    key.wrapMode = attributes->option.wrapMode();
    key.alignment = int(alignmentFor(alignment, string));
    key.elideMode = (mode >= 3 && mode <= 5) ? int(elideModes[mode - 3]) : -1;
    key.paragraphsApart = keepsOneLine(mode);
    key.unboundedAbove = true;
    const auto text = VTTextLayoutCache::laidOutText(key);

    p->save();
    // Intersecting keeps whatever clip the caller has set; save and restore confine this clip and
    // the pen to this call.
    p->setClipRect(rect, Qt::IntersectClip);
    p->setPen(attributes->color.isValid() ? attributes->color : QColor(Qt::black));
    text->draw(p, rect);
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

// The highlight must be drawn first, since the text proper covers all of it but the shifted edge.
// Its alpha is the product of both factors: strength 0.75 at opacity 0.5 gives 0.375. Shifting the
// rectangle leaves its width unchanged, so both passes ask for the same layout.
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
