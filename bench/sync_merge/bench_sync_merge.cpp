// The merge run on the generated 100,000-person family database: (a) the first link, which copies
// the server into a new linked client, and (b) a client change log of 10,000 changed persons (a name,
// an event date and an added event each, 500 deletions and 500 parents changed) merged with its
// post-processing and the new client copy. Prints the total and phase times and the peak memory.
#include "BenchSupport.h"

#include "foundation/UserDefaults.h"
#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "sync/DatabaseSyncManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <mutex>
#include <random>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;
constexpr int kChangedPersons = 10000;
constexpr int kDeletions = 500;
constexpr int kParentChanges = 500;

class Delegate : public DatabaseSyncManagerDelegate
{
public:
    QEventLoop loop;
    std::optional<Error> failure;
    void databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager*, const QSet<QString>&) override { loop.quit(); }
    void databaseSyncManagerFailedWithError(DatabaseSyncManager*, const Error& error) override
    {
        failure = error;
        loop.quit();
    }
    void databaseSyncManagerDetectedConflict(DatabaseSyncManager* m, const QVariantMap&) override
    {
        m->solveConflictUsingResult(QStringLiteral("Client"));
    }
    void databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* m, const QString&) override
    {
        m->continueWithResourcePath({});
    }
};

long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// User and system time of the whole process so far.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 2);
}

double runMerge(const QString& server, const QString& client, const char* what)
{
    std::mutex lock;
    QElapsedTimer timer;
    QList<std::pair<QString, double>> stages;
    DatabaseSyncManager::setStageHook([&](const char* stage) {
        std::lock_guard guard(lock);
        stages.append({QString::fromLatin1(stage), seconds(timer)});
    });
    Delegate delegate;
    DatabaseSyncManager manager(server, QStringLiteral("server-device"), QStringLiteral("Server"), client,
                                QStringLiteral("client-device"), QStringLiteral("Client"), &delegate);
    const QString loadBefore = loadAverage();
    const double cpuBefore = cpuSeconds();
    timer.start();
    manager.beginSyncing();
    delegate.loop.exec();
    const double total = seconds(timer);
    const double cpu = cpuSeconds() - cpuBefore;
    DatabaseSyncManager::setStageHook({});
    check(!delegate.failure, what, delegate.failure);
    std::printf("%s: %.2f s (", what, total);
    for (const auto& [stage, at] : stages)
        std::printf(" %s at %.2f s", qPrintable(stage), at);
    std::printf(" ), CPU %.2f s, peak memory %ld MiB, load average %s before and %s after\n", cpu, peakMemoryMiB(),
                qPrintable(loadBefore), qPrintable(loadAverage()));
    return total;
}

void changeClient(const QString& client)
{
    CoreDataPackageController controller(QUrl::fromLocalFile(client));
    check(!controller.open(), "open client");
    ManagedObjectContext* context = controller.managedObjectContext();
    context->setUndoManager(nullptr);
    QList<Person*> persons;
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        persons.append(static_cast<Person*>(o));
    std::mt19937 rng(5);
    std::shuffle(persons.begin(), persons.end(), rng);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kChangedPersons; ++i) {
        Person* p = persons.at(i);
        p->setFirstName(QStringLiteral("Renamed %1").arg(i));
        const QList<PersonEvent*> events = p->events();
        if (!events.isEmpty())
            events.first()->setDate(QStringLiteral("%1").arg(1600 + i % 300));
        PersonEvent* added = p->createNewPersonEvent();
        added->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Census")));
        added->setDate(QStringLiteral("%1").arg(1700 + i % 200));
    }
    for (int i = 0; i < kParentChanges; ++i) {
        Person* child = persons.at(kChangedPersons + i);
        Family* other = persons.at(kChangedPersons + kParentChanges + i)->representativeFamily();
        const QList<ManagedObject*> relations = child->toMany(QStringLiteral("childRelations"));
        if (other && !relations.isEmpty())
            relations.first()->setToOne(other, QStringLiteral("family"));
    }
    for (int i = 0; i < kDeletions; ++i)
        context->deleteObject(persons.at(kChangedPersons + 2 * kParentChanges + i));
    const auto error = controller.save();
    check(!error, "save client", error);
    std::printf("client changes made and saved in %.1f s (%lld change records)\n", seconds(timer),
                qlonglong(context->countForFetchRequest(FetchRequest(QStringLiteral("BaseChange")))));
    check(!controller.close(), "close client");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Settings of its own, with the date and name formats the application sets at its start: without
    // them every open of a package would rebuild its caches.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    DateParser::setStandardDateFormatsIfNecessary();
    defaults.setInteger(0, coreDataPackageController_NameFormatUserDefaultsKey);
    defaults.setInteger(0, coreDataPackageController_NameFormatForSortingUserDefaultsKey);
    defaults.setBool(true, coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey);
    const QString server = dir.filePath(QStringLiteral("family.gnrpkg"));
    const QString client = dir.filePath(QStringLiteral("client.gnrpkg"));
    QElapsedTimer timer;
    timer.start();
    generateFamilyPackage(QUrl::fromLocalFile(server), kPersons, kFirstGeneration);
    std::printf("generated %d persons in %.1f s\n", kPersons, seconds(timer));
    const double first = runMerge(server, client, "(a) first link");
    changeClient(client);
    const double merge = runMerge(server, client, "(b) merge of 10,000 changed persons");
    std::printf("targets: first link %.2f s (under 10 s), merge %.2f s (under 10 s)\n", first, merge);
    return 0;
}
