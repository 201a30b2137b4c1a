#include "model/PackageOpenNotices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

QMutex g_lock;
QHash<QString, unsigned>& notices()
{
    static QHash<QString, unsigned> map;
    return map;
}

QString key(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace PackageOpenNotices {

void note(const QString& packagePath, Kind kind)
{
    if (packagePath.isEmpty())
        return;
    QMutexLocker locker(&g_lock);
    notices()[key(packagePath)] |= kind;
}

unsigned take(const QString& packagePath)
{
    QMutexLocker locker(&g_lock);
    return notices().take(key(packagePath));
}

} // namespace PackageOpenNotices
