#include "model/PackageFiles_p.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace PackageFiles {

Error fileError(qint64 code, const QString& what, const QString& path)
{
    return Error(Error::CocoaDomain, code, what.arg(QDir::toNativeSeparators(path)), {{Error::FilePathKey, path}});
}

std::optional<Error> copyFileAtomically(const QString& source, const QString& target)
{
    // Only a regular file is copied: a pipe would wait for ever and a device never end.
    const std::unique_ptr<QFile> opened = Paths::openRegularFile(source);
    if (!opened) {
        return fileError(QFileInfo::exists(source) ? Error::FileReadUnknown : Error::FileNoSuchFile,
                         QStringLiteral("The file \"%1\" could not be read."), source);
    }
    QFile& in = *opened;
    AtomicFileWriter out(target);
    if (!out.open())
        return out.error();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            out.cancel();
            return fileError(Error::FileReadUnknown, QStringLiteral("The file \"%1\" could not be read."), source);
        }
        if (n == 0)
            break;
        if (!out.write(buffer.constData(), n))
            return out.error();
    }
    if (!out.commit())
        return out.error();
    return std::nullopt;
}

std::optional<Error> moveFile(const QString& source, const QString& target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return std::nullopt;
    if (errno != EXDEV) {
        return fileError(errno == ENOENT ? Error::FileNoSuchFile : Error::FileWriteUnknown,
                         QStringLiteral("The file \"%1\" could not be moved."), source);
    }
    if (auto error = copyFileAtomically(source, target))
        return error;
    QFile::remove(source);
    return std::nullopt;
}

std::optional<Error> copyFolder(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return fileError(Error::FileNoSuchFile, QStringLiteral("The folder \"%1\" does not exist."), source);
    if (!QDir().mkpath(target))
        return fileError(Error::FileWriteUnknown, QStringLiteral("The folder \"%1\" could not be created."), target);
    const QDir base(source);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo entry = it.fileInfo();
        const QString destination = target + QLatin1Char('/') + base.relativeFilePath(path);
        if (entry.isSymLink())
            continue; // a package holds plain files; a link could lead anywhere
        if (entry.isDir()) {
            if (!QDir().mkpath(destination)) {
                return fileError(Error::FileWriteUnknown, QStringLiteral("The folder \"%1\" could not be created."),
                                 destination);
            }
        } else if (auto error = copyFileAtomically(path, destination)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<Error> replaceItem(const QString& staged, const QString& target)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    const QFileInfo existing(target);
    bool exchanged = false;
    if (existing.exists() || existing.isSymLink()) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
            return fileError(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be replaced."), target);
        exchanged = true;
    } else if (std::rename(from.constData(), to.constData()) != 0) {
        return fileError(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be written."), target);
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    if (exchanged) {
        // `staged` now names what stood at the target before.
        if (removeItem(staged))
            qWarning("PackageFiles: \"%s\" could not be removed", qUtf8Printable(staged));
    }
    return std::nullopt;
}

std::optional<Error> removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const bool removed = (info.isDir() && !info.isSymLink()) ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        return fileError(Error::FileWriteNoPermission, QStringLiteral("\"%1\" could not be removed."), path);
    return std::nullopt;
}

QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool pathsOverlap(const QString& a, const QString& b)
{
    return resolvedPath(a) == resolvedPath(b) || Paths::isInside(a, b) || Paths::isInside(b, a);
}

} // namespace PackageFiles
