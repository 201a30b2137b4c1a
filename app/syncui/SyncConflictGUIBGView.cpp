/*
 * Paints the backdrop in layers, each over the one before: gradient, panel shadows and panels,
 * divider, then the header with the shade below it. The geometry comes from the public distance
 * fields and from the label rectangle, which is read and written under a mutex. Changing any of
 * them does not repaint, so the owner calls update() after setting them. The numbers are y-up and
 * are turned over just before drawing.
 */
#include "syncui/SyncConflictGUIBGView.h"

#include "panes/AppImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

SyncConflictGUIBGView::SyncConflictGUIBGView(QWidget* parent) : QWidget(parent) {}

QRectF SyncConflictGUIBGView::labelRect() const
{
    QMutexLocker lock(&m_labelRectLock);
    return m_labelRect;
}

void SyncConflictGUIBGView::setLabelRect(const QRectF& rect)
{
    QMutexLocker lock(&m_labelRectLock);
    m_labelRect = rect;
}

void SyncConflictGUIBGView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // y-up rectangle to widget coordinates.
    auto flip = [h](const QRectF& r) { return QRectF(r.x(), h - r.y() - r.height(), r.width(), r.height()); };

    // The gradient starts at the bottom edge, so the lighter grey lies below and the darker one
    // above.
    QLinearGradient back(0, h, 0, 0);
    back.setColorAt(0, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    back.setColorAt(1, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
    p.fillRect(rect(), back);

    // With a width of 500 and distances of 12, 12 and 32, each panel is (500 - 56) / 2 = 222 wide:
    // one from 12 to 234, the other from 266 to 488. Rounding down leaves the spare half point of
    // an odd width at the right edge.
    const double panelWidth = std::floor((w - leftDistance - rightDistance - middleDistance) / 2.0);
    const double panelHeight = h - bottomHeight - topHeight;
    const QRectF left(leftDistance, bottomHeight, panelWidth, panelHeight);
    const QRectF right(left.right() + middleDistance, bottomHeight, panelWidth, panelHeight);
    for (const QRectF& panel : {left, right}) {
        // A soft shadow (offset 1, −1 in y-up terms) under each white panel.
        for (int i = 3; i >= 1; --i) {
            // Three outlines grown by 3, 2 and 1 points with opacities of about 0.06, 0.08 and
            // 0.17. They overlap, so the shadow is darkest next to the panel.
            QPainterPath shadow;
            shadow.addRoundedRect(flip(panel).translated(1, 1).adjusted(-i, -i, i, i), 3 + i, 3 + i);
            p.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.5 / (3.0 * i)));
        }
        QPainterPath path;
        path.addRoundedRect(flip(panel), 3, 3);
        p.fillPath(path, Qt::white);
    }

    const QRectF label = labelRect();
    // The middle of the gap, 222 + 12 + 16 = 250 in the example above. The strip rises from the
    // bottom to the header's lower edge; the limit at 0 keeps a label rectangle below the bottom
    // from giving it a negative height.
    const double dividerX = panelWidth + leftDistance + middleDistance / 2.0;
    const QRectF divider = flip(QRectF(dividerX - 3, 0, 6, std::max(0.0, label.y())));
    QLinearGradient strip(divider.left(), 0, divider.right(), 0);
    strip.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5));
    strip.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.2));
    p.fillRect(divider, strip);

    if (label.isEmpty())
        return;
    const QRectF header = flip(label);
    const QIcon bar = AppImages::iconNamed(QStringLiteral("SyncGUIConflictHeaderBar.png"));
    if (!bar.isNull()) {
        const QPixmap tile = bar.pixmap(QSize(16, int(header.height())));
        p.save();
        p.setClipRect(header);
        // Anchors the tiles at the header's top and at half its width; without this the pattern
        // would start from the widget's corner.
        p.setBrushOrigin(QPointF(header.width() / 2.0, header.top()));
        p.fillRect(header, QBrush(tile));
        p.restore();
    }
    QLinearGradient dark(0, header.top(), 0, header.bottom());
    dark.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.4));
    dark.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.9));
    p.fillRect(header, dark);
    // An 8 point band that fades to nothing, so the header seems to cast a shadow on what lies
    // below.
    const QRectF under(header.left(), header.bottom(), header.width(), 8);
    QLinearGradient shade(0, under.top(), 0, under.bottom());
    shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.4));
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    p.fillRect(under, shade);
}
