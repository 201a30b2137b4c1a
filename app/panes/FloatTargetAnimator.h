#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

// Eases one value toward a target on a 0.05 s timer: each step covers a share of the remaining
// distance proportional to the time since the previous one. The observer hears every step.
class FloatTargetAnimator
{
public:
    using Action = std::function<void(FloatTargetAnimator*)>;
    using Clock = std::function<double()>;

    explicit FloatTargetAnimator(float initialValue, Clock clock = {});
    ~FloatTargetAnimator();
    FloatTargetAnimator(const FloatTargetAnimator&) = delete;
    FloatTargetAnimator& operator=(const FloatTargetAnimator&) = delete;

    float currentValue() const { return m_currentValue; }
    float targetValue() const { return m_targetValue; }
    // Per second; 0 keeps the value still.
    void setSpeedMultiplicator(float speed) { m_speedMultiplicator = speed; }
    // The action runs only while the target, when one is given, still exists.
    void setTargetAndAction(QObject* target, Action action);
    void setTargetValue(float value);
    void startIfNecessary();
    void stop();
    bool isRunning() const { return m_timer != nullptr; }
    // One step.
    void timerFired();

private:
    float m_currentValue;
    float m_targetValue = 0;
    float m_speedMultiplicator = 0;
    std::unique_ptr<QTimer> m_timer;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    Action m_action;
    std::optional<double> m_lastFireDate;
    Clock m_clock;
};
