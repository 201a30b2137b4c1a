// Export of a generated family database of 100,000 persons (50,000 couples, every person after
// the first 2,000 a child of one couple, a birth and a death event each), saved and reopened so
// that the records come from the store. Reports persons per second and the ratio of the whole
// export to writing the same bytes with one write.
#include "BenchSupport.h"

#include "gedcom/GedcomExporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

struct Figures
{
    double exportSeconds = 0;
    double writeSeconds = 0;
    qint64 bytes = 0;
} figures;

QString g_dir;
std::unique_ptr<CoreDataPackageController> g_controller;

void BM_ExportGedcom(benchmark::State& state)
{
    for (auto _ : state) {
        const QString path = g_dir + QStringLiteral("/family.ged");
        QElapsedTimer timer;
        timer.start();
        GedcomExporter exporter(path, g_controller->managedObjectContext());
        exporter.useAllSources();
        const auto error = exporter.exportGedcom();
        figures.exportSeconds = seconds(timer);
        check(!error, "export", error);
        state.SetIterationTime(figures.exportSeconds);

        // The same bytes written with one write, for the ratio.
        QFile written(path);
        check(written.open(QIODevice::ReadOnly), "read back");
        const QByteArray bytes = written.readAll();
        figures.bytes = bytes.size();
        timer.restart();
        QFile plain(g_dir + QStringLiteral("/plain.ged"));
        check(plain.open(QIODevice::WriteOnly) && plain.write(bytes) == bytes.size(), "plain write");
        plain.close();
        figures.writeSeconds = seconds(timer);
    }
}

} // namespace

BENCHMARK(BM_ExportGedcom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    std::printf("export: %.3f s for %d persons, %.0f persons/s, %lld bytes\n", figures.exportSeconds, kPersons,
                double(kPersons) / figures.exportSeconds, static_cast<long long>(figures.bytes));
    std::printf("one write of the same bytes: %.4f s; export / write = %.0f\n", figures.writeSeconds,
                figures.exportSeconds / std::max(figures.writeSeconds, 1e-9));
    g_controller.reset();
    return 0;
}
