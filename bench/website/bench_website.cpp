// Publishes generated family packages as web sites and reports the figures of each run:
//   bench_website [persons | file.ged ...]        (default: 10000 100000)
// BENCH_WEBSITE_FOLDER=<folder> keeps the packages and the sites there.
// Seconds until every file is on disk, files, bytes, seconds per section, peak memory, threads, and the
// CPU time of the process beside each (the fairer figure on a busy machine), per person too.
#include "BenchCpuTime.h"
#include "BenchSupport.h"

#include "gedcom/GedcomImporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "website/WebSiteGeneration.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace {

// Times each section writer of a real run, and notes the peak memory so far after each.
class TimedGeneration : public WebSiteGeneration
{
public:
    using WebSiteGeneration::WebSiteGeneration;
    struct Section
    {
        const char* name;
        double seconds;
        double cpu;
        double ownCpu; // of the generating thread alone (the output queue writes on another)
        long peak; // kB, so far
    };
    QList<Section> sections;

    bool writePersonPages(Error* e) override { return timed("persons", [&] { return WebSiteGeneration::writePersonPages(e); }); }
    bool writeFamilyPages(Error* e) override { return timed("families", [&] { return WebSiteGeneration::writeFamilyPages(e); }); }
    bool writePlacePages(Error* e) override { return timed("places", [&] { return WebSiteGeneration::writePlacePages(e); }); }
    bool writeSourcePages(Error* e) override { return timed("sources", [&] { return WebSiteGeneration::writeSourcePages(e); }); }
    bool writeMediaPages(Error* e) override { return timed("media", [&] { return WebSiteGeneration::writeMediaPages(e); }); }
    bool writeCustomDiagramPages(Error* e) override
    {
        return timed("charts", [&] { return WebSiteGeneration::writeCustomDiagramPages(e); });
    }
    bool writeStatisticPages(Error* e) override { return timed("statistics", [&] { return WebSiteGeneration::writeStatisticPages(e); }); }
    bool writeHomePage(Error* e) override
    {
        // The search pages run just before the home page: their time is the gap since statistics.
        const double before = m_timer.isValid() ? BenchSupport::seconds(m_timer) : 0;
        sections.append({"search", before - m_lastEnd, BenchSupport::cpuSeconds() - m_lastCpu,
                         BenchSupport::threadCpuSeconds() - m_lastOwnCpu, BenchSupport::processStatusKiB("VmHWM:")});
        return timed("home", [&] { return WebSiteGeneration::writeHomePage(e); });
    }

private:
    bool timed(const char* name, const std::function<bool()>& writer)
    {
        if (!m_timer.isValid())
            m_timer.start();
        const double start = BenchSupport::seconds(m_timer);
        const double cpu = BenchSupport::cpuSeconds();
        const double ownCpu = BenchSupport::threadCpuSeconds();
        const bool ok = writer();
        m_lastEnd = BenchSupport::seconds(m_timer);
        m_lastCpu = BenchSupport::cpuSeconds();
        m_lastOwnCpu = BenchSupport::threadCpuSeconds();
        sections.append({name, m_lastEnd - start, m_lastCpu - cpu, m_lastOwnCpu - ownCpu,
                         BenchSupport::processStatusKiB("VmHWM:")});
        return ok;
    }
    QElapsedTimer m_timer;
    double m_lastEnd = 0;
    double m_lastCpu = 0;
    double m_lastOwnCpu = 0;
};

// `source`: a number of persons to generate, or a GEDCOM file to import.
void run(const QString& source)
{
    QTemporaryDir temporary;
    BenchSupport::check(temporary.isValid(), "temporary folder");
    const bool gedcom = source.endsWith(QLatin1String(".ged"), Qt::CaseInsensitive);
    const int persons = gedcom ? 0 : source.toInt();
    const QString name = gedcom ? QFileInfo(source).completeBaseName() : source;
    // BENCH_WEBSITE_FOLDER keeps the packages and the sites there (a site as "site-<name>"), so that
    // sites of one package can be compared with diff -r.
    const QString kept = qEnvironmentVariable("BENCH_WEBSITE_FOLDER");
    const QString folder = kept.isEmpty() ? temporary.path() : kept + QLatin1Char('/') + name;
    std::unique_ptr<CoreDataPackageController> controller;
    const QUrl package = QUrl::fromLocalFile(folder + QStringLiteral("/family.gnrpkg"));
    if (!kept.isEmpty() && QFileInfo::exists(package.toLocalFile())) {
        controller = std::make_unique<CoreDataPackageController>(package);
        BenchSupport::check(!controller->open(), "open the kept package");
    } else if (gedcom) {
        BenchSupport::check(QDir().mkpath(folder), "the package folder");
        const auto failure = GedcomImporter::importFileIntoNewPackage(source, package);
        BenchSupport::check(!failure, "import the GEDCOM file", failure);
        controller = std::make_unique<CoreDataPackageController>(package);
        BenchSupport::check(!controller->open(), "open the imported package");
    } else {
        BenchSupport::check(QDir().mkpath(folder), "the package folder");
        controller = BenchSupport::generateAndReopenPublishingPackage(folder, persons, persons / 8);
    }
    // A kept site of an earlier run is not removed here (hundreds of thousands of files): the
    // generator refuses to write into it, so move it away first.
    QDir dir(kept.isEmpty() ? temporary.path() : kept);
    BenchSupport::resetPeakMemory();
    const long before = BenchSupport::processStatusKiB("VmRSS:");

    TimedGeneration generation(controller->managedObjectContext(),
                               {{QStringLiteral("Layout"), QStringLiteral("Column")},
                                {QStringLiteral("Theme"), QStringList{QStringLiteral("Daylight")}}});
    const QString site = dir.filePath(QStringLiteral("site-%1").arg(name));
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = BenchSupport::cpuSeconds();
    const double systemStart = BenchSupport::systemSeconds();
    Error error;
    // Run before the check: its arguments are evaluated in no set order, and the error is read there.
    const bool generated = generation.generateAtPath(site, &error);
    BenchSupport::check(generated, "generate the site", error.isNull() ? std::nullopt : std::optional<Error>(error));
    const double total = BenchSupport::seconds(timer);
    const double cpu = BenchSupport::cpuSeconds() - cpuStart;
    const double system = BenchSupport::systemSeconds() - systemStart;
    const long threads = BenchSupport::processStatusKiB("Threads:");
    const long peak = BenchSupport::processStatusKiB("VmHWM:");

    qint64 files = 0;
    qint64 bytes = 0;
    for (QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    std::printf("%s: %.2f s until every file is on disk (%.2f s CPU), %lld files, %.1f MB, peak %.0f MB (%.0f MB before), "
                "%ld threads in the process\n",
                qPrintable(gedcom ? name : QStringLiteral("persons ") + name), total, cpu, static_cast<long long>(files),
                double(bytes) / 1e6, double(peak) / 1024, double(before) / 1024, threads);
    if (persons > 0)
        std::printf("  per person: %.1f us, %.1f us CPU (%.1f us in the program, %.1f us in the system)\n",
                    total * 1e6 / persons, cpu * 1e6 / persons, (cpu - system) * 1e6 / persons, system * 1e6 / persons);
    for (const auto& section : generation.sections)
        std::printf("  %-10s %.2f s (%.2f s CPU, %.2f s of it generating), peak so far %.0f MB\n", section.name,
                    section.seconds, section.cpu, section.ownCpu, double(section.peak) / 1024);
    std::printf("  load average: %s\n", BenchSupport::loadAverage().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useProgramSettings();
    QStringList sources;
    for (int i = 1; i < argc; ++i)
        sources.append(QString::fromLocal8Bit(argv[i]));
    if (sources.isEmpty())
        sources = {QStringLiteral("10000"), QStringLiteral("100000")};
    // Anything but a count of persons or a GEDCOM file (--help, a typo) would run a site of no one.
    for (const QString& source : sources) {
        bool number = false;
        const int persons = source.toInt(&number);
        if (!source.endsWith(QLatin1String(".ged"), Qt::CaseInsensitive) && (!number || persons <= 0)) {
            std::fprintf(stderr, "usage: bench_website [persons | file.ged ...]   (default: 10000 100000)\n");
            return 2;
        }
    }
    for (const QString& source : sources)
        run(source);
    return 0;
}
