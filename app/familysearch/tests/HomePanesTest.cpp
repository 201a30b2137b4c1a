// The FamilySearch function's first panes on the fake service: the login pane through the browser
// callback, its turn into the overview, and the overview's chart, counts and jump to the own person.
#include "FamilySearchTestSupport.h"
#include "TestSupport.h"

#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchLoginPane.h"
#include "familysearch/FamilySearchPane.h"
#include "familysearch/FamilySearchPane_StatisticsLayerView.h"

#include "charts/CommonColorsHelper.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "layers/TextLayer.h"
#include "layers/Transaction.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "panes/AppRegistration.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Registers the application's panes once, before the first test runs. The fixture asks for panes
// by name, such as "FamilySearchLoginPane", so this can't wait until a test needs one.
class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The initialiser runs before main(), so gtest knows the environment before the tests start; gtest
// takes ownership and deletes it. The variable is there just to make the call happen.
[[maybe_unused]] ::testing::Environment* const g_registration = ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

const QString kKey = QStringLiteral("ABCD-EFGH-1234-5678-IJKL-MNOP-9012-QRST");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// The least that the coordinator and the pane container need as their document. It is a QObject as
// well, so the fixture can make it the coordinator's parent.
class TestDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Test"); }
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
};

// Results put in by hand, as if the task had found them.
class ReportingMatchTask : public FamilySearchMatchPersonsBackgroundTask
{
public:
    using FamilySearchMatchPersonsBackgroundTask::FamilySearchMatchPersonsBackgroundTask;
    using FamilySearchPersonsBackgroundTask::addResult;
};
// As with the match task, naming addResult in the public section makes it callable from a test.
class ReportingUpdateTask : public FamilySearchCheckForPersonUpdatesBackgroundTask
{
public:
    using FamilySearchCheckForPersonUpdatesBackgroundTask::FamilySearchCheckForPersonUpdatesBackgroundTask;
    using FamilySearchPersonsBackgroundTask::addResult;
};

// The window at device pixel ratio 2, kept in the build folder's test-artifacts.
void saveArtifact(QWidget* widget, const QString& name)
{
    // Twice the widget's size in pixels: the 1000 by 640 window gives 2000 by 1280. With the ratio
    // set to 2, render() still draws in the widget's own points and fills the image. A new QImage
    // holds undefined pixels, hence the fill.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget->render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the test program's folder to the first one holding CMakeCache.txt. If there is
    // none, cdUp() fails at the root and the loop ends there.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    image.save(dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name)));
}

class HomePanesTest : public ::testing::Test
{
protected:
    // Order matters here: the service's address goes into the seams, the storage folders are moved
    // before the package opens, and the package's context has to exist before the coordinator gets
    // it. The three background defaults are off before the coordinator is built.
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.start());
        m_fake.setDeveloperKey(kKey);
        m_fake.setProperties(m_fake.loginProperties(), {{QStringLiteral("person.max.ids"), QStringLiteral("3")}});
        m_fake.setContributors({{QStringLiteral("C7"), QStringLiteral("Eva Example")}});
        FakeOnlinePerson me;
        me.id = QStringLiteral("KW7S-VQJ");
        me.givenNames = {QStringLiteral("Eva")};
        me.familyName = QStringLiteral("Example");
        m_fake.addPerson(me);
        m_fake.setOwnPersonId(me.id);

        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        // Temporary files, defaults and the package go below m_dir, so the tests leave the user's
        // own settings alone and QTemporaryDir clears the lot away.
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        // The colours the application starts with, and the chart's appearance over at once.
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
        CommonColorsHelper::resetColorCache();
        AnimationClock::setAnimationsFinishInstantly(true);
        // No background task runs on its own here.
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (const char* key : {"familySearchStartBackgroundTaskMatch", "familySearchStartBackgroundTaskCheckUpdate",
                                "familySearchStartBackgroundTaskCheckFurtherInfo"})
            defaults.setBool(false, QString::fromLatin1(key));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("home.gnrpkg"))));
        // A true result means failure here, so a package that won't open ends the test before
        // anything uses its context.
        ASSERT_FALSE(m_package->open());

        FamilySearchCoordinatorSeams seams = seamsFor(m_fake.baseURL());
        seams.developerKeys = {kKey};
        // Takes the place of the browser: the address is kept for the test, and true reports it as
        // opened. Tests take the authorize address from this list and answer it through
        // postCallback().
        seams.openURL = [this](const QUrl& url) {
            m_opened.append(url);
            return true;
        };
        // Background steps wait for the test to run them.
        seams.singleShot = [this](int, QObject* context, std::function<void()> action) {
            // The requested delay is ignored: ordinary steps run on a coming turn of the event
            // loop, with the application as context if none was given. A step whose context is a
            // background task is dropped, not stored, so a started task's delayed steps don't run
            // and tests supply its results through addResult().
            if (!context || !qobject_cast<BaseFamilySearchBackgroundTask*>(context))
                QTimer::singleShot(0, context ? context : qApp, std::move(action));
        };
        m_coordinator = new FamilySearchCoordinator(&m_document, seams);
        // The document owns the coordinator, yet TearDown() deletes it earlier, as it must go
        // before the package whose context it was given. Deleting a child takes it off its
        // parent's list, so it isn't deleted twice.
        m_coordinator->setParent(&m_document);
        m_coordinator->setManagedObjectContext(context());

        m_window.resize(1000, 640);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_controller.setDocument(&m_document);
        // The window has to be shown, since state() and visibleAlerts() ask isVisible(), which is
        // false for a widget inside a hidden window.
        m_window.show();
    }
    // Alerts go first, then the panes, then the coordinator and last the package, because panes
    // and coordinator work on its context. Events still queued are handled while coordinator and
    // package exist. The temporary root and the instant animations are shared by the whole
    // process, so they are put back for the next test.
    void TearDown() override
    {
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            box->close();
        m_controller.flushAllPanes();
        QCoreApplication::processEvents();
        delete m_coordinator;
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
        AnimationClock::setAnimationsFinishInstantly(false);
    }

    // Owned by the package: the pointer must not be used once TearDown() has reset m_package.
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // A person given an ID counts as linked in the statistics, one without as not linked.
    // Inserting doesn't save; a test that needs saved persons calls save() itself.
    Person* person(const QString& first, const QString& id = {})
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        if (!id.isEmpty())
            p->setFamilySearchID(id);
        return p;
    }
    // The FamilySearch item of the functions list: a path rooted at the login pane.
    void openFunctionsListItem()
    {
        // The container is made once and kept, so a second call comes back to the same path and
        // shows whatever its description names by then. After a login that is the overview.
        if (!m_itemContainer)
            m_itemContainer = FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(
                FunctionPaneDescription::create(QStringLiteral("FamilySearchLoginPane"), context()));
        m_controller.setFunctionPaneDescriptionContainer(m_itemContainer);
    }
    FamilySearchPane* openOverview()
    {
        // Starts a new path on each call, unlike openFunctionsListItem(), and goes straight to the
        // overview without a login. The result is null if another pane came up.
        m_controller.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("FamilySearchPane"), context())));
        QCoreApplication::processEvents();
        return dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController());
    }
    template <class T>
    static T* subView(FamilySearchPane* pane, const char* name)
    {
        // Gives null when the sub-view found under the name is of another type, so callers check
        // the result before use.
        return dynamic_cast<T*>(pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(QString::fromLatin1(name)));
    }
    FamilySearchLoginPane* loginPane() const { return dynamic_cast<FamilySearchLoginPane*>(m_controller.currentPaneController()); }
    // The browser sends the user back with the request token and, unless left out, the verifier.
    static void postCallback(const QUrl& authorize, bool withVerifier = true)
    {
        // The token comes out of the address the coordinator opened, so the callback fits that
        // very login. The verifier is a V and the token without its first two characters: "xy12"
        // would give "V12".
        const QString token = QUrlQuery(authorize).queryItemValue(QStringLiteral("oauth_token"));
        QString url = QStringLiteral("gnrfscallback://login/?oauth_token=") + token;
        if (withVerifier)
            url += QStringLiteral("&oauth_verifier=V") + token.mid(2);
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("URLHasBeenCalled"), nullptr,
                                                             QVariantMap{{QStringLiteral("url"), url}});
    }
    // A closed box can stay on as a child of the window, so visibility decides. That lets a test
    // close one alert and then expect exactly one new one.
    QList<QMessageBox*> visibleAlerts() const
    {
        QList<QMessageBox*> found;
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>())
            if (box->isVisible())
                found << box;
        return found;
    }
    // Login button enabled, indicator running, indicator shown, waiting label shown.
    static std::array<bool, 4> state(FamilySearchLoginPane* pane)
    {
        return {pane->loginButton()->isEnabled(), pane->progressIndicator()->isRunning(),
                pane->progressIndicator()->isVisible(), pane->waitingForWebsiteLabel()->isVisible()};
    }

    // Destroyed from the bottom up: the controller and the window go before the document, and the
    // temporary folder stays until the package has gone.
    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    TestDocument m_document;
    FamilySearchCoordinator* m_coordinator = nullptr; // child of the document
    QList<QUrl> m_opened;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
    std::shared_ptr<FunctionPaneDescriptionsContainer> m_itemContainer;
};

using State = std::array<bool, 4>;
// Same order as in state(). While requesting, the indicator runs in sight; while the browser is
// awaited it runs hidden and the label shows instead.
const State kIdle{true, false, false, false};
const State kRequesting{false, true, true, false};
const State kWaiting{false, true, false, true};
// Equal to kIdle in its four values, so the state alone can't tell a failure from a fresh pane;
// tests look for the alert as well.
const State kFailed{true, false, false, false};

} // namespace

TEST_F(HomePanesTest, LoginStatesThenTheOverviewTakesThePlaceOfTheLoginPane)
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("https://accounts.example.org/register"),
                                                         FamilySearchLoginPane::CreateAccountURLKey);
    openFunctionsListItem();
    // A QPointer turns null when the pane is deleted, which this test waits for after the overview
    // has taken over.
    QPointer<FamilySearchLoginPane> pane = loginPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(state(pane), kIdle);
    const FunctionPaneDescriptionPtr root = m_itemContainer->functionPaneDescriptions().first();
    const qsizetype history = m_itemContainer->functionPaneDescriptionsHistory().size();

    QTest::mouseClick(pane->loginButton(), Qt::LeftButton);
    // Checked without waiting: the click itself has to bring this state, before the request token
    // is in.
    EXPECT_EQ(state(pane), kRequesting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(state(pane), kWaiting);
    QCoreApplication::processEvents();
    saveArtifact(&m_window, QStringLiteral("familysearch-login-waiting"));

    // The account page opens from the setting; the login waits on untouched.
    QTest::mouseClick(pane->createAccountButton(), Qt::LeftButton);
    // The first entry is the authorize address, the second the account page. The callback below
    // has to use first(), since the account page carries no token.
    ASSERT_EQ(m_opened.size(), 2);
    EXPECT_EQ(m_opened.last(), QUrl(QStringLiteral("https://accounts.example.org/register")));
    EXPECT_EQ(state(pane), kWaiting);
    EXPECT_TRUE(visibleAlerts().isEmpty());

    // The callback shows the indicator again until the access token is in.
    bool exchangingSeen = false;
    // Looks at the pane at the very moment the login is about to change, a state that is gone once
    // qWaitFor() returns. The null check covers a pane already deleted by then.
    QObject::connect(m_coordinator, &FamilySearchCoordinator::isLoggedInWillChange, [&] {
        exchangingSeen = pane && state(pane) == kRequesting;
    });
    postCallback(m_opened.first());
    EXPECT_EQ(state(pane), kRequesting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController()); }, TestSupport::HangGuardMs));
    EXPECT_TRUE(exchangingSeen);
    EXPECT_TRUE(m_coordinator->isLoggedIn());

    // The same description now names the overview: same place, no new history entry.
    ASSERT_EQ(m_itemContainer->functionPaneDescriptions().size(), 1);
    EXPECT_EQ(m_itemContainer->functionPaneDescriptions().first(), root);
    EXPECT_EQ(root->functionPaneName(), QStringLiteral("FamilySearchPane"));
    EXPECT_EQ(m_itemContainer->functionPaneDescriptionsHistory().size(), history);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.isNull(); }, TestSupport::HangGuardMs));

    // Choosing the item again shows the overview, not the login pane.
    m_controller.setFunctionPaneDescriptionContainer(nullptr);
    openFunctionsListItem();
    EXPECT_TRUE(dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController()));
    EXPECT_TRUE(visibleAlerts().isEmpty());
}

TEST_F(HomePanesTest, ACallbackWithoutVerifierShowsTheIndicatorThenTheAlertAndARetryLogsIn)
{
    openFunctionsListItem();
    QPointer<FamilySearchLoginPane> pane = loginPane();
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, TestSupport::HangGuardMs));

    // What the user sees in between: the indicator comes back before any alert, then the alert.
    QStringList seen;
    // Notes when the indicator is shown and whether an alert is already up at that moment.
    // Returning false lets the event go on to the widget.
    struct Watcher : QObject
    {
        std::function<void()> shown;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                shown();
            return false;
        }
    } watcher;
    watcher.shown = [&] { seen << (visibleAlerts().isEmpty() ? QStringLiteral("indicator") : QStringLiteral("indicator after alert")); };
    // Put in place after the first click, so the indicator's appearance at the start of the login
    // isn't counted and a single entry is expected below.
    pane->progressIndicator()->installEventFilter(&watcher);

    postCallback(m_opened.first(), false);
    QCoreApplication::processEvents();
    // One entry shows that the indicator came back, and its text that no alert was visible yet. A
    // second showing, or one after the alert, would change the list.
    EXPECT_EQ(seen, QStringList{QStringLiteral("indicator")});
    EXPECT_EQ(state(pane), kFailed);
    const QList<QMessageBox*> alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), localized("_FamilySearchLoginPane_LoginFailedMessage"));
    EXPECT_EQ(alerts.first()->informativeText(), localized("_FamilySearchLoginPane_LoginFailedInformative"));
    // No details here, as opposed to a start refused for its key, where the detailed text gives
    // the reason.
    EXPECT_TRUE(alerts.first()->detailedText().isEmpty());
    EXPECT_EQ(alerts.first()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(m_coordinator->isLoggedIn());
    alerts.first()->close();

    // A retry starts over with a new request token and completes.
    QTest::mouseClick(pane->loginButton(), Qt::LeftButton);
    EXPECT_EQ(state(pane), kRequesting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_opened.size() == 2; }, TestSupport::HangGuardMs));
    // The authorize address carries the request token, so an equal address would mean that the old
    // token was used again.
    EXPECT_NE(m_opened.at(1), m_opened.at(0));
    postCallback(m_opened.at(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController()); }, TestSupport::HangGuardMs));
    EXPECT_TRUE(m_coordinator->isLoggedIn());
}

TEST_F(HomePanesTest, RefusedStartsTellWhyBehindTheAlert)
{
    // A key that is not well formed never leaves the computer; the alert carries the reason.
    FamilySearchCoordinatorSeams seams = seamsFor(m_fake.baseURL());
    seams.developerKeys = {QStringLiteral("not-a-key")};
    seams.openURL = [this](const QUrl& url) {
        m_opened.append(url);
        return true;
    };
    // Replaces the fixture's coordinator before the pane is created. As m_coordinator points to
    // the new one, TearDown() deletes it in turn. It gets neither a singleShot seam nor a managed
    // object context, and a refused start needs neither.
    delete m_coordinator;
    m_coordinator = new FamilySearchCoordinator(&m_document, seams);
    m_coordinator->setParent(&m_document);
    openFunctionsListItem();
    FamilySearchLoginPane* pane = loginPane();
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->loginButton(), Qt::LeftButton);
    // No waiting: the start is refused within the click, so the failed state and the alert are
    // there at once.
    EXPECT_EQ(state(pane), kFailed);
    QList<QMessageBox*> alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->detailedText(), localized("_FamilySearchLogin_NoDeveloperKey"));
    alerts.first()->close();

    // The account page opens only from a secure address.
    for (const char* address : {"", "http://accounts.example.org/register", "javascript:alert(1)", "file:///etc/passwd"}) {
        UserDefaults::standardUserDefaults().setObject(QString::fromLatin1(address), FamilySearchLoginPane::CreateAccountURLKey);
        QTest::mouseClick(pane->createAccountButton(), Qt::LeftButton);
        alerts = visibleAlerts();
        ASSERT_EQ(alerts.size(), 1) << address;
        EXPECT_EQ(alerts.first()->informativeText(), localized("_FamilySearchLoginPane_CreateAccountNoAddressInformative"));
        // Closed in each round, or the next count of visible alerts would be 2.
        alerts.first()->close();
    }
    // Covers the refused login as well as the four addresses: a browser call from either would
    // have been appended here.
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(HomePanesTest, ClosedPanesHearNothingAndALaterOpenShowsTheOverview)
{
    openFunctionsListItem();
    QPointer<FamilySearchLoginPane> pane = loginPane();
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, TestSupport::HangGuardMs));

    // The user leaves for another function while the browser is open.
    m_controller.setFunctionPaneDescriptionContainer(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.isNull(); }, TestSupport::HangGuardMs));
    // Set up before the callback is posted, so that the change can't be missed.
    QSignalSpy loggedIn(m_coordinator, &FamilySearchCoordinator::isLoggedInChanged);
    postCallback(m_opened.first());
    // No login pane is left at this point: the coordinator takes the callback and finishes the
    // login alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_coordinator->isLoggedIn(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(loggedIn.size(), 1);
    EXPECT_TRUE(visibleAlerts().isEmpty());

    // Coming back, the item shows the overview at once.
    openFunctionsListItem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController()); }, TestSupport::HangGuardMs));
    EXPECT_EQ(m_itemContainer->functionPaneDescriptions().size(), 1);

    // Closing the overview while the own records are read: their answers reach no sub-view.
    m_coordinator->queryOwnContributorInformation();
    m_coordinator->queryOwnPersonID();
    // Closed straight after the two queries were started, with no wait for their answers in
    // between.
    m_controller.setFunctionPaneDescriptionContainer(nullptr);
    QCoreApplication::processEvents();
    int changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("OwnPersonIDDidChange"), m_coordinator, [&](const Notification&) { ++changes; });
    // Waits until the own person's ID has really arrived, so that a closed overview still
    // listening would have been reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes >= 1; }, TestSupport::HangGuardMs));
    // Posted with no overview open. There is nothing to compare: the test holds if no closed
    // sub-view is touched.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults"));
}

TEST_F(HomePanesTest, JumpButtonWaitsForTheOwnPersonAndOpensItsPane)
{
    FamilySearchPane* overview = openOverview();
    ASSERT_TRUE(overview);
    auto* info = subView<FamilySearchPane_ContributorInfo>(overview, "FamilySearchPane_ContributorInfo");
    auto* functions = subView<FamilySearchPane_Functions>(overview, "FamilySearchPane_Functions");
    ASSERT_TRUE(info && functions && subView<FamilySearchPane_Statistics>(overview, "FamilySearchPane_Statistics"));
    QCoreApplication::processEvents();
    // The button depends on the own person's ID, which is unknown until queryOwnPersonID() has
    // been answered.
    EXPECT_FALSE(info->jumpToOwnPersonButton()->isEnabled());
    EXPECT_TRUE(info->nameLabel()->text().isEmpty());

    m_coordinator->queryOwnContributorInformation();
    m_coordinator->queryOwnPersonID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->jumpToOwnPersonButton()->isEnabled(); }, TestSupport::HangGuardMs));
    // The two queries are answered separately, so an enabled button says nothing about the name
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->nameLabel()->text().isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(info->nameLabel()->text(), QStringLiteral("Eva Example"));
    EXPECT_EQ(info->contributorIDLabel()->text(), QStringLiteral("C7"));

    // Not in the database: the online person is compared.
    auto container = m_controller.functionPaneDescriptionContainer();
    QTest::mouseClick(info->jumpToOwnPersonButton(), Qt::LeftButton);
    ASSERT_EQ(container->functionPaneDescriptions().size(), 2);
    FunctionPaneDescriptionPtr opened = container->functionPaneDescriptions().last();
    EXPECT_EQ(opened->functionPaneName(), QStringLiteral("FamilySearchPersonComparePane"));
    EXPECT_EQ(opened->localFunctionPaneAttributes().value(QStringLiteral("familySearchPersonID")).toString(),
              QStringLiteral("KW7S-VQJ"));
    // The compare pane gets just the online ID; a localPerson entry would claim a match in the
    // database that doesn't exist.
    EXPECT_FALSE(opened->localFunctionPaneAttributes().contains(QStringLiteral("localPerson")));

    // Linked in the database: its edit pane opens.
    Person* me = person(QStringLiteral("Eva"), QStringLiteral("KW7S-VQJ"));
    container->goBackInHistory();
    // Fetched anew, because going back may have built another pane, and pointers into the old one
    // can't be relied on.
    overview = dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(overview);
    info = subView<FamilySearchPane_ContributorInfo>(overview, "FamilySearchPane_ContributorInfo");
    QCoreApplication::processEvents();
    ASSERT_TRUE(info->jumpToOwnPersonButton()->isEnabled());
    QTest::mouseClick(info->jumpToOwnPersonButton(), Qt::LeftButton);
    opened = container->functionPaneDescriptions().last();
    EXPECT_EQ(opened->functionPaneName(), QStringLiteral("EditPersonPane"));
    EXPECT_EQ(ManagedObject::fromVariant(opened->localFunctionPaneAttributes().value(QStringLiteral("personObject"))), me);

    // The functions open the search and the results where this build has them.
    for (const QString& paneName : {QStringLiteral("FamilySearchPersonSearchPane"), QStringLiteral("FamilySearchBackgroundTaskResultsPane")}) {
        container->goBackInHistory();
        overview = dynamic_cast<FamilySearchPane*>(m_controller.currentPaneController());
        ASSERT_TRUE(overview);
        functions = subView<FamilySearchPane_Functions>(overview, "FamilySearchPane_Functions");
        // A button carries the name of its pane as object name, which is how findChild() picks the
        // right one.
        QPushButton* button = functions->contentView()->findChild<QPushButton*>(paneName);
        ASSERT_TRUE(button);
        // Enabled exactly when a class with that name is registered. Without one a click would
        // have nothing to open, so the rest of the round is left out.
        ASSERT_EQ(button->isEnabled(), FunctionPaneClass::classNamed(paneName) != nullptr) << paneName.toStdString();
        if (!button->isEnabled())
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(container->functionPaneDescriptions().last()->functionPaneName(), paneName);
    }
}

namespace {

// Takes the counts in the order linked, not linked, matched, updated. The colours have channels
// that are either full or empty, so colourAt() can tell them apart by a simple threshold.
FamilySearchStatisticValues values(qint32 assigned, qint32 unassigned, qint32 matched, qint32 updated)
{
    return {{QStringLiteral("Linked"), assigned, QColor::fromRgbF(0, 1, 0)},
            {QStringLiteral("Not linked"), unassigned, QColor::fromRgbF(1, 0, 0)},
            {QStringLiteral("Matched"), matched, QColor::fromRgbF(1, 0, 1)},
            {QStringLiteral("Updated"), updated, QColor::fromRgbF(1, 1, 0)}};
}

// Which of the four colours a pixel shows: "G", "R", "M", "Y"; "W" white, "-" empty, "?" other.
QString colourAt(const QImage& image, const QPointF& pointYUp)
{
    // Layer points count y from the bottom, image rows from the top: in an image 400 high, y 300
    // is row 99.
    const QPoint p(int(pointYUp.x()), image.height() - 1 - int(pointYUp.y()));
    const QColor c = image.pixelColor(p);
    if (c.alpha() < 10)
        return QStringLiteral("-");
    // 128 splits each channel in two, so slightly blended pixels still read as their main colour.
    // Plain blue and black match none of the branches and give "?".
    const bool r = c.red() > 128, g = c.green() > 128, b = c.blue() > 128;
    if (r && g && b)
        return QStringLiteral("W");
    if (g && !r && !b)
        return QStringLiteral("G");
    if (r && !g && !b)
        return QStringLiteral("R");
    if (r && b && !g)
        return QStringLiteral("M");
    if (r && g && !b)
        return QStringLiteral("Y");
    return QStringLiteral("?");
}

struct ShownChart
{
    FamilySearchPane_StatisticsLayerView view;
    ShownChart(int width, int height)
    {
        view.resize(width, height);
        view.show();
        // Lets the resize and show events through before the first values are set or the first
        // image is drawn.
        QCoreApplication::processEvents();
    }
    // The pie's centre and slice radius in view points (y up).
    std::pair<QPointF, qreal> pie() const
    {
        const QRectF frame = view.pieLayer()->frame();
        // For a view of 600 by 400 the pie layer is 266 by 336, so the side is 266 and the radius
        // 133 - 4 = 129. The 4 points left over are the white rim.
        const qreal side = std::min({frame.width(), frame.height(), FamilySearchPane_StatisticsLayerView::MaximumPieSize});
        return {frame.center(), side / 2 - 4};
    }
    // A scale of 1 makes one pixel one point, which colourAt() relies on, and the clear background
    // makes unpainted spots read "-".
    QImage render() { return view.rootLayer()->renderToImage(1.0, Qt::transparent); }
};

} // namespace

TEST(OverviewChart, SlicesStartAtTheTopAndRunCounterClockwiseInProportion)
{
    struct Case
    {
        FamilySearchStatisticValues counts;
        // Angle in degrees (0 = right, 90 = top, counter-clockwise) and the colour expected there.
        QList<std::pair<qreal, const char*>> probes;
    };
    // The shares follow one another from 90 degrees on. With counts 3, 1, 0, 0 green takes 270
    // degrees, from the top round to 360, and red the last quarter, 0 to 90; so 350 is green and
    // 10 is red. A count of 0 takes no angle.
    const Case cases[] = {
        {values(1, 1, 1, 1), {{135, "G"}, {225, "R"}, {315, "M"}, {45, "Y"}}},
        {values(3, 1, 0, 0), {{100, "G"}, {200, "G"}, {350, "G"}, {10, "R"}, {80, "R"}}},
        {values(1, 0, 0, 3), {{135, "G"}, {200, "Y"}, {300, "Y"}, {45, "Y"}}},
        {values(0, 0, 5, 0), {{0, "M"}, {120, "M"}, {240, "M"}}},
        {values(0, 1, 0, 1), {{100, "R"}, {260, "R"}, {280, "Y"}, {80, "Y"}}},
    };
    // One chart serves all the cases, so new values also have to replace the slices of the case
    // before.
    ShownChart chart(600, 400);
    for (const Case& c : cases) {
        chart.view.setStatisticValues(c.counts);
        const QImage image = chart.render();
        const auto [centre, radius] = chart.pie();
        for (const auto& [degrees, expected] : c.probes) {
            const qreal a = qDegreesToRadians(degrees);
            // At 0.7 of the radius the point is well inside a slice, clear of the centre where the
            // slices meet and of the rim.
            const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.7;
            EXPECT_EQ(colourAt(image, at), QString::fromLatin1(expected)) << degrees << " degrees, first count " << c.counts.first().count;
        }
        // The white rim between the slices and the disc's edge.
        EXPECT_EQ(colourAt(image, centre + QPointF(0, radius + 2)), QStringLiteral("W"));
    }
}

TEST(OverviewChart, NoPersonsGiveTheWhiteDiscTheTextAndFourRowsOfNought)
{
    ShownChart chart(600, 400);
    chart.view.setStatisticValues(values(0, 0, 0, 0));
    const QImage image = chart.render();
    const auto [centre, radius] = chart.pie();
    int grey = 0, coloured = 0;
    // Walks the square around the disc in y-up points; y is flipped when the pixel is read.
    for (int y = int(centre.y() - radius); y < int(centre.y() + radius); ++y) {
        for (int x = int(centre.x() - radius); x < int(centre.x() + radius); ++x) {
            // Leaves out the corners of the square and the outermost 2 points of the disc, where
            // the edge may be blended.
            if (QLineF(QPointF(x, y), centre).length() > radius - 2)
                continue;
            const QColor c = image.pixelColor(x, image.height() - 1 - y);
            // Red within 8 of both blue and green counts as neutral. Neutral below 200 is taken
            // for text; lighter neutral pixels, such as the white disc and soft text edges, go
            // uncounted.
            const bool neutral = std::abs(c.red() - c.blue()) < 8 && std::abs(c.red() - c.green()) < 8;
            if (neutral && c.red() < 200)
                ++grey;
            else if (!neutral)
                ++coloured;
        }
    }
    EXPECT_GT(grey, 20); // the text
    EXPECT_EQ(coloured, 0);
    EXPECT_EQ(colourAt(image, centre + QPointF(0, radius * 0.8)), QStringLiteral("W"));

    ASSERT_EQ(chart.view.countLayers().size(), 4u);
    QStringList rows;
    for (const auto& row : chart.view.countLayers())
        rows << row->label()->string();
    EXPECT_EQ(rows, QStringList({QStringLiteral("0 - Linked"), QStringLiteral("0 - Not linked"), QStringLiteral("0 - Matched"),
                                 QStringLiteral("0 - Updated")}));

    // A sum below nought reads as no persons too.
    chart.view.setStatisticValues(values(-3, 1, 0, 0));
    const QImage negative = chart.render();
    EXPECT_EQ(colourAt(negative, centre + QPointF(0, radius * 0.8)), QStringLiteral("W"));
    // The counts add up to -3 + 1 = -2. This point lies at 135 degrees, inside the first quarter
    // after the top where slices begin.
    EXPECT_EQ(colourAt(negative, centre + QPointF(-radius * 0.5, radius * 0.5)), QStringLiteral("W"));
}

TEST(OverviewChart, LegendRowsAndPieSizeFollowTheView)
{
    ShownChart chart(600, 400);
    chart.view.setStatisticValues(values(5, 4, 3, 2));
    QList<QRectF> frames;
    for (const auto& row : chart.view.countLayers())
        frames << row->frame();
    // The pie's part is 330 of the 600 points; the rows start 30 further right and end 12 before
    // the edge, as 360 + 228 = 588. The height of 400 splits into four bands of 100 with a
    // 16-point row in the middle of each, so the first is at 50 - 8 = 42.
    EXPECT_EQ(frames, QList<QRectF>({QRectF(360, 42, 228, 16), QRectF(360, 142, 228, 16), QRectF(360, 242, 228, 16),
                                     QRectF(360, 342, 228, 16)}));
    EXPECT_EQ(chart.view.countLayers().front()->label()->string(), QStringLiteral("5 - Linked"));
    EXPECT_EQ(chart.view.pieLayer()->frame(), QRectF(32, 32, 330 - 64, 400 - 64));

    // However large the view, the disc stops at 1024 points.
    chart.view.resize(3000, 2400);
    QCoreApplication::processEvents();
    chart.view.setStatisticValues(values(1, 0, 0, 0));
    const QImage image = chart.render();
    const auto [centre, radius] = chart.pie();
    // The view has more room than 1024 points, so the cap decides: 1024 / 2 - 4 = 508.
    EXPECT_EQ(radius, 508);
    // In each direction 500 lies in the slice, 510 in the rim between 508 and 512, and 530 outside
    // the disc.
    for (const QPointF direction : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        EXPECT_EQ(colourAt(image, centre + direction * 500), QStringLiteral("G"));
        EXPECT_EQ(colourAt(image, centre + direction * 510), QStringLiteral("W"));
        EXPECT_EQ(colourAt(image, centre + direction * 530), QStringLiteral("-"));
    }
}

TEST(OverviewChart, ThePieTurnsAndFadesInOnceLegendRowsDoNotAnimate)
{
    // The clock goes back to real time however the test ends.
    struct ManualClock
    {
        ManualClock()
        {
            // Manual time stands still until advanceTime(), so the values read below don't depend
            // on the machine's speed. Instant finishing has to be off, or the animation would be
            // over before it could be looked at.
            AnimationClock::setUsesManualTime(true);
            AnimationClock::setManualTime(50.0);
            AnimationClock::setAnimationsFinishInstantly(false);
        }
        ~ManualClock() { AnimationClock::setUsesManualTime(false); }
    } clock;
    {
        // In a block of its own, so the chart is destroyed while the clock is still manual.
        ShownChart chart(600, 400);
        Transaction::flush();
        chart.view.setStatisticValues(values(1, 2, 3, 4));
        Layer* pie = chart.view.pieLayer();
        ASSERT_EQ(pie->animationKeys(), QStringList{QStringLiteral("onOrderIn")});
        for (const auto& row : chart.view.countLayers())
            EXPECT_TRUE(row->animationKeys().isEmpty());
        AnimationClock::advanceTime(0.3);
        // The presentation holds the values in mid-animation. After 0.3 s the fade is past 0.3 but
        // not done, and the turn is more than 0.1 away from 0 in either direction, hence the
        // abs().
        const qreal opacity = pie->presentation().opacity;
        const qreal turn = pie->presentationValueForKeyPath(QStringLiteral("transform.rotation.z")).toDouble();
        EXPECT_GT(opacity, 0.3);
        EXPECT_LT(opacity, 1.0);
        EXPECT_GT(std::abs(turn), 0.1);
        // That makes 1.6 s in all, by which time the animation has to be finished and removed.
        AnimationClock::advanceTime(1.3);
        EXPECT_TRUE(pie->animationKeys().isEmpty());
        EXPECT_EQ(pie->presentation().opacity, 1.0);

        // A rebuild changes the values without playing it again.
        chart.view.setStatisticValues(values(4, 3, 2, 1));
        EXPECT_TRUE(pie->animationKeys().isEmpty());
        for (const auto& row : chart.view.countLayers())
            EXPECT_TRUE(row->animationKeys().isEmpty());
    }
}

TEST_F(HomePanesTest, CountsAreDisjointSetsOfTheDatabasesPersonsEvenWithStaleFindings)
{
    // Eight persons to begin with: L1, L2 and D are linked, U1 to U5 are not. D is deleted further
    // down.
    Person* linked1 = person(QStringLiteral("L1"), QStringLiteral("KW7S-001"));
    Person* linked2 = person(QStringLiteral("L2"), QStringLiteral("KW7S-002"));
    QList<Person*> unlinked;
    for (int i = 1; i <= 5; ++i)
        unlinked << person(QStringLiteral("U%1").arg(i));
    Person* gone = person(QStringLiteral("D"), QStringLiteral("KW7S-009"));
    ASSERT_TRUE(context()->save());

    FamilySearchPane* overview = openOverview();
    ASSERT_TRUE(overview);
    auto* statistics = subView<FamilySearchPane_Statistics>(overview, "FamilySearchPane_Statistics");
    ASSERT_TRUE(statistics);
    auto counts = [&] {
        QList<qint32> list;
        for (const FamilySearchStatisticValue& v : statistics->layerView()->statisticValues())
            list << v.count;
        return list;
    };
    // No tasks: nothing matched, nothing updated.
    EXPECT_EQ(counts(), QList<qint32>({3, 5, 0, 0}));
    QStringList labels;
    for (const FamilySearchStatisticValue& v : statistics->layerView()->statisticValues())
        labels << v.label;
    EXPECT_EQ(labels, QStringList({localized("_FamilySearchStatisticsView_Assigned"), localized("_FamilySearchStatisticsView_Unassigned"),
                                   localized("_FamilySearchStatisticsView_Matched"), localized("_FamilySearchStatisticsView_Updated")}));

    auto matchTask = std::make_unique<ReportingMatchTask>(m_coordinator);
    auto updateTask = std::make_unique<ReportingUpdateTask>(m_coordinator);
    // Plain pointers taken before the move: the coordinator becomes the owner, and the test still
    // has to add results.
    ReportingMatchTask* match = matchTask.get();
    ReportingUpdateTask* update = updateTask.get();
    m_coordinator->addAndStartBackgroundTask(std::move(matchTask));
    m_coordinator->addAndStartBackgroundTask(std::move(updateTask));

    // Findings that have gone stale since: updated persons unlinked or deleted, a matched one linked.
    update->addResult(linked1->objectID());
    update->addResult(linked2->objectID());
    // unlinked[3] is U4, which stays unlinked and is the one match that counts in the end.
    // unlinked[4] is U5, which gets an ID below and so makes its match stale.
    match->addResult(unlinked[3]->objectID());
    match->addResult(unlinked[4]->objectID());
    unlinked[4]->setFamilySearchID(QStringLiteral("KW7S-005"));
    context()->deleteObject(gone);
    ASSERT_TRUE(context()->save());
    QCoreApplication::processEvents();
    // Updates for three persons without an ID and for the deleted one; none of them may show up in
    // the updated count.
    for (Person* p : {unlinked[0], unlinked[1], unlinked[2], gone})
        update->addResult(p->objectID());
    // L1 is now reported by both tasks, and U5 a second time. Both are linked, so neither may add
    // to the matched count.
    match->addResult(linked1->objectID());
    match->addResult(unlinked[4]->objectID());
    // Makes the statistics count again after the findings put in by hand.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskDidUpdateResults"), update);

    // 7 persons: 3 linked (two with a newer version), 4 unlinked (one with proposals).
    EXPECT_EQ(counts(), QList<qint32>({1, 3, 1, 2}));

    auto* info = subView<FamilySearchPane_ContributorInfo>(overview, "FamilySearchPane_ContributorInfo");
    // Fills in the name and enables the jump button, so that the saved picture shows a complete
    // overview.
    m_coordinator->queryOwnContributorInformation();
    m_coordinator->queryOwnPersonID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->jumpToOwnPersonButton()->isEnabled() && !info->nameLabel()->text().isEmpty(); }, TestSupport::HangGuardMs));
    saveArtifact(&m_window, QStringLiteral("familysearch-overview"));
}
