/*
 * Remembers where database packages lie and reports which of them can be used now. The constructor
 * reads the archive into m_allURLs, which then serves as the working list. Adding a new package or
 * dropping vanished ones changes that list first and then writes the whole archive again. Whether
 * a package still exists is tested when the list is asked for, not when it is loaded.
 */
#include "sync/SyncDatabasesOrganizerMacFileList.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"
#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The suffix is compared with case, and a plain file with the right suffix is refused because a
// package is a folder.
bool isPackageFolder(const QString& path)
{
    const QFileInfo info(path);
    return path.endsWith(QStringLiteral(".gnrpkg")) && info.exists() && info.isDir();
}

// Gives one spelling per location, so that the duplicate test in addFileRefWithPath works:
// "/home/a/../b/T.gnrpkg" is stored as "/home/b/T.gnrpkg".
QUrl packageURL(const QString& path)
{
    QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return QUrl::fromLocalFile(clean);
}

} // namespace

SyncDatabasesOrganizerMacFileList::SyncDatabasesOrganizerMacFileList()
{
    load();
}

// Creates the folder as a side effect, so reading and writing can both use the result at once.
QString SyncDatabasesOrganizerMacFileList::fileRefDictPath()
{
    const QString folder = Paths::applicationSupportFolder();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("fileRef.data"));
}

void SyncDatabasesOrganizerMacFileList::load()
{
    m_allFSRefs.clear();
    m_allURLs.clear();
    QFile file(fileRefDictPath());
    // No file is the normal state of a first run and leaves the list empty without a warning.
    if (!file.open(QIODevice::ReadOnly))
        return;
    Error error;
    const std::optional<QVariant> root = KeyedUnarchiver::unarchiveObjectWithData(
        file.readAll(), {QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"), QStringLiteral("NSArray"),
                         QStringLiteral("NSMutableArray")},
        &error);
    if (!root) {
        qWarning().noquote() << "Unreadable list of known databases:" << error.localizedDescription();
        return;
    }
    const QVariantMap dict = root->toMap();
    for (const QVariant& ref : dict.value(QStringLiteral("FSRefs")).toList()) {
        if (ref.typeId() == QMetaType::QByteArray)
            m_allFSRefs.append(ref.toByteArray());
    }
    for (const QVariant& url : dict.value(QStringLiteral("URLs")).toList()) {
        const QUrl u(url.toString());
        // Drops non-local entries and repeats; the first occurrence keeps its place, which sets
        // the order of databasesURLs.
        if (u.isLocalFile() && !m_allURLs.contains(u))
            m_allURLs.append(u);
    }
}

bool SyncDatabasesOrganizerMacFileList::save()
{
    QVariantList refs;
    for (const QByteArray& ref : std::as_const(m_allFSRefs))
        refs.append(ref);
    QVariantList urls;
    for (const QUrl& url : std::as_const(m_allURLs))
        urls.append(url.toString());
    const std::optional<QByteArray> data = KeyedArchiver::archivedDataWithRootObject(
        QVariantMap{{QStringLiteral("FSRefs"), refs}, {QStringLiteral("URLs"), urls}});
    const std::optional<Error> error = data ? AtomicFileWriter::writeFile(fileRefDictPath(), *data) : std::nullopt;
    // The missing data must be tested on its own: when archiving fails nothing is written, and
    // error is then empty just as after a successful write.
    if (!data || error) {
        qWarning().noquote() << "Error saving FileRefs" << (error ? error->localizedDescription() : QString());
        return false;
    }
    ++m_saveCount;
    return true;
}

void SyncDatabasesOrganizerMacFileList::addFileRefWithPath(const QString& path)
{
    if (path.isEmpty() || !isPackageFolder(path))
        return;
    const QUrl url = packageURL(path);
    if (m_allURLs.contains(url))
        return;
    // The URL stays in memory even if saving fails, and goes into the file with the next save that
    // succeeds.
    m_allURLs.append(url);
    save();
}

void SyncDatabasesOrganizerMacFileList::addFileRefWithNSURL(const QUrl& url)
{
    if (url.isLocalFile())
        addFileRefWithPath(url.toLocalFile());
}

bool SyncDatabasesOrganizerMacFileList::isOnRemovableMount(const QString& path)
{
    // The closing slash matters: "/mnt/disk/T.gnrpkg" matches, while "/mntdata/T.gnrpkg" does not.
    static const QStringList mounts{QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/"),
                                    QStringLiteral("/Volumes/")};
    for (const QString& mount : mounts) {
        if (path.startsWith(mount))
            return true;
    }
    return false;
}

QList<QUrl> SyncDatabasesOrganizerMacFileList::databasesURLs()
{
    QList<QUrl> result;
    QList<QUrl> stale;
    for (const QUrl& url : std::as_const(m_allURLs)) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Something that exists but is not a package folder is neither returned nor forgotten. A
        // missing path is forgotten if it starts with "/" and lies outside the removable mounts,
        // so "C:/T.gnrpkg" is kept.
        if (info.exists()) {
            if (isPackageFolder(path))
                result.append(url);
        } else if (path.startsWith(QLatin1Char('/')) && !isOnRemovableMount(path)) {
            stale.append(url);
        }
    }
    // Removal waits until the loop over m_allURLs has ended, since changing the list inside it
    // would upset the iteration. Without stale entries nothing is written.
    if (!stale.isEmpty()) {
        for (const QUrl& url : std::as_const(stale))
            m_allURLs.removeAll(url);
        save();
    }
    return result;
}
