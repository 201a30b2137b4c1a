#include "VTThread.h"

#include <QtDebug>

#include <cerrno>

namespace {

std::atomic<VTThread::ThreadCreator> s_creator{&pthread_create};

} // namespace

VTThread::VTThread(Selector selector) : m_selector(std::move(selector))
{
    pthread_attr_init(&m_attr);
    pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_JOINABLE);
}

VTThread::~VTThread()
{
    // The last reference may be the worker's own: a thread cannot join itself, so let it go.
    if (m_started && !m_joined.exchange(true)) {
        if (pthread_equal(pthread_self(), m_thread))
            pthread_detach(m_thread);
        else
            pthread_join(m_thread, nullptr);
    }
    pthread_attr_destroy(&m_attr);
}

std::shared_ptr<VTThread> VTThread::initWithSelector(Selector selector)
{
    return std::shared_ptr<VTThread>(new VTThread(std::move(selector)));
}

std::shared_ptr<VTThread> VTThread::startNewThreadSelector(Selector selector)
{
    auto thread = initWithSelector(std::move(selector));
    thread->start();
    return thread;
}

bool VTThread::start()
{
    if (m_started || m_running) {
        qWarning("VTThread started twice");
        return false;
    }
    m_selfWhileRunning = shared_from_this();
    m_started = true;
    m_running.store(true, std::memory_order_release);
    const int rc = s_creator.load()(&m_thread, &m_attr, &VTThread::threadFunction, this);
    if (rc != 0) {
        qWarning("ERROR; return code from pthread_create() is %d\n", rc);
        // Nothing runs, so the object is not running and there is nothing to join.
        m_running.store(false, std::memory_order_release);
        m_started = false;
        m_selfWhileRunning.reset();
        return false;
    }
    return true;
}

void VTThread::run()
{
    if (m_selector)
        m_selector();
    m_running.store(false, std::memory_order_release);
}

void VTThread::join()
{
    if (!m_started || pthread_equal(pthread_self(), m_thread))
        return;
    if (m_joined.exchange(true))
        return;
    pthread_join(m_thread, nullptr);
}

void VTThread::setThreadCreatorForTesting(ThreadCreator creator)
{
    s_creator.store(creator ? creator : &pthread_create);
}

void* VTThread::threadFunction(void* argument)
{
    auto* thread = static_cast<VTThread*>(argument);
    // Take over the reference that start() made for this thread.
    std::shared_ptr<VTThread> self = std::move(thread->m_selfWhileRunning);
    self->run();
    self.reset(); // may destroy the object here, which then detaches this thread
    return nullptr;
}
