#include "panes/FloatTargetAnimator.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

FloatTargetAnimator::FloatTargetAnimator(float initialValue, Clock clock)
    : m_currentValue(initialValue), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

FloatTargetAnimator::~FloatTargetAnimator()
{
    stop();
}

void FloatTargetAnimator::setTargetAndAction(QObject* target, Action action)
{
    m_target = target;
    m_hasTarget = target != nullptr;
    m_action = std::move(action);
}

void FloatTargetAnimator::setTargetValue(float value)
{
    m_targetValue = value;
    startIfNecessary();
}

void FloatTargetAnimator::startIfNecessary()
{
    if (m_timer || m_currentValue == m_targetValue)
        return;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(50);
    // The timer dies with the animator, so it never calls a destroyed one.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { timerFired(); });
    m_timer->start();
}

void FloatTargetAnimator::stop()
{
    m_lastFireDate.reset();
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

void FloatTargetAnimator::timerFired()
{
    const double now = m_clock();
    const double dt = m_lastFireDate ? now - *m_lastFireDate : 0.0;
    const float old = m_currentValue;
    m_currentValue = float(double(old) + (double(m_targetValue) - old) * dt * m_speedMultiplicator);
    const bool passed = (m_targetValue > old && m_currentValue > m_targetValue)
        || (m_targetValue < old && m_currentValue < m_targetValue);
    const bool ended = std::fabs(m_targetValue - m_currentValue) < 0.01f || passed;
    if (ended) {
        stop();
        m_currentValue = m_targetValue;
    }
    if (m_action && (!m_hasTarget || m_target))
        m_action(this);
    if (!ended)
        m_lastFireDate = now;
}
