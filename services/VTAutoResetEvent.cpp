#include "VTAutoResetEvent.h"

#include <chrono>

VTAutoResetEvent::VTAutoResetEvent(bool initWithState) : m_flag(initWithState) {}

void VTAutoResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            return;
        m_flag = true;
    }
    m_condition.notify_one();
}

bool VTAutoResetEvent::wait(qint64 timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_flag || m_disposed; };
    if (timeout == kDurationForever) {
        m_condition.wait(lock, ready);
    } else if (timeout > 0) {
        m_condition.wait_for(lock, std::chrono::milliseconds(timeout), ready);
    } else if (timeout < 0) {
        m_condition.wait_for(lock, std::chrono::microseconds(-timeout), ready);
    }
    if (m_disposed || !m_flag)
        return false;
    m_flag = false;
    return true;
}

void VTAutoResetEvent::dispose()
{
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
        m_flag = false;
    }
    m_condition.notify_all();
}
