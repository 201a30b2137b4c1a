/*
 * Exercises the object context from end to end against real store files: accessors and hooks,
 * object identity, inverse relationships, delete rules, undo, batched loading, notifications and
 * rows written ahead of a save. Two further tests cover the text index and the registry of objects
 * by key. The context fixture opens a new SQLite store for each test and offers short helpers to
 * insert, fetch, save and count. Many tests save, close and reopen the store, so that what they
 * check afterwards comes from the file and not from memory. Object pointers do not carry over such
 * a reopening; URI strings, keys or names do.
 */
#include "ObjectStoreTestSupport.h"

#include "objectstore/TextAttributeIndex.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/ObjectRegistry.h"
#include "objectstore/SQLiteStore.h"
#include "objectstore/UndoManager.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <TestSupport.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <numeric>
#include <random>

using namespace ObjectStoreTest;

namespace {

// An entity class with its own accessor, a derived key and hooks.
class TestPerson : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;
    using ManagedObject::willChangeValueForKey;
    ~TestPerson() override { ++destroyed; }
    // Atomic because large graphs may be destroyed on a pool thread. The counter runs on across
    // tests, so a test has to compare it with the value it read at its own start.
    static inline std::atomic<int> destroyed = 0;
    QString displayName() const
    {
        return QStringLiteral("%1 (%2)").arg(value(QStringLiteral("name")).toString()).arg(value(QStringLiteral("age")).toInt());
    }
    void awakeFromInsert() override
    {
        ManagedObject::awakeFromInsert();
        // The value is written after the base class has done its part, and through the primitive
        // setter, which tells no observers.
        setPrimitiveValue(QStringLiteral("fresh"), QStringLiteral("title"));
    }
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override
    {
        // Names what displayName is computed from, so an observer of it hears of a change to name
        // or age. Other keys go to the base class.
        if (key == QLatin1String("displayName"))
            return {QStringLiteral("name"), QStringLiteral("age")};
        return ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    }
    void willChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects) override
    {
        // Leaves one text per call, as key, mutation number and count of objects: one object
        // joining "events" gives "events:0:1".
        mutations << QStringLiteral("%1:%2:%3").arg(key).arg(int(mutation)).arg(objects.size());
        ManagedObject::willChangeValueForKey(key, mutation, objects);
    }
    QStringList mutations;
};

// The lambda runs during static initialisation, so the class and its getter are known before a
// test inserts its first person. The fixture asserts on the constant, which ties the tests to that
// registration.
const bool kRegistered = [] {
    ManagedObject::registerClass<TestPerson>(QStringLiteral("TestPerson"));
    ManagedObject::registerGetter(QStringLiteral("TestPerson"), QStringLiteral("displayName"), &TestPerson::displayName);
    return true;
}();

// Collects objects-did-change notifications of one context.
struct ChangeSpy
{
    // The observer keeps a pointer to this spy, so a spy must stay where it was made and not be
    // copied or moved.
    explicit ChangeSpy(ManagedObjectContext* context)
        : token(NotificationCenter::defaultCenter().addObserver(ManagedObjectContext::ObjectsDidChangeNotification, context,
                                                                [this](const Notification& n) { notes.append(n.userInfo); }))
    {
    }
    QStringList names(int i, const QString& key) const
    {
        QStringList out;
        // An index past the last notification gives an empty map and so an empty list; a test sees
        // a mismatch and not a crash. The names are read now, not when the notification came, and
        // sorted so the order of the objects does not matter.
        for (const QVariant& v : notes.value(i).value(key).toList())
            out << ManagedObject::fromVariant(v)->value(QStringLiteral("name")).toString();
        out.sort();
        return out;
    }
    // Declared before the token on purpose: members are destroyed in reverse, so the observation
    // ends before the list it appends to goes away.
    QList<QVariantMap> notes;
    ObserverToken token;
};

class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kRegistered);
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store.sqlite"));
        Error error;
        ASSERT_TRUE(m_stack.open(m_path, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
        // Borrowed from the stack, which owns the context. It has to be set again whenever the
        // stack is closed and reopened.
        ctx = m_stack.context.get();
    }
    ManagedObject* person(const QString& name)
    {
        ManagedObject* p = ctx->insertNewObjectForEntityForName(QStringLiteral("Person"));
        p->setValue(name, QStringLiteral("name"));
        return p;
    }
    // Whether the store's file holds the index of that name now.
    bool indexed(const char* index)
    {
        // Asks through the store's own connection, so an index dropped or built inside its open
        // transaction is seen at once.
        sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, index, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1;
        sqlite3_finalize(s);
        return found;
    }
    ManagedObject* place(const QString& name)
    {
        // Places need a name for a save to succeed; tests that want a refused save insert one
        // directly and leave the name out.
        ManagedObject* p = ctx->insertNewObjectForEntityForName(QStringLiteral("Place"));
        p->setValue(name, QStringLiteral("name"));
        return p;
    }
    QStringList namesOf(const QList<ManagedObject*>& objects)
    {
        QStringList out;
        for (ManagedObject* o : objects)
            out << o->value(QStringLiteral("name")).toString();
        out.sort();
        return out;
    }
    bool save()
    {
        Error error;
        const bool ok = ctx->save(&error);
        // Reports the error text without ending the test, since a fatal assertion cannot be used
        // in a function that returns a value. Callers that need the save wrap the call in
        // ASSERT_TRUE.
        EXPECT_TRUE(ok) << error.toString().toStdString();
        return ok;
    }
    // Person rows in the file as this connection sees it (inside its open transaction, if any).
    int personRows()
    {
        sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM \"E_Person\"", -1, &s, nullptr);
        // A statement that fails gives -1, which no expected count can equal, so the failure is
        // not taken for an empty table.
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    }
    void reopen()
    {
        // Closing ends the life of the context, so objects obtained before must not be touched
        // afterwards. Unsaved changes are lost as well; tests save first when they want to find
        // their data again.
        m_stack.close();
        Error error;
        ASSERT_TRUE(m_stack.open(m_path, PersistentStoreCoordinator::SQLiteStoreType, &error)) << error.toString().toStdString();
        ctx = m_stack.context.get();
    }
    QList<ManagedObject*> fetch(const QString& entity, const QString& format = {}, const QVariantList& args = {})
    {
        FetchRequest request(entity);
        // Without a format the request has no predicate and brings every record of the entity,
        // sub-entities included. An error is reported here, and the caller goes on with whatever
        // came back.
        if (!format.isEmpty())
            request.setPredicate(Predicate::predicateWithFormat(format, args));
        Error error;
        auto result = ctx->executeFetchRequest(request, &error);
        EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
        return result;
    }

    QTemporaryDir m_dir;
    QString m_path;
    Stack m_stack;
    ManagedObjectContext* ctx = nullptr;
};

} // namespace

TEST_F(ContextTest, ClassesAccessorsHooksAndDerivedKeyObservers)
{
    ManagedObject* p = person(QStringLiteral("Ada"));
    auto* typed = dynamic_cast<TestPerson*>(p);
    ASSERT_TRUE(typed);
    EXPECT_EQ(p->value(QStringLiteral("title")).toString(), QStringLiteral("fresh"));   // insertion hook
    EXPECT_TRUE(dynamic_cast<TestPerson*>(p) != nullptr);
    // Tag has no class registered for it, so its objects are of the base class itself.
    EXPECT_EQ(typeid(*ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"))), typeid(ManagedObject));
    p->setValue(36, QStringLiteral("age"));
    EXPECT_EQ(p->value(QStringLiteral("displayName")).toString(), QStringLiteral("Ada (36)"));

    QStringList heard;
    {
        // The inner scope ends the observation when the token is destroyed, so the change to 38
        // below goes unheard. Of the three settings inside it, the first alone counts: the second
        // sets an equal value and the third is primitive. That leaves the single entry checked
        // after the block.
        ObserverToken token = p->observeValueForKey(QStringLiteral("displayName"),
                                                    [&](ManagedObject* o, const QString& key) {
                                                        heard << key + u'=' + o->value(key).toString();
                                                    });
        p->setValue(QStringLiteral("Ada L."), QStringLiteral("name"));
        p->setValue(QStringLiteral("Ada L."), QStringLiteral("name"));   // no change, no call
        p->setPrimitiveValue(37, QStringLiteral("age"));                 // primitive: silent
    }
    p->setValue(38, QStringLiteral("age"));   // token gone
    EXPECT_EQ(heard, QStringList{QStringLiteral("displayName=Ada L. (36)")});

    // Key paths and set-mutation hooks.
    ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    // Setting the to-one side changes the inverse set of the person, and the hook of the person is
    // called for it with one object. The mutation recorded is therefore that of "events", though
    // no code here touches that key directly.
    e->setToOne(p, QStringLiteral("person"));
    EXPECT_EQ(e->valueForKeyPath(QStringLiteral("person.name")).toString(), QStringLiteral("Ada L."));
    EXPECT_EQ(p->valueForKeyPath(QStringLiteral("events.@count")).toInt(), 1);
    EXPECT_EQ(typed->mutations, QStringList{QStringLiteral("events:0:1")});
    e->setValueForKeyPath(QStringLiteral("Ada K."), QStringLiteral("person.name"));
    EXPECT_EQ(p->value(QStringLiteral("name")).toString(), QStringLiteral("Ada K."));

    // A fetch sorts by the class's derived key (in memory) after saving too.
    person(QStringLiteral("Ada K."))->setValue(5, QStringLiteral("age"));
    person(QStringLiteral("Bea"))->setValue(1, QStringLiteral("age"));
    ASSERT_TRUE(save());
    FetchRequest request(QStringLiteral("Person"));
    // The key has no column behind it, so the class's getter must supply the values. They compare
    // as plain text, descending: "Bea" comes before "Ada", and "Ada K. (5)" before "Ada K. (38)"
    // because the character 5 is greater than 3.
    request.setSortDescriptors({SortDescriptor(QStringLiteral("displayName"), false)});
    QStringList order;
    for (ManagedObject* o : ctx->executeFetchRequest(request))
        order << o->value(QStringLiteral("displayName")).toString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("Bea (1)"), QStringLiteral("Ada K. (5)"), QStringLiteral("Ada K. (38)")}));
}


// Lookups are cached per entity: an accessor registered afterwards, on the class or on a parent's class,
// must still be found, and the nearest class wins.
TEST_F(ContextTest, AccessorsRegisteredAfterUseAreFound)
{
    ManagedObject* p = person(QStringLiteral("Bea"));
    const QString key = QStringLiteral("lateAccessorKey");
    // This first read misses on purpose, so that a remembered "no accessor" would show up as a
    // failure below.
    EXPECT_FALSE(p->value(key).isValid());
    // Person and Event share this parent entity. An accessor registered for its class serves both,
    // until the nearer one for TestPerson takes over for persons alone; the last line checks that
    // events still get the parent's.
    const QString parentClass = p->entity()->superentity()->managedObjectClassName();
    ManagedObject::registerAccessor(parentClass, key, [](const ManagedObject*) { return QVariant(QStringLiteral("item")); });
    EXPECT_EQ(p->value(key).toString(), QStringLiteral("item"));
    ManagedObject::registerAccessor(QStringLiteral("TestPerson"), key,
                                    [](const ManagedObject* o) { return o->modelValue(QStringLiteral("name")); });
    EXPECT_EQ(p->value(key).toString(), QStringLiteral("Bea"));
    EXPECT_EQ(ctx->insertNewObjectForEntityForName(QStringLiteral("Event"))->value(key).toString(), QStringLiteral("item"));
}

TEST_F(ContextTest, IdentityAndObjectIDStrings)
{
    ManagedObject* p = person(QStringLiteral("A"));
    const QString uri = p->objectID().URIRepresentation();
    EXPECT_TRUE(uri.startsWith(QStringLiteral("x-gnr://") + m_stack.store->identifier() + QStringLiteral("/Person/p")));
    // The key is assigned at insertion and not at the save, so the string is usable at once and
    // stays the same afterwards. Both are checked, here and after the save.
    EXPECT_EQ(ctx->objectForURIString(uri), p);   // before the save already
    ASSERT_TRUE(save());
    EXPECT_EQ(p->objectID().URIRepresentation(), uri);
    reopen();
    ManagedObject* again = ctx->objectForURIString(uri);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    // Looking up by string and fetching must end at the same pointer, or two copies of one record
    // could be changed independently.
    EXPECT_EQ(ctx->objectForURIString(uri), again);   // one object per record
    EXPECT_EQ(fetch(QStringLiteral("Person")).first(), again);

    const QString store = m_stack.store->identifier();
    // Each entry breaks one thing in an otherwise plausible string: its form, the key, the entity
    // or the store. The last key has twenty digits and is larger than a signed 64-bit number can
    // hold, so it must not wrap round to some existing record. The copies through QString(uri) are
    // needed because replace changes the string it is called on.
    const QString malformed[] = {
        QString(), QStringLiteral("x-gnr://"), QStringLiteral("garbage"),
        uri + QStringLiteral("x"), QString(uri).replace(QStringLiteral("/p"), QStringLiteral("/q")),
        QStringLiteral("x-gnr://%1/Person/p0").arg(store),
        QStringLiteral("x-gnr://%1/Person/p999999").arg(store),            // no such record
        QStringLiteral("x-gnr://%1/Item/p1").arg(store),                   // abstract entity
        QStringLiteral("x-gnr://%1/Nothing/p1").arg(store),                // unknown entity
        QStringLiteral("x-gnr://00000000-0000-0000-0000-000000000000/Person/p1"),   // foreign store
        QString(uri).replace(QStringLiteral("/Person/"), QStringLiteral("/Place/")),  // wrong entity
        QStringLiteral("x-gnr://%1/Person/p99999999999999999999").arg(store),
    };
    for (const QString& s : malformed)
        EXPECT_EQ(ctx->objectForURIString(s), nullptr) << s.toStdString();
}

TEST_F(ContextTest, InversesAreMaintainedOnBothSides)
{
    ManagedObject* a = person(QStringLiteral("A"));
    ManagedObject* b = person(QStringLiteral("B"));
    ManagedObject* c = person(QStringLiteral("C"));
    ManagedObject* home = place(QStringLiteral("H"));
    ManagedObject* other = place(QStringLiteral("O"));

    // to-one <-> to-many
    a->setToOne(home, QStringLiteral("home"));
    home->addObject(b, QStringLiteral("residents"));
    EXPECT_EQ(namesOf(home->toMany(QStringLiteral("residents"))), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(b->toOne(QStringLiteral("home")), home);
    other->addObject(a, QStringLiteral("residents"));   // moves A
    EXPECT_EQ(namesOf(home->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("B")});
    EXPECT_EQ(a->toOne(QStringLiteral("home")), other);

    // one-to-one: taking C's partner away from A clears A's side
    a->setToOne(b, QStringLiteral("partner"));
    EXPECT_EQ(b->toOne(QStringLiteral("partnerOf")), a);
    // B can be the partner of one person only. Linking C to B has to clear the link that A held,
    // though A takes no part in the call.
    c->setToOne(b, QStringLiteral("partner"));
    EXPECT_EQ(a->toOne(QStringLiteral("partner")), nullptr);
    EXPECT_EQ(b->toOne(QStringLiteral("partnerOf")), c);

    // many-to-many to the abstract parent
    ManagedObject* t = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    // One link is made from the tag and the other from the event, and both end up in the same set.
    // The set may mix persons and events, since its target is the abstract parent of both.
    t->addObject(a, QStringLiteral("items"));
    e->addObject(t, QStringLiteral("tags"));
    EXPECT_EQ(t->toManyCount(QStringLiteral("items")), 2);
    EXPECT_TRUE(a->toManyContains(QStringLiteral("tags"), t));
    a->setToMany({}, QStringLiteral("tags"));
    EXPECT_EQ(t->toMany(QStringLiteral("items")), QList<ManagedObject*>{e});

    // Identity strings are taken before reopening, because the pointers a and t are of no use
    // after it.
    ASSERT_TRUE(save());
    const QString aId = a->objectID().URIRepresentation();
    const QString tId = t->objectID().URIRepresentation();
    reopen();
    ManagedObject* t2 = ctx->objectForURIString(tId);
    ManagedObject* a2 = ctx->objectForURIString(aId);
    ASSERT_TRUE(t2 && a2);
    EXPECT_EQ(t2->toManyCount(QStringLiteral("items")), 1);
    EXPECT_EQ(a2->toManyCount(QStringLiteral("tags")), 0);
    EXPECT_EQ(a2->toOne(QStringLiteral("home"))->value(QStringLiteral("name")).toString(), QStringLiteral("O"));
    // A change after reopening reaches the side that is still a fault.
    t2->addObject(a2, QStringLiteral("items"));
    ASSERT_TRUE(save());
    reopen();
    EXPECT_EQ(ctx->objectForURIString(aId)->toManyCount(QStringLiteral("tags")), 1);
}

// Prefetched to-many relationships hold what loading them one object at a time gives, in the same
// order, past one batch of owners, on both sides of a many-to-many to an abstract entity; a set
// changed in the context before stays as it is.
TEST_F(ContextTest, PrefetchedToManyMatchesLoadingOneByOne)
{
    QList<ManagedObject*> tags;
    for (int i = 0; i < 3; ++i)
        tags << ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    // Person i gets i % 4 events, so 230 persons have from none to three each and 343 events in
    // all. Tags go to only some events and to each fifth person, so empty and filled sets
    // alternate among the owners. A prefetch that assigned a set to the wrong owner would then
    // differ from the one-by-one result.
    for (int i = 0; i < 230; ++i) {
        ManagedObject* p = person(QStringLiteral("p%1").arg(i));
        for (int k = 0; k < i % 4; ++k) {
            ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
            e->setToOne(p, QStringLiteral("person"));
            if ((i + k) % 3 == 0)
                e->addObject(tags[k % 3], QStringLiteral("tags"));
        }
        if (i % 5 == 0)
            p->addObject(tags[i % 3], QStringLiteral("tags"));
    }
    ASSERT_TRUE(save());
    auto keysOf = [](const QList<ManagedObject*>& objects) {
        QList<qint64> keys;
        // Primary keys stand for the objects, as the two ways of loading run in different contexts
        // where pointers cannot be compared. The lists are left unsorted, so the order within each
        // set is checked too.
        for (const ManagedObject* o : objects)
            keys << o->primaryKey();
        return keys;
    };
    auto relationships = [&](const QList<ManagedObject*>& owners, const QString& key) {
        QList<QList<qint64>> all;
        for (ManagedObject* o : owners)
            all << keysOf(o->toMany(key));
        return all;
    };
    struct Case
    {
        const char* entity;
        const char* key;
    };
    const Case cases[] = {{"Person", "events"}, {"Person", "tags"}, {"Tag", "items"}, {"Event", "tags"}};
    // The reference: each set is loaded at its first read, without a prefetch. It is gathered in a
    // context of its own, so that nothing loaded here can help the prefetch checked below.
    QList<QList<QList<qint64>>> lazy;
    reopen();
    for (const Case& c : cases)
        lazy << relationships(fetch(QString::fromLatin1(c.entity)), QString::fromLatin1(c.key));

    reopen();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].key);
        const QList<ManagedObject*> owners = fetch(QString::fromLatin1(cases[i].entity));
        ctx->refreshAllRegisteredObjects();   // owners as faults: the prefetch loads them too
        ctx->prefetchToMany(owners, QString::fromLatin1(cases[i].key));
        // Nothing more comes from the store: a set it had to load now would be empty.
        m_stack.store->close();
        EXPECT_EQ(relationships(owners, QString::fromLatin1(cases[i].key)), lazy[i]);
        // The store was closed under the context above, so the next case needs a working one.
        reopen();
    }

    reopen();
    const QList<ManagedObject*> persons = fetch(QStringLiteral("Person"));
    ManagedObject* changed = persons.at(7);
    ManagedObject* added = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    // Position 7 gets one more event in memory before the prefetch. The prefetch must neither lose
    // that event nor replace the set by what the file holds.
    added->setToOne(changed, QStringLiteral("person"));
    ctx->prefetchToMany(persons, QStringLiteral("events"));
    QList<QList<qint64>> after = relationships(persons, QStringLiteral("events"));
    // takeAt removes the changed person's list as it checks it; the remaining 229 lists are then
    // compared with the reference less the same position.
    EXPECT_EQ(after.takeAt(7).size(), lazy[0].at(7).size() + 1);
    QList<QList<qint64>> expected = lazy[0];
    expected.removeAt(7);
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(changed->toManyContains(QStringLiteral("events"), added));
}

TEST_F(ContextTest, DeleteRulesCascadeNullifyDeny)
{
    ManagedObject* p = person(QStringLiteral("P"));
    ManagedObject* q = person(QStringLiteral("Q"));
    ManagedObject* h = place(QStringLiteral("H"));
    ManagedObject* t = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    ManagedObject* e1 = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    ManagedObject* e2 = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    e1->setToOne(p, QStringLiteral("person"));
    e2->setToOne(p, QStringLiteral("person"));
    p->setToOne(h, QStringLiteral("home"));
    q->setToOne(h, QStringLiteral("home"));
    p->addObject(t, QStringLiteral("tags"));
    e1->addObject(t, QStringLiteral("tags"));
    p->setToOne(q, QStringLiteral("partner"));
    // Saving first makes these deletions of stored records, not of objects that never reached the
    // file.
    ASSERT_TRUE(save());

    ctx->deleteObject(p);
    EXPECT_TRUE(p->isDeleted());
    EXPECT_TRUE(e1->isDeleted() && e2->isDeleted());                     // cascade
    EXPECT_EQ(namesOf(h->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("Q")});   // nullify
    EXPECT_EQ(t->toManyCount(QStringLiteral("items")), 0);
    EXPECT_EQ(q->toOne(QStringLiteral("partnerOf")), nullptr);
    // The three are P and its two events. The tag, the place and Q survive, with their links to P
    // cleared.
    EXPECT_EQ(ctx->deletedObjects().size(), 3);
    EXPECT_TRUE(fetch(QStringLiteral("Event")).isEmpty());   // unsaved deletes are left out
    ASSERT_TRUE(save());

    // deny: a place with residents cannot go; the save fails and changes stay.
    ctx->deleteObject(h);
    Error error;
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_EQ(error.code(), Error::ValidationRelationshipDeniedDelete);
    EXPECT_TRUE(ctx->hasChanges());
    ctx->rollback();
    EXPECT_FALSE(h->isDeleted());
    // With Q deleted as well, no resident is left to object, and the same deletion of the place
    // now passes.
    ctx->deleteObject(q);
    ctx->deleteObject(h);
    ASSERT_TRUE(save());
    reopen();
    EXPECT_TRUE(fetch(QStringLiteral("Place")).isEmpty());
    EXPECT_TRUE(fetch(QStringLiteral("Item")).isEmpty());
    EXPECT_EQ(fetch(QStringLiteral("Tag")).first()->toManyCount(QStringLiteral("items")), 0);
}

TEST_F(ContextTest, FailedSaveLeavesFileAndChanges)
{
    person(QStringLiteral("kept"));
    ASSERT_TRUE(save());
    // A trigger of the test's own makes the third insert fail half-way through the transaction.
    sqlite3* raw = nullptr;
    // A second connection to the same file, used both to plant the trigger and to look at what was
    // really committed. What the context has not saved cannot be seen through it.
    ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER boom BEFORE INSERT ON \"E_Person\" WHEN NEW.\"a_name\" = 'boom' "
                           "BEGIN SELECT RAISE(ABORT, 'boom'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    ManagedObject* a = person(QStringLiteral("a"));
    person(QStringLiteral("b"));
    ManagedObject* bad = person(QStringLiteral("boom"));
    fetch(QStringLiteral("Person")).first()->setValue(QStringLiteral("changed"), QStringLiteral("name"));
    Error error;
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_EQ(error.domain(), Error::CocoaDomain);
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(a->isInserted());
    auto countRows = [&] {
        sqlite3_stmt* s = nullptr;
        // Count and greatest name together describe the table in one short text. After the failed
        // save "1 kept" shows that neither the new rows nor the renaming of the old one stayed.
        // After the repair there are "changed", "a", "b" and "fine", hence "4 fine".
        sqlite3_prepare_v2(raw, "SELECT count(*), max(\"a_name\") FROM \"E_Person\"", -1, &s, nullptr);
        sqlite3_step(s);
        const QString r = QStringLiteral("%1 %2").arg(sqlite3_column_int(s, 0)).arg(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
        // Finalising ends the read on this connection; a statement left open could hold a lock
        // that blocks the next save.
        sqlite3_finalize(s);
        return r;
    };
    EXPECT_EQ(countRows(), QStringLiteral("1 kept"));
    // Fixed, the same changes save.
    bad->setValue(QStringLiteral("fine"), QStringLiteral("name"));
    EXPECT_TRUE(save());
    EXPECT_EQ(countRows(), QStringLiteral("4 fine"));
    sqlite3_close(raw);
}

TEST_F(ContextTest, UndoRedoRestoresStateAndNotifies)
{
    ManagedObject* h = place(QStringLiteral("H"));
    ManagedObject* a = person(QStringLiteral("A"));
    ManagedObject* t = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    ASSERT_TRUE(save());
    UndoManager* um = ctx->undoManager();
    // The insertions above have registered undo actions of their own. Clearing them also drops an
    // automatic group that is still open, inside which the groups below would nest and merge into
    // a single step.
    um->removeAllActions();
    ChangeSpy spy(ctx);

    // attribute
    um->beginUndoGrouping();
    a->setValue(QStringLiteral("A2"), QStringLiteral("name"));
    a->setValue(QStringLiteral("A3"), QStringLiteral("name"));
    um->endUndoGrouping();
    // to-one
    um->beginUndoGrouping();
    a->setToOne(h, QStringLiteral("home"));
    um->endUndoGrouping();
    // to-many
    um->beginUndoGrouping();
    t->addObject(a, QStringLiteral("items"));
    um->endUndoGrouping();
    // insert
    um->beginUndoGrouping();
    ManagedObject* b = person(QStringLiteral("B"));
    b->setToOne(h, QStringLiteral("home"));
    um->endUndoGrouping();
    // Sends out what is pending, so the insertion is not still waiting when the deletion is
    // recorded. The notifications so far are then discarded, and each undo below adds exactly one,
    // at indexes 0 to 4.
    ctx->processPendingChanges();
    // delete
    um->beginUndoGrouping();
    ctx->deleteObject(a);
    um->endUndoGrouping();
    ctx->processPendingChanges();
    spy.notes.clear();

    ctx->undo();   // the delete
    EXPECT_FALSE(a->isDeleted());
    ASSERT_EQ(spy.notes.size(), 1);
    // Taking back a deletion is announced as an insertion, and the object has its last name again
    // along with its links.
    EXPECT_EQ(spy.names(0, QStringLiteral("inserted")), QStringList{QStringLiteral("A3")});
    EXPECT_TRUE(t->toManyContains(QStringLiteral("items"), a));
    EXPECT_EQ(a->toOne(QStringLiteral("home")), h);

    ctx->undo();   // the insert
    EXPECT_TRUE(b->isDeleted());
    // Undoing the group also took back B's name, so it is found by identity.
    ASSERT_EQ(spy.notes[1].value(QStringLiteral("deleted")).toList().size(), 1);
    EXPECT_EQ(ManagedObject::fromVariant(spy.notes[1].value(QStringLiteral("deleted")).toList().first()), b);
    EXPECT_EQ(namesOf(h->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("A3")});

    ctx->undo();   // to-many
    EXPECT_FALSE(a->toManyContains(QStringLiteral("tags"), t));
    ctx->undo();   // to-one
    EXPECT_EQ(a->toOne(QStringLiteral("home")), nullptr);
    EXPECT_EQ(h->toManyCount(QStringLiteral("residents")), 0);
    // The fifth undo, so its notification has index 4. The two renamings form one group and bring
    // back "A" without stopping at "A2".
    ctx->undo();   // both name changes at once
    EXPECT_EQ(a->value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    EXPECT_FALSE(um->canUndo());
    EXPECT_EQ(spy.names(4, QStringLiteral("updated")), QStringList{QStringLiteral("A")});
    EXPECT_EQ(spy.notes[4].value(QStringLiteral("updatedKeys")).toList().first().toStringList(), QStringList{QStringLiteral("name")});

    // Repeating all five steps leads to the state before the first undo: A deleted, B alive and
    // living at H. The save then has to write exactly that.
    for (int i = 0; i < 5; ++i)
        ctx->redo();
    EXPECT_EQ(a->value(QStringLiteral("name")).toString(), QStringLiteral("A3"));
    EXPECT_EQ(a->toOne(QStringLiteral("home")), nullptr);   // deleted again: relationships nullified
    EXPECT_TRUE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(b->toOne(QStringLiteral("home")), h);
    EXPECT_FALSE(um->canRedo());
    EXPECT_TRUE(save());
    reopen();
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"))), QStringList{QStringLiteral("B")});
}

TEST_F(ContextTest, UndoGroupsPerEventLoopTurnAndCanBeSwitchedOff)
{
    UndoManager* um = ctx->undoManager();
    ManagedObject* a = person(QStringLiteral("A"));
    // Insertion, first name and this change fall into the same turn of the event loop, so one undo
    // later takes back all three.
    a->setValue(QStringLiteral("A1"), QStringLiteral("name"));
    QCoreApplication::processEvents();   // ends the automatic group
    a->setValue(QStringLiteral("A2"), QStringLiteral("name"));
    // Closes the second group before registration is switched off. The imported person thus adds
    // no group, and the count stays at 2.
    QCoreApplication::processEvents();
    um->disableUndoRegistration();
    person(QStringLiteral("imported"));
    um->enableUndoRegistration();
    EXPECT_EQ(um->undoCount(), 2);
    ctx->undo();
    EXPECT_EQ(a->value(QStringLiteral("name")).toString(), QStringLiteral("A1"));
    ctx->undo();
    EXPECT_TRUE(a->isDeleted());
    EXPECT_EQ(ctx->insertedObjects().size(), 1);   // the import stays
}

TEST_F(ContextTest, FetchSeesUnsavedChangesAndCountsInSql)
{
    // The ages are 0, 10, 20, 30 and 40, so three persons match at first. Then p0 becomes 99,
    // "new" comes with 50 and p4 is deleted. The file still says otherwise, so the fetch has to
    // add p0 and "new" and leave out p4.
    for (int i = 0; i < 5; ++i)
        person(QStringLiteral("p%1").arg(i))->setValue(i * 10, QStringLiteral("age"));
    ASSERT_TRUE(save());
    EXPECT_EQ(fetch(QStringLiteral("Person"), QStringLiteral("age >= 20")).size(), 3);
    ManagedObject* p0 = fetch(QStringLiteral("Person"), QStringLiteral("name == 'p0'")).first();
    p0->setValue(99, QStringLiteral("age"));
    person(QStringLiteral("new"))->setValue(50, QStringLiteral("age"));
    ctx->deleteObject(fetch(QStringLiteral("Person"), QStringLiteral("name == 'p4'")).first());
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"), QStringLiteral("age >= 20"))),
              (QStringList{QStringLiteral("new"), QStringLiteral("p0"), QStringLiteral("p2"), QStringLiteral("p3")}));

    // By falling age the order is p0 (99), new (50), p3 (30), p2 (20), p1 (10). Skipping one and
    // taking two gives new and p3; offset and limit must therefore apply after the unsaved changes
    // are merged in.
    FetchRequest sorted(QStringLiteral("Person"));
    sorted.setSortDescriptors({SortDescriptor(QStringLiteral("age"), false)});
    sorted.setFetchLimit(2);
    sorted.setFetchOffset(1);
    EXPECT_EQ(namesOf(ctx->executeFetchRequest(sorted)), (QStringList{QStringLiteral("new"), QStringLiteral("p3")}));
    // Five saved, one inserted and one deleted make five again.
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 5);
    ASSERT_TRUE(save());

    // Counting in SQL creates no objects.
    reopen();
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 5);
    // Item is the parent entity, so its count includes the persons.
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Item"))), 5);
    EXPECT_TRUE(ctx->registeredObjects().isEmpty());
    // Fetches return faults; the first touch loads a whole batch.
    const auto all = fetch(QStringLiteral("Person"));
    ASSERT_EQ(all.size(), 5);
    EXPECT_TRUE(all[0]->isFault() && all[4]->isFault());
    EXPECT_EQ(all[0]->value(QStringLiteral("name")).toString().left(1), QStringLiteral("p"));
    EXPECT_FALSE(all[4]->isFault());
    ctx->refreshAllRegisteredObjects();
    EXPECT_TRUE(all[2]->isFault());
    // Traversal loads only what it touches.
    ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
    e->setToOne(all[1], QStringLiteral("person"));
    ASSERT_TRUE(save());
    reopen();
    ManagedObject* ev = fetch(QStringLiteral("Event")).first();
    ManagedObject* owner = ev->toOne(QStringLiteral("person"));
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->isFault());
    // The event and its person, and no other: the four remaining persons have not even been
    // registered.
    EXPECT_EQ(ctx->registeredObjects().size(), 2);
}

TEST_F(ContextTest, FaultsLoadInBatchesOnlyWhereTheyAreWalkedInOrder)
{
    for (int i = 0; i < 300; ++i)
        person(QStringLiteral("p%1").arg(i));
    ASSERT_TRUE(save());
    reopen();
    const auto all = fetch(QStringLiteral("Person"));
    ASSERT_EQ(all.size(), 300);
    const auto loaded = [&] { return std::count_if(all.begin(), all.end(), [](ManagedObject* o) { return !o->isFault(); }); };
    // Records reached at random load alone.
    for (int i : {150, 40, 220})
        EXPECT_FALSE(all[i]->value(QStringLiteral("name")).isNull());
    // Each of the three stands apart from loaded neighbours, so reading it brings nothing else
    // along.
    EXPECT_EQ(loaded(), 3);
    // A walk from the start, or on from a loaded record, loads the batch after it.
    EXPECT_FALSE(all[0]->value(QStringLiteral("name")).isNull());
    EXPECT_EQ(loaded(), 3 + ManagedObjectContext::FaultBatchSize);
    // Record 151 follows the loaded 150 and so counts as a walk. From 151 to 251 there are 101
    // records, of which 220 was loaded already. That makes 100 new ones, which is why the edge
    // lies between 251 and 252.
    EXPECT_FALSE(all[151]->value(QStringLiteral("name")).isNull());
    EXPECT_FALSE(all[251]->isFault());
    EXPECT_TRUE(all[252]->isFault());
    // Turned back into faults, they load alone again when reached at random.
    ctx->refreshAllRegisteredObjects();
    EXPECT_EQ(loaded(), 0);
    // Record 9 is a fault again by now, so 10 is no continuation of a walk and loads alone.
    EXPECT_FALSE(all[10]->value(QStringLiteral("name")).isNull());
    EXPECT_EQ(loaded(), 1);
}

TEST_F(ContextTest, ASortThroughALinkReadsTheLinkedRecordsInBatches)
{
    // Events in another order than their persons; sorted in memory by their person's name, as the
    // family list sorts by the man's name.
    for (int i = 0; i < 300; ++i)
        person(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(save());
    auto persons = fetch(QStringLiteral("Person"));
    // The fixed seed gives the same shuffled order in each run on the same library. Walking the
    // events then reaches the persons out of their own order, where loading them one at a time
    // would cost a query each.
    std::shuffle(persons.begin(), persons.end(), std::mt19937(7));
    for (ManagedObject* p : std::as_const(persons))
        ctx->insertNewObjectForEntityForName(QStringLiteral("Event"))->setToOne(p, QStringLiteral("person"));
    ASSERT_TRUE(save());
    reopen();
    int statements = 0;
    // SQLite calls this at the start of each statement on the connection. The lambda captures
    // nothing, as a plain C callback requires, and gets the counter through the context pointer.
    sqlite3_trace_v2(static_cast<SQLiteStore*>(m_stack.store)->handle(), SQLITE_TRACE_STMT,
                     [](unsigned, void* count, void*, void*) {
                         ++*static_cast<int*>(count);
                         return 0;
                     },
                     &statements);
    FetchRequest request(QStringLiteral("Event"));
    request.setSortDescriptors({SortDescriptor(QStringLiteral("person.name"), false)});
    const QList<ManagedObject*> events = ctx->executeFetchRequest(request);
    // The count is taken before the checks below, which may read from the store themselves. The
    // trace is removed next, since it points to a local variable that must not be used once the
    // test ends.
    const int read = statements;
    sqlite3_trace_v2(static_cast<SQLiteStore*>(m_stack.store)->handle(), 0, nullptr, nullptr);
    ASSERT_EQ(events.size(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(events[i]->toOne(QStringLiteral("person"))->value(QStringLiteral("name")).toString(),
                  QStringLiteral("p%1").arg(299 - i, 3, 10, QLatin1Char('0')));
    // The events and their persons, a few batches each: not a query per person.
    EXPECT_LE(read, 12) << read;
}

TEST_F(ContextTest, NotificationsOnSaveRollbackAndChangedValues)
{
    ManagedObject* a = person(QStringLiteral("A"));
    QStringList names;
    // Both observers append to one list, so it shows the order of the notifications and not just
    // that they came. The second also notes how many objects were reported as inserted, one here.
    ObserverToken will = NotificationCenter::defaultCenter().addObserver(ManagedObjectContext::WillSaveNotification, ctx,
                                                                         [&](const Notification&) { names << QStringLiteral("will"); });
    ObserverToken did = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, ctx, [&](const Notification& n) {
            names << QStringLiteral("did:%1").arg(n.userInfo.value(QStringLiteral("inserted")).toList().size());
        });
    ASSERT_TRUE(save());
    EXPECT_EQ(names, (QStringList{QStringLiteral("will"), QStringLiteral("did:1")}));
    a->setValue(QStringLiteral("B"), QStringLiteral("name"));
    EXPECT_TRUE(a->isUpdated());
    EXPECT_EQ(a->changedValues(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("B")}}));
    // After the change the object gives both sides: changedValues has the new name, the committed
    // values still have the saved one, and rollback goes back to the latter.
    EXPECT_EQ(a->committedValuesForKeys({QStringLiteral("name")}).value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    ctx->rollback();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(a->value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    // This object has no saved state to return to, so the rollback removes it. The pointer stays
    // usable and says that it is deleted.
    ManagedObject* gone = person(QStringLiteral("gone"));
    ctx->rollback();
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_TRUE(fetch(QStringLiteral("Person"), QStringLiteral("name == 'gone'")).isEmpty());
}

TEST_F(ContextTest, ChangesOfAnUnsavedInsertedObjectAreAnnouncedAsUpdates)
{
    ChangeSpy spy(ctx);
    ManagedObject* fresh = person(QStringLiteral("fresh"));
    // Inserted and changed before anything went out: both belong to one notification, as an
    // insertion with the latest name.
    fresh->setValue(QStringLiteral("still fresh"), QStringLiteral("name"));
    ctx->processPendingChanges();
    ASSERT_EQ(spy.notes.size(), 1);
    EXPECT_EQ(spy.names(0, ManagedObjectContext::InsertedObjectsKey), QStringList{QStringLiteral("still fresh")});
    EXPECT_TRUE(spy.names(0, ManagedObjectContext::UpdatedObjectsKey).isEmpty());

    // Edited after its insertion went out, before any save.
    fresh->setValue(QStringLiteral("edited"), QStringLiteral("name"));
    ctx->processPendingChanges();
    ASSERT_EQ(spy.notes.size(), 2);
    EXPECT_TRUE(spy.names(1, ManagedObjectContext::InsertedObjectsKey).isEmpty());
    EXPECT_EQ(spy.names(1, ManagedObjectContext::UpdatedObjectsKey), QStringList{QStringLiteral("edited")});
    EXPECT_EQ(spy.notes[1].value(ManagedObjectContext::UpdatedKeysKey).toList().value(0).toStringList(),
              QStringList{QStringLiteral("name")});
    // Being announced as updated is separate from the state of the record. No save has happened,
    // so it still has to be written as a new one.
    EXPECT_TRUE(fresh->isInserted());

    // Deleted before the save: announced as deleted, not as updated.
    fresh->setValue(QStringLiteral("last"), QStringLiteral("name"));
    ctx->deleteObject(fresh);
    ctx->processPendingChanges();
    ASSERT_EQ(spy.notes.size(), 3);
    EXPECT_TRUE(spy.notes[2].value(ManagedObjectContext::UpdatedObjectsKey).toList().isEmpty());
    EXPECT_EQ(spy.notes[2].value(ManagedObjectContext::DeletedObjectsKey).toList().size(), 1);
}

TEST_F(ContextTest, UndoOfACascadingDeleteBringsBackTheWholeGraph)
{
    ManagedObject* p = person(QStringLiteral("P"));
    ManagedObject* h = place(QStringLiteral("H"));
    ManagedObject* t = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    p->setToOne(h, QStringLiteral("home"));
    QList<ManagedObject*> events;
    for (int i = 0; i < 3; ++i) {
        ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
        e->setValue(QStringLiteral("e%1").arg(i), QStringLiteral("kind"));
        e->setToOne(p, QStringLiteral("person"));
        e->addObject(t, QStringLiteral("tags"));
        events << e;
    }
    ASSERT_TRUE(save());
    const QString pId = p->objectID().URIRepresentation();
    // Leaves the deletion below as the only group, so a single undo reaches it and cannot touch
    // the set-up.
    ctx->undoManager()->removeAllActions();

    ctx->undoManager()->beginUndoGrouping();
    ctx->deleteObject(p);
    ctx->undoManager()->endUndoGrouping();
    // The save between deletion and undo is the hard part of this test. The four rows, the person
    // and its three events, are gone from the file, so the undo cannot merely lift a mark but must
    // bring the objects back with values and links.
    ASSERT_TRUE(save());   // gone from the file
    ctx->undo();
    EXPECT_FALSE(p->isDeleted());
    EXPECT_EQ(p->toManyCount(QStringLiteral("events")), 3);
    EXPECT_EQ(p->toOne(QStringLiteral("home")), h);
    EXPECT_EQ(t->toManyCount(QStringLiteral("items")), 3);
    for (ManagedObject* e : events) {
        EXPECT_FALSE(e->isDeleted());
        EXPECT_TRUE(e->isInserted());   // their records went with the save, so they come back as new ones
    }
    ASSERT_TRUE(save());
    reopen();
    // The identity string taken before the deletion still finds the person, so the record came
    // back under its old key.
    ManagedObject* again = ctx->objectForURIString(pId);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toManyCount(QStringLiteral("events")), 3);
    EXPECT_EQ(again->toOne(QStringLiteral("home"))->value(QStringLiteral("name")).toString(), QStringLiteral("H"));
    EXPECT_EQ(fetch(QStringLiteral("Tag")).first()->toManyCount(QStringLiteral("items")), 3);
}

// A large graph is freed after its context has gone (the caller does not wait for it); every object
// still goes, before the application does.
TEST_F(ContextTest, LargeGraphsAreFreedAfterTheContextCloses)
{
    const int before = TestPerson::destroyed;
    // The number has to be large enough for the graph to be freed apart from the closing; a small
    // one would not show it.
    for (int i = 0; i < 60000; ++i)
        ASSERT_NE(ctx->insertNewObjectForEntityForName(QStringLiteral("Person")), nullptr);
    // The fixture's pointer is cleared before the stack closes, as it would dangle afterwards.
    ctx = nullptr;
    m_stack.close();
    // Waits for the freeing on the global pool; without it the count could be read while objects
    // are still being destroyed.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(TestPerson::destroyed - before, 60000);
}

// Rows written ahead are part of the next save and nothing before it: other connections see none of
// them, fetches and counts see every object once with its current values, later changes and deletions
// win, and a failed save or a rollback leaves the file as it was.
TEST_F(ContextTest, RowsWrittenAheadBelongToTheNextSave)
{
    // Without this ability in the store the rest of the test would say nothing about rows written
    // early.
    ASSERT_TRUE(ctx->persistentStoreCoordinator()->firstPersistentStore()->supportsWriteAhead());
    ManagedObject* home = place(QStringLiteral("Berlin"));
    ManagedObject* anna = person(QStringLiteral("Anna"));
    ManagedObject* ben = person(QStringLiteral("Ben"));
    ManagedObject* gone = person(QStringLiteral("Gone"));
    ManagedObject* tag = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    tag->setValue(QStringLiteral("t"), QStringLiteral("label"));
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();

    // Changes after the rows went ahead, and a record that never had one.
    anna->setValue(QStringLiteral("Anna Maria"), QStringLiteral("name"));
    ben->setToOne(home, QStringLiteral("home"));
    ctx->deleteObject(gone);
    ManagedObject* carl = person(QStringLiteral("Carl"));
    tag->setToMany({anna, carl}, QStringLiteral("items"));
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(true, &error)) << error.toString().toStdString();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // With no waiting time a blocked read comes back at once. This thread holds the writing side,
    // so waiting for it would gain nothing.
    sqlite3_busy_timeout(other, 0);
    sqlite3_stmt* probe = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM \"E_Person\"", -1, &probe, nullptr), SQLITE_OK);
    const int rc = sqlite3_step(probe);
    // Either the reader is kept out while the transaction writes, or it sees the file as last saved.
    if (rc == SQLITE_ROW) {
        EXPECT_EQ(sqlite3_column_int(probe, 0), 0);
    } else {
        // The low byte holds the basic result code, so extended variants of "busy" are accepted
        // too.
        EXPECT_EQ(rc & 0xff, SQLITE_BUSY);
    }
    sqlite3_finalize(probe);
    sqlite3_close(other);

    // Three names, each once: an object that exists both as a row and in memory must not be
    // counted twice, and the deleted one must not return through its row.
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"))), (QStringList{QStringLiteral("Anna Maria"), QStringLiteral("Ben"), QStringLiteral("Carl")}));
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"), QStringLiteral("name BEGINSWITH 'Anna'"))), QStringList{QStringLiteral("Anna Maria")});
    // A row with the old name may have been written ahead; the search has to judge Anna by the
    // object's current name.
    EXPECT_TRUE(fetch(QStringLiteral("Person"), QStringLiteral("name == 'Anna'")).isEmpty());
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 3);
    EXPECT_TRUE(anna->isInserted());

    ASSERT_TRUE(save());
    reopen();
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"))), (QStringList{QStringLiteral("Anna Maria"), QStringLiteral("Ben"), QStringLiteral("Carl")}));
    // Looks up the record whose link was set only after its first row went ahead, to see that the
    // later state reached the file.
    const QList<ManagedObject*> bens = fetch(QStringLiteral("Person"), QStringLiteral("name == 'Ben'"));
    ASSERT_EQ(bens.size(), 1);
    ASSERT_NE(bens[0]->toOne(QStringLiteral("home")), nullptr);
    EXPECT_EQ(bens[0]->toOne(QStringLiteral("home"))->value(QStringLiteral("name")).toString(), QStringLiteral("Berlin"));
    const QList<ManagedObject*> tags = fetch(QStringLiteral("Tag"));
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(namesOf(tags[0]->toMany(QStringLiteral("items"))), (QStringList{QStringLiteral("Anna Maria"), QStringLiteral("Carl")}));
    sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();
    sqlite3_stmt* check = nullptr;
    // The check gives the single row "ok" when tables and indexes agree. It matters here because
    // indexes may be taken away and rebuilt around the early writes.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    // Every index is back.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'E_Person' AND sql IS NOT NULL",
                                 -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(check, 0), 4);
    sqlite3_finalize(check);
}

TEST_F(ContextTest, AFailedSaveOrARollbackDropsWhatWasWrittenAhead)
{
    person(QStringLiteral("Kept"));
    ASSERT_TRUE(save());
    sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();

    // A place without its required name fails the save; everything written ahead goes with it.
    ManagedObject* unnamed = ctx->insertNewObjectForEntityForName(QStringLiteral("Place"));
    ManagedObject* anna = person(QStringLiteral("Anna"));
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(true, &error));
    EXPECT_FALSE(ctx->save(&error));
    // The count comes through the store's own connection, which would see rows of an open
    // transaction. One row therefore means that Anna's early row is really gone, not merely
    // uncommitted.
    EXPECT_EQ(personRows(), 1);
    // The changes stay; once mended, the save writes them all.
    unnamed->setValue(QStringLiteral("Named"), QStringLiteral("name"));
    ASSERT_TRUE(save());
    EXPECT_EQ(personRows(), 2);
    EXPECT_FALSE(anna->isInserted());

    // A store failure at the save: a row already holds the key of a record written at the save.
    person(QStringLiteral("Ahead"));
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    ManagedObject* late = person(QStringLiteral("Late"));
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));   // waits for the first, writes the second
    ManagedObject* last = person(QStringLiteral("Last"));
    // The test is about to use the store's connection itself, so no write may still be running on
    // it.
    ASSERT_TRUE(ctx->waitForWriteAhead());
    (void)late;
    // The key of a new object is fixed at insertion, so the test can occupy it before the save
    // gets to write that record.
    const QByteArray clash = QByteArrayLiteral("INSERT INTO \"E_Person\" (pk) VALUES (") + QByteArray::number(last->primaryKey()) + ')';
    EXPECT_EQ(sqlite3_exec(db, clash.constData(), nullptr, nullptr, nullptr), SQLITE_OK);   // same connection, same transaction
    EXPECT_FALSE(ctx->save(&error));
    // Still Kept and Anna: the planted row was part of the same transaction and went with it, as
    // did the early rows.
    EXPECT_EQ(personRows(), 2);

    // A rollback drops them too.
    person(QStringLiteral("Dropped"));
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    // The three persons of the failed save are still pending here along with "Dropped". The
    // rollback clears them all, so the save that follows has nothing to add.
    ctx->rollback();
    EXPECT_EQ(personRows(), 2);
    EXPECT_TRUE(ctx->insertedObjects().isEmpty());
    ASSERT_TRUE(save());
    reopen();
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"))), (QStringList{QStringLiteral("Anna"), QStringLiteral("Kept")}));
}

// While rows go ahead, an index of keys that come in no order is built once at the save; one whose
// keys rise row by row keeps growing. A table is judged by its own first rows, also when they come
// in a later write.
TEST_F(ContextTest, WritingAheadPutsOffOnlyIndexesOfUnorderedKeys)
{
    sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();
    ASSERT_TRUE(indexed("E_Person_a_name"));
    ASSERT_TRUE(indexed("E_Event_a_date"));
    // The numbers 0 to 149 are mixed with a fixed seed, and the names are padded to four digits.
    // Sorting by name is thus sorting by number, and the names arrive in an order that jumps
    // about.
    std::vector<int> order(150);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffle(7);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (int n : order)
        person(QStringLiteral("P%1").arg(n, 4, 10, QLatin1Char('0')));
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    EXPECT_FALSE(indexed("E_Person_a_name"));
    // No event has been written yet, so there is nothing to judge its index by and it must stay.
    EXPECT_TRUE(indexed("E_Event_a_date"));

    // The dates rise by one day per row, from 1 January to 30 May 1850. Each key goes to the end
    // of the index, which is the case where keeping it up to date is cheap.
    const QDateTime start(QDate(1850, 1, 1), QTime(0, 0), Qt::UTC);
    for (int day = 0; day < 150; ++day) {
        ManagedObject* event = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
        event->setValue(start.addDays(day), QStringLiteral("date"));
    }
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    // The second write must not bring the name index back early; that is left to the save.
    EXPECT_FALSE(indexed("E_Person_a_name"));
    EXPECT_TRUE(indexed("E_Event_a_date"));

    ASSERT_TRUE(save());
    EXPECT_TRUE(indexed("E_Person_a_name"));
    EXPECT_TRUE(indexed("E_Event_a_date"));
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    reopen();
    // A search by name after reopening checks that the rebuilt index also gives the right row.
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"), QStringLiteral("name == 'P0042'"))), QStringList{QStringLiteral("P0042")});
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Event"))), 150);
}

// Links chosen among many records in no order are put off like other keys; a look-up through one
// while rows go ahead builds it first, and reads what the rows say.
TEST_F(ContextTest, WritingAheadPutsOffUnorderedLinksUntilALookUpNeedsThem)
{
    for (int n = 0; n < 300; ++n)
        place(QStringLiteral("Place %1").arg(n));
    // The places are saved and the store reopened first, so that the early writes below concern
    // persons alone and the links point to keys that already exist.
    ASSERT_TRUE(save());
    reopen();
    QList<ManagedObject*> places = fetch(QStringLiteral("Place"));
    ASSERT_EQ(places.size(), 300);
    std::mt19937 shuffle(11);
    std::shuffle(places.begin(), places.end(), shuffle);
    // Person n lives at places[n] of the shuffled list, so the stored link keys jump about while
    // the persons' own keys rise.
    for (int n = 0; n < 300; ++n)
        person(QStringLiteral("P%1").arg(n))->setToOne(places[n], QStringLiteral("home"));
    ASSERT_TRUE(indexed("E_Person_r_home"));
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    EXPECT_FALSE(indexed("E_Person_r_home"));

    // The name is read before the object becomes a fault again, and serves to find the same place
    // after reopening.
    const QString fifth = places[5]->value(QStringLiteral("name")).toString();
    // Discards the loaded set, so the next read has to look for residents by their link in the
    // store, which is what needs the missing index.
    ctx->refreshObject(places[5], false);
    EXPECT_EQ(namesOf(places[5]->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("P5")});
    // The look-up itself has built the index, before the save.
    EXPECT_TRUE(indexed("E_Person_r_home"));
    ASSERT_TRUE(save());
    reopen();
    const QList<ManagedObject*> saved = fetch(QStringLiteral("Place"), QStringLiteral("name == %@"), {fifth});
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(namesOf(saved[0]->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("P5")});
}

// A to-many value loaded while rows are written ahead goes by the objects, not by rows they outgrew.
TEST_F(ContextTest, ToManyValuesLoadedDuringWriteAheadFollowTheObjects)
{
    place(QStringLiteral("Berlin"));
    ASSERT_TRUE(save());
    reopen();
    ManagedObject* berlin = fetch(QStringLiteral("Place")).value(0);
    ASSERT_NE(berlin, nullptr);
    ManagedObject* moved = person(QStringLiteral("Moved"));
    ManagedObject* stayed = person(QStringLiteral("Stayed"));
    // Both links are in the rows that go ahead; one of them is then removed in memory alone. The
    // store would therefore name two residents where the objects have one.
    moved->setToOne(berlin, QStringLiteral("home"));
    stayed->setToOne(berlin, QStringLiteral("home"));
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    moved->setToOne(nullptr, QStringLiteral("home"));
    // Forget the loaded value: the next read loads it from the store, whose row of "Moved" is older.
    ctx->refreshObject(berlin, false);
    EXPECT_EQ(namesOf(berlin->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("Stayed")});
    ASSERT_TRUE(save());
}

// Objects let go after their write ahead load again from the open transaction; what links to them
// before and after stays right, and the save writes everything.
TEST_F(ContextTest, ObjectsReleasedAfterWritingAheadLoadAgainAndAreSaved)
{
    ManagedObject* berlin = place(QStringLiteral("Berlin"));
    ManagedObject* anna = person(QStringLiteral("Anna"));
    anna->setToOne(berlin, QStringLiteral("home"));
    ManagedObject* tagged = person(QStringLiteral("Tagged"));
    ManagedObject* tag = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
    tag->setValue(QStringLiteral("t"), QStringLiteral("label"));
    tag->setToMany({tagged}, QStringLiteral("items"));
    ManagedObject* unnamed = ctx->insertNewObjectForEntityForName(QStringLiteral("Place"));   // the save must refuse it
    Error error;
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();
    // Ben is made after the write was handed over, so no row of his exists yet while Berlin's set
    // already holds him.
    ManagedObject* ben = person(QStringLiteral("Ben"));
    ben->setToOne(berlin, QStringLiteral("home"));
    // A write still running holds everything back.
    EXPECT_EQ(ctx->releaseWrittenAheadObjects(), 0);
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    EXPECT_GT(ctx->releaseWrittenAheadObjects(), 0);
    EXPECT_TRUE(anna->isFault());
    // Held: one linked to a record not written yet, one in a join not saved yet, one the save refuses.
    EXPECT_FALSE(berlin->isFault());
    EXPECT_FALSE(tagged->isFault());
    EXPECT_FALSE(unnamed->isFault());
    // Nothing has been saved so far, so the name can come only from the row in the open
    // transaction. The link must lead to the very same Berlin object that is still held in memory.
    EXPECT_EQ(anna->value(QStringLiteral("name")).toString(), QStringLiteral("Anna"));
    EXPECT_EQ(anna->toOne(QStringLiteral("home")), berlin);

    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    ctx->releaseWrittenAheadObjects();
    // Ben's row is written by now, so nothing holds Berlin back any longer.
    EXPECT_TRUE(berlin->isFault());
    EXPECT_TRUE(anna->isFault());   // loaded again above, let go again
    ManagedObject* carl = person(QStringLiteral("Carl"));
    carl->setToOne(berlin, QStringLiteral("home"));
    // The set is put together from two sources: Anna and Ben are found through their rows, Carl
    // exists in memory only.
    EXPECT_EQ(namesOf(berlin->toMany(QStringLiteral("residents"))),
              (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Carl")}));
    ben->setToOne(nullptr, QStringLiteral("home"));
    anna->setValue(QStringLiteral("Anna Maria"), QStringLiteral("name"));

    // The nameless place makes this save fail, at a time when several objects have been let go.
    // The next save must still write them all, with the changes made to Ben and Anna just above.
    EXPECT_FALSE(ctx->save(&error));
    unnamed->setValue(QStringLiteral("Named"), QStringLiteral("name"));
    ASSERT_TRUE(save());
    reopen();
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Person"))),
              (QStringList{QStringLiteral("Anna Maria"), QStringLiteral("Ben"), QStringLiteral("Carl"), QStringLiteral("Tagged")}));
    const QList<ManagedObject*> places = fetch(QStringLiteral("Place"), QStringLiteral("name == 'Berlin'"));
    ASSERT_EQ(places.size(), 1);
    // Anna under her new name and Carl; Ben moved out after his row had gone ahead and must not be
    // found through it.
    EXPECT_EQ(namesOf(places[0]->toMany(QStringLiteral("residents"))), (QStringList{QStringLiteral("Anna Maria"), QStringLiteral("Carl")}));
    EXPECT_EQ(namesOf(fetch(QStringLiteral("Tag")).value(0)->toMany(QStringLiteral("items"))), QStringList{QStringLiteral("Tagged")});
}

// Rows handed over while a write still runs are written after it, in the same transaction; the objects
// are let go only once both are done, and a failure of the first drops the rows queued behind it.
TEST_F(ContextTest, RowsQueuedBehindARunningWriteFollowIt)
{
    ctx->setUndoManager(nullptr);
    sqlite3* db = static_cast<SQLiteStore*>(m_stack.store)->handle();
    Error error;
    // Many rows, so that the write is likely to be still running when the next person is queued
    // behind it.
    for (int i = 0; i < 20000; ++i)
        person(QStringLiteral("P%1").arg(i));
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(true, &error)) << error.toString().toStdString();
    ManagedObject* queued = person(QStringLiteral("Queued"));
    // The 20000 persons handed over and the one just made, which counts although it has not been
    // queued yet.
    EXPECT_EQ(ctx->objectsNotLetGoSinceWritingAhead(), 20001U);
    ASSERT_TRUE(ctx->queueInsertedObjectsAhead(&error)) << error.toString().toStdString();
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    EXPECT_FALSE(ctx->isWritingAhead());
    // The number includes the queued person, so waiting has covered the second write as well as
    // the first.
    EXPECT_EQ(ctx->releaseWrittenAheadObjects(), 20001);
    EXPECT_EQ(ctx->objectsNotLetGoSinceWritingAhead(), 0U);
    ASSERT_TRUE(queued->isFault());
    EXPECT_EQ(queued->value(QStringLiteral("name")).toString(), QStringLiteral("Queued"));
    ASSERT_TRUE(save());
    EXPECT_EQ(personRows(), 20001);

    // The first write fails on a row that already holds its key (put there inside the open
    // transaction); the queued one must not write on its own.
    person(QStringLiteral("Opens"));
    // This first small write has the transaction opened, so the row planted next lies inside it
    // and disappears with it on failure.
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    ASSERT_TRUE(ctx->waitForWriteAhead(&error));
    ManagedObject* clashing = person(QStringLiteral("Clashing"));
    const QByteArray clash = QByteArrayLiteral("INSERT INTO \"E_Person\" (pk) VALUES (") + QByteArray::number(clashing->primaryKey()) + ')';
    ASSERT_EQ(sqlite3_exec(db, clash.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error));
    person(QStringLiteral("Behind"));
    // The failure is told once, by whichever call meets it: the first write may end before the queueing.
    const bool handedOver = ctx->queueInsertedObjectsAhead(&error);
    // Kept apart from the line before on purpose: joined in one expression with &&, a failed
    // queueing would skip the wait. Which of the two calls reports the error depends on timing, so
    // the check asks only that not both succeed.
    const bool written = ctx->waitForWriteAhead(&error);
    EXPECT_FALSE(handedOver && written);
    EXPECT_FALSE(ctx->isWritingAhead());
    // The number saved earlier. "Opens", the planted row and "Behind" have all gone, so the queued
    // rows were not written on their own after the failure.
    EXPECT_EQ(personRows(), 20001);
}

// Linking new objects to a record let go after its write ahead leaves the record unloaded; its to-many
// value still holds them when read, whether their rows are written by then or not, and not those moved
// away before.
TEST_F(ContextTest, LinksToRecordsLetGoAfterWritingAheadShowWhenTheirSetLoads)
{
    ctx->setUndoManager(nullptr);
    ManagedObject* berlin = place(QStringLiteral("Berlin"));
    ManagedObject* paris = place(QStringLiteral("Paris"));
    Error error;
    // A fatal assertion inside the lambda leaves the lambda alone and not the test; the assertions
    // on the faults after the first call catch that case.
    auto writeAndRelease = [&] {
        ASSERT_TRUE(ctx->writeInsertedObjectsAhead(false, &error)) << error.toString().toStdString();
        ASSERT_TRUE(ctx->waitForWriteAhead(&error));
        ctx->releaseWrittenAheadObjects();
    };
    writeAndRelease();
    ASSERT_TRUE(berlin->isFault());
    ASSERT_TRUE(paris->isFault());

    person(QStringLiteral("Anna"))->setToOne(berlin, QStringLiteral("home"));
    person(QStringLiteral("Ben"))->setToOne(berlin, QStringLiteral("home"));
    // Two links to Berlin have been made, and it is still not loaded: they are remembered beside
    // it until its set is read.
    EXPECT_TRUE(berlin->isFault());
    writeAndRelease();   // Anna's and Ben's rows now say where they live
    ManagedObject* carl = person(QStringLiteral("Carl"));
    carl->setToOne(berlin, QStringLiteral("home"));
    ManagedObject* dora = person(QStringLiteral("Dora"));
    dora->setToOne(berlin, QStringLiteral("home"));
    // Dora was linked to Berlin first, and neither link has reached a row. The remembered link has
    // to be withdrawn, or she would appear in both places.
    dora->setToOne(paris, QStringLiteral("home"));   // moved before Berlin's residents were read
    // Anna and Ben come from their rows, Carl from the remembered link. Each may appear once only.
    EXPECT_EQ(namesOf(berlin->toMany(QStringLiteral("residents"))),
              (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Carl")}));
    EXPECT_EQ(namesOf(paris->toMany(QStringLiteral("residents"))), QStringList{QStringLiteral("Dora")});
    // A later link to a loaded record goes straight into its set.
    person(QStringLiteral("Emil"))->setToOne(berlin, QStringLiteral("home"));
    // Anna, Ben, Carl and Emil.
    EXPECT_EQ(berlin->toManyCount(QStringLiteral("residents")), 4);

    ASSERT_TRUE(save());
    reopen();
    const QList<ManagedObject*> places = fetch(QStringLiteral("Place"), QStringLiteral("name == 'Berlin'"));
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(namesOf(places[0]->toMany(QStringLiteral("residents"))),
              (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Carl"), QStringLiteral("Emil")}));
}

// The links of a to-one relationship from the keys alone, as a fetch orders them; not while
// anything unsaved could make them differ.
TEST_F(ContextTest, ToOneLinksFromKeysAloneOnlyWithoutUnsavedChanges)
{
    ManagedObject* berlin = place(QStringLiteral("Berlin"));
    ManagedObject* paris = place(QStringLiteral("Paris"));
    person(QStringLiteral("Anna"))->setToOne(paris, QStringLiteral("home"));
    person(QStringLiteral("Nobody"));
    person(QStringLiteral("Ben"))->setToOne(berlin, QStringLiteral("home"));
    std::vector<std::pair<ManagedObject*, ManagedObject*>> links;
    // Nothing is saved yet, so the call refuses and leaves the output as it was.
    EXPECT_FALSE(ctx->fetchToOneLinks(QStringLiteral("Person"), QStringLiteral("home"), &links));
    EXPECT_TRUE(links.empty());
    ASSERT_TRUE(save());
    reopen();
    ASSERT_TRUE(ctx->fetchToOneLinks(QStringLiteral("Person"), QStringLiteral("home"), &links));
    for (const auto& link : links)
        EXPECT_TRUE(link.first->isFault() && link.second->isFault());
    QStringList pairs;
    for (const auto& [from, to] : links)
        pairs << from->value(QStringLiteral("name")).toString() + u'>' + to->value(QStringLiteral("name")).toString();
    // Builds the same pairs the long way, through loaded persons in fetch order. Nobody has no
    // home and appears in neither list. The lists are compared unsorted, as the order is part of
    // the promise.
    QStringList fetched;
    for (ManagedObject* p : fetch(QStringLiteral("Person")))
        if (ManagedObject* home = p->toOne(QStringLiteral("home")))
            fetched << p->value(QStringLiteral("name")).toString() + u'>' + home->value(QStringLiteral("name")).toString();
    EXPECT_EQ(pairs, fetched);
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("Anna>Paris"), QStringLiteral("Ben>Berlin")}));

    // Values and links of every record, unlinked ones too, without objects for the records read.
    reopen();
    QStringList rows;
    ASSERT_TRUE(ctx->readValuesAndLinks(QStringLiteral("Person"), {QStringLiteral("name")}, {QStringLiteral("home")},
                                        [&](const QVariantList& values, const std::vector<ManagedObject*>& linked) {
                                            ASSERT_EQ(values.size(), 1);
                                            ASSERT_EQ(linked.size(), 1u);
                                            // An unlinked record comes with a null pointer in the
                                            // place of its link, so the positions still match the
                                            // requested keys.
                                            rows << values[0].toString() + u'>'
                                                        + (linked[0] ? linked[0]->value(QStringLiteral("name")).toString()
                                                                     : QStringLiteral("-"));
                                        }));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Anna>Paris"), QStringLiteral("Nobody>-"), QStringLiteral("Ben>Berlin")}));
    // The linked places have objects and the persons read have none, which is the point of this
    // way of reading.
    for (ManagedObject* o : ctx->registeredObjects())
        EXPECT_EQ(o->entity()->name(), QStringLiteral("Place"));
    // Unknown keys and to-many keys are refused.
    EXPECT_FALSE(ctx->readValuesAndLinks(QStringLiteral("Person"), {QStringLiteral("nope")}, {}, {}));
    EXPECT_FALSE(ctx->readValuesAndLinks(QStringLiteral("Place"), {}, {QStringLiteral("residents")}, {}));

    links.clear();
    // One unsaved person without a home is enough for both calls to refuse again, though it would
    // add no link.
    person(QStringLiteral("New"));
    EXPECT_FALSE(ctx->fetchToOneLinks(QStringLiteral("Person"), QStringLiteral("home"), &links));
    EXPECT_FALSE(ctx->readValuesAndLinks(QStringLiteral("Person"), {QStringLiteral("name")}, {}, {}));
}

TEST(TextAttributeIndexTest, AWholeTableWithoutLoadingItAndWithTheContextsChanges)
{
    ASSERT_TRUE(kRegistered);
    // The two stores take different ways through build(): the SQLite store reads hashes without
    // making objects, the other loads its records. The same answers are expected from both.
    for (const QString& type : {PersistentStoreCoordinator::SQLiteStoreType, PersistentStoreCoordinator::BinaryStoreType}) {
        SCOPED_TRACE(type.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store"));
        Stack stack;
        Error error;
        ASSERT_TRUE(stack.open(path, type, &error)) << error.toString().toStdString();
        for (const char* name : {"p0", "p1", "p2", "p3", "p3"}) {
            ManagedObject* p = stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
            p->setValue(QString::fromLatin1(name), QStringLiteral("name"));
        }
        // A person without a name and a place called "p0" test the edges: the first must be found
        // under the empty text, the second never.
        stack.context->insertNewObjectForEntityForName(QStringLiteral("Person"));
        stack.context->insertNewObjectForEntityForName(QStringLiteral("Place"))->setValue(QStringLiteral("p0"), QStringLiteral("name"));
        ASSERT_TRUE(stack.context->save(&error)) << error.toString().toStdString();
        stack.close();
        ASSERT_TRUE(stack.open(path, type, &error)) << error.toString().toStdString();
        ManagedObjectContext* ctx = stack.context.get();

        // The objects a text may name, the caller's check included.
        TextAttributeIndex index;
        const auto named = [&](const QString& name) {
            QStringList out;
            for (ManagedObject* o : index.objectsWithText(name)) {
                EXPECT_EQ(o->entity()->name(), QStringLiteral("Person"));
                // Equal hashes do not prove equal texts, so the value is compared here, as users
                // of the index are expected to do.
                if (!o->isDeleted() && o->value(QStringLiteral("name")).toString() == name)
                    out << name;
            }
            return out.size();
        };
        ASSERT_TRUE(index.build(ctx, QStringLiteral("Person"), QStringLiteral("name"), &error)) << error.toString().toStdString();
        if (type == PersistentStoreCoordinator::SQLiteStoreType) {
            // No record was loaded to make it.
            EXPECT_TRUE(ctx->registeredObjects().isEmpty());
        }
        EXPECT_EQ(named(QStringLiteral("p0")), 1);
        EXPECT_EQ(named(QStringLiteral("p3")), 2);
        EXPECT_EQ(named(QString()), 1);   // nil counts as empty
        EXPECT_EQ(named(QStringLiteral("nobody")), 0);

        // A changed, a deleted and an inserted object count as they are in the context when it is made.
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name IN %@"),
                                                            {QStringList{QStringLiteral("p2"), QStringLiteral("p3")}}));
        // Sorting fixes the positions used below: index 0 is p2, and 1 and 2 are the two called
        // p3.
        request.setSortDescriptors({SortDescriptor(QStringLiteral("name"), true)});
        const QList<ManagedObject*> persons = ctx->executeFetchRequest(request);
        ASSERT_EQ(persons.size(), 3);
        persons[0]->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
        ctx->deleteObject(persons[1]);
        ctx->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("new"), QStringLiteral("name"));
        // Building again on the same index starts from an empty one, so nothing filed by the first
        // build can answer the checks that follow.
        ASSERT_TRUE(index.build(ctx, QStringLiteral("Person"), QStringLiteral("name"), &error)) << error.toString().toStdString();
        EXPECT_EQ(named(QStringLiteral("renamed")), 1);
        // Asked without the check in named(), which would hide a stale entry: the renamed person
        // must no longer be filed under its old text at all.
        EXPECT_EQ(index.objectsWithText(QStringLiteral("p2")).size(), 0);
        EXPECT_EQ(index.objectsWithText(QStringLiteral("p3")).size(), 1);
        EXPECT_EQ(named(QStringLiteral("new")), 1);
        ManagedObject* later = ctx->insertNewObjectForEntityForName(QStringLiteral("Person"));
        later->setValue(QStringLiteral("later"), QStringLiteral("name"));
        // This object came after the build, so the index knows of it only through this call.
        index.add(later, QStringLiteral("later"));
        EXPECT_EQ(index.objectsWithText(QStringLiteral("later")), QList<ManagedObject*>{later});
        // Only text attributes can be indexed.
        EXPECT_FALSE(index.build(ctx, QStringLiteral("Person"), QStringLiteral("age"), &error));
        EXPECT_FALSE(error.isNull());
        stack.close();
    }
}

// Keys on page edges, far beyond any sequence and below zero all find their object again, and a walk
// meets each object once, in key order for the paged ones.
TEST(ObjectRegistryTest, KeysOfEveryRangeFindTheirObjects)
{
    // 4095, 4096 and 4097 lie around a page edge. The next ones go far beyond a dense sequence, up
    // to and past 31 bits, and -7 is below zero.
    const std::vector<qint64> keys = {1, 4095, 4096, 4097, 10'000'000, (qint64(1) << 31) - 1, qint64(1) << 31,
                                      qint64(1) << 40, -7};
    std::vector<ManagedObject*> objects;
    // Made-up addresses, 16 bytes apart, that serve as distinct marks. They must never be
    // followed, which holds as long as the registry does nothing but store them.
    for (size_t i = 0; i < keys.size(); ++i)
        objects.push_back(reinterpret_cast<ManagedObject*>(quintptr(0x1000 + 16 * i)));
    ObjectRegistry registry;
    EXPECT_TRUE(registry.isEmpty());
    for (size_t i = 0; i < keys.size(); ++i) {
        // Indexing gives a reference to the slot for the key, which is null when the key is new,
        // and the caller fills it. The second round of indexing below must find the filled slots
        // and add none, or a walk would meet more than the keys given.
        ManagedObject*& slot = registry[keys[i]];
        EXPECT_EQ(slot, nullptr) << keys[i];
        slot = objects[i];
    }
    EXPECT_EQ(registry.size(), qsizetype(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(registry.value(keys[i]), objects[i]) << keys[i];
        EXPECT_EQ(registry[keys[i]], objects[i]) << keys[i];
    }
    for (const qint64 missing : {qint64(0), qint64(2), qint64(4098), qint64(1) << 41, qint64(-1), qint64(50'000'000)})
        EXPECT_EQ(registry.value(missing), nullptr) << missing;
    // Asking for a missing key does not make an object.
    EXPECT_EQ(registry.size(), qsizetype(keys.size()));

    std::vector<ManagedObject*> walked;
    registry.forEach([&walked](ManagedObject* o) { walked.push_back(o); });
    ASSERT_EQ(walked.size(), keys.size());
    // The first six keys, up to one less than 2 to the power of 31, are walked in rising order.
    // For the other three no order is assumed, so the whole walk is compared sorted.
    EXPECT_TRUE(std::equal(objects.begin(), objects.begin() + 6, walked.begin()));
    std::vector<ManagedObject*> sortedWalk = walked, sortedObjects = objects;
    std::sort(sortedWalk.begin(), sortedWalk.end());
    std::sort(sortedObjects.begin(), sortedObjects.end());
    EXPECT_EQ(sortedWalk, sortedObjects);

    // After clearing, the size, a look-up on a former page edge and a walk must all agree that
    // nothing is left.
    registry.clear();
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_EQ(registry.value(4096), nullptr);
    int met = 0;
    registry.forEach([&met](ManagedObject*) { ++met; });
    EXPECT_EQ(met, 0);
}
