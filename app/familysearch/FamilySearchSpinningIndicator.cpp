/*
 * Draws twelve rays around the centre and turns them by advancing m_step on a timer. Starting,
 * stopping, showing and hiding all go through updateTimer, which lets the timer run only while the
 * spinner is both started and visible.
 */
#include "familysearch/FamilySearchSpinningIndicator.h"

#include <QPainter>

#include <algorithm>

FamilySearchSpinningIndicator::FamilySearchSpinningIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setVisible(m_displayedWhenStopped);
}

void FamilySearchSpinningIndicator::startAnimation()
{
    m_animating = true;
    show();
    updateTimer();
}

void FamilySearchSpinningIndicator::stopAnimation()
{
    m_animating = false;
    setVisible(m_displayedWhenStopped);
    updateTimer();
    update();
}

void FamilySearchSpinningIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    // A running spinner stays visible; the new setting takes effect when it stops.
    if (!m_animating)
        setVisible(displayed);
}

void FamilySearchSpinningIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void FamilySearchSpinningIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void FamilySearchSpinningIndicator::updateTimer()
{
    // No ticks for a spinner nobody sees.
    if (m_animating && isVisible())
        m_timer.start();
    else
        m_timer.stop();
}

void FamilySearchSpinningIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // At 16 by 16 this gives 7.5, hence a pen 1.5 wide and rays from 3.375 to 7.5; the half pixel
    // leaves a little room at the edge.
    const double outer = std::min(width(), height()) / 2.0 - 0.5;
    QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        // The brightest ray leads; a stopped spinner draws every ray alike.
        const int age = (i - m_step + 12) % 12;
        QColor c = base;
        // At step 3, ray 3 has age 0 and alpha 1.0, ray 9 has age 6 and alpha 0.6. Adding 12
        // before the remainder keeps the age of rays 0 to 2 from going negative.
        c.setAlphaF(m_animating ? float(0.2 + 0.8 * (12 - age) / 12.0) : 0.35f);
        painter.setPen(QPen(c, std::max(1.0, outer / 5), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(30.0 * i);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        painter.restore();
    }
}
