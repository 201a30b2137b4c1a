/*
 * Paints the backdrop of the family view: a faint band per generation with its birth years, and
 * the dark gradient of the background layer. A band is laid out in two stages: a reset to the
 * container's width without years, then a call per card, where the first card fixes the vertical
 * extent and dated cards widen the year range. Drawing reads the result through label(). In the
 * year fields -1 stands for no date.
 */
#include "familyview/PersonContextViewGenerationBand.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewBasePerson.h"

#include "panes/Drawing_Additions.h"

#include "charts/CommonColorsHelper.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The share of black is taken off each channel, so 0.8 leaves a fifth of it. Alpha is not carried
// over; the result is opaque.
QColor blendedWithBlack(const QColor& color, qreal black)
{
    return QColor::fromRgbF(float(color.redF() * (1 - black)), float(color.greenF() * (1 - black)), float(color.blueF() * (1 - black)));
}

} // namespace

PersonContextViewGenerationBand::PersonContextViewGenerationBand(qint32 generation, PersonContextView* view)
    : m_personContextView(view), m_generation(generation)
{
    setNeedsDisplayOnBoundsChange(true);
    setAutoresizingMask(Layer::WidthSizable);
}

QString PersonContextViewGenerationBand::label() const
{
    if (m_startBirthYear != -1 && m_endBirthYear != -1 && m_startBirthYear != m_endBirthYear)
        return QStringLiteral("%1 - %2").arg(m_startBirthYear).arg(m_endBirthYear);
    if (m_startBirthYear != -1)
        return QString::number(m_startBirthYear);
    if (m_endBirthYear != -1)
        return QString::number(m_endBirthYear);
    return {};
}

void PersonContextViewGenerationBand::resetFrameToDefaultForRootLayer(const Layer* container)
{
    const QRectF r = container->bounds();
    // A height of 1 marks the band as not yet fitted, because adjustFrameToFitForPerson takes a
    // height under 4 as that mark. The old y stays until a card replaces it.
    setFrame(QRectF(r.x(), frame().y(), r.width(), 1.0));
    m_startBirthYear = -1;
    m_endBirthYear = -1;
    setNeedsDisplay();
}

void PersonContextViewGenerationBand::adjustFrameToFitForPerson(const PersonContextViewBasePerson* card)
{
    // Only the first card after a reset sets the vertical extent, with 16 to spare above and
    // below: a card at y 100 and 60 high gives a band at y 84, 92 high.
    if (frame().height() < 4.0) {
        const QRectF c = card->cardFrame();
        const QRectF f = frame();
        setFrame(QRectF(f.x(), c.y() - 16, f.width(), c.height() + 32));
    }
    const QDateTime born = card->birthDateAsDate();
    if (born.isValid()) {
        const int year = born.date().year();
        // The -1 test lets the first date in; without it an ordinary year would not be below -1
        // and the start would stay unset. Births in 1952, 1950 and 1955 end as 1950 and 1955.
        if (m_startBirthYear == -1 || year < m_startBirthYear)
            m_startBirthYear = year;
        if (m_endBirthYear == -1 || year > m_endBirthYear)
            m_endBirthYear = year;
        setNeedsDisplay();
    }
}

std::shared_ptr<LayerAction> PersonContextViewGenerationBand::actionForKey(const QString& key)
{
    // No action is supplied for a change of the drawn contents; other keys get Layer's usual
    // answer.
    if (key == QLatin1String("contents"))
        return nullptr;
    return Layer::actionForKey(key);
}

void PersonContextViewGenerationBand::drawInContext(QPainter* painter)
{
    const qint32 mode = m_personContextView ? m_personContextView->generationBandMode() : 1;
    const QColor k = mode == 2 ? CommonColorsHelper::colorForHierarchicalLevel(m_generation) : QColor(Qt::white);
    const QRectF b = bounds();
    // y up: the band is strongest just below its top.
    QLinearGradient gradient(QPointF(0, b.top()), QPointF(0, b.bottom()));
    gradient.setColorAt(0.0, withAlpha(k, 0));
    gradient.setColorAt(0.85, withAlpha(k, 0.15));
    gradient.setColorAt(1.0, withAlpha(k, 0));
    painter->fillRect(b, gradient);
    const QString text = label();
    if (text.isEmpty())
        return;
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    // In a band 92 high the label's area runs from 56 to 74, which leaves 18 free above it.
    const QRectF area(b.x() + 10, b.y() + b.height() - 36, b.width(), 18);
    painter->save();
    // The upright transform applies first and the painter's own after it, so the text is laid out
    // from 0,0 in local coordinates.
    painter->setTransform(Layer::uprightTransform(area) * painter->transform());
    painter->setFont(font);
    const QRectF local(0, 0, area.width(), area.height());
    painter->setPen(QColor(0, 0, 0, 160));
    painter->drawText(local.translated(1.5, 1.5), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->setPen(withAlpha(k, 0.5));
    painter->drawText(local, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

PersonContextViewBackgroundLayer::PersonContextViewBackgroundLayer(PersonContextView* view) : m_contextView(view)
{
    setNeedsDisplayOnBoundsChange(true);
    setNeedsDisplay();
}

void PersonContextViewBackgroundLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    // At least 7, so that 6 / h stays below 1 and the middle stop lies inside the gradient, even
    // at height zero. At a height of 120 the stop is 0.95, and the last darkening takes the top 6
    // units.
    const qreal h = std::max<qreal>(b.height(), 7);
    const QColor header = DrawingAdditions::paneTabHeaderColor();
    QLinearGradient gradient(QPointF(0, b.top()), QPointF(0, b.bottom()));
    gradient.setColorAt(0.0, blendedWithBlack(header, 0.5));
    gradient.setColorAt(1.0 - 6.0 / h, blendedWithBlack(header, 0.8));
    gradient.setColorAt(1.0, blendedWithBlack(header, 0.9));
    painter->fillRect(b, gradient);
    if (m_contextView && m_contextView->delegate().personContextViewBackgroundHasShadowOnLeftSide
        && m_contextView->delegate().personContextViewBackgroundHasShadowOnLeftSide()) {
        QLinearGradient shadow(QPointF(b.x(), 0), QPointF(b.x() + 6, 0));
        shadow.setColorAt(0, QColor(0, 0, 0, 51));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter->fillRect(QRectF(b.x(), b.y(), 6, b.height()), shadow);
    }
}
