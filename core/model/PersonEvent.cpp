/*
 * Events of a person, which also keep the owner's cached birth and death dates current. A change
 * of date, type or owner ends in writeCache(), which stores the text and the parsed moment on the
 * Person and announces the derived keys. The setters lean on each other: setPerson() and setType()
 * call setDate() again with the unchanged text just to refill the cache. The remaining methods
 * derive sort order, age, descriptions and search text.
 */
#include "model/PersonEvent.h"

#include "model/DateParser.h"
#include "model/Date_Additions.h"
#include "model/Person.h"
#include "model/Place.h"
#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

namespace {

const QString kBirth = QStringLiteral("_PersonEvent_Birth");
const QString kDeath = QStringLiteral("_PersonEvent_Death");
const QString kDate = QStringLiteral("date");
const QString kType = QStringLiteral("type");

struct CacheKeys
{
    // The declaration order matters: members are initialized in this order, and the two cached
    // keys are built from date and asDate. The prefix "birth" gives birthDate, birthDateAsDate,
    // cached_birthDate and cached_birthDateAsDate.
    QString date, asDate, cachedDate, cachedAsDate;
    explicit CacheKeys(const QString& prefix)
        : date(prefix + QStringLiteral("Date")), asDate(prefix + QStringLiteral("DateAsDate")),
          cachedDate(QStringLiteral("cached_") + date), cachedAsDate(QStringLiteral("cached_") + asDate)
    {
    }
};

// Writes the person's cached text and moment of one kind, announcing the derived keys.
void writeCache(Person* person, const QString& kind, const QString& text, const QDateTime& parsed)
{
    // Built once: this runs for every birth and death event an import creates.
    static const CacheKeys birth(QStringLiteral("birth"));
    static const CacheKeys death(QStringLiteral("death"));
    // Any kind other than birth is taken as death, so callers must pass one of these two keys.
    const CacheKeys& k = kind == kBirth ? birth : death;
    // The text and the moment are stored independently. A date text that cannot be parsed is still
    // shown, while its moment has no value.
    const QVariant moment = parsed.isValid() ? QVariant(parsed) : QVariant();
    const QVariant shown = RecordSupport::textOrNil(text);
    // Nothing to announce when the cache already holds these values (an import sets the type before the date).
    if (person->modelValue(k.cachedAsDate) == moment && person->modelValue(k.cachedDate) == shown)
        return;
    // Both announcements open before the first write and close after the second, in reverse order,
    // so an observer told here of either derived key reads the new text and the new moment
    // together.
    person->willChangeValueForKey(k.date);
    person->willChangeValueForKey(k.asDate);
    person->setModelValue(moment, k.cachedAsDate);
    person->setModelValue(shown, k.cachedDate);
    person->didChangeValueForKey(k.asDate);
    person->didChangeValueForKey(k.date);
}

} // namespace

Person* PersonEvent::person() const
{
    return dynamic_cast<Person*>(toOne(QStringLiteral("person")));
}

// Storing the unchanged date and type again brings a birth or death into the new owner's cache, so
// the relation has to be set first. With a null person no cache is written.
void PersonEvent::setPerson(Person* newPerson)
{
    setToOne(newPerson, QStringLiteral("person"));
    setDate(date());
    setType(type());
}

QString PersonEvent::eventKey() const
{
    return eventKeyForType(type());
}

QStringList PersonEvent::statusKeysForOwnLDSEvent() const
{
    return statusKeysForLDSEvent(eventKey());
}

void PersonEvent::setDate(const QString& text)
{
    const QString key = eventKey();
    Person* owner = person();
    // The base class stores the text first, because dateAsDate() below must give the moment of the
    // new text.
    Event::setDate(text);
    if (owner && (key == kBirth || key == kDeath))
        writeCache(owner, key, text, dateAsDate());
}

void PersonEvent::setType(int newType)
{
    // The old type and key are read before the change; afterwards nothing tells which cache this
    // event used to fill.
    const int oldType = type();
    const QString oldKey = eventKey();
    Event::setType(newType);
    const QString newKey = eventKey();
    // Fills the cache of the new kind before the old one is cleared. For a change from birth to
    // death, the death cache is written here and the birth cache is emptied in the loop below.
    if (newKey == kBirth || newKey == kDeath)
        setDate(date());
    Person* owner = person();
    for (const QString& kind : {kBirth, kDeath}) {
        if (oldKey != kind || newKey == kind || !owner)
            continue;
        // The first remaining event of the old kind writes the cache again.
        writeCache(owner, kind, QString(), QDateTime());
        // Setting the same type again makes the other event store its date, which refills the
        // cache. Its old and new keys are equal, so it skips this loop and the recursion ends
        // there. This event already has its new type and is not picked.
        if (PersonEvent* other = owner->firstEventOfType(oldType))
            other->setType(oldType);
    }
}

// The kind gives the base and the date a small shift, about one unit per decade from 2001. A death
// in 1901 sorts near 890, still far behind a birth near 90. An event without a valid date keeps
// the bare base.
float PersonEvent::naturalSortingOrder() const
{
    const QString key = eventKey();
    float base = 500.0f;
    if (key == kBirth)
        base = 100.0f;
    else if (key == QLatin1String("_PersonEvent_Christening"))
        base = 200.0f;
    else if (key == kDeath)
        base = 900.0f;
    else if (key == QLatin1String("_PersonEvent_Burial"))
        base = 910.0f;
    const QDateTime moment = dateAsDate();
    return moment.isValid() ? base + RecordSupport::decadesSince2001(moment) : base;
}

// Returns -1 when there is no owner or when either date is missing or unreadable;
// ageOfPersonAtEventString() turns any negative age into a null string.
float PersonEvent::ageOfPersonAtEvent() const
{
    const Person* owner = person();
    const QDateTime birth = owner ? owner->birthDateAsDate() : QDateTime();
    const QDateTime moment = dateAsDate();
    if (!birth.isValid() || !moment.isValid())
        return -1.0f;
    return float(DateAdditions::yearsAfterDate(birth, moment));
}

QString PersonEvent::ageOfPersonAtEventString() const
{
    const float age = ageOfPersonAtEvent();
    // One decimal with a point in every locale: 34.52 becomes "34.5", and an age of 0 is shown as
    // "0.0".
    return age < 0 ? QString() : QString::asprintf("%.1f", double(age));
}

QSet<QString> PersonEvent::syncedToOneRelationNames() const
{
    return Event::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("person")};
}

QSet<QString> PersonEvent::requiredAttributesAfterSyncing() const
{
    return Event::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("person")};
}

QStringList PersonEvent::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("ageOfPersonAtEvent"))
        return {kDate};
    if (key == QLatin1String("ageOfPersonAtEventString"))
        return {QStringLiteral("ageOfPersonAtEvent"), kDate};
    return Event::keyPathsForValuesAffectingValueForKey(key);
}

bool PersonEvent::isEmpty() const
{
    // A death event without date or place still says that the person has died, so it never counts
    // as empty.
    if (eventKey() == kDeath)
        return false;
    return Event::isEmpty();
}

QString PersonEvent::objectDescription() const
{
    const Person* owner = person();
    QString text = Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_PersonEvent"), QStringLiteral("ObjectDescriptions")),
        localizedEventTypeString(), owner ? owner->fullName() : QString());
    const QString location = locationString();
    // The place is added as a separate localized phrase, and only when there is a location, so the
    // sentence does not end in an unfinished phrase.
    if (!location.isNull()) {
        text += u' ';
        text += Format::stringWithFormat(RecordSupport::coreString(QStringLiteral("_ObjectDescription_PersonEvent_PlaceExtension"),
                                                                   QStringLiteral("ObjectDescriptions")),
                                         location);
    }
    return text;
}

QString PersonEvent::objectIconFileName() const
{
    return QStringLiteral("PersonEvent.png");
}

QString PersonEvent::stringForSearching() const
{
    const Person* owner = person();
    const Place* p = assignedPlace();
    // The three texts go into one arg() call, which fills the places in a single pass. With
    // chained calls, a "%3" inside a person's name would be replaced as well.
    return QStringLiteral("%1 %2 %3").arg(localizedEventTypeString(), owner ? owner->fullName() : QString(),
                                          p ? p->place() : QString());
}

void PersonEvent::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("PersonEvent");
    ManagedObject::registerAccessor(
        c, QStringLiteral("person"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("person")); },
        [](ManagedObject* o, const QVariant& v) {
            // Writing by key goes through setPerson(), so the owner's cache is refreshed as in a
            // direct call. A value that is not a Person becomes null and removes the owner.
            static_cast<PersonEvent*>(o)->setPerson(dynamic_cast<Person*>(ManagedObject::fromVariant(v)));
        });
    getter(c, QStringLiteral("ageOfPersonAtEvent"), &PersonEvent::ageOfPersonAtEvent);
    getter(c, QStringLiteral("ageOfPersonAtEventString"), &PersonEvent::ageOfPersonAtEventString);
}
