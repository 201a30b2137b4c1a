/*
 * Builds the test data and the surroundings that the benchmarks share. The generators fill a
 * package with persons and families by fixed arithmetic or fixed random seeds, so that runs can be
 * compared. The variants that reopen a package write it, close it and open it again, so the caller
 * measures on a controller that did not create the data. Other helpers keep settings in a private
 * home folder, read memory figures from Linux's /proc and wait for asynchronous work. Failures go
 * through check(), which ends the process, so callers need no error paths of their own.
 */
#include "BenchSupport.h"

#include "model/CoreDataPackageController.h"
#include "model/DateParser.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ChildRelation.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaPicture.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <unistd.h>

namespace BenchSupport {

// Ends the process with status 1 if ok is false. std::exit() does not unwind the stack, so
// destructors of local objects, such as temporary folders, do not run.
void check(bool ok, const char* what, const std::optional<Error>& error)
{
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, error ? qPrintable(error->toString()) : "");
        std::exit(1);
    }
}

// The field is given with its colon, as in "VmHWM:". From "VmHWM:   123456 kB" the label is cut
// off, the blanks are trimmed and the first word, 123456, is converted. The result is -1 if the
// file or the field is missing.
long processStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

double processStatusMiB(const char* field)
{
    const long kib = processStatusKiB(field);
    // A missing field becomes 0 here, so a report shows 0 and not a negative size.
    return kib < 0 ? 0 : double(kib) / 1024.0;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 makes Linux set the peak resident size (VmHWM) back to the present one, so that a
    // later reading covers just the part in between. If the file cannot be opened, the old peak
    // stays.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void useProgramSettings()
{
    DateParser::setStandardDateFormatsIfNecessary();
    CoreDataPackageController::setStandardNameFormatsIfNecessary();
}

// Takes the first argument that is a whole number above zero out of argv, so that the rest can go
// on to another parser. From "bench -v 5000 x" it returns 5000 and leaves "bench -v x" with argc
// lowered by one. Words, zero and negative numbers stay where they are, and without a match the
// fallback is returned.
int sizeFromArguments(int* argc, char** argv, int fallback)
{
    for (int i = 1; i < *argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size <= 0)
            continue;
        // Moves the later arguments down by one place to close the gap.
        for (int j = i; j + 1 < *argc; ++j)
            argv[j] = argv[j + 1];
        --*argc;
        return size;
    }
    return fallback;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The argument is the name of an environment variable. If it is unset or empty, the temporary
// folder is used and goes away with this object; otherwise the folder it names is created if need
// be and is left in place afterwards.
BenchFolder::BenchFolder(const char* keepVariable)
{
    const QString kept = qEnvironmentVariable(keepVariable);
    if (kept.isEmpty()) {
        check(m_temporary.isValid(), "temporary folder");
        m_path = m_temporary.path();
    } else {
        check(QDir().mkpath(kept), "the benchmark's folder");
        // Made absolute, so that the path still holds after a change of working directory or in a
        // child process started elsewhere.
        m_path = QDir(kept).absolutePath();
    }
    // Created in both cases, so home() names a folder that exists once the constructor is done.
    check(QDir().mkpath(home()), "the benchmark's home folder");
}

QString BenchFolder::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

QString BenchFolder::home() const
{
    return filePath(QStringLiteral("home"));
}

// Copies the present environment and points the home and XDG folders below the given one, so that
// a program started with it neither reads nor changes the user's own settings. The runtime folder
// is also created on disk here.
QProcessEnvironment environmentForHome(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder has to belong to the user alone; Qt complains about wider permissions.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Chromium, on which Qt WebEngine is built, refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Without an X11 or Wayland display the offscreen platform is forced, even over another value;
    // with one, the platform stays as it was.
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Applies the same environment to the running process. Call it before the application object is
// made and before other threads start, since libraries read these variables early and changing the
// environment is not thread-safe. Nothing has to be unset, because environmentForHome() only adds
// or replaces entries.
void useHomeForThisProcess(const QString& home)
{
    const QProcessEnvironment env = environmentForHome(home);
    const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (!current.contains(name) || current.value(name) != env.value(name))
            qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
}

// Has to agree with the XDG_CONFIG_HOME that environmentForHome() sets.
QString settingsFolderInHome(const QString& home)
{
    return home + QStringLiteral("/config/Genorra");
}

namespace {

// Frequent names first: picks favour the start of each table.
const char* const kSurnames[] = {
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann",
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Miller", "Davis", "Wilson", "Anderson", "Taylor",
    "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann",
    "Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Lefèvre", "Moreau",
    "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci", "Marino", "Greco",
    "García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez", "Gómez", "Ruiz",
    "Nowak", "Kowalski", "Wiśniewski", "Wójcik", "Kowalczyk", "Kamiński", "Lewandowski", "Zieliński", "Szymański",
    "Woźniak", "Jensen", "Nielsen", "Hansen", "Pedersen", "Andersen", "Larsen", "Sørensen", "Rasmussen",
    "Johansson", "Karlsson", "Nilsson", "Eriksson", "Larsson", "Olsson", "Persson", "Svensson", "Gustafsson",
    "O'Brien", "O'Connor", "Murphy", "Kelly", "Walsh", "Byrne", "Ryan", "McCarthy", "Doyle", "Dvořák", "Novák",
    "Horváth", "Nagy", "Kovács", "Tóth", "Szabó", "Varga", "Kiss", "Molnár", "Németh", "Farkas", "Schuster",
    "Sommer", "Vogel", "Frank", "Berger", "Winkler", "Roth", "Beck", "Lorenz", "Baumann", "Franke", "Albrecht",
    "Schumacher", "Simon", "Böhm", "Winter", "Kraus", "Martens", "Schulte", "Jäger", "Stein", "Otto", "Groß"};
const char* const kMaleNames[] = {
    "Johann", "Heinrich", "Karl", "Wilhelm", "Friedrich", "Georg", "Josef", "Michael", "Peter", "Thomas", "John",
    "William", "James", "George", "Charles", "Robert", "Joseph", "Henry", "Edward", "Francis", "Jean", "Pierre",
    "Louis", "François", "André", "Giovanni", "Giuseppe", "Antonio", "José", "Juan", "Jan", "Józef", "Lars", "Nils",
    "Søren", "Seán", "Patrick", "Ferenc", "István", "Jiří", "Otto", "Hans", "Paul", "Ernst", "Walter", "Günter"};
const char* const kFemaleNames[] = {
    "Maria", "Anna", "Elisabeth", "Margarethe", "Katharina", "Sophie", "Johanna", "Barbara", "Christina", "Helene",
    "Mary", "Elizabeth", "Sarah", "Margaret", "Jane", "Catherine", "Emma", "Alice", "Marie", "Jeanne", "Louise",
    "Françoise", "Anne", "Giulia", "Francesca", "Rosa", "Carmen", "Dolores", "Ágnes", "Zsófia", "Małgorzata",
    "Zofia", "Ingrid", "Kirsten", "Åsa", "Siobhán", "Bridget", "Eva", "Gertrud", "Hildegard", "Änne", "Luise"};

template <size_t N>
QString pickSkewed(const char* const (&table)[N], std::mt19937& rng)
{
    // u^3 puts about half of all picks on the first eighth of the table.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // With a table of 40 names, u = 0.5 gives 40 * 0.125 = 5 and u = 0.9 gives index 29. The
    // minimum guards the upper end, where rounding could otherwise reach N.
    return QString::fromUtf8(table[std::min(N - 1, size_t(double(N) * u * u * u))]);
}

// A slightly different spelling: one letter doubled, dropped, swapped or changed.
QString misspelt(const QString& name, std::mt19937& rng)
{
    // Below three letters there is no inner letter to change, so the name grows by one instead.
    if (name.size() < 3)
        return name + QLatin1Char('e');
    QString s = name;
    // Picks an inner position, from 1 to size - 2, so that i + 1 is still a valid index for the
    // swap and the first letter stays. For "Meyer" and i = 2 the four cases give "Meyyer", "Meer",
    // "Meeyr" and "Meeer".
    const int i = 1 + int(rng() % unsigned(s.size() - 2));
    switch (rng() % 4) {
    case 0:
        s.insert(i, s.at(i));
        break;
    case 1:
        s.remove(i, 1);
        break;
    case 2:
        std::swap(s[i], s[i + 1]);
        break;
    default:
        s[i] = s.at(i) == QLatin1Char('e') ? QLatin1Char('a') : QLatin1Char('e');
        break;
    }
    return s;
}

} // namespace

QList<Person*> generateRealisticFamilyNetwork(ManagedObjectContext* context, int persons, int founders)
{
    return generateRealisticFamilyNetwork(context, persons, founders, NetworkOptions());
}

// Grows the tree generation by generation from the founders. Persons marry, mostly outsiders
// created on the spot, and their children form the next generation, until the wanted number is
// reached or a generation has no children. Only the founders are returned, and nothing is saved
// here; that is left to the caller.
QList<Person*> generateRealisticFamilyNetwork(ManagedObjectContext* context, int persons, int founders,
                                              const NetworkOptions& options)
{
    // One generator decides the shape of the tree, the other names and dates. Realistic names
    // alone, without near-duplicates, thus leave it unchanged who is related to whom. The fixed
    // seeds make a run repeatable with the same standard library.
    std::mt19937 rng(42);
    std::mt19937 nameRng(7);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> extraChildren(0, 2);
    int count = 0;
    int year = 1500;
    const int birthType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int deathType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    // The day stops at 28, so the date exists in every month; the form is "05.11.1730".
    const auto date = [&](int y) {
        return QStringLiteral("%1.%2.%3").arg(1 + int(nameRng() % 28), 2, 10, QLatin1Char('0'))
            .arg(1 + int(nameRng() % 12), 2, 10, QLatin1Char('0')).arg(y);
    };
    // Creates one person and adds it to count, or two if a near-duplicate is planted. An empty
    // surname means that one is picked from the table.
    const auto newPerson = [&](bool female, const QString& surname = QString()) {
        auto* p = static_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        if (options.realisticNames) {
            const QString first = female ? pickSkewed(kFemaleNames, nameRng) : pickSkewed(kMaleNames, nameRng);
            const QString last = surname.isEmpty() ? pickSkewed(kSurnames, nameRng) : surname;
            p->setFirstName(first);
            p->setLastName(last);
            const int born = year + int(nameRng() % 10);
            PersonEvent* birth = p->createNewPersonEvent();
            birth->setType(birthType);
            birth->setDate(date(born));
            // Those born in 1930 or later get no death event; the others die 20 to 89 years after
            // the birth year.
            if (born < 1930) {
                PersonEvent* death = p->createNewPersonEvent();
                death->setType(deathType);
                death->setDate(date(born + 20 + int(nameRng() % 70)));
            }
            // A planted near-duplicate: the same person entered twice, spelt a little differently.
            if (count + 1 < persons && int(nameRng() % 100) < options.nearDuplicatePercent) {
                // The twin joins neither a family nor the returned person's generation, so it
                // stays without relatives. The condition above keeps room for the person itself,
                // which is counted further down.
                auto* twin = static_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
                // Exactly one of the two names is altered; the other stays equal, as does the year
                // of birth.
                const bool changeFirst = nameRng() % 2;
                twin->setFirstName(changeFirst ? misspelt(first, nameRng) : first);
                twin->setLastName(changeFirst ? last : misspelt(last, nameRng));
                twin->setIsFemale(QVariant(female));
                PersonEvent* twinBirth = twin->createNewPersonEvent();
                twinBirth->setType(birthType);
                // The year alone, where the first entry has a full date.
                twinBirth->setDate(QString::number(born));
                ++count;
            }
        } else {
            // 997 and 4049 have no common factor, so the same pair of names returns only after 997
            // * 4049 = 4,036,853 persons.
            p->setFirstName(QStringLiteral("Given %1").arg(count % 997));
            p->setLastName(QStringLiteral("Family %1").arg(count % 4049));
        }
        p->setIsFemale(QVariant(female));
        ++count;
        return p;
    };
    const int marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
    const int divorce = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Divorced"));
    // The two may come in either order but have to be of different sex; the sex of the first
    // decides who is entered as the man.
    const auto newFamily = [&](Person* a, Person* b, int marriedIn, bool divorced) {
        Person* man = a->isFemale() ? b : a;
        Person* woman = a->isFemale() ? a : b;
        auto* family = static_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(man, QStringLiteral("man"));
        family->setToOne(woman, QStringLiteral("woman"));
        // A woman who marries again keeps the married name from her first marriage.
        if (options.realisticNames && woman->marriedName().isEmpty())
            woman->setMarriedName(man->lastName());
        FamilyEvent* event = family->createNewFamilyEvent();
        event->setType(marriage);
        event->setDate(QString::number(marriedIn));
        if (divorced) {
            FamilyEvent* end = family->createNewFamilyEvent();
            end->setType(divorce);
            // Five years after the wedding, and so before the second marriage, which the loop
            // below dates eight years after the first: 1600, 1605, 1608.
            end->setDate(QString::number(marriedIn + 5));
        }
        return family;
    };

    QList<Person*> generation;
    // Founders alternate between male and female, starting with a male.
    for (int i = 0; i < founders; ++i)
        generation.append(newPerson(i % 2));
    // Kept apart, because generation is shuffled and replaced in the loop.
    const QList<Person*> firstGeneration = generation;
    int generations = 0;
    // A generation without children also ends the loop, so the result can be smaller than asked
    // for. It can also be one larger, because a second spouse is created without looking at the
    // count again.
    while (count < persons && !generation.isEmpty()) {
        // Relatives who marry are searched from the front of the list, so the shuffle decides who
        // is found first.
        std::shuffle(generation.begin(), generation.end(), rng);
        QList<Person*> next;
        QSet<Person*> married;
        for (Person* person : std::as_const(generation)) {
            if (count >= persons)
                break;
            // Of those not yet taken as a spouse, 85 in 100 marry. Persons already married are
            // passed over without drawing a number.
            if (married.contains(person) || percent(rng) >= 85)
                continue;
            // A spouse from outside the tree, or now and then a relative of the same generation.
            Person* spouse = nullptr;
            // One time in ten the first unmarried person of the other sex in this generation is
            // taken; if there is none, an outsider is created as in the other cases.
            if (percent(rng) < 10) {
                for (Person* candidate : std::as_const(generation))
                    if (candidate->isFemale() != person->isFemale() && !married.contains(candidate)) {
                        spouse = candidate;
                        break;
                    }
            }
            if (!spouse)
                spouse = newPerson(!person->isFemale());
            married.insert(person);
            married.insert(spouse);
            // One couple in ten divorces, and the person then starts a second family with another
            // newcomer.
            const bool remarries = percent(rng) < 10;
            QList<Family*> families = {newFamily(person, spouse, year, remarries)};
            if (remarries)
                families.append(newFamily(person, newPerson(!person->isFemale()), year + 8, false));
            for (int f = 0; f < families.size(); ++f) {
                // One to three children in the first family, none to two in the second.
                const int n = extraChildren(rng) + (f == 0 ? 1 : 0);
                for (int k = 0; k < n && count < persons; ++k) {
                    // The child gets its father's surname; an empty string would make newPerson()
                    // pick one.
                    Person* father = families[f]->man();
                    Person* child = newPerson(percent(rng) < 50, father ? father->lastName() : QString());
                    ChildRelation* relation = families[f]->addChildToFamily(child);
                    const int kind = percent(rng);
                    // Of 100 children, 4 on average get relation type 1, 3 get type 2 and the
                    // remaining 93 type 0.
                    relation->setRelationType(kind < 4 ? 1 : (kind < 7 ? 2 : 0));
                    next.append(child);
                }
            }
        }
        // Only the children go on; parents and spouses do not marry again in a later round.
        generation = next;
        // Generation g counts from 1500 + 25 * g. The one from 1925 is thus the last in which
        // somebody can be born before 1930 and get a death event.
        year += 25;
        ++generations;
    }
    context->processPendingChanges();
    std::printf("generated %d persons in %d generations\n", count, generations);
    return firstGeneration;
}

// Writes a package of a wholly regular shape with no random numbers: neighbours in the numbering
// form couples, and each later person is a child of a couple further up. The package is saved and
// closed at the end, so the caller has to open it again.
void generateFamilyPackage(const QUrl& url, int persons, int firstGeneration)
{
    CoreDataPackageController controller(url);
    check(!controller.open(), "open new package");
    ManagedObjectContext* context = controller.managedObjectContext();
    // Undo is switched off, so that the mass of insertions is not recorded for undoing.
    context->setUndoManager(nullptr);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    std::vector<Person*> people;
    people.reserve(size_t(persons));
    for (int i = 0; i < persons; ++i) {
        auto* person = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        person->setFirstName(QStringLiteral("Given %1").arg(i % 997));
        person->setLastName(QStringLiteral("Family %1").arg(i % 4049));
        person->setIsFemale(i % 2 == 1);
        // The year advances by one for every 200 persons: person 0 is born in 1500, person 10,000
        // in 1550.
        const int year = 1500 + i / 200;
        PersonEvent* born = person->createNewPersonEvent();
        born->setType(birth);
        born->setDate(QStringLiteral("%1.%2.%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(year));
        PersonEvent* died = person->createNewPersonEvent();
        died->setType(death);
        // Death follows 60 to 89 years after birth, given as a year only.
        died->setDate(QString::number(year + 60 + i % 30));
        people.push_back(person);
    }
    std::vector<Family*> families;
    // Couple k joins persons 2k and 2k + 1, which fits the sexes given above: even numbers are
    // men, odd ones women. With an odd number of persons the last one stays single.
    for (int k = 0; k < persons / 2; ++k) {
        auto* family = dynamic_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(people[size_t(2 * k)], QStringLiteral("man"));
        family->setToOne(people[size_t(2 * k + 1)], QStringLiteral("woman"));
        families.push_back(family);
    }
    // Each couple gets two children. With firstGeneration = 200, persons 200 and 201 go to family
    // 0 (persons 0 and 1), 202 and 203 to family 1. firstGeneration has to be at least 2, or a
    // person would become a child of its own family.
    for (int p = firstGeneration; p < persons; ++p)
        families[size_t(p / 2 - firstGeneration / 2)]->addChildToFamily(people[size_t(p)]);
    const auto error = controller.save();
    check(!error, "save", error);
    check(!controller.close(), "close");
}

// Lays the persons out like a binary heap, so that relatives can be found by index without a
// query. The list is in index order; its pointers belong to the context, and nothing is saved.
QList<Person*> generateHeapPedigree(ManagedObjectContext* context, int persons)
{
    context->setUndoManager(nullptr);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    QList<Person*> people;
    people.reserve(persons);
    for (int i = 0; i < persons; ++i) {
        auto* person = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        person->setFirstName(QStringLiteral("Given %1").arg(i % 997));
        person->setLastName(QStringLiteral("Family %1").arg(i % 4049));
        // Fathers sit at odd places, mothers at even ones (person 0 is a son).
        person->setIsFemale(i > 0 && i % 2 == 0);
        PersonEvent* born = person->createNewPersonEvent();
        born->setType(birth);
        // The whole part of log2(i + 1) is the generation: person 0 gives 0 and the year 2000,
        // persons 1 and 2 give 1 and 1975, persons 3 to 6 give 2 and 1950.
        born->setDate(QString::number(2000 - 25 * int(std::log2(double(i + 1)))));
        people.append(person);
    }
    // Runs as long as the father exists. The mother can be missing in the last family: with 10,000
    // persons, person 4,999 has father 9,999, but 10,000 would lie outside the list.
    for (int i = 0; 2 * i + 1 < persons; ++i) {
        auto* family = dynamic_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(people[2 * i + 1], QStringLiteral("man"));
        if (2 * i + 2 < persons)
            family->setToOne(people[2 * i + 2], QStringLiteral("woman"));
        family->addChildToFamily(people[i]);
    }
    context->processPendingChanges();
    return people;
}

// Adds to a saved package what an export has to cope with and saves it again. The choices depend
// only on a person's position in the sorted list.
void addPlacesSourcesPicturesAndCharts(CoreDataPackageController& controller, const QSize& pictureSize, int savedCharts)
{
    ManagedObjectContext* context = controller.managedObjectContext();
    QList<ManagedObject*> persons = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    // The fetch asks for no order, so the persons are sorted by key; otherwise the same index
    // could mean another person in the next run.
    std::sort(persons.begin(), persons.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey() < b->primaryKey(); });
    static const char* const towns[] = {"Hamburg", "Bremen", "Kiel", "Lübeck", "Rostock", "Hannover", "Celle", "Verden"};
    std::vector<Source*> sources;
    // One source per 50 persons, but at least one, since the size of this list is used as a
    // divisor below.
    for (int i = 0; i < std::max<qsizetype>(1, persons.size() / 50); ++i) {
        auto* source = dynamic_cast<Source*>(context->insertNewObjectForEntityForName(QStringLiteral("Source")));
        source->setValue(QStringLiteral("Parish register %1").arg(i), QStringLiteral("title"));
        source->setValue(QStringLiteral("%1-%2").arg(1500 + i).arg(1600 + i), QStringLiteral("date"));
        sources.push_back(source);
    }
    // The picture is encoded once and the same bytes are given to every portrait, so that JPEG
    // encoding does not dominate the preparation.
    QByteArray pictureData;
    {
        QImage image(pictureSize, QImage::Format_RGB32);
        image.fill(QColor(200, 180, 150));
        QPainter painter(&image);
        painter.setBrush(QColor(90, 60, 40));
        painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(pictureSize)).adjusted(pictureSize.width() / 4.0, pictureSize.height() / 6.0,
                                                                              -pictureSize.width() / 4.0, -pictureSize.height() / 6.0));
        // Painting has to be finished before the image is read for saving.
        painter.end();
        QBuffer buffer(&pictureData);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
    }
    for (qsizetype i = 0; i < persons.size(); ++i) {
        auto* person = static_cast<Person*>(persons.at(i));
        // Successive events of a person get successive towns: the first person's go to Hamburg and
        // Bremen. The divisor 8 has to equal the number of towns in the table.
        const QList<PersonEvent*> events = person->events();
        for (qsizetype e = 0; e < events.size(); ++e)
            events.at(e)->setPlace(QString::fromUtf8(towns[(i + e) % 8]));
        // Every tenth person cites a source, in turn. With 10,000 persons there are 200 sources
        // and 1,000 citations, so source 0 is cited by persons 0, 2,000, 4,000, 6,000 and 8,000.
        if (i % 10 == 0) {
            auto* relation = context->insertNewObjectForEntityForName(QStringLiteral("SourceRelation"));
            relation->setToOne(sources[size_t(i / 10) % sources.size()], QStringLiteral("source"));
            relation->setToOne(person, QStringLiteral("sourceContainer"));
        }
        if (i % 20 == 0) {
            MediaPicture* picture = person->createNewMediaPicture();
            check(picture && picture->setPictureData(pictureData), "add picture");
            picture->setTitle(QStringLiteral("Portrait %1").arg(i));
        }
    }
    // These charts hold a title and no more.
    for (int i = 0; i < savedCharts; ++i) {
        auto* chart = context->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
        chart->setValue(QStringLiteral("Chart %1").arg(i), QStringLiteral("title"));
    }
    const auto error = controller.save();
    check(!error, "save", error);
}

// Gives every event of every person one of the generated places, whatever its type, and saves the
// package. places has to be at least 1.
void addCoordinatePlacesToBirthsAndDeaths(CoreDataPackageController& controller, int places)
{
    ManagedObjectContext* context = controller.managedObjectContext();
    // A fixed seed, and one fixed order of drawing: first all coordinates, then one start place
    // for each person.
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> latitude(-60.0, 70.0);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0);
    std::vector<Place*> all;
    all.reserve(size_t(places));
    for (int i = 0; i < places; ++i) {
        Place* place = Place::createPlaceForPlaceName(QStringLiteral("Town %1").arg(i), QString(), QString(), context);
        Coordinate* coordinate = place->createCoordinate();
        coordinate->setLatitude(latitude(random));
        coordinate->setLongitude(longitude(random));
        all.push_back(place);
    }
    QList<ManagedObject*> persons = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    // Sorted so that each person meets the same random number in every run.
    std::sort(persons.begin(), persons.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey() < b->primaryKey(); });
    std::uniform_int_distribution<int> pick(0, places - 1);
    for (ManagedObject* object : persons) {
        const QList<PersonEvent*> events = static_cast<Person*>(object)->events();
        const int first = pick(random);
        // Later events lie seven places further on, wrapping at the end: with 100 places and a
        // start at 98 the second event goes to place 5. One draw per person is enough for this.
        for (qsizetype e = 0; e < events.size(); ++e)
            events.at(e)->setAssignedPlace(all[size_t((first + e * 7) % places)]);
    }
    const auto error = controller.save();
    check(!error, "save", error);
}

// The generating controller is gone before the new one opens the package, so the caller starts
// from what is on disk. The printed time ends before the reopening.
std::unique_ptr<CoreDataPackageController> generateAndReopenFamilyPackage(const QString& folder, int persons,
                                                                          int firstGeneration)
{
    const QUrl url = QUrl::fromLocalFile(folder + QStringLiteral("/family.gnrpkg"));
    QElapsedTimer timer;
    timer.start();
    generateFamilyPackage(url, persons, firstGeneration);
    std::printf("generated %d persons, %d families in %.1f s\n", persons, persons / 2, seconds(timer));
    auto controller = std::make_unique<CoreDataPackageController>(url);
    check(!controller->open(), "reopen");
    controller->managedObjectContext()->setUndoManager(nullptr);
    return controller;
}

std::unique_ptr<CoreDataPackageController> generateAndReopenNetworkPackage(const QString& folder, int persons, int founders,
                                                                           const NetworkOptions& options)
{
    const QUrl url = QUrl::fromLocalFile(folder + QStringLiteral("/family.gnrpkg"));
    QElapsedTimer timer;
    timer.start();
    {
        // The block ends the life of this controller before the same package is opened again
        // below.
        CoreDataPackageController controller(url);
        check(!controller.open(), "open new package");
        ManagedObjectContext* context = controller.managedObjectContext();
        context->setUndoManager(nullptr);
        generateRealisticFamilyNetwork(context, persons, founders, options);
        Error error;
        // The error object is handed over in any case, but check() reads it only if the save
        // failed.
        check(context->save(&error), "save the family network", error);
    }
    std::printf("generated and saved the network in %.1f s\n", seconds(timer));
    auto controller = std::make_unique<CoreDataPackageController>(url);
    check(!controller->open(), "reopen");
    controller->managedObjectContext()->setUndoManager(nullptr);
    return controller;
}

// Works in three rounds on one package: generate, reopen to add places, sources and pictures,
// reopen for the caller. The middle round has a block of its own, so that its controller is closed
// and destroyed before the last one opens.
std::unique_ptr<CoreDataPackageController> generateAndReopenPublishingPackage(const QString& folder, int persons,
                                                                              int firstGeneration)
{
    const QUrl url = QUrl::fromLocalFile(folder + QStringLiteral("/family.gnrpkg"));
    QElapsedTimer timer;
    timer.start();
    generateFamilyPackage(url, persons, firstGeneration);
    {
        CoreDataPackageController controller(url);
        check(!controller.open(), "reopen to add places, sources and pictures");
        ManagedObjectContext* context = controller.managedObjectContext();
        context->setUndoManager(nullptr);
        const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
        FetchRequest request(QStringLiteral("Person"));
        // Every person is touched below, so they are fetched with their values at once and not
        // loaded one at a time.
        request.setReturnsObjectsAsFaults(false);
        const QList<ManagedObject*> people = context->executeFetchRequest(request);
        std::vector<Place*> places;
        // At least one place and one source are made even for tiny packages, because both list
        // sizes serve as divisors below.
        for (int i = 0; i < std::max(1, persons / 50); ++i)
            places.push_back(Place::createPlaceForPlaceName(QStringLiteral("Town %1").arg(i),
                                                            QStringLiteral("State %1").arg(i % 40),
                                                            QStringLiteral("Country %1").arg(i % 7), context));
        std::vector<Source*> sources;
        for (int i = 0; i < std::max(1, persons / 20); ++i) {
            auto* source = dynamic_cast<Source*>(context->insertNewObjectForEntityForName(QStringLiteral("Source")));
            source->setValue(QStringLiteral("Parish register %1").arg(i), QStringLiteral("title"));
            source->setValue(QString::number(1600 + i % 300), QStringLiteral("date"));
            source->setValue(QStringLiteral("Archive %1").arg(i % 30), QStringLiteral("agency"));
            sources.push_back(source);
        }
        QImage image(64, 48, QImage::Format_RGB32);
        for (qsizetype i = 0; i < people.size(); ++i) {
            auto* person = dynamic_cast<Person*>(people[i]);
            if (!person)
                continue;
            // A person without a birth event simply gets no place.
            if (PersonEvent* born = person->firstEventOfType(birth))
                born->setToOne(places[size_t(i) % places.size()], QStringLiteral("assignedPlace"));
            // Twenty persons in a row share a source. With 10,000 persons there are 500 sources,
            // and persons 0 to 19 go to the first.
            sources[size_t(i / 20) % sources.size()]->addObjectToSource(person);
            if (i % 100 == 0) {
                // One image is refilled for every hundredth person. The remainder keeps the hue in
                // Qt's range of 0 to 359: person 400 gets hue 40.
                image.fill(QColor::fromHsv(int(i % 360), 160, 200));
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                MediaPicture* picture = person->createNewMediaPicture();
                picture->setPictureData(png);
                picture->setTitle(QStringLiteral("Portrait %1").arg(i));
            }
        }
        const auto error = controller.save();
        check(!error, "save places, sources and pictures", error);
        check(!controller.close(), "close");
    }
    std::printf("generated %d persons with places, sources and pictures in %.1f s\n", persons, seconds(timer));
    auto controller = std::make_unique<CoreDataPackageController>(url);
    check(!controller->open(), "reopen");
    controller->managedObjectContext()->setUndoManager(nullptr);
    return controller;
}

// Runs the event loop until ready() holds or the time is up. The condition is tested first, so one
// that already holds gives true even with a timeout of 0. ready() is called again after each round
// of events and should be cheap.
bool waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // WaitForMoreEvents sleeps until something arrives. This timer wakes the loop every 2 ms, so
    // that the condition and the timeout are checked even if nothing else happens.
    QTimer wake;
    wake.start(2);
    while (!ready()) {
        // The clock is looked at between rounds only, so a long event handler can carry the wait
        // past the timeout.
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One figure per line behind a fixed first word, so that a script can pick these lines out of the
// other output. A name without blanks keeps the line at three fields.
void printFigure(const char* name, double value)
{
    std::printf("FIGURE %s %.3f\n", name, value);
    std::fflush(stdout);
}

} // namespace BenchSupport
