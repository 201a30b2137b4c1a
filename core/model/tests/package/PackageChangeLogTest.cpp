/*
 * Checks what the synced context records about edits: nothing for a plain database, numbered
 * change records once the metadata names a sync server, and LastModification entries for each
 * registered client. Tests make their edits inside step(), which puts one undo group around the
 * edit and the records it causes, then read the log back as plain copies through changes(). The
 * server or client is made known before the edits that should be logged. Other tests follow the
 * change date and the log through undo, redo, a save, a reopen and a cache rebuild.
 */
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_NameCache.h"
#include "model/SyncedObject.h"
#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include "PackageTestSupport.h"

#include <algorithm>
#include <functional>

namespace {

// A copy of one record's values, so a list taken earlier stays usable after an undo has removed
// the records themselves. The property is the attribute or relation name, and empty for records
// that have neither, such as a deletion.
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
        // step() opens and closes the undo groups itself, so automatic grouping is off. Each open
        // has a new controller and so needs the setting again.
        context()->undoManager()->setGroupsByEvent(false);
    }
    void reopen()
    {
        // Save and close come before the new controller, so the same package isn't open twice.
        // Object pointers from before belong to the old controller's context and have to be
        // fetched again, for example by globalID.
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
        // Has to run before the group ends: the change records and stamps made while pending
        // changes are processed then belong to the same undo step as the edit.
        context()->processPendingChanges();
        context()->undoManager()->endUndoGrouping();
    }
    std::vector<LoggedChange> changes() const
    {
        // A request for the base entity also returns the records of the entities derived from it,
        // whose names tell the kind of change. Without the sort by index their order would be
        // open, and a test takes the entries past an earlier size as the new ones.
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
    const auto id = [](ManagedObject* object) { return object->value(QStringLiteral("globalID")).toString(); };
    // Kept as strings, because the last step deletes the label and its record is still matched by
    // this ID.
    const QString personID = id(person);
    const QString labelID = id(label);
    const QString eventID = id(event);

    // Each step must log at least its own change; records may log derived ones (a change date) too.
    const struct {
        std::function<void()> change;
        const char* entity;
        QString globalID;
        const char* property;
    } steps[] = {
        {[&] { person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName")); }, "AttributeModificationChange", personID, "firstName"},
        {[&] { label->addObject(person, QStringLiteral("objects")); }, "AddRelationModificationChange", labelID, "objects"},
        {[&] { label->removeObject(person, QStringLiteral("objects")); }, "RemoveRelationModificationChange", labelID, "objects"},
        {[&] { event->setToOne(person, QStringLiteral("person")); }, "ToOneRelationModificationChange", eventID, "person"},
        {[&] { context()->deleteObject(label); }, "DeletionChange", labelID, ""},
    };
    std::vector<LoggedChange> log = changes();
    for (const char* added : {"AdditionChange"}) {
        for (const QString& globalID : {personID, labelID, eventID}) {
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LoggedChange& c) {
                return c.entity == QLatin1String(added) && c.globalID == globalID;
            })) << qPrintable(globalID);
        }
    }
    // The rows depend on each other: the label must hold the person before it can be removed, and
    // the deletion comes last because earlier rows use the label.
    for (const auto& s : steps) {
        const size_t before = log.size();
        step(s.change);
        log = changes();
        ASSERT_GT(log.size(), before) << s.entity;
        // Only the new tail is searched. With 3 records before and 5 after, for instance, these
        // are positions 3 and 4, with index 4 and 5; one of them has to match the row, and the
        // other may be a derived record.
        EXPECT_TRUE(std::any_of(log.begin() + qsizetype(before), log.end(), [&](const LoggedChange& c) {
            return c.entity == QLatin1String(s.entity) && c.globalID == s.globalID && c.property == QLatin1String(s.property);
        })) << s.entity;
    }
    // Numbers start at 1 and have no gaps: position 0 holds index 1, and the last index equals the
    // number of records.
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].index, i + 1) << i;
    EXPECT_EQ(context()->lastChangeIndex(), log.size());

    FetchRequest added(QStringLiteral("AddRelationModificationChange"));
    const QList<ManagedObject*> addedRecords = context()->executeFetchRequest(added);
    // One record for the whole test: adding the person to the label is logged on the label's side
    // only, and the record names the person by ID and entity.
    ASSERT_EQ(addedRecords.size(), 1);
    EXPECT_EQ(addedRecords.first()->value(QStringLiteral("relatedGlobalID")).toString(), personID);
    EXPECT_EQ(addedRecords.first()->value(QStringLiteral("relatedObjectEntityName")).toString(), QStringLiteral("Person"));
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
    const size_t saved = changes().size();
    ASSERT_GE(saved, 2u); // the addition and the name at least
    EXPECT_EQ(changes().back().index, saved);
    EXPECT_EQ(context()->lastChangeIndex(), saved);

    FetchRequest byID(QStringLiteral("Person"));
    byID.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID=%@"), {personID}));
    const QList<ManagedObject*> found = context()->executeFetchRequest(byID);
    ASSERT_EQ(found.size(), 1);
    person = found.first();
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    const size_t edited = changes().size();
    ASSERT_GT(edited, saved);
    EXPECT_EQ(changes().front().index, 1u);
    EXPECT_EQ(changes().back().index, edited); // numbering went on from the stored records

    // Undo takes back the change and its records; neither undo nor redo writes one of its own.
    // (The change-date stamp is not undoable, so neither is its record.)
    context()->undoManager()->undo();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Ann"));
    const std::vector<LoggedChange> afterUndo = changes();
    // If the log had 2 records at the save and 4 after the edit, for example, it now has fewer
    // than 4, while the last index stays at 4: undo removes records but doesn't free their
    // numbers.
    EXPECT_LT(afterUndo.size(), edited);
    EXPECT_EQ(std::count_if(afterUndo.begin(), afterUndo.end(),
                            [](const LoggedChange& c) { return c.property == QLatin1String("firstName"); }),
              1);
    EXPECT_EQ(context()->lastChangeIndex(), edited);
    context()->undoManager()->redo();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Anna"));
    const std::vector<LoggedChange> afterRedo = changes();
    // Redo restores the removed records with their old numbers and adds none, so size and last
    // index are again those from after the edit.
    ASSERT_EQ(afterRedo.size(), edited);
    EXPECT_EQ(afterRedo.back().index, edited);
    EXPECT_EQ(context()->lastChangeIndex(), edited);
}

TEST_F(ChangeLogTest, serverKeepsOneEntryPerChangePerClient)
{
    // Registered clients alone make this database keep LastModification entries; no server ID is
    // set, which is why the numbered log stays empty at the end.
    context()->addSyncClientDatabaseID(QStringLiteral("C1"), QStringLiteral("D1"), QStringLiteral("Laptop"), {}, {});
    context()->addSyncClientDatabaseID(QStringLiteral("C2"), QStringLiteral("D2"), QStringLiteral("Tablet"), {}, {});
    ManagedObject* person = nullptr;
    step([&] { person = insert("Person"); });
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
    for (const QStringList& keys : std::as_const(keysByClient)) {
        // "Ann" and "Anna" were separate steps and give two entries, so repeated changes of one
        // key aren't merged. Each client has its own set: two clients make four firstName entries
        // in all.
        EXPECT_EQ(keys.count(QStringLiteral("firstName")), 2);
        EXPECT_EQ(keys.count(QStringLiteral("lastName")), 1);
    }
    EXPECT_EQ(keysByClient.value(QStringLiteral("C1")).size(), keysByClient.value(QStringLiteral("C2")).size());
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
    // The save matters: a person never saved gets no change date anyway, so without it the check
    // for a missing date would prove nothing.
    ASSERT_FALSE(controller->save());
    const size_t logged = changes().size();
    const int steps = context()->undoManager()->undoCount();

    controller->forceUpdateDatabaseNameCache();
    EXPECT_EQ(person->value(QStringLiteral("cached_fullName")).toString(), QStringLiteral("cached Ann"));
    EXPECT_FALSE(person->value(QStringLiteral("changeDate")).isValid());
    EXPECT_EQ(changes().size(), logged);
    // Equal counts and a grouping level of 0 show that the rebuild added no undo step and left no
    // group open, which would take in the user's next edit.
    EXPECT_EQ(context()->undoManager()->undoCount(), steps);
    EXPECT_EQ(context()->undoManager()->groupingLevel(), 0);

    // An edit by the user afterwards is stamped, logged and undoable as always.
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    EXPECT_TRUE(person->value(QStringLiteral("changeDate")).toDateTime().isValid());
    EXPECT_GT(changes().size(), logged);
    EXPECT_TRUE(context()->undoManager()->canUndo());
    // The updater is not tied to this controller and would otherwise still be set in later tests.
    NameCache::setPersonNameCacheUpdater({});
}

TEST_F(ChangeLogTest, recordsMadeSinceTheLastSaveGetNoChangeDateUntilSavedOnce)
{
    ManagedObject* person = nullptr;
    step([&] { person = insert("Person"); });
    // Edited after its insertion went out: announced as an update, yet still new.
    bool announced = false;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context(), [&](const Notification& n) {
            for (const QVariant& v : n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList())
                announced = announced || ManagedObject::fromVariant(v) == person;
        });
    step([&] { person->setValue(QStringLiteral("Ann"), QStringLiteral("firstName")); });
    EXPECT_TRUE(announced);
    // Being announced as updated isn't enough for a stamp; the first save is what makes the next
    // edit get one.
    EXPECT_FALSE(person->value(QStringLiteral("changeDate")).isValid());

    ASSERT_FALSE(controller->save());
    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    EXPECT_TRUE(person->value(QStringLiteral("changeDate")).toDateTime().isValid());
}

// Undoing a step takes its change stamps back with its data; redoing it brings the step's stamps again.
TEST_F(ChangeLogTest, UndoAndRedoTakeTheChangeStampsAlong)
{
    ManagedObject* person = nullptr;
    step([&] { person = insert("Person"); });
    ASSERT_FALSE(controller->save());
    // An old, fixed date makes the stamp of the next edit greater than it, and lets undo be
    // checked against a known value and not just against an empty one.
    const QDateTime earlier(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    person->setPrimitiveValue(earlier, QStringLiteral("changeDate"));
    const int steps = context()->undoManager()->undoCount();

    step([&] { person->setValue(QStringLiteral("Anna"), QStringLiteral("firstName")); });
    const QDateTime stamped = person->value(QStringLiteral("changeDate")).toDateTime();
    ASSERT_GT(stamped, earlier);
    EXPECT_EQ(context()->undoManager()->undoCount(), steps + 1) << "the stamp is part of the step, not one of its own";

    // Goes through the context's own undo(), where the numbering test calls the undo manager
    // directly; here the old stamp has to come back with the data.
    context()->undo();
    EXPECT_TRUE(person->value(QStringLiteral("firstName")).isNull());
    EXPECT_EQ(person->value(QStringLiteral("changeDate")).toDateTime(), earlier);
    context()->redo();
    EXPECT_EQ(person->value(QStringLiteral("firstName")).toString(), QStringLiteral("Anna"));
    // Redo brings back the very stamp of the step, not the time of the redo.
    EXPECT_EQ(person->value(QStringLiteral("changeDate")).toDateTime(), stamped);
    context()->undo();
    EXPECT_EQ(person->value(QStringLiteral("changeDate")).toDateTime(), earlier);
}

} // namespace
