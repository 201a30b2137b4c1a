/*
 * Paints a round button with a cross inside a 36 by 36 box and gives it a second, larger look
 * while it is held down. The base class's pressed and released signals drive highlight, which
 * stores the state and asks for a repaint. The paint code then picks the look from that flag or
 * from isDown(), and draws disc, outline, cross and focus ring in that order.
 */
#include "syncui/MacUnlinkButton.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

MacUnlinkButton::MacUnlinkButton(QWidget* parent) : QAbstractButton(parent)
{
    resize(36, 36);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { highlight(true); });
    connect(this, &QAbstractButton::released, this, [this] { highlight(false); });
}

// Of the three fields set here, painting reads only m_isHighlighted and uses its own colour and
// growth constants, so a new look has to be entered in both places.
void MacUnlinkButton::highlight(bool on)
{
    m_isHighlighted = on;
    m_fillColor = on ? QColor::fromRgbF(1.0f, 0.188f, 0.188f, 1.0f) : QColor(Qt::white);
    m_size = on ? 2 : 0;
    update();
}

void MacUnlinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in y-up coordinates like the rest of the arrow view.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF f(0, 0, width(), height());
    const bool pressed = isDown() || m_isHighlighted;
    QPainterPath circle;
    double s = 0;
    if (!pressed) {
        // 8 + 20 + 8 fills the 36 points, and a radius of half the side makes the rounded square a
        // circle.
        circle.addRoundedRect(QRectF(std::floor(f.x() + 8), std::floor(f.y() + 8), 20, 20), 10, 10);
        painter.fillPath(circle, Qt::white);
    } else {
        // 5 + 26 + 5 is again 36, so the larger disc keeps the same centre.
        circle.addRoundedRect(QRectF(std::floor(f.x() + 5), std::floor(f.y() + 5), 26, 26), 14, 14);
        painter.fillPath(circle, QColor::fromRgbF(1.0f, 0.188f, 0.188f, 1.0f));
        s = 2;
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPath(circle);
    // At rest (s = 0) this gives L 12, R 23, T 24 and B 13. Pressed (s = 2) gives 10, 25, 26 and
    // 11. With the extra point at each tip the cross spans 12 to 24 or 10 to 26, both centred on
    // 18.
    const double L = f.x() + 12 - s;
    const double R = f.width() - 13 + s;
    const double T = f.height() - 12 + s;
    const double B = f.y() + 13 - s;
    const double cx = f.width() / 2.0;
    const double cy = f.height() / 2.0;
    QPainterPath cross;
    // One closed outline: two points at each arm's tip and one point beside the centre between
    // neighbouring arms. The points must stay in this order around the cross, or the filled shape
    // crosses itself.
    cross.moveTo(L, T - 1);
    cross.lineTo(L + 1, T);
    cross.lineTo(cx, cy + 1);
    cross.lineTo(R, T);
    cross.lineTo(R + 1, T - 1);
    cross.lineTo(cx + 1, cy);
    cross.lineTo(R + 1, B);
    cross.lineTo(R, B - 1);
    cross.lineTo(cx, cy - 1);
    cross.lineTo(L + 1, B - 1);
    cross.lineTo(L, B);
    cross.lineTo(cx - 1, cy);
    cross.closeSubpath();
    painter.fillPath(cross, Qt::black);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(f.x() + 3, f.y() + 3, 30, 30));
    }
}
