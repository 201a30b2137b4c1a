/*
 * Reads persons, families, events, places and to-dos through their model keys and derives the
 * texts, dates and ages that reports print. Nearly everything rests on stringValue and dateValue,
 * which turn a missing record or value into a null string or an invalid date, so the functions can
 * be chained without checks between them. Birth and death dates come from cached values on the
 * person, while places are reached through the person's events. Nothing here changes a record.
 */
#include "reports/ReportRecords_p.h"

#include "model/Date_Additions.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"

#include <QStringList>

namespace ReportRecords {

namespace {

// Climbs from the object's entity through its superentities, so a record of a derived entity
// matches too. A null object matches nothing.
bool isKindOf(const ManagedObject* object, const QString& entityName)
{
    for (const EntityDescription* e = object ? object->entity() : nullptr; e; e = e->superentity()) {
        if (e->name() == entityName)
            return true;
    }
    return false;
}

// The entity class of a record answers derived keys itself once it is registered.
bool hasEntityClass(const ManagedObject* object)
{
    return object && ManagedObject::isClassRegistered(object->entity()->name());
}

ManagedObject* firstPersonEvent(const ManagedObject* person, const QString& key)
{
    if (!person)
        return nullptr;
    // Events store their type as a number, so the key is translated once before the search. The
    // first match in the order toMany returns wins, whatever its date.
    const int type = PersonEvent::eventTypeForKey(key);
    const QList<ManagedObject*> events = person->toMany(QStringLiteral("events"));
    for (ManagedObject* event : events) {
        if (event->value(QStringLiteral("type")).toInt() == type)
            return event;
    }
    return nullptr;
}

} // namespace

QString stringValue(const ManagedObject* object, const QString& key)
{
    if (!object)
        return {};
    const QVariant value = object->value(key);
    // A missing value stays a null string, which fullName and fullNameWithBirthDateIfAvailable
    // tell apart from an empty one by isNull().
    return value.isValid() ? value.toString() : QString();
}

QDateTime dateValue(const ManagedObject* object, const QString& key)
{
    if (!object)
        return {};
    return object->value(key).toDateTime();
}

QString fullName(const ManagedObject* person)
{
    const QString cached = stringValue(person, QStringLiteral("cached_fullName"));
    // Only a null name, which a null person also gives, falls back to the localized text for
    // unnamed persons. A stored empty name is returned as it is.
    if (!cached.isNull())
        return cached;
    return StringTables::localizedString(QStringLiteral("_Common_UnnamedPerson"), QStringLiteral("Common"),
                                         QStringLiteral("GenorraCore"));
}

QString fullNameWithBirthDateIfAvailable(const ManagedObject* person)
{
    const QString date = birthDate(person);
    if (date.isNull())
        return fullName(person);
    // The multi-argument arg() fills both places in one pass, so a percent sequence inside the
    // name is not replaced by the date.
    return QStringLiteral("%1 (%2)").arg(fullName(person), date);
}

QString birthDate(const ManagedObject* person)
{
    return stringValue(person, QStringLiteral("cached_birthDate"));
}

QDateTime birthDateAsDate(const ManagedObject* person)
{
    return dateValue(person, QStringLiteral("cached_birthDateAsDate"));
}

QString deathDate(const ManagedObject* person)
{
    return stringValue(person, QStringLiteral("cached_deathDate"));
}

QDateTime deathDateAsDate(const ManagedObject* person)
{
    return dateValue(person, QStringLiteral("cached_deathDateAsDate"));
}

QString birthPlace(const ManagedObject* person)
{
    ManagedObject* event = firstPersonEvent(person, QStringLiteral("_PersonEvent_Birth"));
    // Only the place's own "place" text, where birthLocation adds state and country. An event
    // without an assigned place gives a null string, as stringValue accepts null.
    return event ? stringValue(event->toOne(QStringLiteral("assignedPlace")), QStringLiteral("place")) : QString();
}

QString birthLocation(const ManagedObject* person)
{
    return locationString(firstPersonEvent(person, QStringLiteral("_PersonEvent_Birth")));
}

QString deathPlace(const ManagedObject* person)
{
    ManagedObject* event = firstPersonEvent(person, QStringLiteral("_PersonEvent_Death"));
    return event ? stringValue(event->toOne(QStringLiteral("assignedPlace")), QStringLiteral("place")) : QString();
}

QString deathLocation(const ManagedObject* person)
{
    return locationString(firstPersonEvent(person, QStringLiteral("_PersonEvent_Death")));
}

QList<ManagedObject*> familiesWithPersonAsParent(const ManagedObject* person)
{
    if (!person)
        return {};
    // Families as man come first, then those as woman, and duplicates are not removed.
    return person->toMany(QStringLiteral("familiesAsMan")) + person->toMany(QStringLiteral("familiesAsWoman"));
}

QList<ManagedObject*> familiesWithPersonAsChild(const ManagedObject* person)
{
    QList<ManagedObject*> families;
    if (!person)
        return families;
    for (ManagedObject* relation : person->toMany(QStringLiteral("childRelations"))) {
        // A relation that has no family is skipped, so the list holds no null entries.
        if (ManagedObject* family = relation->toOne(QStringLiteral("family")))
            families << family;
    }
    return families;
}

ManagedObject* findFirstFamilyEventOfType(const ManagedObject* person, int type)
{
    ManagedObject* candidate = nullptr;
    QDateTime candidateDate;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (ManagedObject* family : familiesWithPersonAsParent(person)) {
        for (ManagedObject* event : family->toMany(QStringLiteral("events"))) {
            if (event->value(QStringLiteral("type")).toInt() != type)
                continue;
            const QDateTime date = dateValue(event, QStringLiteral("cached_dateAsDate"));
            // The first match is always taken, and an undated candidate gives way to the next
            // match. A dated one yields only to an earlier date, with an undated event counting as
            // now. For 1920, undated and 1905 in turn, 1920 survives the undated event and then
            // loses to 1905. Equal dates keep the first.
            if (!candidate || !candidateDate.isValid() || candidateDate > (date.isValid() ? date : now)) {
                candidate = event;
                candidateDate = date;
            }
        }
    }
    return candidate;
}

double getPersonsAge(const ManagedObject* person, bool* capped)
{
    if (capped)
        *capped = false;
    const QDateTime birth = birthDateAsDate(person);
    if (!birth.isValid())
        return -1;
    const QDateTime death = deathDateAsDate(person);
    const bool untilNow = !death.isValid();
    const QDateTime end = untilNow ? QDateTime::currentDateTimeUtc() : death;
    double age = DateAdditions::yearsAfterDate(birth, end);
    const QVariant maxSetting = UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("maxPersonAge"));
    // Without a stored setting the limit is 90 years. A setting of 0 or less turns it off.
    const double max = maxSetting.isValid() ? maxSetting.toDouble() : 90.0;
    // Only an age counted up to now is limited. With a limit of 90, someone who died at 97 stays
    // 97, while someone born 120 years ago without a valid death date gets 90 and sets capped.
    if (max > 0 && age > max && untilNow) {
        age = max;
        if (capped)
            *capped = true;
    }
    return age;
}

bool isLiving(const ManagedObject* person)
{
    // Any death text counts as dead, even one without a valid date.
    if (deathDateAsDate(person).isValid() || !deathDate(person).isEmpty())
        return false;
    bool capped = false;
    (void)getPersonsAge(person, &capped);
    // Without a death entry, a person counts as living until the age limit is exceeded. Someone
    // with no birth date is never capped and so counts as living.
    return !capped;
}

double birthdaySorting(const ManagedObject* person)
{
    const QDateTime birth = birthDateAsDate(person);
    if (!birth.isValid())
        return 0.0;
    // Sorts by month, then day, then year. 12 May 1890 gives 5 + 0.3871 + 0.0189 = 5.406. One day
    // weighs about 0.032 and the year 2000 only 0.02, so the year decides only between equal days.
    return DateAdditions::month(birth) + DateAdditions::day(birth) / 31.0 + DateAdditions::yearOfCommonEra(birth) / 100000.0;
}

ManagedObject* firstEventOfType(const ManagedObject* family, int type)
{
    if (!family)
        return nullptr;
    for (ManagedObject* event : family->toMany(QStringLiteral("events"))) {
        if (event->value(QStringLiteral("type")).toInt() == type)
            return event;
    }
    return nullptr;
}

QString marriageLocation(const ManagedObject* family)
{
    return locationString(firstEventOfType(family, marriageEventType()));
}

int marriageEventType()
{
    return FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
}

bool isFamilyEvent(const ManagedObject* event)
{
    return isKindOf(event, QStringLiteral("FamilyEvent"));
}

QString eventKey(const ManagedObject* event)
{
    if (!event)
        return {};
    const int type = event->value(QStringLiteral("type")).toInt();
    // Person and family events translate type numbers through separate tables, so the entity has
    // to choose the table. Whatever is not a family event is read as a person event.
    return isFamilyEvent(event) ? FamilyEvent::eventKeyForType(type) : PersonEvent::eventKeyForType(type);
}

QString localizedEventTypeString(const ManagedObject* event)
{
    return Event::localizedStringForEventKey(eventKey(event));
}

QString locationString(const ManagedObject* eventOrPlace)
{
    if (!eventOrPlace)
        return {};
    const ManagedObject* place = eventOrPlace;
    // A place is used directly; any other record is taken as an event and its assigned place is
    // followed.
    if (!isKindOf(eventOrPlace, QStringLiteral("Place"))) {
        place = eventOrPlace->toOne(QStringLiteral("assignedPlace"));
        if (!place)
            return {};
    }
    QStringList parts;
    for (const QString& key : {QStringLiteral("place"), QStringLiteral("state"), QStringLiteral("country")}) {
        // Blank parts are left out along with their separator: "Bergen", a state of spaces and
        // "Norway" give "Bergen, Norway".
        const QString part = stringValue(place, key).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", "));
}

QString localizedToDoValue(const ManagedObject* toDo, const QString& key)
{
    if (!toDo)
        return {};
    // Only these three keys have a derived counterpart. For another key, derived.value() returns
    // an empty string as the key to read.
    static const QHash<QString, QString> derived{{QStringLiteral("type"), QStringLiteral("localizedToDoType")},
                                                 {QStringLiteral("status"), QStringLiteral("localizedToDoStatus")},
                                                 {QStringLiteral("priority"), QStringLiteral("localizedToDoPriority")}};
    if (hasEntityClass(toDo))
        return stringValue(toDo, derived.value(key));
    // Without a registered class there is no localized text, so the stored number itself is shown,
    // such as "2".
    return QString::number(toDo->value(key).toInt());
}

QString objectDescription(const ManagedObject* record)
{
    if (!record)
        return {};
    // The record's own description takes precedence. Without a registered class, persons fall back
    // to their name and other records to their "title" value.
    if (hasEntityClass(record))
        return stringValue(record, QStringLiteral("objectDescription"));
    if (isKindOf(record, QStringLiteral("Person")))
        return fullName(record);
    return stringValue(record, QStringLiteral("title"));
}

} // namespace ReportRecords
