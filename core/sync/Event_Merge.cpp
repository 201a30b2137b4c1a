/*
 * Compares, merges and describes events and facts during a synchronisation, and decides afterwards
 * which of them are superfluous. A merge folds another object into the receiver, asking the
 * delegate where the two disagree, and deletes that other object as its last step; a false on the
 * way ends it before the deletion. The classes for persons and families add the owner to what
 * Event and Fact compare, and look for twins or rivals on the same owner once syncing is done.
 * Conflict descriptions run through the owner where it may be shown, so the user sees the entry in
 * its surroundings.
 */
#include "model/Event.h"
#include "model/Fact.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"

#include "sync/SyncMergeSupport_p.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/Predicate.h"
#include "objectstore/RelationshipDescription.h"

#include <algorithm>
#include <mutex>
#include <optional>

using namespace SyncMerge;

namespace {

// valueForNull goes into the entry only when one was given. An explicit 0 is a valid QVariant and
// is stored, while the default leaves the key out.
QVariantMap similarityEntry(const char* name, const char* type, double weight, const QVariant& valueForNull = {})
{
    QVariantMap entry{{QStringLiteral("attributeName"), QString::fromLatin1(name)},
                      {QStringLiteral("type"), QString::fromLatin1(type)},
                      {QStringLiteral("weight"), weight}};
    if (valueForNull.isValid())
        entry.insert(QStringLiteral("valueForNull"), valueForNull);
    return entry;
}

// Read by Event::hasEqualData. The merge and the twin search below name their attributes
// themselves, so a new text attribute has to be added in those places as well.
const QStringList kEventTexts{QStringLiteral("address"),       QStringLiteral("agency"),
                              QStringLiteral("cause"),         QStringLiteral("date"),
                              QStringLiteral("familySearchID"), QStringLiteral("familySearchVersion"),
                              QStringLiteral("ldsTempleCode"), QStringLiteral("userDescription")};

// The events of the receiver's kind among `owner`'s own that match `format`, in key order; none when the
// owner cannot be asked. Events with an owner are compared with that owner's events only: asking the
// context would test every changed event of the database, once for each event a merge touched.
// `format` compares the type: events of another type are passed over, and when fewer than `needed`
// are left the answer is empty without reading the format.
std::optional<QList<ManagedObject*>> ownerEventsMatching(Event* event, ManagedObject* owner, const QString& ownerKey,
                                                         const QString& format, const QVariantList& arguments,
                                                         qsizetype needed = 1)
{
    // The owner's list of events is reached through the inverse of the event's own link, so the
    // name of that list need not be passed in.
    const RelationshipDescription* toOwner = event->entity()->relationshipNamed(ownerKey);
    const RelationshipDescription* fromOwner = toOwner ? toOwner->inverseRelationship() : nullptr;
    // No value means that the owner's list cannot give the answer, and callers then fetch from the
    // context. An empty list is an answer and is not followed by a fetch.
    if (!owner || !fromOwner || !fromOwner->isToMany())
        return std::nullopt;
    const QList<const EntityDescription*> eventKinds = event->entity()->concreteEntities(true);
    const QString typeKey = QStringLiteral("type");
    const QVariant type = event->modelValue(typeKey);
    // Only a nil type may be taken for another value; other types are numbers.
    const auto mayBeSameType = [&](ManagedObject* candidate) {
        const QVariant other = candidate->modelValue(typeKey);
        return isNil(type) || isNil(other) || type.toLongLong() == other.toLongLong();
    };
    QList<ManagedObject*> candidates;
    for (ManagedObject* candidate : owner->toMany(fromOwner->name()))
        if (!candidate->isDeleted() && eventKinds.contains(candidate->entity()) && mayBeSameType(candidate))
            candidates.append(candidate);
    // The receiver is normally one of its owner's events and counts as a candidate. With needed at
    // 2, an owner holding types 1, 2 and 3 leaves one candidate for a receiver of type 1, and the
    // predicate is not even built.
    if (candidates.size() < needed)
        return QList<ManagedObject*>();
    const PredicatePtr predicate = Predicate::predicateWithFormat(format, arguments);
    if (!predicate)
        return std::nullopt;
    const ManagedObjectPredicateAccess access;
    QList<ManagedObject*> found;
    for (ManagedObject* candidate : std::as_const(candidates))
        if (predicate->evaluateWithObject(candidate->variant(), access))
            found.append(candidate);
    // checkTwoEventsOfOneKind takes the last element, so this order decides which event is put to
    // the user; it does not depend on the order in which the owner lists them.
    std::sort(found.begin(), found.end(), [](const ManagedObject* a, const ManagedObject* b) {
        return a->primaryKey() < b->primaryKey();
    });
    return found;
}

// More than one event of the entity with all of the receiver's values, the owner included.
bool hasIdenticalTwin(Event* event, const QString& ownerKey)
{
    // The twelve placeholders are filled by position: the ten attributes in the order of the loop
    // below, then the place, then the owner. Format and loop have to be changed together.
    const QString format = QStringLiteral(
                               "address=%@ AND agency=%@ AND cause=%@ AND date=%@ AND familySearchID=%@ AND "
                               "familySearchVersion=%@ AND ldsStatus=%@ AND ldsTempleCode=%@ AND type=%@ AND "
                               "userDescription=%@ AND assignedPlace=%@ AND %1=%@")
                               .arg(ownerKey);
    QVariantList arguments;
    for (const char* key : {"address", "agency", "cause", "date", "familySearchID", "familySearchVersion", "ldsStatus",
                            "ldsTempleCode", "type", "userDescription"}) {
        // A value that counts as nil is passed as an empty QVariant, so the different forms of nil
        // reach the predicate as one.
        const QVariant v = event->modelValue(QString::fromLatin1(key));
        arguments.append(isNil(v) ? QVariant() : v);
    }
    arguments.append(objectArgument(event->toOne(QStringLiteral("assignedPlace"))));
    ManagedObject* owner = event->toOne(ownerKey);
    arguments.append(objectArgument(owner));
    // The receiver matches its own values, so one hit is the event itself and a twin shows from
    // two on. The same holds for the fetch below.
    if (const auto found = ownerEventsMatching(event, owner, ownerKey, format, arguments, 2))
        return found->size() > 1;
    return fetch(event->managedObjectContext(), event->entity()->name(), format, arguments, false).size() > 1;
}

// Two events of one kind on one owner, one of them known to the client only: which stays?
bool checkTwoEventsOfOneKind(Event* event, const QString& ownerKey, const QString& descriptionKey,
                             const QString& ownerName, ManagedObjectContext* clientContext, Error* error,
                             SyncConflictDelegate* delegate)
{
    // True means that syncing may go on: there was no rival, nothing had to be asked, or the
    // answer was carried out. The receiver itself may be deleted by then, so callers must not
    // count on it afterwards.
    ManagedObject* owner = event->toOne(ownerKey);
    const QVariant type = event->modelValue(QStringLiteral("type"));
    // With neither an owner nor a type there is nothing the event could share with another one.
    if (!owner && isNil(type))
        return true;
    const QString othersFormat = QStringLiteral("%1=%@ AND type=%@ AND SELF!=%@").arg(ownerKey);
    const QVariantList othersArguments{objectArgument(owner), type, event->variant()};
    // SELF is excluded by the format, so a single hit is already another event, and the default of
    // one needed candidate is right here.
    std::optional<QList<ManagedObject*>> ownersOthers = ownerEventsMatching(event, owner, ownerKey, othersFormat, othersArguments);
    const QList<ManagedObject*> others =
        ownersOthers ? *std::move(ownersOthers)
                     : fetch(event->managedObjectContext(), event->entity()->name(), othersFormat, othersArguments);
    if (others.isEmpty())
        return true;
    // With several rivals, the last one in the list is compared; the others are not looked at in
    // this call.
    auto* last = dynamic_cast<SyncedObject*>(others.last());
    const QString ownerGlobalID = owner ? owner->value(QStringLiteral("globalID")).toString() : QString();
    const QString clientFormat = QStringLiteral("globalID=%@ AND %1.globalID=%@").arg(ownerKey);
    // An event counts as known to the client when the client has it under the same owner, so one
    // attached to another owner there does not count.
    const bool lastOnClient = count(clientContext, event->entity()->name(), clientFormat, {last->globalID(), ownerGlobalID}) > 0;
    const bool meOnClient = count(clientContext, event->entity()->name(), clientFormat, {event->globalID(), ownerGlobalID}) > 0;
    // The question makes sense when exactly one of the two is known to the client. If both or
    // neither are, they stay without asking.
    if (lastOnClient == meOnClient)
        return true;
    // The names tell the side an event came from, not its context: both objects belong to the
    // receiver's context. If the receiver is on the client and the last rival is not, the receiver
    // becomes client and the rival server.
    SyncedObject* client = meOnClient ? static_cast<SyncedObject*>(event) : last;
    SyncedObject* server = meOnClient ? last : static_cast<SyncedObject*>(event);
    QString answer;
    if (!askAboutObjects(delegate, SelectOrBoth, event, formattedText(descriptionKey, {escaped(ownerName)}), server,
                         client, true, &answer, error))
        return false;
    // The answer names the side to keep, so the event of the opposite side is deleted. Both leaves
    // the two in place, and an unknown answer is an error, with nothing deleted.
    if (answer == Server)
        client->managedObjectContext()->deleteObject(client);
    else if (answer == Client)
        server->managedObjectContext()->deleteObject(server);
    else if (answer != Both)
        return setError(error, invalidResult(event->entity()->name())), false;
    return true;
}

} // namespace

// Event -----------------------------------------------------------------------------------------

bool Event::hasEqualData(SyncedObject* other)
{
    if (!SourceContainer::hasEqualData(other))
        return false;
    // Places are compared as objects, not by their text: two separate places that read the same
    // make the events unequal here, although the merge treats them as one.
    if (SyncMerge::intValue(this, QStringLiteral("type")) != SyncMerge::intValue(other, QStringLiteral("type"))
        || SyncMerge::intValue(this, QStringLiteral("ldsStatus")) != SyncMerge::intValue(other, QStringLiteral("ldsStatus"))
        || toOne(QStringLiteral("assignedPlace")) != other->toOne(QStringLiteral("assignedPlace")))
        return false;
    for (const QString& key : kEventTexts) {
        if (!isStringPropertyForKey(key, other))
            return false;
    }
    return true;
}

// The receiver survives and object is used up. When a step returns false, what earlier steps took
// over stays in the receiver, and object is still there.
bool Event::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    if (!SourceContainer::mergeWithObject(object, withDelegate, andError))
        return false;
    if (!mergeIntWithKey(QStringLiteral("type"), object, withDelegate, andError))
        return false;
    for (const char* key : {"date", "userDescription", "address", "agency", "cause", "familySearchID", "familySearchVersion"}) {
        if (!mergeStringWithKey(QString::fromLatin1(key), object, withDelegate, andError))
            return false;
    }
    if (!mergeIntWithKey(QStringLiteral("ldsStatus"), object, withDelegate, andError)
        || !mergeStringWithKey(QStringLiteral("ldsTempleCode"), object, withDelegate, andError))
        return false;
    const QString placeKey = QStringLiteral("assignedPlace");
    ManagedObject* mine = toOne(placeKey);
    ManagedObject* theirs = object->toOne(placeKey);
    // Two places that read the same are one place entered twice: nothing to choose, though the one
    // that knows where it lies is worth more.
    const auto* myPlace = dynamic_cast<const Place*>(mine);
    const auto* theirPlace = dynamic_cast<const Place*>(theirs);
    // Runs of white space and letter case do not count: "Ulm,  Germany" and "ulm, Germany" are the
    // same place.
    if (myPlace && theirPlace && mine != theirs
        && myPlace->locationString().simplified().compare(theirPlace->locationString().simplified(), Qt::CaseInsensitive) == 0) {
        // When both places or neither have a coordinate, the receiver keeps its own.
        if (!myPlace->hasCoordinate() && theirPlace->hasCoordinate())
            setToOne(theirs, placeKey);
    } else if (mine && theirs && mine != theirs) {
        // Each side's description is given the other event as an object to exclude, so that an
        // owner listing its events can leave the rival out of that side's picture.
        const QVariantMap info = SyncMerge::conflictInfo(
            Select, conflictDescriptionForKey(placeKey, object),
            encapsulateHtmlAroundConflictState(descriptionOfConflictWithObject(this, placeKey, {}, {}, {object}, 0)),
            encapsulateHtmlAroundConflictState(object->descriptionOfConflictWithObject(object, placeKey, {}, {}, {this}, 0)));
        QString answer;
        if (!ask(withDelegate, this, info, &answer, andError))
            return false;
        // The receiver stands for the server side: an answer other than Client leaves its place as
        // it is.
        if (answer == Client)
            setToOne(theirs, placeKey);
    }
    // Has to come last, since the values and the place are read from object up to this point.
    object->managedObjectContext()->deleteObject(object);
    return true;
}

// The place stays out of event similarity: the list never gave it a comparison kind.
QVariantList Event::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    // The first event to ask builds the list, and events of both kinds share it from then on, so
    // nothing in it may depend on the particular instance. call_once keeps two threads from
    // filling it together.
    std::call_once(once, [this] {
        list = SourceContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("type", "int", -1, 0) << similarityEntry("dateAsDate", "date", 1)
             << similarityEntry("userDescription", "string", 0.5) << similarityEntry("address", "string", 0.25)
             << similarityEntry("agency", "string", 0.25) << similarityEntry("cause", "string", 0.25)
             << similarityEntry("ldsStatus", "int", 0.25) << similarityEntry("ldsTempleCode", "string", 0.25);
    });
    return list;
}

// One line; the owner's description indents it.
QString Event::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                               const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                               const QList<SyncedObject*>&, qint64)
{
    // Marks are set only in the event the conflict is about. Other events listed by the same owner
    // receive the same object and key, but come out plain.
    const bool isMe = object == this;
    const auto marked = [&](const char* key) { return isMe && conflictKey == QLatin1String(key); };
    // A conflict about the event as a whole, with Self as its key, marks the entire line instead
    // of one part.
    QString line = isMe && conflictKey == Self ? QStringLiteral("<div class=\"p b\">") : QStringLiteral("<div class=\"p\">");
    if (allowed(QStringLiteral("type"), exclusiveKeys, excludeKeys)) {
        const QString t = escaped(localizedEventTypeString());
        if (marked("type"))
            line += bold(t);
        else if (!t.isEmpty())
            line += t;
    }
    // An empty value is normally left out, but the one in conflict must show. If the key is date,
    // an event dated 1850 gets a bold 1850, and one without a date gets the bold text for a
    // missing date.
    const auto part = [&](const char* key, const QString& value, const char* missingKey) {
        if (!allowed(QString::fromLatin1(key), exclusiveKeys, excludeKeys))
            return;
        if (marked(key))
            line += QStringLiteral(", ") + bold(value.isEmpty() ? SyncMerge::text(QString::fromLatin1(missingKey)) : escaped(value));
        else if (!value.isEmpty())
            line += QStringLiteral(", ") + escaped(value);
    };
    part("date", SyncMerge::stringValue(this, QStringLiteral("date")), "_ConflictState_Event_NoDate");
    part("address", SyncMerge::stringValue(this, QStringLiteral("address")), "_ConflictState_Event_NoAddress");
    part("agency", SyncMerge::stringValue(this, QStringLiteral("agency")), "_ConflictState_Event_NoAgency");
    part("cause", SyncMerge::stringValue(this, QStringLiteral("cause")), "_ConflictState_Event_NoCause");
    const auto* place = dynamic_cast<const Place*>(toOne(QStringLiteral("assignedPlace")));
    part("assignedPlace", place ? place->locationString() : QString(), "_ConflictState_Event_NoAssignedPlace");
    // The status is shown for events that have status keys of their own; for other kinds the part
    // is dropped even if the conflict is about it.
    if (!statusKeysForOwnLDSEvent().isEmpty()) {
        const QString status = ldsStatusKey();
        part("ldsStatus", status.isEmpty() ? QString() : statusStringForLDSStatusKey(status), "_ConflictState_Event_NoLdsStatus");
    }
    const QString code = SyncMerge::stringValue(this, QStringLiteral("ldsTempleCode"));
    // An empty code must stay an empty string: formatted, it would read as a value and hide the
    // text for a missing code.
    part("ldsTempleCode", code.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(ldsTempleNameForTempleCode(code), code),
         "_ConflictState_Event_NoLdsTempleCode");
    part("userDescription", SyncMerge::stringValue(this, QStringLiteral("userDescription")), "_ConflictState_Event_NoUserDescription");
    if (allowed(QStringLiteral("isPrivate"), exclusiveKeys, excludeKeys)) {
        // A flag without a value is mentioned only when it is the one in conflict, and then reads
        // as not private, since a null converts to false.
        const QVariant flag = value(QStringLiteral("isPrivate"));
        const QString t = SyncMerge::text(flag.toBool() ? QStringLiteral("_ConflictState_Event_IsPrivate")
                                                        : QStringLiteral("_ConflictState_Event_IsNotPrivate"));
        if (marked("isPrivate"))
            line += QStringLiteral(", ") + bold(t);
        else if (!isNil(flag))
            line += QStringLiteral(", ") + t;
    }
    line += QStringLiteral("</div>");
    return line;
}

namespace {

// A person's or family's event shows inside its owner, which lists it marked.
QString ownedEventDescription(Event* event, const QString& ownerKey, SyncedObject* object, const QString& conflictKey,
                              const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                              const QList<SyncedObject*>& excludeObjects, qint64 indentLevel, bool ownEvents)
{
    // The owner's description replaces the event's own. The key filters are dropped because they
    // were meant for the event, while object and key are passed on so that the owner can mark the
    // right entry. An owner that calls back for its events has to exclude itself through
    // excludeObjects, or the two would call each other without end.
    SyncedObject* owner = SyncMerge::toOne(event, ownerKey);
    if (owner && !excluded(owner, excludeObjects) && allowed(ownerKey, exclusiveKeys, excludeKeys))
        return indent(owner->descriptionOfConflictWithObject(object, conflictKey, {}, {}, excludeObjects, indentLevel),
                      indentLevel);
    // Applies to callers that set ownEvents, as person events do. When the owner is not shown and
    // the filters rule out Self, for instance with date as the sole exclusive key, a person's
    // event gives an empty string and a family's event still gives its line.
    if (ownEvents && ((!exclusiveKeys.isEmpty() && !exclusiveKeys.contains(Self)) || excludeKeys.contains(Self)))
        return {};
    // Naming Event explicitly avoids the virtual call, which would lead to the override that
    // called this function and recurse without end.
    return indent(event->Event::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                                excludeObjects, indentLevel),
                  indentLevel);
}

} // namespace

// PersonEvent -----------------------------------------------------------------------------------

bool PersonEvent::hasEqualData(SyncedObject* other)
{
    // Persons are compared as objects, so both events have to come from the same context to be
    // found equal.
    return Event::hasEqualData(other) && toOne(QStringLiteral("person")) == other->toOne(QStringLiteral("person"));
}

bool PersonEvent::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext)
{
    // The twin test is symmetric: of two identical events, both are told to go as long as both
    // exist. A caller has to delete one before asking the other, which then finds no twin and
    // stays.
    return Event::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext)
        || hasIdenticalTwin(this, QStringLiteral("person"));
}

bool PersonEvent::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                     SyncConflictDelegate* delegate)
{
    // An event may have no person; the question is then put with an empty name.
    const Person* owner = person();
    return checkTwoEventsOfOneKind(this, QStringLiteral("person"), QStringLiteral("_ConflictDescription_PersonEvents"),
                                   owner ? owner->fullName() : QString(), context, error, delegate);
}

QString PersonEvent::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                     const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                     const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    // The final true makes an event without a visible owner respect a filter on Self.
    return ownedEventDescription(this, QStringLiteral("person"), object, conflictKey, exclusiveKeys, excludeKeys,
                                 excludeObjects, indentLevel, true);
}

// FamilyEvent -----------------------------------------------------------------------------------

bool FamilyEvent::hasEqualData(SyncedObject* other)
{
    // As with persons, the family has to be the same object, not just one with equal data.
    return Event::hasEqualData(other) && toOne(QStringLiteral("family")) == other->toOne(QStringLiteral("family"));
}

bool FamilyEvent::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext)
{
    // The order matters for cost: the search for a twin runs when the base class has not already
    // decided on deletion.
    return Event::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext)
        || hasIdenticalTwin(this, QStringLiteral("family"));
}

bool FamilyEvent::checkAfterSyncingWithClientContext(ManagedObjectContext* context, Error* error,
                                                     SyncConflictDelegate* delegate)
{
    // A missing family gives an empty name in the question; the check itself still runs.
    const Family* owner = family();
    return checkTwoEventsOfOneKind(this, QStringLiteral("family"), QStringLiteral("_ConflictDescription_FamilyEvents"),
                                   owner ? owner->familyName() : QString(), context, error, delegate);
}

QString FamilyEvent::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                     const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                     const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    // The final false means that a filter on Self does not suppress a family's event, unlike a
    // person's.
    return ownedEventDescription(this, QStringLiteral("family"), object, conflictKey, exclusiveKeys, excludeKeys,
                                 excludeObjects, indentLevel, false);
}

// Fact ------------------------------------------------------------------------------------------

bool Fact::hasEqualData(SyncedObject* other)
{
    // The owner is left out here, so two facts of different persons can be equal at this level;
    // PersonFact adds the person.
    return SourceContainer::hasEqualData(other)
        && SyncMerge::intValue(this, QStringLiteral("type")) == SyncMerge::intValue(other, QStringLiteral("type"))
        && isStringPropertyForKey(QStringLiteral("value"), other);
}

bool Fact::mergeWithObject(SyncedObject* object, SyncConflictDelegate* withDelegate, Error* andError)
{
    // The chain stops at the first step that fails, before the value is touched if the type could
    // not be settled.
    if (!SourceContainer::mergeWithObject(object, withDelegate, andError)
        || !mergeIntWithKey(QStringLiteral("type"), object, withDelegate, andError)
        || !mergeStringWithKey(QStringLiteral("value"), object, withDelegate, andError))
        return false;
    // Reached after every step has succeeded; until then object is needed as the source of the
    // values.
    object->managedObjectContext()->deleteObject(object);
    return true;
}

QVariantList Fact::similarityComparisonDictionariesForProperties() const
{
    static std::once_flag once;
    static QVariantList list;
    // Built once and shared by all facts, like the list for events but separate from it, because
    // the static belongs to this method.
    std::call_once(once, [this] {
        list = SourceContainer::similarityComparisonDictionariesForProperties();
        list << similarityEntry("type", "int", -1) << similarityEntry("value", "string", 1);
    });
    return list;
}

QString Fact::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                              const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                              const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    const bool isMe = object == this;
    QString valueText;
    if (allowed(QStringLiteral("value"), exclusiveKeys, excludeKeys)) {
        const QString v = SyncMerge::stringValue(this, QStringLiteral("value"));
        // A dash stands for an allowed but empty value, while a filtered one stays an empty
        // string. The layout below relies on that difference.
        valueText = v.isEmpty() ? QStringLiteral("-") : escaped(v);
        if (isMe && conflictKey == QStringLiteral("value"))
            valueText = bold(valueText);
    }
    QString typeText;
    if (allowed(QStringLiteral("type"), exclusiveKeys, excludeKeys)) {
        const QString t = localizedFactTypeString();
        typeText = t.isEmpty() ? QStringLiteral("-") : escaped(t);
        if (isMe && conflictKey == QStringLiteral("type"))
            typeText = bold(typeText);
    }
    const QString cls = isMe && conflictKey == Self ? QStringLiteral("p b") : QStringLiteral("p");
    QString html;
    // With the type Occupation and an empty value this gives "Occupation: -"; with the value
    // filtered out, the branch below gives "Occupation" alone. If both are filtered out, no line
    // is written.
    if (!typeText.isEmpty() && !valueText.isEmpty())
        html = QStringLiteral("<div class=\"%1\">%2: %3</div>").arg(cls, typeText, valueText);
    else if (!typeText.isEmpty() || !valueText.isEmpty())
        html = QStringLiteral("<div class=\"%1\">%2</div>").arg(cls, typeText.isEmpty() ? valueText : typeText);
    // What the base class has to say follows even when the fact's own line is empty, under the
    // same filters.
    return html + SourceContainer::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys,
                                                                   excludeObjects, indentLevel);
}

// PersonFact ------------------------------------------------------------------------------------

bool PersonFact::hasEqualData(SyncedObject* other)
{
    // Adds the owner to the comparison, again as the same object and not by its data.
    return Fact::hasEqualData(other) && toOne(QStringLiteral("person")) == other->toOne(QStringLiteral("person"));
}

bool PersonFact::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>* affectedObjects, ManagedObjectContext* withClientContext)
{
    if (Fact::shouldBeDeletedAfterSyncing(affectedObjects, withClientContext))
        return true;
    // A value that counts as nil is passed as an empty QVariant, as in the twin search for events.
    const QVariant v = modelValue(QStringLiteral("value"));
    // Facts are looked up through the context, not through the person's list. The receiver is
    // among the hits, so more than one means a twin; here too, one of the pair has to be deleted
    // before the other is asked.
    return fetch(managedObjectContext(), entity()->name(), QStringLiteral("type=%@ AND value=%@ AND person=%@"),
                 {modelValue(QStringLiteral("type")), isNil(v) ? QVariant() : v, objectArgument(toOne(QStringLiteral("person")))},
                 false)
               .size()
        > 1;
}

QString PersonFact::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                    const QStringList& exclusiveKeys, const QStringList& excludeKeys,
                                                    const QList<SyncedObject*>& excludeObjects, qint64 indentLevel)
{
    // As with events, a visible owner speaks for the fact and the key filters are dropped. The
    // owner gets the indent level, and its text is returned without a further indent.
    SyncedObject* owner = SyncMerge::toOne(this, QStringLiteral("person"));
    if (owner && !excluded(owner, excludeObjects) && allowed(QStringLiteral("person"), exclusiveKeys, excludeKeys))
        return owner->descriptionOfConflictWithObject(object, conflictKey, {}, {}, excludeObjects, indentLevel);
    // Fact is named explicitly so that the call does not come back to this override.
    return indent(Fact::descriptionOfConflictWithObject(object, conflictKey, exclusiveKeys, excludeKeys, excludeObjects,
                                                        indentLevel),
                  indentLevel);
}
