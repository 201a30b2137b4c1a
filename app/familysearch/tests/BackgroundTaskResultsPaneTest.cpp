// The background task results pane: one row per reported person with a bubble per kind, the bottom
// bar's task progress, stopped and removed tasks, and the selected person handed to the details.
#include "FamilySearchTestSupport.h"

#include "familysearch/FamilySearchBackgroundTaskResultsPane.h"
#include "familysearch/FamilySearchBackgroundTasks.h"

#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"

#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Texts given as one literal, parted by "|".
QStringList texts(const char* joined)
{
    // Empty parts are dropped, so an empty literal gives an empty list rather than a list holding
    // one empty text.
    return QString::fromUtf8(joined).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// SetUp turns all three off. The coordinator then has no reason to start tasks of its own, and the
// three added by hand remain the only ones the pane can show.
const char* const kSwitches[] = {"familySearchStartBackgroundTaskCheckUpdate", "familySearchStartBackgroundTaskCheckFurtherInfo",
                                 "familySearchStartBackgroundTaskMatch"};

// Being a QObject lets it own the coordinator as a child; being the document interface lets the
// pane container use it.
class ResultsTestDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Results"); }
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        // These tests open no further windows, so there is nothing to hand out.
        return nullptr;
    }
};

// A real task whose results and progress the test sets; its paced steps never fire.
template <class Task>
class FedTask : public Task
{
public:
    using Task::Task;
    // These two counters replace the real task's bookkeeping. The bar's numbers therefore follow
    // what the test sets and not the number of results reported.
    int completed = 0;
    int total = 0;
    int completedNumberOfTasks() const override { return completed; }
    int totalNumberOfTasks() const override { return total; }
    // Adds results; announces them unless told to keep quiet.
    void report(const QList<Person*>& persons, bool announce = true)
    {
        // Results are handed over by object id, not by pointer, which is why the fixture saves its
        // persons before the tasks get to see them.
        for (Person* person : persons)
            this->addResult(person->objectID());
        // With an empty list this is a bare announcement: report({}) adds nothing and just makes
        // listeners read the results already stored.
        if (announce)
            this->backgroundTaskHasUpdatedResults();
    }
    void stepDone()
    {
        // The count goes up before the notification, so a listener that asks for it during the
        // call already reads the new value.
        ++completed;
        this->backgroundTaskHasUpdatedCompletedTasks();
    }
};

using UpdatesTask = FedTask<FamilySearchCheckForPersonUpdatesBackgroundTask>;
using FurtherTask = FedTask<FamilySearchCheckForFurtherInformationBackgroundTask>;
using MatchTask = FedTask<FamilySearchMatchPersonsBackgroundTask>;

// Stands in for the details sub-view where the test needs one.
class StandInDetailsSubView : public BaseFunctionPaneContainerSubViewController
{
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;
};

// Puts a real pane in a real window over a temporary package. Three fed tasks belong to the
// coordinator; tests drive them through the raw pointers and read the pane back as short texts
// through rows() and barTexts().
class BackgroundTaskResultsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Panes and sub-views are looked up by name later on, so the registration has to come
        // before the first pane is opened.
        AppRegistration::registerAll();
        ASSERT_TRUE(m_fake.start());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        // The storage folder is redirected before the first write, so the switches below are
        // stored in the temporary folder.
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        for (const char* key : kSwitches)
            UserDefaults::standardUserDefaults().setBool(false, QString::fromLatin1(key));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("results.gnrpkg"))));
        // open() returns something that tests true on failure, hence ASSERT_FALSE; save() below
        // follows the same pattern.
        ASSERT_FALSE(m_package->open());
        FamilySearchCoordinatorSeams seams = seamsFor(m_fake.baseURL());
        // The action is dropped instead of being scheduled. The tasks count as started, yet none
        // of their paced steps runs, so nothing changes behind the test's back.
        seams.singleShot = [](int, QObject*, std::function<void()>) {};
        m_coordinator = new FamilySearchCoordinator(&m_document, seams);
        m_coordinator->setParent(&m_document);
        m_coordinator->setManagedObjectContext(context());

        // Anna, Carl and Dora are linked to an online id and Bert is not. Anna's link matters
        // later, when removing it takes her out of the update results.
        m_anna = person(QStringLiteral("Anna"), QStringLiteral("KW1"), true);
        m_bert = person(QStringLiteral("Bert"));
        m_carl = person(QStringLiteral("Carl"), QStringLiteral("KW3"));
        m_dora = person(QStringLiteral("Dora"), QStringLiteral("KW4"), true);
        ASSERT_FALSE(m_package->save()); // stored persons, as the tasks meet them

        auto updates = std::make_unique<UpdatesTask>(m_coordinator);
        auto matches = std::make_unique<MatchTask>(m_coordinator);
        auto further = std::make_unique<FurtherTask>(m_coordinator);
        // The raw pointers are taken before the unique_ptrs are moved into the coordinator, which
        // owns the tasks from then on. They are for use only while the coordinator keeps the task.
        m_updates = updates.get();
        m_matches = matches.get();
        m_further = further.get();
        m_updates->total = 40;
        m_matches->total = 7;
        m_further->total = 40;
        // The order of adding is the order in which the bar lists the tasks: updates, matches,
        // further information.
        m_coordinator->addAndStartBackgroundTask(std::move(updates));
        m_coordinator->addAndStartBackgroundTask(std::move(matches));
        m_coordinator->addAndStartBackgroundTask(std::move(further));

        m_window.resize(1000, 560);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_controller.setDocument(&m_document);
        m_window.show();
    }
    void TearDown() override
    {
        // Taking down goes from user to used: panes first, then the coordinator with its tasks,
        // then the package whose context they work on. Left to its parent, the coordinator would
        // outlive the package, because m_document is destroyed after TearDown.
        m_controller.flushAllPanes();
        QCoreApplication::processEvents();
        delete m_coordinator;
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Inserts into the context without saving. Without an online id the person stays unlinked,
    // since the setter is not called at all.
    Person* person(const QString& first, const QString& online = {}, bool female = false)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(QStringLiteral("Berg"));
        p->setValue(female, QStringLiteral("isFemale"));
        if (!online.isEmpty())
            p->setFamilySearchID(online);
        return p;
    }
    FamilySearchBackgroundTaskResultsPane* openPane()
    {
        // The pane is created from its description by name and fetched as the current pane. Its
        // sub-views may come later, so the helper waits for the list. On a wrong pane type it
        // returns null, and callers check that with ASSERT_TRUE.
        auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchBackgroundTaskResultsPane"), context());
        m_controller.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(description));
        auto* pane = dynamic_cast<FamilySearchBackgroundTaskResultsPane*>(m_controller.currentPaneController());
        EXPECT_TRUE(pane);
        if (pane) {
            EXPECT_TRUE(QTest::qWaitFor([pane] { return list(pane) != nullptr; }, TestSupport::HangGuardMs));
        }
        return pane;
    }
    static FamilySearchBackgroundTasksResultsPane_ResultsList* list(FamilySearchBackgroundTaskResultsPane* pane)
    {
        // Gives null while the container view or the list sub-view does not exist yet, which is
        // what openPane() polls for.
        return pane->functionPaneContainerView()
                   ? dynamic_cast<FamilySearchBackgroundTasksResultsPane_ResultsList*>(pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(
                         QStringLiteral("FamilySearchBackgroundTasksResultsPane_ResultsList")))
                   : nullptr;
    }
    // Each row: the first name and its bubbles ("U", "M", "F").
    static QStringList rows(FamilySearchBackgroundTaskResultsPane* pane)
    {
        QStringList out;
        // Reads the arranged objects, so the texts come in the order the table displays.
        for (const QVariant& row : list(pane)->personInfosArrayController()->arrangedObjects()) {
            const QVariantMap info = row.toMap();
            QString text = dynamic_cast<Person*>(ManagedObject::fromVariant(info.value(QStringLiteral("person"))))->firstName() + QLatin1Char(' ');
            for (const auto& [key, letter] : {std::pair{"isUpdated", 'U'}, std::pair{"isMatched", 'M'}, std::pair{"hasFurtherInformation", 'F'}}) {
                const bool flag = info.value(QString::fromLatin1(key)).toBool();
                const bool icon = info.contains(QString::fromLatin1(key) + QLatin1String("Icon"));
                // A flag and its icon must appear together. A missing flag key reads as false, and
                // then the icon key must be missing too.
                EXPECT_EQ(flag, icon) << key;
                if (flag)
                    text += QLatin1Char(letter);
            }
            // Trimming removes the space left after the name when a row has no bubble.
            out << text.trimmed();
        }
        return out;
    }
    static QStringList barTexts(FamilySearchBackgroundTaskResultsPane* pane)
    {
        QStringList found;
        ButtonBar* bar = list(pane)->bottomButtonBar();
        // A missing bar counts as one without labels; views that are not labels are skipped.
        for (QWidget* view : bar ? bar->leftViews() : QList<QWidget*>())
            if (auto* label = qobject_cast<QLabel*>(view))
                found << label->text();
        return found;
    }
    static QString status(BaseFamilySearchBackgroundTask* task, int completed, int total)
    {
        // The numbers are filled into the localized format before it is joined to the name, so a
        // percent sign in a task name could not be mistaken for a placeholder.
        return task->localizedTaskName()
               + StringTables::localizedString(QStringLiteral("_FamilySearchBackgroundTasksResultsPane_ResultsList_CompletedString"),
                                               QStringLiteral("Localizable"))
                     .arg(completed)
                     .arg(total);
    }

    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    // Declared ahead of the window and the controller, so it is destroyed after both of them.
    ResultsTestDocument m_document;
    FamilySearchCoordinator* m_coordinator = nullptr; // child of the document
    UpdatesTask* m_updates = nullptr;
    MatchTask* m_matches = nullptr;
    FurtherTask* m_further = nullptr;
    Person* m_anna = nullptr;
    Person* m_bert = nullptr;
    Person* m_carl = nullptr;
    Person* m_dora = nullptr;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

} // namespace

// Anna is reported by two tasks and must still get a single row. The results exist before the pane
// opens, so this also covers the first filling of the list.
TEST_F(BackgroundTaskResultsPaneTest, OneRowPerPersonInOrderOfFirstAppearanceWithABubblePerKind)
{
    m_updates->report({m_anna, m_dora});
    m_matches->report({m_bert});
    m_further->report({m_carl, m_anna});
    // Logged in, the details of the selected person stand beside the list.
    for (const char* id : {"KW1", "KW3", "KW4"}) {
        // Each linked id gets an online record, so that the details can read whichever person is
        // selected. The names are the same for all three and are not compared.
        FakeOnlinePerson online;
        online.id = QString::fromLatin1(id);
        online.givenNames = {QStringLiteral("Anna")};
        online.familyName = QStringLiteral("Berg");
        m_fake.addPerson(online);
    }
    m_coordinator->setSession(QStringLiteral("AT1"), QStringLiteral("AS1"));
    FamilySearchBackgroundTaskResultsPane* pane = openPane();
    ASSERT_TRUE(pane);
    // Updates bring Anna and Dora, matches bring Bert. Further information adds Carl as a new row
    // and puts a second letter on Anna's.
    EXPECT_EQ(rows(pane), texts("Anna UF|Dora U|Bert M|Carl F"));

    // The table shows the bubbles in their columns and nothing where a flag is absent.
    PreferenceSavingArrayController* controller = list(pane)->personInfosArrayController();
    EXPECT_EQ(controller->data(controller->index(0, 1)).toString(), QStringLiteral("Anna Berg"));
    EXPECT_FALSE(controller->data(controller->index(0, 2), Qt::DecorationRole).value<QIcon>().isNull());
    // Anna has no match yet. The cell must give no value at all, not an empty icon.
    EXPECT_FALSE(controller->data(controller->index(0, 3), Qt::DecorationRole).isValid());
    EXPECT_FALSE(controller->data(controller->index(0, 4), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(controller->data(controller->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());

    // New results arrive with their notification.
    m_matches->report({m_anna});
    // The M lands between U and F because rows() writes its letters in a fixed order, whatever the
    // order of reports. Anna also keeps her place at the top.
    EXPECT_EQ(rows(pane), texts("Anna UMF|Dora U|Bert M|Carl F"));

    list(pane)->resultsTableView()->selectRow(0);
    ASSERT_EQ(pane->personForFamilySearchDetails(), m_anna);
    // The picture below is taken for looking at; no expectation depends on it.
    QTest::qWait(300); // the details read their record
    QDir().mkpath(TestSupport::sourceDir() + QStringLiteral("/test-artifacts"));
    m_window.grab().save(TestSupport::sourceDir() + QStringLiteral("/test-artifacts/familysearch-background-results-pane.png"));
}

TEST_F(BackgroundTaskResultsPaneTest, AStepChangesOnlyTheBarAndStoppedOrRemovedTasksLeaveIt)
{
    m_updates->report({m_anna});
    m_matches->report({m_bert});
    FamilySearchBackgroundTaskResultsPane* pane = openPane();
    ASSERT_TRUE(pane);
    // All three tasks are listed, including the one without results yet.
    EXPECT_EQ(barTexts(pane), QStringList({status(m_updates, 0, 40), status(m_matches, 0, 7), status(m_further, 0, 40)}));

    // A result found without its own notification, then a step: the bar moves, the rows wait.
    m_further->report({m_carl}, false);
    // Posts the notification for completed tasks and not the one for results. The bar must follow
    // it without a rebuild of the rows.
    m_further->stepDone();
    EXPECT_EQ(barTexts(pane), QStringList({status(m_updates, 0, 40), status(m_matches, 0, 7), status(m_further, 1, 40)}));
    EXPECT_EQ(rows(pane), texts("Anna U|Bert M"));
    // Nothing new is added here. The announcement alone makes the list pick up Carl, who was
    // stored quietly above.
    m_further->report({});
    EXPECT_EQ(rows(pane), texts("Anna U|Bert M|Carl F"));

    // A finished task leaves the bar and keeps its rows.
    m_matches->stop();
    // The stopped task is still held by the coordinator, which is why Bert's row survives until
    // the task is removed.
    EXPECT_EQ(barTexts(pane), QStringList({status(m_updates, 0, 40), status(m_further, 1, 40)}));
    EXPECT_EQ(rows(pane), texts("Anna U|Bert M|Carl F"));

    // Switched off, the match task and its rows are gone.
    m_coordinator->stopAndRemoveBackgroundTask(m_matches);
    m_matches = nullptr;
    // The test removed the task directly and not through its switch, so it posts by hand the
    // notification that a switch change would bring.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskConfigurationChanged"), m_coordinator);
    // Bert was reported by the match task alone, so his row goes with it; the other two rows have
    // their own tasks.
    EXPECT_EQ(rows(pane), texts("Anna U|Carl F"));
    EXPECT_EQ(barTexts(pane), QStringList({status(m_updates, 0, 40), status(m_further, 1, 40)}));
}

TEST_F(BackgroundTaskResultsPaneTest, TheSelectedPersonGoesToTheDetailsAndDeselectingClearsIt)
{
    m_updates->report({m_anna, m_dora});
    m_matches->report({m_bert});
    FamilySearchBackgroundTaskResultsPane* pane = openPane();
    ASSERT_TRUE(pane);
    QStringList announced;
    QObject::connect(pane, &PreferenceSavingPaneController::valueWillChangeForKey, pane,
                     [&announced](const QString& key) { announced << QStringLiteral("will ") + key; });
    // Reads the person inside the handler. The recorded text thus proves that the new value is in
    // place by the time the change is announced.
    QObject::connect(pane, &PreferenceSavingPaneController::valueDidChangeForKey, pane, [&announced, pane](const QString& key) {
        Person* p = pane->personForFamilySearchDetails();
        announced << QStringLiteral("did ") + key + QLatin1Char(' ') + (p ? p->firstName() : QStringLiteral("-"));
    });
    QSignalSpy changed(pane, &FamilySearchBackgroundTaskResultsPane::personForFamilySearchDetailsChanged);
    EXPECT_EQ(pane->personForFamilySearchDetails(), nullptr);

    AquaSelectionContextualTableView* table = list(pane)->resultsTableView();
    // A real click on the name cell of the third row. The rows are Anna, Dora, Bert, so index 2 is
    // Bert. The event goes to the viewport, where item views take their mouse input.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 1)).center());
    EXPECT_EQ(pane->personForFamilySearchDetails(), m_bert);
    EXPECT_EQ(announced, texts("will personForFamilySearchDetails|did personForFamilySearchDetails Bert"));
    EXPECT_EQ(changed.size(), 1);

    // A rebuild keeps the person selected and announces nothing.
    announced.clear();
    // Carl's report rebuilds the rows while Bert is selected. The selection has to be restored
    // without passing through an empty state that listeners would notice.
    m_further->report({m_carl});
    EXPECT_EQ(pane->personForFamilySearchDetails(), m_bert);
    EXPECT_TRUE(announced.isEmpty());

    table->clearSelection();
    EXPECT_EQ(pane->personForFamilySearchDetails(), nullptr);
    // The dash stands for no person: clearing is announced with the same pair of signals as
    // selecting.
    EXPECT_EQ(announced, texts("will personForFamilySearchDetails|did personForFamilySearchDetails -"));
    EXPECT_EQ(changed.size(), 2);

    // A selected person no longer reported leaves the details too.
    table->selectRow(0);
    ASSERT_EQ(pane->personForFamilySearchDetails(), m_anna);
    m_anna->setFamilySearchID(QString()); // unlinked: no longer an update
    // Delivers the edit to its observers now. No report() follows, so the change in the rows comes
    // from the task's own reaction to the unlinking.
    context()->processPendingChanges();
    ASSERT_FALSE(rows(pane).join(QLatin1Char(',')).contains(QLatin1String("Anna")));
    EXPECT_EQ(pane->personForFamilySearchDetails(), nullptr);
}

TEST_F(BackgroundTaskResultsPaneTest, TheDetailsSubViewJoinsOnlyWhenItExists)
{
    const QString details = QStringLiteral("SharedSubView_PersonFamilySearchDetails");
    // The registration is copied by value, because the pointer from classNamed() should not be
    // relied on after unregisterClass().
    std::optional<SubViewClass> registered;
    if (const SubViewClass* c = SubViewClass::classNamed(details))
        registered = *c;
    SubViewClass::unregisterClass(details);
    FamilySearchBackgroundTaskResultsPane* pane = openPane();
    ASSERT_TRUE(pane);
    // openPane() returns once the list is there, so the pane works without the details class.
    EXPECT_FALSE(pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(details));
    // The first pane is dropped so that the next openPane() builds one that sees the new
    // registration.
    m_controller.flushAllPanes();

    SubViewClass::registerClass<StandInDetailsSubView>(details);
    pane = openPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(QTest::qWaitFor([pane, &details] { return pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(details); }, TestSupport::HangGuardMs));
    m_controller.flushAllPanes();
    SubViewClass::unregisterClass(details);
    // Registrations are shared by the whole process, so a class that was there before is put back
    // for the tests that follow.
    if (registered)
        SubViewClass::registerClass(*registered);
}
