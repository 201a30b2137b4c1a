// Imports a generated GEDCOM of 100,000 persons (or as many as the first argument says) into a new
// package and reports persons per second, the peak memory of the import alone, and the ratio of the
// whole import to decoding and cutting the same file into lines.
//   bench_gedcom_import [persons]
//   bench_gedcom_import file.ged persons     imports that file of so many persons alone (no generation,
//                                             no floor), so that the whole process can be timed against
//                                             another program
#include "BenchSupport.h"

#include "foundation/FreeMemory.h"
#include "foundation/Paths.h"
#include "gedcom/GedcomExporter.h"
#include "gedcom/GedcomImporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ProgressWindowProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Deterministic: the same file on every run.
QByteArray generate(int persons)
{
    static const char* const given[] = {"Johann", "Anna", "Karl", "Maria", "Friedrich", "Elisabeth", "Heinrich", "Sophie"};
    static const char* const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker"};
    static const char* const places[] = {"Berlin,,Brandenburg,Germany", "Hamburg, Germany", "München,Bayern,Germany",
                                         "Köln", "Leipzig,Sachsen,Germany", "Dresden,,Sachsen,Germany"};
    static const char* const events[] = {"BIRT", "DEAT", "BAPM", "BURI"};
    quint32 seed = 12345;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    QByteArray out = "0 HEAD\n1 SOUR bench\n1 CHAR UTF-8\n";
    const int sources = persons / 100;
    for (int s = 0; s < sources; ++s)
        out += "0 @S" + QByteArray::number(s) + "@ SOUR\n1 TITL Register " + QByteArray::number(s) + "\n1 AUTH Clerk\n";
    for (int n = 0; n < persons / 10; ++n)
        out += "0 @N" + QByteArray::number(n) + "@ NOTE Note number " + QByteArray::number(n) + "\n1 CONT second line\n";
    for (int p = 0; p < persons; ++p) {
        out += "0 @I" + QByteArray::number(p) + "@ INDI\n1 NAME " + given[next() % 8] + " /" + surnames[next() % 8] + "/\n";
        out += p % 2 ? "1 SEX F\n" : "1 SEX M\n";
        const int eventCount = 2 + int(next() % 3);
        for (int e = 0; e < eventCount; ++e) {
            out += QByteArray("1 ") + events[e] + "\n2 DATE " + QByteArray::number(1 + next() % 28) + " JAN "
                   + QByteArray::number(1700 + next() % 300) + "\n2 PLAC " + places[next() % 6] + "\n";
            if (e == 0 && sources > 0)
                out += "2 SOUR @S" + QByteArray::number(next() % sources) + "@\n3 PAGE " + QByteArray::number(next() % 500) + "\n";
        }
        if (p % 10 == 0)
            out += "1 NOTE @N" + QByteArray::number(p / 10) + "@\n";
    }
    for (int f = 0; f + 2 < persons; f += 3)
        out += "0 @F" + QByteArray::number(f) + "@ FAM\n1 HUSB @I" + QByteArray::number(f) + "@\n1 WIFE @I"
               + QByteArray::number(f + 1) + "@\n1 CHIL @I" + QByteArray::number(f + 2) + "@\n1 MARR\n2 DATE 1750\n";
    out += "0 TRLR\n";
    return out;
}

// CPU time of all threads so far: the store writes on threads of its own.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / (1024.0 * 1024.0) : 0;
}

// Records when each phase begins, so the run can say where its time goes.
class PhaseTimer : public ProgressWindowProtocol
{
public:
    PhaseTimer() { m_timer.start(); }
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString& text) override
    {
        m_phases.append({text, m_timer.nsecsElapsed()});
        m_memory.append(residentMB());
        m_cpu.append(processCpuSeconds());
    }
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override { m_progress = progress; }
    [[nodiscard]] float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override {}
    void close() override
    {
        m_phases.append({QStringLiteral("(saving the package)"), m_timer.nsecsElapsed()});
        m_memory.append(residentMB());
        m_cpu.append(processCpuSeconds());
    }
    void print(qint64 endNs) const
    {
        const double endCpu = processCpuSeconds();
        for (qsizetype i = 0; i < m_phases.size(); ++i) {
            const qint64 next = i + 1 < m_phases.size() ? m_phases[i + 1].second : endNs;
            const double nextCpu = i + 1 < m_cpu.size() ? m_cpu[i + 1] : endCpu;
            std::printf("  %-40s %7.3f s, CPU %7.3f s  (%4.0f MB resident at its start)\n", qPrintable(m_phases[i].first),
                        double(next - m_phases[i].second) / 1e9, nextCpu - m_cpu[i], m_memory[i]);
        }
    }
    [[nodiscard]] qint64 elapsed() const { return m_timer.nsecsElapsed(); }

private:
    QElapsedTimer m_timer;
    QList<QPair<QString, qint64>> m_phases;
    QList<double> m_memory;
    QList<double> m_cpu;
    float m_progress = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useProgramSettings();
    const bool givenFile = argc > 1 && QByteArray(argv[1]).endsWith(".ged");
    const int sizeArgument = givenFile ? 2 : 1;
    if (givenFile && argc < 3) {
        std::printf("usage: bench_gedcom_import [persons] | file.ged persons\n");
        return 2;
    }
    const int persons = argc > sizeArgument ? std::max(1, atoi(argv[sizeArgument])) : 100000;
    QTemporaryDir dir;
    // GENORRA_BENCH_KEEP keeps the file and the imported package, so two builds can be compared.
    if (qEnvironmentVariableIsSet("GENORRA_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("kept in %s\n", qPrintable(dir.path()));
    }
    // A missing root would send the run's files to the user's cache instead.
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    const QString path = givenFile ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("bench.ged"));
    qint64 fileSize = QFileInfo(path).size();
    if (givenFile && !QFileInfo(path).isReadable()) {
        std::printf("cannot read %s\n", argv[1]);
        return 1;
    }
    if (!givenFile) {
        const QByteArray data = generate(persons);
        fileSize = data.size();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return 1;
    }

    QElapsedTimer timer;
    timer.start();
    if (!givenFile) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString document = GedcomImporter::generateDocumentString(file.readAll());
        int lines = 0;
        const auto root = GedcomImporter::buildLineTree(document, nullptr, &lines);
        std::printf("lines: %d\n", lines);
    }
    const double floorSeconds = double(timer.nsecsElapsed()) / 1e9;

    // The import's own peak: neither the generated file nor the floor's tree count.
    FreeMemory::returnToSystem();
    BenchSupport::resetPeakMemory();
    const double residentBefore = BenchSupport::processStatusMiB("VmRSS:");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    rusage threadBefore{};
    getrusage(RUSAGE_THREAD, &threadBefore);
    timer.restart();
    PhaseTimer phases;
    const auto error = GedcomImporter::importFileIntoNewPackage(
        path, QUrl::fromLocalFile(dir.filePath(QStringLiteral("bench.gnrpkg"))), &phases);
    const double importSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double importPeak = BenchSupport::processStatusMiB("VmHWM:");
    phases.print(phases.elapsed());
    if (error) {
        std::printf("import failed: %s\n", qPrintable(error->toString()));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rusage threadUsage{};
    getrusage(RUSAGE_THREAD, &threadUsage);
    std::printf("file: %.1f MB, persons: %d\n", double(fileSize) / 1e6, persons);
    if (!givenFile)
        std::printf("decode and split (floor): %.3f s\n", floorSeconds);
    std::printf("import into new package: %.3f s, %.0f persons/s\n", importSeconds, persons / importSeconds);
    if (!givenFile)
        std::printf("import / floor: %.1f\n", importSeconds / floorSeconds);
    // On a busy machine the wall clock says little: the CPU time of all threads of the import.
    auto cpu = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf("time per person: %.1f us (CPU %.1f us)\n", importSeconds * 1e6 / persons,
                (cpu(usage) - cpu(before)) * 1e6 / persons);
    // The importing thread alone: the store writes on threads of its own.
    std::printf("  of it on the importing thread: %.1f us\n", (cpu(threadUsage) - cpu(threadBefore)) * 1e6 / persons);
    std::printf("peak memory of the import: %.0f MiB (%.0f MiB resident at its start)\n", importPeak, residentBefore);
    std::printf("peak memory of the process: %.0f MiB\n", double(usage.ru_maxrss) / 1024.0);
    // GENORRA_BENCH_EXPORT=file.ged writes the imported package out again, so that two builds can be
    // shown to store the same (after the figures: it is no part of them).
    const QString exportPath = qEnvironmentVariable("GENORRA_BENCH_EXPORT");
    if (!exportPath.isEmpty()) {
        CoreDataPackageController controller(QUrl::fromLocalFile(dir.filePath(QStringLiteral("bench.gnrpkg"))));
        if (const auto openError = controller.open()) {
            std::printf("cannot open the package: %s\n", qPrintable(openError->toString()));
            return 1;
        }
        GedcomExporter exporter(exportPath, controller.managedObjectContext());
        exporter.useAllSources();
        if (const auto exportError = exporter.exportGedcom()) {
            std::printf("export failed: %s\n", qPrintable(exportError->toString()));
            return 1;
        }
        std::printf("exported to %s\n", qPrintable(exportPath));
    }
    Paths::setTemporaryRootForTesting({});
    return 0;
}
