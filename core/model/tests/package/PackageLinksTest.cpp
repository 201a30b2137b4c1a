// A package received from someone else may hold links in place of its own files and folders, and a
// package in a folder others can change may have its folders swapped while the program works in it.
// Nothing outside the package is read, written or removed through them.
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/PackageOpenNotices.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/UndoManager.h"

#include <AsAnotherUser.h>
#include "PackageTestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PackageLinksTest = PackageTest;

const QStringList& categories()
{
    static const QStringList names{QStringLiteral("pictures"), QStringLiteral("movies"), QStringLiteral("audio"),
                                   QStringLiteral("pdfs"), QStringLiteral("other")};
    return names;
}

// Every file below `folder` (links not followed) with a hash of its content.
QMap<QString, QByteArray> contentsBelow(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        QByteArray content = "<folder>";
        if (info.isSymLink()) {
            content = "<link> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isFile()) {
            QFile f(file);
            content = f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                                 : QByteArray("<unreadable>");
        }
        contents.insert(QDir(folder).relativeFilePath(file), content);
    }
    return contents;
}

// A saved package with two persons and one file in every category, each named by a picture record.
QStringList makePackageWithFiles(const QUrl& url, const QString& lastName)
{
    CoreDataPackageController controller(url);
    EXPECT_FALSE(controller.open());
    QStringList identifiers;
    ManagedObjectContext* context = controller.managedObjectContext();
    for (int category = 0; category < categories().size(); ++category) {
        const QString identifier =
            controller.addFileWithData(lastName.toUtf8() + " FILE " + QByteArray::number(category), QStringLiteral("jpg"), category);
        context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"))
            ->setValue(identifier, QStringLiteral("pictureFileIdentifier"));
        identifiers.append(identifier);
    }
    for (const QString& first : {QStringLiteral("Anna"), QStringLiteral("Bert")}) {
        ManagedObject* person = context->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(first, QStringLiteral("firstName"));
        person->setValue(lastName, QStringLiteral("lastName"));
    }
    EXPECT_FALSE(controller.save());
    EXPECT_FALSE(controller.close());
    return identifiers;
}

QStringList personsIn(CoreDataPackageController& controller)
{
    QStringList names;
    for (ManagedObject* person :
         controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        names.append(person->value(QStringLiteral("firstName")).toString());
    names.sort();
    return names;
}

// Each link of the package points into the user's other package, or at a file of the user's: opening,
// looking at every file, editing, saving and closing leave all of them as they were. The user is told
// once; only a store that is a link keeps the package from opening.
TEST_F(PackageLinksTest, LinksInPlaceOfPackageFilesAreNeitherFollowedNorWrittenThrough)
{
    struct Case
    {
        const char* link;      // inside the package
        const char* target;    // relative to the folder holding both packages
        bool opens;
    };
    const std::vector<Case> cases{
        {"metadata", "bashrc", true},
        {"metadata", "Own.gnrpkg/database", true},
        {"database", "Own.gnrpkg/database", false},
        {"database-wal", "bashrc", true},
        {"database-shm", "bashrc", true},
        {"database-journal", "bashrc", true},
        {"resources", "Own.gnrpkg/resources", true},
        {"resources/pictures", "Own.gnrpkg/resources/pictures", true},
        {"resources/movies", "Own.gnrpkg/resources/movies", true},
        {"resources/audio", "Own.gnrpkg/resources/audio", true},
        {"resources/pdfs", "Own.gnrpkg/resources/pdfs", true},
        {"resources/other", "Own.gnrpkg/resources/other", true},
        {"<media file>", "bashrc", true},
    };
    const QUrl own = QUrl::fromLocalFile(path(QStringLiteral("Own.gnrpkg")));
    makePackageWithFiles(own, QStringLiteral("Own"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("bashrc")), "alias ls='ls --color'\n"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.link);
        const QUrl url = QUrl::fromLocalFile(path(QStringLiteral("Received-%1.gnrpkg").arg(i)));
        const QStringList files = makePackageWithFiles(url, QStringLiteral("Received"));
        const QString package = url.toLocalFile();
        QString link = QString::fromLatin1(c.link);
        if (link == QLatin1String("<media file>"))
            link = QStringLiteral("resources/") + files.first();
        const QString linkPath = package + u'/' + link;
        if (QFileInfo(linkPath).isDir())
            ASSERT_TRUE(QDir(linkPath).removeRecursively());
        else
            QFile::remove(linkPath);
        ASSERT_TRUE(QFile::link(path(QString::fromLatin1(c.target)), linkPath));
        const QMap<QString, QByteArray> before = contentsBelow(own.toLocalFile());
        const QByteArray bashrc = readFile(path(QStringLiteral("bashrc")));

        CoreDataPackageController controller(url);
        const std::optional<Error> opened = controller.open();
        const QStringList told = PackageOpenNotices::takeLinks(package);
        if (!c.opens) {
            ASSERT_TRUE(opened);
            EXPECT_TRUE(opened->localizedDescription().contains(QStringLiteral("is a link"))) << opened->toString().toStdString();
            EXPECT_TRUE(QFileInfo(linkPath).isSymLink());
        } else {
            ASSERT_FALSE(opened) << opened->toString().toStdString();
            EXPECT_EQ(told, QStringList{link});
            EXPECT_TRUE(PackageOpenNotices::takeLinks(package).isEmpty()) << "told once";
            EXPECT_EQ(PackageOpenNotices::take(package) & PackageOpenNotices::MetadataRecovered, 0u)
                << "a link is no damage";
            EXPECT_EQ(personsIn(controller), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bert")}));
            for (const QString& identifier : files) {
                const QByteArray data = controller.dataForFileIdentifier(identifier);
                EXPECT_FALSE(data.contains("Own") || data.contains("alias")) << identifier.toStdString();
            }
            ManagedObject* person =
                controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
            person->setValue(QStringLiteral("Carl"), QStringLiteral("firstName"));
            QStringList added;
            for (int category = 0; category < categories().size(); ++category)
                added.append(controller.addFileWithData("NEW " + QByteArray::number(category), QStringLiteral("png"), category));
            const std::optional<Error> saved = controller.save();
            EXPECT_FALSE(saved) << saved->toString().toStdString();
            for (const QString& identifier : std::as_const(added))
                EXPECT_TRUE(controller.dataForFileIdentifier(identifier).startsWith("NEW ")) << identifier.toStdString();
            EXPECT_FALSE(controller.close());
            EXPECT_FALSE(QFileInfo(package + QStringLiteral("/metadata")).isSymLink()) << "the save wrote a file of its own";
        }
        EXPECT_EQ(contentsBelow(own.toLocalFile()), before);
        EXPECT_EQ(readFile(path(QStringLiteral("bashrc"))), bashrc);
        if (c.opens) {
            CoreDataPackageController again(url);
            ASSERT_FALSE(again.open());
            EXPECT_EQ(personsIn(again), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bert"), QStringLiteral("Carl")}));
            EXPECT_FALSE(again.close());
        }
        (void)PackageOpenNotices::takeLinks(package);
    }
}

// Another user's link given as the package itself, in a folder all users share: it could be turned
// to any package of this user at any moment, so it is not opened.
TEST_F(PackageLinksTest, AnotherUsersLinkAsThePackageIsNotOpened)
{
    if (!AsAnotherUser::available())
        GTEST_SKIP() << "needs root to act as two users";
    AsAnotherUser::Folders folders = AsAnotherUser::makeFolders();
    ASSERT_TRUE(folders.dir);
    const QUrl own = QUrl::fromLocalFile(folders.own + QStringLiteral("/Own.gnrpkg"));
    makePackageWithFiles(own, QStringLiteral("Own"));
    QDirIterator it(own.toLocalFile(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ASSERT_TRUE(AsAnotherUser::giveToUser(own.toLocalFile()));
    while (it.hasNext())
        ASSERT_TRUE(AsAnotherUser::giveToUser(it.next()));
    const QString planted = folders.shared + QStringLiteral("/Family.gnrpkg");
    ASSERT_TRUE(QFile::link(own.toLocalFile(), planted));
    ASSERT_TRUE(AsAnotherUser::giveToOtherUser(planted));
    const QMap<QString, QByteArray> before = contentsBelow(own.toLocalFile());

    const int result = AsAnotherUser::run([&] {
        CoreDataPackageController controller(QUrl::fromLocalFile(planted));
        const std::optional<Error> error = controller.open();
        if (!error)
            return 1;
        return error->localizedDescription().contains(QStringLiteral("belongs to another user")) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(contentsBelow(own.toLocalFile()), before);
}

// Left-over files of the received package go; while they go, its "resources" folder is swapped for a
// link to the user's other package, as its owner could in a shared folder. The sweep goes on in the
// folders it opened first and never reaches the other package.
TEST_F(PackageLinksTest, TheSweepStaysInTheFoldersItOpenedWhenOneIsSwappedForALink)
{
    const QUrl own = QUrl::fromLocalFile(path(QStringLiteral("Own.gnrpkg")));
    makePackageWithFiles(own, QStringLiteral("Own"));
    // The other package's files carry names of the sweep's kind that the received package's records
    // never name.
    const QString ownResources = own.toLocalFile() + QStringLiteral("/resources");
    const QMap<QString, QByteArray> before = contentsBelow(own.toLocalFile());

    const QUrl url = QUrl::fromLocalFile(path(QStringLiteral("Received.gnrpkg")));
    makePackageWithFiles(url, QStringLiteral("Received"));
    const QString resources = url.toLocalFile() + QStringLiteral("/resources");
    constexpr int LeftOversPerFolder = 400;
    for (const QString& category : categories())
        for (int i = 0; i < LeftOversPerFolder; ++i)
            ASSERT_TRUE(writeFile(resources + u'/' + category + QStringLiteral("/%1.jpg").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                  "LEFT OVER"));

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(resources + QStringLiteral("/pictures")).constData(), IN_DELETE), 0);
    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
        char events[4096];
        if (::read(watch, events, sizeof events) <= 0)
            return;
        // At the first removal: the folder goes aside and a link to the other package takes its name.
        swapped = std::rename(QFile::encodeName(resources).constData(),
                              QFile::encodeName(resources + QStringLiteral(".aside")).constData())
                      == 0
            && ::symlink(QFile::encodeName(ownResources).constData(), QFile::encodeName(resources).constData()) == 0;
    });

    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    const int removed = controller.removeUnreferencedFiles();
    ASSERT_FALSE(controller.close());
    if (!swapped) {
        // Nothing was removed, so no removal woke the swapper: wake it to end.
        ::close(::open(QFile::encodeName(resources + QStringLiteral("/pictures/wake")).constData(), O_CREAT | O_WRONLY, 0600));
        QFile::remove(resources + QStringLiteral("/pictures/wake"));
    }
    swapper.join();
    ::close(watch);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(removed, 5 * LeftOversPerFolder);
    EXPECT_EQ(contentsBelow(own.toLocalFile()), before);
    // Everything the sweep removed was in the folder it had opened.
    for (const QString& category : categories())
        EXPECT_EQ(QDir(resources + QStringLiteral(".aside/") + category).entryList(QDir::Files).size(), 1) << category.toStdString();
}

// Where someone else could change the package's folders (or the folder holding it), nothing is swept.
TEST_F(PackageLinksTest, APackageOthersCanChangeIsNotSwept)
{
    struct Case
    {
        const char* folder; // "" for the package itself, ".." for the folder holding it
        mode_t mode;
    };
    for (const Case& c : {Case{"..", 0777}, Case{"..", 01777}, Case{"", 0777}, Case{"resources", 0757},
                          Case{"resources/pictures", 0777}, Case{"resources/audio", 0703}}) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.mode));
        const QString holder = path(QStringLiteral("shared-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        ASSERT_TRUE(QDir().mkpath(holder));
        const QUrl url = QUrl::fromLocalFile(holder + QStringLiteral("/Family.gnrpkg"));
        makePackageWithFiles(url, QStringLiteral("Family"));
        const QString leftOver = url.toLocalFile() + QStringLiteral("/resources/pictures/")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
        ASSERT_TRUE(writeFile(leftOver, "LEFT OVER"));
        const QString folder = QString::fromLatin1(c.folder) == QLatin1String("..") ? holder
                                                                                    : url.toLocalFile() + u'/' + QString::fromLatin1(c.folder);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);

        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        EXPECT_EQ(controller.removeUnreferencedFiles(), 0);
        EXPECT_TRUE(QFileInfo::exists(leftOver));
        ASSERT_FALSE(controller.close());
        // Made private again, the same package is tidied.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        CoreDataPackageController again(url);
        ASSERT_FALSE(again.open());
        EXPECT_EQ(again.removeUnreferencedFiles(), 1);
        ASSERT_FALSE(again.close());
    }
}

// The same package by two paths (a link on the desktop) is one controller; a file that an undo of
// the open one may still need survives what a second open does.
TEST_F(PackageLinksTest, OnePackageByTwoPathsIsOneControllerAndKeepsWhatItsUndoNeeds)
{
    const QUrl url = QUrl::fromLocalFile(path(QStringLiteral("Family.gnrpkg")));
    makePackageWithFiles(url, QStringLiteral("Family"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Desktop"))));
    const QUrl linked = QUrl::fromLocalFile(path(QStringLiteral("Desktop/Family.gnrpkg")));
    ASSERT_TRUE(QFile::link(url.toLocalFile(), linked.toLocalFile()));
    const QUrl dotted = QUrl::fromLocalFile(path(QStringLiteral("Desktop/../Family.gnrpkg")));

    CoreDataPackageController* first = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    ASSERT_FALSE(first->open());
    ManagedObjectContext* context = first->managedObjectContext();
    UndoManager* undo = context->undoManager();
    undo->setGroupsByEvent(false);
    FetchRequest pictures(QStringLiteral("MediaPicture"));
    ManagedObject* picture = context->executeFetchRequest(pictures).value(0);
    ASSERT_TRUE(picture);
    const QString held = picture->value(QStringLiteral("pictureFileIdentifier")).toString();
    undo->beginUndoGrouping();
    context->deleteObject(picture);
    context->processPendingChanges();
    undo->endUndoGrouping();
    ASSERT_FALSE(first->save());
    const QString file = first->resourcesURL().toLocalFile() + u'/' + held;
    ASSERT_TRUE(QFileInfo::exists(file)) << "kept while an undo may bring its record back";

    for (const QUrl& other : {linked, dotted}) {
        CoreDataPackageController* second = CoreDataPackageController::getOrCreatePackageControllerForURL(other);
        EXPECT_EQ(second, first) << other.toLocalFile().toStdString();
        EXPECT_EQ(CoreDataPackageController::registeredUseCount(first), 2);
        // What an opener does with a package that turns out to be open already: no second sweep harms it.
        EXPECT_EQ(second->removeUnreferencedFiles(), 0);
        CoreDataPackageController::removePackageController(second);
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    undo->undo();
    context->processPendingChanges();
    ASSERT_FALSE(first->save());
    EXPECT_TRUE(first->dataForFileIdentifier(held).startsWith("Family FILE "));
    CoreDataPackageController::removePackageController(first);
    EXPECT_EQ(CoreDataPackageController::getPackageControllerForURL(linked), nullptr);
}

} // namespace
