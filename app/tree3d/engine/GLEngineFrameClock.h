#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The timing of a scene: seconds passed to each frame step, and the time since the last reset.
// The clock is injectable so tests drive it.
class GLEngineFrameClock
{
public:
    using Clock = std::function<double()>; // absolute seconds
    explicit GLEngineFrameClock(Clock clock = {});

    void resetTiming();
    // Negative: minus the seconds since the last reset.
    [[nodiscard]] double timeSinceStart() const;
    [[nodiscard]] double totalTimeElapsed() const { return timeSinceStart(); }
    // The seconds for this frame step: 0 on the first step after a reset, and 0 for a gap over
    // 0.21 s within a second of a reset (the first frames of a scene jump otherwise); else the gap.
    float nextFrameStep();
    void setClock(Clock clock);

    [[nodiscard]] static double systemNow();

private:
    Clock m_clock;
    double m_lastTimeSinceReferenceDate = 0;
    double m_startDate = 0;
};

// The repeating frame timer: fires on the main thread at 1 / fps seconds, also during drags and
// menus (the Qt event loop runs its timers in nested loops too).
class GLEngineViewTimerInterface : public QObject
{
    Q_OBJECT
public:
    explicit GLEngineViewTimerInterface(std::function<void()> fired, QObject* parent = nullptr);
    ~GLEngineViewTimerInterface() override;

    void startTimer();
    void stopTimer();
    // Restarts at the new rate, even a stopped timer.
    void setNewFrameRate(int fps);
    [[nodiscard]] int fps() const { return m_fps; }
    [[nodiscard]] bool isRunning() const { return m_timer != nullptr; }
    [[nodiscard]] int intervalMilliseconds() const;
    void timerFired();

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_fired;
    int m_fps = 50;
};
