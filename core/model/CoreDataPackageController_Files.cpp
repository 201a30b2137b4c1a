#include "model/CoreDataPackageController.h"

#include "foundation/AtomicFileWriter.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "model/PackageFiles_p.h"
#include "objectstore/AttributeValuesFetch.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const QStringList& categoryFolders()
{
    static const QStringList folders{QStringLiteral("pictures"), QStringLiteral("movies"), QStringLiteral("audio"),
                                     QStringLiteral("pdfs"), QStringLiteral("other")};
    return folders;
}

// A "resources" folder that is a link would carry reads and writes out of the package, and every
// check that resolves links follows it on both sides.
bool isLinkedResourcesFolder(const QString& resources)
{
    if (!QFileInfo(resources).isSymLink())
        return false;
    qWarning("CoreDataPackageController: the resources folder \"%s\" is a link and is not used", qUtf8Printable(resources));
    return true;
}

} // namespace

using PackageFiles::copyFileAtomically;
using PackageFiles::fileError;
using PackageFiles::moveFile;

QString CoreDataPackageController::categoryNameForCategory(int category)
{
    if (category < 0 || category > 3)
        category = 4;
    return categoryFolders().at(category);
}

int CoreDataPackageController::categoryOfFileIdentifier(const QString& identifier)
{
    for (int i = 0; i < 4; ++i) {
        if (identifier.startsWith(categoryFolders().at(i)))
            return i;
    }
    return 4;
}

bool CoreDataPackageController::isValidFileIdentifier(const QString& identifier)
{
    const QStringList parts = identifier.split(QLatin1Char('/'));
    if (parts.size() != 2 || !categoryFolders().contains(parts.at(0)))
        return false;
    const QString& name = parts.at(1);
    return !name.isEmpty() && Paths::safeFileName(name) == name;
}

QString CoreDataPackageController::pathForFileIdentifier(const QString& identifier, bool forTemporaryFile)
{
    if (!isValidFileIdentifier(identifier)) {
        qWarning("CoreDataPackageController: refused file identifier \"%s\"", qUtf8Printable(identifier));
        return {};
    }
    if (m_delegate)
        return m_delegate->packageController(this, identifier).toLocalFile();
    const QString folder = forTemporaryFile ? m_temporaryResourcesURL.toLocalFile() : resourcesPath();
    if (!forTemporaryFile && isLinkedResourcesFolder(folder))
        return {};
    const QString path = folder + QLatin1Char('/') + identifier;
    // A category folder that is a link elsewhere must not carry files out of the package.
    if (!Paths::isInside(path, folder)) {
        qWarning("CoreDataPackageController: file identifier \"%s\" leads outside its folder",
                 qUtf8Printable(identifier));
        return {};
    }
    return path;
}

QString CoreDataPackageController::currentPathForFileIdentifier(const QString& identifier)
{
    bool unsaved = false;
    {
        QMutexLocker lock(&m_filesLock);
        unsaved = m_unsavedFileIdentifiers.contains(identifier);
    }
    return pathForFileIdentifier(identifier, unsaved);
}

QString CoreDataPackageController::addFileFromURL(const QUrl& url, const QString& ofType, int inCategory)
{
    const QString identifier = QStringLiteral("%1/%2.%3")
                                   .arg(categoryNameForCategory(inCategory),
                                        QUuid::createUuid().toString(QUuid::WithoutBraces), ofType);
    if (addFileFromURL(url, identifier))
        return {};
    return identifier;
}

std::optional<Error> CoreDataPackageController::addFileFromURL(const QUrl& url, const QString& withIdentifier)
{
    const QString target = pathForFileIdentifier(withIdentifier, true);
    if (target.isEmpty())
        return errorWithDescription(QStringLiteral("_Error_InvalidFileIdentifier"));
    QMutexLocker lock(&m_filesLock);
    createDirectoryForFileURL(QUrl::fromLocalFile(target));
    if (auto error = copyFileAtomically(url.toLocalFile(), target))
        return error;
    m_unsavedFileIdentifiers.insert(withIdentifier);
    return std::nullopt;
}

QString CoreDataPackageController::addFileWithData(const QByteArray& data, const QString& ofType, int inCategory)
{
    if (data.isNull())
        return {};
    const QString identifier = QStringLiteral("%1/%2.%3")
                                   .arg(categoryNameForCategory(inCategory),
                                        QUuid::createUuid().toString(QUuid::WithoutBraces), ofType);
    const QString target = pathForFileIdentifier(identifier, true);
    if (target.isEmpty())
        return {};
    QMutexLocker lock(&m_filesLock);
    createDirectoryForFileURL(QUrl::fromLocalFile(target));
    if (auto failure = AtomicFileWriter::writeFile(target, data)) {
        qWarning("CoreDataPackageController: could not write \"%s\": %s", qUtf8Printable(target),
                 qUtf8Printable(failure->localizedDescription()));
        return {};
    }
    m_unsavedFileIdentifiers.insert(identifier);
    return identifier;
}

std::optional<Error> CoreDataPackageController::removeFileForIdentifier(const QString& identifier)
{
    const QString path = currentPathForFileIdentifier(identifier);
    if (path.isEmpty())
        return errorWithDescription(QStringLiteral("_Error_InvalidFileIdentifier"));
    QMutexLocker lock(&m_filesLock);
    QFile file(path);
    if (!file.remove()) {
        return fileError(file.exists() ? Error::FileWriteNoPermission : Error::FileNoSuchFile,
                         QStringLiteral("The file \"%1\" could not be removed."), path);
    }
    m_unsavedFileIdentifiers.remove(identifier);
    return std::nullopt;
}

QByteArray CoreDataPackageController::dataForFileIdentifier(const QString& identifier)
{
    const QString path = currentPathForFileIdentifier(identifier);
    if (path.isEmpty())
        return {};
    QString failure;
    // Opened from its folder down, never through a link (one swapped in since the path was made included).
    const QString folder = path.left(path.size() - identifier.size() - 1);
    std::optional<QByteArray> data = m_delegate
        ? Paths::readRegularFile(path, maximumDataSizeForFileIdentifier(identifier), &failure)
        : Paths::readRegularFileBelow(folder, identifier, maximumDataSizeForFileIdentifier(identifier), &failure);
    if (!data) {
        qWarning("CoreDataPackageController: the media file \"%s\" is not read: %s", qUtf8Printable(identifier),
                 qUtf8Printable(failure));
        return {};
    }
    return *data;
}

qint64 CoreDataPackageController::maximumDataSizeForFileIdentifier(const QString& identifier)
{
    return categoryOfFileIdentifier(identifier) == 0 ? MaximumPictureFileSize : MaximumOtherFileSize;
}

QUrl CoreDataPackageController::urlForFileIdentifier(const QString& identifier)
{
    const QString path = currentPathForFileIdentifier(identifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl CoreDataPackageController::urlForFileIdentifier(const QString& identifier, bool forTemporaryFile)
{
    const QString path = pathForFileIdentifier(identifier, forTemporaryFile);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl CoreDataPackageController::urlForFileIdentifier(const QString& identifier, const QUrl& forPackageAtURL)
{
    if (!isValidFileIdentifier(identifier))
        return {};
    const QString folder = resourcesURLForPackageURL(forPackageAtURL).toLocalFile();
    const QString path = folder + QLatin1Char('/') + identifier;
    if (isLinkedResourcesFolder(folder) || !Paths::isInside(path, folder))
        return {};
    return QUrl::fromLocalFile(path);
}

void CoreDataPackageController::createDirectoryForFileURL(const QUrl& url)
{
    QDir().mkpath(QFileInfo(url.toLocalFile()).absolutePath());
}

std::optional<Error> CoreDataPackageController::saveAllUnsavedFiles()
{
    QMutexLocker lock(&m_filesLock);
    QStringList snapshot(m_unsavedFileIdentifiers.begin(), m_unsavedFileIdentifiers.end());
    snapshot.sort();
    QStringList refused;
    for (const QString& identifier : std::as_const(snapshot)) {
        const QString temporary = pathForFileIdentifier(identifier, true);
        QString saved = pathForFileIdentifier(identifier, false);
        if (saved.isEmpty() && !m_delegate && isValidFileIdentifier(identifier)) {
            // A link planted in place of "resources" or a category folder: ours are plain folders, so
            // the link (only the link, never what it points at) makes way for one.
            const auto replaceLinkByFolder = [](const QString& path) {
                if (QFileInfo(path).isSymLink() && QFile::remove(path) && QDir().mkdir(path))
                    qWarning("CoreDataPackageController: replaced the link \"%s\" by a folder", qUtf8Printable(path));
            };
            replaceLinkByFolder(resourcesPath());
            replaceLinkByFolder(resourcesPath() + QLatin1Char('/') + identifier.section(QLatin1Char('/'), 0, 0));
            saved = pathForFileIdentifier(identifier, false);
        }
        if (temporary.isEmpty() || saved.isEmpty()) {
            // The rest of the save goes on; the file stays unsaved, so a later save can still take it.
            refused.append(identifier);
            if (temporary.isEmpty())
                m_unsavedFileIdentifiers.remove(identifier);
            continue;
        }
        if (temporary == saved) { // the delegate keeps the file where it is
            m_unsavedFileIdentifiers.remove(identifier);
            continue;
        }
        if (!QFileInfo::exists(temporary)) {
            // Already committed by an earlier, interrupted save; or lost, which no later save can mend.
            m_unsavedFileIdentifiers.remove(identifier);
            if (QFileInfo::exists(saved))
                continue;
            return fileError(Error::FileNoSuchFile, QStringLiteral("The file \"%1\" is missing."), temporary);
        }
        createDirectoryForFileURL(QUrl::fromLocalFile(saved));
        if (auto error = moveFile(temporary, saved))
            return error;
        // Committed files leave the set at once, so a later failure leaves only the rest to retry.
        m_unsavedFileIdentifiers.remove(identifier);
    }
    // Files added on another thread meanwhile still live in the folder.
    if (m_unsavedFileIdentifiers.isEmpty()) {
        const QString folder = m_temporaryResourcesURL.toLocalFile();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    if (!refused.isEmpty()) {
        Error error = errorWithDescription(QStringLiteral("_Error_MediaFilesNotSaved"));
        error = Error(error.domain(), error.code(),
                      Format::stringWithFormat(error.localizedDescription(), refused.join(QStringLiteral(", "))),
                      error.userInfo());
        error.setUserInfoValue(QStringLiteral("RefusedFiles"), refused);
        return error;
    }
    return std::nullopt;
}

std::optional<Error> CoreDataPackageController::deleteTemporaryFilesDirectory()
{
    const QString folder = m_temporaryResourcesURL.toLocalFile();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return std::nullopt;
    if (!dir.removeRecursively())
        return fileError(Error::FileWriteUnknown, QStringLiteral("The folder \"%1\" could not be removed."), folder);
    return std::nullopt;
}

QStringList CoreDataPackageController::allFileIdentifiersForPackageAtURL(const QUrl& packageURL)
{
    const QString folder = resourcesURLForPackageURL(packageURL).toLocalFile();
    QStringList identifiers;
    if (isLinkedResourcesFolder(folder))
        return identifiers;
    // Links are no files of the package: never listed, so never read or sent anywhere.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString relative = base.relativeFilePath(it.next());
        // Only what an identifier can name: a file directly inside a category folder.
        if (isValidFileIdentifier(relative))
            identifiers.append(relative);
    }
    identifiers.sort();
    return identifiers;
}

namespace {

// A folder opened below `parent` by one name, never through a link, that only this user can change.
int openOwnFolder(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || PackageFiles::othersCanWrite(st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct FolderHandles
{
    std::vector<int> fds;
    ~FolderHandles()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

bool CoreDataPackageController::packageIsChangeableByOthers() const
{
    const QByteArray package = QFile::encodeName(m_url.toLocalFile());
    const int folder = ::open(package.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return true;
    struct stat st {};
    bool changeable = ::fstat(folder, &st) != 0 || PackageFiles::othersCanWrite(st);
    if (!changeable) {
        const int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        changeable = parent < 0 || ::fstat(parent, &st) != 0 || PackageFiles::othersCanWrite(st, true);
        if (parent >= 0)
            ::close(parent);
    }
    // A file of another user's inside is theirs to change, whatever its mode says.
    for (const char* name : {"database", "metadata"}) {
        if (changeable)
            break;
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            changeable = PackageFiles::othersCanWrite(st);
    }
    ::close(folder);
    return changeable;
}

int CoreDataPackageController::removeUnreferencedFiles()
{
    if (!m_managedObjectContext || m_isReadOnly || m_delegate)
        return 0;
    // Every folder is opened from the package's own folder down and held: a folder swapped for a link
    // while the sweep runs is never followed, since every listing and removal works on the folder
    // opened first, never on a path. Nothing at all goes in a package that others can change.
    FolderHandles handles;
    const int package = ::open(QFile::encodeName(m_url.toLocalFile()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    handles.fds.push_back(package);
    struct stat st {};
    // The folder holding the package too: there another user could put a package of theirs in place
    // of this one's name between looks.
    const int parent = package >= 0 ? ::openat(package, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    handles.fds.push_back(parent);
    struct stat parentStat {};
    if (package < 0 || ::fstat(package, &st) != 0 || PackageFiles::othersCanWrite(st) || parent < 0
        || ::fstat(parent, &parentStat) != 0 || PackageFiles::othersCanWrite(parentStat, true)) {
        qInfo("CoreDataPackageController: no media file is tidied away in a package that others can change");
        return 0;
    }
    const int resources = openOwnFolder(package, "resources");
    handles.fds.push_back(resources);
    if (resources < 0)
        return 0;
    std::vector<std::pair<QString, int>> categories;
    for (const QString& category : categoryFolders()) {
        const QByteArray name = QFile::encodeName(category);
        // Not there, or a link that is never followed: nothing to tidy in it.
        if (::fstatat(resources, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        const int fd = openOwnFolder(resources, name.constData());
        handles.fds.push_back(fd);
        if (fd < 0) {
            qInfo("CoreDataPackageController: no media file is tidied away: others can change \"%s\"",
                  qUtf8Printable(category));
            return 0;
        }
        categories.emplace_back(category, fd);
    }

    // Every identifier the stored records name, from every attribute that holds one.
    QSet<QString> named;
    const ManagedObjectModel* model = m_managedObjectContext->managedObjectModel();
    if (!model)
        return 0;
    for (const EntityDescription* entity : model->entities()) {
        if (entity->isAbstract())
            continue;
        QStringList keys;
        for (const AttributeDescription* attribute : entity->attributes())
            if (attribute->attributeType() == AttributeDescription::Type::String
                && attribute->name().endsWith(QLatin1String("FileIdentifier")) && !attribute->isTransient())
                keys << attribute->name();
        if (keys.isEmpty())
            continue;
        Error error;
        const auto values = AttributeValuesFetch::fetch(m_managedObjectContext.get(), entity->name(), keys, &error);
        if (!values) {
            qWarning("CoreDataPackageController: no media file is tidied away: %s", qUtf8Printable(error.toString()));
            return 0;
        }
        for (const QVariant& value : *values)
            if (!value.isNull())
                named.insert(value.toString());
    }
    // Only names this controller makes: "<category>/<UUID>.<type>".
    static const QRegularExpression ownName(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.[A-Za-z0-9]{1,16}$"));
    // Files an undo of this window may still ask for stay, as do files not saved yet.
    QSet<QString> kept;
    {
        QMutexLocker lock(&m_filesLock);
        kept = m_unsavedFileIdentifiers;
        kept.unite(m_savedFileIdentifiersToDelete);
        kept.unite(m_fileIdentifiersToDelete);
    }
    int removed = 0;
    for (const auto& [category, folder] : categories) {
        const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!listing) {
            if (listed >= 0)
                ::close(listed);
            continue;
        }
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(listing))
            names.append(QByteArray(entry->d_name));
        ::closedir(listing);
        for (const QByteArray& encoded : std::as_const(names)) {
            const QString name = QFile::decodeName(encoded);
            const QString identifier = category + QLatin1Char('/') + name;
            if (!ownName.match(name).hasMatch() || named.contains(identifier) || kept.contains(identifier))
                continue;
            if (::fstatat(folder, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (::unlinkat(folder, encoded.constData(), 0) == 0)
                ++removed;
        }
    }
    if (removed)
        qInfo("CoreDataPackageController: removed %d media files that no record names", removed);
    return removed;
}

QStringList CoreDataPackageController::allFileIdentifiers() const
{
    return allFileIdentifiersForPackageAtURL(m_url);
}

QSet<QString> CoreDataPackageController::unsavedFileIdentifiers() const
{
    QMutexLocker lock(&m_filesLock);
    return m_unsavedFileIdentifiers;
}

// A folder others can change can have its entries swapped for links at any moment, so nothing is
// removed from it by a sweep the user did not ask for, and a synchronisation leaves it alone.
bool PackageFiles::othersCanWrite(const struct stat& st, bool rootMayOwn)
{
    if ((st.st_uid != ::geteuid() && !(rootMayOwn && st.st_uid == 0)) || (st.st_mode & S_IWOTH))
        return true;
    if (!(st.st_mode & S_IWGRP))
        return false;
    if (st.st_gid != ::getegid())
        return true;
    // The user's own group (a private group of one) is no other user.
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return true;
    struct passwd user {};
    struct passwd* me = nullptr;
    std::vector<char> userBuffer(16384);
    if (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &me) != 0 || !me)
        return true;
    // Named after the user (a group other users hold as their primary one lists none of them).
    if (std::strcmp(found->gr_name, me->pw_name) != 0)
        return true;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, me->pw_name) != 0)
            return true;
    return false;
}
