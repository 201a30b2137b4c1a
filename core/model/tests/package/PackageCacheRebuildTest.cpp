/*
 * Checks when the name caches of a package are rebuilt at open and when the result may reach the
 * disk. The fixture fixes the four format settings and installs an updater that counts its calls,
 * so a rebuild of the one stored person shows as m_rebuiltPersons going from 0 to 1. Each test
 * starts from a package without format records, opens it with a new controller, then reads the
 * files again or compares their hash. User defaults and the updater outlive a test, so SetUp keeps
 * the old settings and TearDown puts them back.
 */
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"

#include "PackageTestSupport.h"

#include <QCryptographicHash>

#include <sys/stat.h>

namespace {

const QStringList& formatMetadataKeys()
{
    static const QStringList keys{coreDataPackageController_MetadataDateFormatKey, coreDataPackageController_MetadataNameFormatKey,
                                  coreDataPackageController_MetadataNameFormatForSortingKey,
                                  coreDataPackageController_MetadataNameFormatForSortingIncludesNamePrefixKey};
    return keys;
}

class CacheRebuildTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // The old values are read before the lines below overwrite them. A setting that yields an
        // invalid value is kept in the map too, and TearDown takes that as the sign to remove the
        // key.
        for (const QString& key : settingKeys())
            m_savedSettings.insert(key, defaults.objectForKey(key));
        // All four settings need a value here: with one of them missing, an open rebuilds each
        // time, as a later test shows, and the count of 0 on a second open could not be reached.
        defaults.setObject(QVariantList{QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy")},
                           coreDataPackageController_DateFormatUserDefaultsKey);
        defaults.setObject(0, coreDataPackageController_NameFormatUserDefaultsKey);
        defaults.setObject(1, coreDataPackageController_NameFormatForSortingUserDefaultsKey);
        defaults.setObject(false, coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey);
        // Counts the persons whose name caches are rebuilt.
        NameCache::setPersonNameCacheUpdater([this](ManagedObject* person) {
            // The text is built from the first name, so "Ann" gives "cached Ann", which can't be
            // mistaken for the "stale" stored before.
            ++m_rebuiltPersons;
            person->setValue(QStringLiteral("cached ") + person->value(QStringLiteral("firstName")).toString(),
                             QStringLiteral("cached_fullName"));
        });
        url = packageURL(QStringLiteral("family"));
    }
    void TearDown() override
    {
        // The updater captures this fixture, so it has to go before the fixture is destroyed.
        NameCache::setPersonNameCacheUpdater({});
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (auto it = m_savedSettings.cbegin(); it != m_savedSettings.cend(); ++it) {
            if (it.value().isValid())
                defaults.setObject(it.value(), it.key());
            else
                defaults.removeObjectForKey(it.key());
        }
        PackageTest::TearDown();
    }
    static QStringList settingKeys()
    {
        return {coreDataPackageController_DateFormatUserDefaultsKey, coreDataPackageController_NameFormatUserDefaultsKey,
                coreDataPackageController_NameFormatForSortingUserDefaultsKey,
                coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey};
    }

    // A saved package of one person, "Ann", whose metadata then loses the format records, as a
    // package made elsewhere (an older version, a converter, a synchronisation) may come.
    void makePackageWithoutFormatRecords()
    {
        {
            // open(), save() and close() return an error, so false means success. The block ends
            // the controller before its metadata file is edited below.
            CoreDataPackageController controller(url);
            ASSERT_FALSE(controller.open());
            ManagedObject* person = controller.managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
            person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName"));
            person->setValue(QStringLiteral("stale"), QStringLiteral("cached_fullName"));
            ASSERT_FALSE(controller.save());
            ASSERT_FALSE(controller.close());
        }
        const QString metadataPath = CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile();
        auto metadata = PropertyList::readFile(metadataPath);
        ASSERT_TRUE(metadata);
        QVariantMap values = metadata->toMap();
        for (const QString& key : formatMetadataKeys())
            values.remove(key);
        ASSERT_TRUE(PropertyList::writeFile(values, metadataPath, PropertyList::Format::Xml));
        // Opening and saving above may have called the updater; the tests count from here.
        m_rebuiltPersons = 0;
    }
    QVariantMap metadataOnDisk() const
    {
        const auto metadata = PropertyList::readFile(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile());
        return metadata ? metadata->toMap() : QVariantMap();
    }
    QByteArray packageFingerprint() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Database first, then metadata, in one hash: equal results mean that neither file changed
        // its content. A file replaced by an identical one goes unnoticed, which is why another
        // test compares inodes.
        hash.addData(readFile(CoreDataPackageController::databaseURLForPackageURL(url).toLocalFile()));
        hash.addData(readFile(CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile()));
        return hash.result();
    }
    QString storedValue(const QString& key)
    {
        CoreDataPackageController controller(url);
        // EXPECT is used since ASSERT can't return from a function with a value. The open may
        // itself rebuild the caches, so tests read the metadata on disk before they call this.
        EXPECT_FALSE(controller.open());
        const QList<ManagedObject*> persons = controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
        const QString value = persons.size() == 1 ? persons.first()->value(key).toString() : QString();
        EXPECT_FALSE(controller.close());
        return value;
    }

    QUrl url;
    int m_rebuiltPersons = 0;
    QVariantMap m_savedSettings;
};

TEST_F(CacheRebuildTest, APackageWithoutFormatRecordsIsRebuiltOnceNotOnEveryOpen)
{
    makePackageWithoutFormatRecords();
    {
        // Opened and closed without a save, as a user who only looks.
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        EXPECT_EQ(m_rebuiltPersons, 1);
        EXPECT_FALSE(controller.managedObjectContext()->hasChanges());
        ASSERT_FALSE(controller.close());
    }
    const QVariantMap recorded = metadataOnDisk();
    for (const QString& key : formatMetadataKeys())
        EXPECT_TRUE(recorded.contains(key)) << qPrintable(key);
    EXPECT_EQ(storedValue(QStringLiteral("cached_fullName")), QStringLiteral("cached Ann"));

    m_rebuiltPersons = 0;
    const QByteArray before = packageFingerprint();
    {
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        EXPECT_EQ(m_rebuiltPersons, 0);
        ASSERT_FALSE(controller.close());
    }
    EXPECT_EQ(packageFingerprint(), before);
}

TEST_F(CacheRebuildTest, ARebuildWritesNothingThatIsNotItsOwn)
{
    makePackageWithoutFormatRecords();
    {
        // A setting missing in the user's defaults rebuilds on every open: there is nothing to record.
        UserDefaults::standardUserDefaults().removeObjectForKey(coreDataPackageController_NameFormatForSortingUserDefaultsKey);
        const QByteArray before = packageFingerprint();
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        EXPECT_EQ(m_rebuiltPersons, 1);
        ASSERT_FALSE(controller.close());
        EXPECT_EQ(packageFingerprint(), before);
        UserDefaults::standardUserDefaults().setObject(1, coreDataPackageController_NameFormatForSortingUserDefaultsKey);
    }
    {
        // A setting changed while the user has unsaved edits: the rebuild waits for the user's save.
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        QList<ManagedObject*> persons = controller.managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
        ASSERT_EQ(persons.size(), 1);
        persons.first()->setValue(QStringLiteral("Anna"), QStringLiteral("firstName"));
        // Taken after the open, because that open can write the missing records itself; from here
        // on the disk must stay as it is.
        const QByteArray before = packageFingerprint();
        m_rebuiltPersons = 0;
        // The controller reacts to the setting at once, inside this call: the format goes from 0
        // to 2, the one person is rebuilt, and the metadata in memory says 2 while the files on
        // disk are unchanged.
        UserDefaults::standardUserDefaults().setObject(2, coreDataPackageController_NameFormatUserDefaultsKey);
        EXPECT_EQ(m_rebuiltPersons, 1);
        EXPECT_EQ(controller.metadataValueForKey(coreDataPackageController_MetadataNameFormatKey).toInt(), 2);
        EXPECT_EQ(packageFingerprint(), before);
        ASSERT_FALSE(controller.close());
    }
    EXPECT_EQ(storedValue(QStringLiteral("firstName")), QStringLiteral("Ann"));
}

TEST_F(CacheRebuildTest, APackageOthersCanChangeIsNotWrittenAtOpen)
{
    makePackageWithoutFormatRecords();
    const QString metadataPath = CoreDataPackageController::metadataURLForPackageURL(url).toLocalFile();
    // Gives 0 if the file can't be examined. A file written under a temporary name and renamed
    // into place has a new inode even if its content is the same, which the hash would miss.
    const auto inodeOf = [](const QString& file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto modeOf = [](const QString& folder) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask drops the file type and keeps the permissions with the sticky bit, so the
        // result can go straight back to chmod: a folder set to 01777 gives 01777 again.
        return st.st_mode & 07777;
    };
    const struct
    {
        const char* name;
        QString folder;
        mode_t mode;
    } cases[] = {{"package writable by all", url.toLocalFile(), 0777}, {"in a folder shared by all", path(QString()), 01777}};
    // The first case opens up the package folder itself, the second the folder around it, with the
    // sticky bit set. Each restores the old mode at its end, so the second tests the outer folder
    // alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mode_t before = modeOf(c.folder);
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), c.mode), 0);
        const QByteArray fingerprint = packageFingerprint();
        const ino_t metadataInode = inodeOf(metadataPath);
        m_rebuiltPersons = 0;
        {
            CoreDataPackageController controller(url);
            ASSERT_FALSE(controller.open());
            EXPECT_FALSE(controller.isReadOnly());
            EXPECT_EQ(m_rebuiltPersons, 1) << "the caches are rebuilt in memory";
            ASSERT_FALSE(controller.close());
        }
        EXPECT_EQ(packageFingerprint(), fingerprint);
        EXPECT_EQ(inodeOf(metadataPath), metadataInode) << "the metadata file was replaced";
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), before), 0);
    }

    // The user's own save there takes the rebuilt caches and their record along.
    const mode_t before = modeOf(path(QString()));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QString())).constData(), 01777), 0);
    {
        CoreDataPackageController controller(url);
        ASSERT_FALSE(controller.open());
        // No edit was made here, yet save() has to write: the rebuilt caches and the records exist
        // only in memory.
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path(QString())).constData(), before), 0);
    // Read before storedValue() opens the package with its old folder mode, since that open could
    // write the records itself and hide a save that left them out.
    const QVariantMap recorded = metadataOnDisk();
    for (const QString& key : formatMetadataKeys())
        EXPECT_TRUE(recorded.contains(key)) << qPrintable(key);
    EXPECT_EQ(storedValue(QStringLiteral("cached_fullName")), QStringLiteral("cached Ann"));
}

} // namespace
