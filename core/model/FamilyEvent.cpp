/*
 * Keeps a couple's events consistent with the derived data on their family. Changes of date, type
 * or owner all pass through setDate(), which runs the base setter and then, for a marriage, copies
 * the date into the family's cached marriage fields. It also announces that the family's married
 * and divorced states may have changed. The remaining methods supply sorting, syncing, description
 * and search data, and the registered accessor sends generic writes of "family" through the same
 * setter.
 */
#include "model/FamilyEvent.h"

#include "model/Family.h"
#include "model/Place.h"
#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

namespace {

const QString kMarriage = QStringLiteral("_FamilyEvent_Marriage");
const QString kDate = QStringLiteral("date");
const QString kType = QStringLiteral("type");
const QString kIsMarried = QStringLiteral("isMarried");
const QString kIsDivorced = QStringLiteral("isDivorced");

// Writes under the "cached_" keys but announces the public keys, so observers of "marriageDate"
// and "marriageDateAsDate" are told. An invalid date is stored as a null variant, which is how
// setType() clears the cache.
void writeMarriageCache(Family* family, const QString& text, const QDateTime& parsed)
{
    family->willChangeValueForKey(QStringLiteral("marriageDate"));
    family->willChangeValueForKey(QStringLiteral("marriageDateAsDate"));
    family->setModelValue(parsed.isValid() ? QVariant(parsed) : QVariant(), QStringLiteral("cached_marriageDateAsDate"));
    family->setModelValue(RecordSupport::textOrNil(text), QStringLiteral("cached_marriageDate"));
    family->didChangeValueForKey(QStringLiteral("marriageDateAsDate"));
    family->didChangeValueForKey(QStringLiteral("marriageDate"));
}

} // namespace

Family* FamilyEvent::family() const
{
    return dynamic_cast<Family*>(toOne(QStringLiteral("family")));
}

// Setting the same date again after the relation has changed makes setDate() write the marriage
// cache of the new family. With a null family, setDate() finds no owner and only runs the base
// setter.
void FamilyEvent::setFamily(Family* newFamily)
{
    setToOne(newFamily, QStringLiteral("family"));
    if (eventKey() == kMarriage)
        setDate(date());
}

QString FamilyEvent::eventKey() const
{
    return eventKeyForType(type());
}

QStringList FamilyEvent::statusKeysForOwnLDSEvent() const
{
    return statusKeysForLDSEvent(eventKey());
}

void FamilyEvent::setDate(const QString& text)
{
    Family* owner = family();
    // Both states follow the events' types and dates (setType passes through here too).
    if (owner) {
        owner->willChangeValueForKey(kIsMarried);
        owner->willChangeValueForKey(kIsDivorced);
    }
    // Must come before dateAsDate() is read below, so that the cache gets the date belonging to
    // the new text.
    Event::setDate(text);
    if (owner && eventKey() == kMarriage)
        writeMarriageCache(owner, text, dateAsDate());
    if (owner) {
        owner->didChangeValueForKey(kIsMarried);
        owner->didChangeValueForKey(kIsDivorced);
    }
}

void FamilyEvent::setType(int newType)
{
    // The old type and key are read before the base setter overwrites them; afterwards nothing
    // would tell that this event was a marriage.
    const int oldType = type();
    const bool wasMarriage = eventKey() == kMarriage;
    Event::setType(newType);
    setDate(date());
    Family* owner = family();
    // Example: with two marriages, changing the first from type 0 to 1 empties the cache, then
    // firstEventOfType(0) finds the other one. Setting that one to its own type 0 runs its
    // setDate() and refills the cache; it stays a marriage, so this branch is not entered again.
    if (wasMarriage && eventKey() != kMarriage && owner) {
        // The first remaining marriage writes the cache again.
        writeMarriageCache(owner, QString(), QDateTime());
        if (FamilyEvent* other = owner->firstEventOfType(oldType))
            other->setType(oldType);
    }
}

float FamilyEvent::naturalSortingOrder() const
{
    // The extra 0.001 puts a divorce just above a marriage of the same date, or when neither has a
    // date. If the decades helper gives -1, they get 499.0 and 499.001.
    const float base = eventKey() == QLatin1String("_FamilyEvent_Divorced") ? 500.001f : 500.0f;
    const QDateTime moment = dateAsDate();
    return moment.isValid() ? base + RecordSupport::decadesSince2001(moment) : base;
}

QSet<QString> FamilyEvent::syncedToOneRelationNames() const
{
    return Event::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("family")};
}

QSet<QString> FamilyEvent::requiredAttributesAfterSyncing() const
{
    return Event::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("family")};
}

QString FamilyEvent::objectDescription() const
{
    const Family* owner = family();
    QString text = Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_FamilyEvent"), QStringLiteral("ObjectDescriptions")),
        localizedEventTypeString(), owner ? owner->familyName() : QString());
    const QString location = locationString();
    // Tests for null, not empty: an empty but non-null location still adds the place extension.
    if (!location.isNull())
        text += Format::stringWithFormat(RecordSupport::coreString(QStringLiteral("_ObjectDescription_FamilyEvent_PlaceExtension"),
                                                                   QStringLiteral("ObjectDescriptions")),
                                         location);
    return text;
}

QString FamilyEvent::objectIconFileName() const
{
    return QStringLiteral("FamilyEvent.png");
}

QString FamilyEvent::stringForSearching() const
{
    const Family* owner = family();
    const Place* p = assignedPlace();
    // The multi-argument arg() fills all places in one pass, so a "%1" inside a name is not
    // replaced again.
    return QStringLiteral("%1 %2 %3").arg(localizedEventTypeString(), owner ? owner->familyName() : QString(),
                                          p ? p->place() : QString());
}

void FamilyEvent::registerAccessors()
{
    ManagedObject::registerAccessor(
        QStringLiteral("FamilyEvent"), QStringLiteral("family"),
        [](const ManagedObject* o) { return o->modelValue(QStringLiteral("family")); },
        [](ManagedObject* o, const QVariant& v) {
            // Going through setFamily() keeps the marriage cache in step; a variant that holds no
            // Family becomes null and clears the relation.
            static_cast<FamilyEvent*>(o)->setFamily(dynamic_cast<Family*>(ManagedObject::fromVariant(v)));
        });
}
