// The cost of the package layer: a family database of 100,000 persons with two events each, saved
// through the package controller and reopened, against the object store's own save of the same
// objects into a bare store file. Prints the times and the ratio at the end.
#include "BenchSupport.h"

#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;

struct Figures
{
    double packageSave = 0;
    double packageClose = 0;
    double packageReopen = 0;
    double packageFirstFetch = 0;
    double rawSave = 0;
} figures;

QString g_dir;

// The same records either way: a person with names and two dated events.
void fillDatabase(ManagedObjectContext* context)
{
    for (int i = 0; i < kPersons; ++i) {
        ManagedObject* person = context->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(QStringLiteral("Given %1").arg(i % 997), QStringLiteral("firstName"));
        person->setValue(QStringLiteral("Family %1").arg(i % 4049), QStringLiteral("lastName"));
        person->setValue(i % 2 == 0, QStringLiteral("isFemale"));
        for (int e = 0; e < 2; ++e) {
            ManagedObject* event = context->insertNewObjectForEntityForName(QStringLiteral("PersonEvent"));
            event->setValue(qint16(e), QStringLiteral("type"));
            event->setValue(QStringLiteral("%1 MAR %2").arg(1 + i % 28).arg(1700 + (i + 60 * e) % 300), QStringLiteral("date"));
            event->setToOne(person, QStringLiteral("person"));
        }
    }
    context->processPendingChanges();
}

void BM_PackageSaveAndReopen(benchmark::State& state)
{
    for (auto _ : state) {
        const QUrl url = QUrl::fromLocalFile(g_dir + QStringLiteral("/family.gnrpkg"));
        {
            CoreDataPackageController controller(url);
            check(!controller.open(), "open new package");
            fillDatabase(controller.managedObjectContext());
            QElapsedTimer timer;
            timer.start();
            const auto error = controller.save();
            figures.packageSave = seconds(timer);
            check(!error, "package save", error);
            timer.restart();
            check(!controller.close(), "close");
            figures.packageClose = seconds(timer);
        }
        CoreDataPackageController reopened(url);
        QElapsedTimer timer;
        timer.start();
        const auto error = reopened.open();
        figures.packageReopen = seconds(timer);
        check(!error, "reopen", error);
        timer.restart();
        FetchRequest persons(QStringLiteral("Person"));
        const qsizetype found = reopened.managedObjectContext()->executeFetchRequest(persons).size();
        figures.packageFirstFetch = seconds(timer);
        check(found == kPersons, "fetch after reopen");
        state.SetIterationTime(figures.packageSave);
    }
}

void BM_RawStoreSave(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = CoreDataModelHelper::mainCurrentDatabaseModel();
        check(bool(model), "model");
        SyncedObject::registerForModel(*model);
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        check(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType,
                                              g_dir + QStringLiteral("/raw.sqlite"), &error),
              "raw store", error);
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(coordinator);
        fillDatabase(&context);
        QElapsedTimer timer;
        timer.start();
        const bool saved = context.save(&error);
        figures.rawSave = seconds(timer);
        check(saved, "raw save", error);
        state.SetIterationTime(figures.rawSave);
    }
}

} // namespace

BENCHMARK(BM_PackageSaveAndReopen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStoreSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    g_dir = dir.path();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.packageSave > 0 && figures.rawSave > 0) {
        std::printf("package save: %.3f s (%d persons, %d events)\n", figures.packageSave, kPersons, 2 * kPersons);
        std::printf("package close: %.3f s\n", figures.packageClose);
        std::printf("package reopen: %.3f s, first fetch of all persons: %.3f s\n", figures.packageReopen,
                    figures.packageFirstFetch);
        std::printf("object store raw save: %.3f s\n", figures.rawSave);
        std::printf("ratio package save / raw save: %.2f\n", figures.packageSave / figures.rawSave);
    }
    return 0;
}
