// Publishes generated family packages as web sites and reports the figures of each run:
//   bench_website [persons ...]        (default: 10000 100000)
// Seconds until every file is on disk, files, bytes, seconds per section, peak memory, threads.
#include "BenchSupport.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "website/WebSiteGeneration.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Times each section writer of a real run.
class TimedGeneration : public WebSiteGeneration
{
public:
    using WebSiteGeneration::WebSiteGeneration;
    QList<std::pair<const char*, double>> sections;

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
        sections.append({"search", before - m_lastEnd});
        return timed("home", [&] { return WebSiteGeneration::writeHomePage(e); });
    }

private:
    bool timed(const char* name, const std::function<bool()>& writer)
    {
        if (!m_timer.isValid())
            m_timer.start();
        const double start = BenchSupport::seconds(m_timer);
        const bool ok = writer();
        m_lastEnd = BenchSupport::seconds(m_timer);
        sections.append({name, m_lastEnd - start});
        return ok;
    }
    QElapsedTimer m_timer;
    double m_lastEnd = 0;
};

long statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void run(int persons)
{
    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    auto controller = BenchSupport::generateAndReopenPublishingPackage(dir.path(), persons, persons / 8);
    resetPeakMemory();
    const long before = statusValue("VmRSS:");

    TimedGeneration generation(controller->managedObjectContext(),
                               {{QStringLiteral("Layout"), QStringLiteral("Column")},
                                {QStringLiteral("Theme"), QStringList{QStringLiteral("Daylight")}}});
    const QString site = dir.filePath(QStringLiteral("site"));
    QElapsedTimer timer;
    timer.start();
    Error error;
    BenchSupport::check(generation.generateAtPath(site, &error), "generate the site",
                        error.isNull() ? std::nullopt : std::optional<Error>(error));
    const double total = BenchSupport::seconds(timer);
    const long threads = statusValue("Threads:");
    const long peak = statusValue("VmHWM:");

    qint64 files = 0;
    qint64 bytes = 0;
    for (QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    std::printf("persons %d: %.2f s until every file is on disk, %lld files, %.1f MB, peak %.0f MB (%.0f MB before), "
                "%ld threads in the process\n",
                persons, total, static_cast<long long>(files), double(bytes) / 1e6, double(peak) / 1024,
                double(before) / 1024, threads);
    for (const auto& [name, seconds] : generation.sections)
        std::printf("  %-10s %.2f s\n", name, seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    for (int persons : sizes)
        run(persons);
    return 0;
}
