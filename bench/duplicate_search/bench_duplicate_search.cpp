// The duplicate search on a generated family database of 100,000 persons with realistic names and
// planted near-duplicates, saved and reopened:
//  - the maintenance search (every person against the whole database, persons without a match left out);
//  - the matches of the person with the most candidates, as the sheet computes them when shown;
//  - the search again after one merge;
//  - the candidate-list search of 20 persons against all 100,000 (the GEDCOM merge's mode), per pair.
#include "BenchSupport.h"

#include "lists/DuplicateSearch.h"
#include "lists/MergePersonsController.h"

#include "panes/AppRegistration.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFounders = 2000;

// Keeps the staying person's side of every conflict and merges every pair asked about.
class KeepingConflictWindow : public SyncConflictGUIDelegate
{
public:
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* target) override
    {
        target->conflictSolve(conflict.value(SyncedObject::TypeConflictInfoKey).toString() == QLatin1String("MergeQuestion")
                                  ? QStringLiteral("Merge")
                                  : QStringLiteral("Server"));
    }
    void stopDisplayingConflictWithoutSolve() override {}
};

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    NetworkOptions options;
    options.realisticNames = true;
    auto package = generateAndReopenNetworkPackage(dir.path(), kPersons, kFounders, options);
    ManagedObjectContext* context = package->managedObjectContext();
    MergePersonsController::setConflictWindowFactory([](QWidget*) { return std::make_unique<KeepingConflictWindow>(); });

    QList<Person*> persons;
    for (ManagedObject* o : ContextPersons::allPersonsInContext(context))
        if (auto* p = dynamic_cast<Person*>(o))
            persons.append(p);
    const double memoryBefore = residentMegabytes();

    DuplicateSearch search(context);
    search.setPersonsArrayToSearchForDuplicates(persons);
    search.setDropPracticallyEmptyMatches(true);
    QElapsedTimer timer;
    timer.start();
    QList<DuplicateSearch::PersonRecord> records = search.personDictionariesForDuplicates();
    const double firstRun = seconds(timer);
    const double memoryAfter = residentMegabytes();

    int biggest = 0;
    for (int i = 1; i < records.size(); ++i)
        if (records.at(i).foundMatchesCount > records.at(biggest).foundMatchesCount)
            biggest = i;
    check(!records.isEmpty(), "records found");
    timer.restart();
    const QVariantList matches = search.matchesOfRecord(records[biggest]);
    const double biggestMatches = seconds(timer);

    // Merge the best match of a planted pair (the first record whose best match scores highest).
    int pairRecord = 0;
    float best = -1;
    for (int i = 0; i < std::min<qsizetype>(records.size(), 2000); ++i) {
        const QVariantList m = search.matchesOfRecord(records[i]);
        if (!m.isEmpty() && m.first().toMap().value(QStringLiteral("Value")).toFloat() > best) {
            best = m.first().toMap().value(QStringLiteral("Value")).toFloat();
            pairRecord = i;
        }
    }
    Person* staying = records.at(pairRecord).personToSearch;
    auto* merged = dynamic_cast<Person*>(ManagedObject::fromVariant(
        search.matchesOfRecord(records[pairRecord]).first().toMap().value(QStringLiteral("Object"))));
    QString error;
    timer.restart();
    const bool mergedOk = search.replacePerson(merged, staying, &error);
    const double mergeTime = seconds(timer);
    context->processPendingChanges();
    timer.restart();
    const QList<DuplicateSearch::PersonRecord> again = search.personDictionariesForDuplicates();
    const double rerun = seconds(timer);

    DuplicateSearch candidates(context);
    candidates.setPersonsArrayToSearchForDuplicates(persons.mid(0, 20));
    candidates.setPersonsToMatchAgainst(persons);
    candidates.setDropPracticallyEmptyMatches(true);
    timer.restart();
    const QList<DuplicateSearch::PersonRecord> candidateRecords = candidates.personDictionariesForDuplicates();
    const double candidateRun = seconds(timer);

    std::printf("duplicate search on %lld persons (realistic names, %d%% planted near-duplicates):\n",
                static_cast<long long>(persons.size()), options.nearDuplicatePercent);
    std::printf("  maintenance search (grouped by name codes): %.1f ms, %lld persons with matches; memory added %.1f MB\n",
                firstRun * 1000, static_cast<long long>(records.size()), memoryAfter - memoryBefore);
    std::printf("  matches of the person with most candidates (%d candidates): %.1f ms\n",
                records.at(biggest).foundMatchesCount, biggestMatches * 1000);
    std::printf("  merge of the best pair (similarity %.2f): %s in %.1f ms; search again: %.1f ms, %lld persons\n", best,
                mergedOk ? "done" : qPrintable(error), mergeTime * 1000, rerun * 1000, static_cast<long long>(again.size()));
    std::printf("  candidate lists, 20 x %lld: %.1f ms, %.2f us per pair, %lld with matches\n",
                static_cast<long long>(persons.size()), candidateRun * 1000,
                candidateRun * 1e6 / (20.0 * double(persons.size())), static_cast<long long>(candidateRecords.size()));
    (void)matches;
    MergePersonsController::setConflictWindowFactory({});
    package.reset();
    return 0;
}
