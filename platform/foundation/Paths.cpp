#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

QMutex& pathsMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& temporaryRootOverride()
{
    static QString root;
    return root;
}

std::unique_ptr<QTemporaryDir>& runFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// The run folder's owner file, locked while this process lives; the kernel lets go of the lock
// when the process ends, however it ends.
int& runFolderOwnerFile()
{
    static int fd = -1;
    return fd;
}

QString& cleanedRoot()
{
    static QString root;
    return root;
}

const char* const kOwnerFileName = ".owner";

void closeRunFolderOwnerFile()
{
    int& fd = runFolderOwnerFile();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Locks a new owner file in `folder`. It gets its final name only once locked, so a cleaner never
// takes a folder whose owner is still starting up for a stale one.
int lockRunFolder(const QString& folder)
{
    const QByteArray starting = QFile::encodeName(folder + QStringLiteral("/.owner-new"));
    const QByteArray owned = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kOwnerFileName));
    const int fd = ::open(starting.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(starting.constData(), owned.constData()) != 0) {
        ::close(fd);
        unlink(starting.constData());
        return -1;
    }
    const QByteArray pid = QByteArray::number(qint64(getpid())) + '\n';
    // The lock is what counts; the number is only for people looking at the folder.
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    return fd;
}

// A run folder of this user whose owner file nobody holds: its process is gone.
void removeIfStale(const QString& root, const QString& name)
{
    const QString folder = root + name;
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat st {};
    if (lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return;
    const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // Without an owner file the folder is an older kind or still being made: its owner is unknown.
    const int fd = openat(dirFd, kOwnerFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dirFd);
    if (fd < 0)
        return;
    struct stat owner {};
    // The lock stays held while the folder goes, so a second cleaner skips it.
    if (fstat(fd, &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_uid == getuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
        QDir(folder).removeRecursively();
    ::close(fd);
}

void removeStaleRunFoldersIn(const QString& root)
{
    const QStringList names = QDir(root).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        removeIfStale(root, name);
}

QString ensureFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return {};
    return QDir(path).absolutePath() + QLatin1Char('/');
}

// A folder only we can enter: ours, not a link, mode 0700. One that others could write into may
// already hold their files or links, so it is not taken; one they could only read is closed.
bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 0022) != 0)
        return false;
    if ((st.st_mode & 0077) != 0)
        return chmod(QFile::encodeName(path).constData(), 0700) == 0;
    return true;
}

// `folder` made (mode 0700) or reused when it is private; empty otherwise.
QString takePrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return folder + QLatin1Char('/');
}

// When the shared temporary folder's name is taken by someone else: a folder in the user's own cache.
QString fallbackTemporaryFolder()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    base += QStringLiteral("/Genorra");
    // Its parents belong to the user; only the last step must be private.
    if (!QDir::isAbsolutePath(base) || !QDir().mkpath(base))
        return {};
    return takePrivateFolder(base + QStringLiteral("/tmp"));
}

} // namespace

namespace Paths {

QString applicationSupportFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return ensureFolder(base + QStringLiteral("/Genorra"));
}

QString cacheFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return ensureFolder(base + QStringLiteral("/Genorra"));
}

QString privateTemporaryFolder()
{
    QMutexLocker lock(&pathsMutex());
    QString folder;
    if (!temporaryRootOverride().isEmpty()) {
        folder = temporaryRootOverride() + QStringLiteral("/genorra");
    } else {
        const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
            folder = runtime + QStringLiteral("/genorra");
        else
            folder = QDir::tempPath() + QStringLiteral("/genorra-") + QString::number(getuid());
    }
    // Without a runtime folder the name in /tmp can be taken first by another user: then the
    // user's own cache holds the files, never a folder others can read or the working folder.
    QString taken = takePrivateFolder(folder);
    if (taken.isEmpty()) {
        taken = fallbackTemporaryFolder();
        if (taken.isEmpty())
            return {};
        static bool told = false;
        if (!std::exchange(told, true))
            qWarning("The temporary folder %s is not private; using %s instead", qUtf8Printable(folder), qUtf8Printable(taken));
    }
    folder = taken;
    // Once per process: runs that were killed left their folders behind.
    if (cleanedRoot() != folder) {
        cleanedRoot() = folder;
        removeStaleRunFoldersIn(folder);
    }
    return folder;
}

QString runTemporaryFolder()
{
    const QString root = privateTemporaryFolder();
    if (root.isEmpty())
        return {};
    QMutexLocker lock(&pathsMutex());
    auto& dir = runFolder();
    if (!dir || !dir->isValid() || !dir->path().startsWith(root)) {
        closeRunFolderOwnerFile();
        dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("run-XXXXXX"));
        if (dir->isValid())
            runFolderOwnerFile() = lockRunFolder(dir->path());
    }
    if (!dir->isValid())
        return {};
    return dir->path() + QLatin1Char('/');
}

void removeStaleRunFolders()
{
    const QString root = privateTemporaryFolder();
    if (root.isEmpty())
        return;
    QMutexLocker lock(&pathsMutex());
    removeStaleRunFoldersIn(root);
}

QString newTemporaryFolder(const QString& prefix)
{
    const QString run = runTemporaryFolder();
    if (run.isEmpty())
        return {};
    const QString name = safeFileName(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = run + name;
    if (mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return {};
    return path + QLatin1Char('/');
}

QString makeFolders(const QString& folder)
{
    // QDir::mkpath gives no reason, and "could not be made" alone leaves the user guessing.
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), failure);
    return failure ? QString::fromLocal8Bit(failure.message().c_str()) : QString();
}

QString safeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QLatin1Char('_');
        else
            out += c;
    }
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return {};
    return out;
}

bool isInside(const QString& path, const QString& folder)
{
    auto resolved = [](const QString& p) {
        // Not there yet: resolve the deepest folder that exists and append the rest, so that a
        // link above the package (a home folder on another disk) resolves on both sides alike.
        QString existing = QFileInfo(p).absoluteFilePath();
        QString rest;
        while (true) {
            const QString canonical = QFileInfo(existing).canonicalFilePath();
            if (!canonical.isEmpty())
                return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
            const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                return QDir::cleanPath(p);
            const QString name = existing.mid(slash + 1);
            rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
            existing = existing.left(slash);
        }
    };
    const QString inner = resolved(QDir::cleanPath(path));
    QString outer = resolved(QDir::cleanPath(folder));
    if (!outer.endsWith(QLatin1Char('/')))
        outer += QLatin1Char('/');
    return inner.startsWith(outer);
}

void setTemporaryRootForTesting(const QString& folder)
{
    QMutexLocker lock(&pathsMutex());
    temporaryRootOverride() = folder;
    runFolder().reset();
    closeRunFolderOwnerFile();
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

QString tooLargeText(qint64 size, qint64 maximumSize)
{
    return QStringLiteral("The file is too large: %1 MB, at most %2 MB are read.")
        .arg(QLocale().toString(double(size) / (1024.0 * 1024.0), 'f', 1))
        .arg(QLocale().toString(double(maximumSize) / (1024.0 * 1024.0), 'f', 1));
}

} // namespace

QString linkRefusedText()
{
    return QStringLiteral("It is a link; it was not read.");
}

int openBelow(int folderDescriptor, const QString& relative, int flags, QString* failure, bool* isLink)
{
    if (isLink)
        *isLink = false;
    const auto fail = [failure](const QString& reason) {
        if (failure)
            *failure = reason;
        return -1;
    };
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return fail(QStringLiteral("The name leads outside its folder."));
    int current = folderDescriptor;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const QByteArray name = QFile::encodeName(parts.at(i));
        const int openFlags = (last ? flags : (O_RDONLY | O_DIRECTORY)) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        const int next = ::openat(current, name.constData(), openFlags, 0666);
        const int failure_ = errno;
        // Whether a link stood there, asked of the folder already open, so that the answer is about
        // the same folder the open looked in.
        bool linked = false;
        if (next < 0 && (failure_ == ELOOP || failure_ == ENOTDIR || failure_ == EMLINK)) {
            struct stat st {};
            linked = ::fstatat(current, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        }
        if (current != folderDescriptor)
            ::close(current);
        if (next < 0) {
            if (linked) {
                if (isLink)
                    *isLink = true;
                return fail(linkRefusedText());
            }
            return fail(QString::fromLocal8Bit(std::strerror(failure_)) + QLatin1Char('.'));
        }
        current = next;
    }
    return current;
}

int openBelow(const QString& folder, const QString& relative, int flags, QString* failure, bool* isLink)
{
    if (isLink)
        *isLink = false;
    const int base = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        if (failure)
            *failure = QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.');
        return -1;
    }
    const int fd = openBelow(base, relative, flags, failure, isLink);
    ::close(base);
    return fd;
}

bool isLinkBelow(const QString& folder, const QString& relative)
{
    const QString parent = relative.section(QLatin1Char('/'), 0, -2);
    const QString name = relative.section(QLatin1Char('/'), -1);
    bool linked = false;
    const int dir = parent.isEmpty() ? ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : openBelow(folder, parent, O_RDONLY | O_DIRECTORY, nullptr, &linked);
    if (dir < 0)
        return linked;
    struct stat st {};
    linked = ::fstatat(dir, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    ::close(dir);
    return linked;
}

namespace {

// Reads the regular file open at `fd` (taken over) to its end, at most `maximumSize` bytes.
std::optional<QByteArray> readOpenRegularFile(int fd, const QString& path, qint64 maximumSize, QString* failure)
{
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        ::close(fd);
        if (failure)
            *failure = reason;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("It is not a regular file (a folder, a pipe or a device)."));
    if (maximumSize >= 0 && st.st_size > maximumSize)
        return fail(tooLargeText(st.st_size, maximumSize));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(file.errorString());
    QByteArray data;
    data.reserve(qsizetype(qMin(qint64(st.st_size), maximumSize) + 1));
    constexpr qint64 Piece = 1024 * 1024;
    while (data.size() <= maximumSize) {
        const qsizetype before = data.size();
        const qint64 want = qMin(Piece, maximumSize + 1 - before);
        data.resize(before + qsizetype(want));
        const qint64 got = file.read(data.data() + before, want);
        if (got < 0) {
            if (failure)
                *failure = file.errorString();
            return std::nullopt;
        }
        data.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    if (data.size() > maximumSize) {
        if (failure)
            *failure = tooLargeText(data.size(), maximumSize);
        return std::nullopt;
    }
    if (data.isNull())
        data = QByteArray("");
    return data;
}

} // namespace

std::optional<QByteArray> readRegularFileBelow(const QString& folder, const QString& relative, qint64 maximumSize,
                                               QString* failure, bool* isLink)
{
    // Without waiting: a FIFO there would hold the open until someone writes.
    const int fd = openBelow(folder, relative, O_RDONLY | O_NONBLOCK, failure, isLink);
    if (fd < 0)
        return std::nullopt;
    return readOpenRegularFile(fd, folder + QLatin1Char('/') + relative, maximumSize, failure);
}

std::unique_ptr<QFile> openRegularFile(const QString& path, qint64 maximumSize, QString* failure)
{
    const auto fail = [failure](const QString& reason) -> std::unique_ptr<QFile> {
        if (failure)
            *failure = reason;
        return nullptr;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("The file has no name."));
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    // Asked before the open: opening a FIFO waits for a writer, and some devices act on open.
    if (::stat(encoded.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.'));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("It is not a regular file (a folder, a pipe or a device)."));
    if (maximumSize >= 0 && st.st_size > maximumSize)
        return fail(tooLargeText(st.st_size, maximumSize));
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.'));
    // The name may have been given to something else between the two looks: what counts is what is open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("It is not a regular file (a folder, a pipe or a device)."));
    }
    if (maximumSize >= 0 && st.st_size > maximumSize) {
        ::close(fd);
        return fail(tooLargeText(st.st_size, maximumSize));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file->errorString());
    }
    return file;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize, QString* failure)
{
    std::unique_ptr<QFile> file = openRegularFile(path, maximumSize, failure);
    if (!file)
        return std::nullopt;
    const int fd = ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
    file.reset();
    if (fd < 0) {
        if (failure)
            *failure = QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.');
        return std::nullopt;
    }
    return readOpenRegularFile(fd, path, maximumSize, failure);
}

} // namespace Paths
