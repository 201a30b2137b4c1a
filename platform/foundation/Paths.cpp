#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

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

QString ensureFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return {};
    return QDir(path).absolutePath() + QLatin1Char('/');
}

// A folder only we can enter: ours, not a link, mode 0700.
bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 0077) != 0)
        return chmod(QFile::encodeName(path).constData(), 0700) == 0;
    return true;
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
    const QByteArray encoded = QFile::encodeName(folder);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder))
        return {};
    return folder + QLatin1Char('/');
}

QString runTemporaryFolder()
{
    const QString root = privateTemporaryFolder();
    if (root.isEmpty())
        return {};
    QMutexLocker lock(&pathsMutex());
    auto& dir = runFolder();
    if (!dir || !dir->isValid() || !dir->path().startsWith(root))
        dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("run-XXXXXX"));
    if (!dir->isValid())
        return {};
    return dir->path() + QLatin1Char('/');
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
        QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        // Not there yet: resolve the parent that exists and append the rest.
        QFileInfo parent(info.absolutePath());
        const QString parentCanonical = parent.canonicalFilePath();
        return QDir::cleanPath((parentCanonical.isEmpty() ? info.absolutePath() : parentCanonical)
                               + QLatin1Char('/') + info.fileName());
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
}

} // namespace Paths
