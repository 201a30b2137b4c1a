// The three FamilySearch background tasks (update check, further information, match) on the
// generated family package of 100,000 persons (each with a birth and a death event), 30,000 of them
// linked to online persons, talking to the fake service:
// - starting the three tasks after the login: their work-list fetches and lists, from a freshly
//   opened database;
// - one change of 10,000 persons (5,000 unlinked persons linked, 5,000 linked persons renamed) as
//   the three tasks follow it: the time their change handlers take, and the context's whole change
//   processing with the tasks and without them, three rounds each;
// - one paced step of each task against the fake service;
// - the resident memory before and after, and the peak.
// Prints milliseconds and megabytes.
#include "BenchSupport.h"

#include "FakeFamilySearchService.h"
#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchCoordinator.h"

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kLinked = 30000;
constexpr int kChanged = 10000;

double statusMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString onlineID(int index)
{
    return QStringLiteral("KW%1").arg(index, 6, 10, QLatin1Char('0'));
}

// Links 5,000 unlinked persons and renames 5,000 linked ones, from `first` on; answers the time the
// context took to process the change (its notification reaching every observer).
double changeOnce(ManagedObjectContext* context, const QList<ManagedObjectID>& ids, int first)
{
    int linked = 0, renamed = 0;
    for (int k = 0; k < ids.size() && (linked < kChanged / 2 || renamed < kChanged / 2); ++k) {
        const int i = (first + k) % int(ids.size());
        auto* person = dynamic_cast<Person*>(context->objectWithID(ids[i]));
        if (!person)
            continue;
        const bool isLinked = !person->value(QStringLiteral("familySearchID")).toString().isEmpty();
        if (!isLinked && linked < kChanged / 2) {
            person->setFamilySearchID(onlineID(kPersons + i));
            person->setFamilySearchVersion(QStringLiteral("1"));
            ++linked;
        } else if (isLinked && renamed < kChanged / 2) {
            person->setFirstName(person->firstName() + QStringLiteral("a"));
            ++renamed;
        }
    }
    QElapsedTimer timer;
    timer.start();
    context->processPendingChanges();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    for (const char* key : {"familySearchStartBackgroundTaskCheckUpdate", "familySearchStartBackgroundTaskCheckFurtherInfo",
                            "familySearchStartBackgroundTaskMatch", "familySearchBackgroundTaskCheckFurtherInfoParents",
                            "familySearchBackgroundTaskCheckFurtherInfoParters", "familySearchBackgroundTaskCheckFurtherInfoEvents"})
        UserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(key));

    // The package, 30,000 persons linked (three in ten, spread through it), saved and opened afresh.
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("family.gnrpkg")));
    {
        auto generated = generateAndReopenFamilyPackage(dir.path(), kPersons, std::max(20, kPersons / 50));
        ManagedObjectContext* context = generated->managedObjectContext();
        const QList<ManagedObjectID> ids = context->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
        int linked = 0;
        for (int i = 0; i < ids.size() && linked < kLinked; ++i) {
            if (i % 10 >= 3)
                continue;
            auto* person = dynamic_cast<Person*>(context->objectWithID(ids[i]));
            person->setFamilySearchID(onlineID(i));
            person->setFamilySearchVersion(QStringLiteral("1"));
            ++linked;
        }
        Error error;
        check(context->save(&error), "save the links", error);
        std::printf("database: %d persons, %d linked\n", int(ids.size()), linked);
    }
    auto controller = std::make_unique<CoreDataPackageController>(url);
    check(!controller->open(), "reopen");
    ManagedObjectContext* context = controller->managedObjectContext();
    context->setUndoManager(nullptr);
    const QList<ManagedObjectID> ids = context->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));

    FakeFamilySearchService fake;
    check(fake.start(), "start the fake service");
    for (int i = 0; i < 60; ++i) {
        FakeOnlinePerson online;
        online.id = onlineID(i * 10);
        online.version = i % 2 ? QStringLiteral("2") : QStringLiteral("1");
        online.givenNames = {QStringLiteral("Given")};
        online.familyName = QStringLiteral("Family");
        fake.addPerson(online);
    }
    // The tasks' pacing timers are held back until the step below, so that nothing but the
    // measured work runs in between.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> timers;
    FamilySearchCoordinatorSeams seams;
    seams.baseURLs = {fake.baseURL()};
    seams.requestTimeoutMs = 10000;
    seams.singleShot = [&timers](int, QObject* target, std::function<void()> action) {
        timers.emplace_back(QPointer<QObject>(target), std::move(action));
    };
    FamilySearchCoordinator coordinator(nullptr, seams);
    coordinator.setManagedObjectContext(context);
    coordinator.setRestrictionsForTesting({{QStringLiteral("person.max.ids"), QStringLiteral("20")}});

    // Without tasks: what the context's change processing costs on its own.
    std::vector<double> without;
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        without.push_back(changeOnce(context, ids, next));
        next += 16000;
    }

    // The change notification reaches observers in the order they joined: one just before the
    // tasks and one just after them bracket the tasks' own handling.
    QElapsedTimer handling;
    std::vector<double> handled;
    const ObserverToken beforeTasks = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [&handling](const Notification&) { handling.restart(); });

    const double residentBefore = statusMB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    coordinator.setSession(QStringLiteral("SESSION"), QStringLiteral("SECRET"));
    coordinator.checkForBackgroundTasksToStartOrStop();
    const double startMs = double(timer.nsecsElapsed()) / 1e6;
    const QList<BaseFamilySearchBackgroundTask*> tasks = coordinator.allBackgroundTasks();
    check(tasks.size() == 3, "three tasks running");
    std::printf("start of the three tasks (fetches and lists): %.1f ms\n", startMs);
    for (BaseFamilySearchBackgroundTask* task : tasks)
        std::printf("  %s: %d persons to work through\n", task->metaObject()->className(), task->totalNumberOfTasks());

    const ObserverToken afterTasks = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context,
        [&handling, &handled](const Notification&) { handled.push_back(double(handling.nsecsElapsed()) / 1e6); });
    std::vector<double> with;
    for (int round = 0; round < 3; ++round) {
        with.push_back(changeOnce(context, ids, next));
        next += 16000;
    }
    std::printf("one change of %d persons handled by the three tasks: %.1f ms (median of 3; slowest %.1f ms)\n", kChanged,
                median(handled), handled.empty() ? 0.0 : *std::max_element(handled.begin(), handled.end()));
    std::printf("  the whole change processing: %.1f ms with the tasks, %.1f ms without (medians of 3)\n", median(with), median(without));
    for (BaseFamilySearchBackgroundTask* task : tasks)
        std::printf("  %s: %d persons to work through\n", task->metaObject()->className(), task->totalNumberOfTasks());

    // One paced step of each against the fake service.
    timer.restart();
    for (auto& [target, action] : std::exchange(timers, {}))
        if (target)
            action();
    const bool done = QTest::qWaitFor(
        [&] {
            for (BaseFamilySearchBackgroundTask* task : coordinator.allBackgroundTasks())
                if (auto* reading = dynamic_cast<FamilySearchBatchReadBackgroundTask*>(task); reading && reading->isReading())
                    return false;
            return coordinator.runningJobs().isEmpty() && coordinator.waitingJobs().isEmpty();
        },
        30000);
    check(done, "the first steps answer");
    std::printf("first paced step of each task against the fake service: %.1f ms, %d requests, %d results\n",
                double(timer.nsecsElapsed()) / 1e6, int(fake.requests().size()), int(coordinator.totalNumberOfResultsFromBackgroundTasks()));
    // The peak includes generating the database in this process; the tasks' own part is what they
    // added to the resident memory of the opened database.
    std::printf("memory: %.0f MB resident with the database open, %.0f MB with the three tasks running; peak %.0f MB\n",
                residentBefore, statusMB("VmRSS:"), statusMB("VmHWM:"));
    coordinator.stopBackgroundTasks();
    return 0;
}
