// A full kinship analysis (all lines on, every kind of relative, the deepest walks the converter table
// names, with details) for 1,000 random persons of a generated family database of 100,000 persons,
// opened fresh from disk. Prints analyses per second and the relatives found per analysis.
//
// First, the kinship tables of a site: every person of the classic site bench's family package
// (BENCH_KINSHIP_SITE_PERSONS, default 10,000; 0 skips), with the site's columns, made on one thread
// from one prepared run, and the same tables as separate reports sharing a run cache.
#include "BenchSupport.h"

#include "reports/KinshipAnalyser.h"
#include "reports/KinshipAnalyzerReportGenerator.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include <sys/resource.h>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFounders = 200;
constexpr int kAnalyses = 1000;

QTemporaryDir* g_dir = nullptr;
std::unique_ptr<CoreDataPackageController> g_controller;
QList<Person*> g_sample;

QUrl packageUrl()
{
    return QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("kinship.gnrpkg")));
}

void setUpDatabase()
{
    g_dir = new QTemporaryDir;
    {
        CoreDataPackageController writer(packageUrl());
        const auto created = writer.open();
        check(!created, "create", created);
        generateRealisticFamilyNetwork(writer.managedObjectContext(), kPersons, kFounders);
        const auto saved = writer.save();
        check(!saved, "save", saved);
        const auto closed = writer.close();
        check(!closed, "close", closed);
    }
    g_controller = std::make_unique<CoreDataPackageController>(packageUrl());
    const auto reopened = g_controller->open();
    check(!reopened, "reopen", reopened);
    // Only identifiers are fetched; the analyses load what they visit.
    const QList<ManagedObjectID> ids =
        g_controller->managedObjectContext()->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> pick(0, ids.size() - 1);
    for (int i = 0; i < kAnalyses; ++i)
        g_sample.append(static_cast<Person*>(g_controller->managedObjectContext()->objectWithID(ids[pick(rng)])));
}

KinshipAnalyser fullAnalyser()
{
    KinshipAnalyser analyser;
    analyser.setDepthOfInLawGrandparents(6);
    analyser.setDepthOfInLawGrandchildren(7);
    return analyser;
}

void BM_FullAnalysis(benchmark::State& state)
{
    const KinshipAnalyser analyser = fullAnalyser();
    qint64 relatives = 0;
    qint64 analyses = 0;
    for (auto _ : state) {
        for (Person* person : std::as_const(g_sample)) {
            const auto result = analyser.kinshipDictOfPerson(person, true);
            for (const auto& set : result->relations)
                relatives += set.size();
            ++analyses;
        }
    }
    state.counters["analyses_per_s"] = benchmark::Counter(double(analyses), benchmark::Counter::kIsRate);
    state.counters["relatives_per_analysis"] = double(relatives) / double(std::max<qint64>(analyses, 1));
}
BENCHMARK(BM_FullAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

// Persons-keyed conversion as the chart and family view use it, on top of the analysis.
void BM_AnalysisAndPersonKeyedDict(benchmark::State& state)
{
    const KinshipAnalyser analyser = fullAnalyser();
    qint64 analyses = 0;
    for (auto _ : state) {
        for (Person* person : std::as_const(g_sample)) {
            const auto result = analyser.kinshipDictOfPerson(person, true);
            benchmark::DoNotOptimize(analyser.convertToPersonKeyKinshipDict(*result));
            ++analyses;
        }
    }
    state.counters["analyses_per_s"] = benchmark::Counter(double(analyses), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalysisAndPersonKeyedDict)->Unit(benchmark::kMillisecond)->Iterations(3);

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void siteTables(int persons)
{
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    auto controller = generateAndReopenFamilyPackage(dir.path(), persons, persons / 50);
    ManagedObjectContext* context = controller->managedObjectContext();
    QList<Person*> everyone;
    for (ManagedObject* object : context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        everyone.append(static_cast<Person*>(object));
    // The columns of a site's person page.
    const QVariantMap description{
        {QStringLiteral("showBirthDate"), 1},   {QStringLiteral("showBirthPlace"), 1},
        {QStringLiteral("showDeathDate"), 1},   {QStringLiteral("showDeathPlace"), 1},
        {QStringLiteral("sortMode"), 0},        {QStringLiteral("hideLivingPersonDetails"), 0},
        {QStringLiteral("localization"), QStringLiteral("en")},
    };
    KinshipAnalyzerReportGenerator generator(context);
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    QElapsedTimer timer;
    double cpu = 0;
    std::shared_ptr<const KinshipAnalyzerReportGenerator::TableRun> run;
    // The first preparation loads the records it reads from the store; the second finds them loaded.
    for (const char* pass : {"first", "second"}) {
        timer.restart();
        cpu = threadCpuSeconds();
        run = generator.prepareTableRun(description, everyone, true);
        std::printf("site tables of %d persons: %s preparation %.2f s wall, %.2f s CPU\n", persons, pass,
                    seconds(timer), threadCpuSeconds() - cpu);
    }
    qint64 characters = 0;
    for (int pass = 0; pass < 2; ++pass) {
        timer.restart();
        cpu = threadCpuSeconds();
        characters = 0;
        for (Person* person : std::as_const(everyone))
            characters += run->htmlForPerson(person).size();
        const double wall = seconds(timer);
        std::printf("  %s pass, one thread: %.2f s wall, %.2f s CPU, %.1f us a table, %.1f KB of text a table\n",
                    pass == 0 ? "first" : "second", wall, threadCpuSeconds() - cpu,
                    wall * 1e6 / double(everyone.size()), double(characters) / 1024.0 / double(everyone.size()));
    }
    // The analyser's own road: one report per person, relatives, rows and terms shared through a run cache.
    auto cache = std::make_shared<KinshipAnalyserRunCache>();
    generator.setRunCache(cache);
    timer.restart();
    cpu = threadCpuSeconds();
    for (Person* person : std::as_const(everyone)) {
        QVariantMap one = description;
        one.insert(QStringLiteral("personObject"), person->variant());
        benchmark::DoNotOptimize(generator.generatePageWithDescription(one));
    }
    const double wall = seconds(timer);
    std::printf("  separate reports sharing a run cache, one thread: %.2f s wall, %.2f s CPU, %.1f us a table\n", wall,
                threadCpuSeconds() - cpu, wall * 1e6 / double(everyone.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sitePersons = qEnvironmentVariableIsSet("BENCH_KINSHIP_SITE_PERSONS")
                                ? qEnvironmentVariableIntValue("BENCH_KINSHIP_SITE_PERSONS")
                                : 10000;
    if (sitePersons > 0)
        siteTables(sitePersons);
    QElapsedTimer timer;
    timer.start();
    setUpDatabase();
    std::printf("database ready in %.1f s\n", double(timer.elapsed()) / 1000.0);
    {
        // The first pass loads every record it visits from the store.
        const KinshipAnalyser analyser = fullAnalyser();
        timer.restart();
        for (Person* person : std::as_const(g_sample))
            benchmark::DoNotOptimize(analyser.kinshipDictOfPerson(person, true));
        const double s = double(timer.nsecsElapsed()) / 1e9;
        std::printf("cold pass: %d analyses in %.2f s, %.0f analyses/s\n", kAnalyses, s, kAnalyses / s);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sample.clear();
    g_controller.reset();
    delete g_dir;
    return 0;
}
