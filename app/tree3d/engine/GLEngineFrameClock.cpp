/*
 * Measures the time between frames and drives them with a repeating timer. The clock and the timer
 * do not know each other: the timer only calls its callback, and nextFrameStep() measures the real
 * gap, so late ticks give longer steps.
 */
#include "GLEngineFrameClock.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

double GLEngineFrameClock::systemNow()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // A monotonic clock, offset so that no real time reads as the "never stepped" 0.
    return 1.0e6 + double(timer.nsecsElapsed()) / 1.0e9;
}

GLEngineFrameClock::GLEngineFrameClock(Clock clock)
{
    setClock(std::move(clock));
}

void GLEngineFrameClock::setClock(Clock clock)
{
    // An empty clock falls back to the system one, so m_clock can always be called. The reset must
    // follow, as times from two clocks cannot be compared.
    m_clock = clock ? std::move(clock) : Clock(&GLEngineFrameClock::systemNow);
    resetTiming();
}

void GLEngineFrameClock::resetTiming()
{
    m_lastTimeSinceReferenceDate = 0;
    m_startDate = m_clock();
}

double GLEngineFrameClock::timeSinceStart() const
{
    return m_startDate - m_clock();
}

float GLEngineFrameClock::nextFrameStep()
{
    const double now = m_clock();
    if (m_lastTimeSinceReferenceDate == 0)
        m_lastTimeSinceReferenceDate = now;
    double elapsed = now - m_lastTimeSinceReferenceDate;
    // A gap of 0.3 s counts as 0 half a second after a reset, but as 0.3 five seconds after it.
    if (elapsed > 0.21 && timeSinceStart() > -1.0)
        elapsed = 0;
    // Stored even when the gap was dropped, so the lost time does not return in the next step.
    m_lastTimeSinceReferenceDate = now;
    return float(elapsed);
}

GLEngineViewTimerInterface::GLEngineViewTimerInterface(std::function<void()> fired, QObject* parent)
    : QObject(parent), m_fired(std::move(fired))
{
}

GLEngineViewTimerInterface::~GLEngineViewTimerInterface()
{
    stopTimer();
}

int GLEngineViewTimerInterface::intervalMilliseconds() const
{
    // The interval is single precision: 0.02 s at 50, 0.125 s at 8.
    const float interval = 1.0f / float(m_fps > 0 ? m_fps : 1);
    // Rounded to whole milliseconds: 60 frames a second gives 17.
    return int(std::lround(double(interval) * 1000.0));
}

void GLEngineViewTimerInterface::startTimer()
{
    if (m_timer)
        return;
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(intervalMilliseconds());
    connect(m_timer.get(), &QTimer::timeout, this, &GLEngineViewTimerInterface::timerFired);
    m_timer->start();
}

void GLEngineViewTimerInterface::stopTimer()
{
    m_timer.reset();
}

void GLEngineViewTimerInterface::setNewFrameRate(int fps)
{
    // startTimer() leaves an existing timer alone, so the old one must go first for the new rate
    // to apply.
    stopTimer();
    m_fps = fps;
    startTimer();
}

void GLEngineViewTimerInterface::timerFired()
{
    if (m_timer && m_fired)
        m_fired();
}

#include "moc_GLEngineFrameClock.cpp"
