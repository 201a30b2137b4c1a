/*
 * Counts units of work and runs the drain hook each time the count reaches the threshold, then
 * once more on destruction.
 */
#include "VTAutoreleasePoolManager.h"

#include <QtDebug>

VTAutoreleasePoolManager::VTAutoreleasePoolManager(int threshold, DrainHook drainHook)
    : m_drainingThreshold(threshold), m_drainHook(std::move(drainHook)), m_owner(std::this_thread::get_id())
{
}

VTAutoreleasePoolManager::~VTAutoreleasePoolManager()
{
    if (m_drainHook)
        m_drainHook();
}

void VTAutoreleasePoolManager::increaseCurrentThreshold()
{
    Q_ASSERT_X(std::this_thread::get_id() == m_owner, "VTAutoreleasePoolManager",
               "used on a thread other than its own");
    ++m_currentThreshold;
    if (m_currentThreshold >= m_drainingThreshold) {
        // Reset before draining, so that a hook that counts units itself starts again from zero.
        m_currentThreshold = 0;
        drain();
    }
}

void VTAutoreleasePoolManager::drain()
{
    ++m_drainCount;
    if (m_drainHook)
        m_drainHook();
}
