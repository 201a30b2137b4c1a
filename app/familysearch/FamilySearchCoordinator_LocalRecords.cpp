// Online records to local objects: the link of a local person to its online record, new persons
// and events from online records, and their place in the local families.
#include "familysearch/FamilySearchCoordinator.h"

#include "model/AdditionalName.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

namespace {

// Links local persons to online records by their stored familySearchID and turns record
// dictionaries into persons, events and families in the document's context.
// personForFamilySearchID is the lookup the rest leans on: buildFamiliesAndConnectPerson connects
// only relatives it can find that way, so they must have been added with their ids beforehand.
// Persons are therefore created first and placed in families afterwards. Changes stay in the
// context until someone else saves it.
const QString kID = QStringLiteral("familySearchID");

// Keeps a missing key apart from an empty text: the first gives an invalid QVariant, the second a
// QVariant holding an empty string.
QVariant textOrNone(const QVariantMap& map, const char* key)
{
    const auto it = map.constFind(QString::fromLatin1(key));
    return it == map.cend() ? QVariant() : QVariant(it->toString());
}

} // namespace

void FamilySearchCoordinator::setManagedObjectContext(ManagedObjectContext* context)
{
    // The context is not owned. The QPointer turns null when it is destroyed, which is why the
    // methods below test m_context before using it.
    m_context = context;
}

ManagedObjectContext* FamilySearchCoordinator::managedObjectContext() const
{
    return m_context.data();
}

void FamilySearchCoordinator::assignID(const QString& familySearchID, Person* person)
{
    if (person)
        person->setFamilySearchID(familySearchID);
}

void FamilySearchCoordinator::assignVersion(const QString& version, Person* person)
{
    if (person)
        person->setFamilySearchVersion(version);
}

// True does not mean that an id was stored: a null person or a dictionary without "id" also gives
// true and changes nothing.
bool FamilySearchCoordinator::assignIDFromPersonDictionary(const QVariantMap& personDictionary, Person* person)
{
    if (!person || !personDictionary.contains(QStringLiteral("id")))
        return true;
    const QString id = personDictionary.value(QStringLiteral("id")).toString();
    // Ids reach paths, predicates and the sync pages: a malformed one is never stored.
    if (!FamilySearchConnection::isValidID(id))
        return false;
    person->setFamilySearchID(id);
    return true;
}

void FamilySearchCoordinator::assignVersionFromPersonDictionary(const QVariantMap& personDictionary, Person* person)
{
    // A dictionary without a version leaves the stored one as it was.
    if (person && personDictionary.contains(QStringLiteral("version")))
        person->setFamilySearchVersion(personDictionary.value(QStringLiteral("version")).toString());
}

void FamilySearchCoordinator::resetFamilySearchInformationForPerson(Person* person)
{
    if (!person)
        return;
    person->setFamilySearchID(QString());
    person->setFamilySearchVersion(QString());
}

Person* FamilySearchCoordinator::personForFamilySearchID(const QString& familySearchID) const
{
    // Records that name no father, mother or partner lead here with an empty id, which stands for
    // nobody and must not be searched for.
    if (!m_context || familySearchID.isEmpty())
        return nullptr;
    FetchRequest request(QStringLiteral("Person"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("familySearchID == %@"), {familySearchID}));
    for (ManagedObject* object : m_context->executeFetchRequest(request)) {
        // Deleted persons are passed over, so a new link never points to one. If several persons
        // share the id, the first one fetched wins.
        if (auto* person = dynamic_cast<Person*>(object); person && !person->isDeleted())
            return person;
    }
    return nullptr;
}

Person* FamilySearchCoordinator::addPersonFromFamilySearchDictionary(const QVariantMap& dictionary)
{
    // A record not loaded yet has no id: taking it would make an empty, unnamed person.
    const QString id = dictionary.value(QStringLiteral("id")).toString();
    // Tested before the insert, so a refused record leaves no half-made person in the context.
    if (!m_context || !FamilySearchConnection::isValidID(id))
        return nullptr;
    auto* person = dynamic_cast<Person*>(m_context->insertNewObjectForEntityForName(QStringLiteral("Person")));
    if (!person)
        return nullptr;
    person->setFamilySearchID(id);
    if (dictionary.contains(QStringLiteral("version")))
        person->setFamilySearchVersion(dictionary.value(QStringLiteral("version")).toString());
    // Without this key the new person keeps whatever sex the entity starts with.
    if (dictionary.contains(QStringLiteral("isFemale")))
        person->setIsFemale(dictionary.value(QStringLiteral("isFemale")).toBool());
    const QVariantList names = dictionary.value(QStringLiteral("names")).toList();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QVariantMap name = names.at(i).toMap();
        const QVariant first = textOrNone(name, "firstName"), last = textOrNone(name, "lastName"),
                       middle = textOrNone(name, "nameMiddle"), prefix = textOrNone(name, "namePrefix"),
                       suffix = textOrNone(name, "nameSuffix");
        // The first name becomes the person's own, each later one an AdditionalName. With three
        // names, setNameParts runs once and two additional names are added.
        if (i == 0) {
            person->setNameParts(first.toString(), last.toString(), middle.toString(), prefix.toString(), suffix.toString());
            continue;
        }
        AdditionalName* additional = person->addAdditionName();
        if (!additional)
            continue;
        additional->setValue(first, QStringLiteral("firstName"));
        additional->setValue(last, QStringLiteral("lastName"));
        additional->setValue(middle, QStringLiteral("nameMiddle"));
        additional->setValue(suffix, QStringLiteral("nameSuffix"));
        additional->setValue(prefix, QStringLiteral("namePrefix"));
    }
    return person;
}

void FamilySearchCoordinator::buildFamiliesAndConnectPerson(Person* person, const QVariantMap& dictionary)
{
    if (!person || !m_context)
        return;
    const QString ownID = dictionary.value(QStringLiteral("id")).toString();

    // Parents: the first local family that fits the online couple, else a new one.
    for (const QVariant& entry : dictionary.value(QStringLiteral("familiesAsChild")).toList()) {
        const QVariantMap couple = entry.toMap();
        const QString manID = couple.value(QStringLiteral("manid")).toString();
        const QString womanID = couple.value(QStringLiteral("womanid")).toString();
        Person* father = personForFamilySearchID(manID);
        Person* mother = personForFamilySearchID(womanID);
        // With neither parent known locally there is nobody to attach the child to, so no family
        // without parents is made.
        if (!father && !mother)
            continue;
        // A family of both parents is listed twice here. That does no harm, as the search below
        // ends at the first fit.
        QList<Family*> candidates;
        for (Person* parent : {father, mother}) {
            if (parent)
                candidates += parent->familiesWithPersonAsParent();
        }
        // An empty online id demands an empty place, a known local person demands exactly that
        // person, and an id without a local person accepts any occupant. For example, with manid
        // "A" known and womanid empty, only a family with A as man and no woman fits.
        auto fitsParent = [](Person* familyParent, const QString& onlineID, Person* local) {
            if (onlineID.isEmpty())
                return familyParent == nullptr;
            return local ? familyParent == local : true;
        };
        Family* chosen = nullptr;
        for (Family* family : std::as_const(candidates)) {
            if (fitsParent(family->man(), manID, father) && fitsParent(family->woman(), womanID, mother)
                && !family->childRelationForChild(person)) {
                chosen = family;
                break;
            }
        }
        // At least one parent is known at this point. The place of an unknown one stays empty in
        // the new family.
        if (!chosen) {
            chosen = dynamic_cast<Family*>(ContextFamily::createNewFamily(m_context));
            if (!chosen)
                continue;
            if (father)
                chosen->setToOne(father, QStringLiteral("man"));
            if (mother)
                chosen->setToOne(mother, QStringLiteral("woman"));
        }
        chosen->addChildToFamily(person);
    }

    // Partners and children.
    for (const QVariant& entry : dictionary.value(QStringLiteral("familiesAsParent")).toList()) {
        const QVariantMap family = entry.toMap();
        const QString manID = family.value(QStringLiteral("manid")).toString();
        const QString womanID = family.value(QStringLiteral("womanid")).toString();
        bool isMan = false, hasRole = false;
        QString partnerID;
        // The person's place in the couple comes from comparing ids. The test for an empty ownID
        // matters: a record without a man has an empty manid, which would otherwise equal it and
        // make the person the man.
        if (!ownID.isEmpty() && manID == ownID) {
            isMan = hasRole = true;
            partnerID = womanID;
        } else if (!ownID.isEmpty() && womanID == ownID) {
            hasRole = true;
            partnerID = manID;
        }
        Person* partner = hasRole ? personForFamilySearchID(partnerID) : nullptr;
        if (partner) {
            Family* found = nullptr;
            // A family in which the partner stands alone is completed rather than doubled. The
            // person takes the free place opposite the partner's local one, whatever place the
            // online record gives.
            for (Family* candidate : partner->familiesWithPersonAsParent()) {
                if (candidate->man() == partner && !candidate->woman()) {
                    candidate->setToOne(person, QStringLiteral("woman"));
                    found = candidate;
                    break;
                }
                if (candidate->woman() == partner && !candidate->man()) {
                    candidate->setToOne(person, QStringLiteral("man"));
                    found = candidate;
                    break;
                }
            }
            if (found)
                continue;
        }
        // Read only when no family of the partner was completed above. Children without a local
        // person are left out.
        QList<Person*> children;
        for (const QVariant& childID : family.value(QStringLiteral("childids")).toList()) {
            if (Person* child = personForFamilySearchID(childID.toString()))
                children.append(child);
        }
        // A new family needs the person's role and at least one local relative. One known child is
        // enough: with an unknown partner, the family gets the person and that child, and the
        // partner's place stays empty.
        if (!hasRole || (!partner && children.isEmpty()))
            continue;
        auto* created = dynamic_cast<Family*>(ContextFamily::createNewFamily(m_context));
        if (!created)
            continue;
        Person* man = isMan ? person : partner;
        Person* woman = isMan ? partner : person;
        if (man)
            created->setToOne(man, QStringLiteral("man"));
        if (woman)
            created->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : std::as_const(children))
            created->addChildToFamily(child);
    }
}

PersonEvent* FamilySearchCoordinator::addPersonEventFromFamilySearchDictionary(const QVariantMap& eventDictionary,
                                                                              Person* person, bool replace)
{
    bool ok = false;
    const int type = eventDictionary.value(QStringLiteral("gnrType")).toInt(&ok);
    // A missing or non-numeric type clears ok, and a negative one is refused too; zero is
    // accepted. This comes before any removal, so a refused event costs the person none of the
    // existing ones.
    if (!person || !ok || type < 0)
        return nullptr;
    // Old events go before the new one is created, so the new one cannot be among those removed.
    if (replace) {
        for (PersonEvent* existing : person->eventsOfType(type))
            person->removePersonEvent(existing);
    }
    PersonEvent* event = person->createNewPersonEvent();
    if (!event)
        return nullptr;
    event->setPlaceComponentsFromCommaSeparatedString(eventDictionary.value(QStringLiteral("place")).toString());
    // An event without a date keeps the field unset instead of getting an empty text.
    if (eventDictionary.contains(QStringLiteral("date")))
        event->setValue(eventDictionary.value(QStringLiteral("date")).toString(), QStringLiteral("date"));
    event->setValue(type, QStringLiteral("type"));
    return event;
}
