/*
 * Keeps one process-wide, ordered list of resource bundle names behind a mutex and turns bundle,
 * subfolder, name and type into Qt resource paths. Both path lookups take their roots from
 * searchedRoots, which works on a copy of the list, so the lock is not held while resources are
 * searched. A bundle has to be registered before a lookup across all bundles can see it.
 */
#include "ResourceBundles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex& bundleMutex()
{
    // Created on first use, because registerBundle runs from static initialisers, whose order
    // across source files is not fixed.
    static QMutex mutex;
    return mutex;
}

QStringList& bundleList()
{
    static QStringList list;
    return list;
}

QStringList searchedRoots(const QString& bundle)
{
    QStringList roots;
    if (!bundle.isEmpty()) {
        roots << QStringLiteral(":/") + bundle + QLatin1Char('/');
        return roots;
    }
    for (const QString& name : ResourceBundles::bundleNames())
        roots << QStringLiteral(":/") + name + QLatin1Char('/');
    return roots;
}

} // namespace

namespace ResourceBundles {

void registerBundle(const QString& name)
{
    QMutexLocker lock(&bundleMutex());
    if (!bundleList().contains(name))
        bundleList().append(name);
}

QStringList bundleNames()
{
    QMutexLocker lock(&bundleMutex());
    return bundleList();
}

QString rootOfBundle(const QString& bundle)
{
    return bundleNames().contains(bundle) ? QStringLiteral(":/") + bundle + QLatin1Char('/') : QString();
}

QString pathForResource(const QString& name, const QString& type, const QString& subfolder, const QString& bundle)
{
    QString file = name;
    // "logo" with type "png" becomes "logo.png", while "logo.png" stays as it is.
    if (!type.isEmpty() && !name.endsWith(QLatin1Char('.') + type))
        file += QLatin1Char('.') + type;
    const QString relative = subfolder.isEmpty() ? file : subfolder + QLatin1Char('/') + file;
    for (const QString& root : searchedRoots(bundle)) {
        const QString candidate = root + relative;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QStringList pathsForResources(const QString& type, const QString& subfolder, const QString& bundle)
{
    QStringList found;
    for (const QString& root : searchedRoots(bundle)) {
        QDir dir(subfolder.isEmpty() ? root : root + subfolder);
        const QStringList filter = type.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + type};
        // Names are sorted within one root only; a file present in two roots is listed twice.
        for (const QString& entry : dir.entryList(filter, QDir::Files, QDir::Name))
            found << dir.filePath(entry);
    }
    return found;
}

} // namespace ResourceBundles
