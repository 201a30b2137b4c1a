#include "model/Event.h"

#include "model/Coordinate.h"
#include "model/DateParser.h"
#include "model/Date_Additions.h"
#include "model/Place.h"
#include "model/RecordSupport_p.h"

#include "foundation/UserDefaults.h"

#include "VTImagesHelper.h"

#include <QMutex>

namespace {

const QString kType = QStringLiteral("type");
const QString kDate = QStringLiteral("date");
const QString kCachedDate = QStringLiteral("cached_dateAsDate");
const QString kAssignedPlace = QStringLiteral("assignedPlace");
const QString kEventInfos = QStringLiteral("eventInfosV2");

struct IconCache
{
    QMutex lock;
    QHash<QString, QImage> icons;
};

IconCache& iconCache()
{
    static IconCache cache;
    return cache;
}

} // namespace

// ---- Kind and presentation ----

int Event::type() const
{
    return modelValue(kType).toInt();
}

QString Event::eventKey() const
{
    return eventKeyForType(type());
}

QString Event::localizedEventTypeString() const
{
    return localizedStringForEventKey(eventKey());
}

QImage Event::icon() const
{
    return iconForEventKey(eventKey());
}

QImage Event::iconForEventKey(const QString& key)
{
    IconCache& cache = iconCache();
    {
        QMutexLocker lock(&cache.lock);
        const auto it = cache.icons.constFind(key);
        if (it != cache.icons.constEnd())
            return *it;
    }
    const QVariantList infos = UserDefaults::standardUserDefaults().arrayForKey(kEventInfos);
    for (const QVariant& info : infos) {
        const QVariantMap entry = info.toMap();
        if (entry.value(QStringLiteral("eventKey")).toString() != key)
            continue;
        const QImage image = VTImagesHelper::platformImageFromDataFromPreferences(entry.value(QStringLiteral("icon")).toByteArray());
        if (!image.isNull()) {
            QMutexLocker lock(&cache.lock);
            cache.icons.insert(key, image);
        }
        return image;
    }
    return {};
}

void Event::resetEventIconCache()
{
    IconCache& cache = iconCache();
    QMutexLocker lock(&cache.lock);
    cache.icons.clear();
}

void Event::addStandardEventInfos()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.objectForKey(kEventInfos).isValid())
        return;
    static const std::pair<const char*, const char*> standard[] = {
        {"_PersonEvent_Birth", "Birth.png"},           {"_PersonEvent_Death", "Death.png"},
        {"_PersonEvent_Christening", "Christening.png"}, {"_PersonEvent_Burial", "Burial.png"},
        {"_PersonEvent_Residence", "Residence.png"},   {"_PersonEvent_Immigration", "Immigration.png"},
        {"_PersonEvent_Occupation", "Occupation.png"}, {"_FamilyEvent_Marriage", "Marriage.png"},
        {"_FamilyEvent_Divorced", "Divorced.png"}};
    QVariantList infos;
    for (const auto& [key, file] : standard) {
        const QImage image = RecordSupport::coreImage(QLatin1String(file));
        infos.append(QVariantMap{{QStringLiteral("eventKey"), QLatin1String(key)},
                                 {QStringLiteral("icon"), VTImagesHelper::dataForPreferencesFromPlatformImage(image)}});
    }
    defaults.setObject(infos, kEventInfos);
}

int Event::yearOfDate(const QDateTime& date)
{
    return DateAdditions::yearOfCommonEra(date);
}

float Event::naturalSortingOrder() const
{
    return 0.0f;
}

// ---- Date ----

QString Event::date() const
{
    return modelValue(kDate).toString();
}

void Event::setDate(const QString& text)
{
    setModelValue(RecordSupport::textOrNil(text), kDate);
    const QDateTime parsed = text.isEmpty() ? QDateTime() : DateParser::dateFromString(text);
    setModelValue(parsed.isValid() ? QVariant(parsed) : QVariant(), kCachedDate);
}

void Event::setType(int newType)
{
    setModelValue(newType, kType);
}

QDateTime Event::dateAsDate() const
{
    return modelValue(kCachedDate).toDateTime();
}

bool Event::hasValidDate() const
{
    return dateAsDate().isValid();
}

void Event::setNilValueForKey(const QString& key)
{
    if (key == kType) {
        setType(0);
        return;
    }
    setModelValue(QVariant(), key);
}

// ---- LDSSupport ----

int Event::templeCodeIndex() const
{
    const QString code = modelValue(QStringLiteral("ldsTempleCode")).toString();
    if (code.isEmpty())
        return -1;
    return int(ldsTempleCodes().indexOf(code));
}

void Event::setTempleCodeIndex(int index)
{
    const QStringList codes = ldsTempleCodes();
    const QVariant code = index >= 0 && index < codes.size() ? QVariant(codes.at(index)) : QVariant();
    setModelValue(code, QStringLiteral("ldsTempleCode"));
}

QStringList Event::statusKeysForOwnLDSEvent() const
{
    return statusKeysForLDSEvent(eventKey());
}

QString Event::ldsStatusKey() const
{
    const QStringList keys = statusKeysForOwnLDSEvent();
    const int position = modelValue(QStringLiteral("ldsStatus")).toInt();
    return position >= 0 && position < keys.size() ? keys.at(position) : QString();
}

void Event::setLDSStatusKey(const QString& key)
{
    const qsizetype position = key.isNull() ? -1 : statusKeysForOwnLDSEvent().indexOf(key);
    setModelValue(int(position), QStringLiteral("ldsStatus"));
}

// ---- Places ----

Place* Event::assignedPlace() const
{
    return dynamic_cast<Place*>(toOne(kAssignedPlace));
}

bool Event::hasAssignedPlace() const
{
    return assignedPlace() != nullptr;
}

QString Event::place() const
{
    const Place* p = assignedPlace();
    return p ? p->place() : QString();
}

QString Event::state() const
{
    const Place* p = assignedPlace();
    return p ? p->state() : QString();
}

QString Event::country() const
{
    const Place* p = assignedPlace();
    return p ? p->country() : QString();
}

QString Event::locationString() const
{
    const Place* p = assignedPlace();
    return p ? p->locationString() : QString();
}

bool Event::hasCoordinate() const
{
    const Place* p = assignedPlace();
    return p && p->hasCoordinate();
}

QImage Event::hasCoordinateIcon() const
{
    return hasCoordinate() ? RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateIcon.png")) : QImage();
}

void Event::setAssignedPlace(Place* newPlace)
{
    if (assignedPlace() == newPlace)
        return;
    // "assignedPlace" itself is announced by the relationship change.
    static const QStringList derived{QStringLiteral("place"), QStringLiteral("country"), QStringLiteral("state"),
                                     QStringLiteral("hasAssignedPlace")};
    for (const QString& key : derived)
        willChangeValueForKey(key);
    setToOne(newPlace, kAssignedPlace);
    for (auto it = derived.crbegin(); it != derived.crend(); ++it)
        didChangeValueForKey(*it);
}

void Event::setPlace(const QString& text)
{
    checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(text, state(), country());
}

void Event::setState(const QString& text)
{
    checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(place(), text, country());
}

void Event::setCountry(const QString& text)
{
    checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(place(), state(), text);
}

void Event::setPlaceComponentsFromCommaSeparatedString(const QString& text)
{
    const Place::Components wanted = Place::componentsFromText(text);
    Place* current = assignedPlace();
    // The text of the place the event has already (as the pane shows it) changes nothing.
    if (current && !wanted.isEmpty() && current->locationString() == wanted.locationString())
        return;
    if (!wanted.isEmpty()) {
        // Read whole first: the text may be a place's name or read as a place shows in the lists.
        if (Place* found = Place::findPlaceForText(text, managedObjectContext())) {
            setAssignedPlace(found);
            return;
        }
    }
    checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(wanted.place, wanted.state, wanted.country);
}

void Event::checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(const QString& p, const QString& s, const QString& c)
{
    const bool noneWanted = p.isEmpty() && s.isEmpty() && c.isEmpty();
    if (!noneWanted) {
        if (Place* found = Place::findPlaceWithSameParts(p, s, c, managedObjectContext())) {
            setAssignedPlace(found);
            return;
        }
    }
    Place* current = assignedPlace();
    if (current && current->isOnlyObjectForInPlace(this)) {
        if (noneWanted) {
            // Leaving its last event deletes the place.
            setAssignedPlace(nullptr);
        } else {
            for (const QString& key : {QStringLiteral("place"), QStringLiteral("state"), QStringLiteral("country")})
                willChangeValueForKey(key);
            current->setPlace(p);
            current->setState(s);
            current->setCountry(c);
            for (const QString& key : {QStringLiteral("country"), QStringLiteral("state"), QStringLiteral("place")})
                didChangeValueForKey(key);
        }
        return;
    }
    setAssignedPlace(noneWanted ? nullptr : Place::createPlaceForPlaceName(p, s, c, managedObjectContext()));
}

void Event::setCoordinate(Coordinate* coordinate)
{
    if (Place* p = assignedPlace())
        p->setToOne(coordinate, QStringLiteral("coordinate"));
}

// ---- BaseObject ----

QSet<QString> Event::syncedAttributeNames() const
{
    return SourceContainer::syncedAttributeNames()
        + QSet<QString>{QStringLiteral("address"), QStringLiteral("agency"), QStringLiteral("cause"), kDate,
                        QStringLiteral("familySearchID"), QStringLiteral("familySearchVersion"),
                        QStringLiteral("ldsStatus"), QStringLiteral("ldsTempleCode"), kType,
                        QStringLiteral("userDescription")};
}

QSet<QString> Event::syncedToOneRelationNames() const
{
    return SourceContainer::syncedToOneRelationNames() + QSet<QString>{kAssignedPlace};
}

QStringList Event::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("icon") || key == QLatin1String("localizedEventTypeString"))
        return {kType};
    return SourceContainer::keyPathsForValuesAffectingValueForKey(key);
}

QString Event::dateStringForSearching() const
{
    return date();
}

bool Event::isEmpty() const
{
    // Cause and address alone do not make an event worth keeping.
    for (const char* key : {"date", "agency", "userDescription", "ldsTempleCode"})
        if (!RecordSupport::isEmptyText(modelValue(QLatin1String(key))))
            return false;
    if (hasAssignedPlace() || modelValue(QStringLiteral("ldsStatus")).toInt() > 0)
        return false;
    return SourceContainer::isEmpty();
}

void Event::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Event");
    ManagedObject::registerAccessor(
        c, QStringLiteral("date"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("date")); },
        [](ManagedObject* o, const QVariant& v) { static_cast<Event*>(o)->setDate(v.isNull() ? QString() : v.toString()); });
    ManagedObject::registerAccessor(
        c, QStringLiteral("type"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("type")); },
        [](ManagedObject* o, const QVariant& v) {
            if (v.isNull())
                static_cast<Event*>(o)->setNilValueForKey(QStringLiteral("type"));
            else
                static_cast<Event*>(o)->setType(v.toInt());
        });
    using TextSetter = void (Event::*)(const QString&);
    using TextGetter = QString (Event::*)() const;
    const std::tuple<const char*, TextGetter, TextSetter> placeKeys[] = {
        {"place", &Event::place, &Event::setPlace},
        {"state", &Event::state, &Event::setState},
        {"country", &Event::country, &Event::setCountry}};
    for (const auto& [name, get, set] : placeKeys) {
        ManagedObject::registerAccessor(
            c, QLatin1String(name), [get = get](const ManagedObject* o) { return QVariant((static_cast<const Event*>(o)->*get)()); },
            [set = set](ManagedObject* o, const QVariant& v) {
                (static_cast<Event*>(o)->*set)(v.isNull() ? QString() : v.toString());
            });
    }
    ManagedObject::registerAccessor(
        c, QStringLiteral("assignedPlace"), [](const ManagedObject* o) { return o->modelValue(QStringLiteral("assignedPlace")); },
        [](ManagedObject* o, const QVariant& v) {
            static_cast<Event*>(o)->setAssignedPlace(dynamic_cast<Place*>(ManagedObject::fromVariant(v)));
        });
    getter(c, QStringLiteral("eventKey"), &Event::eventKey);
    getter(c, QStringLiteral("localizedEventTypeString"), &Event::localizedEventTypeString);
    getter(c, QStringLiteral("icon"), &Event::icon);
    getter(c, QStringLiteral("naturalSortingOrder"), &Event::naturalSortingOrder);
    getter(c, QStringLiteral("dateAsDate"), &Event::dateAsDate);
    getter(c, QStringLiteral("hasValidDate"), &Event::hasValidDate);
    getter(c, QStringLiteral("templeCodeIndex"), &Event::templeCodeIndex);
    getter(c, QStringLiteral("ldsStatusKey"), &Event::ldsStatusKey);
    getter(c, QStringLiteral("hasAssignedPlace"), &Event::hasAssignedPlace);
    getter(c, QStringLiteral("locationString"), &Event::locationString);
    getter(c, QStringLiteral("hasCoordinate"), &Event::hasCoordinate);
    getter(c, QStringLiteral("hasCoordinateIcon"), &Event::hasCoordinateIcon);
}
