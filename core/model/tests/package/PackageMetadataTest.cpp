/*
 * Checks how a package controller keeps its metadata: the values it makes up when there are none,
 * their way through an XML property list on disk, and the errors it reports. No test here opens
 * the package; they work on the controller's metadata alone, and those that need a package on disk
 * first call createOrUpdatePackageStructure. What was written is checked by reading the file
 * directly or through a second controller, so a value held only in memory can't pass for a saved
 * one.
 */
#include "model/CoreDataPackageController.h"
#include "plist/PropertyList.h"

#include "PackageTestSupport.h"

namespace {

using MetadataTest = PackageTest;

// Nothing is created on disk here before the metadata is asked for. QVariantMap returns its keys
// sorted, so the expected list has to stay in alphabetical order, and an additional standard key
// fails the test.
TEST_F(MetadataTest, missingMetadataGetsExactlyTheStandardValues)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    const QVariantMap metadata = controller.currentMetadata();
    EXPECT_EQ(metadata.keys(), (QStringList{QStringLiteral("databaseID"), QStringLiteral("databaseVersion"),
                                            QStringLiteral("syncGlobalDatabaseID")}));
    EXPECT_EQ(metadata.value(QStringLiteral("databaseVersion")).toInt(), 12);
    EXPECT_NE(metadata.value(QStringLiteral("databaseID")), metadata.value(QStringLiteral("syncGlobalDatabaseID")));

    // A second package must get an ID of its own; a constant default would pass all the checks
    // above.
    CoreDataPackageController other(packageURL(QStringLiteral("b")));
    EXPECT_NE(other.metadataValueForKey(QStringLiteral("databaseID")), metadata.value(QStringLiteral("databaseID")));
}

TEST_F(MetadataTest, valuesRoundTripThroughTheXmlFile)
{
    const QUrl url = packageURL(QStringLiteral("a"));
    // Whole seconds in UTC, because a date in an XML property list carries no fractions of a
    // second; a time with milliseconds would not come back equal.
    const QDateTime lastSync(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QString databaseID;
    {
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.createOrUpdatePackageStructure());
        databaseID = controller.metadataValueForKey(QStringLiteral("databaseID")).toString();
        controller.setMetadataValue(lastSync, coreDataPackageController_MetadataSyncServerLastSyncDateKey);
        controller.setMetadataValue(QStringLiteral("server"), coreDataPackageController_MetadataSyncServerNameKey);
        controller.setMetadataValue(QStringLiteral("gone"), QStringLiteral("scratch"));
        // Setting an invalid QVariant takes the key out again, so "scratch" must be missing after
        // reopening.
        controller.setMetadataValue(QVariant(), QStringLiteral("scratch"));
        ASSERT_FALSE(controller.writeMetadataToPackage());
    }
    const auto plist = PropertyList::readFile(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile());
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->toMap().value(QStringLiteral("databaseID")).toString(), databaseID);

    // The first controller is gone by now, so these values come from the file. The sync keys are
    // spelled out here although they were set through constants: changing a constant's text would
    // lose the values in existing packages, and this test would fail.
    CoreDataPackageController reopened(url);
    EXPECT_EQ(reopened.metadataValueForKey(QStringLiteral("databaseID")).toString(), databaseID);
    EXPECT_EQ(reopened.metadataValueForKey(QStringLiteral("syncServerLastSyncDate")).toDateTime(), lastSync);
    EXPECT_EQ(reopened.metadataValueForKey(QStringLiteral("syncServerName")).toString(), QStringLiteral("server"));
    EXPECT_FALSE(reopened.metadataValueForKey(QStringLiteral("scratch")).isValid());
}

TEST_F(MetadataTest, unwritableMetadataIsReported)
{
    const QUrl url = packageURL(QStringLiteral("a"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    // Unlike a file without write permission, a folder in this place stops the write even when the
    // tests run as root.
    QDir().mkpath(controller.metadataURL().toLocalFile()); // a folder where the file belongs
    const auto error = controller.writeMetadataToPackage();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), CoreDataPackageController::ErrorDomain);
    // Compared with a freshly built error and not with fixed text, so the test holds in whatever
    // language the text is looked up.
    EXPECT_EQ(error->localizedDescription(),
              CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_CouldNotWriteMetadata"))
                  .localizedDescription());
}

TEST_F(MetadataTest, externalChangeIsReadWhileClosed)
{
    const QUrl url = packageURL(QStringLiteral("a"));
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.createOrUpdatePackageStructure());
    QVariantMap replaced{{QStringLiteral("databaseVersion"), 12}, {QStringLiteral("databaseID"), QStringLiteral("ID-1")},
                         {QStringLiteral("syncGlobalDatabaseID"), QStringLiteral("G-1")}};
    // Written past the controller, which learns of the new file only through the call that
    // follows.
    ASSERT_TRUE(PropertyList::writeFile(replaced, controller.metadataURL().toLocalFile(), PropertyList::Format::Xml));
    EXPECT_FALSE(controller.noteExternalPackageChange());
    EXPECT_EQ(controller.metadataValueForKey(QStringLiteral("databaseID")).toString(), QStringLiteral("ID-1"));
}

TEST(PackageErrors, carryTheDomainCodeAndLocalizedText)
{
    const Error error = CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseInUse"));
    EXPECT_EQ(error.domain(), QStringLiteral("CoreDataPackageController"));
    EXPECT_EQ(error.code(), 1);
    // Getting the key itself back would mean that no text was found for it.
    EXPECT_NE(error.localizedDescription(), QStringLiteral("_Error_DatabaseInUse"));
}

} // namespace
