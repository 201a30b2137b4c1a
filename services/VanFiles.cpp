#include "VanFiles.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

quint64 VanFiles::fileSizeForFileAtPath(const QString& path)
{
    struct stat st{};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // There are no separate resource forks here: the data is the whole file.
    return quint64(st.st_blocks) * 512u;
}

quint64 VanFiles::fileSizeAtPath(const QString& path)
{
    struct stat st{};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return fileSizeForFileAtPath(path);

    quint64 total = 0;
    bool hasItems = false;
    // No FollowSymlinks: links are items of their own and never lead the walk elsewhere.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        hasItems = true;
        struct stat itemStat{};
        if (lstat(QFile::encodeName(item).constData(), &itemStat) != 0 || S_ISDIR(itemStat.st_mode))
            continue;
        total += quint64(itemStat.st_blocks) * 512u;
    }
    return hasItems ? total : fileSizeForFileAtPath(path);
}

QString VanFiles::fileSizeStringForFileSize(quint64 bytes)
{
    if (bytes < 1024u)
        return QString::asprintf("%d bytes", int(bytes));
    if (bytes < 1048576u)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    if (bytes < 1073741824u)
        return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
    return QString::asprintf("%.1f GB", double(bytes) / 1073741824.0);
}

QString VanFiles::fileSizeStringForFileAtPath(const QString& path)
{
    return fileSizeStringForFileSize(fileSizeAtPath(path));
}
