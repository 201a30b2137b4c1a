#include "familyview/PersonContextViewPersonFurtherPersonsPresentLine.h"

#include <QLinearGradient>
#include <QPainter>

PersonContextViewPersonFurtherPersonsPresentLine::PersonContextViewPersonFurtherPersonsPresentLine(int type) : m_type(type)
{
    setNeedsDisplayOnBoundsChange(true);
    setNeedsDisplay();
}

void PersonContextViewPersonFurtherPersonsPresentLine::drawInContext(QPainter* painter)
{
    if (m_type != 0 && m_type != 1)
        return;
    const QRectF b = bounds();
    const QColor strong(255, 255, 255, 128);
    const QColor faint(255, 255, 255, 0);
    // Layer coordinates grow upward: the stub fades away from the card, upward above it and downward below.
    QLinearGradient gradient(QPointF(0, b.top()), QPointF(0, b.bottom()));
    gradient.setColorAt(0, m_type == 0 ? strong : faint);
    gradient.setColorAt(1, m_type == 0 ? faint : strong);
    painter->fillRect(b, gradient);
}
