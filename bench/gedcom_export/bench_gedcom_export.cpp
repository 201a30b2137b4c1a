// Export of a generated family database of 100,000 persons, or as many as the first argument says
// (couples of two, every person after the first 2,000 a child of one couple, a birth and a death
// event each), saved and reopened so
// that the records come from the store; then the import of the exported file into a new package,
// so that both directions are measured on the same data in the same run. Reports persons per
// second, the time of each export phase, the ratio of export to import, and the peak memory each
// of them adds. GENORRA_BENCH_FOLDER=<folder> exports the package kept there (any family package,
// such as one the web site benchmark kept; the size argument then only names its persons for the
// figures), or makes one there and keeps it.
#include "BenchSupport.h"

#include "foundation/FreeMemory.h"
#include "foundation/Paths.h"
#include "gedcom/GedcomExporter.h"
#include "gedcom/GedcomImporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ProgressWindowProtocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

using namespace BenchSupport;

int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

// CPU time of the whole process (all threads): on a busy machine the wall clock says little.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Memory
{
    double before = 0;
    double peak = 0;
    void start()
    {
        // What earlier steps freed goes back first, so the peak is this step's own.
        FreeMemory::returnToSystem();
        BenchSupport::resetPeakMemory();
        before = BenchSupport::processStatusMiB("VmRSS:");
    }
    void stop() { peak = BenchSupport::processStatusMiB("VmHWM:"); }
};

// When each phase of a run begins, so the figures say where the time goes.
class PhaseTimer : public ProgressWindowProtocol
{
public:
    PhaseTimer() { m_timer.start(); }
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString& text) override { m_phases.append({text, m_timer.nsecsElapsed(), cpuSeconds()}); }
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override { m_progress = progress; }
    [[nodiscard]] float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override {}
    void close() override { m_phases.append({QStringLiteral("(file written)"), m_timer.nsecsElapsed(), cpuSeconds()}); }
    void print() const
    {
        for (qsizetype i = 0; i + 1 < m_phases.size(); ++i)
            std::printf("  %-32s %7.3f s (%.3f s CPU)\n", qPrintable(m_phases[i].name),
                        double(m_phases[i + 1].wall - m_phases[i].wall) / 1e9, m_phases[i + 1].cpu - m_phases[i].cpu);
    }

private:
    struct Phase
    {
        QString name;
        qint64 wall;
        double cpu;
    };
    QElapsedTimer m_timer;
    QList<Phase> m_phases;
    float m_progress = 0;
};

struct Figures
{
    double exportSeconds = 0;
    double importSeconds = 0;
    double exportCpu = 0;
    double importCpu = 0;
    qint64 bytes = 0;
    QByteArray sha256;
    Memory exportMemory;
    Memory importMemory;
    PhaseTimer exportPhases;
} figures;

QString g_dir;
std::unique_ptr<CoreDataPackageController> g_controller;

void BM_ExportGedcom(benchmark::State& state)
{
    for (auto _ : state) {
        const QString path = g_dir + QStringLiteral("/family.ged");
        figures.exportMemory.start();
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuSeconds();
        {
            GedcomExporter exporter(path, g_controller->managedObjectContext());
            exporter.setProgressWindow(&figures.exportPhases);
            exporter.useAllSources();
            const auto error = exporter.exportGedcom();
            check(!error, "export", error);
        }
        figures.exportSeconds = seconds(timer);
        figures.exportCpu = cpuSeconds() - cpu;
        figures.exportMemory.stop();
        state.SetIterationTime(figures.exportSeconds);
        QFile written(path);
        check(written.open(QIODevice::ReadOnly), "read back");
        figures.bytes = written.size();
        // The file must not change while the export gets faster: compare this between builds.
        figures.sha256 = QCryptographicHash::hash(written.readAll(), QCryptographicHash::Sha256).toHex();
    }
}

void BM_ImportExportedGedcom(benchmark::State& state)
{
    // The exporting database is closed first, so both runs start from the same footing.
    g_controller.reset();
    int run = 0;
    for (auto _ : state) {
        const QString package = g_dir + QStringLiteral("/reimport%1.gnrpkg").arg(run++);
        figures.importMemory.start();
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuSeconds();
        const auto error = GedcomImporter::importFileIntoNewPackage(g_dir + QStringLiteral("/family.ged"),
                                                                    QUrl::fromLocalFile(package));
        figures.importSeconds = seconds(timer);
        figures.importCpu = cpuSeconds() - cpu;
        figures.importMemory.stop();
        check(!error, "import", error);
        state.SetIterationTime(figures.importSeconds);
    }
}

} // namespace

BENCHMARK(BM_ExportGedcom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportExportedGedcom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useProgramSettings();
    // The size comes first, before the options of the benchmark library.
    if (argc > 1 && argv[1][0] != '-') {
        kPersons = std::max(2 * kFirstGeneration, atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    g_dir = dir.path();
    // GENORRA_BENCH_FOLDER keeps the package and the exported file there, and a package found
    // there is exported again instead of a new one: two builds can then be compared byte for byte
    // (a new package has new change dates).
    const QString kept = qEnvironmentVariable("GENORRA_BENCH_FOLDER");
    if (!kept.isEmpty())
        g_dir = kept;
    // A missing root would send the run's files to the user's cache instead.
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    // A kept package is reused only for the size it was made for.
    if (!kept.isEmpty() && QFile::exists(g_dir + QStringLiteral("/family.gnrpkg"))) {
        g_controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(g_dir + QStringLiteral("/family.gnrpkg")));
        check(!g_controller->open(), "reopen");
        g_controller->managedObjectContext()->setUndoManager(nullptr);
    } else {
        g_controller = generateAndReopenFamilyPackage(g_dir, kPersons, kFirstGeneration);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("export: %.3f s (%.3f s CPU) for %d persons, %.0f persons/s, %.1f us a person (%.1f us CPU), %lld bytes\n",
                figures.exportSeconds, figures.exportCpu, kPersons, double(kPersons) / figures.exportSeconds,
                figures.exportSeconds * 1e6 / kPersons, figures.exportCpu * 1e6 / kPersons,
                static_cast<long long>(figures.bytes));
    std::printf("peak memory of the export: %.0f MiB (%.0f MiB resident at its start)\n", figures.exportMemory.peak,
                figures.exportMemory.before);
    std::printf("exported file SHA-256: %s\n", figures.sha256.constData());
    figures.exportPhases.print();
    // Only when the import ran too (it is left out with --benchmark_filter).
    if (figures.importSeconds > 0) {
        std::printf("import of the exported file: %.3f s (%.3f s CPU), %.0f persons/s\n", figures.importSeconds,
                    figures.importCpu, double(kPersons) / figures.importSeconds);
        std::printf("export / import = %.2f (CPU %.2f)\n", figures.exportSeconds / std::max(figures.importSeconds, 1e-9),
                    figures.exportCpu / std::max(figures.importCpu, 1e-9));
        std::printf("peak memory: export %.0f MB (%.0f MB above its start), import %.0f MB (%.0f MB above its start)\n",
                    figures.exportMemory.peak, figures.exportMemory.peak - figures.exportMemory.before,
                    figures.importMemory.peak, figures.importMemory.peak - figures.importMemory.before);
    }
    // Figures taken on a busy machine say little without this.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readAll().constData());
    g_controller.reset();
    Paths::setTemporaryRootForTesting({});
    return 0;
}
