#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// A signal one waiting thread consumes: set() releases one wait (or the next one), and a
// successful wait resets the event. Any thread may set or wait.
class VTAutoResetEvent
{
public:
    // Waits without limit.
    static constexpr qint64 kDurationForever = 0x7FFFFFFF;

    explicit VTAutoResetEvent(bool initWithState = false);

    void set();
    // `timeout`: positive milliseconds, negative microseconds, 0 does not wait, kDurationForever
    // waits without limit. True when the event was set within the time; the event is then reset.
    bool wait(qint64 timeout);
    // Releases the event early: later waits fail at once and sets do nothing.
    void dispose();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_flag = false;
    bool m_disposed = false;
};
