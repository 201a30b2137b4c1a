#include "model/Person.h"

#include "model/Date_Additions.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Place.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/RecordSupport_p.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"


namespace {

const QString kBirth = QStringLiteral("_PersonEvent_Birth");
const QString kDeath = QStringLiteral("_PersonEvent_Death");

qint64 maxPersonAge()
{
    return RecordSupport::integerDefault(QStringLiteral("maxPersonAge"));
}

// The day of `date` shifted by `years` (00:00 local time of that day).
QDateTime shiftedByYears(const QDateTime& date, qint64 years)
{
    return QDateTime(date.toLocalTime().date().addYears(int(years)), QTime(0, 0));
}

int coordinateState(const QList<Event*>& events)
{
    int with = 0;
    for (const Event* event : events)
        if (event->hasCoordinate())
            ++with;
    if (with == 0)
        return 0;
    return with == events.size() ? 2 : 1;
}

} // namespace

// ---- Events and facts ----

PersonEvent* Person::createNewPersonEvent()
{
    auto* event = dynamic_cast<PersonEvent*>(managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PersonEvent")));
    if (event)
        event->setPerson(this);
    return event;
}

PersonFact* Person::createNewPersonFact()
{
    auto* fact = dynamic_cast<PersonFact*>(managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PersonFact")));
    if (fact)
        fact->setToOne(this, QStringLiteral("person"));
    return fact;
}

void Person::removePersonEvent(PersonEvent* event)
{
    if (!event)
        return;
    // Moving the event off birth and death first re-derives the cached values.
    event->setType(0);
    managedObjectContext()->deleteObject(event);
}

void Person::removePersonFact(PersonFact* fact)
{
    if (fact)
        managedObjectContext()->deleteObject(fact);
}

QList<PersonEvent*> Person::events() const
{
    return RecordSupport::toManyOf<PersonEvent>(this, QStringLiteral("events"));
}

QList<PersonFact*> Person::facts() const
{
    return RecordSupport::toManyOf<PersonFact>(this, QStringLiteral("facts"));
}

PersonEvent* Person::firstEventOfType(int type) const
{
    for (PersonEvent* event : events())
        if (!event->isDeleted() && event->type() == type)
            return event;
    return nullptr;
}

QList<PersonEvent*> Person::eventsOfType(int type) const
{
    QList<PersonEvent*> result;
    for (PersonEvent* event : events())
        if (event->type() == type)
            result.append(event);
    return result;
}

QList<PersonEvent*> Person::eventsAtPlace(const Place* place) const
{
    QList<PersonEvent*> result;
    for (PersonEvent* event : events())
        if (event->assignedPlace() == place)
            result.append(event);
    return result;
}

Event* Person::findFirstFamilyEventOfType(int type) const
{
    const QDateTime now = RecordSupport::now();
    Event* candidate = nullptr;
    for (Family* family : familiesWithPersonAsParent()) {
        for (FamilyEvent* event : family->events()) {
            if (event->type() != type)
                continue;
            if (!candidate) {
                candidate = event;
                continue;
            }
            const QDateTime candidateDate = candidate->dateAsDate();
            const QDateTime eventDate = event->dateAsDate().isValid() ? event->dateAsDate() : now;
            if (!candidateDate.isValid() || candidateDate > eventDate)
                candidate = event;
        }
    }
    return candidate;
}

int Person::hasEventsWithoutCoordinate() const
{
    QList<Event*> all;
    for (PersonEvent* event : events())
        all.append(event);
    return coordinateState(all);
}

QImage Person::hasCoordinatesImage() const
{
    switch (hasEventsWithoutCoordinate()) {
    case 2:
        return RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateIcon.png"));
    case 1:
        return RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateLightIcon.png"));
    default:
        return {};
    }
}

// ---- DirectEventProperties ----

QString Person::birthDate() const
{
    return modelValue(QStringLiteral("cached_birthDate")).toString();
}

QDateTime Person::birthDateAsDate() const
{
    return modelValue(QStringLiteral("cached_birthDateAsDate")).toDateTime();
}

QString Person::deathDate() const
{
    return modelValue(QStringLiteral("cached_deathDate")).toString();
}

QDateTime Person::deathDateAsDate() const
{
    return modelValue(QStringLiteral("cached_deathDateAsDate")).toDateTime();
}

PersonEvent* Person::firstEventWithKey(const QString& key) const
{
    return firstEventOfType(PersonEvent::eventTypeForKey(key));
}

QString Person::birthPlace() const
{
    const PersonEvent* event = firstEventWithKey(kBirth);
    return event ? event->place() : QString();
}

QString Person::deathPlace() const
{
    const PersonEvent* event = firstEventWithKey(kDeath);
    return event ? event->place() : QString();
}

QString Person::birthLocation() const
{
    const PersonEvent* event = firstEventWithKey(kBirth);
    return event ? event->locationString() : QString();
}

QString Person::deathLocation() const
{
    const PersonEvent* event = firstEventWithKey(kDeath);
    return event ? event->locationString() : QString();
}

void Person::setDirectEventValue(const QString& eventKey, const QString& value, DirectEventValue kind)
{
    PersonEvent* event = firstEventWithKey(eventKey);
    if (!event) {
        if (value.isEmpty())
            return;
        event = createNewPersonEvent();
        if (!event)
            return;
        event->setType(PersonEvent::eventTypeForKey(eventKey));
    } else if (event->isEmpty() && value.isEmpty()) {
        removePersonEvent(event);
        return;
    }
    if (kind == DirectEventValue::Date)
        event->setDate(value);
    else if (kind == DirectEventValue::PlaceName)
        event->setPlace(value);
    else
        event->setPlaceComponentsFromCommaSeparatedString(value);
}

void Person::setBirthDate(const QString& date)
{
    setDirectEventValue(kBirth, date, DirectEventValue::Date);
}

void Person::setBirthPlace(const QString& place)
{
    setDirectEventValue(kBirth, place, DirectEventValue::PlaceName);
}

void Person::setBirthLocation(const QString& location)
{
    setDirectEventValue(kBirth, location, DirectEventValue::Location);
}

void Person::setDeathDate(const QString& date)
{
    setDirectEventValue(kDeath, date, DirectEventValue::Date);
}

void Person::setDeathPlace(const QString& place)
{
    setDirectEventValue(kDeath, place, DirectEventValue::PlaceName);
}

void Person::setDeathLocation(const QString& location)
{
    setDirectEventValue(kDeath, location, DirectEventValue::Location);
}

QDateTime Person::projectedBirthDateAsDate(bool* projected) const
{
    const QDateTime birth = birthDateAsDate();
    if (birth.isValid()) {
        if (projected)
            *projected = false;
        return birth;
    }
    const QDateTime death = deathDateAsDate();
    if (!death.isValid())
        return {};
    if (projected)
        *projected = true;
    return shiftedByYears(death, -maxPersonAge());
}

QDateTime Person::projectedDeathDateAsDate(bool* projected) const
{
    const QDateTime death = deathDateAsDate();
    if (death.isValid()) {
        if (projected)
            *projected = false;
        return death;
    }
    const QDateTime birth = birthDateAsDate();
    if (!birth.isValid())
        return {};
    if (projected)
        *projected = true;
    return shiftedByYears(birth, maxPersonAge());
}

// ---- Age ----

double Person::getPersonsAge(bool* capped) const
{
    if (capped)
        *capped = false;
    const QDateTime birth = birthDateAsDate();
    if (!birth.isValid())
        return -1;
    const QDateTime death = deathDateAsDate();
    const bool untilNow = !death.isValid();
    const QDateTime end = untilNow ? RecordSupport::now() : death;
    double age = DateAdditions::yearsAfterDate(birth, end);
    const double max = double(maxPersonAge());
    if (max > 0 && age > max && untilNow) {
        age = max;
        if (capped)
            *capped = true;
    }
    return age;
}

double Person::getPersonAgeIfBirthAndDeathEventPresent() const
{
    bool capped = false;
    const double age = getPersonsAge(&capped);
    return capped ? -1 : age;
}

double Person::ageAtDate(const QDateTime& date) const
{
    const QDateTime birth = birthDateAsDate();
    if (!birth.isValid() || !date.isValid())
        return -1;
    return DateAdditions::yearsAfterDate(birth, date);
}

double Person::ageAtEvent(const Event* event) const
{
    if (!event)
        return -1;
    return ageAtDate(event->dateAsDate());
}

bool Person::isLiving() const
{
    if (deathDateAsDate().isValid())
        return false;
    bool capped = false;
    (void)getPersonsAge(&capped);
    return !capped;
}
