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

QSet<QString> Place::requiredAttributesAfterSyncing() const
{
    return SyncedObject::requiredAttributesAfterSyncing() + QSet<QString>{kEvents};
}

void Place::didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects)
{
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
        auto* p = dynamic_cast<Place*>(found.at(i));
        if (p && !p->isDeleted())
            return p;
    }
    return nullptr;
}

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

Place* Place::findOrCreatePlaceForPlaceName(const QString& place, const QString& andState, const QString& andCountry,
                                            ManagedObjectContext* context)
{
    if (Place* found = findPlaceForPlaceName(place, andState, andCountry, context))
        return found;
    return createPlaceForPlaceName(place, andState, andCountry, context);
}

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
    context->deleteObject(this);
}

QString Place::locationString() const
{
    QStringList parts;
    for (const QString& text : {place(), state(), country()}) {
        const QString t = text.trimmed();
        if (!t.isEmpty())
            parts.append(t);
    }
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", "));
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
    Coordinate* former = coordinate();
    setToOne(nullptr, kCoordinate);
    if (former)
        managedObjectContext()->deleteObject(former);
}

float Place::similarityOfLocationString1(const QString& locationString1, const QString& andLocationString2)
{
    const QStringList parts1 = locationString1.split(u',');
    const QStringList parts2 = andLocationString2.split(u',');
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
    return std::min(sum, 1.0f);
}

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
