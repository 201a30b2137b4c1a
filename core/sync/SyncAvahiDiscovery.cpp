#include "sync/SyncAvahiDiscovery.h"

#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/timeval.h>

#include <sys/time.h>

// Avahi's event polling on top of the Qt event loop: watches become socket notifiers, time-outs
// single-shot timers.
struct AvahiWatch
{
    int fd = -1;
    AvahiWatchEvent wanted{};
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
};

struct AvahiTimeout
{
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace {

void fire(AvahiWatch* watch, AvahiWatchEvent event)
{
    watch->happened = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event)
{
    watch->wanted = event;
    watch->reader->setEnabled(event & AVAHI_WATCH_IN);
    watch->writer->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata)
{
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    watch->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(watch->reader.get(), &QSocketNotifier::activated, [watch] { fire(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writer.get(), &QSocketNotifier::activated, [watch] { fire(watch, AVAHI_WATCH_OUT); });
    watchUpdate(watch, event);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch* watch)
{
    // May be called from the watch's own callback: the notifiers go from the event loop.
    watch->reader->setEnabled(false);
    watch->writer->setEnabled(false);
    watch->reader.release()->deleteLater();
    watch->writer.release()->deleteLater();
    delete watch;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv)
{
    timeout->timer.stop();
    if (!tv)
        return;
    const AvahiUsec usec = -avahi_age(tv);
    timeout->timer.start(int(qBound(AvahiUsec(0), AvahiUsec(usec / 1000), AvahiUsec(24 * 3600 * 1000))));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer.setSingleShot(true);
    QObject::connect(&timeout->timer, &QTimer::timeout, [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, tv);
    return timeout;
}

void timeoutFree(AvahiTimeout* timeout)
{
    timeout->timer.stop();
    timeout->timer.disconnect();
    // The timer may be delivering right now.
    QTimer::singleShot(0, [timeout] { delete timeout; });
}

const AvahiPoll* qtPoll()
{
    static const AvahiPoll poll{nullptr, watchNew, watchUpdate, watchGetEvents, watchFree,
                                timeoutNew, timeoutUpdate, timeoutFree};
    return &poll;
}

// Avahi names types without the final dot.
QByteArray avahiType(const QString& type)
{
    QString t = type;
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t.toUtf8();
}

} // namespace

struct SyncAvahiDiscovery::Private
{
    SyncAvahiDiscovery* q = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiEntryGroup* group = nullptr;
    QString publishedName;
    QHash<QString, SyncNetServicePtr> found;
    struct Lookup
    {
        QPointer<SyncAvahiDiscovery> owner;
        SyncNetServicePtr service;
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        QByteArray name;
        QByteArray type;
        QByteArray domain;
    };
    QHash<QString, Lookup> lookups;

    static QString key(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type, const char* domain)
    {
        return QStringLiteral("%1|%2|%3|%4|%5").arg(interface).arg(protocol).arg(QString::fromUtf8(name),
                                                                                 QString::fromUtf8(type), QString::fromUtf8(domain));
    }

    static void clientCallback(AvahiClient*, AvahiClientState state, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        if (state == AVAHI_CLIENT_S_COLLISION && d->q && !d->publishedName.isEmpty())
            Q_EMIT d->q->nameCollision();
    }

    static void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            Q_EMIT d->q->nameCollision();
    }

    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                               const char* name, const char* type, const char* domain, AvahiLookupResultFlags flags,
                               void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        const QString k = key(interface, protocol, name, type, domain);
        if (event == AVAHI_BROWSER_NEW) {
            // Our own service is not another computer.
            if ((flags & AVAHI_LOOKUP_RESULT_OUR_OWN) || d->found.contains(k))
                return;
            auto service = std::make_shared<SyncNetService>();
            service->name = QString::fromUtf8(name);
            service->instanceID = k;
            d->found.insert(k, service);
            d->lookups.insert(k, Lookup{d->q, service, interface, protocol, name, type, domain});
            Q_EMIT d->q->serviceFound(service);
        } else if (const SyncNetServicePtr gone = d->found.take(k)) {
            d->lookups.remove(k);
            Q_EMIT d->q->serviceRemoved(gone);
        }
    }

    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char*, const char*, const char*, const char*, const AvahiAddress* address,
                                uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata)
    {
        auto* lookup = static_cast<Lookup*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND && address && lookup->owner) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            lookup->service->host = QString::fromLatin1(text);
            lookup->service->port = port;
            Q_EMIT lookup->owner->serviceResolved(lookup->service);
        }
        avahi_service_resolver_free(resolver);
        delete lookup;
    }
};

SyncAvahiDiscovery::SyncAvahiDiscovery(QObject* parent) : SyncServiceDiscovery(parent), d(std::make_unique<Private>())
{
    d->q = this;
    int error = 0;
    d->client = avahi_client_new(qtPoll(), AvahiClientFlags(0), &Private::clientCallback, d.get(), &error);
    if (!d->client)
        qInfo("No service discovery daemon: %s", avahi_strerror(error));
}

SyncAvahiDiscovery::~SyncAvahiDiscovery()
{
    stopBrowsing();
    unpublish();
    if (d->client)
        avahi_client_free(d->client);
}

bool SyncAvahiDiscovery::isRunning() const
{
    return d->client && avahi_client_get_state(d->client) == AVAHI_CLIENT_S_RUNNING;
}

bool SyncAvahiDiscovery::isDaemonAvailable()
{
    SyncAvahiDiscovery probe;
    return probe.isRunning();
}

bool SyncAvahiDiscovery::publish(const QString& name, quint16 port)
{
    unpublish();
    if (!d->client)
        return false;
    d->group = avahi_entry_group_new(d->client, &Private::groupCallback, d.get());
    if (!d->group)
        return false;
    const int rc = avahi_entry_group_add_service(d->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 name.toUtf8().constData(), avahiType(serviceType()).constData(), nullptr,
                                                 nullptr, port, nullptr);
    if (rc == AVAHI_ERR_COLLISION) {
        QMetaObject::invokeMethod(this, &SyncServiceDiscovery::nameCollision, Qt::QueuedConnection);
        return true;
    }
    if (rc < 0 || avahi_entry_group_commit(d->group) < 0) {
        unpublish();
        return false;
    }
    d->publishedName = name;
    return true;
}

void SyncAvahiDiscovery::unpublish()
{
    if (d->group)
        avahi_entry_group_free(d->group);
    d->group = nullptr;
    d->publishedName.clear();
}

QString SyncAvahiDiscovery::publishedInstanceID() const
{
    return d->publishedName;
}

bool SyncAvahiDiscovery::browse()
{
    if (!d->client)
        return false;
    if (d->browser)
        return true;
    // IPv4 only: the peers connect over IPv4.
    d->browser = avahi_service_browser_new(d->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, avahiType(serviceType()).constData(),
                                           nullptr, AvahiLookupFlags(0), &Private::browseCallback, d.get());
    return d->browser != nullptr;
}

void SyncAvahiDiscovery::stopBrowsing()
{
    if (d->browser)
        avahi_service_browser_free(d->browser);
    d->browser = nullptr;
    d->found.clear();
    d->lookups.clear();
}

void SyncAvahiDiscovery::resolve(const SyncNetServicePtr& service)
{
    if (!d->client || !service)
        return;
    const auto it = d->lookups.constFind(service->instanceID);
    if (it == d->lookups.cend())
        return;
    auto* lookup = new Private::Lookup(*it);
    if (!avahi_service_resolver_new(d->client, lookup->interface, lookup->protocol, lookup->name.constData(),
                                    lookup->type.constData(), lookup->domain.constData(), AVAHI_PROTO_INET,
                                    AvahiLookupFlags(0), &Private::resolveCallback, lookup))
        delete lookup;
}
