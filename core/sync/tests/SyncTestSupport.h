#pragma once

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/SyncedObject.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Answers conflicts from a script and remembers every question.
class ScriptedDelegate : public SyncConflictDelegate
{
public:
    using Script = std::function<QString(const QVariantMap& info)>;
    explicit ScriptedDelegate(Script script = {}) : m_script(std::move(script)) {}

    bool syncedObject(SyncedObject*, const QVariantMap& info, QString* result, Error* error) override
    {
        asked.append(info);
        if (failWith && asked.size() > failAfter) {
            *error = *failWith;
            return false;
        }
        *result = m_script ? m_script(info) : QString();
        return true;
    }

    QStringList types() const
    {
        QStringList list;
        for (const QVariantMap& info : asked)
            list << info.value(SyncedObject::TypeConflictInfoKey).toString();
        return list;
    }

    QList<QVariantMap> asked;
    // Fails every question after the first `failAfter` with this error.
    std::optional<Error> failWith;
    qsizetype failAfter = 0;

private:
    Script m_script;
};

// A server and a client package per test, with the name settings at known values.
class SyncRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("databaseNameFormat"));
        UserDefaults::standardUserDefaults().setInteger(90, QStringLiteral("maxPersonAge"));
        m_server = open(QStringLiteral("server.gnrpkg"));
        m_client = open(QStringLiteral("client.gnrpkg"));
    }
    void TearDown() override
    {
        m_server.reset();
        m_client.reset();
        Paths::setTemporaryRootForTesting({});
    }

    std::unique_ptr<CoreDataPackageController> open(const QString& name)
    {
        auto controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(name)));
        const auto error = controller->open();
        EXPECT_FALSE(error) << error->localizedDescription().toStdString();
        return controller;
    }

    CoreDataSyncedManagedObjectContext* server() const { return m_server->managedObjectContext(); }
    CoreDataSyncedManagedObjectContext* client() const { return m_client->managedObjectContext(); }

    template <class T>
    T* insert(const char* entity, ManagedObjectContext* context = nullptr)
    {
        auto* object = dynamic_cast<T*>((context ? context : server())->insertNewObjectForEntityForName(QString::fromUtf8(entity)));
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }

    Person* person(const QString& first, const QString& last, bool female = false, ManagedObjectContext* context = nullptr)
    {
        auto* p = insert<Person>("Person", context);
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(female);
        return p;
    }

    static constexpr int Birth = 5;
    static constexpr int Death = 14;

    PersonEvent* event(Person* owner, int type, const QString& date)
    {
        auto* e = insert<PersonEvent>("PersonEvent", owner->managedObjectContext());
        e->setType(type);
        e->setDate(date);
        e->setPerson(owner);
        return e;
    }

    Family* family(Person* man, Person* woman, ManagedObjectContext* context = nullptr)
    {
        auto* f = insert<Family>("Family", context);
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    }

    ChildRelation* child(Family* f, Person* c, int type = 0)
    {
        auto* r = insert<ChildRelation>("ChildRelation", f->managedObjectContext());
        r->setToOne(c, QStringLiteral("child"));
        r->setToOne(f, QStringLiteral("family"));
        r->setRelationType(type);
        return r;
    }

    // The same record in the client copy (same "globalID"), and optionally logged as added there.
    SyncedObject* mirror(SyncedObject* object, bool addedOnClient)
    {
        SyncedObject* copy = SyncedObject::insertWithGlobalID(object->entity(), object->globalID(), client());
        if (addedOnClient) {
            ManagedObject* change = client()->insertNewObjectForEntityForName(QStringLiteral("AdditionChange"));
            change->setValue(object->globalID(), QStringLiteral("globalID"));
            change->setValue(object->entity()->name(), QStringLiteral("objectEntityName"));
        }
        return copy;
    }

    qint64 liveCount(const char* entity, ManagedObjectContext* context = nullptr) const
    {
        ManagedObjectContext* c = context ? context : server();
        c->processPendingChanges();
        return c->countForFetchRequest(FetchRequest(QString::fromUtf8(entity)));
    }

    // Deletes what the deletion test names, one record at a time, until nothing more goes.
    int cleanUp(const char* entity)
    {
        int deleted = 0;
        for (bool again = true; again;) {
            again = false;
            FetchRequest request{QString::fromUtf8(entity)};
            for (ManagedObject* o : server()->executeFetchRequest(request)) {
                auto* synced = dynamic_cast<SyncedObject*>(o);
                if (synced && !o->isDeleted() && synced->shouldBeDeletedAfterSyncing(nullptr, client())) {
                    server()->deleteObject(o);
                    ++deleted;
                    again = true;
                    break;
                }
            }
        }
        return deleted;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_server;
    std::unique_ptr<CoreDataPackageController> m_client;
};
