#include "website/classic/WebSiteFileWriter_p.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* bytes, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

namespace WebSiteFileWriter {

int writeUnnamedThenLink(const QByteArray& data, const QByteArray& target)
{
    // Each file changes its folder once, by the link that names it, where a named temporary file and
    // a rename change it twice: the workers writing a site queue on the folder's lock for those.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1; // no such files here, or no such folder: the other way says which
    const auto fail = [fd](int error) {
        ::close(fd); // an unnamed file goes with its last descriptor
        return error;
    };
    // The same rights whatever the process's mask, as the pages of a site are read by a web server.
    // Changing them costs the file system a change of the file: only where the mask took some.
    struct stat status{};
    if (::fstat(fd, &status) != 0 || (status.st_mode & 07777) != 0644) {
        if (::fchmod(fd, 0644) != 0)
            return fail(errno);
    }
    if (!writeAll(fd, data.constData(), data.size()))
        return fail(errno);
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return fail(0);
    // Without /proc, or where links are refused, the other way writes it and says what went wrong.
    if (errno != EEXIST)
        return fail(-1);
    // An older file has the name: the new one is linked under a name of its own and renamed over it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temporary =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        if (::linkat(AT_FDCWD, self, AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return fail(-1);
        }
        if (::rename(temporary.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            return fail(error);
        }
        return fail(0);
    }
    return fail(EEXIST);
}

} // namespace WebSiteFileWriter
