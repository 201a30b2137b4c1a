#pragma once

#include <QVariant>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VTThread;

// One worker thread that hands the objects producers add, first in first out, to a target: set-up
// when the worker starts, one call per object, tear-down when it ends. Producers may add from any
// thread; the target runs on the worker only and never under the queue's lock.
class VTMessageQueue
{
public:
    using Selector = std::function<void()>;
    using ObjectSelector = std::function<void(const QVariant&)>;

    VTMessageQueue();
    // A running queue is stopped first (pending objects skipped, tear-down still called).
    ~VTMessageQueue();
    VTMessageQueue(const VTMessageQueue&) = delete;
    VTMessageQueue& operator=(const VTMessageQueue&) = delete;

    // Stores the operations (any may be empty) and starts the worker.
    bool startProcessingWithTarget(Selector setUpSelector, Selector tearDownSelector,
                                   ObjectSelector processObjectSelector);
    // Clears the flags and the list and starts the worker. False (and logged) when the thread cannot
    // be created or the queue already runs.
    bool startProcessing();

    void addObject(const QVariant& object);

    // Ends the worker and waits for it; with `skipPending` the objects not yet taken are dropped.
    // Refused from the worker itself (it would wait for itself forever): returns false then.
    bool stopProcessingSkipPending(bool skipPending);
    bool stopProcessing() { return stopProcessingSkipPending(false); }

    [[nodiscard]] qsizetype numberOfObjectsInQueue() const;
    [[nodiscard]] bool isProcessing() const;

    void setUp();
    void tearDown();
    void processObject(const QVariant& object);

private:
    void processList();

    mutable std::mutex _count_mutex;
    std::condition_variable _count_threshold_cv;
    std::shared_ptr<VTThread> _thread;
    std::deque<QVariant> _objects;
    bool _backgroundThreadWaiting = false;
    bool _exitBackgroundThread = false;
    std::thread::id _workerId;
    Selector _setUpSelector;
    Selector _tearDownSelector;
    ObjectSelector _processObjectSelector;
};
