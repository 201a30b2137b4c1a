#include "panes/Bar.h"

#include "panes/Drawing_Additions.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

Bar::Bar(QWidget* parent) : QWidget(parent) {}

Bar::~Bar() = default;

void Bar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    drawContentWithClipRect(&painter, event->rect(), origin + QPointF(0, height()));
}

void Bar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

void Bar::drawContentWithClipRect(QPainter* painter, const QRectF&, const QPointF&)
{
    DrawingAdditions::fillRectWithGradientBaseColor(painter, QRectF(rect()), Qt::white, 0, false, m_drawBlackLineAtTop,
                                                    m_drawBlackLineAtBottom);
}
