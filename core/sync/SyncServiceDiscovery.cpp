/*
 * Announces and finds services through small JSON files in a shared folder. publish() writes one
 * file for the own service; scan() compares the folder with m_found and emits a signal for each
 * service that came or went. Scans are triggered by the folder watch, by the timer or by browse()
 * itself, and do nothing unless browsing is on. m_found keeps the service objects, so a removal
 * reports the same object as the find did.
 */
#include "sync/SyncServiceDiscovery.h"

#include "foundation/AtomicFileWriter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

const QString SyncServiceDiscovery::ServiceType = QStringLiteral("_genorraSync2._tcp.");

SyncLoopbackDiscovery::SyncLoopbackDiscovery(const QString& folder, QObject* parent)
    : SyncServiceDiscovery(parent), m_folder(folder)
{
    // The folder must exist before browse() can set a watch on it.
    QDir().mkpath(folder);
    // The folder is watched while browsing; the timer reads it only where the watch cannot be set, so an
    // idle program does not wake ten times a second.
    m_scanTimer.setInterval(100);
    connect(&m_scanTimer, &QTimer::timeout, this, &SyncLoopbackDiscovery::scan);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SyncLoopbackDiscovery::scan);
}

SyncLoopbackDiscovery::~SyncLoopbackDiscovery()
{
    unpublish();
}

bool SyncLoopbackDiscovery::publish(const QString& name, quint16 port)
{
    // The own earlier record goes first, or publishing again under the same name would collide
    // with itself.
    unpublish();
    // Names are unique on the network: a taken name is a collision, as with real discovery.
    for (const QString& entry : m_folder.entryList({QStringLiteral("*.service")}, QDir::Files)) {
        QFile file(m_folder.filePath(entry));
        const QJsonObject record =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        if (record.value(QStringLiteral("name")).toString() == name
            && record.value(QStringLiteral("type")).toString() == serviceType()) {
            // Queued, so the caller has the result of publish() before the signal arrives. Nothing
            // is published in this case and publishedInstanceID() stays empty.
            QMetaObject::invokeMethod(this, &SyncServiceDiscovery::nameCollision, Qt::QueuedConnection);
            return true;
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("port"), int(port)}, {QStringLiteral("type"), serviceType()}};
    // A returned value means failure here. The ID is remembered only after the write, so
    // unpublish() has nothing to remove when it failed.
    if (AtomicFileWriter::writeFile(m_folder.filePath(id + QStringLiteral(".service")), QJsonDocument(record).toJson()))
        return false;
    m_publishedID = id;
    return true;
}

void SyncLoopbackDiscovery::unpublish()
{
    if (!m_publishedID.isEmpty())
        QFile::remove(m_folder.filePath(m_publishedID + QStringLiteral(".service")));
    m_publishedID.clear();
}

bool SyncLoopbackDiscovery::browse()
{
    m_browsing = true;
    // Asks first whether the folder is already watched, because addPath also returns false then
    // and the timer would start for no reason.
    if (!m_watcher.directories().contains(m_folder.path()) && !m_watcher.addPath(m_folder.path()))
        m_scanTimer.start();
    // Files already in the folder cause no change event, so a first scan is needed; queued, it
    // reports them after browse() has returned.
    QMetaObject::invokeMethod(this, &SyncLoopbackDiscovery::scan, Qt::QueuedConnection);
    return true;
}

void SyncLoopbackDiscovery::stopBrowsing()
{
    m_browsing = false;
    m_scanTimer.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // Forgotten without serviceRemoved, so the next browse() reports every service as found again.
    m_found.clear();
}

void SyncLoopbackDiscovery::resolve(const SyncNetServicePtr& service)
{
    // The address is known since the scan, so only the answer is sent, queued as a network's would
    // come later. The lambda's copy keeps the service alive until then.
    QMetaObject::invokeMethod(this, [this, service] { Q_EMIT serviceResolved(service); }, Qt::QueuedConnection);
}

void SyncLoopbackDiscovery::scan()
{
    if (!m_browsing)
        return;
    QSet<QString> present;
    for (const QString& entry : m_folder.entryList({QStringLiteral("*.service")}, QDir::Files)) {
        // The ending ".service" has 8 characters: "ab.service" gives the ID "ab".
        const QString id = entry.chopped(8);
        // Noted before the content is checked, so a known service whose file cannot be read for a
        // moment does not count as removed. A file rejected below is not in m_found and is tried
        // again at the next scan.
        present.insert(id);
        if (m_found.contains(id))
            continue;
        QFile file(m_folder.filePath(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        if (record.value(QStringLiteral("type")).toString() != serviceType())
            continue;
        const int port = record.value(QStringLiteral("port")).toInt();
        // A missing port reads as 0 and is refused. The upper bound must be tested before the
        // conversion to quint16, which would turn 65537 into 1.
        if (record.value(QStringLiteral("name")).toString().isEmpty() || port <= 0 || port > 65535)
            continue;
        auto service = std::make_shared<SyncNetService>();
        service->name = record.value(QStringLiteral("name")).toString();
        service->host = QStringLiteral("127.0.0.1");
        service->port = quint16(port);
        // The own service is found as well; its instance ID equals publishedInstanceID(), which
        // lets a receiver tell it apart.
        service->instanceID = id;
        m_found.insert(id, service);
        Q_EMIT serviceFound(service);
    }
    for (auto it = m_found.begin(); it != m_found.end();) {
        if (!present.contains(it.key())) {
            // This copy keeps the object alive for the signal after its entry is erased.
            const SyncNetServicePtr gone = it.value();
            it = m_found.erase(it);
            Q_EMIT serviceRemoved(gone);
        } else {
            ++it;
        }
    }
}
