// Online person records: the dictionary form of a person element of the service's replies.
#include "familysearch/FamilySearchCoordinator.h"

#include "model/DateParser.h"
#include "model/PersonEvent.h"

#include <QLocale>

namespace {

// Pairs the type attribute used in the service's XML with the key that
// PersonEvent::eventTypeForKey turns into the app's event number.
struct TypePair
{
    const char* service;
    const char* local;
};

// Searched in both directions, so one new row serves reading and writing alike. A type without a
// row becomes -1 when read and an empty string when written.
constexpr TypePair kEventTypes[] = {
    {"Birth", "_PersonEvent_Birth"},         {"Death", "_PersonEvent_Death"},
    {"Christening", "_PersonEvent_Christening"}, {"Burial", "_PersonEvent_Burial"},
    {"Mission", "_PersonEvent_Mission"},     {"Immigration", "_PersonEvent_Immigration"},
    {"Emigration", "_PersonEvent_Emigration"}, {"Baptism", "_PersonEvent_Baptism"},
    {"Will", "_PersonEvent_Will"},           {"Census", "_PersonEvent_Census"},
};

// Of several children with the same name the last one counts. The node must not be null; the
// result is null if there is no such child.
const XmlNode* lastChild(const XmlNode* node, const QString& name)
{
    const QList<const XmlNode*> children = node->childrenNamed(name);
    return children.isEmpty() ? nullptr : children.last();
}

// Reads just this one attribute and looks no further when it is empty, so the caller has to test
// the result.
QString firstNonEmptyAttribute(const XmlNode* node, const QString& name)
{
    return node->attribute(name);
}

// Sorts the parents by gender into "manid" and "womanid". A parent with another gender value or
// none is left out, and of two parents with the same gender the later one stays.
QVariantMap familyDictionary(const XmlNode* family, bool withChildren)
{
    QVariantMap dictionary;
    for (const XmlNode* parent : family->childrenNamed(QStringLiteral("parent"))) {
        const QString gender = parent->attribute(QStringLiteral("gender"));
        if (gender == QLatin1String("Male"))
            dictionary.insert(QStringLiteral("manid"), parent->attribute(QStringLiteral("id")));
        else if (gender == QLatin1String("Female"))
            dictionary.insert(QStringLiteral("womanid"), parent->attribute(QStringLiteral("id")));
    }
    if (withChildren) {
        QVariantList children;
        for (const XmlNode* child : family->childrenNamed(QStringLiteral("child")))
            children.append(child->attribute(QStringLiteral("id")));
        // Inserted even when the list is empty, so with withChildren set the key can be relied on.
        dictionary.insert(QStringLiteral("childids"), children);
    }
    return dictionary;
}

} // namespace

// Gives -1 for a type that the table does not hold; personDictionaryFromPersonXMLNode counts on
// that being negative.
int FamilySearchCoordinator::GNREventTypeForFSEventType(const QString& type)
{
    for (const TypePair& pair : kEventTypes) {
        if (type == QLatin1String(pair.service))
            return PersonEvent::eventTypeForKey(QString::fromLatin1(pair.local));
    }
    return -1;
}

// Compares the numbers that PersonEvent gives for the keys, so the table itself holds no event
// numbers that could fall out of step.
QString FamilySearchCoordinator::FSEventTypeForGNREventType(int type)
{
    for (const TypePair& pair : kEventTypes) {
        if (PersonEvent::eventTypeForKey(QString::fromLatin1(pair.local)) == type)
            return QString::fromLatin1(pair.service);
    }
    return {};
}

// 5 March 1900 becomes "05 Mar 1900". An invalid date gives an empty string.
QString FamilySearchCoordinator::normalizedDateStringFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // The service reads English month names in the Gregorian calendar, whatever the user's locale.
    return DateParser::stringFromDate(date, QStringLiteral("dd MMM yyyy"), QLocale(QLocale::English, QLocale::UnitedStates));
}

// A null node and a node without contributors give the same empty result, so the callers add
// "contributorIDs" only when there is at least one entry.
std::optional<QStringList> FamilySearchCoordinator::contributorsInXMLNode(const XmlNode* node)
{
    if (!node)
        return std::nullopt;
    QStringList ids;
    for (const XmlNode* contributor : node->nodesForPath(QStringLiteral("contributors/contributor")))
        ids.append(contributor->attribute(QStringLiteral("id")));
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

// No result means that the person has no properties element; an element without children gives an
// empty map instead.
std::optional<QVariantMap> FamilySearchCoordinator::propertiesFromPersonNode(const XmlNode* node)
{
    const XmlNode* properties = node ? lastChild(node, QStringLiteral("properties")) : nullptr;
    if (!properties)
        return std::nullopt;
    QVariantMap map;
    for (const auto& child : properties->children()) {
        QString text = child->stringValue();
        // Truth values are stored as "1" and "0", so a child holding "true" ends up as "1". Other
        // text is kept unchanged.
        if (text == QLatin1String("true"))
            text = QStringLiteral("1");
        else if (text == QLatin1String("false"))
            text = QStringLiteral("0");
        map.insert(child->name(), text);
    }
    return map;
}

// The contributors hang on the name element itself, while the ID, full text and pieces come from
// its last value child. A name without a value therefore yields the contributors at most. The node
// must not be null.
QVariantMap FamilySearchCoordinator::nameDictionaryForNameXMLElement(const XmlNode* node)
{
    QVariantMap name;
    if (const auto contributors = contributorsInXMLNode(node))
        name.insert(QStringLiteral("contributorIDs"), *contributors);
    const XmlNode* value = lastChild(node, QStringLiteral("value"));
    if (!value)
        return name;
    if (value->hasAttribute(QStringLiteral("id")))
        name.insert(QStringLiteral("ID"), value->attribute(QStringLiteral("id")));
    if (const XmlNode* fullText = value->firstNodeForPath(QStringLiteral("forms/form/fullText")))
        name.insert(QStringLiteral("fullName"), fullText->stringValue());
    if (const XmlNode* form = value->firstNodeForPath(QStringLiteral("forms/form"))) {
        static const QHash<QString, QString> keys = {
            {QStringLiteral("Given"), QStringLiteral("firstName")},   {QStringLiteral("Family"), QStringLiteral("lastName")},
            {QStringLiteral("Prefix"), QStringLiteral("namePrefix")}, {QStringLiteral("Suffix"), QStringLiteral("nameSuffix")},
            {QStringLiteral("Other"), QStringLiteral("nameMiddle")},
        };
        for (const XmlNode* piece : form->nodesForPath(QStringLiteral("pieces/piece"))) {
            const QString type = piece->attribute(QStringLiteral("type"));
            const XmlNode* pieceValue = piece->firstNodeForPath(QStringLiteral("value"));
            const QString text = pieceValue ? pieceValue->stringValue() : QString();
            if (type.isEmpty() || text.isEmpty())
                continue;
            // A type missing from the table is kept under its own name. Pieces of the same type
            // are joined in document order: two Given pieces "Anna" and "Maria" give the firstName
            // "Anna Maria".
            const QString key = keys.value(type, type);
            const QString before = name.value(key).toString();
            name.insert(key, before.isEmpty() ? text : before + QLatin1Char(' ') + text);
        }
    }
    return name;
}

// A null node gives an empty map, and an event without a value child gives the contributors at
// most. In both cases "gnrType" is absent, not -1.
QVariantMap FamilySearchCoordinator::personEventDictionaryForEventXMLElement(const XmlNode* node)
{
    QVariantMap event;
    if (!node)
        return event;
    if (const auto contributors = contributorsInXMLNode(node))
        event.insert(QStringLiteral("contributorIDs"), *contributors);
    const XmlNode* value = lastChild(node, QStringLiteral("value"));
    if (!value)
        return event;
    // The service's type is stored as it came under two keys, next to the app's number. That
    // number is -1 both for a type outside the table and for a missing attribute.
    if (value->hasAttribute(QStringLiteral("type"))) {
        const QString type = value->attribute(QStringLiteral("type"));
        event.insert(QStringLiteral("familySearchType"), type);
        event.insert(QStringLiteral("type"), type);
        event.insert(QStringLiteral("gnrType"), GNREventTypeForFSEventType(type));
    } else {
        event.insert(QStringLiteral("gnrType"), -1);
    }
    if (value->hasAttribute(QStringLiteral("id")))
        event.insert(QStringLiteral("ID"), value->attribute(QStringLiteral("id")));
    // The normalized form is preferred; the original text stands in only when there is no
    // normalized element.
    const XmlNode* date = value->firstNodeForPath(QStringLiteral("date/normalized"));
    if (!date)
        date = value->firstNodeForPath(QStringLiteral("date/original"));
    if (date) {
        const QString text = date->stringValue();
        event.insert(QStringLiteral("date"), DateParser::reformatDateStringToDefaultFormat(text));
        const QDateTime parsed = DateParser::dateFromString(text);
        // "dateAsDate" is present only if the text could be parsed, so readers must be ready to
        // find "date" alone.
        if (parsed.isValid())
            event.insert(QStringLiteral("dateAsDate"), parsed);
    }
    const XmlNode* place = value->firstNodeForPath(QStringLiteral("place/normalized"));
    if (!place)
        place = value->firstNodeForPath(QStringLiteral("place/original"));
    if (place)
        event.insert(QStringLiteral("place"), place->stringValue());
    return event;
}

// Turns a person element into the map form of a record. The five lists are inserted before the
// null test, so they are present even for a null node; other keys appear only when the element
// supplies them.
QVariantMap FamilySearchCoordinator::personDictionaryFromPersonXMLNode(const XmlNode* node)
{
    QVariantMap person;
    const QVariantList empty;
    person.insert(QStringLiteral("names"), empty);
    person.insert(QStringLiteral("familiesAsParent"), empty);
    person.insert(QStringLiteral("familiesAsChild"), empty);
    person.insert(QStringLiteral("events"), empty);
    person.insert(QStringLiteral("personas"), empty);
    if (!node)
        return person;

    const QString id = firstNonEmptyAttribute(node, QStringLiteral("id"));
    const QString requestedId = firstNonEmptyAttribute(node, QStringLiteral("requestedId"));
    if (!id.isEmpty())
        person.insert(QStringLiteral("id"), id);
    // The record stays filed under the ID that was asked for. If "A" was requested and the
    // element's id is "B", the result has "id" A and "newID" B. "newID" is also set when the two
    // are equal, so its presence alone does not prove a change.
    if (!requestedId.isEmpty()) {
        person.insert(QStringLiteral("id"), requestedId);
        if (!id.isEmpty())
            person.insert(QStringLiteral("newID"), id);
    }
    if (node->hasAttribute(QStringLiteral("version")))
        person.insert(QStringLiteral("version"), node->attribute(QStringLiteral("version")));
    if (const auto properties = propertiesFromPersonNode(node))
        person.insert(QStringLiteral("properties"), *properties);

    QVariantList names;
    for (const XmlNode* name : node->nodesForPath(QStringLiteral("assertions/names/name"))) {
        const QVariantMap dictionary = nameDictionaryForNameXMLElement(name);
        // The person's full name is the first non-empty one among the names; later names are still
        // kept in the list.
        if (!person.contains(QStringLiteral("fullName")) && !dictionary.value(QStringLiteral("fullName")).toString().isEmpty())
            person.insert(QStringLiteral("fullName"), dictionary.value(QStringLiteral("fullName")));
        names.append(dictionary);
    }
    person.insert(QStringLiteral("names"), names);

    // The last gender counts. Without one "isFemale" is left out, which keeps an unknown gender
    // apart from false.
    const QStringList genders = node->valuesForPath(QStringLiteral("assertions/genders/gender/value/type"));
    if (!genders.isEmpty())
        person.insert(QStringLiteral("isFemale"), genders.last() == QLatin1String("Female"));

    QVariantList familiesAsParent;
    for (const XmlNode* family : node->nodesForPath(QStringLiteral("families/family")))
        familiesAsParent.append(familyDictionary(family, true));
    person.insert(QStringLiteral("familiesAsParent"), familiesAsParent);
    QVariantList familiesAsChild;
    // These entries name only the parents, so unlike the families above they carry no "childids".
    for (const XmlNode* couple : node->nodesForPath(QStringLiteral("parents/couple")))
        familiesAsChild.append(familyDictionary(couple, false));
    person.insert(QStringLiteral("familiesAsChild"), familiesAsChild);

    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    QVariantList events;
    QString birthDate, birthPlace, deathDate, deathPlace;
    for (const XmlNode* element : node->nodesForPath(QStringLiteral("assertions/events/event"))) {
        const QVariantMap event = personEventDictionaryForEventXMLElement(element);
        // An event without a value element has no "gnrType" and reads as 0 here. Its date and
        // place are empty then, so it cannot fill a display field.
        const int type = event.value(QStringLiteral("gnrType")).toInt();
        const QString date = event.value(QStringLiteral("date")).toString();
        const QString place = event.value(QStringLiteral("place")).toString();
        // The second test keeps unmapped events, which carry -1, from matching should the key
        // lookup have given -1 too.
        if (type == birth && type >= 0) {
            // Date and place are filled separately, each from the first birth event that has one.
            // If the first event has only a date and the second a date and a place, the date comes
            // from the first and the place from the second.
            if (birthDate.isEmpty())
                birthDate = date;
            if (birthPlace.isEmpty())
                birthPlace = place;
        } else if (type == death && type >= 0) {
            if (deathDate.isEmpty())
                deathDate = date;
            if (deathPlace.isEmpty())
                deathPlace = place;
        }
        events.append(event);
    }
    person.insert(QStringLiteral("events"), events);
    const std::pair<const char*, QString*> display[] = {{"birthDateForDisplay", &birthDate},
                                                        {"birthPlaceForDisplay", &birthPlace},
                                                        {"deathDateForDisplay", &deathDate},
                                                        {"deathPlaceForDisplay", &deathPlace}};
    // Empty values are left out, so a missing key means that no such event supplied the text.
    for (const auto& [key, value] : display) {
        if (!value->isEmpty())
            person.insert(QString::fromLatin1(key), *value);
    }

    QVariantList personas;
    for (const XmlNode* persona : node->nodesForPath(QStringLiteral("personas/persona")))
        personas.append(QVariantMap{{QStringLiteral("id"), persona->attribute(QStringLiteral("id"))}});
    person.insert(QStringLiteral("personas"), personas);
    return person;
}

// The score is a sibling of the person element inside the search hit, so it is added here and not
// by personDictionaryFromPersonXMLNode. A hit without a person gives no result.
std::optional<QVariantMap> FamilySearchCoordinator::personDictionaryFromSearchXMLNode(const XmlNode* node)
{
    const XmlNode* person = node ? node->firstNodeForPath(QStringLiteral("person")) : nullptr;
    if (!person)
        return std::nullopt;
    QVariantMap dictionary = personDictionaryFromPersonXMLNode(person);
    if (const XmlNode* score = node->firstNodeForPath(QStringLiteral("score")))
        dictionary.insert(QStringLiteral("matchingScore"), score->stringValue());
    return dictionary;
}
