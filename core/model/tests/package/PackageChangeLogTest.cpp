#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "model/SyncedObject.h"
#include "objectstore/UndoManager.h"

#include "PackageTestSupport.h"

namespace {

// A record whose synchronised properties are known, standing in for the entity classes.
class LoggedRecord : public SyncedObject
{
public:
    using SyncedObject::SyncedObject;
    QSet<QString> syncedAttributeNames() const override
    {
        return {QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("date")};
    }
    QSet<QString> syncedToOneRelationNames() const override { return {QStringLiteral("person")}; }
    QSet<QString> syncedToManyRelationNames() const override { return {QStringLiteral("labels")}; }
};

// Registered before any test runs: the sync lists are read once per entity and process.
const bool registered = [] {
    ManagedObject::registerClass<LoggedRecord>(QStringLiteral("Person"));
    ManagedObject::registerClass<LoggedRecord>(QStringLiteral("PersonEvent"));
    return true;
}();

struct LoggedChange
{
    QString entity;
    quint64 index;
    QString globalID;
    QString property;
};

class ChangeLogTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        ASSERT_TRUE(registered);
        url = packageURL(QStringLiteral("client"));
        openController();
    }
    void TearDown() override
    {
        controller.reset();
        PackageTest::TearDown();
    }
    void openController()
    {
        controller = std::make_unique<CoreDataPackageController>(url);
        ASSERT_FALSE(controller->open());
        context()->undoManager()->setGroupsByEvent(false);
    }
    void reopen()
    {
        ASSERT_FALSE(controller->save());
        ASSERT_FALSE(controller->close());
        openController();
    }
    CoreDataSyncedManagedObjectContext* context() const { return controller->managedObjectContext(); }
    // One undo step, as the event loop would group it.
    template<typename F>
    void step(F&& change)
    {
        context()->undoManager()->beginUndoGrouping();
        change();
        context()->processPendingChanges();
        context()->undoManager()->endUndoGrouping();
    }
    std::vector<LoggedChange> changes() const
    {
        FetchRequest request(QStringLiteral("BaseChange"));
        request.setSortDescriptors({SortDescriptor(QStringLiteral("index"), true)});
        std::vector<LoggedChange> result;
        for (ManagedObject* change : context()->executeFetchRequest(request)) {
            QString property = change->entity()->attributeNamed(QStringLiteral("attributeName"))
                ? change->value(QStringLiteral("attributeName")).toString()
                : QString();
            if (change->entity()->attributeNamed(QStringLiteral("relationName")))
                property = change->value(QStringLiteral("relationName")).toString();
            result.push_back({change->entity()->name(), change->value(QStringLiteral("index")).toULongLong(),
                              change->value(QStringLiteral("globalID")).toString(), property});
        }
        return result;
    }
    ManagedObject* insert(const char* entity)
    {
        return context()->insertNewObjectForEntityForName(QString::fromUtf8(entity));
    }

    QUrl url;
    std::unique_ptr<CoreDataPackageController> controller;
};

TEST_F(ChangeLogTest, databaseWithoutServerOrClientsLogsNothing)
{
    step([&] {
        ManagedObject* person = insert("Person");
        person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName"));
    });
    EXPECT_FALSE(context()->loggingRequired());
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("LastModification"))), 0);
}

TEST_F(ChangeLogTest, clientCopyNumbersEveryKindOfChange)
{
    controller->setMetadataValue(QStringLiteral("SERVER-DB"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    ASSERT_TRUE(context()->loggingRequired());
    ManagedObject* person = nullptr;
    ManagedObject* label = nullptr;
    ManagedObject* event = nullptr;
    step([&] {
        person = insert("Person");
        label = insert("Label");
        event = insert("PersonEvent");
    });
    step([&] { person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName")); });
    step([&] { person->setValue(QStringLiteral("notes"), QStringLiteral("cached_fullName")); }); // not synchronised
    step([&] { person->addObject(label, QStringLiteral("labels")); });
    step([&] { person->removeObject(label, QStringLiteral("labels")); });
    step([&] { event->setToOne(person, QStringLiteral("person")); });
    const QString personID = person->value(QStringLiteral("globalID")).toString();
    const QString labelID = label->value(QStringLiteral("globalID")).toString();
    step([&] { context()->deleteObject(label); });

    const std::vector<LoggedChange> log = changes();
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("AdditionChange"), personID},
        {QStringLiteral("AdditionChange"), labelID},
        {QStringLiteral("AdditionChange"), event->value(QStringLiteral("globalID")).toString()},
        {QStringLiteral("AttributeModificationChange"), personID},
        {QStringLiteral("AddRelationModificationChange"), personID},
        {QStringLiteral("RemoveRelationModificationChange"), personID},
        {QStringLiteral("ToOneRelationModificationChange"), event->value(QStringLiteral("globalID")).toString()},
        {QStringLiteral("DeletionChange"), labelID},
    };
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].entity, expected[i].first) << i;
        EXPECT_EQ(log[i].globalID, expected[i].second) << i;
        EXPECT_EQ(log[i].index, i + 1) << i;
    }
    EXPECT_EQ(log[3].property, QStringLiteral("firstName"));
    EXPECT_EQ(log[4].property, QStringLiteral("labels"));
    EXPECT_EQ(log[6].property, QStringLiteral("person"));
    FetchRequest added(QStringLiteral("AddRelationModificationChange"));
    const QList<ManagedObject*> addedRecords = context()->executeFetchRequest(added);
    ASSERT_EQ(addedRecords.size(), 1);
    EXPECT_EQ(addedRecords.first()->value(QStringLiteral("relatedGlobalID")).toString(), labelID);
    EXPECT_EQ(addedRecords.first()->value(QStringLiteral("relatedObjectEntityName")).toString(), QStringLiteral("Label"));
}

TEST_F(ChangeLogTest, undoAndRedoLogNothingAndNumberingSurvivesReopen)
{
    controller->setMetadataValue(QStringLiteral("SERVER-DB"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    ManagedObject* person = nullptr;
    step([&] {
        person = insert("Person");
        person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName"));
    });
    const QString personID = person->value(QStringLiteral("globalID")).toString();
    reopen();
    const std::vector<LoggedChange> saved = changes();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(context()->lastChangeIndex(), 2u);

    FetchRequest byID(QStringLiteral("Person"));
    byID.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID=%@"), {personID}));
    const QList<ManagedObject*> found = context()->executeFetchRequest(byID);
    ASSERT_EQ(found.size(), 1);
    person = found.first();
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    ASSERT_EQ(changes().size(), 3u);
    EXPECT_EQ(changes().back().index, 3u);

    // Undo takes back the change and its record; neither undo nor redo writes one of its own.
    context()->undoManager()->undo();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(changes().size(), 2u);
    context()->undoManager()->redo();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Anna"));
    const std::vector<LoggedChange> afterRedo = changes();
    ASSERT_EQ(afterRedo.size(), 3u);
    EXPECT_EQ(afterRedo.back().index, 3u);
    EXPECT_EQ(context()->lastChangeIndex(), 3u);
}

TEST_F(ChangeLogTest, serverKeepsOneEntryPerChangePerClient)
{
    context()->addSyncClientDatabaseID(QStringLiteral("C1"), QStringLiteral("D1"), QStringLiteral("Laptop"), {}, {});
    context()->addSyncClientDatabaseID(QStringLiteral("C2"), QStringLiteral("D2"), QStringLiteral("Tablet"), {}, {});
    ManagedObject* person = nullptr;
    step([&] { person = insert("Person"); });
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("LastModification"))), 0); // insertions only
    step([&] { person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName")); });
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    step([&] { person->setValue(QStringLiteral("Berg"), QStringLiteral("lastName")); });

    QHash<QString, QStringList> keysByClient;
    for (ManagedObject* entry : context()->executeFetchRequest(FetchRequest(QStringLiteral("LastModification")))) {
        EXPECT_EQ(entry->value(QStringLiteral("globalID")), person->value(QStringLiteral("globalID")));
        EXPECT_TRUE(entry->value(QStringLiteral("date")).toDateTime().isValid());
        ManagedObject* client = entry->toOne(QStringLiteral("client"));
        ASSERT_TRUE(client);
        keysByClient[client->value(QStringLiteral("databaseID")).toString()].append(entry->value(QStringLiteral("key")).toString());
    }
    ASSERT_EQ(keysByClient.size(), 2);
    for (QStringList& keys : keysByClient) {
        keys.sort();
        EXPECT_EQ(keys, (QStringList{QStringLiteral("firstName"), QStringLiteral("firstName"), QStringLiteral("lastName")}));
    }
    EXPECT_TRUE(changes().empty());

    // A known client keeps its record and values.
    ManagedObject* again = context()->addSyncClientDatabaseID(QStringLiteral("C1"), QStringLiteral("other"), QStringLiteral("other"), {}, {});
    EXPECT_EQ(again->value(QStringLiteral("displayName")).toString(), QStringLiteral("Laptop"));
}

TEST_F(ChangeLogTest, cacheRebuildWritesCachedValuesOnly)
{
    controller->setMetadataValue(QStringLiteral("SERVER-DB"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
    NameCache::setPersonNameCacheUpdater([](ManagedObject* person) {
        person->setValue(QStringLiteral("cached ") + person->value(QStringLiteral("firstName")).toString(),
                         QStringLiteral("cached_fullName"));
    });
    ManagedObject* person = nullptr;
    step([&] {
        person = insert("Person");
        person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName"));
    });
    ASSERT_FALSE(controller->save());
    const size_t logged = changes().size();
    ASSERT_FALSE(context()->undoManager()->canUndo());

    controller->forceUpdateDatabaseNameCache();
    EXPECT_EQ(person->value(QStringLiteral("cached_fullName")).toString(), QStringLiteral("cached Ann"));
    EXPECT_FALSE(person->value(QStringLiteral("changeDate")).isValid());
    EXPECT_EQ(changes().size(), logged);
    EXPECT_FALSE(context()->undoManager()->canUndo());

    // An edit by the user afterwards is stamped, logged and undoable as always.
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    EXPECT_TRUE(person->value(QStringLiteral("changeDate")).toDateTime().isValid());
    EXPECT_EQ(changes().size(), logged + 1);
    EXPECT_TRUE(context()->undoManager()->canUndo());
    NameCache::setPersonNameCacheUpdater({});
}

} // namespace
