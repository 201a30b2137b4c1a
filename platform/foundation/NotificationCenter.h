#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// A named notification: its poster (compared by address only) and user info.
struct Notification
{
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter;

// Keeps an observer registered while it lives; destroying or resetting it removes the observer.
class ObserverToken
{
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void reset();
    [[nodiscard]] bool isActive() const;

private:
    friend class NotificationCenter;
    struct Entry;
    explicit ObserverToken(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    std::shared_ptr<Entry> m_entry;
};

// Delivers notifications synchronously on the posting thread, in the order observers were added.
// Observers may add or remove observers (themselves included) while a notification is delivered:
// a removed observer is not called again, an added one only for later posts.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object accepts every poster.
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* object, Handler handler);

    void postNotification(const Notification& notification);
    void postNotification(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    struct Private;

private:
    std::shared_ptr<Private> d;
};
