#pragma once

#include <QDir>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// A synchronisation service another computer published: its name and where it listens.
struct SyncNetService
{
    QString name;
    QString host;
    quint16 port = 0;
    // Distinguishes services within one discovery backend (the own one is recognised by it).
    QString instanceID;
};
using SyncNetServicePtr = std::shared_ptr<SyncNetService>;
Q_DECLARE_METATYPE(SyncNetServicePtr)

// Publishing this computer's service and browsing for others ("_genorraSync2._tcp." in "local.").
// Services are reported by identity: the same service object from found to removed.
class SyncServiceDiscovery : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SyncServiceDiscovery() override = default;

    virtual bool publish(const QString& name, quint16 port) = 0;
    virtual void unpublish() = 0;
    [[nodiscard]] virtual QString publishedInstanceID() const = 0;
    virtual bool browse() = 0;
    virtual void stopBrowsing() = 0;
    // Asks for the service's address; serviceResolved follows (or nothing within the time-out).
    virtual void resolve(const SyncNetServicePtr& service) = 0;

    static const QString ServiceType;

    // The kind of service published and browsed for; ServiceType unless set before browse().
    void setServiceType(const QString& type) { m_serviceType = type; }
    [[nodiscard]] const QString& serviceType() const { return m_serviceType; }

private:
    QString m_serviceType = ServiceType;

Q_SIGNALS:
    void nameCollision();
    void serviceFound(const SyncNetServicePtr& service);
    void serviceRemoved(const SyncNetServicePtr& service);
    void serviceResolved(const SyncNetServicePtr& service);
};

// Stand-in for the network's service discovery: services are files in a folder that every process
// of a test shares; everything listens on 127.0.0.1.
class SyncLoopbackDiscovery : public SyncServiceDiscovery
{
    Q_OBJECT
public:
    explicit SyncLoopbackDiscovery(const QString& folder, QObject* parent = nullptr);
    ~SyncLoopbackDiscovery() override;

    bool publish(const QString& name, quint16 port) override;
    void unpublish() override;
    [[nodiscard]] QString publishedInstanceID() const override { return m_publishedID; }
    bool browse() override;
    void stopBrowsing() override;
    void resolve(const SyncNetServicePtr& service) override;

private:
    void scan();

    QDir m_folder;
    QString m_publishedID;
    QFileSystemWatcher m_watcher;
    QTimer m_scanTimer;
    bool m_browsing = false;
    QHash<QString, SyncNetServicePtr> m_found;
};
