/*
 * Checks how a package keeps attached files and where its folders may lie. A file is named by an
 * identifier of category and file name; adding puts it into the controller's temporary folder and
 * marks it unsaved, and saveAllUnsavedFiles() moves it into "resources" under the same identifier,
 * which then resolves to the new place. Identifiers that point elsewhere are passed to the lookup,
 * add and removal calls, which have to refuse them. The remaining tests cover the making of the
 * package structure and the choice of the temporary location, which depends on the environment of
 * the process.
 */
#include "model/CoreDataPackageController.h"

#include "PackageTestSupport.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using FilesTest = PackageTest;

// Tests the text alone, with no package on disk; TEST is used, which needs a suite name other than
// the fixture's. An identifier needs a known category, one slash and a plain name:
// "pictures/5F1C.jpg" passes, "pictures/sub/x.jpg" has a second slash, "music/x.mp3" an unknown
// category, and "pictures/.." a name that stands for a folder.
TEST(PackageFileIdentifiers, onlyCategoryAndOneComponentAreAccepted)
{
    const struct {
        const char* identifier;
        bool valid;
    } cases[] = {
        {"pictures/5F1C.jpg", true},
        {"other/a b.bin", true},
        {"pdfs/x", true},
        {"pictures/../../x", false},
        {"pictures/..", false},
        {"pictures/.", false},
        {"pictures/", false},
        {"pictures", false},
        {"/etc/passwd", false},
        {"pictures/sub/x.jpg", false},
        {"../pictures/x.jpg", false},
        {"music/x.mp3", false},
        {"pictures/a\\b", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreDataPackageController::isValidFileIdentifier(QString::fromUtf8(c.identifier)), c.valid)
            << c.identifier;
}

TEST(PackageFileIdentifiers, categoriesMapBothWays)
{
    EXPECT_EQ(CoreDataPackageController::categoryNameForCategory(0), QStringLiteral("pictures"));
    EXPECT_EQ(CoreDataPackageController::categoryNameForCategory(3), QStringLiteral("pdfs"));
    // Numbers outside the known range fall back to "other", so the way back can give another
    // number: 7 gives "other", and "other" gives 4.
    EXPECT_EQ(CoreDataPackageController::categoryNameForCategory(7), QStringLiteral("other"));
    EXPECT_EQ(CoreDataPackageController::categoryNameForCategory(-1), QStringLiteral("other"));
    EXPECT_EQ(CoreDataPackageController::categoryOfFileIdentifier(QStringLiteral("other/x.bin")), 4);
    EXPECT_EQ(CoreDataPackageController::categoryOfFileIdentifier(QStringLiteral("pdfs/x.pdf")), 3);
    EXPECT_EQ(CoreDataPackageController::categoryOfFileIdentifier(QStringLiteral("movies/x.mov")), 1);
}

TEST_F(FilesTest, addedFileMovesFromTemporaryFolderToResourcesOnCommit)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    // An empty result means no error, so ASSERT_FALSE expects success here, and EXPECT_TRUE on
    // such a call expects a failure.
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    const QString identifier = controller.addFileWithData("JPEGDATA", QStringLiteral("jpg"), 0);
    ASSERT_TRUE(identifier.startsWith(QStringLiteral("pictures/")));
    ASSERT_TRUE(identifier.endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(controller.unsavedFileIdentifiers().contains(identifier));
    // Until the commit the file resolves into the temporary folder, and the list of all
    // identifiers, which covers only committed files, stays empty.
    EXPECT_TRUE(controller.urlForFileIdentifier(identifier).toLocalFile().startsWith(
        controller.temporaryResourcesURL().toLocalFile()));
    EXPECT_EQ(controller.dataForFileIdentifier(identifier), QByteArray("JPEGDATA"));
    EXPECT_TRUE(controller.allFileIdentifiers().isEmpty());

    ASSERT_FALSE(controller.saveAllUnsavedFiles());
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
    // The identifier is unchanged and only its place differs, so whoever stored it before the save
    // need not update it.
    EXPECT_EQ(controller.urlForFileIdentifier(identifier).toLocalFile(),
              controller.resourcesURL().toLocalFile() + QLatin1Char('/') + identifier);
    EXPECT_EQ(controller.dataForFileIdentifier(identifier), QByteArray("JPEGDATA"));
    EXPECT_EQ(controller.allFileIdentifiers(), QStringList{identifier});
    // The commit also clears the temporary folder away once nothing is left in it.
    EXPECT_FALSE(QFileInfo::exists(controller.temporaryResourcesURL().toLocalFile()));
}

TEST_F(FilesTest, fileAddedAndRemovedBeforeSaveLeavesNothing)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("source.png")), "PNG"));
    const QString identifier =
        controller.addFileFromURL(QUrl::fromLocalFile(path(QStringLiteral("source.png"))), QStringLiteral("png"), 0);
    ASSERT_FALSE(identifier.isEmpty());
    const QString temporaryFile = controller.urlForFileIdentifier(identifier).toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(temporaryFile));
    EXPECT_FALSE(controller.removeFileForIdentifier(identifier));
    EXPECT_FALSE(QFileInfo::exists(temporaryFile));
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
}

TEST_F(FilesTest, failedAddsReturnNoIdentifier)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    // Empty data, a missing source and a type with slashes are each refused with an empty
    // identifier, which is how the caller learns of the failure.
    EXPECT_TRUE(controller.addFileWithData(QByteArray(), QStringLiteral("jpg"), 0).isEmpty());
    EXPECT_TRUE(controller.addFileFromURL(QUrl::fromLocalFile(path(QStringLiteral("missing"))), QStringLiteral("jpg"), 0)
                    .isEmpty());
    // A type that would smuggle a path separator into the name.
    EXPECT_TRUE(controller.addFileWithData("x", QStringLiteral("jpg/../../../evil"), 0).isEmpty());

    // The temporary folder cannot be written: the data never lands, so no identifier comes back.
    const QString temporary = controller.temporaryResourcesURL().toLocalFile();
    QDir(temporary).removeRecursively();
    QDir().mkpath(QFileInfo(temporary).absolutePath());
    ASSERT_TRUE(writeFile(temporary, "a plain file where the folder should be"));
    EXPECT_TRUE(controller.addFileWithData("x", QStringLiteral("jpg"), 0).isEmpty());
    // A failed add must not stay in the unsaved set, or the next commit would look for a file that
    // was never written.
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
    QFile::remove(temporary);
}

TEST_F(FilesTest, traversingIdentifiersAreRefusedEverywhere)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    ASSERT_TRUE(writeFile(path(QStringLiteral("x")), "secret"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("source")), "data"));
    // The first ".." leaves "pictures" and the second leaves the folder that holds the categories,
    // so "x" would lie outside it.
    const QString evil = QStringLiteral("pictures/../../x");

    EXPECT_TRUE(controller.urlForFileIdentifier(evil).isEmpty());
    EXPECT_TRUE(controller.urlForFileIdentifier(evil, false).isEmpty());
    EXPECT_TRUE(CoreDataPackageController::urlForFileIdentifier(evil, controller.url()).isEmpty());
    EXPECT_TRUE(controller.dataForFileIdentifier(evil).isNull());
    // The source exists, so the error comes from the identifier and not from a failed copy.
    const auto addError = controller.addFileFromURL(QUrl::fromLocalFile(path(QStringLiteral("source"))), evil);
    ASSERT_TRUE(addError);
    EXPECT_EQ(addError->domain(), CoreDataPackageController::ErrorDomain);
    EXPECT_TRUE(controller.removeFileForIdentifier(evil));
    EXPECT_EQ(readFile(path(QStringLiteral("x"))), QByteArray("secret"));
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
}

TEST_F(FilesTest, categoryFolderLinkedOutsideIsRefused)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    QDir().mkpath(path(QStringLiteral("outside")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("outside/x.jpg")), "outside"));
    // The identifier is well formed, so a check of its text lets it pass. The folder "pictures" is
    // a symbolic link out of the package, which is found only by looking at the disk.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), controller.resourcesURL().toLocalFile() + QStringLiteral("/pictures")));
    EXPECT_TRUE(controller.urlForFileIdentifier(QStringLiteral("pictures/x.jpg")).isEmpty());
    EXPECT_TRUE(controller.removeFileForIdentifier(QStringLiteral("pictures/x.jpg")));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("outside/x.jpg"))));
}

TEST_F(FilesTest, interruptedCommitDoesNotWedgeLaterCommits)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    const QString first = controller.addFileWithData("1", QStringLiteral("mp3"), 2);
    const QString second = controller.addFileWithData("2", QStringLiteral("jpg"), 0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    // "pictures" cannot be created in "resources": the commit of the second file fails.
    const QString blocker = controller.resourcesURL().toLocalFile() + QStringLiteral("/pictures");
    ASSERT_TRUE(writeFile(blocker, "blocks the folder"));
    EXPECT_TRUE(controller.saveAllUnsavedFiles());
    // One failure doesn't hold back the other file: the first has been moved and has left the set,
    // the second stays in it with its data in the temporary folder for another try.
    EXPECT_EQ(controller.unsavedFileIdentifiers(), QSet<QString>{second});
    EXPECT_EQ(controller.dataForFileIdentifier(first), QByteArray("1"));
    EXPECT_EQ(controller.dataForFileIdentifier(second), QByteArray("2")); // still in the temporary folder

    // Adding still works (the lock is free), and once the obstacle is gone everything commits.
    const QString third = controller.addFileWithData("3", QStringLiteral("pdf"), 3);
    ASSERT_FALSE(third.isEmpty());
    QFile::remove(blocker);
    EXPECT_FALSE(controller.saveAllUnsavedFiles());
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
    QStringList expected{first, second, third};
    // Sorted, because the list of identifiers is expected in that order.
    expected.sort();
    EXPECT_EQ(controller.allFileIdentifiers(), expected);
}

TEST_F(FilesTest, allFileIdentifiersListsFilesInCategoryFoldersOnly)
{
    const QUrl url = packageURL(QStringLiteral("a"));
    ASSERT_FALSE(CoreDataPackageController::createOrUpdatePackageStructureAtURL(url, {}));
    const QString resources = CoreDataPackageController::resourcesURLForPackageURL(url).toLocalFile();
    QDir().mkpath(resources + QStringLiteral("/pictures"));
    QDir().mkpath(resources + QStringLiteral("/movies/nested"));
    ASSERT_TRUE(writeFile(resources + QStringLiteral("/pictures/a.jpg"), "a"));
    ASSERT_TRUE(writeFile(resources + QStringLiteral("/movies/nested/b.mov"), "b"));
    ASSERT_TRUE(writeFile(resources + QStringLiteral("/stray"), "c"));
    // Of three files only "pictures/a.jpg" is listed: "b.mov" lies one level too deep for an
    // identifier, and "stray" has no category.
    EXPECT_EQ(CoreDataPackageController::allFileIdentifiersForPackageAtURL(url), QStringList{QStringLiteral("pictures/a.jpg")});
}

TEST_F(FilesTest, packageStructureRefusesPlainFiles)
{
    const QUrl file = packageURL(QStringLiteral("plain"));
    ASSERT_TRUE(writeFile(file.toLocalFile(), "x"));
    auto error = CoreDataPackageController::createOrUpdatePackageStructureAtURL(file, {});
    ASSERT_TRUE(error);
    // Compared with the text the controller makes for this error, so the check doesn't depend on
    // the wording or language.
    EXPECT_EQ(error->localizedDescription(),
              CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_FileAlreadyExists")).localizedDescription());
    EXPECT_EQ(readFile(file.toLocalFile()), QByteArray("x"));

    const QUrl package = packageURL(QStringLiteral("new"));
    QDir().mkpath(package.toLocalFile());
    // Here the package is a folder, but a plain file has the name of its "resources", which has to
    // fail as well.
    ASSERT_TRUE(writeFile(CoreDataPackageController::resourcesURLForPackageURL(package).toLocalFile(), "x"));
    error = CoreDataPackageController::createOrUpdatePackageStructureAtURL(package, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1);

    // A package this call created is removed again when its "resources" cannot be made.
    const QUrl fresh = QUrl::fromLocalFile(path(QStringLiteral("deep/fresh.gnrpkg")));
    EXPECT_FALSE(CoreDataPackageController::createOrUpdatePackageStructureAtURL(fresh, {}));
    EXPECT_TRUE(QFileInfo(CoreDataPackageController::resourcesURLForPackageURL(fresh).toLocalFile()).isDir());
}

TEST_F(FilesTest, temporaryLocationsLiveInThePrivateTemporaryFolder)
{
    CoreDataPackageController controller;
    EXPECT_TRUE(controller.isTemporaryURL());
    const QString packagePath = controller.url().toLocalFile();
    EXPECT_TRUE(packagePath.startsWith(Paths::privateTemporaryFolder() + QStringLiteral("GNRPackages/")));
    EXPECT_TRUE(packagePath.endsWith(QStringLiteral(".gnrpkg")));
    EXPECT_TRUE(controller.temporaryResourcesURL().toLocalFile().startsWith(
        Paths::privateTemporaryFolder() + QStringLiteral("GNRTemporaryFiles/")));
    CoreDataPackageController other;
    // Two controllers must not share a place: a commit removes its temporary folder, and the other
    // one's unsaved files would go with it.
    EXPECT_NE(other.url(), controller.url());
    EXPECT_NE(other.temporaryResourcesURL(), controller.temporaryResourcesURL());
}

// Every file below `folder` (links included), as paths.
QStringList filesBelow(const QString& folder)
{
    QStringList found;
    // The hidden and system flags bring in dot files and dangling links. Linked folders are listed
    // but not entered, as FollowSymlinks isn't given, so a link counts as one entry.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Without a runtime folder, another user who makes the shared temporary folder's name first gets
// nothing of a new tree: it goes to the user's own cache, never to that folder or the working folder.
TEST_F(FilesTest, squattedSharedTemporaryFolderLeavesNoFileOutsideThePrivateFolders)
{
    // Environment and working folder belong to the whole process, so their values are kept here
    // for the lines at the end.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QString oldWorking = QDir::currentPath();
    // Clears the override used by the tests, so that the folder is worked out from the variables
    // set below.
    Paths::setTemporaryRootForTesting({});
    qunsetenv("XDG_RUNTIME_DIR");
    for (const char* squat : {"a link to the other user's folder", "a folder of the other user"}) {
        SCOPED_TRACE(squat);
        // Each case has a tree of its own, so what one leaves behind can't show up in the other's
        // lists.
        const QString base = path(QString::fromLatin1(squat).replace(u' ', u'_'));
        const QString shared = base + QStringLiteral("/shared");
        const QString theirs = base + QStringLiteral("/theirs");
        const QString working = base + QStringLiteral("/working");
        const QString cache = base + QStringLiteral("/cache");
        for (const QString& folder : {shared, theirs, working, cache})
            ASSERT_TRUE(QDir().mkpath(folder));
        // Writable by all, so a wrong write into it would succeed and be seen; the empty list at
        // the end then shows the choice of folder and not a lack of rights.
        ASSERT_EQ(chmod(QFile::encodeName(theirs).constData(), 0777), 0);
        // The shared folder's name carries the user's ID, so the test can work it out and occupy
        // it beforehand.
        const QString taken = shared + QStringLiteral("/genorra-") + QString::number(getuid());
        if (QByteArray(squat).startsWith("a link")) {
            ASSERT_TRUE(QFile::link(theirs, taken));
        } else {
            // Only root can give a folder to someone else.
            if (getuid() != 0) {
                GTEST_LOG_(INFO) << "not root: a folder owned by another user cannot be made here";
                continue;
            }
            ASSERT_TRUE(QDir().mkdir(taken));
            ASSERT_EQ(chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
            ASSERT_EQ(chmod(QFile::encodeName(taken).constData(), 0777), 0);
        }
        qputenv("TMPDIR", QFile::encodeName(shared));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        // A path that came out empty or relative would put files here, where the list below finds
        // them.
        ASSERT_TRUE(QDir::setCurrent(working));
        {
            CoreDataPackageController controller;
            ASSERT_TRUE(controller.isTemporaryURL());
            ASSERT_FALSE(controller.open());
            EXPECT_FALSE(controller.addFileWithData("photo", QStringLiteral("jpg"), 0).isEmpty());
            ASSERT_FALSE(controller.save());
            const QString private_ = cache + QStringLiteral("/Genorra/tmp/");
            EXPECT_TRUE(controller.url().toLocalFile().startsWith(private_)) << controller.url().toLocalFile().toStdString();
            EXPECT_TRUE(controller.temporaryResourcesURL().toLocalFile().startsWith(private_));
            EXPECT_TRUE(QFileInfo::exists(controller.databaseURL().toLocalFile()));
            struct stat st {};
            ASSERT_EQ(lstat(QFile::encodeName(private_).constData(), &st), 0);
            // Owner only: the folder in the user's cache must not be open to others, whatever
            // rights the shared folder has.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(filesBelow(working), QStringList());
            EXPECT_EQ(filesBelow(theirs), QStringList());
            // The one entry is the name occupied above; a second would be something written beside
            // it or in it.
            EXPECT_EQ(filesBelow(shared), QStringList{taken});
            (void)controller.deletePackage();
        }
        ASSERT_TRUE(QDir::setCurrent(oldWorking));
    }
    QDir::setCurrent(oldWorking);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("TMPDIR", oldTmp);
    qputenv("XDG_CACHE_HOME", oldCache);
}

} // namespace
