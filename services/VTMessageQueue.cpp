#include "VTMessageQueue.h"

#include "VTThread.h"

#include <QtGlobal>

VTMessageQueue::VTMessageQueue() = default;

VTMessageQueue::~VTMessageQueue()
{
    if (isProcessing())
        stopProcessingSkipPending(true);
}

bool VTMessageQueue::startProcessingWithTarget(Selector setUpSelector, Selector tearDownSelector,
                                               ObjectSelector processObjectSelector)
{
    if (isProcessing())
        return false;
    _setUpSelector = std::move(setUpSelector);
    _tearDownSelector = std::move(tearDownSelector);
    _processObjectSelector = std::move(processObjectSelector);
    return startProcessing();
}

bool VTMessageQueue::startProcessing()
{
    {
        std::lock_guard lock(_count_mutex);
        if (_thread)
            return false;
        _exitBackgroundThread = false;
        _backgroundThreadWaiting = false;
        _objects.clear();
    }
    auto thread = VTThread::initWithSelector([this] { processList(); });
    if (!thread->start())
        return false; // VTThread has logged the code

    std::lock_guard lock(_count_mutex);
    _thread = std::move(thread);
    return true;
}

void VTMessageQueue::addObject(const QVariant& object)
{
    std::lock_guard lock(_count_mutex);
    _objects.push_back(object);
    if (_backgroundThreadWaiting)
        _count_threshold_cv.notify_one();
}

bool VTMessageQueue::stopProcessingSkipPending(bool skipPending)
{
    std::shared_ptr<VTThread> thread;
    {
        std::lock_guard lock(_count_mutex);
        if (!_thread)
            return true;
        if (std::this_thread::get_id() == _workerId) {
            qWarning("VTMessageQueue: a stop from the worker thread is refused");
            return false;
        }
        _exitBackgroundThread = true;
        if (skipPending)
            _objects.clear();
        if (_backgroundThreadWaiting)
            _count_threshold_cv.notify_one();
        thread = _thread;
    }
    thread->join();
    std::lock_guard lock(_count_mutex);
    _thread.reset();
    _setUpSelector = nullptr;
    _tearDownSelector = nullptr;
    _processObjectSelector = nullptr;
    return true;
}

qsizetype VTMessageQueue::numberOfObjectsInQueue() const
{
    std::lock_guard lock(_count_mutex);
    return qsizetype(_objects.size());
}

bool VTMessageQueue::isProcessing() const
{
    std::lock_guard lock(_count_mutex);
    return bool(_thread);
}

void VTMessageQueue::setUp()
{
    if (_setUpSelector)
        _setUpSelector();
}

void VTMessageQueue::tearDown()
{
    if (_tearDownSelector)
        _tearDownSelector();
}

void VTMessageQueue::processObject(const QVariant& object)
{
    if (_processObjectSelector)
        _processObjectSelector(object);
}

void VTMessageQueue::processList()
{
    {
        std::lock_guard lock(_count_mutex);
        _workerId = std::this_thread::get_id();
    }
    setUp();
    std::unique_lock lock(_count_mutex);
    for (;;) {
        _backgroundThreadWaiting = true;
        if (_objects.empty()) {
            if (_exitBackgroundThread)
                break;
            _count_threshold_cv.wait(lock);
        }
        if (_exitBackgroundThread && _objects.empty())
            break;
        _backgroundThreadWaiting = false;
        if (!_objects.empty()) {
            const QVariant object = std::move(_objects.front());
            _objects.pop_front();
            lock.unlock();
            processObject(object);
            lock.lock();
        }
    }
    _backgroundThreadWaiting = false;
    lock.unlock();
    tearDown();
    std::lock_guard idLock(_count_mutex);
    _workerId = std::thread::id();
}
