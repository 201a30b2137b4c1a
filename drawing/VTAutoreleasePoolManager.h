#pragma once

#include <functional>
#include <thread>

// Batches clean-up inside long loops: counts units of work and "drains the pool" every
// `drainingThreshold` units. C++ frees memory deterministically, so draining is a hook: the loop's
// owner sets what a drain releases (cached objects, faulted records, deferred deletions). A manager
// belongs to the thread that made it.
class VTAutoreleasePoolManager
{
public:
    using DrainHook = std::function<void()>;

    explicit VTAutoreleasePoolManager(int initWithDrainingThreshold, DrainHook drainHook = {});
    // Drains the last pool.
    ~VTAutoreleasePoolManager();
    VTAutoreleasePoolManager(const VTAutoreleasePoolManager&) = delete;
    VTAutoreleasePoolManager& operator=(const VTAutoreleasePoolManager&) = delete;

    // One unit; when the count reaches the threshold the pool is drained and the count restarts.
    void increaseCurrentThreshold();

    void setDrainHook(DrainHook hook) { m_drainHook = std::move(hook); }
    [[nodiscard]] int drainingThreshold() const { return m_drainingThreshold; }
    [[nodiscard]] int currentThreshold() const { return m_currentThreshold; }
    // Pools drained so far (the final drain on destruction not counted).
    [[nodiscard]] int drainCount() const { return m_drainCount; }

private:
    void drain();

    int m_drainingThreshold;
    int m_currentThreshold = 0;
    int m_drainCount = 0;
    DrainHook m_drainHook;
    std::thread::id m_owner;
};
