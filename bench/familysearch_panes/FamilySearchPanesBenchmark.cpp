// The background task results list on the generated family package of 100,000 persons, 30,000 of
// them linked, with 5,000 persons reported by each of the three tasks (updated and further
// information overlapping by half, matches among the unlinked):
// - opening the results pane (the rows built and shown);
// - one rebuild of the rows after a results notification, with a row selected (median of 5);
// - sorting the rows by name;
// - one rebuild of the overview's statistics: the counts and the chart (median of 5).
// Prints milliseconds.
#include "BenchSupport.h"

#include "FakeFamilySearchService.h"
#include "familysearch/FamilySearchBackgroundTaskResultsPane.h"
#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPane.h"

#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppRegistration.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

// Times the results pane and the statistics against a large database and prints each figure as
// soon as it is known. main works in a fixed order: it links part of the persons, gives a
// coordinator three tasks that already hold their results, opens the pane in a shown window, and
// then drives the rebuild, the sort and the statistics. Each later step relies on the pane or the
// coordinator set up before it. The tasks do no work of their own meanwhile, because the
// coordinator's timers are swallowed.
constexpr int kPersons = 100000;
constexpr int kLinked = 30000;
constexpr int kReported = 5000;

// A task whose results the benchmark sets; its paced steps never run.
template <class Task>
class ReportingTask : public Task
{
public:
    using Task::Task;
    // Hands the ids to the task's own addResult. The this-> is needed because the base class is a
    // template parameter, whose members are not found by plain name.
    void report(const QList<ManagedObjectID>& ids)
    {
        for (const ManagedObjectID& id : ids)
            this->addResult(id);
    }
    // Triggers a rebuild without adding a result, so the rounds measured in main work on the same
    // set.
    void announce() { this->backgroundTaskHasUpdatedResults(); }
};

class BenchDocument : public QObject, public PathPaneDocumentInterface
{
public:
    QString displayName() const override { return QStringLiteral("Bench"); }
    PathPaneDeferedWindowController* newPathPaneDeferedWindowForFunctionPaneDescription(const FunctionPaneDescriptionPtr&) override
    {
        return nullptr;
    }
};

double ms(const QElapsedTimer& timer)
{
    // Counted in nanoseconds, since elapsed() would cut the figure to whole milliseconds.
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();

    auto controller = generateAndReopenFamilyPackage(dir.path(), kPersons, std::max(20, kPersons / 50));
    ManagedObjectContext* context = controller->managedObjectContext();
    const QList<ManagedObjectID> ids = context->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
    QList<ManagedObjectID> linked, unlinked;
    for (int i = 0; i < ids.size(); ++i) {
        // Takes the first three of each ten ids: indexes 0, 1, 2, 10, 11, 12 and so on, which
        // comes to 30,000 of 100,000. The linked persons thus lie spread through the list instead
        // of in one block.
        if (i % 10 < 3 && linked.size() < kLinked) {
            auto* person = dynamic_cast<Person*>(context->objectWithID(ids[i]));
            // Zero-padded to six digits: index 12 becomes KW000012. Indexes below 1,000,000 keep
            // one length and stay distinct.
            person->setFamilySearchID(QStringLiteral("KW%1").arg(i, 6, 10, QLatin1Char('0')));
            person->setFamilySearchVersion(QStringLiteral("1"));
            linked.append(ids[i]);
        } else {
            unlinked.append(ids[i]);
        }
    }
    Error error;
    check(context->save(&error), "save the links", error);
    std::printf("database: %d persons, %d linked\n", int(ids.size()), int(linked.size()));

    FakeFamilySearchService fake;
    check(fake.start(), "start the fake service");
    FamilySearchCoordinatorSeams seams;
    seams.baseURLs = {fake.baseURL()};
    // Drops the actions the coordinator wants to run later. Otherwise the tasks' steps could start
    // during event processing and fall into the timed spans.
    seams.singleShot = [](int, QObject*, std::function<void()>) {};
    BenchDocument document;
    auto* coordinator = new FamilySearchCoordinator(&document, seams);
    // The document now owns the coordinator. It is declared after the controller and the service,
    // so it is destroyed, with the coordinator, before either.
    coordinator->setParent(&document);
    coordinator->setManagedObjectContext(context);

    auto updates = std::make_unique<ReportingTask<FamilySearchCheckForPersonUpdatesBackgroundTask>>(coordinator);
    auto further = std::make_unique<ReportingTask<FamilySearchCheckForFurtherInformationBackgroundTask>>(coordinator);
    auto matches = std::make_unique<ReportingTask<FamilySearchMatchPersonsBackgroundTask>>(coordinator);
    updates->report(linked.mid(0, kReported));
    // Positions 2,500 to 7,499 against 0 to 4,999 above: 2,500 persons are reported by both tasks,
    // and the three tasks together cover 12,500 different persons.
    further->report(linked.mid(kReported / 2, kReported));
    matches->report(unlinked.mid(0, kReported));
    // The unique_ptr is moved away below; this plain pointer is kept to announce results later and
    // relies on the coordinator holding on to the task.
    auto* updatesTask = updates.get();
    coordinator->addAndStartBackgroundTask(std::move(updates));
    coordinator->addAndStartBackgroundTask(std::move(further));
    coordinator->addAndStartBackgroundTask(std::move(matches));

    PathPaneContainerWindow window;
    PathPaneContainerController paths;
    window.resize(1000, 700);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    paths.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&paths);
    paths.setDocument(&document);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchBackgroundTaskResultsPane"), context);
    paths.setFunctionPaneDescriptionContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(description));
    auto* pane = dynamic_cast<FamilySearchBackgroundTaskResultsPane*>(paths.currentPaneController());
    check(pane != nullptr, "open the results pane");
    FamilySearchBackgroundTasksResultsPane_ResultsList* list = nullptr;
    // Waits with the event loop running, because the list may appear after the call that opened
    // the pane. The lambda is asked again until the cast succeeds; after 10 s without a list the
    // check fails.
    check(QTest::qWaitFor(
              [&] {
                  if (pane->functionPaneContainerView())
                      list = dynamic_cast<FamilySearchBackgroundTasksResultsPane_ResultsList*>(
                          pane->functionPaneContainerView()->functionPaneSubViewControllerWithName(
                              QStringLiteral("FamilySearchBackgroundTasksResultsPane_ResultsList")));
                  return list != nullptr;
              },
              10000),
          "the results list");
    QCoreApplication::processEvents();
    const double openMs = ms(timer);
    const int rows = list->personInfosArrayController()->rowCount();
    std::printf("opening the results pane: %.1f ms for %d rows\n", openMs, rows);

    // A selection in the middle gives each rebuild a selected row to deal with.
    list->resultsTableView()->selectRow(rows / 2);
    std::vector<double> rebuilds;
    for (int round = 0; round < 5; ++round) {
        timer.restart();
        updatesTask->announce();
        // Runs the events the announcement queued, so that deferred work counts in the sample.
        QCoreApplication::processEvents();
        rebuilds.push_back(ms(timer));
    }
    std::printf("rebuilding the rows after a results notification: %.1f ms (median of 5; slowest %.1f ms)\n", median(rebuilds),
                *std::max_element(rebuilds.begin(), rebuilds.end()));

    timer.restart();
    list->personInfosArrayController()->sort(1, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    std::printf("sorting the rows by name: %.1f ms\n", ms(timer));
    paths.flushAllPanes();

    FamilySearchPane_StatisticsLayerView chart;
    chart.resize(600, 400);
    std::vector<double> statistics;
    // Kept outside the loop so that the last round's counts can be printed.
    FamilySearchStatisticValues values;
    for (int round = 0; round < 5; ++round) {
        timer.restart();
        values = FamilySearchPane_Statistics::statisticValues(context, coordinator);
        chart.setStatisticValues(values);
        // Draws the chart within the sample; the view is not shown, so no paint event would do it.
        chart.pieLayer()->displayIfNeeded();
        statistics.push_back(ms(timer));
    }
    std::printf("rebuilding the statistics: %.1f ms (median of 5; slowest %.1f ms); counts %d, %d, %d, %d\n",
                median(statistics), *std::max_element(statistics.begin(), statistics.end()), values[0].count,
                values[1].count, values[2].count, values[3].count);
    return 0;
}
