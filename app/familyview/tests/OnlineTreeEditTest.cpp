/*
 * Runs the tree edit pane with online persons: which options the panel of an online card offers,
 * what adding or linking does to the database, and how the root changes between online and
 * database persons. The tests go through the pane's own click handlers, let it settle and then
 * read the panel, the person list and the context. The pane finds the coordinator through a
 * process-wide lookup that returns this fixture's instance. Panels and panes use that instance by
 * plain pointer, so they must be closed and released before it is destroyed.
 */
#include "TreeEditTestSupport.h"

#include "familyview/MyTreeEditPaneFamilySearchPersonEditWidget.h"
#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewFamilySearchRecords.h"

#include "FakeFamilySearchService.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchCoordinatorSeams.h"

#include <TestSupport.h>

namespace {

// The tree edit pane of a logged-in user on the fake service: P1 Ola with parents P2 Per and P3 Kari;
// Kari is in the database, linked to P3.
class OnlineTreeEditTest : public TreeEditPaneTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, because the database context used further down belongs to
        // its package.
        TreeEditPaneTest::SetUp();
        ASSERT_TRUE(m_fake.start());
        const auto add = [this](const QString& id, const QString& given, const QString& gender, QList<QStringList> parents,
                                QList<QStringList> families) {
            FakeOnlinePerson p;
            p.id = id;
            p.givenNames = {given};
            p.familyName = QStringLiteral("Lind");
            p.gender = gender;
            p.parents = std::move(parents);
            p.familiesAsParent = std::move(families);
            p.personaIds = {id + QStringLiteral("-persona")};
            m_fake.addPerson(p);
        };
        // Both parents list the same family: man, woman, child. The two records must agree, since
        // either of them may be read first.
        const QStringList couple{QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P1")};
        add(QStringLiteral("P1"), QStringLiteral("Ola"), QStringLiteral("Male"), {{QStringLiteral("P2"), QStringLiteral("P3")}}, {});
        add(QStringLiteral("P2"), QStringLiteral("Per"), QStringLiteral("Male"), {}, {couple});
        add(QStringLiteral("P3"), QStringLiteral("Kari"), QStringLiteral("Female"), {}, {couple});
        FamilySearchCoordinatorSeams seams;
        seams.baseURLs = {m_fake.baseURL()};
        seams.requestTimeoutMs = 3000;
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seams);
        // Gives the coordinator the test's database, where it looks up persons by their online id.
        m_coordinator->setManagedObjectContext(context());
        m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("10")}});
        m_coordinator->setSession(QStringLiteral("SESSION"), QStringLiteral("SECRET"));
        FamilySearchCoordinator* coordinator = m_coordinator.get();
        // The lookup ignores the context it is given and holds a plain pointer, so it is good just
        // as long as this fixture's coordinator lives.
        MyTreeEditPane::setFamilySearchCoordinatorLookup([coordinator](ManagedObjectContext*) { return coordinator; });
        m_kari = person(QStringLiteral("Kari"), QStringLiteral("Lind"), true);
        // This link is what puts a local card in P3's place in the online tree.
        m_kari->setFamilySearchID(QStringLiteral("P3"));
        m_kari->setFamilySearchVersion(QStringLiteral("1"));
    }
    void TearDown() override
    {
        // The order matters: panes are closed, the event loop runs, closed widgets are let go, the
        // base class cleans up, and the coordinator goes last because panels may still point to
        // it.
        m_controller.flushAllPanes();
        settle();
        BaseFloatingWidget::releaseClosedWidgets();
        TreeEditPaneTest::TearDown();
        m_coordinator.reset();
    }

    [[nodiscard]] static PersonContextViewFamilySearchRecords* records(MyTreeEditPane* pane)
    {
        return dynamic_cast<PersonContextViewFamilySearchRecords*>(pane->personContextView()->familySearchInterface());
    }
    // Roots the view on an online id and waits until its records and relatives have come.
    void rootOnline(MyTreeEditPane* pane, const QString& id)
    {
        PersonContextView* view = pane->personContextView();
        view->generateForRootPerson(QVariant(id));
        view->flushPendingGenerate();
        for (int i = 0; i < 20; ++i) {
            PersonContextViewFamilySearchRecords* cache = records(pane);
            // Without the program's cache there is nothing to wait for; the callers' checks for
            // cards then report the failure.
            if (!cache)
                return;
            ASSERT_WAIT_FOR(!cache->isQueryPending() && !cache->batchReadJob(), TestSupport::HangGuardMs);
            QTest::qWait(30);
            // Builds the cards from the records that have just arrived, which may ask for more
            // relatives. The loop ends when a rebuild leaves nothing pending.
            view->flushPendingGenerate();
            if (!cache->isQueryPending() && !cache->batchReadJob())
                return;
        }
        ADD_FAILURE() << "online records still asked for after 20 rebuilds";
    }
    [[nodiscard]] static PersonContextViewFamilySearchPerson* onlineCard(MyTreeEditPane* pane, const QString& id)
    {
        return dynamic_cast<PersonContextViewFamilySearchPerson*>(pane->personContextView()->personContextViewPersonForPerson(QVariant(id)));
    }
    // Opens the panel the way a click on the card's edit button does. Gives null when the id has
    // no online card or when the pane's current widget is of another kind.
    MyTreeEditPaneFamilySearchPersonEditWidget* openOnlinePanel(MyTreeEditPane* pane, const QString& id)
    {
        PersonContextViewFamilySearchPerson* card = onlineCard(pane, id);
        if (!card)
            return nullptr;
        pane->didClickEditButtonForPerson(card);
        settle();
        return dynamic_cast<MyTreeEditPaneFamilySearchPersonEditWidget*>(pane->currentWidget());
    }
    [[nodiscard]] static QList<int> tags(MyTreeEditPaneFamilySearchPersonEditWidget* panel)
    {
        // The tags keep the order of the table, so the tests check the order of the options too.
        // In them 1 adds the person, 2 compares, 100 combines with a relative and 200 links to a
        // database person.
        QList<int> list;
        for (const OptionsTableView::Option& option : panel->optionsTableView()->options())
            list.append(option.tag);
        return list;
    }

    FakeFamilySearchService m_fake;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
    // Belongs to the database context, so the fixture does not delete it.
    Person* m_kari = nullptr;
};

TEST_F(OnlineTreeEditTest, OnlineCardPanelOffersWhatFitsItsPlace)
{
    // An unrelated person, there because the pane is opened on a database person before the view
    // is rooted online.
    Person* anchor = person(QStringLiteral("Anchor"), QString());
    MyTreeEditPane* pane = openPane(anchor);
    ASSERT_TRUE(pane);
    rootOnline(pane, QStringLiteral("P1"));
    ASSERT_TRUE(onlineCard(pane, QStringLiteral("P1")));
    // Kari stands in for P3 as a local card; Per is online only.
    ASSERT_TRUE(cardOf(pane, m_kari));
    ASSERT_TRUE(onlineCard(pane, QStringLiteral("P2")));

    // The root card has no place among relatives: add and compare only.
    // A closed panel is let go of at the next turn of the event loop: watch it through a guard.
    QPointer<MyTreeEditPaneFamilySearchPersonEditWidget> root = openOnlinePanel(pane, QStringLiteral("P1"));
    ASSERT_TRUE(root);
    EXPECT_EQ(tags(root), (QList<int>{1, 2}));
    EXPECT_EQ(root->tabView()->count(), 1);

    // Per beside the linked Kari: combine with her online person.
    MyTreeEditPaneFamilySearchPersonEditWidget* per = openOnlinePanel(pane, QStringLiteral("P2"));
    ASSERT_TRUE(per);
    // Opening the second panel closes the first. The guard may already be null or still hold a
    // closed panel, depending on whether the event loop has let go of it.
    EXPECT_TRUE(!root || !root->isOpen());
    // Tag 100 appears because Per has one partner card that is a database person; the root card
    // had none to combine with.
    EXPECT_EQ(tags(per), (QList<int>{1, 2, 100}));
    EXPECT_EQ(per->combineableParents(), QList<PersonContextViewBasePerson*>{cardOf(pane, m_kari)});
    EXPECT_TRUE(per->optionsTableView()->options().last().title.contains(QStringLiteral("Kari Lind")));
    shoot(QStringLiteral("tree-edit-online-panel"), per);

    // Compare: nothing while the compare pane is not there; the panel stays.
    if (!FunctionPaneClass::classNamed(QStringLiteral("FamilySearchPersonComparePane"))) {
        // Runs just while no class of that name is registered. The option must then leave both the
        // panel and the current pane as they are.
        per->didSelectOptionWithTag(2, {});
        settle();
        EXPECT_TRUE(per->isOpen());
        EXPECT_EQ(m_controller.currentPaneController(), pane);
    }

    // Add: a new database person tied to the linked relatives.
    const qint64 persons = ContextPersons::personCountInContext(context());
    per->didSelectOptionWithTag(1, {});
    context()->processPendingChanges();
    EXPECT_FALSE(per->isOpen());
    EXPECT_EQ(ContextPersons::personCountInContext(context()), persons + 1);
    // Found by the online id, which shows that adding also stored the link on the new person.
    Person* added = m_coordinator->personForFamilySearchID(QStringLiteral("P2"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->firstName(), QStringLiteral("Per"));
    ASSERT_FALSE(added->familiesWithPersonAsParent().isEmpty());
    // The new family uses the Kari who was already there. Together with the count, which rose by
    // one, this shows that neither a second Kari nor the online child Ola was created.
    EXPECT_EQ(added->familiesWithPersonAsParent().first()->woman(), m_kari);
}

// Takes the root from a database person to an online one and back, checking view, list and panel
// together, since the three must agree on who is selected.
TEST_F(OnlineTreeEditTest, ClickingAnOnlineCardRootsTheViewOnItAndTheListTakesItBack)
{
    Person* anchor = person(QStringLiteral("Anchor"), QString());
    MyTreeEditPane* pane = openPane(anchor);
    ASSERT_TRUE(pane);
    PersonContextView* view = pane->personContextView();
    auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(pane->personList());
    ASSERT_TRUE(list);
    rootOnline(pane, QStringLiteral("P1"));
    PersonContextViewFamilySearchPerson* per = onlineCard(pane, QStringLiteral("P2"));
    ASSERT_TRUE(per);
    QPointer<MyTreeEditPaneFamilySearchPersonEditWidget> panel = openOnlinePanel(pane, QStringLiteral("P1"));
    ASSERT_TRUE(panel);

    // A click on an online card makes it the root, closes the open panel, and the list shows nothing.
    pane->didClickOnPerson(per);
    // Flushes at each poll, because the click just schedules the rebuild, and tests the root
    // pointer before asking for its id.
    const auto rootedOnPer = [view] {
        view->flushPendingGenerate();
        return view->rootPerson() && view->rootPerson()->familySearchID() == QStringLiteral("P2");
    };
    ASSERT_WAIT_FOR(rootedOnPer(), TestSupport::HangGuardMs);
    EXPECT_NE(dynamic_cast<PersonContextViewFamilySearchPerson*>(view->rootPerson()), nullptr);
    // An online root has no database person, so the helper gives null and the list has nothing to
    // select.
    EXPECT_EQ(rootOf(pane), nullptr);
    EXPECT_EQ(list->selectedPerson(), nullptr);
    EXPECT_TRUE(!panel || !panel->isOpen());

    // From an online root, choosing a person in the list roots the view on that database person.
    list->setSelectedPerson(m_kari);
    // The choice reaches the view through the event loop and a delayed rebuild, so both are run
    // before the root is read.
    settle();
    view->flushPendingGenerate();
    EXPECT_EQ(rootOf(pane), m_kari);
    EXPECT_EQ(dynamic_cast<PersonContextViewFamilySearchPerson*>(view->rootPerson()), nullptr);
}

TEST_F(OnlineTreeEditTest, ConnectLinksAndAPanelWithoutRecordOffersOnlyCompare)
{
    Person* anchor = person(QStringLiteral("Anchor"), QString());
    Person* per = person(QStringLiteral("Per"), QStringLiteral("Lind"));
    MyTreeEditPane* pane = openPane(anchor);
    ASSERT_TRUE(pane);
    rootOnline(pane, QStringLiteral("P1"));
    MyTreeEditPaneFamilySearchPersonEditWidget* panel = openOnlinePanel(pane, QStringLiteral("P2"));
    ASSERT_TRUE(panel);
    // The database person to link travels as the option's value. Per was unlinked before and
    // carries P2 afterwards, and the panel closes as it does after adding.
    panel->didSelectOptionWithTag(200, per->variant());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(per->value(QStringLiteral("familySearchID")).toString(), QStringLiteral("P2"));

    // A card whose record never came: no add, link or combine, only the comparison.
    auto orphan = PersonContextViewFamilySearchPerson::create(QStringLiteral("NOPE"), pane->personContextView());
    // The panel gets the card as a plain pointer. The card is declared first and is therefore
    // destroyed after the panel.
    auto lonely = std::make_shared<MyTreeEditPaneFamilySearchPersonEditWidget>(QStringLiteral("NOPE"), orphan.get(), m_coordinator.get(), pane);
    // Made by hand and not through the pane, so its controls have to be created here before the
    // options can be read.
    lonely->createNibAndWindow();
    EXPECT_TRUE(lonely->familySearchDictionary().isEmpty());
    EXPECT_EQ(tags(lonely.get()), QList<int>{2});
    const qint64 persons = ContextPersons::personCountInContext(context());
    // With no record to copy from, adding returns null and leaves the number of persons unchanged.
    EXPECT_EQ(lonely->addToLocal(), nullptr);
    EXPECT_EQ(ContextPersons::personCountInContext(context()), persons);
}

TEST_F(OnlineTreeEditTest, PersonPanelHasTheOnlinePageWhileLoggedIn)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    MyTreeEditPane* pane = openPane(anna);
    ASSERT_TRUE(pane);
    MyTreeEditPanePersonEditWidget* panel = openPersonPanel(pane, anna);
    ASSERT_TRUE(panel);
    // The fifth page, index 4, is the online one. Its object name tells the variant for unlinked
    // persons from the one for linked persons.
    ASSERT_EQ(panel->tabView()->count(), 5);
    EXPECT_EQ(panel->tabView()->widget(4)->objectName(), QStringLiteral("familySearchViewOptions"));
    // A possible match whose record is not cached gives no options: only "create".
    cardOf(pane, anna)->addPossibleMatchingPerson(QStringLiteral("P77"));
    // Opened again so that the options are worked out anew with P77 among the possible matches.
    MyTreeEditPanePersonEditWidget* again = openPersonPanel(pane, anna);
    ASSERT_TRUE(again && again->familySearchOptionsTableView());
    ASSERT_EQ(again->familySearchOptionsTableView()->options().size(), 1);
    EXPECT_EQ(again->familySearchOptionsTableView()->options().first().tag, 1);

    // A linked person shows the linked page.
    MyTreeEditPanePersonEditWidget* linked = openPersonPanel(pane, m_kari);
    // Kari is not related to Anna and may have no card in this tree. Choosing her in the list
    // makes her the root, after which her panel can be opened.
    if (!linked) {
        pane->selectPersonInList(m_kari);
        linked = openPersonPanel(pane, m_kari);
    }
    ASSERT_TRUE(linked);
    // The same place in the tabs now holds the page for a linked person, because m_kari carries
    // P3.
    EXPECT_EQ(linked->tabView()->widget(4)->objectName(), QStringLiteral("familySearchViewPinnedView"));
}

} // namespace
