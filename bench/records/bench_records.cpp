// The whole-database jobs of the records on a generated family database of 100,000 persons
// (50,000 couples, every person after the first 2,000 a child of one couple, a birth and a death
// event each), saved and reopened so that the records come from the store:
//  - the rebuild after a change of the name or date formats: every person's cached names and
//    every event's cached dates recomputed;
//  - one walk over every person's parents, partners and children.
#include "BenchSupport.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

struct Figures
{
    double nameCache = 0;
    double dateCache = 0;
    double walk = 0;
    qint64 visited = 0;
} figures;

QString g_dir;
std::unique_ptr<CoreDataPackageController> g_controller;

void BM_FormatChangeRebuild(benchmark::State& state)
{
    CoreDataSyncedManagedObjectContext* context = g_controller->managedObjectContext();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        g_controller->forceUpdateDatabaseNameCache();
        figures.nameCache = seconds(timer);
        timer.restart();
        g_controller->forceUpdateDatabaseDateCache();
        figures.dateCache = seconds(timer);
        state.SetIterationTime(figures.nameCache + figures.dateCache);
    }
    context->rollback();
}

void BM_WalkParentsPartnersChildren(benchmark::State& state)
{
    ManagedObjectContext* context = g_controller->managedObjectContext();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        FetchRequest request(QStringLiteral("Person"));
        qint64 visited = 0;
        for (ManagedObject* object : context->executeFetchRequest(request)) {
            const auto* person = static_cast<const Person*>(object);
            for (const Family* family : person->familiesWithPersonAsChild())
                visited += family->allParentsInFamily().size();
            for (const Family* family : person->familiesWithPersonAsParent()) {
                visited += family->partnerForPerson(person) ? 1 : 0;
                visited += family->allChildsInFamily().size();
            }
        }
        figures.walk = seconds(timer);
        figures.visited = visited;
        state.SetIterationTime(figures.walk);
    }
}

} // namespace

BENCHMARK(BM_FormatChangeRebuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkParentsPartnersChildren)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    g_dir = dir.path();
    g_controller = generateAndReopenFamilyPackage(g_dir, kPersons, kFirstGeneration);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("rebuild of cached names: %.3f s (%d persons)\n", figures.nameCache, kPersons);
    std::printf("rebuild of cached dates: %.3f s (%d events)\n", figures.dateCache, 2 * kPersons);
    std::printf("walk over parents, partners and children: %.3f s (%lld persons reached)\n", figures.walk,
                static_cast<long long>(figures.visited));
    g_controller.reset();
    return 0;
}
