/*
 * Paints up to two legend rows from a list of maps, reading "name", "color" and, for the second
 * entry, "hasUnlinkButton"; entries after the second are ignored. setDataArray stores the list and
 * asks for a repaint, and paintEvent derives every position from the stored list and the current
 * widget size, so no layout is kept between paints.
 */
#include "syncui/LinkedDevicesLegendView.h"

#include <QPainter>

LinkedDevicesLegendView::LinkedDevicesLegendView(QWidget* parent) : QWidget(parent) {}

void LinkedDevicesLegendView::setDataArray(const QVariantList& array)
{
    if (array == m_dataArray)
        return;
    m_dataArray = array;
    update();
}

void LinkedDevicesLegendView::paintEvent(QPaintEvent*)
{
    const int n = int(m_dataArray.size());
    if (n == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The legend is laid out y-up from the bottom left; Qt draws y-down.
    const double H = height();
    // Takes the bottom left corner y-up and gives Qt's rectangle: with H = 40, a box 12 high at
    // bottom 21 gets its top at 40 - 21 - 12 = 7.
    auto flip = [H](double x, double y, double w, double h) { return QRectF(x, H - y - h, w, h); };
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(10);
    p.setFont(font);
    const double x = 0;
    const double y = 0;
    const double w = width();
    const double h = height();

    auto drawName = [&](const QVariantMap& entry, double bottom, const QColor& color) {
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            return;
        p.setPen(color);
        p.drawText(flip(x + 17, bottom, w - 17, 12), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    };

    const QVariantMap first = m_dataArray.at(0).toMap();
    const double yFirst = n > 1 ? y + h / 2.0 : y;
    const double hFirst = n > 1 ? h / 2.0 : h;
    const QColor firstColor = first.value(QStringLiteral("color")).value<QColor>();
    // With h = 40 a lone dot sits at 20 - 6 = 14, centred in the height; with two entries the
    // first sits at 21 and the second at 1.
    const double firstBottom = n == 1 ? yFirst + hFirst / 2.0 - 6 : yFirst + 1;
    p.setPen(Qt::NoPen);
    p.setBrush(firstColor);
    p.drawEllipse(flip(x + 1, firstBottom, 12, 12));
    drawName(first, firstBottom, firstColor);

    if (n > 1) {
        const QVariantMap second = m_dataArray.at(1).toMap();
        QColor color = second.value(QStringLiteral("color")).value<QColor>();
        const double bottom = y + 1;
        const QRectF dot = flip(x + 1, bottom, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(dot);
        // The cross is centred on the dot, 7 from the left and 6 above its bottom. The name turns
        // black too, since the entry's own colour can be white.
        if (second.value(QStringLiteral("hasUnlinkButton")).toBool()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, 1));
            p.drawEllipse(dot);
            p.drawLine(QPointF(x + 4, H - (bottom + 3)), QPointF(x + 10, H - (bottom + 9)));
            p.drawLine(QPointF(x + 4, H - (bottom + 9)), QPointF(x + 10, H - (bottom + 3)));
            color = Qt::black;
        }
        drawName(second, bottom, color);
    }
}
