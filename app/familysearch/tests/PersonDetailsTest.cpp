// The person's online standing beside its pane (linked record, proposed matches, upload) and the
// floating widget of one online person, on the fake service.
#include "FamilySearchTestSupport.h"

#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonDetailsWidget.h"
#include "familysearch/FamilySearchPersonMatchJob.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/SharedSubView_PersonFamilySearchDetails.h"

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the pane registration once, before the first test and before any suite's own set-up. The
// suite later registers its extra host pane class on top of this, and panes are then created by
// name, so a name that was not registered beforehand could not be opened.
class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The initialiser runs while the program's static objects are built, which is before the tests
// start, as GoogleTest requires. GoogleTest takes ownership of the environment and deletes it, so
// this pointer must never be deleted here. It exists to give the call a place to run, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_registration = ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

// The same string is used twice: the host pane lists it as its sub-view, and detailsOf() looks the
// sub-view up by it. The two have to agree or the lookup returns null.
const QString kDetails = QStringLiteral("SharedSubView_PersonFamilySearchDetails");

// The least a document can be for these tests. It is a QObject so that the coordinator can be its
// child, and it never offers a separate window for a pane.
class DetailsTestDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Test"); }
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
};

} // namespace

// A pane whose person changes, as the background results pane's does.
class DetailsHostPane : public BaseFunctionPaneController, public FamilySearchDetailsSubViewHost
{
    Q_OBJECT
public:
    explicit DetailsHostPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}
    static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return true; }
    // Answering both keys with the one-element list makes the details sub-view both available and
    // open from the start, so a test finds it without opening it by hand. Other keys keep the base
    // class's defaults.
    QVariant classDefaultValueForKey(const QString& key) const override
    {
        if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
            return QStringList{kDetails};
        return BaseFunctionPaneController::classDefaultValueForKey(key);
    }
    Person* personForFamilySearchDetails() const override { return m_person; }
    // The person is stored before the signal goes out, so a listener that asks
    // personForFamilySearchDetails() during the emit already gets the new one. There is no check
    // for an unchanged person: setting the same one again still emits. Null is allowed and means
    // no person.
    void setPerson(Person* person)
    {
        m_person = person;
        Q_EMIT personForFamilySearchDetailsChanged();
    }
    FunctionPaneContainerView* containerView() const { return m_containerView.data(); }

Q_SIGNALS:
    void personForFamilySearchDetailsChanged();

protected:
    // Builds the container that holds the sub-views. The controller is set before the view is
    // returned, and the view is remembered in a QPointer, so containerView() gives null before the
    // view is built and again after it is destroyed.
    QWidget* buildContentViewInCode() override
    {
        auto* view = new FunctionPaneContainerView(QRectF(0, 0, 600, 400));
        view->setFunctionPaneController(this);
        m_containerView = view;
        return view;
    }

private:
    Person* m_person = nullptr;
    QPointer<FunctionPaneContainerView> m_containerView;
};

namespace {

class PersonDetailsTest : public ::testing::Test
{
protected:
    // openHost() asks for the pane by the name "DetailsHostPane", so the class has to be
    // registered before the first test opens one.
    static void SetUpTestSuite() { FunctionPaneClass::registerClass<DetailsHostPane>(); }

    // Each test gets its own fake service, folder, package and window. The order matters: the
    // service must be running before its base URL is handed to the coordinator, and the package
    // must be open before its context is.
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.start());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Storage moves into the test's folder first, so that the setting written next lands there
        // and not in the user's own defaults.
        defaults.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        defaults.setInteger(0, QStringLiteral("animateFloatingWidgets"));
        // One fixed, large screen makes the placing of widgets independent of the machine's real
        // displays. The point used by the tests, (100, 900), lies well inside it.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("details.gnrpkg"))));
        // open() gives a value that tests false on success, so the assertion is the negative one.
        ASSERT_FALSE(m_package->open());
        m_coordinator = new FamilySearchCoordinator(&m_document, seamsFor(m_fake.baseURL()));
        m_coordinator->setParent(&m_document);
        m_coordinator->setManagedObjectContext(context());
        m_coordinator->setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("10")}});

        // The three records describe one family from both sides and must agree. Otto (KW01) names
        // the couple KW02 and KW03 as parents; Karl and Anna each list the family KW02, KW03,
        // KW01, the couple first and then the child.
        addOnline(QStringLiteral("KW01"), QStringLiteral("Otto"), QStringLiteral("Male"), {{QStringLiteral("KW02"), QStringLiteral("KW03")}});
        addOnline(QStringLiteral("KW02"), QStringLiteral("Karl"), QStringLiteral("Male"), {},
                  {{QStringLiteral("KW02"), QStringLiteral("KW03"), QStringLiteral("KW01")}});
        addOnline(QStringLiteral("KW03"), QStringLiteral("Anna"), QStringLiteral("Female"), {},
                  {{QStringLiteral("KW02"), QStringLiteral("KW03"), QStringLiteral("KW01")}});

        m_window.resize(1000, 700);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_controller.setDocument(&m_document);
        m_window.show();
    }
    // Takes things down from the outside in. Panes and closed widgets go first, while the
    // coordinator and the context they may use still exist, and settle() runs their deferred
    // deletes. The overrides for screen frames and temporary root are static, so they are put back
    // for whatever test runs next.
    void TearDown() override
    {
        m_controller.flushAllPanes();
        settle();
        BaseFloatingWidget::releaseClosedWidgets();
        settle();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        // The document would delete its child too, but only when the fixture's members are
        // destroyed, which is after the package has gone. Deleting it here lets the coordinator go
        // before the context it was given. Qt removes a deleted child from its parent, so it is
        // not deleted twice.
        delete m_coordinator;
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    // Delivers what is queued without waiting for time to pass. processEvents() alone does not
    // reliably run deleteLater() requests, so they are sent explicitly: first those already
    // pending, then those that the processed events have just added.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A test that does not call this runs logged out.
    void logIn() { m_coordinator->setSession(QStringLiteral("SESSION"), QStringLiteral("SECRET")); }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Everyone online shares the surname Brandt and a birth in Kiel, which is why the tests expect
    // "Otto Brandt" and a birth text ending in "Kiel". Only id, given name, gender and relations
    // differ.
    void addOnline(const QString& id, const QString& given, const QString& gender, QList<QStringList> parents = {},
                   QList<QStringList> families = {})
    {
        FakeOnlinePerson p;
        p.id = id;
        p.givenNames = {given};
        p.familyName = QStringLiteral("Brandt");
        p.gender = gender;
        p.events = {{QStringLiteral("Birth"), QStringLiteral("3 May 1850"), QStringLiteral("3 MAY 1850"), QStringLiteral("Kiel"), {}}};
        p.parents = std::move(parents);
        p.familiesAsParent = std::move(families);
        m_fake.addPerson(p);
    }
    // Creates a local person. With an id the person counts as linked, and the details view reads
    // that record; without one familySearchID stays unset, and the view looks for matches instead.
    Person* person(const QString& first, const QString& id = {})
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(QStringLiteral("Brandt"));
        if (!id.isEmpty())
            p->setValue(id, QStringLiteral("familySearchID"));
        context()->processPendingChanges();
        return p;
    }
    // Enough of a person for the service's match (more than three criteria).
    Person* matchable(const QString& first)
    {
        // Two names, two dates and two places give six values. person() has already processed its
        // own changes, so the ones made here need a second processPendingChanges() before a pane
        // looks at the person.
        Person* p = person(first);
        p->setBirthDate(QStringLiteral("12 MAR 1850"));
        p->setBirthPlace(QStringLiteral("Ulm"));
        p->setDeathDate(QStringLiteral("1 JAN 1900"));
        p->setDeathPlace(QStringLiteral("Bonn"));
        context()->processPendingChanges();
        return p;
    }
    // Opens the host pane and then sets the person, so the details view learns of it through the
    // change signal. With null the pane stays without a person. The result is null if the pane
    // that became current is not a DetailsHostPane.
    DetailsHostPane* openHost(Person* shown)
    {
        auto description = FunctionPaneDescription::create(QStringLiteral("DetailsHostPane"), context());
        m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
        auto* pane = dynamic_cast<DetailsHostPane*>(m_controller.currentPaneController());
        if (pane && shown)
            pane->setPerson(shown);
        settle();
        return pane;
    }
    // Returns null both for a missing container and for a container without the details sub-view.
    // The tests use the second case to show that a pane has no details at all.
    static SharedSubView_PersonFamilySearchDetails* detailsOf(FunctionPaneContainerView* view)
    {
        return view ? dynamic_cast<SharedSubView_PersonFamilySearchDetails*>(view->functionPaneSubViewControllerWithName(kDetails)) : nullptr;
    }
    // Polls until the content view is a T and no indicator, read job or match job is left.
    // Checking the type alone would not do, since a view of that type may still be up while new
    // work runs. A timeout records a failure but does not stop the test, and the pointer returned
    // is that of the last poll, so callers still assert on it.
    template <class T>
    static T* waitForView(SharedSubView_PersonFamilySearchDetails* details, int timeoutMs = TestSupport::HangGuardMs)
    {
        T* found = nullptr;
        const bool settled = QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(details->currentContentView());
                return found && !details->loadingIndicator() && !details->pinnedPersonReadJob() && !details->matchPersonJob();
            },
            timeoutMs);
        EXPECT_TRUE(settled) << "the details view did not settle";
        return found;
    }
    // Counts by substring of the path, so an id such as "KW01" finds each request that carries it
    // in its path, whatever the endpoint.
    int requestsFor(const QString& pathPart) const
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            if (r.path.contains(pathPart))
                ++n;
        return n;
    }
    // Saves a picture for people to look at; nothing is compared with it, and a failed save does
    // not fail the test. The image has twice the widget's size and a pixel ratio of 2, so a 600 by
    // 400 view gives 1200 by 800 pixels while drawing keeps the widget's own coordinates.
    void shoot(QWidget* widget, const QString& name)
    {
        settle();
        QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        widget->render(&image);
        const QString artifacts = TestSupport::sourceDir() + QStringLiteral("/test-artifacts");
        QDir().mkpath(artifacts);
        image.save(artifacts + QLatin1Char('/') + name);
    }

    // Members are destroyed in reverse order, so the service and the folder, declared first,
    // outlast the package, window and controller that rely on them.
    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    DetailsTestDocument m_document;
    FamilySearchCoordinator* m_coordinator = nullptr; // child of the document
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

TEST_F(PersonDetailsTest, PersonPaneOpenedLoggedOutHasNoDetailsUntilOpenedAgain)
{
    Person* otto = person(QStringLiteral("Otto"), QStringLiteral("KW01"));
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(&m_controller, otto));
    settle();
    auto* pane = dynamic_cast<EditRecordPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane);
    EXPECT_FALSE(detailsOf(pane->functionPaneContainerView()));
    EXPECT_TRUE(m_fake.requests().isEmpty());

    // Logging in while the pane is open does not add the sub-view. Whether a pane has it is
    // settled when the pane is opened.
    logIn();
    settle();
    EXPECT_FALSE(detailsOf(pane->functionPaneContainerView()));

    // Opened again while logged in: the linked person's record shows pinned.
    m_controller.flushAllPanes();
    settle();
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(&m_controller, otto));
    settle();
    // Flushing closed the first pane, so the old pointer must not be used; the new pane is fetched
    // from the controller.
    pane = dynamic_cast<EditRecordPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane);
    SharedSubView_PersonFamilySearchDetails* details = detailsOf(pane->functionPaneContainerView());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->person(), otto);
    auto* pinned = waitForView<PersonFamilySearchDetailsViewPinned>(details);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->fieldText(QStringLiteral("id")), QStringLiteral("KW01"));
    EXPECT_EQ(pinned->fieldText(QStringLiteral("fullName")), QStringLiteral("Otto Brandt"));
    // Only the place is checked, which leaves the display format of the date free.
    EXPECT_TRUE(pinned->fieldText(QStringLiteral("birth")).endsWith(QStringLiteral("Kiel")));
    // Brings the details to the front of their place in the grid, so that the picture shows them
    // and not a neighbour.
    if (FunctionPaneLayoutGridLeafNode* leaf = details->layoutGridLeafNode())
        leaf->makeFrontmostController(details);
    shoot(pane->functionPaneContainerView(), QStringLiteral("person-familysearch-details-pinned.png"));

    // Compare opens the compare pane of the linked pair.
    pinned->button()->click();
    settle();
    EXPECT_EQ(m_controller.currentPaneController()->functionPaneDescription()->functionPaneName(),
              QStringLiteral("FamilySearchPersonComparePane"));
}

TEST_F(PersonDetailsTest, RejectingAllCandidatesRematchesThenTheUploadLinksAndPins)
{
    logIn();
    // The order counts: KW02 becomes row 0 and KW03 row 1 of the table, which the selection below
    // depends on.
    m_fake.setMatches({QStringLiteral("KW02"), QStringLiteral("KW03")});
    Person* eva = matchable(QStringLiteral("Eva"));
    DetailsHostPane* pane = openHost(eva);
    ASSERT_TRUE(pane);
    SharedSubView_PersonFamilySearchDetails* details = detailsOf(pane->containerView());
    ASSERT_TRUE(details);
    auto* matched = waitForView<PersonFamilySearchDetailsViewMatched>(details);
    ASSERT_TRUE(matched);
    ASSERT_EQ(matched->candidates().size(), 2);
    EXPECT_EQ(matched->matchesTableView()->model()->rowCount(), 2);
    shoot(pane->containerView(), QStringLiteral("person-familysearch-details-matched.png"));

    // Compare without a selection does nothing; with one it opens that candidate.
    EXPECT_FALSE(matched->button()->isEnabled());
    // Calls compare() directly because a click on a disabled button would never reach it. This
    // tests the method's own guard against an empty selection.
    matched->compare();
    settle();
    EXPECT_EQ(m_controller.currentPaneController(), pane);
    matched->matchesTableView()->selectRow(1);
    EXPECT_TRUE(matched->button()->isEnabled());
    matched->button()->click();
    settle();
    const FunctionPaneDescriptionPtr compared = m_controller.currentPaneController()->functionPaneDescription();
    EXPECT_EQ(compared->localFunctionPaneAttributes().value(QStringLiteral("familySearchPersonID")).toString(), QStringLiteral("KW03"));
    m_controller.flushAllPanes();
    settle();
    // The flush closed the panes, so pane, details and matched all point at things that are gone.
    // Each is fetched anew before it is used.
    pane = openHost(eva);
    details = detailsOf(pane->containerView());
    matched = waitForView<PersonFamilySearchDetailsViewMatched>(details);
    ASSERT_TRUE(matched);

    // Both openings have already asked for matches, so the test compares with a count taken now
    // and not with a fixed number.
    const int matchesBefore = requestsFor(QStringLiteral("/match"));
    matched->rejectAllButton()->click();
    // Checked straight after the click, with no event processing between: the rejections are
    // stored on Eva within the click itself. The matches set on the fake stay the same, so it is
    // these stored rejections that lead to the view without a match.
    EXPECT_EQ(eva->toManyCount(QStringLiteral("familySearchKnownBadPersonMatches")), 2);
    EXPECT_TRUE(eva->isFamilySearchIDBadMatch(QStringLiteral("KW02")));
    EXPECT_TRUE(eva->isFamilySearchIDBadMatch(QStringLiteral("KW03")));
    auto* none = waitForView<PersonFamilySearchDetailsViewNoMatchFound>(details);
    ASSERT_TRUE(none);
    EXPECT_EQ(requestsFor(QStringLiteral("/match")), matchesBefore + 1);
    shoot(pane->containerView(), QStringLiteral("person-familysearch-details-nomatch.png"));

    const int postsBefore = int(m_fake.postedBodies().size());
    none->button()->click();
    // The indicator must be up as soon as the click returns. waitForView() then waits for it to go
    // again.
    EXPECT_TRUE(details->loadingIndicator());
    auto* pinned = waitForView<PersonFamilySearchDetailsViewPinned>(details);
    ASSERT_TRUE(pinned);
    // The service chooses the new id, so it is read back from Eva and used to find the uploaded
    // person on the fake and to check the pinned view.
    const QString id = eva->value(QStringLiteral("familySearchID")).toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_GT(m_fake.postedBodies().size(), postsBefore);
    EXPECT_EQ(m_fake.person(id).givenNames, QStringList{QStringLiteral("Eva")});
    EXPECT_EQ(pinned->fieldText(QStringLiteral("id")), id);
}

TEST_F(PersonDetailsTest, APersonSwitchedMidJobNeverShowsTheLateAnswer)
{
    logIn();
    Person* otto = person(QStringLiteral("Otto"), QStringLiteral("KW01"));
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("KW02"));
    DetailsHostPane* pane = openHost(nullptr);
    SharedSubView_PersonFamilySearchDetails* details = detailsOf(pane->containerView());
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->currentContentView());

    // Otto's read hangs; meanwhile the host moves on to Karl.
    m_fake.setSlowMs(600);
    // The count of 1 limits the delay to Otto's read. Karl's, which comes next, is answered at
    // normal speed.
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    pane->setPerson(otto);
    // Waits until the request has reached the service. Only then is the switch really made in
    // mid-read, with an answer still to come.
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsFor(QStringLiteral("KW01")) == 1; }, TestSupport::HangGuardMs));
    ASSERT_TRUE(details->pinnedPersonReadJob());
    // This reference keeps the job alive after the details view has let go of it, so its state can
    // still be examined below.
    const std::shared_ptr<BaseFamilySearchJob> ottoRead = details->pinnedPersonReadJob()->shared_from_this();
    pane->setPerson(karl);
    // Cancelled before Karl's read starts: it reports nothing, ever.
    EXPECT_TRUE(ottoRead->isFinished());
    EXPECT_FALSE(ottoRead->delegate());
    auto* pinned = waitForView<PersonFamilySearchDetailsViewPinned>(details);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->fieldText(QStringLiteral("id")), QStringLiteral("KW02"));
    // Past Otto's answer: still Karl.
    QTest::qWait(800);
    // The 800 ms wait outlasts the 600 ms delay. Comparing the pointer as well as the id shows
    // that the late answer did not even cause the view to be rebuilt.
    EXPECT_EQ(details->currentContentView(), pinned);
    EXPECT_EQ(pinned->fieldText(QStringLiteral("id")), QStringLiteral("KW02"));
    EXPECT_EQ(details->person(), karl);

    // No person: empty, nothing asked.
    m_fake.server().clearRequests();
    // The earlier requests were cleared just before, so an empty list here proves that having no
    // person asks nothing of the service.
    pane->setPerson(nullptr);
    settle();
    EXPECT_FALSE(details->currentContentView());
    EXPECT_FALSE(details->loadingIndicator());
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

// A failed or unreadable reply says nothing about whether the person exists, so the link must
// survive it. Only a proper reply that lacks the person may clear the link.
TEST_F(PersonDetailsTest, OnlyAWellFormedReplyWithoutThePersonUnlinks)
{
    logIn();
    m_fake.setMatches({QStringLiteral("KW02")});
    struct Case
    {
        const char* name;
        FakeFamilySearchService::Fault fault;
        QString link;
        bool unlinked;
    };
    // KW01 exists on the fake, so in the first three cases only the damaged reply is at work. KW99
    // was never added, so the last case gets an undamaged reply without that person.
    const Case cases[] = {
        {"HTML error page", FakeFamilySearchService::Fault::Html500, QStringLiteral("KW01"), false},
        {"truncated body", FakeFamilySearchService::Fault::Truncated, QStringLiteral("KW01"), false},
        {"empty body", FakeFamilySearchService::Fault::Empty, QStringLiteral("KW01"), false},
        {"person gone", FakeFamilySearchService::Fault::None, QStringLiteral("KW99"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made matchable so that, once unlinked, the person has enough data for the match that
        // follows and ends in the matched view.
        Person* subject = matchable(QStringLiteral("Hans"));
        subject->setValue(c.link, QStringLiteral("familySearchID"));
        // The version has to share the fate of the id: both are cleared, or both stay as they
        // were.
        subject->setValue(QStringLiteral("7"), QStringLiteral("familySearchVersion"));
        context()->processPendingChanges();
        // Set before the pane opens, because showing the person is what starts the read.
        m_fake.setFault(c.fault, 1);
        DetailsHostPane* pane = openHost(subject);
        SharedSubView_PersonFamilySearchDetails* details = detailsOf(pane->containerView());
        ASSERT_TRUE(details);
        if (c.unlinked) {
            // Unlinked, then matched.
            auto* matched = waitForView<PersonFamilySearchDetailsViewMatched>(details);
            ASSERT_TRUE(matched);
            EXPECT_TRUE(subject->value(QStringLiteral("familySearchID")).isNull());
            EXPECT_TRUE(subject->value(QStringLiteral("familySearchVersion")).isNull());
        } else {
            // waitForView() does not fit here, as no content view is expected. The test waits for
            // the read to end and lets queued events run before it checks that nothing appeared.
            ASSERT_TRUE(QTest::qWaitFor([details] { return !details->pinnedPersonReadJob(); }, TestSupport::HangGuardMs));
            settle();
            EXPECT_FALSE(details->currentContentView());
            EXPECT_FALSE(details->loadingIndicator());
            EXPECT_EQ(subject->value(QStringLiteral("familySearchID")).toString(), c.link);
            EXPECT_EQ(subject->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("7"));
        }
        // Leaves no fault and no open pane behind for the next round of the loop.
        m_fake.setFault(FakeFamilySearchService::Fault::None, 0);
        m_controller.flushAllPanes();
        settle();
    }
}

TEST_F(PersonDetailsTest, WidgetShowsTheOnlinePersonWithRelativesOrTheLinkedLocalPerson)
{
    logIn();
    auto widget = std::make_shared<FamilySearchPersonDetailsWidget>(QStringLiteral("KW01"), m_coordinator);
    widget->showAtPoint(QPointF(100, 900));
    // showAtPoint() starts the read before it returns, so the job is there without any wait.
    ASSERT_TRUE(widget->readJob());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget->readJob(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(widget->fieldText(QStringLiteral("fullName")), QStringLiteral("Otto Brandt"));
    EXPECT_EQ(widget->fieldText(QStringLiteral("id")), QStringLiteral("KW01"));
    PersonContextView* view = widget->personContextView();
    ASSERT_TRUE(view);
    // The family view fills with the online parents once their records arrive.
    ASSERT_TRUE(QTest::qWaitFor(
        [view] {
            // Each poll forces the pending rebuild, so the lookup sees the records that have
            // arrived so far. Online relatives are looked up by their id, while a local person is
            // looked up by its own variant, as further down.
            view->flushPendingGenerate();
            return view->personContextViewPersonForPerson(QVariant(QStringLiteral("KW02")))
                   && view->personContextViewPersonForPerson(QVariant(QStringLiteral("KW03")));
        }, TestSupport::HangGuardMs));
    ASSERT_TRUE(view->rootPerson());
    EXPECT_EQ(view->rootPerson()->familySearchID(), QStringLiteral("KW01"));
    // Gives remaining replies a little time to arrive, so the picture shows a filled view.
    QTest::qWait(400);
    view->flushPendingGenerate();
    shoot(widget->widgetWindow(), QStringLiteral("familysearch-person-details-widget.png"));
    // Closing alone does not end the widget's life. The test drops its own reference, then has the
    // base class release closed widgets, so the second widget starts without the first.
    widget->close();
    widget.reset();
    BaseFloatingWidget::releaseClosedWidgets();
    settle();

    // An id linked to a local person roots the view at that person.
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("KW02"));
    auto linked = std::make_shared<FamilySearchPersonDetailsWidget>(QStringLiteral("KW02"), m_coordinator);
    linked->showAtPoint(QPointF(100, 900));
    linked->personContextView()->flushPendingGenerate();
    ASSERT_TRUE(linked->personContextView()->rootPerson());
    // Checked before waiting for the read: the root comes from the local link and does not depend
    // on the online answer.
    EXPECT_TRUE(linked->personContextView()->rootPerson()->isContextViewPersonForPerson(karl->variant()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linked->readJob(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(linked->fieldText(QStringLiteral("fullName")), QStringLiteral("Karl Brandt"));
    linked->close();
}

TEST_F(PersonDetailsTest, WidgetReadFailureLeavesFieldsEmptyAndClosingMidReadCancels)
{
    logIn();
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    auto failed = std::make_shared<FamilySearchPersonDetailsWidget>(QStringLiteral("KW01"), m_coordinator);
    failed->showAtPoint(QPointF(100, 900));
    // The job pointer is cleared after a failure too, so waiting for it to go works in both
    // outcomes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed->readJob(); }, TestSupport::HangGuardMs));
    EXPECT_FALSE(failed->personDictionary());
    for (const char* key : {"fullName", "id", "birth", "death"})
        EXPECT_TRUE(failed->fieldText(QString::fromLatin1(key)).isEmpty()) << key;
    failed->close();
    failed.reset();

    // Closed and let go while its read hangs: the read is cancelled, nothing reaches the widget.
    m_fake.setSlowMs(500);
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, -1);
    auto hanging = FamilySearchPersonDetailsWidget::showForFamilySearchID(QStringLiteral("KW03"), m_coordinator);
    ASSERT_TRUE(hanging && hanging->readJob());
    // Holds the job but not the widget. The weak pointer below shows whether the widget really
    // goes away, which it could not do if the job, or anything else, still held a strong reference
    // to it.
    const std::shared_ptr<BaseFamilySearchJob> read = hanging->readJob()->shared_from_this();
    std::weak_ptr<FamilySearchPersonDetailsWidget> weak = hanging;
    hanging->close();
    hanging.reset();
    BaseFloatingWidget::releaseClosedWidgets();
    settle();
    // The widget is gone while its job still exists through the test's reference. The job must be
    // finished and without a delegate, or a late reply would have a destroyed object to call.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(read->isFinished());
    EXPECT_FALSE(read->delegate());
    // The coordinator must have dropped the job from both lists, so it neither counts as running
    // nor gets started later.
    EXPECT_FALSE(m_coordinator->runningJobs().contains(read.get()));
    EXPECT_FALSE(m_coordinator->waitingJobs().contains(read.get()));
    // The slow reply comes and goes without anyone to hear it.
    QTest::qWait(700);
    // By now 700 ms have passed, longer than the 500 ms delay, so the late reply has had its
    // chance to do harm.
    m_fake.setFault(FakeFamilySearchService::Fault::None, 0);
}

} // namespace

#include "PersonDetailsTest.moc"
