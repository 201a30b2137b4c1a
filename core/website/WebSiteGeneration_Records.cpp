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
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <algorithm>

namespace {

// Media records carry their pictures: fewer of them at a time.
constexpr qsizetype MediaSliceLength = 100;
constexpr qsizetype MediaBetweenSweeps = 5000;

// The entity's records lie in one table, so its columns come in the order its records are fetched in.
bool recordsInOneTable(ManagedObjectContext* context, const QString& entityName)
{
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    return entity && entity->concreteEntities(true).size() == 1;
}

// True where a read from the store failed, with its error passed on.
bool readFailed(const Error& readError, Error* error)
{
    if (readError.isNull())
        return false;
    if (error)
        *error = readError;
    return true;
}

// Every record of an entity (and its sub-entities), in stored order. With `values`, their values are
// read at once and the objects stay loaded until the section is let go; without, they come as faults
// for a walk in slices (forEachInSlices).
std::optional<QList<ManagedObject*>> fetchAll(ManagedObjectContext* context, WebSiteSectionData& data,
                                              const QString& entity, Error* error, PredicatePtr predicate = {},
                                              bool values = true)
{
    FetchRequest request(entity);
    request.setPredicate(std::move(predicate));
    Error fetchError;
    QList<ManagedObject*> objects = context->executeFetchRequest(request, &fetchError);
    // Reading the values of records the context holds already costs as much as the first time.
    if (values && fetchError.isNull()
        && std::any_of(objects.cbegin(), objects.cend(), [](const ManagedObject* o) { return o->isFault(); })) {
        request.setReturnsObjectsAsFaults(false);
        objects = context->executeFetchRequest(request, &fetchError);
    }
    if (readFailed(fetchError, error))
        return std::nullopt;
    if (values) {
        data.loaded.insert(data.loaded.end(), objects.cbegin(), objects.cend());
    } else if (recordsInOneTable(context, entity)) {
        // Records of one table come with their values in the order they are stored; without values the
        // store may answer from an index in another order. Ties in the lists keep stored order, so the
        // saved records are put back into it (the unsaved ones follow them, as they do with values).
        // Sorted by keys read once each, in the order the objects were made: comparing the objects
        // themselves read them again and again from all over a large tree's memory.
        const auto unsaved = std::find_if(objects.begin(), objects.end(), [](const ManagedObject* o) { return o->isInserted(); });
        if (std::none_of(unsaved, objects.end(), [](const ManagedObject* o) { return !o->isInserted(); })) {
            std::vector<std::pair<qint64, ManagedObject*>> keyed;
            keyed.reserve(size_t(unsaved - objects.begin()));
            for (auto it = objects.begin(); it != unsaved; ++it)
                keyed.emplace_back((*it)->primaryKey(), *it);
            const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
            if (!std::is_sorted(keyed.cbegin(), keyed.cend(), byKey)) {
                std::stable_sort(keyed.begin(), keyed.end(), byKey);
                std::transform(keyed.cbegin(), keyed.cend(), objects.begin(), [](const auto& k) { return k.second; });
            }
        }
    }
    return objects;
}

// Walks `objects` a slice at a time and turns each slice back into faults once it is done, so that
// the values of a large section are never all in memory at once. The faults load in batches as the
// walk reaches them.
template<typename Visit>
bool forEachInSlices(ManagedObjectContext* context, const QList<ManagedObject*>& objects, Visit visit,
                     qsizetype sliceLength = WebSiteSectionData::SliceLength)
{
    for (qsizetype start = 0; start < objects.size(); start += sliceLength) {
        const qsizetype end = std::min(objects.size(), start + sliceLength);
        for (qsizetype i = start; i < end; ++i)
            if (!visit(objects[i]))
                return false;
        for (qsizetype i = start; i < end; ++i)
            context->refreshObject(objects[i], true);
    }
    return true;
}

// How many records of `entity` point at `target` through `key`: counted by the store, without
// reading the records (a place of a large tree is the place of many events).
int countReferences(ManagedObjectContext* context, const QString& entity, const QString& key, ManagedObject* target,
                    Error* error)
{
    FetchRequest request(entity);
    request.setPredicate(Predicate::predicateWithFormat(key + QStringLiteral(" == %@"), {target->variant()}));
    Error countError;
    const qint64 count = context->countForFetchRequest(request, &countError);
    if (count < 0) {
        if (error)
            *error = countError;
        return -1;
    }
    return int(count);
}

// A child in a family's entry: the person's entry and the relation's "type".
class ChildEntry final : public TemplateValueAccessor
{
public:
    ChildEntry(const WebSiteSectionData::Record* child, int type) : m_child(child), m_type(type) {}
    QVariant valueForKey(const QString& key) const override
    {
        return key == QLatin1String("type") ? QVariant(m_type) : m_child->valueForKey(key);
    }

private:
    const WebSiteSectionData::Record* m_child; // in the persons section, let go after the families
    int m_type;
};

} // namespace

QVariant WebSiteSectionData::Record::FamilyParts::Partner::valueForKey(const QString& key) const
{
    if (name && key == QLatin1String("name"))
        return QString::fromRawData(name, nameSize);
    return record->valueForKey(key);
}

QVariant WebSiteSectionData::Record::familyValueForKey(const QString& key) const
{
    if (key == QLatin1String("name"))
        return borrowed(name);
    if (key == QLatin1String("husband"))
        return family->husband ? TemplateValues::fromAccessor(&family->husband) : QVariant();
    if (key == QLatin1String("wife"))
        return family->wife ? TemplateValues::fromAccessor(&family->wife) : QVariant();
    if (key == QLatin1String("children")) {
        QVariantList entries;
        entries.reserve(qsizetype(family->children.size()));
        for (const auto& [child, type] : family->children)
            entries.append(TemplateValues::fromAccessor(std::make_shared<ChildEntry>(child, type)));
        return entries;
    }
    if (key == QLatin1String("virtualPath"))
        return path.isNull() ? QVariant() : borrowed(path);
    return {};
}

namespace {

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

// A site finishes every person: their values are read from the store's columns, in stored order like
// the records, without loading a person (each would bring all its values in, to be let go again).
// Persons the columns cannot give (an unnamed one takes its name from the person) are left for the
// usual way; so is every person where the store cannot be read so.
// False only where the store failed to read.
template<typename Finish>
bool finishPersonsFromColumns(ManagedObjectContext* context, WebSiteSectionData& data, const Finish& finish, Error* error)
{
    if (!recordsInOneTable(context, QStringLiteral("Person")))
        return true;
    size_t row = 0;
    Error readError;
    const bool read = context->readValuesAndLinks(
        QStringLiteral("Person"),
        {QStringLiteral("cached_fullName"), QStringLiteral("cached_birthDate"), QStringLiteral("cached_deathDate"),
         QStringLiteral("cached_fullNameForSorting"), QStringLiteral("cached_birthDateAsDate"),
         QStringLiteral("cached_deathDateAsDate")},
        {},
        [&](const QVariantList& values, const std::vector<ManagedObject*>&) {
            if (row < data.records.size() && !values.value(0).isNull())
                finish(data.records[row], values.value(0).toString(), values.value(1).toString(),
                       values.value(2).toString(), values.value(3), values.value(4), values.value(5));
            ++row;
        },
        &readError);
    if (readFailed(readError, error))
        return false;
    if (read && row == data.records.size())
        return true;
    // Not the records' rows after all: every record is finished the usual way.
    for (auto& record : data.records) {
        if (!record.personEntry)
            continue;
        WebSiteSectionData::Record unfinished;
        unfinished.object = record.object;
        unfinished.birthLocation = record.birthLocation;
        unfinished.deathLocation = record.deathLocation;
        record = std::move(unfinished);
    }
    return true;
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
    // A preview finishes only the records it shows, later: it keeps the persons loaded. A site
    // finishes them all at once: from the store's columns where it can, otherwise a slice at a time
    // (WebSiteGeneration::sectionData).
    const auto persons = fetchAll(m_context, data, QStringLiteral("Person"), error, {}, m_preview);
    // Places and the birth and death events come in one fetch each, not person by person.
    const auto places = fetchAll(m_context, data, QStringLiteral("Place"), error);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    if (!persons || !places)
        return false;
    data.records.reserve(size_t(persons->size()));
    for (ManagedObject* object : *persons) {
        if (!dynamic_cast<const Person*>(object))
            continue;
        WebSiteSectionData::Record record;
        record.object = object;
        // The default order needs only this; the rest comes with finishRecord.
        if (m_preview)
            record.sortValues = {object->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting"))};
        data.records.push_back(std::move(record));
    }
    data.recordIndex.build(data.records);

    // The place text of each person's first birth and death event goes into its record at once, kept
    // there while the rest is left for later.
    std::vector<char> placed(data.records.size()); // 1: birth, 2: death
    QHash<const Place*, QString> locations; // many events share a place: its text is made once
    const auto note = [&](int type, const ManagedObject* person, const Place* place) {
        if ((type != birth && type != death) || !person)
            return;
        const int index = data.indexOf(person);
        const char flag = type == birth ? 1 : 2;
        if (index < 0 || (placed[size_t(index)] & flag))
            return;
        placed[size_t(index)] |= flag;
        QString location;
        if (place) {
            auto it = locations.constFind(place);
            if (it == locations.cend())
                it = locations.insert(place, place->locationString());
            location = *it;
        }
        auto& record = data.records[size_t(index)];
        (type == birth ? record.birthLocation : record.deathLocation) = location;
    };
    // Read from the store's columns where it can: a large tree has two such events a person, and an
    // object for each would stay registered to the end of the site.
    Error readError;
    const bool read = m_context->readValuesAndLinks(
        QStringLiteral("PersonEvent"), {QStringLiteral("type")}, {QStringLiteral("person"), QStringLiteral("assignedPlace")},
        [&](const QVariantList& values, const std::vector<ManagedObject*>& linked) {
            note(values.value(0).toInt(), linked[0], dynamic_cast<const Place*>(linked[1]));
        },
        &readError);
    if (readFailed(readError, error))
        return false;
    if (!read) {
        const auto events = fetchAll(m_context, data, QStringLiteral("PersonEvent"), error,
                                     Predicate::predicateWithFormat(QStringLiteral("type IN %@"),
                                                                    {QVariant(QVariantList{birth, death})}),
                                     false);
        if (!events)
            return false;
        forEachInSlices(m_context, *events, [&](ManagedObject* object) {
            if (const auto* event = dynamic_cast<const PersonEvent*>(object))
                note(event->type(), event->toOne(QStringLiteral("person")), event->assignedPlace());
            return true;
        });
    }

    // The person's entry from its stored display and sort values.
    const auto finish = [](WebSiteSectionData::Record& record, const QString& fullName, const QString& birthDate,
                           const QString& deathDate, const QVariant& sortName, const QVariant& birthSortDate,
                           const QVariant& deathSortDate) {
        record.name = trimmedOrUntitled(fullName);
        record.personEntry = true;
        record.birthDate = birthDate;
        record.deathDate = deathDate;
        record.sortValues = {sortName, birthSortDate, textOrNothing(record.birthLocation), deathSortDate,
                             textOrNothing(record.deathLocation)};
        record.searchText = fullName;
        record.searchTitle = fullName;
    };
    data.finishInSlices = !m_preview;
    data.finishRecord = [finish](WebSiteSectionData::Record& record) {
        if (record.personEntry)
            return; // finished from the store's columns
        const auto* person = static_cast<const Person*>(record.object);
        finish(record, person->fullName(), person->birthDate(), person->deathDate(),
               record.sortValues.empty() ? person->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting"))
                                         : record.sortValues.front(),
               person->primitiveValueForKey(QStringLiteral("cached_birthDateAsDate")),
               person->primitiveValueForKey(QStringLiteral("cached_deathDateAsDate")));
    };
    return m_preview || finishPersonsFromColumns(m_context, data, finish, error);
}

bool WebSiteGeneration::loadFamilies(WebSiteSectionData& data, Error* error)
{
    WebSiteSectionData* persons = sectionData(QStringLiteral("persons"), error);
    if (!persons)
        return false;
    const auto families = fetchAll(m_context, data, QStringLiteral("Family"), error, {}, false);
    if (!families)
        return false;
    // Each family's children with the relation's type, in stored order of the relations, by the
    // family's key: relations come mostly in the families' order, and so are read in order where a
    // hash of lists sent each to a random place. Read from the store's columns where it can: the
    // relations then need no objects of their own, which a large tree would keep to the end.
    struct ChildLink
    {
        qint64 family;
        const ManagedObject* child;
        int type;
    };
    std::vector<ChildLink> childLinks;
    Error readError;
    const bool read = m_context->readValuesAndLinks(
        QStringLiteral("ChildRelation"), {QStringLiteral("type")}, {QStringLiteral("family"), QStringLiteral("child")},
        [&](const QVariantList& values, const std::vector<ManagedObject*>& linked) {
            if (const ManagedObject* family = linked[0])
                childLinks.push_back({family->primaryKey(), linked[1], values.value(0).toInt()});
        },
        &readError);
    if (readFailed(readError, error))
        return false;
    if (!read) {
        const auto relations = fetchAll(m_context, data, QStringLiteral("ChildRelation"), error, {}, false);
        if (!relations)
            return false;
        forEachInSlices(m_context, *relations, [&](ManagedObject* relation) {
            if (const ManagedObject* family = relation->toOne(QStringLiteral("family")))
                childLinks.push_back({family->primaryKey(), relation->toOne(QStringLiteral("child")),
                                      relation->primitiveValueForKey(QStringLiteral("type")).toInt()});
            return true;
        });
    }
    const auto byFamily = [](const ChildLink& a, const ChildLink& b) { return a.family < b.family; };
    if (!std::is_sorted(childLinks.begin(), childLinks.end(), byFamily))
        std::stable_sort(childLinks.begin(), childLinks.end(), byFamily);

    using Record = WebSiteSectionData::Record;
    auto personInfo = [&](const ManagedObject* person) -> const Record* {
        const int index = persons->indexOf(person);
        if (index < 0)
            return nullptr;
        finishRecordAt(*persons, size_t(index));
        return &persons->records[size_t(index)];
    };
    // A partner's sort name: from their record (null where they have none), else from the person.
    const auto sortName = [&](const ManagedObject* person, const Record* info) {
        return info && !info->sortValues.empty()
            ? info->sortValues.front()
            : person->primitiveValueForKey(QStringLiteral("cached_fullNameForSorting"));
    };
    // The partners of every family from the store's columns, in stored order like the families: the
    // families need not be loaded (each would bring all its values in, to be let go again).
    std::vector<std::pair<const ManagedObject*, const ManagedObject*>> partners;
    if (recordsInOneTable(m_context, QStringLiteral("Family"))) {
        partners.reserve(size_t(families->size()));
        const bool partnersRead = m_context->readValuesAndLinks(
            QStringLiteral("Family"), {}, {QStringLiteral("man"), QStringLiteral("woman")},
            [&](const QVariantList&, const std::vector<ManagedObject*>& linked) {
                partners.emplace_back(linked[0], linked[1]);
            },
            &readError);
        if (readFailed(readError, error))
            return false;
        if (!partnersRead || partners.size() != size_t(families->size()))
            partners = {};
    }

    // A family's partners and children as their records (null for one without), and the children's
    // relation types.
    struct Members
    {
        const Record* husband = nullptr;
        const Record* wife = nullptr;
        std::vector<std::pair<const Record*, int>> children;
    };
    const auto membersOf = [&](ManagedObject* object, const ManagedObject* man, const ManagedObject* woman) {
        Members members;
        members.husband = man ? personInfo(man) : nullptr;
        members.wife = woman ? personInfo(woman) : nullptr;
        const qint64 key = object->primaryKey();
        const auto first = std::lower_bound(childLinks.cbegin(), childLinks.cend(), key,
                                            [](const ChildLink& a, qint64 k) { return a.family < k; });
        auto end = first;
        while (end != childLinks.cend() && end->family == key)
            ++end;
        members.children.reserve(size_t(end - first));
        for (auto link = first; link != end; ++link) {
            if (const auto* info = link->child ? personInfo(link->child) : nullptr)
                members.children.emplace_back(info, link->type);
        }
        return members;
    };

    const auto add = [&](ManagedObject* object, const ManagedObject* man, const ManagedObject* woman, Members members) {
        const auto* family = dynamic_cast<const Family*>(object);
        if (!family)
            return;
        WebSiteSectionData::Record record;
        record.object = object;
        const auto* husband = members.husband;
        const auto* wife = members.wife;
        // The partners' full names are in their records already (Family::familyName from them),
        // without reading the persons again.
        QString familyName;
        if ((man && !husband) || (woman && !wife)) {
            familyName = family->familyName();
            m_context->refreshObject(object, true);
        } else {
            familyName = QLatin1String("");
            if (husband)
                familyName += husband->searchText;
            if (husband && wife)
                familyName += QStringLiteral(" / ");
            if (wife)
                familyName += wife->searchText;
            // Kept for every family: without the room appending left.
            familyName.squeeze();
        }
        record.name = trimmedOrUntitled(familyName);
        record.family = std::make_unique<WebSiteSectionData::Record::FamilyParts>();
        record.family->husband.record = husband;
        record.family->wife.record = wife;

        // Children by birth date (undated first), then by name; the database keeps them unordered.
        auto& children = record.family->children;
        children = std::move(members.children);
        std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            const int byDate = WebSiteSorting::compare(a.first->sortValues[1], b.first->sortValues[1]);
            if (byDate != 0)
                return byDate < 0;
            return a.first->name < b.first->name;
        });

        record.sortValues = {familyName, man ? sortName(man, husband) : QVariant(), woman ? sortName(woman, wife) : QVariant()};
        record.searchText = familyName;
        record.searchTitle = familyName;
        data.records.push_back(std::move(record));
    };
    data.records.reserve(size_t(families->size()));
    if (!partners.empty()) {
        // In a large tree the members' records are all over memory. They are looked up first, in a
        // loop whose lookups need not wait for one another; each family then asks for the records of
        // a few families on, and for their texts, before it reads its own.
        std::vector<Members> members(partners.size());
        for (size_t i = 0; i < partners.size(); ++i)
            members[i] = membersOf((*families)[qsizetype(i)], partners[i].first, partners[i].second);
        constexpr size_t Ahead = 8;
        const auto forEachMember = [&](size_t i, const auto& use) {
            if (i >= members.size())
                return;
            for (const Record* partner : {members[i].husband, members[i].wife})
                if (partner)
                    use(partner);
            for (const auto& child : members[i].children)
                use(child.first);
        };
        for (size_t i = 0; i < partners.size(); ++i) {
            forEachMember(i + 2 * Ahead, [](const Record* member) {
                __builtin_prefetch(&member->name);
                __builtin_prefetch(&member->sortValues);
                __builtin_prefetch(&member->searchText);
            });
            forEachMember(i + Ahead, [](const Record* member) {
                __builtin_prefetch(member->searchText.constData());
                __builtin_prefetch(member->name.constData());
                __builtin_prefetch(member->sortValues.data());
            });
            add((*families)[qsizetype(i)], partners[i].first, partners[i].second, std::move(members[i]));
        }
        return true;
    }
    forEachInSlices(m_context, *families, [&](ManagedObject* object) {
        const ManagedObject* man = object->toOne(QStringLiteral("man"));
        const ManagedObject* woman = object->toOne(QStringLiteral("woman"));
        add(object, man, woman, membersOf(object, man, woman));
        return true;
    });
    return true;
}

bool WebSiteGeneration::loadPlaces(WebSiteSectionData& data, Error* error)
{
    const auto places = fetchAll(m_context, data, QStringLiteral("Place"), error, {}, false);
    if (!places)
        return false;

    data.records.reserve(size_t(places->size()));
    return forEachInSlices(m_context, *places, [&](ManagedObject* object) {
        const auto* place = dynamic_cast<const Place*>(object);
        if (!place)
            return true;
        WebSiteSectionData::Record record;
        record.object = object;
        const QString name = stringAttribute(object, QStringLiteral("place"));
        const QString state = stringAttribute(object, QStringLiteral("state"));
        const QString country = stringAttribute(object, QStringLiteral("country"));
        const int count = countReferences(m_context, QStringLiteral("Event"), QStringLiteral("assignedPlace"), object, error);
        if (count < 0)
            return false;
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
        return true;
    });
}

bool WebSiteGeneration::loadSources(WebSiteSectionData& data, Error* error)
{
    const auto sources = fetchAll(m_context, data, QStringLiteral("Source"), error, {}, false);
    if (!sources)
        return false;

    static const QStringList searchKeys = {
        QStringLiteral("abbreviation"), QStringLiteral("agency"),          QStringLiteral("author"),
        QStringLiteral("place"),        QStringLiteral("publication"),     QStringLiteral("referenceNumber"),
        QStringLiteral("referenceType"), QStringLiteral("text"),           QStringLiteral("title")};
    data.records.reserve(size_t(sources->size()));
    return forEachInSlices(m_context, *sources, [&](ManagedObject* object) {
        WebSiteSectionData::Record record;
        record.object = object;
        const QString title = stringAttribute(object, QStringLiteral("title"));
        const QString date = stringAttribute(object, QStringLiteral("date"));
        const QString publication = stringAttribute(object, QStringLiteral("publication"));
        const QString agency = stringAttribute(object, QStringLiteral("agency"));
        const int count = countReferences(m_context, QStringLiteral("SourceRelation"), QStringLiteral("source"), object, error);
        if (count < 0)
            return false;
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
        return true;
    });
}

bool WebSiteGeneration::loadMedia(WebSiteSectionData& data, Error* error)
{
    // A media record holds its picture: they are read a few at a time and let go again, here and
    // when the list makes their thumbnails. (Media of several kinds come in the same order either way.)
    const auto media = fetchAll(m_context, data, QStringLiteral("BaseMedia"), error, {}, false);
    if (!media)
        return false;
    data.records.reserve(size_t(media->size()));
    qsizetype visited = 0;
    return forEachInSlices(
        m_context, *media,
        [&](ManagedObject* object) {
            // A medium's date is read from the records it is linked to (persons, events, ...), and
            // each of those loads its neighbours with it: a site lets them all go now and then.
            if (!m_preview && ++visited % MediaBetweenSweeps == 0)
                m_context->refreshAllRegisteredObjects();
            const auto* medium = dynamic_cast<const BaseMedia*>(object);
            if (!medium)
                return true;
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
            return true;
        },
        MediaSliceLength);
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

namespace {

QString thumbnailPathForRecord(const WebSiteSectionData::Record& record)
{
    return record.path.left(record.path.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jpeg");
}

} // namespace

bool WebSiteGeneration::writeThumbnail(WebSiteSectionData& data, size_t index, const QString& thumbnail)
{
    auto* medium = dynamic_cast<BaseMedia*>(data.records[index].object);
    if (!medium)
        return false;
    const QImage image = medium->createPictureImageRef();
    const QSize size = thumbnailSizeForImageSize(image.size());
    if (image.isNull() || size.isEmpty())
        return false;
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray jpeg = VTImagesHelper::jpegDataFromCGImageRef(scaled);
    return !jpeg.isEmpty() && enqueueData(jpeg, thumbnail);
}

void WebSiteGeneration::writeThumbnails(WebSiteSectionData& data)
{
    // In stored order, a slice at a time: the pictures load together and go again together. In the
    // order of the list each would load those stored next to it as well, and keep them.
    data.thumbnails.assign(data.records.size(), 0);
    for (size_t start = 0; start < data.records.size(); start += size_t(MediaSliceLength)) {
        const size_t end = std::min(data.records.size(), start + size_t(MediaSliceLength));
        for (size_t i = start; i < end; ++i) {
            auto& record = data.records[i];
            const QString thumbnail = thumbnailPathForRecord(record);
            data.thumbnails[i] = !isFileAtPathAlreadyWritten(thumbnail) && writeThumbnail(data, i, thumbnail);
        }
        for (size_t i = start; i < end; ++i)
            m_context->refreshObject(data.records[i].object, true);
    }
}

QVariantMap WebSiteGeneration::mediaListEntry(WebSiteSectionData& data, int index)
{
    auto& record = data.records[size_t(index)];
    QVariantMap entry = record.info;
    const QString thumbnail = thumbnailPathForRecord(record);
    if (!data.thumbnails.empty()) {
        if (data.thumbnails[size_t(index)])
            entry.insert(QStringLiteral("thumbnail"), thumbnail);
        return entry;
    }
    if (isFileAtPathAlreadyWritten(thumbnail))
        return entry;
    if (writeThumbnail(data, size_t(index), thumbnail))
        entry.insert(QStringLiteral("thumbnail"), thumbnail);
    return entry;
}
