/*
 * Judges a path with lstat, so a link as its last part is examined itself and not followed.
 */
#include "sync/SyncFileTrust_p.h"

#include "model/PackageFiles_p.h"

#include <QFile>

#include <sys/stat.h>

namespace SyncFileTrust {

bool exists(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isOwnedAndClosed(const QString& path, Kind kind)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // A link fails both tests, because lstat reports the link's own mode.
    const bool rightKind = kind == Kind::Folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    return rightKind && !PackageFiles::othersCanWrite(info);
}

} // namespace SyncFileTrust
