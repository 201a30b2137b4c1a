// The person search pane on the fake service: searching, paging, the order of the hits, failures in a
// sheet, a search replacing a running one, and the hits coming back with the pane.
#include "FamilySearchTestSupport.h"

#include "familysearch/FamilySearchPersonComparePane.h"
#include "familysearch/FamilySearchPersonSearchPane.h"
#include "familysearch/FamilySearchSearchPersonsJob.h"
#include "familysearch/FamilySearchSpinningIndicator.h"

#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Texts given as one literal, parted by "|".
QStringList ids(const char* joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

class SearchTestDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Search"); }
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
};

class PersonSearchPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppRegistration::registerAll();
        m_registeredOpener = FamilySearchPersonSearchPane_ResultsList::detailsWidgetOpener();
        FamilySearchPersonSearchPane_ResultsList::setDetailsWidgetOpener({});
        ASSERT_TRUE(m_fake.start());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        // The launch registers the date format; dates of the hits are shown in it.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("search.gnrpkg"))));
        ASSERT_FALSE(m_package->open());
        m_coordinator = new FamilySearchCoordinator(&m_document, seamsFor(m_fake.baseURL()));
        m_coordinator->setParent(&m_document);
        m_coordinator->setManagedObjectContext(m_package->managedObjectContext());
        // Pages of three hits.
        m_fake.setProperties({}, {{QStringLiteral("search.max.page.results"), QStringLiteral("3")}});
        m_coordinator->setRestrictionsForTesting({{QStringLiteral("search.max.page.results"), QStringLiteral("3")}});
        for (int i = 1; i <= 5; ++i) {
            FakeOnlinePerson p;
            p.id = QStringLiteral("KW%1").arg(i);
            p.givenNames = {QStringLiteral("Anna%1").arg(i)};
            p.familyName = QStringLiteral("Berg");
            p.gender = QStringLiteral("Female");
            p.events = {{QStringLiteral("Birth"), QStringLiteral("%1 Jan 18%2").arg(i).arg(40 + i), {}, QStringLiteral("Bergen"), {}}};
            m_fake.addPerson(p);
        }
        m_fake.setSearchResults({QStringLiteral("KW1"), QStringLiteral("KW2"), QStringLiteral("KW3"), QStringLiteral("KW4"), QStringLiteral("KW5")});

        m_window.resize(1100, 600);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_controller.setDocument(&m_document);
        m_window.show();
    }
    void TearDown() override
    {
        FamilySearchPersonSearchPane_ResultsList::setDetailsWidgetOpener(m_registeredOpener);
        m_controller.flushAllPanes();
        QCoreApplication::processEvents();
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            box->close();
        delete m_coordinator;
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }

    FamilySearchPersonSearchPane* openPane()
    {
        auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonSearchPane"), m_package->managedObjectContext());
        m_controller.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(description));
        auto* pane = dynamic_cast<FamilySearchPersonSearchPane*>(m_controller.currentPaneController());
        EXPECT_TRUE(pane);
        if (pane) {
            EXPECT_TRUE(QTest::qWaitFor([pane] { return pane->searchParameters() && pane->resultsList(); }, TestSupport::HangGuardMs));
        }
        return pane;
    }
    static bool waitIdle(FamilySearchPersonSearchPane* pane)
    {
        return QTest::qWaitFor([pane] { return pane->searchParameters()->searchButton()->isEnabled(); }, TestSupport::HangGuardMs);
    }
    static QStringList shownIDs(FamilySearchPersonSearchPane* pane)
    {
        QStringList ids;
        for (const QVariantMap& record : pane->resultsList()->displayedResults())
            ids << record.value(QStringLiteral("id")).toString();
        return ids;
    }
    // Searches by family name and waits for the answer.
    void searchFor(FamilySearchPersonSearchPane* pane, const QString& lastName)
    {
        pane->searchParameters()->lastName()->setText(lastName);
        QTest::mouseClick(pane->searchParameters()->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(waitIdle(pane));
    }
    QList<QMessageBox*> sheets() const
    {
        QList<QMessageBox*> found;
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            if (box->isVisible())
                found << box;
        return found;
    }
    int searchRequests() const
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            n += r.path.endsWith(QLatin1String("/search")) ? 1 : 0;
        return n;
    }

    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    SearchTestDocument m_document;
    FamilySearchCoordinator* m_coordinator = nullptr; // child of the document
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
    FamilySearchPersonSearchPane_ResultsList::DetailsWidgetOpener m_registeredOpener;
};

} // namespace

TEST(PersonSearchScores, CompareAsNumbersWhenBothAreNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"10.2", "9.5", 1}, {"9.5", "10.2", -1}, {"100", "99", 1}, {"7", "7.0", 0}, {" 8 ", "8", 0},
        // Not both numbers: as text.
        {"abc", "abd", -1}, {"high", "10", 1}, {"", "5", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FamilySearchPersonSearchPane_ResultsList::compareMatchingScores(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;
}

TEST_F(PersonSearchPaneTest, AFullPageOffersMoreWhichAppendsTheNextPageSortedByScore)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    FamilySearchPersonSearchPane_SearchParameters* parameters = pane->searchParameters();
    EXPECT_FALSE(parameters->moreResultsButton()->isVisible());

    pane->searchParameters()->lastName()->setText(QStringLiteral("Berg"));
    QTest::mouseClick(parameters->searchButton(), Qt::LeftButton);
    EXPECT_FALSE(parameters->searchButton()->isEnabled());
    EXPECT_TRUE(parameters->progressIndicator()->isAnimating());
    ASSERT_TRUE(waitIdle(pane));
    EXPECT_FALSE(parameters->progressIndicator()->isAnimating());
    // Scores 100, 99, 98: as text "99" would stand above "100".
    EXPECT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));
    EXPECT_TRUE(parameters->moreResultsButton()->isVisible());

    QTest::mouseClick(parameters->moreResultsButton(), Qt::LeftButton);
    EXPECT_FALSE(parameters->moreResultsButton()->isVisible());
    EXPECT_FALSE(parameters->searchButton()->isEnabled());
    ASSERT_TRUE(waitIdle(pane));
    // The second page (scores 100, 99) joins the first, sorted together.
    EXPECT_EQ(shownIDs(pane), ids("KW1|KW4|KW2|KW5|KW3"));
    EXPECT_FALSE(parameters->moreResultsButton()->isVisible()); // two hits: not a full page
    QString startIndex;
    for (const auto& r : m_fake.requests())
        if (r.path.endsWith(QLatin1String("/search")))
            startIndex = r.query.queryItemValue(QStringLiteral("startIndex"));
    EXPECT_EQ(startIndex, QStringLiteral("3"));

    // Table rows follow the same order; the score column shows the service's text.
    PreferenceSavingArrayController* controller = pane->resultsList()->resultsArrayController();
    ASSERT_EQ(controller->rowCount(), 5);
    EXPECT_EQ(controller->data(controller->index(1, 1)).toString(), QStringLiteral("100"));
    EXPECT_EQ(controller->data(controller->index(1, 2)).toString(), QStringLiteral("Anna4 Berg"));
    EXPECT_EQ(controller->data(controller->index(1, 3)).toString(), QStringLiteral("04.01.1844"));

    QDir().mkpath(TestSupport::sourceDir() + QStringLiteral("/test-artifacts"));
    m_window.grab().save(TestSupport::sourceDir() + QStringLiteral("/test-artifacts/familysearch-search-pane.png"));
}

TEST_F(PersonSearchPaneTest, ANextPageAskedToWaitStartsTheSearchAgainKeepingWhatIsShown)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    searchFor(pane, QStringLiteral("Berg"));
    ASSERT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));
    FamilySearchPersonSearchPane_SearchParameters* parameters = pane->searchParameters();
    m_fake.server().clearRequests();

    // The service answers the second page with status 503: no failure, the rows stay while the job waits.
    m_fake.setFault(FakeFamilySearchService::Fault::Throttle, 1);
    QTest::mouseClick(parameters->moreResultsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return searchRequests() >= 1; }, TestSupport::HangGuardMs));
    QTest::qWait(300);
    EXPECT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));
    EXPECT_TRUE(parameters->progressIndicator()->isAnimating());
    // Back in the queue, the search starts again from the first page.
    ASSERT_TRUE(waitIdle(pane));
    EXPECT_TRUE(sheets().isEmpty());
    EXPECT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));
    EXPECT_TRUE(parameters->moreResultsButton()->isVisible());
    QStringList startIndexes;
    for (const auto& r : m_fake.requests())
        if (r.path.endsWith(QLatin1String("/search")))
            startIndexes << r.query.queryItemValue(QStringLiteral("startIndex"));
    EXPECT_EQ(startIndexes, (QStringList{QStringLiteral("3"), QStringLiteral("0")}));
}

TEST_F(PersonSearchPaneTest, ParentsNamesAloneFailInASheetKeepingTheFields)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    searchFor(pane, QStringLiteral("Berg"));
    ASSERT_EQ(shownIDs(pane).size(), 3);
    const int requests = searchRequests();

    FamilySearchPersonSearchPane_SearchParameters* parameters = pane->searchParameters();
    parameters->lastName()->clear();
    parameters->fatherFirstName()->setText(QStringLiteral("Karl"));
    parameters->motherLastName()->setText(QStringLiteral("Meier"));
    QTest::mouseClick(parameters->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle(pane));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sheets().isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(sheets().constFirst()->text(),
              StringTables::localizedString(QStringLiteral("_FamilySearchSearchPersonsConnections_NotEnoughInformation"),
                                            QStringLiteral("Localizable")));
    EXPECT_EQ(searchRequests(), requests); // nothing was sent
    EXPECT_TRUE(shownIDs(pane).isEmpty());
    EXPECT_FALSE(pane->functionPaneDescription()->localFunctionPaneAttributes().contains(QStringLiteral("lastSearchResults")));
    EXPECT_FALSE(parameters->moreResultsButton()->isVisible());
    EXPECT_FALSE(parameters->progressIndicator()->isAnimating());
    EXPECT_EQ(parameters->fatherFirstName()->text(), QStringLiteral("Karl"));
    EXPECT_EQ(parameters->motherLastName()->text(), QStringLiteral("Meier"));

    // A service failure ends the same way.
    sheets().constFirst()->close();
    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    searchFor(pane, QStringLiteral("Meier"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sheets().isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_TRUE(shownIDs(pane).isEmpty());
    EXPECT_EQ(parameters->lastName()->text(), QStringLiteral("Meier"));
}

TEST_F(PersonSearchPaneTest, ANewSearchReplacesTheRunningOneAndACachedAnswerShowsFirst)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    FamilySearchPersonSearchPane_SearchParameters* parameters = pane->searchParameters();
    searchFor(pane, QStringLiteral("Berg"));
    ASSERT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));

    // The same search again: the cached answer fills the list while the fresh one is on its way.
    m_fake.setSearchResults({QStringLiteral("KW5"), QStringLiteral("KW4"), QStringLiteral("KW3")});
    m_fake.setSlowMs(600);
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    pane->resultsList()->setSearchResults(std::nullopt);
    QTest::mouseClick(parameters->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([pane] { return !shownIDs(pane).isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_FALSE(parameters->searchButton()->isEnabled());
    EXPECT_EQ(shownIDs(pane), ids("KW1|KW2|KW3"));
    ASSERT_TRUE(waitIdle(pane));
    EXPECT_EQ(shownIDs(pane), ids("KW5|KW4|KW3"));

    // A slow search, then another before it answers: only the second one reports.
    m_fake.setSearchResults({QStringLiteral("KW2")});
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    parameters->lastName()->setText(QStringLiteral("Slow"));
    QTest::mouseClick(parameters->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return searchRequests() == 3; }, TestSupport::HangGuardMs));
    QPointer<FamilySearchSearchPersonsJob> first = parameters->searchJob();
    ASSERT_TRUE(first);
    m_fake.setSearchResults({QStringLiteral("KW1")});
    parameters->lastName()->setText(QStringLiteral("Fast"));
    EXPECT_FALSE(parameters->searchButton()->isEnabled());
    QTest::keyClick(parameters->lastName(), Qt::Key_Return);
    EXPECT_TRUE(first.isNull()); // cancelled and given up
    // The old hits stay until the new ones arrive.
    EXPECT_EQ(shownIDs(pane), ids("KW5|KW4|KW3"));
    ASSERT_TRUE(waitIdle(pane));
    EXPECT_EQ(shownIDs(pane), ids("KW1"));
    QTest::qWait(800); // past the slow answer
    EXPECT_EQ(shownIDs(pane), ids("KW1"));
    EXPECT_TRUE(parameters->searchButton()->isEnabled());
    EXPECT_TRUE(sheets().isEmpty());
}

TEST_F(PersonSearchPaneTest, GoingBackShowsTheLastResultsAndRowsOpenCompareOrDetails)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    searchFor(pane, QStringLiteral("Berg"));
    const QStringList shown = shownIDs(pane);
    ASSERT_EQ(shown.size(), 3);

    // The details action is offered only with a details widget.
    std::unique_ptr<QMenu> menu(pane->resultsList()->menuForRow(1));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 1);
    QStringList detailsOpened;
    FamilySearchPersonSearchPane_ResultsList::setDetailsWidgetOpener(
        [&detailsOpened, this](const QString& id, FamilySearchCoordinator* coordinator) {
            EXPECT_EQ(coordinator, m_coordinator);
            detailsOpened << id;
        });
    menu.reset(pane->resultsList()->menuForRow(1));
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().constFirst()->trigger();
    EXPECT_EQ(detailsOpened, QStringList({shown.at(1)}));
    EXPECT_FALSE(pane->resultsList()->menuForRow(-1));
    pane->resultsList()->openDetailsWindow(-1);
    EXPECT_EQ(detailsOpened.size(), 1);

    // A double click opens the compare pane for that online person alone.
    QTableView* table = pane->resultsList()->tableView();
    const QRect cell = table->visualRect(table->model()->index(2, 2));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController()); }, TestSupport::HangGuardMs));
    auto* compare = dynamic_cast<FamilySearchPersonComparePane*>(m_controller.currentPaneController());
    const QVariantMap attributes = compare->functionPaneDescription()->localFunctionPaneAttributes();
    EXPECT_EQ(attributes.value(QStringLiteral("familySearchPersonID")).toString(), shown.at(2));
    EXPECT_FALSE(attributes.contains(QStringLiteral("localPerson")));

    // Back: a new search pane with the same hits and fields.
    const int requests = searchRequests();
    m_controller.functionPaneDescriptionContainer()->goBackInHistory();
    auto* again = dynamic_cast<FamilySearchPersonSearchPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([again] { return again->resultsList() && again->searchParameters(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(shownIDs(again), shown);
    EXPECT_EQ(again->searchParameters()->lastName()->text(), QStringLiteral("Berg"));
    EXPECT_EQ(searchRequests(), requests);
}

TEST_F(PersonSearchPaneTest, ClosingThePaneWithASearchOrPageUnderWayCallsNothingBack)
{
    FamilySearchPersonSearchPane* pane = openPane();
    ASSERT_TRUE(pane);
    m_fake.setSlowMs(400);
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    pane->searchParameters()->lastName()->setText(QStringLiteral("Berg"));
    QTest::mouseClick(pane->searchParameters()->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return searchRequests() == 1; }, TestSupport::HangGuardMs));
    m_controller.flushAllPanes();
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
    QTest::qWait(600);

    // A next page runs outside the queue: closing ends it too.
    pane = openPane();
    ASSERT_TRUE(pane);
    searchFor(pane, QStringLiteral("Berg"));
    ASSERT_TRUE(pane->searchParameters()->moreResultsButton()->isVisible());
    m_fake.setFault(FakeFamilySearchService::Fault::Slow, 1);
    QTest::mouseClick(pane->searchParameters()->moreResultsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return searchRequests() == 3; }, TestSupport::HangGuardMs));
    m_controller.flushAllPanes();
    QTest::qWait(600);
    EXPECT_TRUE(sheets().isEmpty());
}
