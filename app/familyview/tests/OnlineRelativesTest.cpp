/*
 * Runs the family view of a logged-in user against a fake online service, from the first request
 * for a record to the finished cards. A rebuild asks the record cache for ids it lacks, the cache
 * gathers them into a batch, and the answer leads to another rebuild, which may ask for the next
 * relatives. The tests therefore settle this loop before they look at cards, and compare counters
 * of batches and rebuilds with values taken beforehand. The view reaches the coordinator through a
 * raw pointer in its delegate, so the view has to be destroyed first.
 */
#include "FamilyViewTestSupport.h"

#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewFamilySearchRecords.h"
#include "familyview/PersonContextViewLocalPerson.h"
#include "familyview/PersonContextViewLocalPersonOnlineFamilies.h"

#include "panes/ImageLayer.h"

#include "FakeFamilySearchService.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchCoordinatorSeams.h"
#include "familysearch/FamilySearchPersonReadJobs.h"

#include "model/Person.h"

#include <QDir>
#include <QPainter>
#include <QTest>

#include "TestSupport.h"

namespace {

// The family view of a logged-in user, with the online relatives' record cache and cards of the
// program, talking to the fake service.
class OnlineRelativesTest : public FamilyViewTest
{
protected:
    void SetUp() override
    {
        FamilyViewTest::SetUp();
        // Started before the coordinator is made, because the service's base URL goes into the
        // seams below.
        ASSERT_TRUE(m_fake.start());
        // Parents are pairs of father and mother. A family as parent lists man, woman and then the
        // children, so {P2, P3, P1} is the couple P2 and P3 with the child P1.
        const auto add = [this](const QString& id, const QString& given, const QString& gender, QList<QStringList> parents = {},
                                QList<QStringList> families = {}) {
            FakeOnlinePerson p;
            p.id = id;
            p.givenNames = {given};
            p.familyName = QStringLiteral("Lind");
            p.gender = gender;
            p.parents = std::move(parents);
            p.familiesAsParent = std::move(families);
            m_fake.addPerson(p);
        };
        // P1 with parents P2 and P3; P2's parents P4 and P5; P4's father P6.
        add(QStringLiteral("P1"), QStringLiteral("Ola"), QStringLiteral("Male"), {{QStringLiteral("P2"), QStringLiteral("P3")}});
        add(QStringLiteral("P2"), QStringLiteral("Per"), QStringLiteral("Male"), {{QStringLiteral("P4"), QStringLiteral("P5")}},
            {{QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P1")}});
        add(QStringLiteral("P3"), QStringLiteral("Kari"), QStringLiteral("Female"), {}, {{QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P1")}});
        // The empty string keeps the mother's place in the pair, so P4 has a known father and no
        // known mother. P6's own family leaves the same gap.
        add(QStringLiteral("P4"), QStringLiteral("Nils"), QStringLiteral("Male"), {{QStringLiteral("P6"), QString()}},
            {{QStringLiteral("P4"), QStringLiteral("P5"), QStringLiteral("P2")}});
        add(QStringLiteral("P6"), QStringLiteral("Lars"), QStringLiteral("Male"), {}, {{QStringLiteral("P6"), QString(), QStringLiteral("P4")}});
        add(QStringLiteral("P5"), QStringLiteral("Berit"), QStringLiteral("Female"), {}, {{QStringLiteral("P4"), QStringLiteral("P5"), QStringLiteral("P2")}});
        // The coordinator talks to the fake service alone, and the timeout of three seconds bounds
        // a request that gets no answer.
        FamilySearchCoordinatorSeams seams;
        seams.baseURLs = {m_fake.baseURL()};
        seams.requestTimeoutMs = 3000;
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
        // With ten ids allowed, the three ids of the batch test fit into one request.
        m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("10")}});
        m_coordinator->setSession(QStringLiteral("SESSION"), QStringLiteral("SECRET"));
        // Online relatives as the program wires them, whatever an earlier test swapped.
        restoreRegisteredFamilyViewHooks();
        PersonContextViewDelegate delegate;
        // The delegate captures this plain pointer and does not keep the coordinator alive.
        FamilySearchCoordinator* coordinator = m_coordinator.get();
        delegate.familySearchCoordinator = [coordinator] { return coordinator; };
        m_view->setDelegate(delegate);
        m_view->setExtentTreeWithFamilySearchIfAvailable(1);
    }
    void TearDown() override
    {
        m_view->setExtentTreeWithFamilySearchIfAvailable(0);
        // The view goes before the coordinator, since its delegate still hands out a pointer to
        // it. The base class comes last because it owns the package both were used with.
        m_view.reset();
        m_coordinator.reset();
        FamilyViewTest::TearDown();
    }

    PersonContextViewFamilySearchRecords* records() const
    {
        // Null when the view has no interface or one of another type, which is why the waiting
        // code tests the result before using it.
        return dynamic_cast<PersonContextViewFamilySearchRecords*>(m_view->familySearchInterface());
    }
    void rootOnline(const QString& id)
    {
        m_view->generateForRootPerson(QVariant(id));
        // Runs the delayed rebuild now, so that the root card exists when this returns.
        m_view->flushPendingGenerate();
    }
    // Waits until every pending batch has answered and the view has rebuilt.
    void settleOnline()
    {
        // One wait is not enough, because a rebuild can ask for further ids. Around P1 the first
        // round brings P1 itself, a later one P2 and P3, and another their parents. The limit of
        // 20 turns an endless chain of requests into a failure.
        for (int i = 0; i < 20; ++i) {
            // A failed ASSERT leaves just this helper; the calling test goes on, already marked as
            // failed.
            ASSERT_TRUE(QTest::qWaitFor([this] { return records() && !records()->isQueryPending() && !records()->batchReadJob(); }, TestSupport::HangGuardMs));
            // Lets the event loop deliver what the finished batch set off before the rebuild is
            // forced and the cache is looked at again.
            QTest::qWait(30);
            m_view->flushPendingGenerate();
            if (!records()->isQueryPending() && !records()->batchReadJob())
                return;
        }
        ADD_FAILURE() << "online records still asked for after 20 rebuilds";
    }
    [[nodiscard]] QStringList batchRequests() const
    {
        QStringList ids;
        for (const auto& r : m_fake.requests())
            if (r.path.startsWith(QLatin1String("/familytree/v2/person/")))
                ids.append(r.path.mid(QStringLiteral("/familytree/v2/person/").size()));
        return ids;
    }
    [[nodiscard]] PersonContextViewFamilySearchPerson* onlineCard(const QString& id) const
    {
        // Null both when the id is not shown and when a database person's card stands in its
        // place, so this also serves to check that an online card is absent.
        return dynamic_cast<PersonContextViewFamilySearchPerson*>(m_view->personContextViewPersonForPerson(QVariant(id)));
    }

    FakeFamilySearchService m_fake;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
};

// Asks for ids directly on the cache, after the view's own requests are done, so that the counters
// change through this test's calls alone.
TEST_F(OnlineRelativesTest, RequestsOfOneRebuildMakeOneBatch)
{
    rootOnline(QStringLiteral("P1"));
    PersonContextViewFamilySearchRecords* cache = records();
    ASSERT_TRUE(cache);
    EXPECT_FALSE(cache->queryFullRecords());
    EXPECT_EQ(PersonContextViewFamilySearchRecords::viewModes(false).value(QStringLiteral("families")), QStringLiteral("summary"));
    EXPECT_EQ(PersonContextViewFamilySearchRecords::viewModes(true).value(QStringLiteral("parents")), QStringLiteral("all"));
    settleOnline();
    // Rooting on P1 has already started batches, so the later count is compared with this one.
    const int before = cache->batchesStarted();

    // A, B, A within one turn: one batch with all three, started 0.01 s after the last.
    ASSERT_TRUE(cache->personDictionaryForID(QStringLiteral("P7")).isEmpty());
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("P7"));
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("P8"));
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("P7"));
    EXPECT_TRUE(cache->isQueryPending());
    // A repeated id is kept in the waiting list, and the order of asking is preserved. The job's
    // list below shows the same three entries.
    EXPECT_EQ(cache->personIDsToQuery(), (QStringList{QStringLiteral("P7"), QStringLiteral("P8"), QStringLiteral("P7")}));
    // Nothing starts inside the call itself; the ids wait for the timer, which gives later calls
    // the chance to join.
    EXPECT_EQ(cache->batchesStarted(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache->batchesStarted() == before + 1; }, TestSupport::HangGuardMs));
    ASSERT_TRUE(cache->batchReadJob());
    EXPECT_EQ(cache->batchReadJob()->refIDs(), (QStringList{QStringLiteral("P7"), QStringLiteral("P8"), QStringLiteral("P7")}));
    settleOnline();
    // P5 is in the cache because the view asked for P2's parents while it settled. That makes it
    // the cached record for the next check.
    EXPECT_FALSE(cache->personDictionaryForID(QStringLiteral("P5")).isEmpty());

    // A cached record is answered at once, without a request.
    const qsizetype requests = m_fake.requests().size();
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("P5"));
    EXPECT_FALSE(cache->isQueryPending());
    EXPECT_EQ(m_fake.requests().size(), requests);

    // Switching between summaries and full records empties the cache.
    cache->setQueryFullPersonRecords(true);
    EXPECT_TRUE(cache->personDictionaryForID(QStringLiteral("P5")).isEmpty());

    // Logged out, an id is dropped, not kept for later.
    m_coordinator->setSession(QString(), QString());
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("P9"));
    EXPECT_FALSE(cache->isQueryPending());
    EXPECT_FALSE(cache->personIDsToQuery().contains(QStringLiteral("P9")));
}

// The fake service has no person GONE, so its batch ends without a record. The cache has to
// remember that, or each rebuild would ask again and its answer would cause the next rebuild.
TEST_F(OnlineRelativesTest, AnIdNeverAnsweredIsAskedOnce)
{
    rootOnline(QStringLiteral("P1"));
    settleOnline();
    PersonContextViewFamilySearchRecords* cache = records();
    ASSERT_TRUE(cache);
    // Both counters are taken after settling, so that the differences below belong to the request
    // for GONE.
    const int batches = cache->batchesStarted();
    const int rebuilds = m_view->generateCount();
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("GONE"));
    settleOnline();
    EXPECT_EQ(cache->batchesStarted(), batches + 1);
    EXPECT_TRUE(cache->isPersonIDUnavailable(QStringLiteral("GONE")));
    const int rebuildsAfter = m_view->generateCount();
    // The batch leads to one rebuild even though it brought no record.
    EXPECT_EQ(rebuildsAfter, rebuilds + 1);

    // Asked again, by a card or a rebuild: nothing goes out, nothing rebuilds.
    cache->queryFamilySearchForInfoForPersonID(QStringLiteral("GONE"));
    m_view->regenerate();
    m_view->flushPendingGenerate();
    // Far longer than the 0.01 s a batch waits, so a request that was wrongly started would show
    // up in the counters.
    QTest::qWait(300);
    m_view->flushPendingGenerate();
    EXPECT_EQ(cache->batchesStarted(), batches + 1);
    EXPECT_FALSE(cache->isQueryPending());
    EXPECT_EQ(m_view->generateCount(), rebuildsAfter + 1); // only the one asked for here

    // An online root the service never answers shows no loading indicator once the read is done.
    rootOnline(QStringLiteral("GONE"));
    settleOnline();
    ASSERT_TRUE(onlineCard(QStringLiteral("GONE")));
    // The card exists without a record, and the empty list shows that it tells an unavailable id
    // from one still being read.
    EXPECT_TRUE(onlineCard(QStringLiteral("GONE"))->loadingIndicatorUserIdentifiers().isEmpty());

    // Emptying the cache lets it be asked for again.
    cache->flushCache();
    EXPECT_FALSE(cache->isPersonIDUnavailable(QStringLiteral("GONE")));
}

// Follows one online tree from an empty root card to its grandparents, then replaces the root by a
// linked database person.
TEST_F(OnlineRelativesTest, OnlineCardsFillWhenTheirRecordsArrive)
{
    m_view->setMaxParentLevel(3);
    rootOnline(QStringLiteral("P1"));
    PersonContextViewFamilySearchPerson* root = onlineCard(QStringLiteral("P1"));
    ASSERT_TRUE(root);
    // No record yet: no name, the loading indicator, nothing around it.
    EXPECT_TRUE(root->personFullName().isEmpty());
    EXPECT_TRUE(root->loadingIndicatorUserIdentifiers().contains(QStringLiteral("NoFSDictionaryFamiliesAsChild")));
    // Without a record no relatives are known, so the root is the single card.
    EXPECT_EQ(m_view->persons().size(), 1);

    settleOnline();
    // Looked up again, because the rebuilds while settling may have replaced the card the old
    // pointer refers to.
    root = onlineCard(QStringLiteral("P1"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->personFullName(), QStringLiteral("Ola Lind"));
    EXPECT_FALSE(root->loadingIndicatorUserIdentifiers().contains(QStringLiteral("NoFSDictionaryFamiliesAsChild")));
    // The parents came in a later batch and stand above the root; with depth 3 an online card
    // follows half as many generations: a parent expands, a grandparent not.
    PersonContextViewFamilySearchPerson* father = onlineCard(QStringLiteral("P2"));
    ASSERT_TRUE(father);
    EXPECT_EQ(father->personFullName(), QStringLiteral("Per Lind"));
    EXPECT_FALSE(father->isFemale());
    ASSERT_TRUE(onlineCard(QStringLiteral("P3")));
    EXPECT_TRUE(onlineCard(QStringLiteral("P3"))->isFemale());
    // A larger y is further up in the view, so parents have greater values than the root.
    EXPECT_GT(father->cardPosition().y(), root->cardPosition().y());
    EXPECT_TRUE(root->subParents().contains(father));
    PersonContextViewFamilySearchPerson* grandfather = onlineCard(QStringLiteral("P4"));
    ASSERT_TRUE(grandfather);
    EXPECT_TRUE(father->subParents().contains(grandfather));
    // P6 is three generations above P1 and beyond the halved depth, while P4 at two generations is
    // still shown.
    EXPECT_FALSE(onlineCard(QStringLiteral("P6")));
    // The grandfather's own father is not shown: his upward mark says there is more.
    EXPECT_EQ(grandfather->furtherPersonsArePresentLines().size(), 1);
    // The root's parents are on view, so there is nothing left for a mark to announce.
    EXPECT_TRUE(root->furtherPersonsArePresentLines().isEmpty());
    EXPECT_TRUE(root->isContextViewPersonForPerson(QVariant(QStringLiteral("P1"))));
    EXPECT_FALSE(root->isContextViewPersonForPerson(QVariant()));

    // A local person linked to an online id stands in for it.
    Person* ola = person(QStringLiteral("Ola"), QStringLiteral("Lind"));
    ola->setFamilySearchID(QStringLiteral("P1"));
    // This hook is process-wide and holds a pointer to a person of this test's package. It answers
    // for P1 and returns null for other ids, which therefore keep their online cards.
    PersonContextView::setLocalPersonLookup([ola](FamilySearchCoordinator*, const QString& id) { return id == QLatin1String("P1") ? ola : nullptr; });
    rootOnline(QStringLiteral("P1"));
    auto* local = dynamic_cast<PersonContextViewLocalPerson*>(m_view->rootPerson());
    // Put back before the assertion, since a failing ASSERT_TRUE would leave the test with the
    // hook still pointing to a person that goes away with the package.
    restoreRegisteredFamilyViewHooks();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->person(), ola);
}

// Per is linked to P2, whose online wife P3 has the same name as the unlinked Kari. That makes her
// a possible match, while Per's link is settled.
TEST_F(OnlineRelativesTest, APossibleMatchWigglesALinkedBadgeIsStill)
{
    Person* per = person(QStringLiteral("Per"), QStringLiteral("Lind"));
    per->setFamilySearchID(QStringLiteral("P2"));
    Person* kari = woman(QStringLiteral("Kari"), QStringLiteral("Lind"));
    family(per, kari);
    generate(per);
    // Gives the first batch and the rebuild after it up to half a second, and stops early once
    // nothing is pending and Kari has a card.
    for (int i = 0; i < 10 && (records() && (records()->isQueryPending() || records()->batchReadJob() || !card(kari))); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([this] { return records() && !records()->isQueryPending() && !records()->batchReadJob(); }, TestSupport::HangGuardMs));
    QTest::qWait(50);
    m_view->flushPendingGenerate();
    // Waits a second time because the forced rebuild can ask for relatives named in the record
    // that has just come, such as P3, whose name is needed for the comparison with Kari.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !records()->isQueryPending() && !records()->batchReadJob(); }, TestSupport::HangGuardMs));
    QTest::qWait(50);
    m_view->flushPendingGenerate();

    auto* kariCard = dynamic_cast<PersonContextViewLocalPerson*>(card(kari));
    auto* perCard = dynamic_cast<PersonContextViewLocalPerson*>(card(per));
    ASSERT_TRUE(kariCard && perCard);
    EXPECT_EQ(kariCard->possibleMatchingPersons(), QStringList{QStringLiteral("P3")});
    // Animations that do not end at once, so the wiggle can be seen.
    AnimationClockManual manual;
    // Refreshed after the clock was replaced, because animations added before that have already
    // ended. Per's card gets the same treatment, so that its missing animation means something.
    kariCard->updateLayerContents();
    perCard->updateLayerContents();
    ASSERT_TRUE(kariCard->pinnedOnFamilySearchImage());
    EXPECT_TRUE(kariCard->pinnedOnFamilySearchImage()->animationForKey(QStringLiteral("pulsate")));
    ASSERT_TRUE(perCard->pinnedOnFamilySearchImage());
    EXPECT_FALSE(perCard->pinnedOnFamilySearchImage()->animationForKey(QStringLiteral("pulsate")));
    // Their online son joins the database couple's family as an online-only child.
    EXPECT_TRUE(onlineCard(QStringLiteral("P1")));

    const QString artifacts = TestSupport::sourceDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(artifacts);
    // Twice the view's size in pixels with a pixel ratio of two: the painter keeps the view's own
    // coordinates and the picture gets the finer resolution.
    QImage shot(m_view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    m_view->render(&painter);
    // Painting has to end before the image is saved. The picture is for looking at; it is not
    // compared with anything.
    painter.end();
    shot.save(artifacts + QStringLiteral("/familyview-online-relatives.png"));
}

} // namespace
