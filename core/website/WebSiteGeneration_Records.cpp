#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "VTImagesHelper.h"
#include "model/BaseMedia.h"
#include "model/DateParser.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/Source.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

namespace {

// Every record of an entity (and its sub-entities) with its values, in stored order.
std::optional<QList<ManagedObject*>> fetchAll(ManagedObjectContext* context, const QString& entity, Error* error,
                                              PredicatePtr predicate = {})
{
    FetchRequest request(entity);
    request.setPredicate(std::move(predicate));
    Error fetchError;
    QList<ManagedObject*> objects = context->executeFetchRequest(request, &fetchError);
    // Reading the values of records the context holds already costs as much as the first time.
    if (fetchError.isNull()
        && std::any_of(objects.cbegin(), objects.cend(), [](const ManagedObject* o) { return o->isFault(); })) {
        request.setReturnsObjectsAsFaults(false);
        objects = context->executeFetchRequest(request, &fetchError);
    }
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return std::nullopt;
    }
    return objects;
}

QString trimmedOrUntitled(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("untitled") : trimmed;
}

QString stringAttribute(const ManagedObject* object, const QString& key)
{
    return object->primitiveValueForKey(key).toString();
}

void insertIfPresent(QVariantMap& map, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        map.insert(key, value);
}

QVariant textOrNothing(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

bool WebSiteGeneration::loadSection(const QString& kind, WebSiteSectionData& data, Error* error)
{
    if (kind == QLatin1String("persons"))
        return loadPersons(data, error);
    if (kind == QLatin1String("families"))
        return loadFamilies(data, error);
    if (kind == QLatin1String("places"))
        return loadPlaces(data, error);
    if (kind == QLatin1String("sources"))
        return loadSources(data, error);
    if (kind == QLatin1String("media"))
        return loadMedia(data, error);
    return false;
}

bool WebSiteGeneration::loadPersons(WebSiteSectionData& data, Error* error)
{
    const auto persons = fetchAll(m_context, QStringLiteral("Person"), error);
    // Places and the birth and death events come in one fetch each, not person by person.
    const auto places = fetchAll(m_context, QStringLiteral("Place"), error);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    const auto events = fetchAll(m_context, QStringLiteral("PersonEvent"), error,
                                 Predicate::predicateWithFormat(QStringLiteral("type IN %@"),
                                                                {QVariant(QVariantList{birth, death})}));
    if (!persons || !places || !events)
        return false;
    // What finishing a person needs, kept with the section while records are left for later.
    struct Events
    {
        QHash<const ManagedObject*, const PersonEvent*> births;
        QHash<const ManagedObject*, const PersonEvent*> deaths;
        QHash<const Place*, QString> locations; // many events share a place: its text is made once
    };
    auto shared = std::make_shared<Events>();
    for (ManagedObject* object : *events) {
        const auto* event = dynamic_cast<const PersonEvent*>(object);
        if (!event)
            continue;
        const int type = event->type();
        if (type != birth && type != death)
            continue;
        const ManagedObject* person = event->toOne(QStringLiteral("person"));
        if (!person)
            continue;
        auto& map = type == birth ? shared->births : shared->deaths;
        if (!map.contains(person))
            map.insert(person, event);
    }

    data.records.reserve(size_t(persons->size()));
    for (ManagedObject* object : *persons) {
        if (!dynamic_cast<const Person*>(object))
            continue;
        WebSiteSectionData::Record record;
        record.object = object;
        // The default order needs only this; the rest comes with finishRecord.
        record.sortValues = {object->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting"))};
        data.records.push_back(std::move(record));
    }
    data.finishRecord = [shared](WebSiteSectionData::Record& record) {
        const auto locationOf = [&shared](const PersonEvent* event) {
            const Place* place = event ? event->assignedPlace() : nullptr;
            if (!place)
                return QString();
            auto it = shared->locations.constFind(place);
            if (it == shared->locations.cend())
                it = shared->locations.insert(place, place->locationString());
            return *it;
        };
        const ManagedObject* object = record.object;
        const auto* person = static_cast<const Person*>(object);
        const QString fullName = person->fullName();
        record.name = trimmedOrUntitled(fullName);
        const QString birthDate = person->birthDate();
        const QString deathDate = person->deathDate();
        const QString birthLocation = locationOf(shared->births.value(object));
        const QString deathLocation = locationOf(shared->deaths.value(object));
        record.info.insert(QStringLiteral("name"), record.name);
        insertIfPresent(record.info, QStringLiteral("birthDate"), birthDate);
        insertIfPresent(record.info, QStringLiteral("birthLocation"), birthLocation);
        insertIfPresent(record.info, QStringLiteral("deathDate"), deathDate);
        insertIfPresent(record.info, QStringLiteral("deathLocation"), deathLocation);
        record.sortValues.resize(1);
        record.sortValues.insert(record.sortValues.end(),
                                 {object->primitiveValueForKey(QStringLiteral("cached_birthDateAsDate")),
                                  textOrNothing(birthLocation),
                                  object->primitiveValueForKey(QStringLiteral("cached_deathDateAsDate")),
                                  textOrNothing(deathLocation)});
        record.searchText = fullName;
        record.searchTitle = fullName;
    };
    return true;
}

bool WebSiteGeneration::loadFamilies(WebSiteSectionData& data, Error* error)
{
    WebSiteSectionData* persons = sectionData(QStringLiteral("persons"), error);
    if (!persons)
        return false;
    const auto families = fetchAll(m_context, QStringLiteral("Family"), error);
    const auto relations = fetchAll(m_context, QStringLiteral("ChildRelation"), error);
    if (!families || !relations)
        return false;
    QHash<const ManagedObject*, QList<const ManagedObject*>> relationsOfFamily;
    for (const ManagedObject* relation : *relations)
        if (const ManagedObject* family = relation->toOne(QStringLiteral("family")))
            relationsOfFamily[family].append(relation);

    auto personInfo = [&](const ManagedObject* person) -> const WebSiteSectionData::Record* {
        const int index = persons->indexOfObject.value(person, -1);
        if (index < 0)
            return nullptr;
        finishRecordAt(*persons, size_t(index));
        return &persons->records[size_t(index)];
    };

    data.records.reserve(size_t(families->size()));
    for (ManagedObject* object : *families) {
        const auto* family = dynamic_cast<const Family*>(object);
        if (!family)
            continue;
        WebSiteSectionData::Record record;
        record.object = object;
        const QString familyName = family->familyName();
        record.name = trimmedOrUntitled(familyName);
        record.info.insert(QStringLiteral("name"), record.name);
        const ManagedObject* man = object->toOne(QStringLiteral("man"));
        const ManagedObject* woman = object->toOne(QStringLiteral("woman"));
        if (const auto* info = man ? personInfo(man) : nullptr)
            record.info.insert(QStringLiteral("husband"), info->info);
        if (const auto* info = woman ? personInfo(woman) : nullptr)
            record.info.insert(QStringLiteral("wife"), info->info);

        // Children by birth date (undated first), then by name; the database keeps them unordered.
        std::vector<std::pair<const WebSiteSectionData::Record*, int>> children;
        for (const ManagedObject* relation : relationsOfFamily.value(object)) {
            const ManagedObject* child = relation->toOne(QStringLiteral("child"));
            if (const auto* info = child ? personInfo(child) : nullptr)
                children.emplace_back(info, relation->primitiveValueForKey(QStringLiteral("type")).toInt());
        }
        std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            const int byDate = WebSiteSorting::compare(a.first->sortValues[1], b.first->sortValues[1]);
            if (byDate != 0)
                return byDate < 0;
            return a.first->name < b.first->name;
        });
        QVariantList childEntries;
        for (const auto& [child, type] : children) {
            QVariantMap entry = child->info;
            entry.insert(QStringLiteral("type"), type);
            childEntries.append(entry);
        }
        record.info.insert(QStringLiteral("children"), childEntries);

        record.sortValues = {familyName,
                             man ? man->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting")) : QVariant(),
                             woman ? woman->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting")) : QVariant()};
        record.searchText = familyName;
        record.searchTitle = familyName;
        data.records.push_back(std::move(record));
    }
    return true;
}

bool WebSiteGeneration::loadPlaces(WebSiteSectionData& data, Error* error)
{
    const auto places = fetchAll(m_context, QStringLiteral("Place"), error);
    const auto events = fetchAll(m_context, QStringLiteral("Event"), error);
    if (!places || !events)
        return false;
    QHash<const ManagedObject*, int> eventCounts;
    for (const ManagedObject* event : *events)
        if (const ManagedObject* place = event->toOne(QStringLiteral("assignedPlace")))
            ++eventCounts[place];

    data.records.reserve(size_t(places->size()));
    for (ManagedObject* object : *places) {
        const auto* place = dynamic_cast<const Place*>(object);
        if (!place)
            continue;
        WebSiteSectionData::Record record;
        record.object = object;
        const QString name = stringAttribute(object, QStringLiteral("place"));
        const QString state = stringAttribute(object, QStringLiteral("state"));
        const QString country = stringAttribute(object, QStringLiteral("country"));
        const int count = eventCounts.value(object);
        record.name = trimmedOrUntitled(name);
        record.info.insert(QStringLiteral("name"), record.name);
        insertIfPresent(record.info, QStringLiteral("state"), state);
        insertIfPresent(record.info, QStringLiteral("country"), country);
        record.info.insert(QStringLiteral("events"), count);
        record.sortValues = {object->primitiveValueForKey(QStringLiteral("place")),
                             object->primitiveValueForKey(QStringLiteral("state")),
                             object->primitiveValueForKey(QStringLiteral("country")), count};
        const QString location = place->locationString();
        if (!location.isEmpty()) {
            record.searchText = location;
            record.searchTitle = location;
        }
        data.records.push_back(std::move(record));
    }
    return true;
}

bool WebSiteGeneration::loadSources(WebSiteSectionData& data, Error* error)
{
    const auto sources = fetchAll(m_context, QStringLiteral("Source"), error);
    const auto relations = fetchAll(m_context, QStringLiteral("SourceRelation"), error);
    if (!sources || !relations)
        return false;
    QHash<const ManagedObject*, int> citationCounts;
    for (const ManagedObject* relation : *relations)
        if (const ManagedObject* source = relation->toOne(QStringLiteral("source")))
            ++citationCounts[source];

    static const QStringList searchKeys = {
        QStringLiteral("abbreviation"), QStringLiteral("agency"),          QStringLiteral("author"),
        QStringLiteral("place"),        QStringLiteral("publication"),     QStringLiteral("referenceNumber"),
        QStringLiteral("referenceType"), QStringLiteral("text"),           QStringLiteral("title")};
    data.records.reserve(size_t(sources->size()));
    for (ManagedObject* object : *sources) {
        WebSiteSectionData::Record record;
        record.object = object;
        const QString title = stringAttribute(object, QStringLiteral("title"));
        const QString date = stringAttribute(object, QStringLiteral("date"));
        const QString publication = stringAttribute(object, QStringLiteral("publication"));
        const QString agency = stringAttribute(object, QStringLiteral("agency"));
        const int count = citationCounts.value(object);
        record.name = trimmedOrUntitled(title);
        record.info.insert(QStringLiteral("title"), record.name);
        insertIfPresent(record.info, QStringLiteral("date"), date);
        insertIfPresent(record.info, QStringLiteral("publication"), publication);
        insertIfPresent(record.info, QStringLiteral("agency"), agency);
        record.info.insert(QStringLiteral("count"), count);
        const QDateTime parsed = DateParser::dateFromString(date);
        record.sortValues = {object->primitiveValueForKey(QStringLiteral("title")),
                             parsed.isValid() ? QVariant(parsed) : QVariant(),
                             object->primitiveValueForKey(QStringLiteral("publication")),
                             object->primitiveValueForKey(QStringLiteral("agency")), count};
        QString text;
        for (const QString& key : searchKeys) {
            const QString value = stringAttribute(object, key);
            if (!value.isEmpty())
                text += value + QLatin1Char(' ');
        }
        if (!text.isEmpty()) {
            record.searchText = text;
            record.searchTitle = record.name;
        }
        data.records.push_back(std::move(record));
    }
    return true;
}

bool WebSiteGeneration::loadMedia(WebSiteSectionData& data, Error* error)
{
    const auto media = fetchAll(m_context, QStringLiteral("BaseMedia"), error);
    if (!media)
        return false;
    data.records.reserve(size_t(media->size()));
    for (ManagedObject* object : *media) {
        const auto* medium = dynamic_cast<const BaseMedia*>(object);
        if (!medium)
            continue;
        WebSiteSectionData::Record record;
        record.object = object;
        const QString title = stringAttribute(object, QStringLiteral("title"));
        record.name = trimmedOrUntitled(title);
        record.info.insert(QStringLiteral("title"), record.name);
        const QDateTime date = medium->dateForSorting();
        record.sortValues = {date.isValid() ? QVariant(date) : QVariant()};
        if (!title.isEmpty()) {
            record.searchText = title + QLatin1Char(' ');
            record.searchTitle = record.name;
        }
        data.records.push_back(std::move(record));
    }
    return true;
}

QSize WebSiteGeneration::thumbnailSizeForImageSize(const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double ratio = double(size.width()) / double(size.height());
    if (ratio <= double(ThumbnailWidth) / double(ThumbnailHeight))
        return {int(std::lround(ThumbnailHeight * ratio)), ThumbnailHeight};
    return {ThumbnailWidth, int(std::lround(ThumbnailWidth / ratio))};
}

QVariantMap WebSiteGeneration::mediaListEntry(WebSiteSectionData& data, int index)
{
    auto& record = data.records[size_t(index)];
    QVariantMap entry = record.info;
    const QString thumbnail = record.path.left(record.path.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jpeg");
    if (isFileAtPathAlreadyWritten(thumbnail))
        return entry;
    auto* medium = dynamic_cast<BaseMedia*>(record.object);
    if (!medium)
        return entry;
    const QImage image = medium->createPictureImageRef();
    const QSize size = thumbnailSizeForImageSize(image.size());
    if (image.isNull() || size.isEmpty())
        return entry;
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray jpeg = VTImagesHelper::jpegDataFromCGImageRef(scaled);
    if (!jpeg.isEmpty() && enqueueData(jpeg, thumbnail))
        entry.insert(QStringLiteral("thumbnail"), thumbnail);
    return entry;
}
