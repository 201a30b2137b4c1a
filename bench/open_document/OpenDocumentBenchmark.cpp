// A family database (100,000 persons unless a number is given: open_document 1000000) (saved and closed) opened as a document, the settings in the
// benchmark's own home folder. From the open request until
//    - the main window has painted,
//    - it is ready for input (an event posted after that paint has been handled),
//    - the work it left for idle time is done too (a pass of the event loop finds nothing to do, and
//      the lists of the window have all their rows and their search texts, which workers read),
//    - and the longest the event loop was busy at a stretch between the paint and idle (what a key
//      press may wait for while the idle work runs),
//  first with the database's first-time choice in the functions list (nothing chosen yet), then with
//  the person list as its last choice (painted with its rows);
//  - the functions list's counts queried from the store;
//  - one changed record saved, and Save As to a new place in the same folder.
#include "BenchSupport.h"

#include "foundation/UserDefaults.h"
#include "lists/BaseListPane.h"
#include "lists/ListPaneArrayController.h"
#include "model/CoreDataPackageController.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppRegistration.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCountObserver.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace BenchSupport;

int g_persons = 100000;
constexpr int kFirstGeneration = 2000;

const BenchFolder* g_folder = nullptr;
MyDocumentController* g_controller = nullptr;
QUrl g_package;
struct OpenTimes
{
    MyDocument* document = nullptr;
    double painted = 0;
    double ready = 0;
    double idle = 0;
    // CPU time of the process (all its threads) up to ready and up to idle, in seconds.
    double readyCpu = 0;
    double idleCpu = 0;
    // The longest time between two event deliveries or loop passes after the paint, in seconds.
    double longestStall = 0;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<OpenTimes> g_firstChoice;
std::vector<OpenTimes> g_personList;
std::vector<double> g_counts;
int g_listRows = 0;
double g_save = 0;
double g_saveAs = 0;

// Counts the events the application delivers and notes the paints that show the open is on screen.
class EventWatch : public QObject
{
public:
    explicit EventWatch(std::function<bool(QWidget*)> shows) : m_shows(std::move(shows)) { qApp->installEventFilter(this); }
    ~EventWatch() override { qApp->removeEventFilter(this); }
    int delivered = 0;
    bool painted = false;
    QElapsedTimer clock;
    qint64 lastNs = -1;
    qint64 longestNs = 0;
    // A moment the loop was free to take input; the time since the last one is how long it was not.
    void stamp()
    {
        const qint64 now = clock.nsecsElapsed();
        if (painted && lastNs >= 0)
            longestNs = std::max(longestNs, now - lastNs);
        lastNs = now;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ++delivered;
        stamp();
        if (!painted && event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && m_shows(widget))
                painted = true;
        return false;
    }

private:
    std::function<bool(QWidget*)> m_shows;
};

// Whether every list of the document's window has all its rows and its search texts.
bool listsDone(MyDocument* document)
{
    QWidget* window = document ? document->window() : nullptr;
    if (!window)
        return true;
    const QList<ListPaneTableView*> tables = window->findChildren<ListPaneTableView*>();
    return std::all_of(tables.begin(), tables.end(), [](ListPaneTableView* table) {
        const ListPaneArrayController* list = table->arrayController();
        return !list || (list->isFetchComplete() && list->isSearchIndexBuilt());
    });
}

// Opens the package and runs the event loop until a paint `shows` accepts has happened, an event
// posted after it has been handled, and a later pass of the loop delivered no event at all.
OpenTimes openUntilShownAndIdle(const std::function<bool(QWidget*)>& shows)
{
    OpenTimes times;
    EventWatch watch(shows);
    QElapsedTimer timer;
    timer.start();
    watch.clock.start();
    const double cpuStart = processCpuSeconds();
    std::optional<Error> error;
    times.document = g_controller->openDocumentWithContentsOfURL(g_package, true, &error);
    check(times.document != nullptr, "open the package", error);
    QObject probe;
    for (;;) {
        const bool wasPainted = watch.painted;
        watch.delivered = 0;
        QApplication::processEvents();
        watch.stamp();
        if (!wasPainted && watch.painted) {
            times.painted = seconds(timer);
            // What a key press or click at this moment would wait for.
            QMetaObject::invokeMethod(
                &probe,
                [&] {
                    times.ready = seconds(timer);
                    times.readyCpu = processCpuSeconds() - cpuStart;
                },
                Qt::QueuedConnection);
        }
        if (wasPainted && times.ready > 0 && watch.delivered == 0 && listsDone(times.document))
            break;
        // The idle work (the list's search texts) grows with the database: a minute per 100,000 persons.
        check(timer.elapsed() < 60000 * std::max(1, g_persons / 100000), "the window shown and idle in time");
    }
    times.idle = seconds(timer);
    times.longestStall = double(watch.longestNs) / 1e9;
    times.idleCpu = processCpuSeconds() - cpuStart;
    return times;
}

bool inDocumentWindow(QWidget* widget)
{
    const auto& documents = g_controller->documents();
    return std::any_of(documents.begin(), documents.end(),
                       [widget](const auto& document) { return widget->window() == document->window(); });
}

// A paint of the person list's rows.
bool personListRowsPainted(QWidget* widget)
{
    auto* table = qobject_cast<ListPaneTableView*>(widget->parentWidget());
    if (!table || table->viewport() != widget || !inDocumentWindow(widget) || !table->model() || table->model()->rowCount() == 0)
        return false;
    g_listRows = table->model()->rowCount();
    return true;
}

void chooseForDatabase(const QString& category, const QString& item)
{
    const QString databaseID = CoreDataPackageController(g_package)
                                   .metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey)
                                   .toString();
    check(!databaseID.isEmpty(), "the database identifier");
    UserDefaults& settings = UserDefaults::standardUserDefaults();
    const QString categoryKey = databaseID + QStringLiteral("_selectedCategory");
    const QString itemKey = databaseID + QStringLiteral("_selectedItem");
    if (category.isEmpty()) {
        settings.removeObjectForKey(categoryKey);
        settings.removeObjectForKey(itemKey);
        return;
    }
    settings.setObject(category, categoryKey);
    settings.setObject(item, itemKey);
}

void closeDocument(MyDocument* document)
{
    g_controller->removeDocument(document);
    QApplication::processEvents();
}

void BM_OpenFirstChoice(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        chooseForDatabase(QString(), QString());
        state.ResumeTiming();
        const OpenTimes times = openUntilShownAndIdle(inDocumentWindow);
        g_firstChoice.push_back(times);
        state.SetIterationTime(times.ready);
        closeDocument(times.document);
    }
}

void BM_OpenPersonList(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        chooseForDatabase(QStringLiteral("editCategory"), QStringLiteral("EditPersons"));
        state.ResumeTiming();
        const OpenTimes times = openUntilShownAndIdle(personListRowsPainted);
        g_personList.push_back(times);
        state.SetIterationTime(times.ready);
        closeDocument(times.document);
    }
}

void BM_Counts(benchmark::State& state)
{
    const OpenTimes times = openUntilShownAndIdle(inDocumentWindow);
    MainWindowFunctionsListCountObserver* counts = times.document->functionsList()->countObserver();
    check(counts != nullptr, "the functions list's counts");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        counts->initialQueryCounts();
        g_counts.push_back(seconds(timer));
        state.SetIterationTime(g_counts.back());
    }
    closeDocument(times.document);
}

void BM_SaveAndSaveAs(benchmark::State& state)
{
    for (auto _ : state) {
        // On a copy, so that a kept package stays as generated.
        const QUrl work = QUrl::fromLocalFile(g_folder->filePath(QStringLiteral("work.gnrpkg")));
        const QUrl copy = QUrl::fromLocalFile(g_folder->filePath(QStringLiteral("copy.gnrpkg")));
        QDir(work.toLocalFile()).removeRecursively();
        QDir(copy.toLocalFile()).removeRecursively();
        MyDocument* document = openUntilShownAndIdle(inDocumentWindow).document;
        std::optional<Error> error;
        check(document->saveToURL(work, MyDocument::SaveOperation::SaveAs, &error), "save a working copy", error);
        ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(QStringLiteral("Benchmark"), QStringLiteral("lastName"));
        QElapsedTimer timer;
        timer.start();
        check(document->saveToURL(work, MyDocument::SaveOperation::Save, &error), "save", error);
        g_save = seconds(timer);
        timer.restart();
        check(document->saveToURL(copy, MyDocument::SaveOperation::SaveAs, &error), "save as", error);
        g_saveAs = seconds(timer);
        state.SetIterationTime(g_save + g_saveAs);
        closeDocument(document);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printRuns(const char* what, const std::vector<OpenTimes>& runs, double target)
{
    if (runs.empty())
        return;
    std::vector<double> painted, ready, idle, readyCpu, idleCpu, stall;
    for (const OpenTimes& t : runs) {
        stall.push_back(t.longestStall * 1000);
        painted.push_back(t.painted * 1000);
        ready.push_back(t.ready * 1000);
        idle.push_back(t.idle * 1000);
        readyCpu.push_back(t.readyCpu * 1000);
        idleCpu.push_back(t.idleCpu * 1000);
    }
    const double m = median(ready);
    std::printf("%s, %zu runs:\n"
                "  window shown and ready for input (target < %.0f ms, %s): median %.1f ms (best %.1f, worst %.1f), CPU time "
                "median %.1f ms\n"
                "  window painted: median %.1f ms\n"
                "  idle work done as well (nothing left for the event loop): median %.1f ms (best %.1f, worst %.1f), CPU "
                "time median %.1f ms\n",
                what, runs.size(), target, m < target ? "met" : "MISSED", m, *std::min_element(ready.begin(), ready.end()),
                *std::max_element(ready.begin(), ready.end()), median(readyCpu), median(painted), median(idle),
                *std::min_element(idle.begin(), idle.end()), *std::max_element(idle.begin(), idle.end()), median(idleCpu));
    std::printf("  longest stretch the event loop was busy between the paint and idle: median %.1f ms (worst %.1f)\n",
                median(stall), *std::max_element(stall.begin(), stall.end()));
}

} // namespace

BENCHMARK(BM_OpenFirstChoice)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPersonList)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Counts)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndSaveAs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Settings, recent documents and caches in the benchmark's own home folder: the user's settings
    // (other date or name formats than the package records) would add a cache rebuild to every open.
    // BENCH_OPEN_DOCUMENT_FOLDER keeps the folder and its package for later runs.
    g_persons = BenchSupport::sizeFromArguments(&argc, argv, g_persons);
    const BenchFolder folder("BENCH_OPEN_DOCUMENT_FOLDER");
    useHomeForThisProcess(folder.home());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Genorra"));
    QApplication::setOrganizationName(QStringLiteral("Genorra"));
    g_folder = &folder;
    check(UserDefaults::standardUserDefaults().storageFolder() == settingsFolderInHome(folder.home()),
          "the settings in the benchmark's home folder");
    AppRegistration::registerAll();
    // The controller writes the settings' defaults on its first start, which the package is then made
    // under, as one the program saved.
    MyDocumentController controller;
    controller.awakeFromNib();
    g_controller = &controller;
    g_package = QUrl::fromLocalFile(folder.filePath(QStringLiteral("family-%1.gnrpkg").arg(g_persons)));
    if (!QFileInfo::exists(g_package.toLocalFile())) {
        QElapsedTimer generation;
        generation.start();
        generateFamilyPackage(g_package, g_persons, std::min(kFirstGeneration, std::max(2, g_persons / 50)));
        std::printf("generated %d persons in %.1f s\n", g_persons, seconds(generation));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d persons\n", g_persons);
    printRuns("open request to main window, nothing chosen yet in the functions list", g_firstChoice, 1000);
    printRuns("open request to main window with the person list painted with its rows", g_personList, 1000);
    if (!g_personList.empty())
        std::printf("  rows in the person list: %d\n", g_listRows);
    if (!g_counts.empty())
        std::printf("functions list counts from the store (target < 50 ms, %s): median %.2f ms\n",
                    median(g_counts) * 1000 < 50 ? "met" : "MISSED", median(g_counts) * 1000);
    if (g_saveAs > 0) {
        std::printf("one changed record saved: %.1f ms\n", g_save * 1000);
        std::printf("Save As to a new package: %.1f ms\n", g_saveAs * 1000);
    }
    std::printf("peak memory of the process: %.0f MiB\n", BenchSupport::processStatusMiB("VmHWM:"));
    g_controller = nullptr;
    return 0;
}
