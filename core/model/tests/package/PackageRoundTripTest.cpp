/*
 * Drives a CoreDataPackageController through the life of a package on disk: open, add files and
 * records, save, close, then open again with a second controller that knows only what was written.
 * Further cases cover the in-use claim on a package's URL, the use count of shared controllers,
 * moving and copying, and a new document that begins in a temporary package. Calls such as open(),
 * save() and close() return an error or nothing, so ASSERT_FALSE around them means the call has to
 * succeed.
 */
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "sync/SyncOrganizer.h"

#include "PackageTestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

using RoundTripTest = PackageTest;

TEST_F(RoundTripTest, pictureSurvivesSaveCloseAndReopen)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    QString identifier;
    QVariantMap metadata;
    {
        // The inner scope destroys this controller before the package is opened a second time, so
        // the later checks cannot be met from its memory.
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        ASSERT_TRUE(controller.isCurrentlyOpen());
        identifier = controller.addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
        ASSERT_FALSE(identifier.isEmpty());
        ManagedObject* picture = controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
        // The record holds only the identifier; the bytes live in a file of their own. Both halves
        // have to survive for the picture to be found again.
        picture->setValue(identifier, QStringLiteral("pictureFileIdentifier"));
        ASSERT_FALSE(controller.save());
        metadata = controller.currentMetadata();
        ASSERT_FALSE(controller.close());
    }
    EXPECT_EQ(readFile(CoreDataPackageController::urlForFileIdentifier(identifier, url).toLocalFile()), QByteArray("PICTURE"));
    for (const char* key : {"databaseVersion", "databaseID", "syncGlobalDatabaseID"})
        EXPECT_TRUE(metadata.contains(QString::fromUtf8(key))) << key;

    CoreDataPackageController reopened(url);
    ASSERT_FALSE(reopened.open());
    // Opening an existing package has to keep its database ID. A fresh ID on each open would fail
    // here.
    EXPECT_EQ(reopened.metadataValueForKey(QStringLiteral("databaseID")), metadata.value(QStringLiteral("databaseID")));
    const QList<ManagedObject*> pictures =
        reopened.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture")));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.first()->value(QStringLiteral("pictureFileIdentifier")).toString(), identifier);
    EXPECT_EQ(reopened.dataForFileIdentifier(identifier), QByteArray("PICTURE"));
}

TEST_F(RoundTripTest, inUsePackageIsRefusedAndReleasedOnFailure)
{
    SyncOrganizer organizer;
    const QUrl url = packageURL(QStringLiteral("family"));
    // Claims the URL ahead of the controller, so the open below runs into a package that is
    // already in use.
    ASSERT_TRUE(organizer.registerDatabaseURLAsInUse(url));
    CoreDataPackageController controller(url);
    const auto error = controller.open();
    ASSERT_TRUE(error);
    // Compares against the text the controller's own factory makes from the key, so the check does
    // not depend on the language in use.
    EXPECT_EQ(error->localizedDescription(),
              CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseInUse")).localizedDescription());
    EXPECT_FALSE(controller.isCurrentlyOpen());
    // Once the claim is released the same controller opens, which shows that the refused attempt
    // left nothing half open.
    organizer.unregisterDatabaseURLAsInUse(url);
    ASSERT_FALSE(controller.open());
    // While the controller is open it holds the claim itself, so a second registration answers
    // false. Closing gives the claim back.
    EXPECT_FALSE(organizer.registerDatabaseURLAsInUse(url));
    controller.close();
    EXPECT_TRUE(organizer.registerDatabaseURLAsInUse(url));
}

TEST_F(RoundTripTest, registryCountsUsers)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    CoreDataPackageController* first = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    CoreDataPackageController* second = CoreDataPackageController::getOrCreatePackageControllerForURL(url);
    EXPECT_EQ(first, second);
    // Two calls for one URL share one controller and count two users. Each removal takes one away
    // (2, 1, 0), and at zero the URL no longer finds a controller.
    EXPECT_EQ(CoreDataPackageController::registeredUseCount(first), 2);
    CoreDataPackageController::removePackageController(first);
    EXPECT_EQ(CoreDataPackageController::registeredUseCount(first), 1);
    CoreDataPackageController::removePackageController(first);
    EXPECT_EQ(CoreDataPackageController::registeredUseCount(first), 0);
    EXPECT_EQ(CoreDataPackageController::getPackageControllerForURL(url), nullptr);

    // An empty URL is never shared: each call makes a controller with a URL of its own, so each
    // needs its own removal.
    CoreDataPackageController* a = CoreDataPackageController::getOrCreatePackageControllerForURL({});
    CoreDataPackageController* b = CoreDataPackageController::getOrCreatePackageControllerForURL({});
    EXPECT_NE(a, b);
    EXPECT_NE(a->url(), b->url());
    CoreDataPackageController::removePackageController(a);
    CoreDataPackageController::removePackageController(b);
}

TEST_F(RoundTripTest, copyAndMoveRefuseTargetsInsideTheSource)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    ASSERT_FALSE(controller.save());
    const QUrl inside = QUrl::fromLocalFile(url.toLocalFile() + QStringLiteral("/inner.gnrpkg"));
    EXPECT_TRUE(controller.moveToURLAndSave(inside, true));
    EXPECT_TRUE(controller.moveToURLAndSave(QUrl::fromLocalFile(path(QString())), true));
    // After the refusals the controller still points at the old package and the store is still
    // there, so the target has to be checked before anything is moved.
    EXPECT_EQ(controller.url(), url);
    EXPECT_TRUE(QFileInfo::exists(controller.databaseURL().toLocalFile()));

    const QUrl moved = packageURL(QStringLiteral("moved"));
    // A successful move changes the controller's URL and leaves no folder at the old place.
    ASSERT_FALSE(controller.moveToURLAndSave(moved, true));
    EXPECT_EQ(controller.url(), moved);
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    controller.close();
    // A copy onto the package itself is refused even with the controller closed, while a copy to
    // another place works from that closed state.
    EXPECT_TRUE(controller.copyToURL(moved, true));
    ASSERT_FALSE(controller.copyToURL(packageURL(QStringLiteral("copy")), true));
    EXPECT_TRUE(QFileInfo::exists(packageURL(QStringLiteral("copy")).toLocalFile() + QStringLiteral("/database")));
}

TEST_F(RoundTripTest, contextSaveSavesTheWholePackage)
{
    const QUrl url = packageURL(QStringLiteral("family"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    // A second open on an open controller is an error of its own, not a silent success.
    const auto again = controller.open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->localizedDescription(),
              CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseAlreadyOpen")).localizedDescription());

    const QString identifier = controller.addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
    controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
    Error error;
    // Saves through the context instead of the controller. The files and the metadata have to go
    // along, or the store would hold records whose files were never written.
    ASSERT_TRUE(controller.managedObjectContext()->save(&error)) << error.toString().toStdString();
    EXPECT_TRUE(controller.unsavedFileIdentifiers().isEmpty());
    EXPECT_EQ(readFile(CoreDataPackageController::urlForFileIdentifier(identifier, url).toLocalFile()), QByteArray("PICTURE"));
    EXPECT_TRUE(QFileInfo::exists(controller.metadataURL().toLocalFile()));
    ASSERT_FALSE(controller.close());

    // A package that lost its "resources" folder still opens; one without "metadata" cannot be copied.
    ASSERT_TRUE(QDir(controller.resourcesURL().toLocalFile()).removeRecursively());
    // The same controller can be opened again after a close, and opening puts the missing folder
    // back.
    ASSERT_FALSE(controller.open());
    EXPECT_TRUE(QFileInfo(controller.resourcesURL().toLocalFile()).isDir());
    ASSERT_FALSE(controller.close());
    ASSERT_TRUE(QFile::remove(controller.metadataURL().toLocalFile()));
    const QUrl copy = packageURL(QStringLiteral("copy"));
    EXPECT_TRUE(controller.copyToURL(copy, true));
    // The refused copy must not leave a partly filled package at the target.
    EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
}

TEST_F(RoundTripTest, newDocumentIsSavedFromItsTemporaryPackage)
{
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL({});
    ASSERT_TRUE(controller->isTemporaryURL());
    const QUrl temporary = controller->url();
    // The package is opened and filled but never saved, so the move below has to write the pending
    // record and file as well as change the place.
    ASSERT_FALSE(controller->open());
    const QString identifier = controller->addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
    controller->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"))
        ->setValue(QStringLiteral("Berg"), QStringLiteral("lastName"));

    const QUrl url = packageURL(QStringLiteral("family"));
    ASSERT_FALSE(controller->moveToURLAndSave(url, true));
    EXPECT_FALSE(controller->isTemporaryURL());
    // The registry has to follow the move: the new URL finds this controller and the temporary one
    // finds none.
    EXPECT_EQ(CoreDataPackageController::getPackageControllerForURL(url), controller);
    EXPECT_EQ(CoreDataPackageController::getPackageControllerForURL(temporary), nullptr);
    EXPECT_FALSE(QFileInfo::exists(temporary.toLocalFile()));
    CoreDataPackageController::removePackageController(controller);
    CoreDataPackageController::removePackageController(controller);
    // The count has to be zero before a separate controller opens the URL, because a controller
    // that is still open keeps its in-use claim.
    ASSERT_EQ(CoreDataPackageController::registeredUseCount(controller), 0);

    CoreDataPackageController reopened(url);
    ASSERT_FALSE(reopened.open());
    const QList<ManagedObject*> persons =
        reopened.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons.first()->value(QStringLiteral("lastName")).toString(), QStringLiteral("Berg"));
    EXPECT_EQ(reopened.dataForFileIdentifier(identifier), QByteArray("PICTURE"));
}

} // namespace
