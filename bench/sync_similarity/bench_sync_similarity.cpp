// The similar-person search of the merge checks and the duplicate search, for 1,000 random persons of
// the generated 100,000-person family database, opened fresh from disk. The generator gives every
// person a first name "Given n" and a last name "Family n", which share one soundex code each: every
// person is a candidate of every other, the worst case. A second pass renames the persons from a
// realistic list (about 300 given names and 3,000 surnames) and measures again.
#include "BenchSupport.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "sync/ManagedObjectContext_SimilaritySearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;
constexpr int kSearches = 1000;

QTemporaryDir* g_dir = nullptr;
std::unique_ptr<CoreDataPackageController> g_controller;
QList<Person*> g_sample;

QList<Person*> allPersons()
{
    QList<Person*> persons;
    for (ManagedObject* o : g_controller->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        persons.append(static_cast<Person*>(o));
    return persons;
}

void pickSample(const QList<Person*>& persons)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> pick(0, persons.size() - 1);
    g_sample.clear();
    for (int i = 0; i < kSearches; ++i)
        g_sample.append(persons.at(pick(rng)));
}

// Syllables make names whose soundex codes spread as real names do.
QString syntheticName(std::mt19937& rng, int syllables)
{
    static const char* const parts[] = {"an", "ber", "cal", "dor", "el", "fen", "gus", "hal", "is", "jo",
                                        "kar", "lin", "mar", "nor", "os", "pet", "quin", "ros", "sil", "tan",
                                        "ul", "vik", "wen", "xa", "yor", "zel"};
    std::uniform_int_distribution<int> part(0, 25);
    QString name;
    for (int i = 0; i < syllables; ++i)
        name += QString::fromLatin1(parts[part(rng)]);
    name[0] = name[0].toUpper();
    return name;
}

void renameRealistically(const QList<Person*>& persons)
{
    std::mt19937 rng(11);
    QStringList given;
    QStringList surnames;
    for (int i = 0; i < 300; ++i)
        given << syntheticName(rng, 2);
    for (int i = 0; i < 3000; ++i)
        surnames << syntheticName(rng, 3);
    std::uniform_int_distribution<qsizetype> g(0, given.size() - 1);
    std::uniform_int_distribution<qsizetype> s(0, surnames.size() - 1);
    for (Person* p : persons)
        p->setNameParts(given.at(g(rng)), surnames.at(s(rng)), QString(), QString(), QString());
    const auto error = g_controller->save();
    check(!error, "save renamed persons", error);
}

void runSearches(benchmark::State& state)
{
    qint64 searches = 0;
    qint64 candidates = 0;
    for (auto _ : state) {
        for (Person* person : std::as_const(g_sample)) {
            const QVariantList results = SimilaritySearch::searchPersonsSimilarToPerson(g_controller->managedObjectContext(), person);
            candidates += results.size();
            ++searches;
            if (state.range(0) > 0 && searches >= state.range(0))
                break;
        }
    }
    state.counters["searches_per_s"] = benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
    state.counters["candidates_per_search"] = double(candidates) / double(std::max<qint64>(searches, 1));
}

void BM_WorstCaseGeneratorNames(benchmark::State& state)
{
    runSearches(state);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_dir = new QTemporaryDir;
    g_controller = generateAndReopenFamilyPackage(g_dir->path(), kPersons, kFirstGeneration);
    const QList<Person*> persons = allPersons();
    pickSample(persons);
    benchmark::Initialize(&argc, argv);
    // Every person is a candidate: 20 searches tell the rate.
    benchmark::RegisterBenchmark("BM_WorstCaseGeneratorNames", BM_WorstCaseGeneratorNames)
        ->Arg(20)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::ClearRegisteredBenchmarks();

    QElapsedTimer timer;
    timer.start();
    renameRealistically(persons);
    std::printf("renamed %lld persons in %.1f s\n", qlonglong(persons.size()), seconds(timer));
    benchmark::Shutdown();
    // Timed by hand: the benchmark library runs once per process.
    timer.restart();
    qint64 candidates = 0;
    for (Person* person : std::as_const(g_sample))
        candidates += SimilaritySearch::searchPersonsSimilarToPerson(g_controller->managedObjectContext(), person).size();
    const double s = seconds(timer);
    std::printf("realistic names: %d searches in %.2f s, %.0f searches/s, %.0f candidates per search\n", kSearches, s,
                kSearches / s, double(candidates) / kSearches);
    g_sample.clear();
    g_controller.reset();
    delete g_dir;
    return 0;
}
