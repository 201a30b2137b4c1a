#include "panes/BeveledSplitView.h"

#include "panes/Drawing_Additions.h"

#include <QPainter>
#include <QPainterPath>

BeveledSplitView::BeveledSplitView(QWidget* parent) : BeveledSplitView(Qt::Horizontal, parent) {}

BeveledSplitView::BeveledSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setHandleWidth(dividerThickness());
}

BeveledSplitView::~BeveledSplitView() = default;

QSplitterHandle* BeveledSplitView::createHandle()
{
    return new BeveledSplitViewHandle(orientation(), this);
}

void BeveledSplitView::drawDividerInRect(QPainter* painter, const QRectF& rect, bool isVertical)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath area;
    area.addRect(rect);
    DrawingAdditions::fillPath(painter, area, QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(0.85f, 0.85f, 0.85f),
                               isVertical);

    painter->save();
    painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.4f), 1.0));
    painter->drawLine(QPointF(x, y), QPointF(x + w, y));
    painter->drawLine(QPointF(x, y + h), QPointF(x + w, y + h));

    const double length = isVertical ? h : w;
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(0, 0, 0, 0.3f));
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i <= 28; i += 4) {
        const int c = int(i + length / 2 - 16);
        const QRectF dot = isVertical ? QRectF(x + 2, c - 2, 2, 2) : QRectF(c, y + 2, 2, 2);
        painter->drawEllipse(dot);
    }
    painter->restore();
}

BeveledSplitViewHandle::BeveledSplitViewHandle(Qt::Orientation orientation, BeveledSplitView* parent)
    : QSplitterHandle(orientation, parent)
{
}

void BeveledSplitViewHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Draw in the split view's coordinates: the grip counts from its origin.
    painter.translate(-QPointF(pos()));
    const bool vertical = orientation() == Qt::Horizontal;
    BeveledSplitView::drawDividerInRect(&painter, QRectF(QPointF(pos()), QSizeF(size())), vertical);
}
