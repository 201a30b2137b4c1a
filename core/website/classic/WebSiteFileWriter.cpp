#include "website/classic/WebSiteFileWriter_p.h"

#include <QRandomGenerator>

#include <atomic>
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

// Set once the kernel refused a link made from the descriptor alone where one through /proc
// worked (before Linux 6.10 only privileged processes may): links then go through /proc, whose
// walk costs more.
std::atomic<bool> s_emptyPathRefused{false};

// Gives the unnamed file `fd` the name `name`: false with errno set when it cannot.
bool linkDescriptor(int fd, const char* name)
{
    if (!s_emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
    }
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0)
        return false;
    s_emptyPathRefused.store(true, std::memory_order_relaxed);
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
    if (linkDescriptor(fd, target.constData()))
        return fail(0);
    // Without /proc, or where links are refused, the other way writes it and says what went wrong.
    if (errno != EEXIST)
        return fail(-1);
    // An older file has the name: the new one is linked under a name of its own and renamed over it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temporary =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        if (!linkDescriptor(fd, temporary.constData())) {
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
