#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class ManagedObject;

// What the reports read from records, by model key. It keeps the report code on the stored model
// and the rules it defines for derived values (cached dates, location texts, ages), so the
// generators do not depend on how the entity classes are laid out.
namespace ReportRecords {

[[nodiscard]] QString stringValue(const ManagedObject* object, const QString& key);
[[nodiscard]] QDateTime dateValue(const ManagedObject* object, const QString& key);

// Persons
[[nodiscard]] QString fullName(const ManagedObject* person);
[[nodiscard]] QString fullNameWithBirthDateIfAvailable(const ManagedObject* person);
[[nodiscard]] QString birthDate(const ManagedObject* person);
[[nodiscard]] QDateTime birthDateAsDate(const ManagedObject* person);
[[nodiscard]] QString deathDate(const ManagedObject* person);
[[nodiscard]] QDateTime deathDateAsDate(const ManagedObject* person);
// The "place" text and the location text of the first birth (death) event.
[[nodiscard]] QString birthPlace(const ManagedObject* person);
[[nodiscard]] QString birthLocation(const ManagedObject* person);
[[nodiscard]] QString deathPlace(const ManagedObject* person);
[[nodiscard]] QString deathLocation(const ManagedObject* person);
[[nodiscard]] QList<ManagedObject*> familiesWithPersonAsParent(const ManagedObject* person);
[[nodiscard]] QList<ManagedObject*> familiesWithPersonAsChild(const ManagedObject* person);
// The earliest dated family event of `type` of the person's families as parent.
[[nodiscard]] ManagedObject* findFirstFamilyEventOfType(const ManagedObject* person, int type);
// Years from birth to death (or now); -1 without birth date. `capped` tells whether the age was
// limited to "maxPersonAge".
[[nodiscard]] double getPersonsAge(const ManagedObject* person, bool* capped = nullptr);
[[nodiscard]] bool isLiving(const ManagedObject* person);
// Month + day / 31 + year / 100000 of the birth date; 0 without one.
[[nodiscard]] double birthdaySorting(const ManagedObject* person);

// Families
[[nodiscard]] ManagedObject* firstEventOfType(const ManagedObject* family, int type);
[[nodiscard]] QString marriageLocation(const ManagedObject* family);

// Events and places
[[nodiscard]] bool isFamilyEvent(const ManagedObject* event);
[[nodiscard]] QString eventKey(const ManagedObject* event);
[[nodiscard]] QString localizedEventTypeString(const ManagedObject* event);
[[nodiscard]] QString locationString(const ManagedObject* eventOrPlace);
[[nodiscard]] int marriageEventType();

// To-dos and any record
[[nodiscard]] QString localizedToDoValue(const ManagedObject* toDo, const QString& key);
[[nodiscard]] QString objectDescription(const ManagedObject* record);

} // namespace ReportRecords
