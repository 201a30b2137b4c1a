// After a GEDCOM import, the report sheet surveys every dated event of the new database (readable
// or not, one date format or several). Here: a family database of 100,000 persons with a birth and a
// death event each (200,000 dated events), reopened from the store, surveyed once cold and then again;
// and the chosen-persons export's "everyone connected" collection from one person of that database.
#include "BenchSupport.h"

#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppRegistration.h"
#include "shell/GedcomImporterWarningSheet.h"
#include "shell/PartialGedcomExport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

std::unique_ptr<CoreDataPackageController> g_controller;
double g_cold = -1;
double g_coldCpu = -1;
std::vector<double> g_warm;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_DateSurvey(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = processCpuSeconds();
        const auto survey = GedcomImporterWarningSheet::surveyDatesInManagedObjectContext(g_controller->managedObjectContext());
        const double t = seconds(timer);
        if (g_cold < 0) {
            g_cold = t;
            g_coldCpu = processCpuSeconds() - cpu;
        } else {
            g_warm.push_back(t);
        }
        benchmark::DoNotOptimize(survey.invalidDates.size());
        state.SetIterationTime(t);
        state.counters["invalid_dates"] = double(survey.invalidDates.size());
        state.counters["mixed_formats"] = survey.moreThanOneFormatUsed ? 1 : 0;
    }
}

void BM_EveryoneConnected(benchmark::State& state)
{
    auto* person = dynamic_cast<Person*>(ContextPersons::anyPersonInContext(g_controller->managedObjectContext()));
    check(person != nullptr, "a person to start from");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PartialGedcomExportSelectedPerson row(person);
        row.setExportMode(PartialGedcomExportSelectedPerson::Connected);
        const qsizetype reached = row.personsToExport().size();
        state.SetIterationTime(seconds(timer));
        state.counters["persons"] = double(reached);
    }
}

} // namespace

BENCHMARK(BM_DateSurvey)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryoneConnected)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    DateParser::setStandardDateFormats();
    DateParser::rebuildDateFormatters();
    g_controller = generateAndReopenFamilyPackage(dir.path(), kPersons, kFirstGeneration);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("date survey of %d persons' events (target < 1000 ms):\n"
                "  first run, the events loaded from the store: %.1f ms (CPU time %.1f ms), %s\n",
                kPersons, g_cold * 1000, g_coldCpu * 1000, g_cold < 1 ? "met" : "MISSED");
    if (!g_warm.empty()) {
        std::sort(g_warm.begin(), g_warm.end());
        const double warm = g_warm[g_warm.size() / 2];
        std::printf("  later runs, the events in memory: median %.1f ms, %s\n", warm * 1000, warm < 1 ? "met" : "MISSED");
    }
    g_controller.reset();
    return 0;
}
