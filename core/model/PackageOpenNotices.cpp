#include "model/PackageOpenNotices.h"

#include "foundation/NotificationCenter.h"

#include <QCoreApplication>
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

QHash<QString, QStringList>& links()
{
    static QHash<QString, QStringList> map;
    return map;
}

QString key(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace PackageOpenNotices {

const QString NoticeArrivedNotification = QStringLiteral("PackageOpenNoticeArrived");
const QString LinkNotFollowedKey = QStringLiteral("LinkNotFollowed");

void noteLink(const QString& packagePath, const QString& nameInPackage)
{
    if (packagePath.isEmpty())
        return;
    QMutexLocker locker(&g_lock);
    QStringList& names = links()[key(packagePath)];
    if (!names.contains(nameInPackage))
        names.append(nameInPackage);
}

QStringList takeLinks(const QString& packagePath)
{
    QMutexLocker locker(&g_lock);
    QStringList names = links().take(key(packagePath));
    names.sort();
    return names;
}

void note(const QString& packagePath, Kind kind)
{
    if (packagePath.isEmpty())
        return;
    QMutexLocker locker(&g_lock);
    notices()[key(packagePath)] |= kind;
}

void noteLater(const QString& packagePath, Kind kind)
{
    note(packagePath, kind);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [packagePath] {
            NotificationCenter::defaultCenter().postNotification(NoticeArrivedNotification, nullptr,
                                                                 {{QStringLiteral("packagePath"), packagePath}});
        },
        Qt::QueuedConnection);
}

unsigned take(const QString& packagePath)
{
    QMutexLocker locker(&g_lock);
    return notices().take(key(packagePath));
}

} // namespace PackageOpenNotices
