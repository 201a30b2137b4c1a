#include "sync/DatabaseSyncManager.h"

#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncFileTrust_p.h"
#include "sync/SyncFraming.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

// A run puts its new packages in place behind one marker per package, "<package>.sync-intent", that
// names only the package's own file name and the run; the staged package lies beside it under a name
// made from both. Recovery therefore acts only on names it makes itself, in the package's own folder,
// and only on files and folders of this user that nobody else can change: whatever a marker says
// beyond that is never followed.

namespace {

const QString kIntentSuffix = QStringLiteral(".sync-intent");
const QString kOldSuffix = QStringLiteral(".sync-old");
// Written into staged packages by earlier versions; removed where met.
const QString kLegacyRunFile = QStringLiteral(".sync-run");
constexpr qint64 kMaximumIntentBytes = 4096;
// Reported intents: each one once, the newest so many remembered.
const QString kReportedIntentsKey = QStringLiteral("SyncIntentFilesReported");
constexpr int kRememberedReports = 64;

using SyncFileTrust::Kind;

bool isRunID(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return shape.match(text).hasMatch();
}

QString stagedNameFor(const QString& packageName, const QString& runID)
{
    const QFileInfo info(packageName);
    return QStringLiteral(".") + info.completeBaseName() + QStringLiteral(".sync-") + runID + QStringLiteral(".")
        + info.suffix();
}

bool removeOwnTree(const QString& path)
{
    if (!SyncFileTrust::exists(path))
        return true;
    if (!SyncFileTrust::isOwnedAndClosed(path, Kind::Folder))
        return false;
    return QDir(path).removeRecursively();
}

// The run an intent beside `packagePath` belongs to, when it names nothing but that package.
std::optional<QString> runOfIntent(const QString& intentPath, const QString& packageName)
{
    const std::optional<QByteArray> bytes = Paths::readRegularFile(intentPath, kMaximumIntentBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonObject intent = QJsonDocument::fromJson(*bytes).object();
    const QString runID = intent.value(QStringLiteral("run")).toString();
    if (intent.size() != 3 || intent.value(QStringLiteral("package")).toString() != packageName || !isRunID(runID)
        || intent.value(QStringLiteral("staged")).toString() != stagedNameFor(packageName, runID))
        return std::nullopt;
    return runID;
}

// Tells about an intent that was left alone, once per file (as it stands now).
void reportLeftAlone(const QString& intentPath, QString* notice)
{
    qWarning().noquote() << "Left alone, not made by a synchronisation of this package:" << intentPath;
    if (!notice)
        return;
    struct stat info {};
    if (::lstat(QFile::encodeName(intentPath).constData(), &info) != 0)
        return;
    const QString signature = QStringLiteral("%1|%2|%3|%4|%5")
                                  .arg(intentPath)
                                  .arg(quint64(info.st_dev))
                                  .arg(quint64(info.st_ino))
                                  .arg(qint64(info.st_mtime))
                                  .arg(qint64(info.st_size));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QStringList reported = defaults.objectForKey(kReportedIntentsKey).toStringList();
    if (reported.contains(signature))
        return;
    reported.append(signature);
    while (reported.size() > kRememberedReports)
        reported.removeFirst();
    defaults.setObject(reported, kReportedIntentsKey);
    *notice = Format::stringWithFormat(SyncFraming::localizedSyncText(QStringLiteral("_SYNC_INTENT_LEFT_ALONE")),
                                       {QFileInfo(intentPath).fileName()});
}

Error fileSystemError(const QString& what, const QString& path)
{
    return Error(Error::CocoaDomain, Error::FileWriteUnknown, what.arg(path), {{Error::FilePathKey, path}});
}

} // namespace

QString DatabaseSyncManager::stagedPathFor(const QString& packagePath, const QString& runID)
{
    const QFileInfo info(packagePath);
    return info.absolutePath() + QLatin1Char('/') + stagedNameFor(info.fileName(), runID);
}

bool DatabaseSyncManager::writeIntent(const QString& packagePath, const QString& runID)
{
    const QString name = QFileInfo(packagePath).fileName();
    const QJsonObject intent{{QStringLiteral("package"), name},
                             {QStringLiteral("staged"), stagedNameFor(name, runID)},
                             {QStringLiteral("run"), runID}};
    return !AtomicFileWriter::writeFile(packagePath + kIntentSuffix, QJsonDocument(intent).toJson());
}

void DatabaseSyncManager::removeIntent(const QString& packagePath)
{
    if (SyncFileTrust::isOwnedAndClosed(packagePath + kIntentSuffix, Kind::File))
        QFile::remove(packagePath + kIntentSuffix);
}

std::optional<Error> DatabaseSyncManager::rollForward(const QString& packagePath, const QString& runID)
{
    const QString staged = stagedPathFor(packagePath, runID);
    const QString old = packagePath + kOldSuffix;
    if (SyncFileTrust::exists(staged)) {
        if (!SyncFileTrust::isOwnedAndClosed(staged, Kind::Folder))
            return fileSystemError(QStringLiteral("The package \"%1\" could not be put in place."), packagePath);
        if (SyncFileTrust::exists(packagePath)) {
            if (!SyncFileTrust::isOwnedAndClosed(packagePath, Kind::Folder) || !removeOwnTree(old)
                || !QDir().rename(packagePath, old))
                return fileSystemError(QStringLiteral("The package \"%1\" could not be moved aside."), packagePath);
        }
        if (!QDir().rename(staged, packagePath))
            return fileSystemError(QStringLiteral("The package \"%1\" could not be put in place."), packagePath);
        reachStage("betweenRenames");
    }
    if (SyncFileTrust::isOwnedAndClosed(packagePath + QLatin1Char('/') + kLegacyRunFile, Kind::File))
        QFile::remove(packagePath + QLatin1Char('/') + kLegacyRunFile);
    removeIntent(packagePath);
    removeOwnTree(old);
    return std::nullopt;
}

std::optional<Error> DatabaseSyncManager::recoverInterruptedRun(const QString& packagePath, QString* notice)
{
    const QFileInfo info(QFileInfo(packagePath).absoluteFilePath());
    const QString path = info.absoluteFilePath();
    const QString intent = path + kIntentSuffix;
    // In a folder others can write into, anything beside the package may be theirs: nothing is moved.
    const bool folderIsOwn = SyncFileTrust::isOwnedAndClosed(info.absolutePath(), Kind::Folder);
    if (SyncFileTrust::exists(intent)) {
        const std::optional<QString> runID = folderIsOwn && SyncFileTrust::isOwnedAndClosed(intent, Kind::File)
            ? runOfIntent(intent, info.fileName())
            : std::nullopt;
        if (!runID || (SyncFileTrust::exists(stagedPathFor(path, *runID))
                       && !SyncFileTrust::isOwnedAndClosed(stagedPathFor(path, *runID), Kind::Folder))) {
            reportLeftAlone(intent, notice);
        } else if (auto failure = rollForward(path, *runID)) {
            return failure;
        }
    } else if (folderIsOwn) {
        // Staged packages of a run that never wrote its intent: the run did not happen.
        const QString pattern = QStringLiteral(".") + info.completeBaseName() + QStringLiteral(".sync-*.") + info.suffix();
        const QFileInfoList staged = QDir(info.absolutePath()).entryInfoList(
            {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& candidate : staged) {
            const QString runID = candidate.fileName().mid(info.completeBaseName().size() + 7, 36);
            if (isRunID(runID) && candidate.fileName() == stagedNameFor(info.fileName(), runID))
                removeOwnTree(candidate.absoluteFilePath());
        }
    }
    if (folderIsOwn && SyncFileTrust::isOwnedAndClosed(path, Kind::Folder))
        removeOwnTree(path + kOldSuffix);
    // Files a synchronisation was installing when it stopped.
    if (SyncFileTrust::isOwnedAndClosed(path, Kind::Folder))
        SyncDatabaseMediator::recoverInterruptedInstall(QUrl::fromLocalFile(path));
    return std::nullopt;
}
