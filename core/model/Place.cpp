/*
 * Turns place texts into stored places and back, and deletes a place once no event uses it. A text
 * is split into place, state and country, then compared with the stored records from the strictest
 * reading to the loosest; null means that nothing fits clearly. Absent (null) and empty parts are
 * stored differently: the setters and the exact search keep them apart through placeTextValue,
 * while the searches by parts treat them as equal. Deletion is triggered by a change of the events
 * relation, except during undo and redo.
 */
#include "model/Place.h"

#include "model/Coordinate.h"
#include "model/Event.h"
#include "model/RecordSupport_p.h"
#include "model/String_SoundexSupport.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "objectstore/UndoManager.h"

namespace {
const QString kPlace = QStringLiteral("place");
const QString kState = QStringLiteral("state");
const QString kCountry = QStringLiteral("country");
const QString kEvents = QStringLiteral("events");
const QString kCoordinate = QStringLiteral("coordinate");
} // namespace

// The setters and the exact search both convert through here, so a part stored as nil is also
// searched for as nil. The test is needed because a QVariant made from a null QString would still
// be valid.
QVariant placeTextValue(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

QSet<QString> Place::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{kCountry, kPlace, kState};
}

QSet<QString> Place::syncedToOneRelationNames() const
{
    return SyncedObject::syncedToOneRelationNames() + QSet<QString>{kCoordinate};
}

// The key added here is a relation, not an attribute, and the two sets above do not add it. A
// place without events is one that removeIfEmpty deletes.
QSet<QString> Place::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{kEvents};
}

void Place::didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects)
{
    // Runs on additions too, where removeIfEmpty returns because events remain. The base class is
    // notified afterwards even when the place has just been deleted.
    if (key == kEvents)
        removeIfEmpty();
    SyncedObject::didChangeValueForKey(key, mutation, objects);
}

Place* Place::findPlaceForPlaceName(const QString& place, const QString& andState, const QString& andCountry,
                                    ManagedObjectContext* context)
{
    if (!context)
        return nullptr;
    FetchRequest request(QStringLiteral("Place"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("place == %@ AND state == %@ AND country == %@"),
                                                        {placeTextValue(place), placeTextValue(andState),
                                                         placeTextValue(andCountry)}));
    Error error;
    const QList<ManagedObject*> found = context->executeFetchRequest(request, &error);
    // A failed fetch counts as no match: the caller then makes a new place.
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        // Searching from the end returns the last fetched of several identical places; one already
        // marked as deleted is passed over.
        auto* p = dynamic_cast<Place*>(found.at(i));
        if (p && !p->isDeleted())
            return p;
    }
    return nullptr;
}

// Needs a context, unlike the search, and makes a new record even when an equal one exists.
// Returns null when the inserted object is not a Place.
Place* Place::createPlaceForPlaceName(const QString& place, const QString& andState, const QString& andCountry,
                                      ManagedObjectContext* context)
{
    auto* p = dynamic_cast<Place*>(context->insertNewObjectForEntityForName(QStringLiteral("Place")));
    if (!p)
        return nullptr;
    p->setPlace(place);
    p->setCountry(andCountry);
    p->setState(andState);
    return p;
}

// The search is exact and nothing is trimmed, so a null state and an empty one lead to two
// separate places.
Place* Place::findOrCreatePlaceForPlaceName(const QString& place, const QString& andState, const QString& andCountry,
                                            ManagedObjectContext* context)
{
    if (Place* found = findPlaceForPlaceName(place, andState, andCountry, context))
        return found;
    return createPlaceForPlaceName(place, andState, andCountry, context);
}

namespace {

// Blank parts vanish together with their separator: "Paris", "" and "France" give "Paris, France".
// The result is null when no part is left.
QString joinedLocation(std::initializer_list<QString> texts)
{
    QStringList parts;
    for (const QString& text : texts) {
        const QString t = text.trimmed();
        if (!t.isEmpty())
            parts.append(t);
    }
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", "));
}

// A present part stays present when it is empty: "Paris, , France" keeps its empty state.
QString keptPart(const QString& part)
{
    return part.isEmpty() ? QStringLiteral("") : part;
}

// The reverse of keptPart, for texts of four or more parts: an empty state or country there counts
// as absent.
QString orNull(const QString& part)
{
    return part.isEmpty() ? QString() : part;
}

// For the predicate: an empty part matches a place whose part is absent or empty.
void addPartClause(const QString& key, const QString& value, QStringList& clauses, QVariantList& arguments)
{
    if (value.isEmpty()) {
        // arg() puts the key in both %1 positions and leaves %@ to the predicate. Each branch adds
        // one clause and one argument, so the two lists stay in step.
        clauses.append(QStringLiteral("(%1 == nil OR %1 == %@)").arg(key));
        arguments.append(QVariant(QStringLiteral("")));
    } else {
        clauses.append(QStringLiteral("%1 == %@").arg(key));
        arguments.append(QVariant(value));
    }
}

QList<Place*> fetchPlaces(ManagedObjectContext* context, const QString& format, const QVariantList& arguments)
{
    QList<Place*> places;
    if (!context)
        return places;
    FetchRequest request(QStringLiteral("Place"));
    request.setPredicate(Predicate::predicateWithFormat(format, arguments));
    Error error;
    // A failed fetch counts as no match: the caller then makes a new place.
    for (ManagedObject* o : context->executeFetchRequest(request, &error))
        if (auto* p = dynamic_cast<Place*>(o); p && !p->isDeleted())
            places.append(p);
    return places;
}

} // namespace

bool Place::Components::isEmpty() const
{
    // Uses the same trimming as joinedLocation, so locationString is null exactly when this is
    // true.
    return place.trimmed().isEmpty() && state.trimmed().isEmpty() && country.trimmed().isEmpty();
}

QString Place::Components::locationString() const
{
    return joinedLocation({place, state, country});
}

Place::Components Place::componentsFromText(const QString& text)
{
    QStringList parts = text.split(u',');
    bool any = false;
    for (QString& part : parts) {
        part = part.trimmed();
        any = any || !part.isEmpty();
    }
    // A text of commas and blanks alone, such as " , ,", gives three absent parts instead of three
    // kept empty ones.
    if (!any)
        return {};
    const qsizetype n = parts.size();
    if (n == 1)
        return {parts[0], QString(), QString()};
    // The second of two parts is the country, and the state is absent rather than empty, so
    // "Paris, France" is written back with a single comma.
    if (n == 2)
        return {keptPart(parts[0]), QString(), keptPart(parts[1])};
    if (n == 3)
        return {keptPart(parts[0]), keptPart(parts[1]), keptPart(parts[2])};
    // The leading parts are joined again without the empty ones. "Newark, Essex,,USA" has n = 4:
    // the loop takes parts 0 and 1 as "Newark, Essex", the empty part 2 becomes a null state, and
    // part 3 is the country.
    QStringList names;
    for (qsizetype i = 0; i < n - 2; ++i)
        if (!parts[i].isEmpty())
            names.append(parts[i]);
    return {names.isEmpty() ? QString() : names.join(QStringLiteral(", ")), orNull(parts[n - 2]), orNull(parts[n - 1])};
}

QString Place::textFromComponents(const QString& place, const QString& state, const QString& country)
{
    const QString p = place.trimmed();
    // The null test keeps an absent state apart from an empty one, because the choice of commas
    // below depends on it.
    const QString s = state.isNull() ? QString() : state.trimmed();
    const QString c = country.isNull() ? QString() : country.trimmed();
    if (p.isEmpty() && s.isEmpty() && c.isEmpty())
        return {};
    QStringList parts{p};
    // A place name with a comma needs all three parts written, or its last part would be read as
    // the country; an empty state that was given stays as an empty part.
    if (p.contains(u',') || !s.isNull())
        parts << s << c;
    else if (!c.isNull())
        parts << c;
    QString text = parts.first();
    // An empty part adds a bare comma: "Paris", "" and "France" become "Paris,, France". "Newark,
    // Essex" with no state and "USA" becomes "Newark, Essex,, USA", which splits into four parts
    // and so keeps the name whole.
    for (qsizetype i = 1; i < parts.size(); ++i)
        text += parts[i].isEmpty() ? QStringLiteral(",") : QStringLiteral(", ") + parts[i];
    return text;
}

// Unlike locationString, this keeps the commas of empty parts, so the split can be read back.
QString Place::placeText() const
{
    return textFromComponents(place(), state(), country());
}

Place* Place::findPlaceWithSameParts(const QString& place, const QString& state, const QString& country,
                                     ManagedObjectContext* context)
{
    QStringList clauses;
    QVariantList arguments;
    addPartClause(kPlace, place.trimmed(), clauses, arguments);
    addPartClause(kState, state.trimmed(), clauses, arguments);
    addPartClause(kCountry, country.trimmed(), clauses, arguments);
    const QList<Place*> found = fetchPlaces(context, clauses.join(QStringLiteral(" AND ")), arguments);
    if (found.isEmpty())
        return nullptr;
    // The place with exactly these texts first, as the exact search finds it.
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        Place* p = found.at(i);
        if (p->place() == place && p->state() == state && p->country() == country)
            return p;
    }
    // Reached, for example, when an argument has outer blanks: the predicate used the trimmed
    // text, but the comparison above did not.
    return found.last();
}

Place* Place::findPlaceForComponents(const Components& components, ManagedObjectContext* context)
{
    if (!context || components.isEmpty())
        return nullptr;
    if (Place* same = findPlaceWithSameParts(components.place, components.state, components.country, context))
        return same;
    // The same parts in another split: the last part of the text ends the place's last filled part.
    const QString location = components.locationString();
    const QString last = location.section(QStringLiteral(", "), -1);
    // The fetch only narrows the records to those that could end in the last part, such as "USA";
    // comparing the joined texts below makes the decision.
    const QList<Place*> candidates = fetchPlaces(
        context, QStringLiteral("country == %@ OR state == %@ OR place ENDSWITH %@"), {last, last, last});
    for (qsizetype i = candidates.size() - 1; i >= 0; --i)
        if (candidates.at(i)->locationString() == location)
            return candidates.at(i);
    // A single name: the one place of that name, whatever its state and country.
    if (components.state.isEmpty() && components.country.isEmpty() && !components.place.contains(u',')) {
        const QList<Place*> named = fetchPlaces(context, QStringLiteral("place == %@"), {components.place.trimmed()});
        // Several places of the same name are ambiguous, so none of them is chosen.
        if (named.size() == 1)
            return named.first();
    }
    return nullptr;
}

// The first hit ends the search, so moving a looser step ahead of a stricter one would change
// which place a text selects.
Place* Place::findPlaceForText(const QString& text, ManagedObjectContext* context, TextReading reading,
                              const QString& besideState, const QString& besideCountry)
{
    const QString whole = text.trimmed();
    if (!context || whole.isEmpty())
        return nullptr;
    // A name typed beside the state and country shown: that place, as the fields read.
    if (!besideState.trimmed().isEmpty() || !besideCountry.trimmed().isEmpty())
        if (Place* beside = findPlaceWithSameParts(whole, besideState, besideCountry, context))
            return beside;
    const Components parts = componentsFromText(whole);
    if (parts.isEmpty())
        return nullptr;
    // The whole text as a place reads (the list's and the completion's form), in any split.
    const QString location = parts.locationString();
    const QString last = location.section(QStringLiteral(", "), -1);
    const QList<Place*> candidates = fetchPlaces(
        context, QStringLiteral("country == %@ OR state == %@ OR place ENDSWITH %@"), {last, last, last});
    // Kept for later instead of returned, because a place with the same split, looked up next,
    // takes precedence over one that merely reads the same.
    Place* readsTheSame = nullptr;
    for (qsizetype i = candidates.size() - 1; i >= 0 && !readsTheSame; --i)
        if (candidates.at(i)->locationString() == location)
            readsTheSame = candidates.at(i);
    // Of several that read the same, the one with exactly these parts.
    if (Place* same = findPlaceWithSameParts(parts.place, parts.state, parts.country, context))
        return same;
    if (readsTheSame)
        return readsTheSame;
    // The steps above compare the full text. Those below accept a bare name or the start of a
    // text, which AsWritten rules out.
    if (reading == TextReading::AsWritten)
        return nullptr;
    // The text is a place's name.
    const QList<Place*> named = fetchPlaces(context, QStringLiteral("place == %@"), {whole});
    if (named.size() == 1)
        return named.first();
    // Among several places of this name, only one without state and country can stand for the bare
    // name.
    for (qsizetype i = named.size() - 1; i >= 0; --i)
        if (named.at(i)->state().trimmed().isEmpty() && named.at(i)->country().trimmed().isEmpty())
            return named.at(i);
    // Still finds a single name followed by a stray comma: "Paris," is no place's name above, but
    // its parts are "Paris", null and "", so the only place named "Paris" is returned.
    if (Place* found = findPlaceForComponents(parts, context))
        return found;
    // The start of a place's text as the lists show it, ending between two of its parts
    // ("Hilltown, North County, Ohio" of "Hilltown, North County, Ohio, USA"): that place, when it is
    // the only one that starts so.
    const QString start = location + QStringLiteral(", ");
    // The separator at the end of start makes only whole parts match: "Hilltown, North" does not
    // lead to "Hilltown, North County, Ohio".
    Place* starting = nullptr;
    for (Place* p : fetchPlaces(context, QStringLiteral("place BEGINSWITH %@"), {location.section(QStringLiteral(", "), 0, 0)})) {
        if (!p->locationString().startsWith(start))
            continue;
        // A second hit makes the text ambiguous, even if both places read alike.
        if (starting)
            return nullptr;
        starting = p;
    }
    return starting;
}

// True means that the place would be left without events if this one moved elsewhere.
bool Place::isOnlyObjectForInPlace(const Event* event) const
{
    const QList<ManagedObject*> events = toMany(kEvents);
    return events.size() == 1 && events.first() == event;
}

void Place::removeIfEmpty()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context || isDeleted() || toManyCount(kEvents) > 0)
        return;
    // Undo and redo restore the place themselves.
    if (const UndoManager* undo = context->undoManager(); undo && (undo->isUndoing() || undo->isRedoing()))
        return;
    // Callers should not go on using the place after this call, as it may have been deleted here.
    context->deleteObject(this);
}

QString Place::locationString() const
{
    return joinedLocation({place(), state(), country()});
}

int Place::objectsCount() const
{
    return toManyCount(kEvents);
}

QString Place::objectsCountString() const
{
    return QString::number(objectsCount());
}

bool Place::hasCoordinate() const
{
    return coordinate() != nullptr;
}

QImage Place::hasCoordinateIcon() const
{
    return hasCoordinate() ? RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateIcon.png")) : QImage();
}

QString Place::objectIDString() const
{
    return objectID().URIRepresentation();
}

QString Place::place() const
{
    return modelValue(kPlace).toString();
}

// A nil value reads as a null string, which textFromComponents needs to tell an absent state from
// an empty one.
QString Place::state() const
{
    return modelValue(kState).toString();
}

QString Place::country() const
{
    return modelValue(kCountry).toString();
}

void Place::setPlace(const QString& place)
{
    setModelValue(placeTextValue(place), kPlace);
}

void Place::setState(const QString& state)
{
    setModelValue(placeTextValue(state), kState);
}

void Place::setCountry(const QString& country)
{
    setModelValue(placeTextValue(country), kCountry);
}

Coordinate* Place::coordinate() const
{
    return dynamic_cast<Coordinate*>(toOne(kCoordinate));
}

// Repeated calls return the same coordinate. Creating one needs a context, and the relation is
// left unchanged if the new object is not a Coordinate.
Coordinate* Place::createCoordinate()
{
    if (Coordinate* existing = coordinate())
        return existing;
    auto* c = dynamic_cast<Coordinate*>(managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Coordinate")));
    if (c)
        setToOne(c, kCoordinate);
    return c;
}

void Place::removeCoordinate()
{
    // Read before the relation is cleared, since coordinate() could not return it afterwards.
    Coordinate* former = coordinate();
    setToOne(nullptr, kCoordinate);
    if (former)
        managedObjectContext()->deleteObject(former);
}

// Compares each filled part of one text with each filled part of the other, so their order does
// not matter. For "Paris, France" against "Paris", n is 2 and each of the two pairs adds half its
// likeness.
float Place::similarityOfLocationString1(const QString& locationString1, const QString& andLocationString2)
{
    const QStringList parts1 = locationString1.split(u',');
    const QStringList parts2 = andLocationString2.split(u',');
    // Empty parts count here although the loops skip them. Splitting an empty text still gives one
    // part, so n is at least 1.
    const float n = float(std::max(parts1.size(), parts2.size()));
    float sum = 0.0f;
    for (const QString& a : parts1) {
        const QString ta = a.trimmed();
        if (ta.isEmpty())
            continue;
        for (const QString& b : parts2) {
            const QString tb = b.trimmed();
            if (tb.isEmpty())
                continue;
            sum += SoundexSupport::relativeSoundsLikeString(ta, tb) / n;
        }
    }
    // Two texts of two parts give four pairs, each divided by only 2, so the sum can pass 1.
    return std::min(sum, 1.0f);
}

// These computed values are registered for reading only. The getter casts each object to Place
// without a check, so the class name must belong to Place records.
void Place::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Place");
    getter(c, QStringLiteral("locationString"), &Place::locationString);
    getter(c, QStringLiteral("objectsCount"), &Place::objectsCount);
    getter(c, QStringLiteral("objectsCountString"), &Place::objectsCountString);
    getter(c, QStringLiteral("hasCoordinate"), &Place::hasCoordinate);
    getter(c, QStringLiteral("hasCoordinateIcon"), &Place::hasCoordinateIcon);
    getter(c, QStringLiteral("objectIDString"), &Place::objectIDString);
}
