/*
 * Checks a signed update archive, unpacks it into a private folder and starts the installer tool
 * found inside. run() maps the archive once and works on those bytes in a worker thread: signature
 * first, then a scan of the whole archive, then the build number, and only then unpacking. The
 * order matters, because unpackArchive() relies on scanArchive() having accepted the same bytes
 * and does not check link targets again. Steps that fail after the folder was made remove it,
 * while success leaves it in place for the running tool.
 */
#include "VTInstaller.h"

#include "foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>

#include <memory>
#include <optional>

// Compared with cleaned entry paths, so it must be written relative to the archive root without a
// leading "./".
const QString VTInstaller::ToolPath = QStringLiteral(".update/VantoroUpdateInstaller");
const QString VTInstaller::NameFilePath = QStringLiteral(".update/appnamefile");

namespace {

// Shared by all installers in the process; while it is unset, run() launches the tool with
// QProcess.
VTInstaller::ToolStarter s_toolStarter;

struct ArchiveCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Enables only tar, plain or compressed with gzip or xz, so libarchive rejects other formats. The
// data is not copied: it must stay mapped for as long as the returned reader is used. Null when
// the archive cannot be opened.
ArchivePtr openArchive(const uchar* data, size_t size)
{
    ArchivePtr a(archive_read_new());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_none(a.get());
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
        return nullptr;
    return a;
}

// An entry's path relative to the archive root, or empty when it could leave it.
QString relativeEntryPath(const char* raw)
{
    // Both passes name entries through this function, so the path that was checked is also the
    // path written. "./a//b/." becomes "a/b"; "a/../b" is refused outright instead of being
    // simplified.
    if (!raw || !*raw)
        return {};
    QString path = QString::fromUtf8(raw);
    while (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Tested after the "./" prefixes are gone, so ".//etc" is caught as the absolute path "/etc".
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// Whether a link at `entry` pointing to `target` stays inside the archive.
bool linkStaysInside(const QString& entry, const char* rawTarget)
{
    // Judges the text of one link only, relative to the folder holding it. For the entry "lib/a",
    // the target "../b" cleans to "b" and passes, while "../../b" cleans to "../b" and is refused.
    // Links that pass through other links are left to resolveThroughLinks().
    if (!rawTarget || !*rawTarget)
        return false;
    const QString target = QString::fromUtf8(rawTarget);
    if (target.startsWith(QLatin1Char('/')))
        return false;
    const QString dir = QFileInfo(entry).path();
    const QString resolved = QDir::cleanPath((dir == QLatin1String(".") ? QString() : dir + QLatin1Char('/')) + target);
    return !resolved.isEmpty() && resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../"))
           && !resolved.startsWith(QLatin1Char('/'));
}

// Where `path` lands once every link of the archive on the way has been followed, as the system
// would after unpacking; empty when it would leave the archive or the links do not end.
std::optional<QStringList> resolveThroughLinks(const QString& path, const QHash<QString, QString>& links)
{
    QStringList done;
    QStringList todo = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int followed = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (done.isEmpty())
                return std::nullopt;
            done.removeLast();
            continue;
        }
        done.append(part);
        const auto link = links.constFind(done.join(QLatin1Char('/')));
        if (link == links.cend())
            continue;
        // The cap ends cycles such as a link to itself: the 41st link followed gives up.
        if (++followed > 40 || link.value().startsWith(QLatin1Char('/')))
            return std::nullopt;
        // A link's target is relative to the folder that holds it, so the link's own name is
        // dropped and the target's parts go ahead of what was left to walk.
        done.removeLast();
        todo = link.value().split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    return done;
}

// `ok` becomes true only at the very end of scanArchive(), so each early return there means
// refusal, whatever the other fields hold.
struct Scan
{
    bool ok = false;
    int build = -1;
    bool hasTool = false;
};

// Reads every header and refuses the archive on the first entry we would not write.
Scan scanArchive(const uchar* data, size_t size)
{
    Scan scan;
    ArchivePtr a = openArchive(data, size);
    if (!a)
        return scan;
    archive_entry* entry = nullptr;
    int count = 0;
    qint64 total = 0;
    QByteArray nameFile;
    bool hasNameFile = false;
    QHash<QString, QString> links;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // Warnings from libarchive count as failures too, since anything but ARCHIVE_OK ends the
        // scan.
        if (rc != ARCHIVE_OK)
            return scan;
        if (++count > VTInstaller::MaximumEntries)
            return scan;
        const QByteArray raw(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
        if (raw == "." || raw == "./")
            continue; // the root itself
        const QString path = relativeEntryPath(raw.constData());
        // Hard links are refused altogether, because unpackArchive() has no case for them and
        // would treat one as a regular file.
        if (path.isEmpty() || archive_entry_hardlink(entry))
            return scan;
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            // A second link at the same path is refused because the table keeps one target per
            // path, and the chain check below would miss the other.
            if (!linkStaysInside(path, archive_entry_symlink(entry)) || links.contains(path))
                return scan;
            links.insert(path, QString::fromUtf8(archive_entry_symlink(entry)));
        } else if (type == AE_IFREG) {
            const la_int64_t entrySize = archive_entry_size(entry);
            if (entrySize < 0)
                return scan;
            // Adds up the sizes the headers declare, so an oversized archive is refused before
            // anything reaches the disk.
            total += entrySize;
            if (total > VTInstaller::MaximumTotalSize)
                return scan;
            // Set only for a regular file, so a link at the tool's path does not count.
            if (path == VTInstaller::ToolPath)
                scan.hasTool = true;
            if (path == VTInstaller::NameFilePath) {
                if (entrySize > 4096)
                    return scan;
                nameFile.resize(qsizetype(entrySize));
                // A read shorter than the declared size refuses the archive, so the buffer is
                // never parsed half filled.
                if (entrySize > 0 && archive_read_data(a.get(), nameFile.data(), size_t(entrySize)) != entrySize)
                    return scan;
                hasNameFile = true;
            }
        } else if (type != AE_IFDIR) {
            return scan; // devices, pipes and sockets
        }
    }
    if (!hasNameFile || !scan.hasTool)
        return scan;
    // Each link may look harmless alone while a chain of them leaves the folder.
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!resolveThroughLinks(it.key(), links))
            return scan;
    }
    const QList<QByteArray> lines = nameFile.split('\n');
    bool isNumber = false;
    // The first line must not be blank and the second is the build: "App\n120\n" gives 120. With a
    // single line `isNumber` stays false and the archive is refused.
    scan.build = lines.size() > 1 ? lines.at(1).trimmed().toInt(&isNumber) : -1;
    scan.ok = isNumber && !lines.at(0).trimmed().isEmpty();
    return scan;
}

// write() may take only part of the buffer, so the loop moves on by what was accepted, and it
// retries when a signal interrupts the call.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Writes the checked entries below `root`. Links come last, so that no file is written through one.
bool unpackArchive(const uchar* data, size_t size, const QString& root)
{
    ArchivePtr a = openArchive(data, size);
    if (!a)
        return false;
    QList<QPair<QString, QByteArray>> links;
    archive_entry* entry = nullptr;
    qint64 total = 0;
    int count = 0;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK || ++count > VTInstaller::MaximumEntries)
            return false;
        const QString path = relativeEntryPath(archive_entry_pathname(entry));
        // After a successful scan only entries for the root itself come out empty here, and the
        // root already exists.
        if (path.isEmpty())
            continue;
        const QString target = root + QLatin1Char('/') + path;
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        // An archive may list a file before its folder, or never list the folder at all.
        if (!QDir().mkpath(QFileInfo(target).path()))
            return false;
        if (type == AE_IFLNK) {
            // The target is copied because the next header read reuses `entry`.
            links.append({target, QByteArray(archive_entry_symlink(entry))});
            continue;
        }
        // Drops setuid, setgid, sticky and the write bits of group and others, and keeps the owner
        // able to read and write: 0777 becomes 0755, 0444 becomes 0644.
        const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
        // O_EXCL makes a path that occurs twice fail the unpacking instead of overwriting the
        // first file.
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return false;
        char buffer[65536];
        bool ok = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            // Counts the bytes really produced, independently of the sizes declared in the
            // headers.
            total += n;
            if (n < 0 || total > VTInstaller::MaximumTotalSize || !writeAll(fd, buffer, n)) {
                ok = false;
                break;
            }
        }
        ::close(fd);
        if (!ok)
            return false;
    }
    // symlink() fails when something already exists at the path, so a link cannot replace an
    // unpacked file or folder.
    for (const auto& [linkPath, linkTarget] : links)
        if (::symlink(linkTarget.constData(), QFile::encodeName(linkPath).constData()) != 0)
            return false;
    return true;
}

} // namespace

VTInstaller::VTInstaller(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                         int currentBuild, const QString& pathToApplication)
    : m_dmgPath(archivePath), m_signature(signature), m_publicKey(publicKey), m_currentBuild(currentBuild),
      m_pathToApplication(pathToApplication), m_pid(QString::number(QCoreApplication::applicationPid()))
{
}

void VTInstaller::setToolStarterForTesting(ToolStarter starter)
{
    s_toolStarter = std::move(starter);
}

bool VTInstaller::verifySignature(const uchar* data, size_t size, const QByteArray& signature,
                                  const QByteArray& publicKey)
{
    // The lengths are passed to OpenSSL as fixed numbers below, so shorter arrays would be read
    // past their end.
    if (signature.size() != 64 || publicKey.size() != 32)
        return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const uchar*>(publicKey.constData()), 32);
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool valid = false;
    // Ed25519 hashes internally: the digest must be null, and the message has to be verified in
    // one call, which is why the whole archive is passed as one block.
    if (context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1)
        valid = EVP_DigestVerify(context, reinterpret_cast<const uchar*>(signature.constData()), 64, data, size) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

VTInstaller::Result VTInstaller::run()
{
    // One mapping of the file: the bytes whose signature is checked are the bytes unpacked.
    QFile file(m_dmgPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return Result::Unreadable;
    const qint64 size = file.size();
    const uchar* bytes = file.map(0, size, QFileDevice::MapPrivateOption);
    if (!bytes)
        return Result::Unreadable;

    const QString base = Paths::privateTemporaryFolder();
    const QString folder = base.isEmpty() ? QString()
                                          : base + QStringLiteral("/update-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Result result = Result::UnpackFailed;
    // The checks and the unpacking read the whole archive: off the main thread, with the window alive.
    auto work = [&] {
        if (!verifySignature(bytes, size_t(size), m_signature, m_publicKey)) {
            result = Result::BadSignature;
            return;
        }
        const Scan scan = scanArchive(bytes, size_t(size));
        if (!scan.ok) {
            result = Result::BadArchive;
            return;
        }
        // An equal build is refused as well: with build 120 running, 120 gives NotNewer and 121
        // goes on.
        if (scan.build <= m_currentBuild) {
            result = Result::NotNewer;
            return;
        }
        // mkdir() fails on an existing path, so unpacking always starts in an empty folder that
        // only this user can enter.
        if (folder.isEmpty() || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            result = Result::UnpackFailed;
            return;
        }
        if (!unpackArchive(bytes, size_t(size), folder)) {
            QDir(folder).removeRecursively();
            result = Result::UnpackFailed;
            return;
        }
        // Here it means only that the files are unpacked; the tool is launched below, back on the
        // calling thread.
        result = Result::Started;
    };
    std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // A thread that ends just before exec() does not leave the loop hanging: its quit is queued to
    // this thread and delivered once the loop runs. User input is held back meanwhile, so a click
    // cannot start a second run() inside this one.
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The lambda uses this function's locals and the mapping by reference, so the thread must be
    // over before `result` is read and the file unmapped.
    thread->wait();
    file.unmap(const_cast<uchar*>(bytes));
    if (result != Result::Started)
        return result;

    const QString tool = folder + QLatin1Char('/') + ToolPath;
    const QFileInfo toolInfo(tool);
    // isFile() follows links, hence the separate test for a link.
    if (!toolInfo.isFile() || toolInfo.isSymLink()) {
        QDir(folder).removeRecursively();
        return Result::ToolFailed;
    }
    // The archive may store the tool without its execute bit, and it could not be started then.
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    // An argument list, never a shell: the paths may hold any character.
    const QStringList arguments{m_pathToApplication, m_pid, folder, m_dmgPath};
    // Started detached so that the tool outlives this process, whose id it receives as the second
    // argument.
    const bool started = s_toolStarter ? s_toolStarter(tool, arguments)
                                       : QProcess::startDetached(tool, arguments, folder);
    if (!started) {
        QDir(folder).removeRecursively();
        return Result::ToolFailed;
    }
    m_unpackedFolder = folder;
    return Result::Started;
}
