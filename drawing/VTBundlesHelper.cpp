/*
 * Keeps one process-wide, mutex-guarded list of bundle names and looks a resource file up in each
 * bundle in turn until one has it. A read of the empty list fills it first.
 */
#include "VTBundlesHelper.h"

#include "foundation/ResourceBundles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>

namespace {

struct BundleList
{
    QMutex mutex;
    QStringList bundles;
};

BundleList& bundleList()
{
    static BundleList list;
    return list;
}

// The caller holds the mutex. A name already listed keeps its earlier place, so the search order
// never changes.
void appendLocked(QStringList& bundles, const QString& bundle)
{
    if (!bundle.isEmpty() && !bundles.contains(bundle))
        bundles.append(bundle);
}

void buildLocked(QStringList& bundles)
{
    const QStringList registered = ResourceBundles::bundleNames();
    const QString main = QCoreApplication::applicationName();
    if (registered.contains(main))
        appendLocked(bundles, main);
    // The loop meets the main bundle again, and appendLocked skips it: with A, App, B registered
    // and App the application, an empty list becomes App, A, B.
    for (const QString& name : registered)
        appendLocked(bundles, name);
}

} // namespace

void VTBundlesHelper::addDefaultBundleToSearch(const QString& bundle)
{
    BundleList& list = bundleList();
    QMutexLocker lock(&list.mutex);
    appendLocked(list.bundles, bundle);
}

void VTBundlesHelper::buildDefaultBundles()
{
    BundleList& list = bundleList();
    QMutexLocker lock(&list.mutex);
    buildLocked(list.bundles);
}

QStringList VTBundlesHelper::defaultBundlesToSearch()
{
    BundleList& list = bundleList();
    QMutexLocker lock(&list.mutex);
    if (list.bundles.isEmpty())
        buildLocked(list.bundles);
    return list.bundles;
}

QString VTBundlesHelper::pathForResourceFileName(const QString& resourceFileName)
{
    if (resourceFileName.isEmpty())
        return {};
    const QFileInfo info(resourceFileName);
    const QString name = info.completeBaseName();
    const QString extension = info.suffix();
    QString subfolder = info.path();
    // QFileInfo gives "." as the path of a bare file name, which here means no subfolder.
    if (subfolder == QLatin1String("."))
        subfolder.clear();
    // Walks a copy of the list, so the mutex is not held during the lookups.
    for (const QString& bundle : defaultBundlesToSearch()) {
        const QString path = ResourceBundles::pathForResource(name, extension, subfolder, bundle);
        if (!path.isEmpty())
            return path;
    }
    return {};
}
