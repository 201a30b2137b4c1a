#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>

// One operation on a joinable thread of its own (the synchronisation merge runs on it). While the
// operation runs, the thread holds a reference to its object, so the caller may drop its own.
class VTThread : public std::enable_shared_from_this<VTThread>
{
public:
    using Selector = std::function<void()>;
    using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

    ~VTThread();
    VTThread(const VTThread&) = delete;
    VTThread& operator=(const VTThread&) = delete;

    // A thread object that will run `selector` (nothing when empty); not started.
    [[nodiscard]] static std::shared_ptr<VTThread> initWithSelector(Selector selector);
    // `selector` sent to `toTarget` with `withObject`; neither is owned: the caller keeps both alive
    // until the thread ends. A null target runs nothing.
    template <class Target, class Argument>
    [[nodiscard]] static std::shared_ptr<VTThread> initWithSelector(void (Target::*selector)(Argument*),
                                                                    Target* toTarget, Argument* withObject)
    {
        if (!selector || !toTarget)
            return initWithSelector(Selector());
        return initWithSelector([selector, toTarget, withObject] { (toTarget->*selector)(withObject); });
    }

    // initWithSelector, then start.
    static std::shared_ptr<VTThread> startNewThreadSelector(Selector selector);
    template <class Target, class Argument>
    static std::shared_ptr<VTThread> startNewThreadSelector(void (Target::*selector)(Argument*), Target* toTarget,
                                                            Argument* withObject)
    {
        auto thread = initWithSelector(selector, toTarget, withObject);
        thread->start();
        return thread;
    }

    // Starts the thread once. When it cannot be created the failure is logged with its code and the
    // object is not running; returns whether the thread was created.
    bool start();
    // Runs the operation on the calling thread, then clears the running flag.
    void run();
    // Waits for the thread to end. Harmless before start, after a failed start, when called twice or
    // from the thread itself.
    void join();
    // A hint for other threads: true from start until the operation has returned.
    [[nodiscard]] bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    // Tests replace thread creation to exercise a failed start; null restores pthread_create.
    static void setThreadCreatorForTesting(ThreadCreator creator);

private:
    explicit VTThread(Selector selector);
    static void* threadFunction(void* argument);

    Selector m_selector;
    pthread_t m_thread{};
    pthread_attr_t m_attr{};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_joined{false};
    std::shared_ptr<VTThread> m_selfWhileRunning; // the worker's reference
};
