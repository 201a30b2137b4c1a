/*
 * Writes a large object graph to a store, closes it, opens it again and checks that object IDs,
 * attribute values and relationships come back unchanged. The test is parameterized by store type,
 * and both the writing and the reading stack use the same path in a temporary directory. Each
 * value is computed from the loop index, so the reading half recomputes what it expects instead of
 * keeping a copy. Changing a formula in the writing loop therefore means changing the matching
 * check below.
 */
#include "ObjectStoreTestSupport.h"

#include "objectstore/UndoManager.h"

#include <QTemporaryDir>

#include <TestSupport.h>
#include <gtest/gtest.h>

using namespace ObjectStoreTest;

namespace {

// Without a sort key the order of the result is unspecified, so callers that index into it pass
// one. A fetch error is recorded as a test failure, but the result is still returned and the
// caller goes on.
QList<ManagedObject*> fetchAll(ManagedObjectContext* context, const QString& entity, const QString& sortKey = {})
{
    FetchRequest request(entity);
    if (!sortKey.isEmpty())
        request.setSortDescriptors({SortDescriptor(sortKey)});
    Error error;
    auto result = context->executeFetchRequest(request, &error);
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
    return result;
}

// The parameter is the store type name, handed to Stack::open through type().
class RoundTrip : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store"));
    }
    QString type() const { return QString::fromLatin1(GetParam()); }
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

// Many objects with every attribute type, to-one, to-many and many-to-many (to an abstract entity)
// survive save, close and reopen with the same IDs, values and relationships; nil stays apart from "".
TEST_P(RoundTrip, TenThousandObjectsSurviveReopen)
{
    constexpr int kPersons = 10000;
    QStringList ids;
    // Lies before 1970 and carries milliseconds, so a format that kept only whole seconds or
    // unsigned times would fail the comparison.
    const QDateTime when(QDate(1901, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    {
        // The inner scope destroys this stack before the second one opens the same path, so the
        // values read later come from the file and not from live objects.
        Stack stack;
        Error error;
        ASSERT_TRUE(stack.open(m_path, type(), &error)) << error.toString().toStdString();
        auto* ctx = stack.context.get();
        // Keeps the undo manager from recording every insert and change of this bulk load.
        ctx->undoManager()->disableUndoRegistration();
        ManagedObject* place = ctx->insertNewObjectForEntityForName(QStringLiteral("Place"));
        place->setValue(QStringLiteral("Bern"), QStringLiteral("name"));
        ManagedObject* tag = ctx->insertNewObjectForEntityForName(QStringLiteral("Tag"));
        tag->setValue(QStringLiteral("t"), QStringLiteral("label"));
        for (int i = 0; i < kPersons; ++i) {
            ManagedObject* p = ctx->insertNewObjectForEntityForName(QStringLiteral("Person"));
            // Padding to five digits makes name order equal to insertion order: P00002 sorts
            // before P00010, whereas P10 would sort before P2. The reading half relies on this to
            // match persons[i] with ids[i].
            p->setValue(QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("name"));
            if (i % 2) {
                p->setValue(QVariant(), QStringLiteral("note"));   // nil; even ones keep ""
                p->setValue(QVariant(), QStringLiteral("title"));
            } else {
                p->setValue(QStringLiteral("T"), QStringLiteral("title"));
            }
            p->setValue(qint16(i % 30000), QStringLiteral("age"));
            // Needs more than 32 bits from i = 1 on, where it is 8589934592.
            p->setValue(qint64(i) << 33, QStringLiteral("big"));
            // Stays above the largest signed 64-bit value, so it survives only if the store keeps
            // all 64 bits and the reader treats them as unsigned.
            p->setValue(quint64(18446744073709551615ull) - quint64(i), QStringLiteral("flags"));
            p->setValue(i / 3.0, QStringLiteral("ratio"));
            p->setValue(float(i) / 8.0f, QStringLiteral("score"));
            p->setValue(i % 3 == 0, QStringLiteral("alive"));
            // The length runs from 0 to 4, so every fifth photo is empty but not nil. The fill
            // byte is the low byte of i; at i = 256 the photo is a single zero byte, which a store
            // treating it as C text would lose.
            p->setValue(QByteArray(i % 5, char(i)), QStringLiteral("photo"));
            p->setValue(when.addSecs(i), QStringLiteral("created"));
            if (i % 100 == 0)
                p->setToOne(place, QStringLiteral("home"));
            if (i % 1000 == 0)
                p->addObject(tag, QStringLiteral("tags"));
            if (i % 10 == 0) {
                ManagedObject* e = ctx->insertNewObjectForEntityForName(QStringLiteral("Event"));
                e->setValue(QStringLiteral("birth"), QStringLiteral("kind"));
                e->setToOne(p, QStringLiteral("person"));
                e->addObject(tag, QStringLiteral("tags"));
            }
            // Taken before the save, so the later comparisons also show that saving does not
            // change an ID.
            ids.append(p->objectID().URIRepresentation());
        }
        ASSERT_TRUE(ctx->save(&error)) << error.toString().toStdString();
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_EQ(ids.first(), fetchAll(ctx, QStringLiteral("Person"), QStringLiteral("name")).first()->objectID().URIRepresentation());
    }
    Stack stack;
    Error error;
    ASSERT_TRUE(stack.open(m_path, type(), &error)) << error.toString().toStdString();
    auto* ctx = stack.context.get();
    const auto persons = fetchAll(ctx, QStringLiteral("Person"), QStringLiteral("name"));
    ASSERT_EQ(persons.size(), kPersons);
    for (int i = 0; i < kPersons; ++i) {
        ManagedObject* p = persons[i];
        // Fatal, because once the order is off each later value check would fail as well.
        ASSERT_EQ(p->objectID().URIRepresentation(), ids[i]);
        // Looking up the ID must give the very same object as the fetch, not a second copy.
        EXPECT_EQ(ctx->objectForURIString(ids[i]), p);
        // The step is odd, so the samples 0, 997, 1994 and so on alternate between even and odd
        // persons and cover both the nil and the non-nil branch.
        if (i % 997 != 0)
            continue;   // a sample of the values is enough
        EXPECT_EQ(p->value(QStringLiteral("note")).isValid(), i % 2 == 0);
        if (i % 2 == 0) {
            // An empty and a null QString compare equal, so this alone could not tell "" from nil;
            // the isValid check above does that.
            EXPECT_EQ(p->value(QStringLiteral("note")).toString(), QString());
        }
        EXPECT_EQ(p->value(QStringLiteral("age")), QVariant::fromValue(qint16(i % 30000)));
        EXPECT_EQ(p->value(QStringLiteral("big")).toLongLong(), qint64(i) << 33);
        EXPECT_EQ(p->value(QStringLiteral("flags")).toULongLong(), quint64(18446744073709551615ull) - quint64(i));
        EXPECT_DOUBLE_EQ(p->value(QStringLiteral("ratio")).toDouble(), i / 3.0);
        EXPECT_FLOAT_EQ(p->value(QStringLiteral("score")).toFloat(), float(i) / 8.0f);
        EXPECT_EQ(p->value(QStringLiteral("alive")).toBool(), i % 3 == 0);
        EXPECT_EQ(p->value(QStringLiteral("photo")).toByteArray(), QByteArray(i % 5, char(i)));
        EXPECT_TRUE(p->value(QStringLiteral("photo")).isValid());
        EXPECT_EQ(p->value(QStringLiteral("created")).toDateTime(), when.addSecs(i));
        // No line of this test sets count32, so this checks a value that was never assigned.
        EXPECT_EQ(p->value(QStringLiteral("count32")).toInt(), 7);
        EXPECT_EQ(p->value(QStringLiteral("title")).isValid(), i % 2 == 0);
    }
    const auto places = fetchAll(ctx, QStringLiteral("Place"));
    ASSERT_EQ(places.size(), 1);
    // The writing half set only home, person and tags, so residents, events and items are read
    // here from the opposite side. Persons 0, 100, 200 and so on give 100 residents.
    EXPECT_EQ(places[0]->toManyCount(QStringLiteral("residents")), kPersons / 100);
    EXPECT_EQ(persons[100]->toOne(QStringLiteral("home")), places[0]);
    EXPECT_EQ(persons[101]->toOne(QStringLiteral("home")), nullptr);
    const auto tags = fetchAll(ctx, QStringLiteral("Tag"));
    ASSERT_EQ(tags.size(), 1);
    // Many-to-many to the abstract Item: persons and events together.
    EXPECT_EQ(tags[0]->toManyCount(QStringLiteral("items")), kPersons / 1000 + kPersons / 10);
    // Person 2000 is a multiple of 1000 and so has the tag; person 30 below is a multiple of 10
    // and so has one event.
    EXPECT_TRUE(persons[2000]->toManyContains(QStringLiteral("tags"), tags[0]));
    ASSERT_EQ(persons[30]->toManyCount(QStringLiteral("events")), 1);
    ManagedObject* event = persons[30]->toMany(QStringLiteral("events")).first();
    EXPECT_EQ(event->toOne(QStringLiteral("person")), persons[30]);
    EXPECT_TRUE(event->toManyContains(QStringLiteral("tags"), tags[0]));
    // Fetching the abstract entity must return its concrete kinds together: 10000 persons and 1000
    // events.
    EXPECT_EQ(fetchAll(ctx, QStringLiteral("Item")).size(), kPersons + kPersons / 10);
}

INSTANTIATE_TEST_SUITE_P(StoreTypes, RoundTrip, ::testing::Values("SQLite", "Binary"));
