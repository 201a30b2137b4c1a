/*
 * Checks that fetching persons from a SQLite store by predicate or sort order agrees with
 * evaluating the same predicate or sort descriptors in memory. The fixture fills a new store from
 * a table of awkward rows and saves it, so each test starts from the same 15 persons. A second
 * table of predicates is then run both ways, once on saved data and once with unsaved edits
 * pending in the context. Further tests cover literal values, sort orders and predicates that name
 * objects. In these comparisons the in-memory result is the reference, so a new case needs no list
 * of expected rows.
 */
#include "ObjectStoreTestSupport.h"

#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/PredicateSqlCompiler.h"

#include <QTemporaryDir>

#include <TestSupport.h>
#include <gtest/gtest.h>

using namespace ObjectStoreTest;

namespace {

// One person to insert. The sentinels exist because a plain struct cannot hold nil; SetUp turns
// them into invalid variants.
struct Row
{
    const char* name;   // nullptr = nil
    int age;            // -1 = nil
    bool alive;
};

// Near matches sit side by side: "axb" would also match "a_b" if the underscore acted as a
// wildcard, and "" stands next to nil. The index matters, since SetUp derives relationships from
// it and one test reads row 8 by number, so new rows belong at the end. Ages must stay distinct
// because tests sort by age and then pick persons by position.
const Row kRows[] = {
    {"Anna", 30, true},         {"anna", 31, false},     {"Änne", 45, true},        {"Bob", 12, true},
    {"O'Brien", 50, false},     {"100%", 7, true},       {"a_b", 8, true},          {"axb", 9, false},
    {"x'; DROP TABLE \"E_Person\"; --", 60, true},       {"", 0, false},            {nullptr, -1, true},
    {"Zoë", 22, false},         {"zoe", 23, true},       {"back\\slash", 24, true}, {"*star?", 25, false},
};

// The args fill the placeholders of format in order. The compiles flag is what
// PredicateSqlCompiler::compile must return; a case marked false is still fetched and compared
// like the others.
struct Case
{
    const char* format;
    QVariantList args;
    bool compiles;
};

// Several cases aim at nil, where SQL and predicates differ. For NOT (age < 10) the person without
// an age counts, because nil < 10 is false and NOT makes it true, so 11 of 15 match; plain SQL
// would yield NULL for that row and drop it. Likewise NOT (home.name IN {'H', 'X'}) must keep the
// ten persons without a home. A simple range such as age > 20 AND age <= 45 selects seven rows.
const Case kCases[] = {
    {"name == 'Anna'", {}, true},
    {"name != 'Anna'", {}, true},
    {"name == nil", {}, true},
    {"name != NULL", {}, true},
    {"name == ''", {}, true},
    {"age > 20 AND age <= 45", {}, true},
    {"NOT (age < 10)", {}, true},
    {"age == nil OR alive == NO", {}, true},
    {"alive == YES", {}, true},
    {"alive == 1", {}, true},
    {"age IN {7, 8, 99}", {}, true},
    {"name IN %@", {QVariant(QStringList{QStringLiteral("Bob"), QStringLiteral("zoe")})}, true},
    {"age BETWEEN {20, 30}", {}, true},
    {"name ==[c] 'ANNA'", {}, true},
    {"name ==[cd] 'anne'", {}, true},
    {"name BEGINSWITH 'a'", {}, true},
    {"name BEGINSWITH[c] 'a'", {}, true},
    {"name CONTAINS[cd] 'E'", {}, true},
    {"name ENDSWITH 'b'", {}, true},
    {"name LIKE 'a?b'", {}, true},
    {"name LIKE[c] '*N*'", {}, true},
    {"name LIKE '\\\\*star*'", {}, true},
    {"name MATCHES '[A-Z].*'", {}, true},
    {"name < 'b'", {}, true},
    {"name == %@", {QStringLiteral("O'Brien")}, true},
    {"name == %@", {QStringLiteral("100%")}, true},
    {"name == %@", {QStringLiteral("a_b")}, true},
    {"name == %@", {QStringLiteral("x'; DROP TABLE \"E_Person\"; --")}, true},
    {"name CONTAINS %@", {QStringLiteral("%")}, true},
    {"name CONTAINS %@", {QStringLiteral("_")}, true},
    {"name BEGINSWITH %@", {QStringLiteral("x'")}, true},
    {"name LIKE %@", {QStringLiteral("a_b")}, true},
    {"%K == %d", {QStringLiteral("age"), 50}, true},
    {"TRUEPREDICATE", {}, true},
    {"FALSEPREDICATE", {}, true},
    {"age > %f", {22.5}, true},
    {"events.@count > 0", {}, true},
    {"events.@count == 0 AND tags.@count == 0", {}, true},
    {"NOT (events.@count >= 1)", {}, true},
    // Not compiled: ANY, longer key paths; evaluated in memory.
    {"events.@count IN {0, 1}", {}, false},
    {"ANY events.kind == 'birth'", {}, false},
    // Through one to-one relationship: a sub-select, with nil for records without one.
    {"home.name == 'H'", {}, true},
    {"home.name != 'H'", {}, true},
    {"home.name == nil", {}, true},
    {"home.name BEGINSWITH[c] 'h' AND age > 10", {}, true},
    {"NOT (home.name IN {'H', 'X'})", {}, true},
    {"home == nil", {}, true},
};

// Owns the temporary directory, the open store and the sample persons. GoogleTest builds a new
// fixture for each test, so edits made in one test do not reach another.
class PredicateSql : public ::testing::Test
{
protected:
    // A fatal assertion in here keeps the test body from running, so the tests may use ctx without
    // checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Error error;
        ASSERT_TRUE(m_stack.open(m_dir.filePath(QStringLiteral("store")), PersistentStoreCoordinator::SQLiteStoreType, &error))
            << error.toString().toStdString();
        ctx = m_stack.context.get();
        // A single place is shared by all persons that have a home, so renaming it later affects
        // each of them at once.
        ManagedObject* home = ctx->insertNewObjectForEntityForName(QStringLiteral("Place"));
        home->setValue(QStringLiteral("H"), QStringLiteral("name"));
        int i = 0;
        for (const Row& r : kRows) {
            ManagedObject* p = ctx->insertNewObjectForEntityForName(QStringLiteral("Person"));
            // The null check keeps nil apart from the empty string: an invalid QVariant means nil,
            // while QString::fromUtf8 on a null pointer would still give a valid variant holding a
            // string.
            p->setValue(r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant(), QStringLiteral("name"));
            p->setValue(r.age < 0 ? QVariant() : QVariant(r.age), QStringLiteral("age"));
            p->setValue(r.alive, QStringLiteral("alive"));
            // Persons 0, 3, 6, 9 and 12 get the home, and persons 0, 4, 8 and 12 get one event
            // below. The two steps differ so that persons with both, with just one and with
            // neither occur.
            if (i % 3 == 0)
                p->setToOne(home, QStringLiteral("home"));
            if (i % 4 == 0) {
                ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
                e->setValue(QStringLiteral("birth"), QStringLiteral("kind"));
                e->setToOne(p, QStringLiteral("person"));
            }
            ++i;
        }
        // Saving puts the rows into the store; without it the "saved" phase would see nothing but
        // pending inserts.
        ASSERT_TRUE(ctx->save(&error)) << error.toString().toStdString();
    }

    // Every case: the fetch (SQL where it compiles) and plain evaluation over all live persons agree.
    void checkAll(const char* phase)
    {
        const ManagedObjectPredicateAccess access;
        FetchRequest all(QStringLiteral("Person"));
        // Fetched once without a predicate and reused for each case. Later pointer comparisons
        // rely on the context returning the same object for the same record.
        const auto persons = ctx->executeFetchRequest(all);
        for (const Case& c : kCases) {
            Error error;
            PredicatePtr predicate = Predicate::predicateWithFormat(QString::fromUtf8(c.format), c.args, &error);
            ASSERT_TRUE(predicate) << c.format << ": " << error.toString().toStdString();
            CompiledPredicate compiled;
            // Checked on its own because a predicate that stops compiling would still fetch the
            // right rows by way of memory, and the comparisons below would not notice.
            EXPECT_EQ(PredicateSqlCompiler::compile(*predicate, ctx->managedObjectModel()->entityNamed(QStringLiteral("Person")), &compiled),
                      c.compiles)
                << c.format;
            // The reference set: each person is tested by the predicate itself, with no SQL
            // involved.
            QSet<ManagedObject*> expected;
            for (ManagedObject* p : persons)
                if (predicate->evaluateWithObject(p->variant(), access))
                    expected.insert(p);
            FetchRequest request(QStringLiteral("Person"));
            request.setPredicate(predicate);
            const auto fetched = ctx->executeFetchRequest(request, &error);
            ASSERT_TRUE(error.isNull()) << c.format << ": " << error.toString().toStdString();
            // The set comparison ignores order and would also hide a person returned twice, so the
            // size is compared next. The count request is checked too, since it must agree without
            // handing out objects.
            EXPECT_EQ(QSet<ManagedObject*>(fetched.begin(), fetched.end()), expected) << phase << ": " << c.format;
            EXPECT_EQ(fetched.size(), expected.size()) << phase << ": " << c.format;
            EXPECT_EQ(ctx->countForFetchRequest(request), expected.size()) << phase << ": " << c.format;
        }
    }

    // Members are destroyed in reverse order, so the stack lets go of its store before the
    // directory is removed. The ctx pointer is borrowed from m_stack and is valid only while the
    // stack is open.
    QTemporaryDir m_dir;
    Stack m_stack;
    ManagedObjectContext* ctx = nullptr;
};

} // namespace

TEST_F(PredicateSql, SqlAndMemoryAgreeOnSavedData)
{
    checkAll("saved");
}

TEST_F(PredicateSql, SqlAndMemoryAgreeWithUnsavedChanges)
{
    // Sorting by age gives fixed positions to edit. Nothing below is saved, so the store still
    // holds the old values and each fetch has to take the context's changes into account.
    FetchRequest request(QStringLiteral("Person"));
    request.setSortDescriptors({SortDescriptor(QStringLiteral("age"))});
    const auto persons = ctx->executeFetchRequest(request);
    persons[1]->setValue(QStringLiteral("Anna"), QStringLiteral("name"));   // now matches name == 'Anna'
    persons[5]->setValue(QVariant(), QStringLiteral("age"));
    persons[6]->setValue(QStringLiteral("100%"), QStringLiteral("name"));
    // The store still has this row, but a fetch must no longer return it.
    ctx->deleteObject(persons[7]);
    // A changed destination must count although no person changed for it.
    ctx->executeFetchRequest(FetchRequest(QStringLiteral("Place"))).first()->setValue(QStringLiteral("Hx"), QStringLiteral("name"));
    // Exists in the context alone and shares its name with a saved row, so name == 'a_b' now has
    // to find two persons, one of them without a row in the store.
    ManagedObject* added = ctx->insertNewObjectForEntityForName(QStringLiteral("Person"));
    added->setValue(QStringLiteral("a_b"), QStringLiteral("name"));
    added->setValue(44, QStringLiteral("age"));
    checkAll("unsaved");
}

TEST_F(PredicateSql, LiteralValuesMatchOnlyThemselves)
{
    // Row 8 is the name that contains a quote and SQL text.
    const QString hostile = QString::fromUtf8(kRows[8].name);
    for (const QString& value : {QStringLiteral("O'Brien"), QStringLiteral("100%"), QStringLiteral("a_b"), hostile}) {
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name == %@"), {value}));
        const auto result = ctx->executeFetchRequest(request);
        // Exactly one match shows that the value was compared as it stands. If "a_b" were treated
        // as a pattern, "axb" would match as well and the size would be 2.
        ASSERT_EQ(result.size(), 1) << value.toStdString();
        EXPECT_EQ(result.first()->value(QStringLiteral("name")).toString(), value);
    }
    // The table is still there after the hostile text went through.
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), qint64(std::size(kRows)));
}

TEST_F(PredicateSql, SortsAgreeWithSortDescriptors)
{
    const ManagedObjectPredicateAccess access;
    // Covers plain, case-insensitive and localized comparison, descending order, two keys, and a
    // key read through a relationship.
    const QList<QList<SortDescriptor>> orders = {
        {SortDescriptor(QStringLiteral("name"))},
        {SortDescriptor(QStringLiteral("name"), false, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)},
        {SortDescriptor(QStringLiteral("name"), true, SortDescriptor::Selector::LocalizedCompare)},
        {SortDescriptor(QStringLiteral("name"), true, SortDescriptor::Selector::LocalizedStandardCompare)},
        {SortDescriptor(QStringLiteral("alive")), SortDescriptor(QStringLiteral("age"), false)},
        {SortDescriptor(QStringLiteral("home.name")), SortDescriptor(QStringLiteral("name"), true, SortDescriptor::Selector::CaseInsensitiveCompare)},
    };
    for (const auto& order : orders) {
        FetchRequest request(QStringLiteral("Person"));
        request.setSortDescriptors(order);
        const auto sorted = ctx->executeFetchRequest(request);
        // Guards against rows lost by sorting: the ten persons without a home must still appear
        // when the key is home.name.
        ASSERT_EQ(sorted.size(), qsizetype(std::size(kRows)));
        // Compares each neighbouring pair with the in-memory rule. Zero is allowed because persons
        // with equal keys may come in either order.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            EXPECT_LE(SortDescriptor::compareObjects(sorted[i - 1]->variant(), sorted[i]->variant(), order, access), 0)
                << order.first().toString().toStdString() << " at " << i;
    }
}

TEST_F(PredicateSql, ObjectsAndSelfCompileToKeys)
{
    const auto places = ctx->executeFetchRequest(FetchRequest(QStringLiteral("Place")));
    ASSERT_EQ(places.size(), 1);
    FetchRequest sorted(QStringLiteral("Person"));
    sorted.setSortDescriptors({SortDescriptor(QStringLiteral("age"))});
    const auto persons = ctx->executeFetchRequest(sorted);
    ManagedObject* moved = persons[1];
    moved->setToOne(places[0], QStringLiteral("home"));   // unsaved: must count too
    struct ObjectCase
    {
        QString format;
        QVariantList args;
    };
    // The last case joins both kinds of test: the moved person has the home, if only in memory,
    // yet must be left out because the SELF part excludes it.
    const QList<ObjectCase> cases = {
        {QStringLiteral("home == %@"), {places[0]->variant()}},
        {QStringLiteral("home != %@"), {places[0]->variant()}},
        {QStringLiteral("SELF == %@"), {persons[3]->variant()}},
        {QStringLiteral("SELF IN %@"), {QVariantList{persons[0]->variant(), persons[4]->variant(), moved->variant()}}},
        {QStringLiteral("NOT (SELF IN %@) AND home == %@"), {QVariantList{moved->variant()}, places[0]->variant()}},
    };
    const ManagedObjectPredicateAccess access;
    const EntityDescription* person = ctx->managedObjectModel()->entityNamed(QStringLiteral("Person"));
    for (const ObjectCase& c : cases) {
        PredicatePtr predicate = Predicate::predicateWithFormat(c.format, c.args);
        ASSERT_TRUE(predicate) << c.format.toStdString();
        CompiledPredicate compiled;
        EXPECT_TRUE(PredicateSqlCompiler::compile(*predicate, person, &compiled)) << c.format.toStdString();
        QSet<ManagedObject*> expected;
        for (ManagedObject* p : persons)
            if (predicate->evaluateWithObject(p->variant(), access))
                expected.insert(p);
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(predicate);
        const auto fetched = ctx->executeFetchRequest(request);
        EXPECT_EQ(QSet<ManagedObject*>(fetched.begin(), fetched.end()), expected) << c.format.toStdString();
        // Two empty sets would agree without proving anything, so each case must match at least
        // one person.
        EXPECT_FALSE(expected.isEmpty()) << c.format.toStdString();
    }
}
