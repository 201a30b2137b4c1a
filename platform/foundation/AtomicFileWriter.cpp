#include "foundation/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file creation mask, read without changing it (umask() would, for every thread).
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return 022;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& path)
    : m_path(path)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    cancel();
}

bool AtomicFileWriter::fail(qint64 code, const QString& what, int systemError)
{
    QString text = what.arg(QDir::toNativeSeparators(m_path));
    if (systemError)
        text += QLatin1Char(' ') + QString::fromLocal8Bit(std::strerror(systemError)) + QLatin1Char('.');
    m_error = Error(Error::CocoaDomain, code, text, {{Error::FilePathKey, m_path}});
    cancel();
    return false;
}

bool AtomicFileWriter::open()
{
    cancel();
    m_error = Error();
    const QByteArray target = QFile::encodeName(m_path);
    struct stat existing {};
    if (m_path.isEmpty())
        return fail(Error::FileWriteUnknown, QStringLiteral("No file name was given."), 0);
    if (::lstat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return fail(Error::FileWriteUnknown, QStringLiteral("\"%1\" is a folder and was not replaced."), 0);
    // A file its owner made read-only stays as it is.
    if (S_ISREG(existing.st_mode) && ::access(target.constData(), W_OK) != 0)
        return fail(Error::FileWriteNoPermission, QStringLiteral("\"%1\" is read-only and was not replaced."), 0);
    const QFileInfo info(m_path);
    QByteArray name = QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()).left(100) + ".XXXXXX";
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int failure = errno;
        return fail(failure == EACCES || failure == EPERM || failure == EROFS ? Error::FileWriteNoPermission
                                                                               : Error::FileWriteUnknown,
                    QStringLiteral("\"%1\" could not be written."), failure);
    }
    m_temporary = name;
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 size)
{
    if (m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be written."), n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0)
        return false;
    const QByteArray target = QFile::encodeName(m_path);
    // A regular file keeps its permissions; anything else (nothing, a link) makes way for a new file.
    struct stat existing {};
    const bool replacesFile = ::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const bool replacesLink = !replacesFile && ::lstat(target.constData(), &existing) == 0 && S_ISLNK(existing.st_mode);
    const mode_t mode = replacesFile ? (existing.st_mode & 07777) : (0666 & ~creationMask());
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        return fail(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be written."), errno);
    ::close(m_fd);
    m_fd = -1;
    if (::rename(m_temporary.constData(), target.constData()) != 0) {
        const int failure = errno;
        if (replacesLink && (failure == EPERM || failure == EACCES))
            return fail(Error::FileWriteNoPermission,
                        QStringLiteral("\"%1\" is a link that belongs to another user. It was left as it is and nothing "
                                       "was written; choose another name."),
                        0);
        if (failure == EPERM || failure == EACCES)
            return fail(Error::FileWriteNoPermission,
                        QStringLiteral("\"%1\" belongs to another user and could not be replaced."), 0);
        return fail(Error::FileWriteUnknown, QStringLiteral("\"%1\" could not be written."), failure);
    }
    m_temporary.clear();
    const int folder = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void AtomicFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

std::optional<Error> AtomicFileWriter::writeFile(const QString& path, const QByteArray& data)
{
    AtomicFileWriter writer(path);
    if (writer.open() && writer.write(data) && writer.commit())
        return std::nullopt;
    return writer.error();
}
