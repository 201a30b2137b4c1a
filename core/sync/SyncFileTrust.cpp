#include "sync/SyncFileTrust_p.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace SyncFileTrust {

namespace {

// A group only this user is in: the user's own group of the same name (as Debian makes one per user),
// with no further members.
bool isOwnGroup(gid_t groupID)
{
    if (groupID != ::getegid())
        return false;
    const passwd* user = ::getpwuid(::geteuid());
    const struct group* entry = ::getgrgid(groupID);
    if (!user || !entry || std::strcmp(user->pw_name, entry->gr_name) != 0)
        return false;
    for (char** member = entry->gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    }
    return true;
}

} // namespace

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
    const bool rightKind = kind == Kind::Folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    if (!rightKind || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH))
        return false;
    return !(info.st_mode & S_IWGRP) || isOwnGroup(info.st_gid);
}

} // namespace SyncFileTrust
