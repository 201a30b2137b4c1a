#include "website/classic/WebSiteFileWriter_p.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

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

// The folders kept open, by path; a few per site. Writers look them up side by side.
struct KeptFolder
{
    QByteArray path;
    int descriptor;
    int keepers;
};
std::shared_mutex s_keptFoldersLock;
std::vector<KeptFolder> s_keptFolders;

// A new file without a name in the folder `folder` (the first `length` bytes of `path`).
int openUnnamed(const QByteArray& path, qsizetype length)
{
    {
        const std::shared_lock lock(s_keptFoldersLock);
        for (const KeptFolder& kept : s_keptFolders) {
            if (kept.path.size() == length && std::memcmp(kept.path.constData(), path.constData(), std::size_t(length)) == 0) {
                // Held while the descriptor is used: it is closed only under the exclusive lock.
                const int fd = ::openat(kept.descriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0)
                    return fd;
                break; // the folder is gone: its path says what is there now
            }
        }
    }
    const QByteArray folder = length < 0 ? QByteArray(".") : length == 0 ? QByteArray("/") : path.left(length);
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
}

} // namespace

namespace WebSiteFileWriter {

OpenFolder::OpenFolder(const QByteArray& folder) : m_folder(folder)
{
    const std::unique_lock lock(s_keptFoldersLock);
    for (KeptFolder& kept : s_keptFolders) {
        if (kept.path == folder) {
            ++kept.keepers;
            m_kept = true;
            return;
        }
    }
    // O_PATH: the descriptor only names the folder, it reads nothing.
    const int descriptor = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        s_keptFolders.push_back({folder, descriptor, 1});
        m_kept = true;
    }
}

OpenFolder::~OpenFolder()
{
    if (!m_kept)
        return;
    const std::unique_lock lock(s_keptFoldersLock);
    for (auto kept = s_keptFolders.begin(); kept != s_keptFolders.end(); ++kept) {
        if (kept->path == m_folder) {
            if (--kept->keepers == 0) {
                ::close(kept->descriptor);
                s_keptFolders.erase(kept);
            }
            return;
        }
    }
}

int makeFoldersInside(const QByteArray& root, const QByteArray& relative)
{
    int folder = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    int result = 0;
    for (const QByteArray& name : relative.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            result = EINVAL;
            break;
        }
        struct stat status{};
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            if (::unlinkat(folder, name.constData(), 0) != 0) {
                result = (errno == EPERM || errno == EACCES) && status.st_uid != ::geteuid() ? LinkOfAnotherUser : errno;
                break;
            }
        }
        if (::mkdirat(folder, name.constData(), 0777) != 0 && errno != EEXIST) {
            result = errno;
            break;
        }
        // O_NOFOLLOW: a link put there since is refused, not followed.
        const int next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            result = errno;
            if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
                result = LinkOfAnotherUser;
            break;
        }
        ::close(folder);
        folder = next;
    }
    ::close(folder);
    return result;
}

bool isLinkOfAnotherUser(const QByteArray& path)
{
    struct stat status{};
    return ::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode) && status.st_uid != ::geteuid()
        && status.st_uid != 0;
}

int writeUnnamedThenLink(const QByteArray& data, const QByteArray& target)
{
    // Each file changes its folder once, by the link that names it, where a named temporary file and
    // a rename change it twice: the workers writing a site queue on the folder's lock for those.
    const int fd = openUnnamed(target, target.lastIndexOf('/'));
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
