#include "SyncTestSupport.h"

#include "model/Label.h"
#include "model/Note.h"
#include "model/PersonFact.h"
#include "sync/ManagedObjectContext_SimilaritySearch.h"
#include "sync/SyncConflictAnswerCache.h"

#include <QThread>

#include <atomic>

namespace {

class Similarity : public SyncRulesTest
{
};

// Events differ only in their dates; the required type matches with weight 1, so the date entry's
// score s shows as (1 + s) / 2.
TEST_F(Similarity, dateEntryScoresByYearsApart)
{
    const struct
    {
        const char* later;
        double score;
    } cases[] = {{"1 JAN 1900", 1.0}, {"1 JAN 1902", 0.8}, {"1 JAN 1905", 0.5}, {"1 JAN 1910", 0.0}, {"1 JAN 1950", 0.0}};
    Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* base = event(p, Birth, QStringLiteral("1 JAN 1900"));
    for (const auto& c : cases) {
        PersonEvent* other = event(p, Birth, QString::fromLatin1(c.later));
        EXPECT_NEAR(base->getSimilarity(other), (1.0 + c.score) / 2.0, 0.002) << c.later;
    }
}

TEST_F(Similarity, requiredAndEmptyPropertiesDecide)
{
    Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    // Events of different type never match, however alike the rest.
    EXPECT_EQ(event(p, Birth, QStringLiteral("1900"))->getSimilarity(event(p, Death, QStringLiteral("1900"))), 0.0f);

    // A required pointer missing on one side: 0.
    Family* f = family(p, nullptr);
    ChildRelation* a = child(f, person(QStringLiteral("C"), QStringLiteral("Berg")));
    ChildRelation* b = insert<ChildRelation>("ChildRelation");
    b->setToOne(f, QStringLiteral("family"));
    EXPECT_EQ(a->getSimilarity(b), 0.0f);

    // Only properties that are empty on both sides: 0, not a division by zero.
    EXPECT_EQ(insert<Note>("Note")->getSimilarity(insert<Note>("Note")), 0.0f);

    // Two facts of one type with different values: the type counts and matches, the value does not.
    auto* f1 = insert<PersonFact>("PersonFact");
    auto* f2 = insert<PersonFact>("PersonFact");
    for (PersonFact* fact : {f1, f2}) {
        fact->setValue(3, QStringLiteral("type"));
        fact->setToOne(p, QStringLiteral("person"));
    }
    f1->setValue(QStringLiteral("Farmer"), QStringLiteral("value"));
    f2->setValue(QStringLiteral("Miller"), QStringLiteral("value"));
    EXPECT_FLOAT_EQ(f1->getSimilarity(f2), 0.5f);
}

TEST_F(Similarity, setsDivideByTheLargerCount)
{
    Person* man = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    Person* woman = person(QStringLiteral("Dora"), QStringLiteral("Berg"), true);
    Family* two = family(man, woman);
    Family* four = family(man, woman);
    const char* dates[] = {"1901", "1905", "1910", "1920"};
    for (int i = 0; i < 4; ++i) {
        for (Family* f : {two, four}) {
            if (f == two && i >= 2)
                continue;
            auto* e = insert<FamilyEvent>("FamilyEvent");
            e->setType(i + 1);
            e->setDate(QString::fromLatin1(dates[i]));
            e->setFamily(f);
        }
    }
    // man 2 + woman 2 match; events: two perfect partners out of max(2, 4) = 4, weight 0.5.
    EXPECT_NEAR(two->getSimilarity(four), (2 + 2 + 0.5 * 2.0 / 4.0) / 4.5, 1e-5);

    // A "set" entry counts shared members: labels 1 of max(1, 2) alike.
    auto* n1 = insert<Note>("Note");
    auto* n2 = insert<Note>("Note");
    n1->setValue(QStringLiteral("same"), QStringLiteral("text"));
    n2->setValue(QStringLiteral("same"), QStringLiteral("text"));
    auto* shared = insert<Label>("Label");
    n1->addLabel(shared);
    n2->addLabel(shared);
    n2->addLabel(insert<Label>("Label"));
    EXPECT_NEAR(n1->getSimilarity(n2), (1 + 0.2 * 0.5) / 1.2, 1e-5);
}

TEST_F(Similarity, personSearchNeedsANameAndRanksBestFirst)
{
    Person* nameless = insert<Person>("Person");
    person(QStringLiteral("Karl"), QStringLiteral("Meyer"));
    EXPECT_TRUE(SimilaritySearch::searchPersonsSimilarToPerson(server(), nameless).isEmpty());

    Person* target = person(QStringLiteral("Johann"), QStringLiteral("Meier"));
    Person* close = person(QStringLiteral("Johan"), QStringLiteral("Meier"));
    person(QStringLiteral("Karl"), QStringLiteral("Schulz"));
    const QVariantList results = SimilaritySearch::searchPersonsSimilarToPerson(server(), target);
    ASSERT_EQ(results.size(), 2); // Karl Meyer shares a code, Karl Schulz none
    EXPECT_EQ(ManagedObject::fromVariant(results.first().toMap().value(QStringLiteral("Object"))), close);
    EXPECT_GE(results.at(0).toMap().value(QStringLiteral("Value")).toFloat(),
              results.at(1).toMap().value(QStringLiteral("Value")).toFloat());
}

TEST_F(Similarity, listsAreBuiltOnceWhenThreadsAskTogether)
{
    Person* a = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    Person* b = person(QStringLiteral("Anne"), QStringLiteral("Berg"));
    const float expected = a->getSimilarity(b);
    std::atomic<int> mismatches{0};
    QList<QThread*> threads;
    for (int i = 0; i < 4; ++i) {
        threads.append(QThread::create([&] {
            // The lists only: the records belong to the main thread's context.
            if (a->similarityComparisonDictionariesForProperties().size() != 14)
                ++mismatches;
        }));
        threads.last()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(a->getSimilarity(b), expected);
}

// Typed merges and the answer cache -----------------------------------------------------------

class TypedMerge : public SyncRulesTest
{
};

TEST_F(TypedMerge, emptyReceiverTakesTheOtherValueAndDifferencesAsk)
{
    ScriptedDelegate delegate([](const QVariantMap&) { return QStringLiteral("Client"); });
    Error error;
    Person* r = person(QString(), QStringLiteral("Berg"));
    Person* o = person(QString(), QString());
    r->setValue(QString(), QStringLiteral("nameMiddle"));
    // Empty receiver takes even an empty value, without asking.
    EXPECT_TRUE(r->mergeStringWithKey(QStringLiteral("firstName"), o, &delegate, &error));
    EXPECT_TRUE(r->firstName().isEmpty());
    // Only the other empty: nothing changes.
    EXPECT_TRUE(r->mergeStringWithKey(QStringLiteral("lastName"), o, &delegate, &error));
    EXPECT_EQ(r->lastName(), QStringLiteral("Berg"));
    EXPECT_TRUE(delegate.asked.isEmpty());

    o->setLastName(QStringLiteral("Burg"));
    EXPECT_TRUE(r->mergeStringWithKey(QStringLiteral("lastName"), o, &delegate, &error));
    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked.first().value(SyncedObject::TypeConflictInfoKey), QStringLiteral("Select"));
    EXPECT_EQ(delegate.asked.first().value(SyncedObject::PropertyNameConflictInfoKey), QStringLiteral("lastName"));
    EXPECT_EQ(r->lastName(), QStringLiteral("Burg"));

    // "Server" keeps the receiver's value; a failing delegate fails the merge with its error.
    ScriptedDelegate keep([](const QVariantMap&) { return QStringLiteral("Server"); });
    o->setIsFemale(true);
    EXPECT_TRUE(r->mergeBoolWithKey(QStringLiteral("isFemale"), o, &keep, &error));
    EXPECT_FALSE(r->isFemale());
    ScriptedDelegate failing;
    failing.failWith = Error(QStringLiteral("Test"), 7, QStringLiteral("cancelled"));
    EXPECT_FALSE(r->mergeBoolWithKey(QStringLiteral("isFemale"), o, &failing, &error));
    EXPECT_EQ(error.code(), 7);
}

TEST_F(TypedMerge, answerCacheAsksOnceAndRefusesRepeatedSelections)
{
    int questions = 0;
    QString next = QStringLiteral("Client");
    SyncConflictAnswerCache cache([&](const QVariantMap& info, QString* answer) {
        ++questions;
        EXPECT_TRUE(info.contains(SyncedObject::ObjectIDConflictInfoKey));
        *answer = next;
        return true;
    });
    Person* p = person(QStringLiteral("A"), QStringLiteral("B"));
    const auto info = [](const QString& type, const QString& description) {
        return QVariantMap{{SyncedObject::TypeConflictInfoKey, type},
                           {SyncedObject::DescriptionConflictInfoKey, description},
                           {SyncedObject::ServerStateConflictInfoKey, QStringLiteral("<html>s</html>")},
                           {SyncedObject::ClientStateConflictInfoKey, QStringLiteral("<html>c</html>")}};
    };
    QString answer;
    Error error;
    ASSERT_TRUE(cache.syncedObject(p, info(QStringLiteral("Select"), QStringLiteral("d")), &answer, &error));
    EXPECT_EQ(answer, QStringLiteral("Client"));
    EXPECT_FALSE(cache.syncedObject(p, info(QStringLiteral("Select"), QStringLiteral("d")), &answer, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("DatabaseSyncManager"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("conflict appeared twice"));

    next = QStringLiteral("Both");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cache.syncedObject(p, info(QStringLiteral("SelectOrBoth"), QStringLiteral("d")), &answer, &error));
    next = QStringLiteral("DontMerge");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cache.syncedObject(p, info(QStringLiteral("MergeQuestion"), QStringLiteral("d")), &answer, &error));
    EXPECT_EQ(answer, QStringLiteral("DontMerge"));
    EXPECT_EQ(questions, 3);

    // Another object makes another question.
    ASSERT_TRUE(cache.syncedObject(person(QStringLiteral("C"), QStringLiteral("D")),
                                   info(QStringLiteral("MergeQuestion"), QStringLiteral("d")), &answer, &error));
    EXPECT_EQ(questions, 4);

    QVariantMap incomplete = info(QStringLiteral("Select"), QStringLiteral("x"));
    incomplete.remove(SyncedObject::ServerStateConflictInfoKey);
    EXPECT_FALSE(cache.syncedObject(p, incomplete, &answer, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("object conflict info doesn't contain ServerStateConflictInfoKey"));

    SyncConflictAnswerCache cancelled([](const QVariantMap&, QString*) { return false; });
    EXPECT_FALSE(cancelled.syncedObject(p, info(QStringLiteral("Select"), QStringLiteral("d")), &answer, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to report Conflict."));
}

} // namespace
