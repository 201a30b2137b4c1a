#include "sync/SyncOrganizer.h"

#include <QMutexLocker>

#include <atomic>

namespace {

std::atomic<SyncOrganizer*> s_organizer{nullptr};

QString pathWithoutTrailingSlash(const QString& path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

} // namespace

SyncOrganizer::SyncOrganizer()
{
    s_organizer.store(this);
}

SyncOrganizer::~SyncOrganizer()
{
    SyncOrganizer* self = this;
    s_organizer.compare_exchange_strong(self, nullptr);
}

SyncOrganizer* SyncOrganizer::getSyncOrganizer()
{
    return s_organizer.load();
}

bool SyncOrganizer::registerDatabaseURLAsInUse(const QUrl& url)
{
    if (url.isEmpty() || url.path().isEmpty())
        return false;
    const QUrl fileURL = QUrl::fromLocalFile(pathWithoutTrailingSlash(url.path()));
    QMutexLocker lock(&m_lock);
    if (!m_syncingDatabaseURL.isEmpty()
        && pathWithoutTrailingSlash(m_syncingDatabaseURL.path()) == fileURL.path())
        return false;
    for (const QUrl& inUse : std::as_const(m_databasesInUse)) {
        if (inUse == fileURL)
            return false;
    }
    m_databasesInUse.append(fileURL);
    return true;
}

bool SyncOrganizer::unregisterDatabaseURLAsInUse(const QUrl& url)
{
    if (url.isEmpty())
        return false;
    const QString path = pathWithoutTrailingSlash(url.path());
    QMutexLocker lock(&m_lock);
    for (qsizetype i = 0; i < m_databasesInUse.size(); ++i) {
        if (pathWithoutTrailingSlash(m_databasesInUse.at(i).path()) == path) {
            m_databasesInUse.removeAt(i);
            return true;
        }
    }
    return false;
}

void SyncOrganizer::loadAvailableDatabases()
{
}

void SyncOrganizer::setCurrentlySyncingDatabaseURL(const QUrl& url)
{
    QMutexLocker lock(&m_lock);
    m_syncingDatabaseURL = url;
}

QUrl SyncOrganizer::currentlySyncingDatabaseURL() const
{
    QMutexLocker lock(&m_lock);
    return m_syncingDatabaseURL;
}

QList<QUrl> SyncOrganizer::databaseURLsInUse() const
{
    QMutexLocker lock(&m_lock);
    return m_databasesInUse;
}
