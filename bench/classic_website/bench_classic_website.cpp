// The classic web site of generated family packages of 10,000 and 100,000 persons (places, a
// source per 50 persons, a picture per 20, ten saved charts), with the publish pane's defaults:
// person charts, kinship and history on every person page, media and charts exported, no GEDCOM
// file. Reports the time, files, bytes, per-step times, peak memory and threads of each export.
//
// bench_classic_website [persons...]   (default: 10000 100000)
//
// BENCH_CLASSIC_PERSON_LIMIT=n writes only n person pages, spread evenly over the person list (lists and
// the other steps stay whole), and reports the time per person page: for profiling a large package.
#include "BenchCpuTime.h"
#include "BenchSupport.h"

#include "website/classic/WebSiteExport.h"

#include "charts/CommonColorsHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/HistoryDatabase.h"
#include "model/Person.h"
#include "model/ProgressWindowProtocol.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace BenchSupport;

// Timestamps every step the exporter announces.
class StepTimer : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString&) override {}
    // A step has no end signal of its own: it lasts until the next announcement or until close().
    // The elapsed time is therefore booked to the old name before the new one is stored.
    void setInformativeTextString(const QString& text) override
    {
        finishStep();
        m_current = text;
        // restart() needs a timer that is already running, which open() provides.
        m_timer.restart();
    }
    void setIcon(const QImage&) override {}
    void setProgress(float p) override { m_progress = p; }
    [[nodiscard]] float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override { m_timer.start(); }
    void close() override { finishStep(); }

    // Step name and seconds, in the order in which the steps ended.
    QList<QPair<QString, double>> steps;

private:
    // An empty name means that no step is under way, so the first announcement and a repeated
    // close() add no entry.
    void finishStep()
    {
        if (!m_current.isEmpty())
            steps.append({m_current, seconds(m_timer)});
        if (qEnvironmentVariableIsSet("BENCH_CLASSIC_PERSON_LIMIT"))
            std::printf("  %s done\n", qPrintable(m_current));
        m_current.clear();
    }
    QString m_current;
    QElapsedTimer m_timer;
    float m_progress = 0;
};

// The exporter with only every k-th person page written.
class LimitedExport : public WebSiteExport
{
public:
    LimitedExport(const QString& path, ManagedObjectContext* context, const QVariantMap& description, int limit)
        : WebSiteExport(path, context, description), m_limit(limit)
    {
    }
    // A limit of zero or less, or one not below the number of persons, takes the exporter's own
    // path and leaves the page and preparation times at 0. Otherwise the pages are written here
    // one by one, with the wait for the workers inside the measurement.
    void createAllPersonPages() override
    {
        const QList<ManagedObject*>& persons = personsToExport();
        if (m_limit <= 0 || m_limit >= persons.size()) {
            WebSiteExport::createAllPersonPages();
            written = persons.size();
            return;
        }
        QElapsedTimer timer;
        timer.start();
        double mainCpuAtStart = threadCpuSeconds();
        // The tables are timed apart and both clocks start anew, because their cost belongs to the
        // whole package; left in, it would inflate the time per page the more, the smaller the
        // limit is.
        if (boolValue(QStringLiteral("showKinshipReports"))) {
            prepareKinshipTables();
            prepareWall = seconds(timer);
            prepareMainCpu = threadCpuSeconds() - mainCpuAtStart;
            timer.restart();
            mainCpuAtStart = threadCpuSeconds();
        }
        // Spreads the pages over the list: with 10,000 persons and a limit of 300 the indexes are
        // 0, 33, 66, 100 and so on to 9,966. The limit is below the list's size, so no person
        // comes twice, and the product is formed in qsizetype because 50,000 * 100,000 would not
        // fit an int.
        for (int i = 0; i < m_limit; ++i)
            createPageForPerson(static_cast<Person*>(persons.at(qsizetype(i) * persons.size() / m_limit)));
        // Has to come before the clock is read, or pages still in the workers' hands would be
        // missing from the wall time.
        waitForBackgroundWork();
        pagesWall = seconds(timer);
        pagesMainCpu = threadCpuSeconds() - mainCpuAtStart;
        written = m_limit;
    }
    // The main thread goes on with the later steps while the workers still write person pages;
    // the run waits for them at its end. Timed here, so that the statistics step shows only itself.
    void createStatisticsPage() override
    {
        WebSiteExport::createStatisticsPage();
        QElapsedTimer timer;
        timer.start();
        waitForBackgroundWork();
        // run() subtracts this from the statistics step and prints it on a line of its own.
        workerWait = seconds(timer);
    }
    qsizetype written = 0;
    // All in seconds. The CPU values cover the calling thread alone, so the workers' share does
    // not appear in them.
    double pagesWall = 0, pagesMainCpu = 0, prepareWall = 0, prepareMainCpu = 0, workerWait = 0;

private:
    // Zero or less means no limit.
    int m_limit;
};

// Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process, so it also covers
// the generation of the package and earlier runs with other sizes.
long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The kernel's line reads like "Threads:", a tab and the number; mid(8) skips the eight characters
// of the label. The result is -1 if the file cannot be read or has no such line.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// Builds a package, exports it with the clocks running, then walks the finished site. The walk and
// the printing come after the clocks are read, so they do not count towards the export.
void run(int persons)
{
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    // BENCH_KEEP_SITE=1 leaves the site for comparing two builds' output.
    if (qEnvironmentVariableIntValue("BENCH_KEEP_SITE") != 0) {
        // Has to be settled before dir goes out of scope, since its destructor removes the folder.
        dir.setAutoRemove(false);
        std::printf("site kept in %s\n", qPrintable(dir.path()));
    }
    auto controller = generateAndReopenFamilyPackage(dir.path(), persons, persons / 50);
    addPlacesSourcesPicturesAndCharts(*controller, QSize(640, 480), 10);
    // The step before has saved the package, so the reset discards no unsaved change.
    controller->managedObjectContext()->reset();
    // Printed before the export, so that the peak in the final line can be set against what the
    // preparation alone needed.
    std::printf("package ready, peak memory so far %ld MB\n", peakMegabytes());

    // value(0) yields an empty path instead of failing if no theme is found.
    const QVariantMap description{
        {QStringLiteral("title"), QStringLiteral("Benchmark family")},
        {QStringLiteral("showCreationDate"), 1},
        {QStringLiteral("exportGraphicsViews"), 1},
        {QStringLiteral("exportGedcomFile"), 0},
        {QStringLiteral("hideLivingPersonDetails"), 0},
        {QStringLiteral("exportMedia"), 1},
        {QStringLiteral("showPersonCharts"), 1},
        {QStringLiteral("showKinshipReports"), true},
        {QStringLiteral("showAdvertisment"), true},
        {QStringLiteral("showHistory"), true},
        {QStringLiteral("themePath"), WebSiteExport::availableThemePaths().value(0)},
        {QStringLiteral("localization"), QStringLiteral("en")},
    };
    const QString site = dir.filePath(QStringLiteral("site"));
    StepTimer steps;
    QElapsedTimer timer;
    timer.start();
    // The CPU clocks are read as differences, because both run from the start of the process or
    // thread and already hold the generation of the package.
    const double cpuAtStart = cpuSeconds();
    const double mainCpuAtStart = threadCpuSeconds();
    // An unset or unreadable variable gives 0, which means the whole export.
    const int limit = qEnvironmentVariableIntValue("BENCH_CLASSIC_PERSON_LIMIT");
    LimitedExport exporter(site, controller->managedObjectContext(), description, limit);
    // Has to be set before startExport(), or the steps would not be timed.
    exporter.setProgressWindow(&steps);
    const auto error = exporter.startExport();
    const double total = seconds(timer);
    const double cpu = cpuSeconds() - cpuAtStart;
    const double mainCpu = threadCpuSeconds() - mainCpuAtStart;
    check(!error, "export", error);

    qint64 files = 0, bytes = 0;
    QMap<QString, qint64> bytesByKind;
    // Person charts by their size in pixels: what their bytes come from.
    qint64 personCharts = 0;
    QMap<std::pair<int, int>, qint64> personChartSizes;
    QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
        const QString relative = QDir(site).relativeFilePath(it.filePath());
        // Groups a file by the first part of its path, cut at the first digit: "person17.html"
        // would count as "person", and a file in images/ as "images".
        bytesByKind[relative.section(QLatin1Char('/'), 0, 0).section(QRegularExpression(QStringLiteral("[0-9]")), 0, 0)] +=
            it.fileInfo().size();
        if (relative.startsWith(QLatin1String("images/personchart"))) {
            ++personCharts;
            // The reader can usually take the size from the image's header, without decoding the
            // pixels.
            const QSize pixels = QImageReader(it.filePath()).size();
            ++personChartSizes[{pixels.width(), pixels.height()}];
        }
        // Image files are counted a second time under their own name, "personchart12.png" as
        // "personchart". The sizes by kind therefore add up to more than the total.
        if (relative.startsWith(QLatin1String("images/")))
            bytesByKind[relative.section(QLatin1Char('/'), 1).section(QRegularExpression(QStringLiteral("[0-9]")), 0, 0)] +=
                it.fileInfo().size();
    }
    // File sizes are in millions of bytes, while the memory figure is in units of 1,048,576 bytes.
    std::printf("classic site of %d persons: %.2f s wall, %.2f s CPU (all threads), %.2f s CPU (main thread), %lld files, %.1f MB, peak memory %ld MB, "
                "threads %d, load average %s\n",
                persons, total, cpu, mainCpu, static_cast<long long>(files), double(bytes) / 1e6, peakMegabytes(), threadCount(),
                loadAverage().constData());
    if (!dir.autoRemove())
        std::printf("  site kept in %s\n", qPrintable(site));
    for (auto kind = bytesByKind.constBegin(); kind != bytesByKind.constEnd(); ++kind)
        std::printf("  %-40s %8.1f MB\n", qPrintable(kind.key()), double(kind.value()) / 1e6);
    if (personCharts > 0) {
        // A QMap iterator dereferences to its value, so this finds the pixel size with the most
        // files. The map has an entry whenever personCharts is above zero, so the result can be
        // read.
        const auto commonest = std::max_element(personChartSizes.constBegin(), personChartSizes.constEnd());
        std::printf("  person charts: %lld files, %.1f KB each on average, %lld of them %d x %d pixels\n",
                    static_cast<long long>(personCharts), double(bytesByKind.value(QStringLiteral("personchart"))) / 1e3 / double(personCharts),
                    static_cast<long long>(commonest.value()), commonest.key().first, commonest.key().second);
    }
    for (const auto& [name, time] : steps.steps) {
        // The step is recognised by its displayed text, so this key has to stay the one the
        // exporter announces. Its measured time includes the wait added in createStatisticsPage():
        // 12 s with 9 s of waiting is printed as 3 s and 9 s.
        const bool statistics = name == WebSiteExport::interfaceString(QStringLiteral("_WebSiteSaveToDiskProgressWindow_Statistics"));
        std::printf("  %-40s %8.2f s\n", qPrintable(name), statistics ? time - exporter.workerWait : time);
        if (statistics)
            std::printf("  %-38s %8.2f s\n", "Waiting for the workers at the end", exporter.workerWait);
    }
    if (limit > 0 && limit < persons)
        std::printf("  kinship tables prepared for all persons: %.2f s wall, %.2f s CPU (main thread)\n",
                    exporter.prepareWall, exporter.prepareMainCpu);
    // Printed for a limited run alone; written is then the limit and above zero, so the averages
    // per page can be divided by it.
    if (limit > 0 && limit < persons)
        std::printf("  person pages written: %lld of %d: %.2f s wall, %.2f s CPU (main thread); a page %.3f ms wall, "
                    "%.3f ms CPU (main thread)\n",
                    static_cast<long long>(exporter.written), persons, exporter.pagesWall, exporter.pagesMainCpu,
                    exporter.pagesWall * 1000.0 / double(exporter.written),
                    exporter.pagesMainCpu * 1000.0 / double(exporter.written));
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result as it comes, even through a pipe. It has to be set before
    // the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt builds its settings and data paths from these two names, so they are set before the
    // program's own code starts to use such paths.
    QCoreApplication::setOrganizationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationName(QStringLiteral("GenorraBench"));
    // Opened once for all sizes and closed after the last run, since the pages are exported with
    // history.
    HistoryDatabase::initializeHistoryDatabase();
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    // The defaults apply only if there are no arguments at all. An argument that is not a number
    // becomes 0 and is passed over in the loop below.
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    for (int persons : std::as_const(sizes)) {
        if (persons > 0)
            run(persons);
    }
    HistoryDatabase::closeHistoryDatabase();
    return 0;
}
