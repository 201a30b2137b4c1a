#pragma once

#include "sync/SyncServiceDiscovery.h"

#include <memory>

// The network's service discovery through the Avahi daemon (multicast DNS in the local network),
// driven from the Qt event loop. Services found are reported once per interface and protocol the
// daemon reports them on; services this object published are not listed.
class SyncAvahiDiscovery : public SyncServiceDiscovery
{
    Q_OBJECT
public:
    explicit SyncAvahiDiscovery(QObject* parent = nullptr);
    ~SyncAvahiDiscovery() override;

    // Whether the daemon answered when this object was made; without it nothing is published or found.
    [[nodiscard]] bool isRunning() const;
    // Whether a daemon answers at all (a short-lived client asks).
    [[nodiscard]] static bool isDaemonAvailable();

    bool publish(const QString& name, quint16 port) override;
    void unpublish() override;
    [[nodiscard]] QString publishedInstanceID() const override;
    bool browse() override;
    void stopBrowsing() override;
    void resolve(const SyncNetServicePtr& service) override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
