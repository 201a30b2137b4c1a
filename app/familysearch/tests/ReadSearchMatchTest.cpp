/*
 * Runs the jobs that read, search and match persons against a fake FamilySearch service and checks
 * what they send and report. A test fills in a job, queues it on a coordinator that points at the
 * fake, and waits for the callbacks its delegate records. It then compares three things: the list
 * of callbacks, the requests the fake received, and the results the job holds. The fake's request
 * log and the coordinator's restrictions, contingents and cached answers last for a whole test, so
 * steps that count requests depend on what ran before them. A local database is opened only when a
 * test needs a Person or Family.
 */
#include "FamilySearchTestSupport.h"

#include "familysearch/FamilySearchPersonMatchJob.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/FamilySearchSearchPersonsJob.h"
#include "foundation/Paths.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds one fake service and one coordinator per test. Tests that need a fresh quota replace the
// coordinator; tests that need a fresh request log clear it on the fake's server.
class ReadSearchMatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service must be running before its base URL is handed to the coordinator below. A
        // failed start ends SetUp here and the test body is skipped.
        ASSERT_TRUE(m_fake.start());
        // P1 to P30 exist on the service in every test, so ids such as P4 or P29 need no setup of
        // their own.
        for (int i = 1; i <= 30; ++i) {
            FakeOnlinePerson p;
            p.id = QStringLiteral("P%1").arg(i);
            p.givenNames = {QStringLiteral("Given%1").arg(i)};
            p.familyName = QStringLiteral("Berg");
            m_fake.addPerson(p);
        }
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_fake.baseURL()));
    }
    void TearDown() override
    {
        // The coordinator goes first, while the database and the fake service still exist. The
        // package is closed next, before its directory is removed along with m_dir.
        m_coordinator.reset();
        m_package.reset();
        // m_dir is set only by context(), so a test without a database leaves the temporary root
        // as it was.
        if (m_dir)
            Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context()
    {
        // Opened on first use and kept for the rest of the test, so all persons and families made
        // by one test share one context.
        if (!m_package) {
            m_dir = std::make_unique<QTemporaryDir>();
            // The temporary root is moved into the test's own directory before the package is
            // created, so it is already in force when the package opens.
            QDir().mkpath(m_dir->filePath(QStringLiteral("tmp")));
            Paths::setTemporaryRootForTesting(m_dir->filePath(QStringLiteral("tmp")));
            m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("match.gnrpkg"))));
            const auto error = m_package->open();
            // A failed open is recorded but does not stop the test, because ASSERT cannot be used
            // in a function that returns a value.
            EXPECT_FALSE(error);
        }
        return m_package->managedObjectContext();
    }
    Person* person(const QString& first, const QString& last = QStringLiteral("Meier"))
    {
        // The object is inserted into the context but not saved here; the jobs are given persons
        // in this state.
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(last);
        return p;
    }
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        // Either parent may be null, which leaves that side of the family unset. The one-parent
        // cases of the match test rely on this.
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }
    // Queues the job and waits for `count` callbacks.
    void run(const std::shared_ptr<BaseFamilySearchJob>& job, RecordingDelegate& delegate, int count = 1)
    {
        // The count is the delegate's total, not the number of new callbacks: the paging test
        // waits for 1 here and then for 2 after asking for the second page. A time-out is recorded
        // as a failure, but the caller carries on.
        m_coordinator->addJobToQueAndStartWhenReady(job);
        EXPECT_TRUE(delegate.waitFor(count));
    }
    QList<TestSupport::HttpRequest> familyTreeRequests() const
    {
        QList<TestSupport::HttpRequest> found;
        for (const auto& r : m_fake.requests()) {
            // Requests for the service's properties are left out, so a test that lists paths sees
            // only the reads of records.
            if (r.path.startsWith(QLatin1String("/familytree/v2/")) && !r.path.endsWith(QLatin1String("properties")))
                found.append(r);
        }
        return found;
    }
    static QMap<QString, QString> items(const TestSupport::HttpRequest& request)
    {
        // The map sorts its keys, which lets a test compare keys() with a sorted list. A key sent
        // twice would keep only its last value.
        QMap<QString, QString> map;
        for (const auto& [k, v] : request.queryItems)
            map.insert(k, v);
        return map;
    }
    static QStringList ids(const QList<QVariantMap>& persons)
    {
        // Keeps the order of the dictionaries. One without an id adds an empty string, so it still
        // shows up in a comparison.
        QStringList list;
        for (const auto& p : persons)
            list << p.value(QStringLiteral("id")).toString();
        return list;
    }

    FakeFamilySearchService m_fake;
    // Declared after the fake service and therefore destroyed before it, even if TearDown did not
    // reset it.
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
    // Null until context() is first called; TearDown uses that to tell whether a database was
    // opened.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
};

QStringList numbered(int from, int to)
{
    // Both ends are included: numbered(1, 3) gives P1, P2, P3.
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("P%1").arg(i);
    return list;
}

} // namespace

// Several batches must look like one job from outside: the ids are cut by the service's limit,
// duplicates are dropped, and the delegate hears "completed" once, after the last batch.
TEST_F(ReadSearchMatchTest, BatchReadCutsAsksEachIdOnceAndEndsWhenEveryBatchAnswered)
{
    struct Case
    {
        const char* name;
        // The value for person.max.ids. An empty one means no restriction is set, and the job then
        // asks for one id per request.
        QString maxIds;
        QStringList asked;
        QStringList paths;
        // Requests charged to the "read" contingent, one per batch and not one per id.
        int units;
        QStringList found;
    };
    // Seven ids at three per request make batches of 3, 3 and 1, so 3 units are charged and 17 of
    // 20 remain. In the duplicate case P1, P2, P1 shrinks to one batch of two, so 19 remain.
    const Case cases[] = {
        {"seven by three", QStringLiteral("3"), numbered(1, 7),
         {QStringLiteral("P1,P2,P3"), QStringLiteral("P4,P5,P6"), QStringLiteral("P7")}, 3, numbered(1, 7)},
        {"unread restrictions", QString(), numbered(1, 3), {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}, 3, numbered(1, 3)},
        {"a duplicate", QStringLiteral("3"), {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P1")},
         {QStringLiteral("P1,P2")}, 1, {QStringLiteral("P1"), QStringLiteral("P2")}},
        {"an omitted id", QStringLiteral("2"), {QStringLiteral("P1"), QStringLiteral("P29"), QStringLiteral("P3")},
         {QStringLiteral("P1,P29"), QStringLiteral("P3")}, 2, {QStringLiteral("P1"), QStringLiteral("P3")}},
    };
    // The service knows P29 but leaves it out of its replies. The job must still complete, with P1
    // and P3 found and P29 simply absent.
    m_fake.setOmittedIds({QStringLiteral("P29")});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new coordinator starts with the full 20 units and no restrictions, so one case cannot
        // change the count of the next.
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_fake.baseURL()));
        if (!test.maxIds.isEmpty())
            m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), test.maxIds}});
        m_fake.server().clearRequests();
        RecordingDelegate delegate;
        auto job = std::make_shared<FamilySearchPersonBatchReadJob>(&delegate);
        job->setRefIDsToQuery(test.asked);
        run(job, delegate);
        EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
        QStringList paths;
        // Cutting off the common prefix leaves the ids of one batch, joined by commas, such as
        // "P4,P5,P6".
        for (const auto& r : familyTreeRequests())
            paths << r.path.mid(QStringLiteral("/familytree/v2/person/").size());
        // Sorted because the test makes no demand on the order in which batches are sent.
        paths.sort();
        EXPECT_EQ(paths, test.paths);
        EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 20 - test.units);
        QStringList found = ids(job->personDictionaries());
        found.sort();
        QStringList expected = test.found;
        expected.sort();
        EXPECT_EQ(found, expected);
    }
}

TEST_F(ReadSearchMatchTest, BatchReadFindsMergedPersonsAndReportsTheCacheOnce)
{
    // Stands for a merged record: asking for OLD1 is answered with the person NEW1.
    FakeOnlinePerson merged;
    merged.id = QStringLiteral("NEW1");
    merged.requestedId = QStringLiteral("OLD1");
    m_fake.addPerson(merged);
    // With two ids per request, the three asked ids need two batches, which is what makes the
    // single cache report further down worth checking.
    m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("2")}});
    const QStringList asked{QStringLiteral("OLD1"), QStringLiteral("P1"), QStringLiteral("P2")};

    RecordingDelegate first;
    auto job = std::make_shared<FamilySearchPersonBatchReadJob>(&first);
    job->setRefIDsToQuery(asked);
    run(job, first);
    // The person is found under the id that was asked for, and its newID entry tells where the
    // record went. Looking it up by NEW1 finds nothing, so callers must keep using the id they
    // asked with.
    const auto found = job->personDictionaryForFamilySearchID(QStringLiteral("OLD1"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("newID")).toString(), QStringLiteral("NEW1"));
    EXPECT_FALSE(job->personDictionaryForFamilySearchID(QStringLiteral("NEW1")));

    // Both batches are cached now: one early answer, then the network's.
    RecordingDelegate second;
    auto again = std::make_shared<FamilySearchPersonBatchReadJob>(&second);
    again->setRefIDsToQuery(asked);
    run(again, second, 2);
    // Gives a surplus callback time to arrive. Without the wait, a second "cache" report for the
    // second batch could come after the comparison and go unnoticed.
    QTest::qWait(20);
    EXPECT_EQ(second.calls, QStringList({QStringLiteral("cache"), QStringLiteral("completed")}));
    // The cached answer covers all three persons, so it was put together from both batches before
    // it was reported.
    EXPECT_EQ(again->cachedPersonDictionaries().size(), 3);
    EXPECT_TRUE(again->cachedPersonDictionaryForFamilySearchID(QStringLiteral("P2")));

    // No ids: refused without error, nothing charged.
    RecordingDelegate none;
    auto empty = std::make_shared<FamilySearchPersonBatchReadJob>(&none);
    run(empty, none);
    EXPECT_EQ(none.calls, QStringList{QStringLiteral("failed")});
    // A refusal shows as "failed" with no error set, which tells it apart from a failed request.
    EXPECT_FALSE(none.lastError);
}

TEST_F(ReadSearchMatchTest, SingleReadsAskTheRightRecord)
{
    // The person the service returns when a read names no id.
    FakeOnlinePerson own;
    own.id = QStringLiteral("OWN");
    m_fake.addPerson(own);
    m_fake.setOwnPersonId(own.id);
    FakeOnlinePerson persona;
    persona.id = QStringLiteral("PA1");
    persona.givenNames = {QStringLiteral("Persona")};
    m_fake.addPerson(persona);

    struct Case
    {
        // An empty id asks for the user's own person: the path then ends at "person" with nothing
        // after it.
        QString id;
        // Switches the path from "person" to "persona"; the id is used unchanged in both.
        bool persona;
        QString path;
        QString foundId;
    };
    const Case cases[] = {
        {QString(), false, QStringLiteral("/familytree/v2/person"), QStringLiteral("OWN")},
        {QStringLiteral("P4"), false, QStringLiteral("/familytree/v2/person/P4"), QStringLiteral("P4")},
        {QStringLiteral("PA1"), true, QStringLiteral("/familytree/v2/persona/PA1"), QStringLiteral("PA1")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        m_fake.server().clearRequests();
        RecordingDelegate delegate;
        auto job = std::make_shared<FamilySearchPersonReadJob>(&delegate);
        job->setFamilySearchID(test.id);
        job->setUsePersonaRead(test.persona);
        job->setViewModesToAll();
        run(job, delegate);
        // Fatal, because first() on an empty list below would be undefined. The same goes for the
        // check of personDictionary() before it is dereferenced.
        ASSERT_EQ(m_fake.requests().size(), 1);
        EXPECT_EQ(m_fake.requests().first().path, test.path);
        EXPECT_EQ(items(m_fake.requests().first()).value(QStringLiteral("personas")), QStringLiteral("all"));
        ASSERT_TRUE(job->personDictionary());
        EXPECT_EQ(job->personDictionary()->value(QStringLiteral("id")).toString(), test.foundId);
    }

    // Relations: the path by type; an unlinked local person is refused without a request.
    m_fake.server().clearRequests();
    RecordingDelegate related;
    auto relation = std::make_shared<FamilySearchRelationReadJob>(&related);
    relation->setRelationPerson(QStringLiteral("A1"));
    relation->setPersonToRelate(QStringLiteral("B2"));
    // Type 1 becomes the path part "parent", placed between the two ids: A1/parent/B2. Types 0 and
    // 2 give "spouse" and "child", checked at the end of the test.
    relation->setRelationType(1);
    run(relation, related);
    EXPECT_EQ(related.calls, QStringList{QStringLiteral("completed")});
    ASSERT_EQ(m_fake.requests().size(), 1);
    EXPECT_EQ(m_fake.requests().first().path, QStringLiteral("/familytree/v2/person/A1/parent/B2"));

    // Has no FamilySearch id, so there is nothing to put into the path for it.
    Person* local = person(QStringLiteral("Anna"));
    RecordingDelegate refused;
    auto unlinked = std::make_shared<FamilySearchRelationReadJob>(&refused);
    unlinked->setRelationPerson(FamilySearchSubjects::forPerson(local));
    unlinked->setPersonToRelate(QStringLiteral("B2"));
    run(unlinked, refused);
    EXPECT_EQ(refused.calls, QStringList{QStringLiteral("failed")});
    EXPECT_FALSE(refused.lastError);
    // Still the one request of the relation read above, since the log was not cleared in between.
    EXPECT_EQ(m_fake.requests().size(), 1);
    EXPECT_EQ(FamilySearchRelationReadJob::relationPathComponent(0), QStringLiteral("spouse"));
    EXPECT_EQ(FamilySearchRelationReadJob::relationPathComponent(2), QStringLiteral("child"));
}

TEST_F(ReadSearchMatchTest, SearchNeedsACriterionAndPagesWithItsContext)
{
    // Parents' names alone are not enough: nothing is sent.
    RecordingDelegate refused;
    // Unlike the refusals of the read jobs, this one carries an error with a domain, a code and a
    // text. It comes before anything is sent or charged, so all 100 search units remain.
    auto fatherOnly = std::make_shared<FamilySearchSearchPersonsJob>(&refused);
    fatherOnly->fatherFirstNameToSearch = QStringLiteral("Karl");
    run(fatherOnly, refused);
    ASSERT_TRUE(refused.lastError);
    EXPECT_EQ(refused.lastError->domain(), QStringLiteral("FamilySearchSearchPersons"));
    EXPECT_EQ(refused.lastError->code(), 10);
    EXPECT_FALSE(refused.lastError->localizedDescription().isEmpty());
    EXPECT_TRUE(m_fake.requests().isEmpty());
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("search")), 100);

    // With the page size unknown, even an empty page never promises more.
    RecordingDelegate unknown;
    auto nothing = std::make_shared<FamilySearchSearchPersonsJob>(&unknown);
    // The "&" and "#" would cut the query short if they were not escaped; the comparison below
    // shows that the name arrives whole.
    nothing->firstNameToSearch = QStringLiteral("Anna & Maria #2");
    // An empty criterion is left out of the request altogether: the exact comparison of the items
    // has no familyName.
    nothing->lastNameToSearch = QString();
    nothing->motherLastNameToSearch = QStringLiteral("Kühn");
    run(nothing, unknown);
    ASSERT_EQ(m_fake.requests().size(), 1);
    const auto sent = items(m_fake.requests().first());
    EXPECT_EQ(sent, (QMap<QString, QString>{{QStringLiteral("givenName"), QStringLiteral("Anna & Maria #2")},
                                            {QStringLiteral("mother.familyName"), QStringLiteral("Kühn")},
                                            {QStringLiteral("startIndex"), QStringLiteral("0")}}));
    EXPECT_TRUE(nothing->foundPersonSearchDictionaries().isEmpty());
    EXPECT_FALSE(nothing->hasMorePotentialResults());

    // 27 results by pages of 20.
    m_fake.setSearchResults(numbered(1, 27));
    // The page size is given to the service and, in the next line, to the coordinator, where the
    // job finds it to judge whether a page was full.
    m_fake.setProperties({}, {{QStringLiteral("search.max.page.results"), QStringLiteral("20")}});
    m_coordinator->setRestrictionsForTesting({{QStringLiteral("search.max.page.results"), QStringLiteral("20")}});
    m_fake.server().clearRequests();
    RecordingDelegate paging;
    auto search = std::make_shared<FamilySearchSearchPersonsJob>(&paging);
    search->lastNameToSearch = QStringLiteral("Berg");
    run(search, paging);
    EXPECT_EQ(search->foundPersonSearchDictionaries().size(), 20);
    // The first page holds 20 of at most 20 persons, so more may follow.
    EXPECT_TRUE(search->hasMorePotentialResults());
    EXPECT_EQ(search->foundPersonSearchDictionaries().first().value(QStringLiteral("matchingScore")).toString(), QStringLiteral("100"));
    // Continues the same job: the next request starts at index 20 and passes back the context id
    // of the first reply.
    search->queryMoreResults();
    ASSERT_TRUE(paging.waitFor(2));
    EXPECT_EQ(paging.calls, QStringList({QStringLiteral("completed"), QStringLiteral("completed")}));
    ASSERT_EQ(m_fake.requests().size(), 2);
    EXPECT_EQ(items(m_fake.requests().at(1)).value(QStringLiteral("startIndex")), QStringLiteral("20"));
    EXPECT_EQ(items(m_fake.requests().at(1)).value(QStringLiteral("contextId")), QStringLiteral("CTX-1"));
    // The second page is appended to the first: 20 + 7 = 27. Seven is less than a full page, so no
    // further results are promised.
    EXPECT_EQ(search->foundPersonSearchDictionaries().size(), 27);
    EXPECT_EQ(search->foundPersonSearchDictionaries().last().value(QStringLiteral("id")).toString(), QStringLiteral("P27"));
    EXPECT_FALSE(search->hasMorePotentialResults());

    // A failed second page turns "more" off.
    RecordingDelegate failing;
    auto broken = std::make_shared<FamilySearchSearchPersonsJob>(&failing);
    broken->lastNameToSearch = QStringLiteral("Berg");
    // Makes this a different query from the paged one above.
    broken->birthPlaceToSearch = QStringLiteral("Ulm");
    run(broken, failing);
    EXPECT_TRUE(broken->hasMorePotentialResults());
    // Set only after the first page has arrived, and for one request, so it strikes the second
    // page.
    m_fake.setFault(FakeFamilySearchService::Fault::Status404, 1);
    broken->queryMoreResults();
    ASSERT_TRUE(failing.waitFor(2));
    EXPECT_EQ(failing.calls.last(), QStringLiteral("failed"));
    ASSERT_TRUE(failing.lastError);
    EXPECT_EQ(failing.lastError->code(), 404);
    EXPECT_FALSE(broken->hasMorePotentialResults());
    // The failure costs only the missing page; the 20 persons already found stay available.
    EXPECT_EQ(broken->foundPersonSearchDictionaries().size(), 20);
}

TEST_F(ReadSearchMatchTest, MatchSendsWhatTheDatabaseKnowsOnlyWithEnoughCriteria)
{
    m_fake.setMatches({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")});
    // Name, birth date, birth place and death date: just short of what a match needs. The cases
    // below add one thing at a time to this person.
    auto base = [this] {
        Person* p = person(QStringLiteral("Johann"), QStringLiteral("Meier & Söhne"));
        p->setBirthDate(QStringLiteral("12 MAR 1850"));
        p->setBirthPlace(QStringLiteral("Ulm"));
        p->setDeathDate(QStringLiteral("1 JAN 1900"));
        return p;
    };
    struct Case
    {
        const char* name;
        // Called when its case runs, so the persons of later cases are not yet in the database.
        std::function<Person*()> make;
        bool sent;
        QStringList extraKeys; // beyond the person's own
    };
    // Sent for each accepted case. The gender is among them although no case sets it.
    const QStringList own{QStringLiteral("birthDate"), QStringLiteral("birthPlace"), QStringLiteral("deathDate"),
                          QStringLiteral("familyName"), QStringLiteral("gender"), QStringLiteral("givenName")};
    const QStringList father{QStringLiteral("father.birthDate"), QStringLiteral("father.familyName"), QStringLiteral("father.givenName")};
    const QStringList mother{QStringLiteral("mother.familyName"), QStringLiteral("mother.givenName")};
    const Case cases[] = {
        {"three facts", base, false, {}},
        {"a death place", [&] { Person* p = base(); p->setDeathPlace(QStringLiteral("Bern")); return p; }, true, {QStringLiteral("deathPlace")}},
        {"a partner without data",
         [&] {
             // The partner has no name and no dates, so it adds no key to the request, yet its
             // presence is enough to get the match sent.
             Person* p = base();
             auto* partner = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
             family(p, partner);
             return p;
         },
         true, {}},
        {"one parent",
         [&] {
             // The father counts as the missing criterion and also adds his own name and birth
             // date to the request.
             Person* p = base();
             Person* dad = person(QStringLiteral("Karl"));
             dad->setBirthDate(QStringLiteral("1820"));
             family(dad, nullptr, {p});
             return p;
         },
         true, father},
        {"two one-parent families",
         [&] {
             // Father and mother come from two separate families of the child, and the request
             // must combine them. Eva has no birth date, so there is no mother.birthDate.
             Person* p = base();
             Person* dad = person(QStringLiteral("Karl"));
             dad->setBirthDate(QStringLiteral("1820"));
             family(dad, nullptr, {p});
             family(nullptr, person(QStringLiteral("Eva")), {p});
             return p;
         },
         true, father + mother},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_fake.server().clearRequests();
        Person* subject = test.make();
        RecordingDelegate delegate;
        auto job = std::make_shared<FamilySearchPersonMatchJob>(&delegate);
        job->setPersonToMatch(FamilySearchSubjects::forPerson(subject));
        run(job, delegate);
        if (!test.sent) {
            EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("failed")});
            EXPECT_FALSE(delegate.lastError);
            EXPECT_TRUE(m_fake.requests().isEmpty());
            continue;
        }
        // The accepted cases differ in the keys they send, so none meets a cached answer of an
        // earlier case, which would add a "cache" callback.
        EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
        ASSERT_EQ(m_fake.requests().size(), 1);
        EXPECT_EQ(m_fake.requests().first().path, QStringLiteral("/familytree/v2/match"));
        const auto sent = items(m_fake.requests().first());
        // Sorted to match the key order of the map. The comparison is exact, so an extra key fails
        // the test as much as a missing one.
        QStringList expected = own + test.extraKeys;
        expected.sort();
        EXPECT_EQ(sent.keys(), expected);
        // The month is stored as "MAR" and sent as "Mar".
        EXPECT_EQ(sent.value(QStringLiteral("birthDate")), QStringLiteral("12 Mar 1850"));
        EXPECT_EQ(sent.value(QStringLiteral("familyName")), QStringLiteral("Meier & Söhne"));
        EXPECT_EQ(sent.value(QStringLiteral("gender")), QStringLiteral("Male"));
        if (sent.contains(QStringLiteral("mother.givenName"))) {
            EXPECT_EQ(sent.value(QStringLiteral("mother.givenName")), QStringLiteral("Eva"));
        }
        EXPECT_EQ(ids(job->foundPersonDictionaries()), numbered(1, 3));
    }
}

TEST_F(ReadSearchMatchTest, MatchOfALinkedPersonOrIdAsksForThatRecordAndDropsRejectedOnes)
{
    m_fake.setMatches({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")});
    Person* linked = person(QStringLiteral("Anna"));
    linked->setFamilySearchID(QStringLiteral("P9"));
    linked->setBirthDate(QStringLiteral("1850"));
    // Kept with the local person; the service still returns P2, and the job takes it out of the
    // results.
    linked->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("P2"));

    RecordingDelegate local;
    auto job = std::make_shared<FamilySearchPersonMatchJob>(&local);
    job->setPersonToMatch(FamilySearchSubjects::forPerson(linked));
    run(job, local);
    ASSERT_EQ(m_fake.requests().size(), 1);
    EXPECT_EQ(m_fake.requests().first().path, QStringLiteral("/familytree/v2/match/P9"));
    // For a linked person the id in the path replaces the criteria, so not even the known birth
    // date is sent.
    EXPECT_TRUE(m_fake.requests().first().queryItems.isEmpty());
    EXPECT_EQ(ids(job->foundPersonDictionaries()), QStringList({QStringLiteral("P1"), QStringLiteral("P3")}));
    EXPECT_EQ(job->foundPersonDictionaries().first().value(QStringLiteral("matchingScore")).toString(), QStringLiteral("100"));

    // The same record again: the cached answer first, filtered alike, then the network's.
    RecordingDelegate cached;
    auto again = std::make_shared<FamilySearchPersonMatchJob>(&cached);
    again->setPersonToMatch(FamilySearchSubjects::forPerson(linked));
    run(again, cached, 2);
    EXPECT_EQ(cached.calls, QStringList({QStringLiteral("cache"), QStringLiteral("completed")}));
    EXPECT_EQ(ids(again->cachedFoundPersonDictionaries()), QStringList({QStringLiteral("P1"), QStringLiteral("P3")}));

    // An id as subject: nothing is filtered.
    RecordingDelegate byID;
    auto bare = std::make_shared<FamilySearchPersonMatchJob>(&byID);
    bare->setPersonToMatch(QStringLiteral("P9"));
    // Asks for the same record P9 as the jobs above, so a cached answer comes first here too and
    // two callbacks are expected. P2 is back because a bare id has no local person whose
    // rejections could apply.
    run(bare, byID, 2);
    EXPECT_EQ(ids(bare->foundPersonDictionaries()), numbered(1, 3));

    // A person deleted before the job starts is gone: refused, nothing sent.
    m_fake.server().clearRequests();
    RecordingDelegate gone;
    auto deleted = std::make_shared<FamilySearchPersonMatchJob>(&gone);
    // The subject is made while the person still exists and the job is queued after the deletion,
    // so the job has to notice by itself that the person is gone. The pointer must not be used
    // after the deletion.
    deleted->setPersonToMatch(FamilySearchSubjects::forPerson(linked));
    context()->deleteObject(linked);
    run(deleted, gone);
    EXPECT_EQ(gone.calls, QStringList{QStringLiteral("failed")});
    EXPECT_TRUE(m_fake.requests().isEmpty());
}
