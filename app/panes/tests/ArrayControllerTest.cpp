#include "PanesTestSupport.h"

#include "panes/PreferenceSavingArrayController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace {

class ArrayControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults")));
        open();
    }
    void TearDown() override
    {
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    void open()
    {
        m_package = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("list.gnrpkg"))));
        const auto error = m_package->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    Person* person(const QString& first, const QString& last)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        EXPECT_NE(p, nullptr);
        p->setFirstName(first);
        p->setLastName(last);
        return p;
    }
    void controllerForPersons(PreferenceSavingArrayController& c)
    {
        c.setUserDefaults(m_defaults.get());
        c.addColumn(QStringLiteral("firstName"), QStringLiteral("First"));
        c.addColumn(QStringLiteral("lastName"), QStringLiteral("Last"));
        c.setManagedObjectContext(context());
        c.setEntityName(QStringLiteral("Person"));
    }
    static QStringList firstNames(const PreferenceSavingArrayController& c)
    {
        QStringList names;
        for (int row = 0; row < c.rowCount(); ++row)
            names << c.data(c.index(row, 0)).toString();
        return names;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<CoreDataPackageController> m_package;
};

} // namespace

TEST_F(ArrayControllerTest, ModelStaysConsistentThroughFetchSortAndFilter)
{
    person(QStringLiteral("Carl"), QStringLiteral("Anderson"));
    person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    person(QStringLiteral("Bea"), QStringLiteral("Müller"));
    PreferenceSavingArrayController c;
    QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::Fatal);
    controllerForPersons(c);
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(c.rowCount(), 3);

    c.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(firstNames(c), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bea"), QStringLiteral("Carl")}));
    c.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(firstNames(c), (QStringList{QStringLiteral("Bea"), QStringLiteral("Anna"), QStringLiteral("Carl")}));
    // The clicked column comes first, the earlier order after it.
    ASSERT_EQ(c.sortDescriptors().size(), 2);
    EXPECT_EQ(c.sortDescriptors().at(1).key(), QStringLiteral("firstName"));

    c.setFilterPredicate(Predicate::predicateWithFormat(QStringLiteral("lastName BEGINSWITH[cd] %@"),
                                                        {QStringLiteral("mu")}));
    EXPECT_EQ(firstNames(c), (QStringList{QStringLiteral("Bea")}));
    c.setFilterPredicate(nullptr);
    EXPECT_EQ(c.rowCount(), 3);
    EXPECT_EQ(c.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Last"));
}

TEST_F(ArrayControllerTest, SortOrderIsRestoredAndSavedOnEveryChange)
{
    const QString key = QStringLiteral("PersonListSortOrder");
    {
        PreferenceSavingArrayController c;
        controllerForPersons(c);
        c.setKeyForSavingUserDefaults(key);
        EXPECT_TRUE(c.sortDescriptors().isEmpty());
        c.sort(1, Qt::DescendingOrder);
        // Saved right away, while the controller still lives.
        EXPECT_EQ(PreferenceSavingArrayController::sortDescriptorsFromData(m_defaults->dataForKey(key)),
                  c.sortDescriptors());
        ASSERT_TRUE(m_defaults->synchronize());
    }
    PreferenceSavingArrayController restored;
    controllerForPersons(restored);
    restored.setKeyForSavingUserDefaults(key);
    ASSERT_EQ(restored.sortDescriptors().size(), 1);
    EXPECT_EQ(restored.sortDescriptors().first().key(), QStringLiteral("lastName"));
    EXPECT_FALSE(restored.sortDescriptors().first().ascending());

    // Unreadable or empty data is ignored: the controller keeps its own order.
    for (const QByteArray& bad : {QByteArray("\xff\xfe not, a ,, sort order"), QByteArray()}) {
        m_defaults->setObject(bad, QStringLiteral("Broken"));
        PreferenceSavingArrayController c;
        controllerForPersons(c);
        c.setSortDescriptors({SortDescriptor(QStringLiteral("firstName"))});
        c.setKeyForSavingUserDefaults(QStringLiteral("Broken"));
        ASSERT_EQ(c.sortDescriptors().size(), 1);
        EXPECT_EQ(c.sortDescriptors().first().key(), QStringLiteral("firstName"));
    }
}

TEST_F(ArrayControllerTest, FirstSelectionCases)
{
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Anderson"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PreferenceSavingArrayController c;
    controllerForPersons(c);
    c.setSortDescriptors({SortDescriptor(QStringLiteral("firstName"))});
    QTableView table;
    table.setModel(&c);
    table.setSelectionModel(c.selectionModel());
    QSignalSpy announced(&c, &PreferenceSavingArrayController::selectedObjectsChanged);

    // Among the arranged objects: it becomes the only selection, announced once.
    c.setObjectToSelectFirst(carl->variant());
    c.scrollRowToVisibleInTableViewWhenSettingFirstSelection(&table);
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(c.selectedObjects(), QVariantList{carl->variant()});
    EXPECT_EQ(announced.count(), 1);
    EXPECT_FALSE(c.objectToSelectFirst().isValid());
    EXPECT_TRUE(c.canRemove());

    // Already selected: announced again, nothing else changes.
    announced.clear();
    c.setObjectToSelectFirst(carl->variant());
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(c.selectedObjects(), QVariantList{carl->variant()});
    EXPECT_EQ(announced.count(), 1);

    // Filtered out: selects nothing new and still announces.
    announced.clear();
    c.setFilterPredicate(Predicate::predicateWithFormat(QStringLiteral("firstName == %@"), {QStringLiteral("Anna")}));
    announced.clear();
    c.setObjectToSelectFirst(carl->variant());
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(c.arrangedObjects(), QVariantList{anna->variant()});
    EXPECT_TRUE(c.selectedObjects().isEmpty());
    EXPECT_FALSE(c.canRemove());
    EXPECT_GE(announced.count(), 1);

    // An empty list announces too, so observers refresh.
    c.setFilterPredicate(Predicate::predicateWithFormat(QStringLiteral("firstName == %@"), {QStringLiteral("Nobody")}));
    announced.clear();
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(c.rowCount(), 0);
    EXPECT_EQ(announced.count(), 1);
}

// Fetching a large list hands out faults; only the rows that are shown load their values. (A bare
// store: the family package loads its persons when it opens.)
TEST(ArrayControllerFaults, FetchLoadsNoValuesUntilRowsAreShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Error error;
    const auto model = ManagedObjectModel::modelFromText(
        QStringLiteral("model ListTest version 1\nentity Entry\n  attribute name string indexed\n"), &error);
    ASSERT_TRUE(model) << error.toString().toStdString();
    const QString path = dir.filePath(QStringLiteral("list.sqlite"));
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, path, &error));
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(coordinator);
        for (int i = 0; i < 600; ++i)
            context.insertNewObjectForEntityForName(QStringLiteral("Entry"))
                ->setValue(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("name"));
        ASSERT_TRUE(context.save(&error)) << error.toString().toStdString();
    }
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, path, &error));
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(coordinator);

    PreferenceSavingArrayController c;
    c.addColumn(QStringLiteral("name"), QStringLiteral("Name"));
    c.setManagedObjectContext(&context);
    c.setEntityName(QStringLiteral("Entry"));
    c.setSortDescriptors({SortDescriptor(QStringLiteral("name"), false,
                                         SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)});
    ASSERT_TRUE(c.fetch());
    ASSERT_EQ(c.rowCount(), 600);
    auto loaded = [&] {
        int n = 0;
        for (const QVariant& o : c.arrangedObjects())
            if (!ManagedObject::fromVariant(o)->isFault())
                ++n;
        return n;
    };
    EXPECT_EQ(loaded(), 0);
    EXPECT_EQ(c.data(c.index(0, 0)).toString(), QStringLiteral("P0599"));
    EXPECT_LE(loaded(), ManagedObjectContext::FaultBatchSize);
    EXPECT_EQ(c.rowOfObject(c.objectAtRow(599)), 599);
}

TEST(ArrayControllerContent, GivenObjectsAreFilteredAndSorted)
{
    auto item = [](const char* name, int year) {
        return QVariant(QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("year"), year}});
    };
    PreferenceSavingArrayController c;
    QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::Fatal);
    c.addColumn(QStringLiteral("name"), QStringLiteral("Name"));
    c.addColumn(QStringLiteral("year"), QStringLiteral("Year"));
    c.setContent({item("Zürich", 1900), item("Bern", 1850), item("Aarau", 1950)});
    EXPECT_EQ(c.rowCount(), 3);
    c.setSortDescriptors({SortDescriptor(QStringLiteral("year"), false)});
    EXPECT_EQ(c.data(c.index(0, 0)).toString(), QStringLiteral("Aarau"));
    c.setSelectedObjects({item("Bern", 1850)});
    c.setFilterPredicate(Predicate::predicateWithFormat(QStringLiteral("year < 1920")));
    EXPECT_EQ(c.rowCount(), 2);
    // The selection stays on the object while it is shown.
    EXPECT_EQ(c.selectedObjects(), QVariantList{item("Bern", 1850)});
    c.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(c.data(c.index(0, 0)).toString(), QStringLiteral("Bern"));
    EXPECT_EQ(c.selectionIndexes(), QList<int>{0});
}
