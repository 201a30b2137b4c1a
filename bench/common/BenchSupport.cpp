#include "BenchSupport.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace BenchSupport {

void check(bool ok, const char* what, const std::optional<Error>& error)
{
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, error ? qPrintable(error->toString()) : "");
        std::exit(1);
    }
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void generateFamilyPackage(const QUrl& url, int persons, int firstGeneration)
{
    CoreDataPackageController controller(url);
    check(!controller.open(), "open new package");
    ManagedObjectContext* context = controller.managedObjectContext();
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
        const int year = 1500 + i / 200;
        PersonEvent* born = person->createNewPersonEvent();
        born->setType(birth);
        born->setDate(QStringLiteral("%1.%2.%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(year));
        PersonEvent* died = person->createNewPersonEvent();
        died->setType(death);
        died->setDate(QString::number(year + 60 + i % 30));
        people.push_back(person);
    }
    std::vector<Family*> families;
    for (int k = 0; k < persons / 2; ++k) {
        auto* family = dynamic_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(people[size_t(2 * k)], QStringLiteral("man"));
        family->setToOne(people[size_t(2 * k + 1)], QStringLiteral("woman"));
        families.push_back(family);
    }
    for (int p = firstGeneration; p < persons; ++p)
        families[size_t(p / 2 - firstGeneration / 2)]->addChildToFamily(people[size_t(p)]);
    const auto error = controller.save();
    check(!error, "save", error);
    check(!controller.close(), "close");
}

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

} // namespace BenchSupport
