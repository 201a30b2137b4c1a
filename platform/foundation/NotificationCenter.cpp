/*
 * Registers handlers in a list shared under one mutex and calls the matching ones on the thread
 * that posts. A post copies the matching entries under the list's mutex, releases it, then
 * delivers entry by entry. Each entry has its own mutex, which guards the record of threads inside
 * its handler. Removal first switches the entry off and waits for other threads' calls, then takes
 * it off the list; the two mutexes are never held together, so a handler can register or post
 * while a removal waits for it.
 */
#include "NotificationCenter.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct NotificationCenter::Private
{
    QMutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;
};

struct ObserverToken::Entry
{
    QString name;
    const void* object = nullptr;
    NotificationCenter::Handler handler;
    // Atomic because isActive() reads it without callMutex and the center's destructor writes it
    // under the list's mutex.
    std::atomic<bool> active{true};
    // Weak, as the center's list owns the entries: a strong pointer would form a cycle, and a
    // token may outlive its center.
    std::weak_ptr<NotificationCenter::Private> center;
    // The threads running the handler now. Removing the observer (resetting or destroying its token)
    // waits for the other threads' calls, as an observer usually goes with the object its handler
    // uses; a handler that removes its own observer does not wait for itself.
    std::mutex callMutex;
    std::condition_variable callsEnded;
    // One element per running call, so a handler that posts to itself again puts its thread in
    // twice.
    std::vector<std::thread::id> callers;

    void deactivate()
    {
        std::unique_lock lock(callMutex);
        active = false;
        const std::thread::id self = std::this_thread::get_id();
        // With callers {A, B}, a removal on A sleeps until B's call ends; {A} alone or an empty
        // list lets it go on.
        callsEnded.wait(lock, [&] { return std::all_of(callers.begin(), callers.end(), [&](std::thread::id t) { return t == self; }); });
    }

    void deliver(const Notification& notification)
    {
        const std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard lock(callMutex);
            if (!active.load())
                return;
            // Added under the same lock as the check of `active`, so deactivate() either sees this
            // call and waits, or this call sees the entry switched off.
            callers.push_back(self);
        }
        // A destructor does this so that a handler that throws is still taken off; otherwise
        // deactivate() on another thread would wait forever.
        struct CallEnd
        {
            Entry* entry;
            std::thread::id self;
            ~CallEnd()
            {
                std::lock_guard lock(entry->callMutex);
                // Erases a single element: after a nested call {A, A} becomes {A}, and the outer
                // call still counts.
                entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), self));
                entry->callsEnded.notify_all();
            }
        } end{this, self};
        handler(notification);
    }
};

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        // Moving the pointer alone would leave the old entry on the center's list, still being
        // called.
        reset();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    reset();
}

bool ObserverToken::isActive() const
{
    return m_entry && m_entry->active.load();
}

void ObserverToken::reset()
{
    if (!m_entry)
        return;
    m_entry->deactivate();
    if (auto center = m_entry->center.lock()) {
        QMutexLocker lock(&center->mutex);
        std::erase(center->entries, m_entry);
    }
    // Let go after the list's mutex is released, so if this is the last reference, whatever the
    // handler captured is destroyed without that lock.
    m_entry.reset();
}

NotificationCenter::NotificationCenter() : d(std::make_shared<Private>()) {}

NotificationCenter::~NotificationCenter()
{
    QMutexLocker lock(&d->mutex);
    for (auto& e : d->entries)
        e->active = false;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, Handler handler)
{
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->object = object;
    entry->handler = std::move(handler);
    entry->center = d;
    QMutexLocker lock(&d->mutex);
    d->entries.push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // Shared pointers keep an entry and its handler alive through delivery even when the handler
    // resets its own token.
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        QMutexLocker lock(&d->mutex);
        for (const auto& e : d->entries) {
            if (!e->name.isEmpty() && e->name != notification.name)
                continue;
            if (e->object && e->object != notification.object)
                continue;
            targets.push_back(e);
        }
    }
    // Delivery happens outside the lock, so handlers may add and remove observers.
    for (const auto& e : targets)
        e->deliver(notification);
}

void NotificationCenter::postNotification(const QString& name, const void* object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}
