// The road a user takes through a large database: the generated family package of 100,000 persons
// (2,000 founders, then 49 generations; the start person is a late one whose ancestor slots are all
// filled), with the person list as the database's last choice in the functions list.
//  1. The real program started with the package as argument, each launch a fresh process: from the
//     process start until the main window has painted the person list with its rows (the program
//     writes the file named by GENORRA_LIST_PAINT_MARKER with the monotonic clock). Its CPU time and
//     peak memory up to then. Target under 1.5 s.
//  2. A fresh process of this program that opens the package as the program does (same settings
//     folder, same window) and then, each until painted: edit panes from the list, the start
//     person's first, then other persons' (target under 100 ms); the 10-generation ancestor chart
//     from the functions list (under 300 ms); the person report (under 500 ms). The first time and
//     the median of the later times; the peak memory of that process over the whole road.
// Run under xvfb-run: the report shows in its web view. For profiling one step, the steps process
// (`--steps <package>`) runs only the steps named in BENCH_MAIN_ROAD_STEPS ("edit,chart,report");
// BENCH_MAIN_ROAD_REPEATS runs each step more often than five times.
#include "BenchSupport.h"

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "charts/DiagramObjectsContainer.h"
#include "foundation/UserDefaults.h"
#include "lists/PersonListPane.h"
#include "lists/ListPaneArrayController.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "tree3d/GLEngineApplicationSetup.h"

#ifdef GENORRA_HAS_REPORT_VIEW
#include "ReportViewDataProviderProtocol.h"
#include "reportpanes/ReportView.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

using namespace BenchSupport;

// How long a step of the program may take before the benchmark gives up.
constexpr int kWaitMs = 60000;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;
constexpr int kLaunches = 5;
// Each step's count of runs; BENCH_MAIN_ROAD_REPEATS asks for more (steadier medians on a busy machine).
const int kRepeats = std::max(5, qEnvironmentVariableIntValue("BENCH_MAIN_ROAD_REPEATS"));

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A "Key:   123 kB" line of /proc/<pid>/status in megabytes.
double statusMegabytes(const QString& pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// User and system CPU time the process has used so far, in milliseconds.
double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// ---- The parent: package, settings and the launches ----

// The program's first launch on an empty home folder, until its start window has painted: it writes
// the settings' defaults, which the package is then made under.
void firstLaunch(const QString& home)
{
    const QString marker = home + QStringLiteral("/start-painted");
    QProcess genorra;
    QProcessEnvironment env = environmentForHome(home);
    env.insert(QStringLiteral("GENORRA_STARTUP_MARKER"), marker);
    genorra.setProcessEnvironment(env);
    genorra.start(QStringLiteral(GENORRA_BINARY), {});
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(marker) && clock.elapsed() < 60000 && genorra.state() != QProcess::NotRunning)
        QThread::usleep(5000);
    check(QFile::exists(marker), "the first launch showed the start window");
    genorra.terminate();
    if (!genorra.waitForFinished(10000)) {
        genorra.kill();
        genorra.waitForFinished();
    }
}

// Generates the package under the program's settings (so it records the name and date formats the
// program uses, as a package the program saved does) and makes a late person with ten full
// generations above it the start person.
void preparePackage(const QString& package, const QString& home)
{
    firstLaunch(home);
    UserDefaults& settings = UserDefaults::standardUserDefaults();
    settings.setStorageFolderForTesting(settingsFolderInHome(home));
    QElapsedTimer timer;
    timer.start();
    const QUrl url = QUrl::fromLocalFile(package);
    generateFamilyPackage(url, kPersons, kFirstGeneration);
    CoreDataPackageController controller(url);
    check(!controller.open(), "reopen the package");
    ManagedObjectContext* context = controller.managedObjectContext();
    context->setUndoManager(nullptr);
    const QList<ManagedObject*> persons = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    Person* start = nullptr;
    for (qsizetype i = persons.size() - 1; i >= 0 && !start; --i) {
        auto* candidate = dynamic_cast<Person*>(persons.at(i));
        int depth = 0;
        for (Person* p = candidate; p && depth < 12; p = p->representativeParent(false))
            ++depth;
        if (depth >= 12)
            start = candidate;
    }
    check(start != nullptr, "a person with ten generations of ancestors");
    ContextPersons::setStartPerson(context, start);
    check(!controller.save(), "save the start person");
    const QString startName = start->fullName();
    check(!controller.close(), "close the package");
    std::printf("generated %d persons (start person %s) in %.1f s\n", kPersons, qUtf8Printable(startName), seconds(timer));
}

// The person list as the database's last choice in the functions list (the steps process leaves
// another one behind).
void choosePersonList(const QString& package, const QString& home)
{
    const QString databaseID = CoreDataPackageController(QUrl::fromLocalFile(package))
                                   .metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey)
                                   .toString();
    check(!databaseID.isEmpty(), "the database identifier");
    UserDefaults& settings = UserDefaults::standardUserDefaults();
    settings.setStorageFolderForTesting(settingsFolderInHome(home));
    settings.setObject(QStringLiteral("editCategory"), databaseID + QStringLiteral("_selectedCategory"));
    settings.setObject(QStringLiteral("EditPersons"), databaseID + QStringLiteral("_selectedItem"));
    check(settings.synchronize(), "write the settings");
}

struct Launch
{
    double wallMs = -1;
    double cpuMs = -1;
    double peakMb = -1;
    int rows = 0;
};

Launch launchOnce(const QString& home, const QString& package)
{
    const QString marker = home + QStringLiteral("/list-painted");
    QFile::remove(marker);
    QProcess genorra;
    QProcessEnvironment env = environmentForHome(home);
    env.insert(QStringLiteral("GENORRA_LIST_PAINT_MARKER"), marker);
    genorra.setProcessEnvironment(env);
    genorra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Launch launch;
    const qint64 started = monotonicNs();
    genorra.start(QStringLiteral(GENORRA_BINARY), {package});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        QFile file(marker);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
            if (fields.size() == 2) {
                launch.wallMs = double(fields[0].toLongLong() - started) / 1e6;
                launch.rows = fields[1].toInt();
                launch.cpuMs = processCpuMs(genorra.processId());
                launch.peakMb = statusMegabytes(QString::number(genorra.processId()), "VmHWM:");
                break;
            }
        }
        if (genorra.state() == QProcess::NotRunning && clock.elapsed() > 1000)
            break;
        QThread::usleep(1000);
    }
    genorra.terminate();
    if (!genorra.waitForFinished(10000)) {
        genorra.kill();
        genorra.waitForFinished();
    }
    return launch;
}

// The figures the steps process printed as "FIGURE <name> <value>" lines.
QMap<QString, double> runSteps(const QString& home, const QString& package)
{
    QProcess steps;
    steps.setProcessEnvironment(environmentForHome(home));
    steps.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    steps.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--steps"), package});
    check(steps.waitForFinished(600000) && steps.exitStatus() == QProcess::NormalExit && steps.exitCode() == 0,
          "the steps process");
    QMap<QString, double> figures;
    for (const QByteArray& line : steps.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "FIGURE")
            figures.insert(QString::fromLatin1(fields[1]), fields[2].toDouble());
        else if (!line.isEmpty())
            std::printf("  %s\n", line.constData());
    }
    return figures;
}

const char* verdict(double value, double target)
{
    if (value < 0)
        return "not measured";
    return value < target ? "met" : "MISSED";
}

int runParent(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // BENCH_MAIN_ROAD_FOLDER keeps the package and settings there and reuses them on later runs.
    const BenchFolder folder("BENCH_MAIN_ROAD_FOLDER");
    const QString home = folder.home();
    const QString package = folder.filePath(QStringLiteral("Family.gnrpkg"));
    if (!QFileInfo::exists(package))
        preparePackage(package, home);
    choosePersonList(package, home);

    // The first launch with the package: its file cache may still be cold.
    const Launch first = launchOnce(home, package);
    check(first.wallMs >= 0, "the first launch painted the person list");
    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<double> peaks;
    int rows = first.rows;
    for (int i = 0; i < kLaunches; ++i) {
        const Launch launch = launchOnce(home, package);
        check(launch.wallMs >= 0, "a launch painted the person list");
        walls.push_back(launch.wallMs);
        cpus.push_back(launch.cpuMs);
        peaks.push_back(launch.peakMb);
        rows = launch.rows;
    }
    const QMap<QString, double> steps = runSteps(home, package);
    const auto figure = [&](const char* name) { return steps.value(QString::fromLatin1(name), -1); };

    std::printf("\nmain road on %d persons (rows in the list: %d)\n", kPersons, rows);
    std::printf("process start to main window painted with the person list filled (target < 1500 ms, %s):\n",
                verdict(median(walls), 1500));
    std::printf("  median %.1f ms, best %.1f ms, worst %.1f ms of %d launches; first launch with the package %.1f ms\n",
                median(walls), *std::min_element(walls.begin(), walls.end()),
                *std::max_element(walls.begin(), walls.end()), kLaunches, first.wallMs);
    std::printf("  program CPU time up to then: median %.1f ms; its peak memory up to then: %.1f MB\n", median(cpus),
                median(peaks));
    std::printf("in one process, the document opened as the program does: open to the list painted %.1f ms\n",
                figure("open_to_list_ms"));
    std::printf("edit pane of a person from the list (target < 100 ms, %s): first (start person) %.1f ms, "
                "median of other persons %.1f ms\n",
                verdict(figure("edit_pane_median_ms"), 100), figure("edit_pane_first_ms"), figure("edit_pane_median_ms"));
    std::printf("10-generation ancestor chart, %d objects (target < 300 ms, %s): first %.1f ms, median %.1f ms\n",
                int(figure("chart_objects")), verdict(figure("chart_median_ms"), 300), figure("chart_first_ms"),
                figure("chart_median_ms"));
    std::printf("person report with its chart picture shown (target < 500 ms, %s): first %.1f ms (with the web view's "
                "start), median %.1f ms%s\n",
                verdict(figure("report_median_ms"), 500), figure("report_first_ms"), figure("report_median_ms"),
                figure("report_web_view") > 0 ? "" : " (HTML made; no web view in this build)");
    std::printf("  of which the pane with the report handed to its view: first %.1f ms, median %.1f ms\n",
                figure("report_made_first_ms"), figure("report_made_median_ms"));
    std::printf("  of which the page's text loaded (the chart picture follows): first %.1f ms, median %.1f ms\n",
                figure("report_text_first_ms"), figure("report_text_median_ms"));
    std::printf("  CPU time of the program's process per report (all its threads, not the web renderer): median %.1f ms\n",
                figure("report_cpu_median_ms"));
    std::printf("  report views made %d, still alive after their panes were closed %d; resident before the reports "
                "%.1f MB, after %d report panes opened and closed %.1f MB (each pane after the first kept %.1f MB)\n",
                int(figure("report_views_made")), int(figure("report_views_left")), figure("rss_before_report_mb"),
                kRepeats, figure("rss_reports_closed_mb"), figure("rss_kept_per_report_mb"));
    std::printf("  the report made again in its open view after an option changed: median %.1f ms\n",
                figure("report_remade_median_ms"));
    std::printf("peak memory of the road's process (open, list, edit pane, chart, report): %.1f MB\n", figure("peak_mb"));
    std::printf("  resident after the list %.1f MB, the edit panes %.1f MB, the charts %.1f MB, the reports %.1f MB\n",
                figure("rss_list_mb"), figure("rss_edit_mb"), figure("rss_chart_mb"), figure("rss_report_mb"));
    return 0;
}

// ---- The steps process ----

// Runs the event loop until `ready` answers true (at most a minute).
int runStepsProcess(int argc, char** argv)
{
    const QString package = QString::fromLocal8Bit(argv[2]);
#ifdef GENORRA_HAS_REPORT_VIEW
    ReportViewDataProviderProtocol::registerReportViewScheme();
#endif
    GLEngineApplicationSetup::setUpApplicationDefaults();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Genorra"));
    QApplication::setOrganizationName(QStringLiteral("Genorra"));
    AppRegistration::registerAll();
    MyDocumentController controller;
    controller.awakeFromNib();

    QElapsedTimer timer;
    timer.start();
    std::optional<Error> error;
    MyDocument* document = controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
    check(document != nullptr, "open the package", error);
    QWidget* window = document->window();
    PathPaneContainerController* panes = document->pathPaneContainerController();
    MainWindowFunctionsList* functions = document->functionsList();
    const auto current = [panes] { return panes->currentPaneController(); };
    const auto personList = [&] { return dynamic_cast<PersonListPane*>(current()); };
    check(waitUntil([&] { return personList() && personList()->arrayController()->rowCount() > 0; }, kWaitMs), "the person list");
    window->repaint();
    printFigure("open_to_list_ms", timer.nsecsElapsed() / 1e6);
    printFigure("rss_list_mb", statusMegabytes(QStringLiteral("self"), "VmRSS:"));

    MainWindowFunctionsListCategory* edit = functions->categoryForIdentifier(QStringLiteral("editCategory"));
    MainWindowFunctionsListCategory* view = functions->categoryForIdentifier(QStringLiteral("viewCategory"));
    MainWindowFunctionsListCategory* reports = functions->categoryForIdentifier(QStringLiteral("reportsCategory"));
    check(edit && view && reports, "the functions list's categories");
    MainWindowFunctionsListItem* persons = edit->itemForFunctionIdentifier(QStringLiteral("EditPersons"));
    MainWindowFunctionsListItem* ancestors = view->itemForFunctionIdentifier(QStringLiteral("AncestorDiagram"));
    MainWindowFunctionsListItem* report = reports->itemForFunctionIdentifier(QStringLiteral("PersonReport"));
    check(persons && ancestors && report, "the functions list's items");
    auto* start = dynamic_cast<Person*>(ContextPersons::startPerson(document->managedObjectContext()));
    check(start != nullptr, "the start person");
    const auto backToList = [&] {
        functions->setSelectedItem(persons, edit);
        check(waitUntil([&] { return personList() && personList()->arrayController()->rowCount() > 0; }, kWaitMs), "back to the list");
        window->repaint();
    };
    const auto measure = [&](const char* name, const std::function<void()>& act, const std::function<bool()>& shown,
                             const std::function<void()>& leave) {
        std::vector<double> times;
        for (int i = 0; i < kRepeats; ++i) {
            QElapsedTimer clock;
            clock.start();
            act();
            check(waitUntil(shown, kWaitMs), name);
            window->repaint();
            times.push_back(clock.nsecsElapsed() / 1e6);
            leave();
        }
        printFigure((std::string(name) + "_first_ms").c_str(), times.front());
        printFigure((std::string(name) + "_median_ms").c_str(), median({times.begin() + 1, times.end()}));
    };

    const QStringList only = qEnvironmentVariable("BENCH_MAIN_ROAD_STEPS").split(u',', Qt::SkipEmptyParts);
    const auto runs = [&only](const char* step) { return only.isEmpty() || only.contains(QLatin1String(step)); };

    // The edit pane: a person selected in the list, then Edit. First the start person, then persons
    // spread over the list, each opened once.
    if (runs("edit")) {
        int edits = 0;
        measure(
            "edit_pane",
            [&] {
                ListPaneArrayController* list = personList()->arrayController();
                const auto& arranged = list->arrangedObjects();
                int row = int(std::find(arranged.begin(), arranged.end(), start) - arranged.begin());
                check(row < int(arranged.size()), "the start person in the list");
                if (edits > 0)
                    row = int((qint64(edits) * qint64(arranged.size()) / kRepeats + 37) % qint64(arranged.size()));
                ++edits;
                list->selectionModel()->select(list->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                personList()->editObject();
            },
            [&] {
                return current() && current()->functionPaneDescription()->functionPaneName() == QLatin1String("EditPersonPane");
            },
            [&] {
                panes->removeLastFunctionPane();
                check(waitUntil([&] { return personList() != nullptr; }, kWaitMs), "back from the edit pane");
            });
    }
    printFigure("rss_edit_mb", statusMegabytes(QStringLiteral("self"), "VmRSS:"));

    // The ancestor chart, picked in the functions list.
    int chartObjects = 0;
    if (runs("chart")) {
        measure(
            "chart", [&] { functions->setSelectedItem(ancestors, view); },
            [&] {
                auto* chart = dynamic_cast<BaseDiagramFunctionPaneController*>(current());
                if (!chart || !chart->objectsContainer() || chart->objectsContainer()->objects().empty())
                    return false;
                chartObjects = int(chart->objectsContainer()->objects().size());
                return true;
            },
            backToList);
    }
    printFigure("chart_objects", chartObjects);
    printFigure("rss_chart_mb", statusMegabytes(QStringLiteral("self"), "VmRSS:"));

    // The person report, picked in the functions list, until its text and its hourglass chart are shown.
    // Panes that were left are deleted on the next turn of the program's event loop; this loop runs
    // no exec(), so it deletes them itself, as the program would, and counts the report views that stay.
    const auto deleteLeftPanes = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    deleteLeftPanes();
    printFigure("rss_before_report_mb", statusMegabytes(QStringLiteral("self"), "VmRSS:"));
    bool webView = false;
    QElapsedTimer reportClock;
    std::vector<double> reportMade;
    std::vector<double> reportText;
    std::vector<double> closedRss;
    std::vector<double> reportCpu; // this process's CPU over all its threads (the web engine's browser side included)
    double reportCpuStart = 0;
#ifdef GENORRA_HAS_REPORT_VIEW
    QList<QPointer<ReportView>> reportViews;
    // The chart is a picture the page asks for after its text: the report counts as shown once every
    // picture of the page has arrived and has a size.
    auto picturesShown = std::make_shared<int>(-1);
    const auto askForPictures = [picturesShown](ReportView* web) {
        web->page()->runJavaScript(QStringLiteral("Array.from(document.images).every(function(i){return i.complete&&i.naturalWidth>0;})?1:0"),
                                   QWebEngineScript::ApplicationWorld,
                                   [picturesShown](const QVariant& value) { *picturesShown = value.toInt(); });
    };
#endif
    measure(
        "report",
        [&] {
            reportClock.start();
            reportCpuStart = processCpuMs(QCoreApplication::applicationPid());
            reportMade.push_back(-1);
            reportText.push_back(-1);
#ifdef GENORRA_HAS_REPORT_VIEW
            *picturesShown = -1;
#endif
            functions->setSelectedItem(report, reports);
            // The list pane just left goes on the program's next loop turn; this loop deletes it itself.
            deleteLeftPanes();
        },
        [&] {
            auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(current());
            if (!pane || pane->rebuildCount() < 1 || !pane->reportView())
                return false;
            if (reportMade.back() < 0)
                reportMade.back() = reportClock.nsecsElapsed() / 1e6;
#ifdef GENORRA_HAS_REPORT_VIEW
            if (auto* web = dynamic_cast<ReportView*>(pane->reportView())) {
                webView = true;
                if (!reportViews.contains(web))
                    reportViews.append(web);
                if (web->isLoading())
                    return false;
                if (reportText.back() < 0)
                    reportText.back() = reportClock.nsecsElapsed() / 1e6;
                if (*picturesShown == 1) {
                    reportCpu.push_back(processCpuMs(QCoreApplication::applicationPid()) - reportCpuStart);
                    return true;
                }
                if (*picturesShown != -2) {
                    *picturesShown = -2; // asked; the answer comes on a later turn
                    askForPictures(web);
                }
                return false;
            }
#endif
            return true;
        },
        [&] {
            backToList();
            deleteLeftPanes();
            closedRss.push_back(statusMegabytes(QStringLiteral("self"), "VmRSS:"));
        });
#ifdef GENORRA_HAS_REPORT_VIEW
    printFigure("report_views_made", reportViews.size());
    printFigure("report_views_left", int(std::count_if(reportViews.begin(), reportViews.end(),
                                                       [](const QPointer<ReportView>& v) { return !v.isNull(); })));
#endif
    printFigure("rss_reports_closed_mb", closedRss.back());
    printFigure("rss_kept_per_report_mb", (closedRss.back() - closedRss.front()) / double(closedRss.size() - 1));
    // The report made again in its open view (an option changed): the same page, profile and process.
    functions->setSelectedItem(report, reports);
    const auto reportShown = [&] {
        auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(current());
#ifdef GENORRA_HAS_REPORT_VIEW
        auto* web = pane ? dynamic_cast<ReportView*>(pane->reportView()) : nullptr;
        return web && pane->rebuildCount() >= 1 && !web->isLoading();
#else
        return pane && pane->rebuildCount() >= 1;
#endif
    };
    check(waitUntil(reportShown, kWaitMs), "the report");
    std::vector<double> remade;
    for (int i = 0; i < kRepeats; ++i) {
        auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(current());
        QElapsedTimer clock;
        clock.start();
        pane->setValue(i % 2 == 1, QStringLiteral("showEvents"));
        check(waitUntil(reportShown, kWaitMs), "the report made again");
        window->repaint();
        remade.push_back(clock.nsecsElapsed() / 1e6);
    }
    printFigure("report_remade_median_ms", median(remade));
    printFigure("report_web_view", webView ? 1 : 0);
    printFigure("report_made_first_ms", reportMade.front());
    printFigure("report_made_median_ms", median({reportMade.begin() + 1, reportMade.end()}));
    if (reportCpu.size() > 1)
        printFigure("report_cpu_median_ms", median({reportCpu.begin() + 1, reportCpu.end()}));
    printFigure("report_text_first_ms", reportText.front());
    printFigure("report_text_median_ms", median({reportText.begin() + 1, reportText.end()}));
    printFigure("rss_report_mb", statusMegabytes(QStringLiteral("self"), "VmRSS:"));
    printFigure("peak_mb", statusMegabytes(QStringLiteral("self"), "VmHWM:"));
    backToList(); // the choice the database keeps for the next launch
    controller.closeAllDocuments();
    deleteLeftPanes();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--steps") == 0)
        return runStepsProcess(argc, argv);
    return runParent(argc, argv);
}
