#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QStyledItemDelegate>

// A cell that scales its picture (the item's decoration) to fit its frame, enlarging small ones,
// and centres it.
class MyImageCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The picture's place in a frame: scaled by one factor to just fit, centred; empty when the
    // picture or the frame has no size.
    [[nodiscard]] static QRectF imageRectInFrame(const QSizeF& imageSize, const QRectF& frame);
    static void drawWithFrame(QPainter* painter, const QImage& image, const QRectF& frame);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
