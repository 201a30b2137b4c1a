// The companion device exchange on the generated 100,000-person family database with 1,000
// pictures: (a) building the companion database (with the longest pause between two progress
// reports, during which a progress window could not repaint, and the time per picture), and
// (b) applying 1,000 change records from the device. Prints wall and CPU times (the pictures are
// encoded on a pool, so CPU may exceed wall), the load average and the peak memory.
#include "BenchSupport.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "sync/Travora2DatabaseCreator.h"
#include "sync/Travora2DatabaseSync.h"

#include "foundation/Paths.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using namespace BenchSupport;

// Also passed to the package generator and printed in the build line, so the figure and its label
// stay in step.
constexpr int kPersons = 100000;
constexpr int kPictures = 1000;
// Keep this a multiple of 4: half the records are renames and a quarter of the number are new
// persons with two records each, so 1000 gives 500 + 2 × 250. With 1002 the integer divisions
// would give 501 + 2 × 250 = 1001.
constexpr int kChanges = 1000;

// CPU time of the whole process, summed over its threads, so only the difference of two readings
// is of use. Two threads busy for one second add two seconds.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The build's own thread: on a busy machine its CPU time is closer to what a quiet one would take.
double threadCpuSeconds()
{
    // This clock belongs to the calling thread, so both readings of a pair have to be taken on the
    // same thread.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// getloadavg answers how many averages it filled in, or -1 when it has none; in that case nothing
// is printed.
void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Linux gives ru_maxrss in KiB, hence the division. The peak covers the process since its start,
// so generating the package counts as well as the build and the import.
long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The hue repeats after 360 pictures, but the number drawn in the middle still makes each image
// differ from the others.
QByteArray photo(int i)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 120, 200));
    QPainter painter(&image);
    painter.drawText(QRect(0, 0, 1024, 768), Qt::AlignCenter, QString::number(i));
    // Painting has to be finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

} // namespace

// Prepares a package with pictures, times the build of the companion database, then edits a copy
// of the result as a device would and times reading those edits back. Each step uses what the one
// before left behind, and check() guards the steps that can fail.
int main(int argc, char** argv)
{
    // The test photos are drawn with text, which needs the GUI application's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Declared before the package, so it is destroyed after it: the folder goes only when the
    // controller is gone.
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    // filePath() only composes a name, so the folder has to be made here.
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    // By the rule in the header the first 2000 persons have no parents; person 2000 is a child of
    // couple 2000 / 2 - 2000 / 2 = 0, persons 0 and 1.
    auto package = generateAndReopenFamilyPackage(dir.path(), kPersons, 2000);
    ManagedObjectContext* context = package->managedObjectContext();
    const QList<ManagedObject*> persons = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    for (int i = 0; i < kPictures; ++i) {
        auto* picture = dynamic_cast<MediaPicture*>(context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture")));
        check(picture && picture->setPictureData(photo(i)), "picture");
        ManagedObject* relation = context->insertNewObjectForEntityForName(QStringLiteral("MediaRelation"));
        relation->setToOne(picture, QStringLiteral("baseMedia"));
        // The step of 97 spreads the pictures over the tree. With 100,000 persons the last index
        // is 999 × 97 = 96,903, so the remainder never wraps and no person gets two pictures.
        relation->setToOne(persons.at((i * 97) % persons.size()), QStringLiteral("mediaContainer"));
    }
    context->processPendingChanges();
    check(context->save(), "save pictures");

    // The work one picture costs, on one thread: one decoding, fitted to 512 and 128, two PNGs.
    {
        constexpr int kSample = 50;
        // The picture data is collected before the timer starts, so fetching it is not part of the
        // figure.
        QList<QByteArray> stored;
        for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture"))))
            if (stored.size() < kSample)
                stored.append(dynamic_cast<MediaPicture*>(o)->pictureData());
        QElapsedTimer one;
        one.start();
        const double cpu = cpuSeconds();
        for (const QByteArray& data : std::as_const(stored))
            check(!Travora2DatabaseCreator::companionPNGsFromPictureData(data).second.isEmpty(), "picture PNGs");
        const double n = double(stored.size());
        std::printf("one picture on one thread: %.1f ms wall, %.1f ms CPU (mean of %.0f)\n",
                    seconds(one) * 1000.0 / n, (cpuSeconds() - cpu) * 1000.0 / n, n);
    }

    // (a) The build.
    printLoad("before the build");
    QElapsedTimer total;
    QElapsedTimer sinceReport;
    qint64 longestPauseMs = 0;
    QString longestPauseBefore;
    QString lastStage = QStringLiteral("start");
    qint64 picturesBuilt = 0;
    Travora2DatabaseCreator creator(context);
    // The handler holds references to the locals above, which therefore have to outlive the build.
    // restart() answers the time since the previous report and begins the next pause at once:
    // reports 40 and 340 ms after the start give pauses of 40 and 300 ms.
    creator.setProgressHandler([&](const QString& stage, qint64 done, qint64) {
        const qint64 pause = sinceReport.restart();
        if (pause > longestPauseMs) {
            longestPauseMs = pause;
            longestPauseBefore = QStringLiteral("%1 → %2").arg(lastStage, stage);
        }
        lastStage = stage;
        if (stage == QLatin1String("pictures"))
            picturesBuilt = qMax(picturesBuilt, done);
    });
    total.start();
    // Must be running before the first report, because restart() on a timer never started has no
    // defined result.
    sinceReport.start();
    const double buildCpuStart = cpuSeconds();
    const double buildThreadCpuStart = threadCpuSeconds();
    Error error;
    const std::optional<QString> path = creator.generateSQLiteDatabaseForTravoraVersion(QStringLiteral("2.4"), &error);
    const double buildSeconds = seconds(total);
    const double buildCpu = cpuSeconds() - buildCpuStart;
    const double buildThreadCpu = threadCpuSeconds() - buildThreadCpuStart;
    // The last stretch (the save and closing the store) counts too.
    if (sinceReport.elapsed() > longestPauseMs) {
        longestPauseMs = sinceReport.elapsed();
        longestPauseBefore = QStringLiteral("%1 → end").arg(lastStage);
    }
    // Checked after the times are taken and before the path is dereferenced below.
    check(path.has_value(), "build", error);
    // (The creator forgets its pictures when it is done; the progress reports counted them.)
    std::printf("build: %.2f s wall, %.2f s CPU for %d persons and %lld pictures (target 10 s), file %.1f MB\n",
                buildSeconds, buildCpu, kPersons, static_cast<long long>(picturesBuilt),
                QFile(*path).size() / 1048576.0);
    // The thread count is worked out here, not asked of the creator: 8 cores print 7, and a single
    // core still prints 1.
    std::printf("build thread alone: %.2f s CPU (the pictures are encoded on %d pool threads beside it)\n",
                buildThreadCpu, qMax(1, QThread::idealThreadCount() - 1));
    // The whole build time is divided, persons included, so this is higher than the cost of the
    // pictures alone.
    std::printf("pictures in the build: %.1f ms wall per picture (build wall / pictures)\n",
                picturesBuilt > 0 ? buildSeconds * 1000.0 / double(picturesBuilt) : 0.0);
    std::printf("longest pause between progress reports: %lld ms (%s)\n", static_cast<long long>(longestPauseMs),
                qUtf8Printable(longestPauseBefore));
    printLoad("after the build");

    // (b) 1,000 change records from the device: names changed, persons added, events dated.
    const QString received = dir.filePath(QStringLiteral("received.sqlite"));
    // The device's edits go into a copy, so the built file stays as it was.
    check(QFile::copy(*path, received), "copy");
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(Travora2DatabaseCreator::travoraModel());
        check(coordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType, received, &error), "open", error);
        ManagedObjectContext device;
        device.setPersistentStoreCoordinator(coordinator);
        device.setUndoManager(nullptr);
        FetchRequest request(QStringLiteral("Person"));
        request.setFetchLimit(kChanges);
        const QList<ManagedObject*> devicePersons = device.executeFetchRequest(request);
        const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
        int n = 0;
        // Each record gets a time one second after the last, across both loops: the first is
        // 08:00:01 and the 1000th 08:16:40.
        auto log = [&](int type, const QString& kind, ManagedObject* object) {
            ManagedObject* change = device.insertNewObjectForEntityForName(QStringLiteral("DatabaseChange"));
            change->setValue(start.addSecs(++n), QStringLiteral("time"));
            change->setValue(type, QStringLiteral("changeType"));
            change->setValue(kind, QStringLiteral("affectedClassName"));
            change->setValue(object->value(QStringLiteral("objectIDinGNRDatabase")), QStringLiteral("gnrObjectID"));
            change->setValue(object->objectID().URIRepresentation(), QStringLiteral("trvObjectID"));
        };
        // One record per renamed person, 500 in all; at(i) relies on the fetch having returned at
        // least that many.
        for (int i = 0; i < kChanges / 2; ++i) {
            ManagedObject* p = devicePersons.at(i);
            p->setValue(QStringLiteral("Geändert %1").arg(i), QStringLiteral("firstName"));
            log(0, QStringLiteral("Person"), p);
        }
        device.processPendingChanges();
        check(device.save(&error), "device save", error);
        for (int i = 0; i < kChanges / 4; ++i) {
            ManagedObject* p = device.insertNewObjectForEntityForName(QStringLiteral("Person"));
            p->setValue(QStringLiteral("Neu %1").arg(i), QStringLiteral("firstName"));
            device.processPendingChanges();
            // Saved before log() runs, so that the URI written to the change record is the one the
            // person has after the save.
            check(device.save(&error), "device save", error);
            log(1, QStringLiteral("Person"), p);
            log(0, QStringLiteral("Person"), p);
        }
        device.processPendingChanges();
        // The loop saves before it logs, so the last person's two records are still unsaved here.
        check(device.save(&error), "device save", error);
        // The store is closed before the import opens the same file.
        check(coordinator->removePersistentStore(coordinator->firstPersistentStore(), &error), "close", error);
    }
    QElapsedTimer import;
    import.start();
    const double importCpuStart = cpuSeconds();
    auto sync = Travora2DatabaseSync::open(context, received, &error);
    check(sync != nullptr, "open received", error);
    // Counted before sync() runs, so it is the number of records found on opening.
    const qsizetype records = sync->changeDictionaries().size();
    const auto failures = sync->sync();
    const double importSeconds = seconds(import);
    const double importCpu = cpuSeconds() - importCpuStart;
    check(failures.isEmpty(), "import");
    std::printf("import: %.2f s wall, %.2f s CPU for %lld change records (target 5 s)\n", importSeconds, importCpu,
                static_cast<long long>(records));
    printLoad("after the import");
    std::printf("peak memory: %ld MiB\n", peakMemoryMiB());
    Paths::setTemporaryRootForTesting({});
    return 0;
}
