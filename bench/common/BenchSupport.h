#pragma once

#include "foundation/Error.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CoreDataPackageController;
class ManagedObjectContext;
class Person;

namespace BenchSupport {

// Runs the event loop until `ready` says so; false when `timeoutMs` passed first.
bool waitUntil(const std::function<bool()>& ready, int timeoutMs);

// One figure on a line of its own, for the parent process that reads a child's output.
void printFigure(const char* name, double value);

// Ends the benchmark with a message when a step it depends on failed.
void check(bool ok, const char* what, const std::optional<Error>& error = std::nullopt);

double seconds(const QElapsedTimer& timer);

// A field of /proc/self/status ("VmHWM:" the peak, "VmRSS:" the resident size) in KiB; -1 where it
// cannot be read.
long processStatusKiB(const char* field);
// The same in MiB; 0 where it cannot be read.
double processStatusMiB(const char* field);
// Starts a new peak: the kernel forgets the highest resident size so far.
void resetPeakMemory();
// Takes the first positive whole number out of the arguments (the size to measure), else `fallback`.
int sizeFromArguments(int* argc, char** argv, int fallback);

// The date and name formats the program sets at its start where the settings hold none. Without
// them a run in a fresh home rebuilds a package's date and name caches at every open, which no
// user of the program meets.
void useProgramSettings();

// A benchmark's folder: the one named by the environment variable `keepVariable` (made if needed and
// kept for later runs, so that a generated package is reused), else a temporary one. Its "home"
// holds the program's settings, data and caches, so that the user's own never change a figure.
class BenchFolder
{
public:
    explicit BenchFolder(const char* keepVariable);
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString filePath(const QString& name) const;
    [[nodiscard]] QString home() const;

private:
    QTemporaryDir m_temporary;
    QString m_path;
};

// The environment of a program run with `home` as its home folder (settings, data, cache and
// runtime folders inside it; offscreen when there is no display).
QProcessEnvironment environmentForHome(const QString& home);
// The same for this process; call it before the application object exists.
void useHomeForThisProcess(const QString& home);
// Where the program keeps its settings under that home folder.
QString settingsFolderInHome(const QString& home);

// Generations of a family tree grown from `founders` persons until `persons` exist (a fixed seed):
// most children marry somebody from outside the tree, one in ten a relative; some remarry (former
// spouses, half siblings), some children are adopted or step children. Answers the founders.
QList<Person*> generateRealisticFamilyNetwork(ManagedObjectContext* context, int persons, int founders);

struct NetworkOptions
{
    // Names from built-in tables of given names and surnames with skewed frequencies and diacritics,
    // children with their father's surname, married names for wives, birth dates (and death dates for
    // the earlier generations), and `nearDuplicatePercent` per cent of persons planted a second time
    // with a slightly different spelling and the same birth year. Off: "Given n" / "Family n", no dates.
    bool realisticNames = false;
    int nearDuplicatePercent = 3;
};
QList<Person*> generateRealisticFamilyNetwork(ManagedObjectContext* context, int persons, int founders,
                                              const NetworkOptions& options);
// That network saved as "family.gnrpkg" in `folder` and reopened without undo.
std::unique_ptr<CoreDataPackageController> generateAndReopenNetworkPackage(const QString& folder, int persons, int founders,
                                                                           const NetworkOptions& options);

// Writes a family package of `persons` persons to `url` and closes it: couple k is persons 2k and
// 2k+1, every person from `firstGeneration` on is a child of couple p / 2 - firstGeneration / 2,
// and each person has a birth and a death event.
void generateFamilyPackage(const QUrl& url, int persons, int firstGeneration);

// Generates that package as "family.gnrpkg" in `folder`, reports how long it took, and reopens it
// without undo so that the records come from the store.
std::unique_ptr<CoreDataPackageController> generateAndReopenFamilyPackage(const QString& folder, int persons,
                                                                          int firstGeneration);

// The family package above, reopened and given what a published tree holds besides persons: birth
// places (one place per 50 persons), sources each cited by 20 persons, and a small picture for one
// person in 100. Reopened without undo.
std::unique_ptr<CoreDataPackageController> generateAndReopenPublishingPackage(const QString& folder, int persons,
                                                                              int firstGeneration);
// Adds what a published family tree also holds: places on the events, a source for every 50
// persons cited by every 10th person, a picture (`pictureSize` pixels) for every 20th person, and
// `savedCharts` saved charts. Saves the package.
void addPlacesSourcesPicturesAndCharts(CoreDataPackageController& controller, const QSize& pictureSize, int savedCharts);

// Puts every person's birth and death on one of `places` places with coordinates spread over the
// land between 60 S and 70 N (a fixed seed), the death at another place than the birth. Saves.
void addCoordinatePlacesToBirthsAndDeaths(CoreDataPackageController& controller, int places);

// A pedigree in heap order in `context` (no undo): person i's father is 2i + 1 and its mother 2i + 2,
// each with a birth event. Answers the persons in that order.
QList<Person*> generateHeapPedigree(ManagedObjectContext* context, int persons);

} // namespace BenchSupport
