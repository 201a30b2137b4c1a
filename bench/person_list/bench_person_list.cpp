// The person list on a generated family database of 100,000 persons (or as many as the first argument says) with realistic names, saved and
// reopened, in an offscreen window of 1200 × 800:
//  - opening the pane until the table's first paint;
//  - sorting by birth date, then by name descending, each until the repaint;
//  - the search texts the list reads in idle slices after opening, until ready (wall time; the
//    event loop runs as it would while the user looks at the list);
//  - typing "maria sch" key by key and erasing it again: each keystroke until the repaint, median
//    and worst;
//  - the memory the pane added (resident set);
//  - the family list on the same database: opening until the first paint, the first search typed at
//    once (it reads the family texts the idle slices have not read yet), every later keystroke of
//    "maria sch" and its erasing;
//  - the to-do wizard with every box ticked.
#include "BenchSupport.h"

#include "foundation/FreeMemory.h"
#include "lists/FamilyListPane.h"
#include "lists/PersonListPane.h"
#include "lists/ToDosListPane.h"

#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

int g_persons = 100000;
constexpr int kFounders = 2000;

struct Keystrokes
{
    std::vector<double> times;
    double median() const
    {
        if (times.empty())
            return 0;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return times.empty() ? 0 : *std::max_element(times.begin(), times.end()); }
};

struct Figures
{
    double open = 0;
    double sortByBirth = 0;
    double sortByNameDescending = 0;
    double firstKeystroke = 0;
    double idleIndex = 0;
    bool idleIndexReady = false;
    // The longest single pass of the event loop while the rest of the list and its texts were read.
    double idleLongestPass = 0;
    Keystrokes keys;
    QList<int> rows;
    double memoryBefore = 0;
    double memoryAfter = 0;
    int families = 0;
    double openFamilies = 0;
    double firstFamilySearch = 0;
    Keystrokes familyKeys;
    int toDos = 0;
    double wizard = 0;
} figures;

std::unique_ptr<CoreDataPackageController> g_controller;
PathPaneContainerWindow* g_window = nullptr;
PathPaneContainerController* g_paneController = nullptr;

double residentMegabytes()
{
    // Freed memory goes back first, so the figure is what is still held.
    FreeMemory::returnToSystem();
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

PersonListPane* pane()
{
    return dynamic_cast<PersonListPane*>(g_paneController->currentPaneController());
}

void repaintTable()
{
    pane()->tableView()->viewport()->repaint();
}

void BM_OpenPersonList(benchmark::State& state)
{
    for (auto _ : state) {
        figures.memoryBefore = residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        auto description = FunctionPaneDescription::create(QStringLiteral("PersonListPane"), g_controller->managedObjectContext());
        description->localFunctionPaneAttributes().insert(QStringLiteral("followUpPaneClassName"), QStringLiteral("EditPersonPane"));
        g_paneController->appendFunctionPaneWithFunctionPaneDescription(description);
        repaintTable();
        figures.open = seconds(timer);
        state.SetIterationTime(figures.open);
        figures.rows.append(pane()->arrayController()->rowCount());
    }
}

void BM_Resort(benchmark::State& state)
{
    for (auto _ : state) {
        ListPaneArrayController* list = pane()->arrayController();
        QElapsedTimer timer;
        timer.start();
        list->sort(list->columnForIdentifier(QStringLiteral("birthdate")), Qt::AscendingOrder);
        repaintTable();
        figures.sortByBirth = seconds(timer);
        timer.restart();
        list->sort(list->columnForIdentifier(QStringLiteral("name")), Qt::DescendingOrder);
        repaintTable();
        figures.sortByNameDescending = seconds(timer);
        state.SetIterationTime(figures.sortByBirth + figures.sortByNameDescending);
    }
}

// Lets the event loop run until the list's search texts are read (at most 60 s).
double waitForSearchIndex(ListPaneArrayController* list, bool* ready)
{
    QElapsedTimer timer;
    timer.start();
    while (!list->isSearchIndexBuilt() && timer.elapsed() < 60000) {
        QElapsedTimer pass;
        pass.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        figures.idleLongestPass = std::max(figures.idleLongestPass, seconds(pass));
    }
    *ready = list->isSearchIndexBuilt();
    return seconds(timer);
}

void BM_TypeSearch(benchmark::State& state)
{
    for (auto _ : state) {
        figures.idleIndex = waitForSearchIndex(pane()->arrayController(), &figures.idleIndexReady);
        const QString text = QStringLiteral("maria sch");
        double total = 0;
        QLineEdit* field = pane()->searchField();
        const auto keystroke = [&](const QString& value, bool first) {
            QElapsedTimer timer;
            timer.start();
            field->setText(value);
            repaintTable();
            const double t = seconds(timer);
            if (first)
                figures.firstKeystroke = t;
            else
                figures.keys.times.push_back(t);
            total += t;
        };
        for (int n = 1; n <= text.size(); ++n) {
            keystroke(text.left(n), n == 1);
            if (n == text.size())
                figures.rows.append(pane()->arrayController()->rowCount());
        }
        for (int n = int(text.size()) - 1; n >= 0; --n)
            keystroke(text.left(n), false);
        figures.rows.append(pane()->arrayController()->rowCount());
        figures.memoryAfter = residentMegabytes();
        state.SetIterationTime(total);
    }
}

void BM_FamilyList(benchmark::State& state)
{
    for (auto _ : state) {
        g_paneController->flushAllPanes();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        auto description = FunctionPaneDescription::create(QStringLiteral("FamilyListPane"), g_controller->managedObjectContext());
        description->localFunctionPaneAttributes().insert(QStringLiteral("followUpPaneClassName"), QStringLiteral("EditFamilyPane"));
        g_paneController->appendFunctionPaneWithFunctionPaneDescription(description);
        auto* families = dynamic_cast<FamilyListPane*>(g_paneController->currentPaneController());
        families->tableView()->viewport()->repaint();
        figures.openFamilies = seconds(timer);
        figures.families = families->arrayController()->rowCount();
        const QString text = QStringLiteral("maria sch");
        double total = figures.openFamilies;
        const auto keystroke = [&](const QString& value, bool first) {
            QElapsedTimer key;
            key.start();
            families->searchField()->setText(value);
            families->tableView()->viewport()->repaint();
            const double t = seconds(key);
            if (first)
                figures.firstFamilySearch = t;
            else
                figures.familyKeys.times.push_back(t);
            total += t;
        };
        for (int n = 1; n <= text.size(); ++n)
            keystroke(text.left(n), n == 1);
        for (int n = int(text.size()) - 1; n >= 0; --n)
            keystroke(text.left(n), false);
        state.SetIterationTime(total);
    }
}

void BM_ToDoWizard(benchmark::State& state)
{
    for (auto _ : state) {
        ToDosWizardDialog::Rules all{true, true, true, true, true};
        QElapsedTimer timer;
        timer.start();
        figures.toDos = ToDosWizardDialog::createToDos(g_controller->managedObjectContext(), all, nullptr);
        figures.wizard = seconds(timer);
        state.SetIterationTime(figures.wizard);
    }
}

} // namespace

BENCHMARK(BM_OpenPersonList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resort)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeSearch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDoWizard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    g_persons = BenchSupport::sizeFromArguments(&argc, argv, g_persons);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    NetworkOptions options;
    options.realisticNames = true;
    g_controller = generateAndReopenNetworkPackage(dir.path(), g_persons, std::min(kFounders, std::max(2, g_persons / 50)), options);

    PathPaneContainerWindow window;
    PathPaneContainerController controller;
    window.resize(1200, 800);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    controller.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&controller);
    window.show();
    QApplication::processEvents();
    g_window = &window;
    g_paneController = &controller;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("person list on %d persons, window 1200 x 800:\n", figures.rows.value(0));
    std::printf("  open until the first paint: %.1f ms\n", figures.open * 1000);
    std::printf("  sort by birth date: %.1f ms; by name descending: %.1f ms\n", figures.sortByBirth * 1000,
                figures.sortByNameDescending * 1000);
    std::printf("  search texts read in idle slices after opening: %.1f ms%s\n", figures.idleIndex * 1000,
                figures.idleIndexReady ? "" : " (not ready)");
    std::printf("  longest pass of the event loop meanwhile: %.1f ms\n", figures.idleLongestPass * 1000);
    std::printf("  typing \"maria sch\" and erasing it: first keystroke %.1f ms; the other %zu "
                "keystrokes median %.1f ms, worst %.1f ms\n",
                figures.firstKeystroke * 1000, figures.keys.times.size(), figures.keys.median() * 1000,
                figures.keys.worst() * 1000);
    std::printf("  rows for \"maria sch\": %d, after erasing: %d\n", figures.rows.value(1), figures.rows.value(2));
    std::printf("  memory added by the pane and its search: %.1f MB (resident %.1f -> %.1f MB)\n",
                figures.memoryAfter - figures.memoryBefore, figures.memoryBefore, figures.memoryAfter);
    std::printf("family list on %d families:\n", figures.families);
    std::printf("  open until the first paint: %.1f ms\n", figures.openFamilies * 1000);
    std::printf("  first search with the build of the family texts: %.1f ms; the other %zu keystrokes median %.1f ms, "
                "worst %.1f ms\n",
                figures.firstFamilySearch * 1000, figures.familyKeys.times.size(), figures.familyKeys.median() * 1000,
                figures.familyKeys.worst() * 1000);
    std::printf("to-do wizard, every box ticked: %d to-dos in %.1f ms\n", figures.toDos, figures.wizard * 1000);
    std::printf("peak memory of the process: %.0f MiB\n", BenchSupport::processStatusMiB("VmHWM:"));
    controller.flushAllPanes();
    QApplication::processEvents();
    g_controller.reset();
    return 0;
}
