#include "sync/DatabaseSyncManager.h"
#include "sync/PersonConflictPicture.h"
#include "sync/SyncChangeChecks_p.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/MediaPicture.h"
#include "model/MediaURL.h"
#include "objectstore/UndoManager.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Answers on the main thread from a script and records what the run reported.
class ScriptedSyncDelegate : public DatabaseSyncManagerDelegate
{
public:
    std::function<QString(const QVariantMap&)> answer = [](const QVariantMap&) { return QStringLiteral("Server"); };
    std::function<QString(const QString&)> resource = [](const QString&) { return QString(); };
    std::function<void(DatabaseSyncManager*)> onQuestion;
    QList<QVariantMap> conflicts;
    QStringList requestedFiles;
    std::optional<Error> failure;
    std::optional<QSet<QString>> resourceIDs;
    QEventLoop* loop = nullptr;

    void databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager*, const QSet<QString>& ids) override
    {
        resourceIDs = ids;
        if (loop)
            loop->quit();
    }
    void databaseSyncManagerFailedWithError(DatabaseSyncManager*, const Error& error) override
    {
        failure = error;
        if (loop)
            loop->quit();
    }
    void databaseSyncManagerDetectedConflict(DatabaseSyncManager* manager, const QVariantMap& info) override
    {
        conflicts.append(info);
        if (onQuestion)
            return onQuestion(manager);
        manager->solveConflictUsingResult(answer(info));
    }
    void databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* manager, const QString& fileID) override
    {
        requestedFiles.append(fileID);
        if (onQuestion)
            return onQuestion(manager);
        manager->continueWithResourcePath(resource(fileID));
    }
};

class MergeRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("databaseNameFormat"));
        m_serverPath = m_dir.filePath(QStringLiteral("server.gnrpkg"));
        m_clientPath = m_dir.filePath(QStringLiteral("client.gnrpkg"));
        edit(m_serverPath, [](ManagedObjectContext* c) {
            auto* anna = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
            anna->setFirstName(QStringLiteral("Anna"));
            anna->setLastName(QStringLiteral("Berg"));
            auto* carl = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
            carl->setFirstName(QStringLiteral("Carl"));
            carl->setLastName(QStringLiteral("Berg"));
        });
    }
    void TearDown() override { Paths::setTemporaryRootForTesting({}); }

    // Opens a package, lets `change` work on it, saves and closes it.
    void edit(const QString& path, const std::function<void(ManagedObjectContext*)>& change,
              const std::function<void(CoreDataPackageController*)>& metadata = {})
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        const auto opened = controller.open();
        ASSERT_FALSE(opened) << opened->localizedDescription().toStdString();
        if (change)
            change(controller.managedObjectContext());
        if (metadata)
            metadata(&controller);
        const auto saved = controller.save();
        ASSERT_FALSE(saved) << saved->localizedDescription().toStdString();
        ASSERT_FALSE(controller.close());
    }

    void read(const QString& path, const std::function<void(CoreDataPackageController*)>& look)
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(path));
        ASSERT_FALSE(controller.open());
        look(&controller);
        (void)controller.close();
    }

    static Person* personNamed(ManagedObjectContext* c, const QString& first)
    {
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("firstName == %@"), {first}));
        const QList<ManagedObject*> found = c->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : static_cast<Person*>(found.first());
    }

    static qint64 count(ManagedObjectContext* c, const QString& entity)
    {
        return c->countForFetchRequest(FetchRequest(entity));
    }

    // Runs one merge to its end.
    void runSync(ScriptedSyncDelegate& delegate, const QString& clientDevice = QStringLiteral("client-device"),
                 const QString& serverDevice = QStringLiteral("server-device"),
                 const QString& serverName = QStringLiteral("Server Box"), const QString& clientName = QStringLiteral("Client Box"))
    {
        DatabaseSyncManager manager(m_serverPath, serverDevice, serverName, m_clientPath, clientDevice, clientName, &delegate);
        QEventLoop loop;
        delegate.loop = &loop;
        EXPECT_EQ(manager.syncProgress(), 0.0f);
        manager.beginSyncing();
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        delegate.loop = nullptr;
        m_lastProgress = manager.syncProgress();
    }

    void link()
    {
        ScriptedSyncDelegate delegate;
        runSync(delegate);
        ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    }

    // Copies of the linked pair, so that each case of a table starts from them.
    void keepLinkedPair()
    {
        for (const auto& [path, copy] : pairCopies())
            ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(path)).copyToURL(QUrl::fromLocalFile(copy), true));
    }
    void restoreLinkedPair()
    {
        for (const auto& [path, copy] : pairCopies()) {
            QDir(path).removeRecursively();
            ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(copy)).copyToURL(QUrl::fromLocalFile(path), true));
        }
    }
    QList<std::pair<QString, QString>> pairCopies() const
    {
        return {{m_serverPath, m_dir.filePath(QStringLiteral("pristine-server.gnrpkg"))},
                {m_clientPath, m_dir.filePath(QStringLiteral("pristine-client.gnrpkg"))}};
    }

    // Every file of a package with its contents' digest.
    static QMap<QString, QByteArray> snapshot(const QString& path)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                files.insert(file, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
        }
        return files;
    }

    QTemporaryDir m_dir;
    QString m_serverPath;
    QString m_clientPath;
    float m_lastProgress = -1;
};

TEST_F(MergeRun, firstLinkMakesALinkedCopy)
{
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    ASSERT_TRUE(delegate.resourceIDs);
    EXPECT_FLOAT_EQ(m_lastProgress, 1.0f);

    QVariantMap server;
    read(m_serverPath, [&](CoreDataPackageController* c) {
        server = c->currentMetadata();
        EXPECT_EQ(count(c->managedObjectContext(), QStringLiteral("SyncClient")), 1);
    });
    read(m_clientPath, [&](CoreDataPackageController* c) {
        const auto value = [c](const QString& key) { return c->metadataValueForKey(key); };
        EXPECT_NE(value(coreDataPackageController_MetadataDatabaseIDKey), server.value(coreDataPackageController_MetadataDatabaseIDKey));
        EXPECT_FALSE(value(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey).toString().isEmpty());
        EXPECT_EQ(value(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey),
                  server.value(coreDataPackageController_MetadataSyncGlobalDatabaseIDKey));
        EXPECT_EQ(value(coreDataPackageController_MetadataSyncServerDatabaseIDKey),
                  server.value(coreDataPackageController_MetadataDatabaseIDKey));
        EXPECT_EQ(value(coreDataPackageController_MetadataSyncServerDeviceIDKey), QStringLiteral("server-device"));
        EXPECT_EQ(value(coreDataPackageController_MetadataSyncServerNameKey), QStringLiteral("Server Box"));
        EXPECT_FALSE(value(coreDataPackageController_MetadataSyncServerLastSyncIDKey).toString().isEmpty());
        EXPECT_TRUE(value(coreDataPackageController_MetadataSyncServerLastSyncDateKey).isValid());
        EXPECT_EQ(value(coreDataPackageController_MetadataSyncClientsKey).toList().size(), 0);
        EXPECT_EQ(count(c->managedObjectContext(), QStringLiteral("BaseChange")), 0);
        EXPECT_EQ(count(c->managedObjectContext(), QStringLiteral("SyncClient")), 0);
        EXPECT_EQ(count(c->managedObjectContext(), QStringLiteral("Person")), 2);
    });
    // Nothing staged is left behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".*.sync-*"), QStringLiteral("*.sync-*")},
                                          QDir::AllEntries | QDir::Hidden).size(), 0);
}

TEST_F(MergeRun, firstLinkWithoutADeviceValueWritesNothing)
{
    const struct
    {
        int missing; // 0 server device, 1 server name, 2 client device, 3 client name
        const char* expected;
    } cases[] = {
        {0, "There is no server device ID"},
        {1, "There is no server device name"},
        {2, "There is no client device ID"},
        {3, "There is no client device name"},
    };
    const auto before = snapshot(m_serverPath);
    for (const auto& c : cases) {
        QStringList values{QStringLiteral("server-device"), QStringLiteral("Server Box"), QStringLiteral("client-device"),
                           QStringLiteral("Client Box")};
        values[c.missing].clear();
        ScriptedSyncDelegate delegate;
        runSync(delegate, values[2], values[0], values[1], values[3]);
        ASSERT_TRUE(delegate.failure) << c.expected;
        EXPECT_EQ(delegate.failure->localizedDescription(), QString::fromLatin1(c.expected));
        EXPECT_EQ(delegate.failure->domain(), QStringLiteral("DatabaseSyncManager"));
        EXPECT_FALSE(QFileInfo::exists(m_clientPath)) << c.expected;
        EXPECT_EQ(snapshot(m_serverPath), before) << c.expected;
    }
}

TEST_F(MergeRun, checksRefuseMismatchedPackagesAndTouchNothing)
{
    const struct
    {
        const char* name;
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        {"out_of_sync", "syncServerLastSyncID", "OTHER", "Databases out of sync."},
        {"different_global_ids", "syncGlobalDatabaseID", "OTHER", "Global IDs are different."},
        {"foreign_server", "syncServerDatabaseID", "OTHER", "Client metadata contains server database ID other than database ID of server"},
        {"same_id", "databaseID", nullptr, "Server and client databases have the same ID."},
    };
    link();
    QString serverID;
    read(m_serverPath, [&](CoreDataPackageController* c) {
        serverID = c->metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString();
    });
    const QString pristine = m_dir.filePath(QStringLiteral("pristine.gnrpkg"));
    ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(m_clientPath)).copyToURL(QUrl::fromLocalFile(pristine), true));
    for (const auto& c : cases) {
        QDir(m_clientPath).removeRecursively();
        ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(pristine)).copyToURL(QUrl::fromLocalFile(m_clientPath), true));
        edit(m_clientPath, {}, [&](CoreDataPackageController* controller) {
            controller->setMetadataValue(c.value ? QString::fromLatin1(c.value) : serverID, QString::fromLatin1(c.key));
        });
        const auto server = snapshot(m_serverPath);
        const auto client = snapshot(m_clientPath);
        ScriptedSyncDelegate delegate;
        runSync(delegate);
        ASSERT_TRUE(delegate.failure) << c.name;
        EXPECT_EQ(delegate.failure->localizedDescription(), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(snapshot(m_serverPath), server) << c.name;
        EXPECT_EQ(snapshot(m_clientPath), client) << c.name;
    }
    // A missing server package.
    QDir(m_serverPath).removeRecursively();
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_TRUE(delegate.failure);
    EXPECT_EQ(delegate.failure->localizedDescription(), QStringLiteral("Unable to get ID of server database."));
}

// Change records that name what the database does not have end the run with their own text and
// leave both packages as they were.
TEST_F(MergeRun, changeRecordsNamingUnknownThingsFailTheRun)
{
    const struct
    {
        const char* name;
        const char* record;
        const char* entity;
        const char* relation;
        bool duplicateID; // the server holds a second person with Anna's identifier
        const char* expected; // %1: Anna's identifier
    } cases[] = {
        {"unknown_entity", "AttributeModificationChange", "Nowhere", nullptr, false, "unable to get entity of type Nowhere"},
        {"unknown_to_one", "ToOneRelationModificationChange", "Person", "nowhere", false,
         "There is no relation with name nowhere"},
        {"to_many_as_to_one", "ToOneRelationModificationChange", "Person", "events", false,
         "The relation named events is not a to one relation."},
        {"unknown_removal", "RemoveRelationModificationChange", "Person", "nowhere", false,
         "There is no relation with name nowhere."},
        {"unknown_addition", "AddRelationModificationChange", "Person", "nowhere", false,
         "There is no relation with name nowhere"},
        {"two_objects_one_id", "AttributeModificationChange", "Person", nullptr, true, "found 2 objects with id %1"},
    };
    link();
    keepLinkedPair();
    for (const auto& c : cases) {
        restoreLinkedPair();
        QString annaID;
        edit(m_clientPath, [&](ManagedObjectContext* context) {
            Person* anna = personNamed(context, QStringLiteral("Anna"));
            ASSERT_NE(anna, nullptr);
            annaID = anna->globalID();
            ManagedObject* record = context->insertNewObjectForEntityForName(QString::fromLatin1(c.record));
            ASSERT_NE(record, nullptr) << c.name;
            record->setValue(annaID, QStringLiteral("globalID"));
            record->setValue(QString::fromLatin1(c.entity), QStringLiteral("objectEntityName"));
            record->setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("changeDate"));
            record->setValue(QVariant::fromValue(qint64(1000000)), QStringLiteral("index"));
            if (c.relation)
                record->setValue(QString::fromLatin1(c.relation), QStringLiteral("relationName"));
            else
                record->setValue(QStringLiteral("lastName"), QStringLiteral("attributeName"));
        });
        if (c.duplicateID)
            edit(m_serverPath, [&](ManagedObjectContext* context) {
                personNamed(context, QStringLiteral("Carl"))->setValue(annaID, QStringLiteral("globalID"));
            });
        const auto server = snapshot(m_serverPath);
        const auto client = snapshot(m_clientPath);
        ScriptedSyncDelegate delegate;
        runSync(delegate);
        ASSERT_TRUE(delegate.failure) << c.name;
        EXPECT_EQ(delegate.failure->localizedDescription(), QString::fromLatin1(c.expected).replace(QLatin1String("%1"), annaID))
            << c.name;
        EXPECT_EQ(delegate.failure->domain(), QStringLiteral("DatabaseSyncManager")) << c.name;
        EXPECT_EQ(snapshot(m_serverPath), server) << c.name;
        EXPECT_EQ(snapshot(m_clientPath), client) << c.name;
    }
}

// A paired computer's change log made to harm. Each is refused with a clear error and leaves both
// packages as they were, asked about before it takes the tree away, or resolved by the conflict rules.
TEST_F(MergeRun, hostileChangeLogsAreRefusedAskedOrResolved)
{
    qint64 index = 1000000;
    const auto record = [&index](ManagedObjectContext* c, const char* kind, const QString& entity, const QString& globalID,
                                 const QVariantMap& more = {}) {
        ManagedObject* r = c->insertNewObjectForEntityForName(QString::fromLatin1(kind));
        r->setValue(globalID, QStringLiteral("globalID"));
        r->setValue(entity, QStringLiteral("objectEntityName"));
        r->setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("changeDate"));
        r->setValue(QVariant::fromValue(++index), QStringLiteral("index"));
        for (auto it = more.begin(); it != more.end(); ++it)
            r->setValue(it.value(), it.key());
    };
    const auto annaID = [](ManagedObjectContext* c) { return personNamed(c, QStringLiteral("Anna"))->globalID(); };
    const auto carlID = [](ManagedObjectContext* c) { return personNamed(c, QStringLiteral("Carl"))->globalID(); };
    const QString person = QStringLiteral("Person");
    const struct
    {
        const char* name;
        std::function<void(ManagedObjectContext*)> craft;
        const char* answer;   // to every question
        const char* refusal;  // part of the run's error; none: the run succeeds
        int questions;
        qint64 personsAfter;
    } cases[] = {
        {"a property never synchronised",
         [&](ManagedObjectContext* c) {
             personNamed(c, QStringLiteral("Anna"))->setValue(7, QStringLiteral("kekule"));
             record(c, "AttributeModificationChange", person, annaID(c), {{QStringLiteral("attributeName"), QStringLiteral("kekule")}});
         },
         "Server", "sent a change of \"kekule\" of a Person, which a synchronisation never changes", 0, 2},
        {"the record's own identifier",
         [&](ManagedObjectContext* c) {
             record(c, "AttributeModificationChange", person, annaID(c), {{QStringLiteral("attributeName"), QStringLiteral("globalID")}});
         },
         "Server", "\"globalID\" of a Person", 0, 2},
        {"a relation never synchronised",
         [&](ManagedObjectContext* c) {
             record(c, "AddRelationModificationChange", person, annaID(c),
                    {{QStringLiteral("relationName"), QStringLiteral("events")}, {QStringLiteral("relatedGlobalID"), carlID(c)},
                     {QStringLiteral("relatedObjectEntityName"), person}});
         },
         "Server", "\"events\" of a Person, which a synchronisation never changes", 0, 2},
        {"a record of a kind never synchronised",
         [&](ManagedObjectContext* c) {
             ManagedObject* m = c->insertNewObjectForEntityForName(QStringLiteral("LastModification"));
             m->setValue(QStringLiteral("planted"), QStringLiteral("globalID"));
             m->setValue(QStringLiteral("firstName"), QStringLiteral("key"));
             record(c, "AdditionChange", QStringLiteral("LastModification"), QStringLiteral("planted"));
         },
         "Server", "sent a new LastModification, which a synchronisation never adds", 0, 2},
        {"a text of more than 16 Mi characters",
         [&](ManagedObjectContext* c) {
             personNamed(c, QStringLiteral("Anna"))->setFirstName(QString(SyncChangeChecks::MaximumTextLength + 1, QLatin1Char('A')));
         },
         "Server", "characters; a synchronised text holds at most", 0, 2},
        {"a media file outside the package",
         [&](ManagedObjectContext* c) {
             auto* picture = static_cast<MediaPicture*>(c->insertNewObjectForEntityForName(QStringLiteral("MediaPicture")));
             picture->setValue(QStringLiteral("pictures/../../../.bashrc"), QStringLiteral("pictureFileIdentifier"));
         },
         "Server", "named the media file \"pictures/../../../.bashrc\", which is not a file of a family database", 0, 2},
        {"every person deleted, kept",
         [&](ManagedObjectContext* c) {
             c->deleteObject(personNamed(c, QStringLiteral("Anna")));
             c->deleteObject(personNamed(c, QStringLiteral("Carl")));
         },
         "Server", nullptr, 1, 2},
        {"every person deleted, let go",
         [&](ManagedObjectContext* c) {
             c->deleteObject(personNamed(c, QStringLiteral("Anna")));
             c->deleteObject(personNamed(c, QStringLiteral("Carl")));
         },
         "Client", nullptr, 1, 0},
        {"every person deleted, any other answer",
         [&](ManagedObjectContext* c) {
             c->deleteObject(personNamed(c, QStringLiteral("Anna")));
             c->deleteObject(personNamed(c, QStringLiteral("Carl")));
         },
         "Both", "Invalid conflict result Both", 1, 2},
        {"deleted twice, changed and added after",
         [&](ManagedObjectContext* c) {
             const QString carl = carlID(c);
             c->deleteObject(personNamed(c, QStringLiteral("Carl")));
             record(c, "DeletionChange", person, carl);
             record(c, "AttributeModificationChange", person, carl, {{QStringLiteral("attributeName"), QStringLiteral("lastName")}});
             record(c, "AdditionChange", person, carl);
             record(c, "ToOneRelationModificationChange", person, carl, {{QStringLiteral("relationName"), QStringLiteral("nowhere")}});
         },
         "Server", nullptr, 0, 1},
    };
    link();
    keepLinkedPair();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restoreLinkedPair();
        edit(m_clientPath, c.craft);
        const auto server = snapshot(m_serverPath);
        const auto client = snapshot(m_clientPath);
        ScriptedSyncDelegate delegate;
        delegate.answer = [&c](const QVariantMap&) { return QString::fromLatin1(c.answer); };
        QElapsedTimer took;
        took.start();
        runSync(delegate);
        std::printf("hostile change log, %s: %lld ms\n", c.name, static_cast<long long>(took.elapsed()));
        EXPECT_EQ(delegate.conflicts.size(), c.questions);
        for (const QVariantMap& question : delegate.conflicts) {
            EXPECT_EQ(question.value(SyncedObject::TypeConflictInfoKey), QStringLiteral("Select"));
            EXPECT_TRUE(question.value(SyncedObject::DescriptionConflictInfoKey).toString().contains(QStringLiteral("2 of the 2 persons")))
                << question.value(SyncedObject::DescriptionConflictInfoKey).toString().toStdString();
            EXPECT_TRUE(question.value(SyncedObject::ClientStateConflictInfoKey).toString().contains(QStringLiteral("Anna")));
        }
        if (c.refusal) {
            ASSERT_TRUE(delegate.failure);
            EXPECT_TRUE(delegate.failure->localizedDescription().contains(QString::fromLatin1(c.refusal)))
                << delegate.failure->localizedDescription().left(300).toStdString();
            EXPECT_EQ(snapshot(m_serverPath), server);
            EXPECT_EQ(snapshot(m_clientPath), client);
        } else {
            ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
        }
        read(m_serverPath, [&](CoreDataPackageController* p) {
            EXPECT_EQ(count(p->managedObjectContext(), person), c.personsAfter);
            EXPECT_EQ(count(p->managedObjectContext(), QStringLiteral("LastModification")), 0);
        });
    }
}

TEST_F(MergeRun, replaysClientChangesAndAsksWhereBothChanged)
{
    link();
    // Server side, after the link: Anna's last name, Carl deleted.
    edit(m_serverPath, [&](ManagedObjectContext* c) {
        personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("Server"));
    });
    QString addedThenDeleted;
    edit(m_clientPath, [&](ManagedObjectContext* c) {
        Person* anna = personNamed(c, QStringLiteral("Anna"));
        anna->setLastName(QStringLiteral("One"));
        anna->setLastName(QStringLiteral("Two"));
        anna->setLastName(QStringLiteral("Client"));                 // three times: applied once
        anna->setIsFemale(true);                                     // one-sided: silent
        PersonEvent* birth = anna->createNewPersonEvent();
        birth->setType(5);
        birth->setDate(QStringLiteral("1 JAN 1900"));
        auto* dora = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        dora->setFirstName(QStringLiteral("Dora"));
        auto* ghost = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        ghost->setFirstName(QStringLiteral("Ghost"));
        addedThenDeleted = ghost->globalID();
        c->deleteObject(ghost);
        auto* family = static_cast<Family*>(c->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(personNamed(c, QStringLiteral("Carl")), QStringLiteral("man"));
        family->setToOne(anna, QStringLiteral("woman"));
        family->addChildToFamily(dora);
    });
    ScriptedSyncDelegate delegate;
    delegate.answer = [](const QVariantMap&) { return QStringLiteral("Client"); };
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    ASSERT_EQ(delegate.conflicts.size(), 1);
    EXPECT_EQ(delegate.conflicts.first().value(QStringLiteral("PropertyNameConflictInfoKey")), QStringLiteral("lastName"));
    EXPECT_EQ(delegate.conflicts.first().value(QStringLiteral("TypeConflictInfoKey")), QStringLiteral("Select"));

    for (const QString& path : {m_serverPath, m_clientPath}) {
        read(path, [&](CoreDataPackageController* c) {
            ManagedObjectContext* context = c->managedObjectContext();
            Person* anna = personNamed(context, QStringLiteral("Anna"));
            ASSERT_NE(anna, nullptr);
            EXPECT_EQ(anna->lastName(), QStringLiteral("Client"));
            EXPECT_TRUE(anna->isFemale());
            EXPECT_EQ(anna->events().size(), 1);
            Person* dora = personNamed(context, QStringLiteral("Dora"));
            ASSERT_NE(dora, nullptr);
            ASSERT_EQ(dora->familiesWithPersonAsChild().size(), 1);
            EXPECT_EQ(dora->familiesWithPersonAsChild().first()->woman(), anna);
            EXPECT_EQ(personNamed(context, QStringLiteral("Ghost")), nullptr);
            EXPECT_EQ(count(context, QStringLiteral("Person")), 3);
        });
    }
}

TEST_F(MergeRun, conflictAnswersServerKeepsAndBothFails)
{
    link();
    const auto bothChange = [&] {
        edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("S")); });
        edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("C")); });
    };
    bothChange();
    const auto server = snapshot(m_serverPath);
    const auto client = snapshot(m_clientPath);
    ScriptedSyncDelegate both;
    both.answer = [](const QVariantMap&) { return QStringLiteral("Both"); };
    runSync(both);
    ASSERT_TRUE(both.failure);
    EXPECT_EQ(both.failure->localizedDescription(), QStringLiteral("Invalid conflict result Both"));
    EXPECT_EQ(snapshot(m_serverPath), server);
    EXPECT_EQ(snapshot(m_clientPath), client);

    ScriptedSyncDelegate keep;
    runSync(keep);
    ASSERT_FALSE(keep.failure) << keep.failure->localizedDescription().toStdString();
    read(m_clientPath, [](CoreDataPackageController* c) {
        EXPECT_EQ(personNamed(c->managedObjectContext(), QStringLiteral("Anna"))->lastName(), QStringLiteral("S"));
    });
}

// The merge worker draws the person's family as the chart library does on the main thread: the
// server's page of a conflict shows the same pixels as the merged person's chart drawn here.
TEST_F(MergeRun, conflictPageShowsTheHourglassChartDrawnOnTheWorker)
{
    edit(m_serverPath, [](ManagedObjectContext* c) {
        auto* family = static_cast<Family*>(c->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(personNamed(c, QStringLiteral("Carl")), QStringLiteral("man"));
        family->setToOne(personNamed(c, QStringLiteral("Anna")), QStringLiteral("woman"));
        auto* dora = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        dora->setFirstName(QStringLiteral("Dora"));
        dora->setLastName(QStringLiteral("Berg"));
        family->addChildToFamily(dora);
    });
    link();
    edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("Server")); });
    edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("Client")); });
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    ASSERT_EQ(delegate.conflicts.size(), 1);

    const QString page = delegate.conflicts.first().value(QStringLiteral("ServerStateConflictInfoKey")).toString();
    static const QRegularExpression embedded(QStringLiteral("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\""));
    const QRegularExpressionMatch match = embedded.match(page);
    ASSERT_TRUE(match.hasMatch()) << page.toStdString();
    const QImage onWorker = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG");
    ASSERT_FALSE(onWorker.isNull());

    read(m_serverPath, [&](CoreDataPackageController* c) {
        Person* anna = personNamed(c->managedObjectContext(), QStringLiteral("Anna"));
        ASSERT_NE(anna, nullptr);
        ASSERT_EQ(anna->lastName(), QStringLiteral("Server"));
        const QImage onMain = PersonConflictPicture::hourglassChartImage(anna);
        ASSERT_FALSE(onMain.isNull());
        QDir().mkpath(QStringLiteral("test-artifacts"));
        onWorker.save(QStringLiteral("test-artifacts/conflict-person-chart-worker.png"));
        EXPECT_EQ(onWorker.size(), onMain.size());
        EXPECT_TRUE(onWorker.convertToFormat(QImage::Format_ARGB32) == onMain.convertToFormat(QImage::Format_ARGB32));
    });
}

TEST_F(MergeRun, deletingEveryFamilyAndEventIsAskedWithTheCounts)
{
    edit(m_serverPath, [](ManagedObjectContext* c) {
        Person* anna = personNamed(c, QStringLiteral("Anna"));
        Person* carl = personNamed(c, QStringLiteral("Carl"));
        for (int i = 0; i < 2; ++i) {
            ManagedObject* family = c->insertNewObjectForEntityForName(QStringLiteral("Family"));
            family->setToOne(carl, QStringLiteral("man"));
            family->setToOne(anna, QStringLiteral("woman"));
            auto* birth = static_cast<PersonEvent*>(c->insertNewObjectForEntityForName(QStringLiteral("PersonEvent")));
            birth->setPerson(i ? carl : anna);
        }
    });
    link();
    keepLinkedPair();
    const auto deleteFamiliesAndEvents = [](ManagedObjectContext* c) {
        for (const char* entity : {"Family", "Event"})
            for (ManagedObject* o : c->executeFetchRequest(FetchRequest(QString::fromLatin1(entity))))
                c->deleteObject(o);
    };
    for (const char* answer : {"Server", "Client"}) {
        SCOPED_TRACE(answer);
        restoreLinkedPair();
        edit(m_clientPath, deleteFamiliesAndEvents);
        ScriptedSyncDelegate delegate;
        delegate.answer = [answer](const QVariantMap&) { return QString::fromLatin1(answer); };
        runSync(delegate);
        ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
        ASSERT_EQ(delegate.conflicts.size(), 1);
        EXPECT_EQ(delegate.conflicts.first().value(SyncedObject::DescriptionConflictInfoKey).toString(),
                  QStringLiteral("The other computer deleted 2 of the 2 families, 2 of the 2 events of this family tree. "
                                 "Delete them here as well?"));
        const qint64 left = QString::fromLatin1(answer) == QStringLiteral("Server") ? 2 : 0;
        read(m_serverPath, [left](CoreDataPackageController* p) {
            EXPECT_EQ(count(p->managedObjectContext(), QStringLiteral("Family")), left);
            EXPECT_EQ(count(p->managedObjectContext(), QStringLiteral("Event")), left);
            EXPECT_EQ(count(p->managedObjectContext(), QStringLiteral("Person")), 2);
        });
    }
}

TEST_F(MergeRun, anEditAgainstADeletionIsAskedAndKeepingItKeepsWhatIsLinked)
{
    // Anna and Carl with a birth each, a family with their daughter Dora, Anna's web link; Eva alone.
    edit(m_serverPath, [](ManagedObjectContext* c) {
        Person* anna = personNamed(c, QStringLiteral("Anna"));
        Person* carl = personNamed(c, QStringLiteral("Carl"));
        anna->createNewPersonEvent()->setDate(QStringLiteral("1 JAN 1900"));
        carl->createNewPersonEvent()->setDate(QStringLiteral("2 FEB 1898"));
        anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/anna"));
        auto* dora = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        dora->setFirstName(QStringLiteral("Dora"));
        auto* eva = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        eva->setFirstName(QStringLiteral("Eva"));
        auto* family = static_cast<Family*>(c->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(carl, QStringLiteral("man"));
        family->setToOne(anna, QStringLiteral("woman"));
        family->addChildToFamily(dora);
    });
    link();
    keepLinkedPair();

    const struct
    {
        const char* answer;
        const char* kept;      // the person whose edit wins, with what belongs to the person
        const char* deleted;
        const char* keptName;  // the edited name that comes through
    } cases[] = {
        {"Server", "Anna", "Carl", "Server"}, // Anna edited on the server, Carl on the client
        {"Client", "Carl", "Anna", "Changed"},
    };
    for (const auto& c : cases) {
        restoreLinkedPair();
        edit(m_serverPath, [](ManagedObjectContext* context) {
            personNamed(context, QStringLiteral("Anna"))->setNameMiddle(QStringLiteral("Server"));
            context->deleteObject(personNamed(context, QStringLiteral("Carl")));
        });
        edit(m_clientPath, [](ManagedObjectContext* context) {
            personNamed(context, QStringLiteral("Carl"))->setNameMiddle(QStringLiteral("Changed"));
            context->deleteObject(personNamed(context, QStringLiteral("Anna")));
            context->deleteObject(personNamed(context, QStringLiteral("Eva"))); // not edited anywhere: just goes
        });
        ScriptedSyncDelegate delegate;
        delegate.answer = [&](const QVariantMap&) { return QString::fromLatin1(c.answer); };
        runSync(delegate);
        ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
        ASSERT_EQ(delegate.conflicts.size(), 2) << c.answer;
        for (const QVariantMap& conflict : std::as_const(delegate.conflicts)) {
            EXPECT_EQ(conflict.value(QStringLiteral("TypeConflictInfoKey")), QStringLiteral("Select"));
            const QString description = conflict.value(QStringLiteral("DescriptionConflictInfoKey")).toString();
            EXPECT_TRUE(description.contains(QStringLiteral("Anna")) || description.contains(QStringLiteral("Carl")))
                << description.toStdString();
        }
        // The edited side shows the person, the other the deletion.
        const QVariantMap& annaQuestion = delegate.conflicts.first();
        EXPECT_TRUE(annaQuestion.value(QStringLiteral("ServerStateConflictInfoKey")).toString().contains(QStringLiteral("Server")));
        EXPECT_TRUE(annaQuestion.value(QStringLiteral("ClientStateConflictInfoKey")).toString().contains(QStringLiteral("Deleted")));
        EXPECT_TRUE(delegate.conflicts.last().value(QStringLiteral("ClientStateConflictInfoKey")).toString().contains(QStringLiteral("Changed")));

        for (const QString& path : {m_serverPath, m_clientPath}) {
            read(path, [&](CoreDataPackageController* controller) {
                ManagedObjectContext* context = controller->managedObjectContext();
                EXPECT_EQ(personNamed(context, QString::fromLatin1(c.deleted)), nullptr) << c.answer;
                EXPECT_EQ(personNamed(context, QStringLiteral("Eva")), nullptr) << c.answer;
                Person* kept = personNamed(context, QString::fromLatin1(c.kept));
                ASSERT_NE(kept, nullptr) << c.answer;
                EXPECT_EQ(kept->value(QStringLiteral("nameMiddle")).toString(), QString::fromLatin1(c.keptName));
                EXPECT_EQ(kept->events().size(), 1) << c.kept;
                const QList<ManagedObject*> families = context->executeFetchRequest(FetchRequest(QStringLiteral("Family")));
                ASSERT_EQ(families.size(), 1);
                ManagedObject* family = families.first();
                EXPECT_EQ(family->toOne(QString::fromLatin1(c.kept) == QLatin1String("Anna") ? QStringLiteral("woman") : QStringLiteral("man")),
                          kept);
                EXPECT_EQ(family->toMany(QStringLiteral("childRelations")).size(), 1);
                EXPECT_EQ(count(context, QStringLiteral("Person")), 2); // the kept one and Dora
                EXPECT_EQ(count(context, QStringLiteral("PersonEvent")), 1);
                // Anna's web link goes or stays with her.
                const qint64 withAnna = QString::fromLatin1(c.kept) == QLatin1String("Anna") ? 1 : 0;
                EXPECT_EQ(count(context, QStringLiteral("MediaURL")), withAnna);
                EXPECT_EQ(count(context, QStringLiteral("MediaRelation")), withAnna);
            });
        }
    }
}

TEST_F(MergeRun, aCopyBeyondTheMergesBoundsIsRefusedBeforeItIsRead)
{
    link();
    keepLinkedPair();
    const QString clientStore = CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(m_clientPath)).toLocalFile();
    const auto inClientStore = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(clientStore).constData(), &db), SQLITE_OK);
        char* message = nullptr;
        // Written once and thrown away: no journal.
        sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << sql;
        sqlite3_free(message);
        sqlite3_close(db);
    };
    const struct
    {
        const char* name;
        const char* sql;
        QString clientDevice; // the device value the run is given
        const char* expected;
    } cases[] = {
        {"3 million change records",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
         "INSERT INTO E_DeletionChange (pk) SELECT 100000000 + i FROM n",
         QStringLiteral("client-device"), "holds 3,000,000 change records"},
        {"a name of 200 million letters", "UPDATE E_Person SET a_firstName = printf('%.*c', 200000000, 'x')",
         QStringLiteral("client-device"), "Person \"firstName\" of 200,000,000 bytes"},
        {"a device ID of 100 million letters",
         "INSERT INTO E_SyncClient (pk, a_databaseID, a_deviceID) VALUES (900000001, 'D', printf('%.*c', 100000000, 'x'))",
         QStringLiteral("client-device"), "SyncClient \"deviceID\" of 100,000,000 bytes"},
        {"a device ID of another shape", "INSERT INTO E_SyncClient (pk, a_databaseID, a_deviceID) VALUES (900000001, 'D', '../x y')",
         QStringLiteral("client-device"), "by an identifier that is not one"},
        {"a run's device value of another shape", "", QString(129, u'x'), "device identifier that is not one (129 characters)"},
    };
    for (const auto& c : cases) {
        restoreLinkedPair();
        if (*c.sql)
            inClientStore(c.sql);
        const auto server = snapshot(m_serverPath);
        const auto client = snapshot(m_clientPath);
        ScriptedSyncDelegate delegate;
        runSync(delegate, c.clientDevice);
        ASSERT_TRUE(delegate.failure) << c.name;
        EXPECT_TRUE(delegate.failure->localizedDescription().contains(QString::fromLatin1(c.expected)))
            << c.name << ": " << delegate.failure->localizedDescription().toStdString();
        EXPECT_TRUE(delegate.conflicts.isEmpty()) << c.name;
        EXPECT_EQ(snapshot(m_serverPath), server) << c.name;
        EXPECT_EQ(snapshot(m_clientPath), client) << c.name;
    }
}

TEST_F(MergeRun, twoStartPersonsLeaveOne)
{
    link();
    edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setValue(true, QStringLiteral("isStartPerson")); });
    edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Carl"))->setValue(true, QStringLiteral("isStartPerson")); });
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    read(m_serverPath, [](CoreDataPackageController* c) {
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("isStartPerson == YES")));
        EXPECT_EQ(c->managedObjectContext()->countForFetchRequest(request), 1);
    });
}

TEST_F(MergeRun, cancelDuringAQuestionEndsQuietlyAndChangesNothing)
{
    link();
    edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("S")); });
    edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("C")); });
    const auto server = snapshot(m_serverPath);
    const auto client = snapshot(m_clientPath);
    ScriptedSyncDelegate delegate;
    QEventLoop loop;
    auto manager = std::make_unique<DatabaseSyncManager>(m_serverPath, QString(), QString(), m_clientPath, QString(),
                                                         QString(), &delegate);
    delegate.onQuestion = [&](DatabaseSyncManager*) { QTimer::singleShot(0, &loop, &QEventLoop::quit); };
    manager->beginSyncing();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(delegate.conflicts.size(), 1);
    manager->cancelSyncing();
    EXPECT_FALSE(manager->isSyncing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate.failure);
    EXPECT_FALSE(delegate.resourceIDs);
    manager.reset();
    EXPECT_EQ(snapshot(m_serverPath), server);
    EXPECT_EQ(snapshot(m_clientPath), client);
}

TEST_F(MergeRun, progressBlocksFollowTheFormula)
{
    DatabaseSyncManager manager(m_serverPath, {}, {}, m_clientPath, {}, {}, nullptr);
    manager.pushProgressBlock(2);
    manager.pushProgressBlock(9);
    manager.progressStep();
    manager.progressStep();
    manager.pushProgressBlock(200);
    for (int i = 0; i < 50; ++i)
        manager.progressStep();
    EXPECT_NEAR(manager.syncProgress(), 0.125, 1e-6);
    manager.popProgressBlock();
    for (int i = 0; i < 8; ++i)
        manager.progressStep(); // one too many: stays at the end
    EXPECT_NEAR(manager.syncProgress(), 0.5, 1e-6);
    manager.popProgressBlock();
    manager.progressStep();
    EXPECT_NEAR(manager.syncProgress(), 0.5, 1e-6);
}


TEST_F(MergeRun, undoneDeletionsAndReusedIdentifiers)
{
    link();
    QString doraID;
    edit(m_clientPath, [&](ManagedObjectContext* c) {
        UndoManager* undo = c->undoManager();
        ASSERT_NE(undo, nullptr);
        undo->beginUndoGrouping();
        c->deleteObject(personNamed(c, QStringLiteral("Carl")));
        c->processPendingChanges();
        undo->endUndoGrouping();
        c->undo();
        c->processPendingChanges();
        auto* dora = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        dora->setFirstName(QStringLiteral("Dora"));
        doraID = dora->globalID();
    });
    // The server already holds a record with Dora's identifier (a run that stopped after its save).
    edit(m_serverPath, [&](ManagedObjectContext* c) {
        SyncedObject::insertWithGlobalID(c->managedObjectModel()->entityNamed(QStringLiteral("Person")), doraID, c);
    });
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    read(m_serverPath, [&](CoreDataPackageController* c) {
        ManagedObjectContext* context = c->managedObjectContext();
        EXPECT_NE(personNamed(context, QStringLiteral("Carl")), nullptr);
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID == %@"), {doraID}));
        EXPECT_EQ(context->countForFetchRequest(request), 1);
        EXPECT_NE(personNamed(context, QStringLiteral("Dora")), nullptr);
    });
}

TEST_F(MergeRun, linkedClientsOfTheClientMoveToTheNewCopy)
{
    link();
    // The client is itself the server of a third database.
    edit(m_clientPath, [](ManagedObjectContext* c) {
        auto* context = static_cast<CoreDataSyncedManagedObjectContext*>(c);
        context->addSyncClientDatabaseID(QStringLiteral("THIRD"), QStringLiteral("third-device"), QStringLiteral("Third"),
                                         QDateTime::currentDateTimeUtc(), QStringLiteral("SYNC-3"));
    });
    edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setNameSuffix(QStringLiteral("Jr.")); });
    ScriptedSyncDelegate delegate;
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    read(m_serverPath, [](CoreDataPackageController* c) {
        ManagedObjectContext* context = c->managedObjectContext();
        EXPECT_EQ(count(context, QStringLiteral("SyncClient")), 1);
        const QVariantList clients = c->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey).toList();
        ASSERT_EQ(clients.size(), 1);
        EXPECT_EQ(clients.first().toMap().size(), 5);
    });
    read(m_clientPath, [](CoreDataPackageController* c) {
        ManagedObjectContext* context = c->managedObjectContext();
        ASSERT_EQ(count(context, QStringLiteral("SyncClient")), 1);
        EXPECT_NE(static_cast<CoreDataSyncedManagedObjectContext*>(context)->syncClientWithDatabase(QStringLiteral("THIRD")), nullptr);
        // The third database still has to hear of the suffix.
        FetchRequest request(QStringLiteral("LastModification"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("key == %@"), {QStringLiteral("nameSuffix")}));
        EXPECT_GE(context->countForFetchRequest(request), 1);
        EXPECT_EQ(c->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey).toList().size(), 1);
    });

    // A client of the client that the server knows as its own client too: refused.
    QString clientID;
    read(m_clientPath, [&](CoreDataPackageController* c) {
        clientID = c->metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString();
    });
    edit(m_serverPath, [](ManagedObjectContext* c) {
        static_cast<CoreDataSyncedManagedObjectContext*>(c)->addSyncClientDatabaseID(
            QStringLiteral("THIRD"), QStringLiteral("third-device"), QStringLiteral("Third"), QDateTime::currentDateTimeUtc(),
            QStringLiteral("SYNC-3"));
    });
    ScriptedSyncDelegate refused;
    runSync(refused);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->localizedDescription(), QStringLiteral("SyncClient with database ID THIRD already exists."));
}

TEST_F(MergeRun, mediaFilesComeThroughTheDelegateAndAreListed)
{
    const auto png = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    };
    QString pictureID;
    QString thumbnailID;
    edit(m_serverPath, [&](ManagedObjectContext* c) {
        Person* anna = personNamed(c, QStringLiteral("Anna"));
        MediaPicture* picture = anna->createNewMediaPicture();
        ASSERT_TRUE(picture->setPictureData(png(300, 200)));
        pictureID = picture->pictureFileIdentifier();
        thumbnailID = picture->thumbnailFileIdentifier();
        anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/anna"));
    });
    link();
    edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("S")); });
    edit(m_clientPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("C")); });
    const QString thumbnailCopy = m_dir.filePath(QStringLiteral("fetched-thumbnail.png"));
    QFile file(thumbnailCopy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(100, 66));
    file.close();

    ScriptedSyncDelegate delegate;
    delegate.resource = [&](const QString& id) { return id == thumbnailID ? thumbnailCopy : QString(); };
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    EXPECT_TRUE(delegate.requestedFiles.contains(thumbnailID)) << delegate.requestedFiles.join(u',').toStdString();
    ASSERT_EQ(delegate.conflicts.size(), 1);
    EXPECT_TRUE(delegate.conflicts.first().value(QStringLiteral("ServerStateConflictInfoKey")).toString().contains(
        QStringLiteral("data:image/png;base64,")));
    ASSERT_TRUE(delegate.resourceIDs);
    EXPECT_EQ(*delegate.resourceIDs, (QSet<QString>{pictureID, thumbnailID}));
}

TEST_F(MergeRun, aNewQuestionRestartsPostProcessingAndBothIsRemembered)
{
    link();
    const auto addBirth = [](const QString& date) {
        return [date](ManagedObjectContext* c) {
            PersonEvent* birth = personNamed(c, QStringLiteral("Anna"))->createNewPersonEvent();
            birth->setType(5);
            birth->setDate(date);
        };
    };
    edit(m_serverPath, addBirth(QStringLiteral("1900")));
    edit(m_clientPath, addBirth(QStringLiteral("1901")));
    ScriptedSyncDelegate delegate;
    delegate.answer = [](const QVariantMap&) { return QStringLiteral("Both"); };
    runSync(delegate);
    ASSERT_FALSE(delegate.failure) << delegate.failure->localizedDescription().toStdString();
    // Both births ask the same question once; after the restart the cache answers it.
    ASSERT_EQ(delegate.conflicts.size(), 1);
    EXPECT_EQ(delegate.conflicts.first().value(QStringLiteral("TypeConflictInfoKey")), QStringLiteral("SelectOrBoth"));
    read(m_clientPath, [](CoreDataPackageController* c) {
        EXPECT_EQ(personNamed(c->managedObjectContext(), QStringLiteral("Anna"))->events().size(), 2);
    });
}

// Run in a child process by the crash test: merges and dies (SIGKILL) at the stage it is told.
TEST(MergeRunCrashChild, run)
{
    const QByteArray stage = qgetenv("GENORRA_SYNC_CRASH_STAGE");
    if (stage.isEmpty())
        GTEST_SKIP() << "only run by MergeRun.killedRunsLeaveBothPackagesUsable";
    DatabaseSyncManager::setStageHook([stage](const char* reached) {
        if (stage == reached)
            std::raise(SIGKILL);
    });
    ScriptedSyncDelegate delegate;
    DatabaseSyncManager manager(QString::fromLocal8Bit(qgetenv("GENORRA_SYNC_SERVER")), {}, {},
                                QString::fromLocal8Bit(qgetenv("GENORRA_SYNC_CLIENT")), {}, {}, &delegate);
    QEventLoop loop;
    delegate.loop = &loop;
    manager.beginSyncing();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    FAIL() << "the run was not killed";
}

TEST_F(MergeRun, killedRunsLeaveBothPackagesUsable)
{
    link();
    edit(m_serverPath, [](ManagedObjectContext* c) { personNamed(c, QStringLiteral("Carl"))->setNameMiddle(QStringLiteral("S")); });
    edit(m_clientPath, [](ManagedObjectContext* c) {
        personNamed(c, QStringLiteral("Anna"))->setLastName(QStringLiteral("Client"));
        auto* dora = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
        dora->setFirstName(QStringLiteral("Dora"));
    });
    const QString savedServer = m_dir.filePath(QStringLiteral("saved-server.gnrpkg"));
    const QString savedClient = m_dir.filePath(QStringLiteral("saved-client.gnrpkg"));
    ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(m_serverPath)).copyToURL(QUrl::fromLocalFile(savedServer), true));
    ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(m_clientPath)).copyToURL(QUrl::fromLocalFile(savedClient), true));

    for (const char* stage : {"replay", "serverSaved", "copy", "staged", "betweenRenames"}) {
        for (const QString& path : {m_serverPath, m_clientPath})
            QDir(path).removeRecursively();
        ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(savedServer)).copyToURL(QUrl::fromLocalFile(m_serverPath), true));
        ASSERT_FALSE(CoreDataPackageController(QUrl::fromLocalFile(savedClient)).copyToURL(QUrl::fromLocalFile(m_clientPath), true));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GENORRA_SYNC_CRASH_STAGE"), QString::fromLatin1(stage));
        environment.insert(QStringLiteral("GENORRA_SYNC_SERVER"), m_serverPath);
        environment.insert(QStringLiteral("GENORRA_SYNC_CLIENT"), m_clientPath);
        // The killed child cannot remove its own temporary folders: they go where this test's go.
        environment.insert(QStringLiteral("TMPDIR"), m_dir.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MergeRunCrashChild.run")});
        ASSERT_TRUE(child.waitForFinished(120000)) << stage;
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << stage << child.readAll().toStdString();

        // Opening either package first puts an interrupted run in order.
        for (const QString& path : {m_serverPath, m_clientPath}) {
            EXPECT_FALSE(DatabaseSyncManager::recoverInterruptedRun(path)) << stage;
            read(path, [](CoreDataPackageController* c) { EXPECT_GE(count(c->managedObjectContext(), QStringLiteral("Person")), 2); });
        }
        ScriptedSyncDelegate again;
        runSync(again);
        ASSERT_FALSE(again.failure) << stage << ": " << again.failure->localizedDescription().toStdString();
        for (const QString& path : {m_serverPath, m_clientPath}) {
            read(path, [&](CoreDataPackageController* c) {
                ManagedObjectContext* context = c->managedObjectContext();
                EXPECT_EQ(count(context, QStringLiteral("Person")), 3) << stage;
                ASSERT_NE(personNamed(context, QStringLiteral("Dora")), nullptr) << stage;
                EXPECT_EQ(personNamed(context, QStringLiteral("Anna"))->lastName(), QStringLiteral("Client")) << stage;
                EXPECT_EQ(personNamed(context, QStringLiteral("Carl"))->value(QStringLiteral("nameMiddle")).toString(),
                          QStringLiteral("S")) << stage;
            });
        }
        EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".*.sync-*"), QStringLiteral("*.sync-*")},
                                              QDir::AllEntries | QDir::Hidden).size(), 0) << stage;
    }
}

} // namespace
