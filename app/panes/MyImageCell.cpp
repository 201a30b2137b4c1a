#include "panes/MyImageCell.h"

#include "panes/AppImages.h"

#include "VTGeometryHelper.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

QRectF MyImageCell::imageRectInFrame(const QSizeF& imageSize, const QRectF& frame)
{
    if (imageSize.isEmpty() || frame.isEmpty())
        return {};
    const QSizeF fitted = VTGeometryHelper::proportionallyScaleSize(imageSize, frame.size());
    if (!(fitted.width() > 0 && fitted.height() > 0))
        return {};
    const float left = float(frame.x() + (frame.width() - fitted.width()) / 2);
    const float top = float(frame.y() + (frame.height() - fitted.height()) / 2);
    return QRectF(left, top, fitted.width(), fitted.height());
}

void MyImageCell::drawWithFrame(QPainter* painter, const QImage& image, const QRectF& frame)
{
    if (!painter || image.isNull())
        return;
    const QRectF target = imageRectInFrame(image.deviceIndependentSize(), frame);
    if (target.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
    painter->restore();
}

void MyImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    QImage image;
    if (decoration.canConvert<QImage>() && decoration.typeId() == QMetaType::QImage)
        image = decoration.value<QImage>();
    else if (decoration.typeId() == QMetaType::QPixmap)
        image = decoration.value<QPixmap>().toImage();
    else if (decoration.typeId() == QMetaType::QIcon)
        image = decoration.value<QIcon>().pixmap(option.rect.size(), AppImages::devicePixelRatio(painter)).toImage();
    if (image.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection as usual, the picture over it.
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    drawWithFrame(painter, image, option.rect);
}
