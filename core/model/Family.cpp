#include "model/Family.h"

#include "model/ChildRelation.h"
#include "model/FamilyEvent.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/RecordSupport_p.h"

#include "foundation/Format.h"
#include "objectstore/ManagedObjectContext.h"

#include <algorithm>

namespace {

const QString kMan = QStringLiteral("man");
const QString kWoman = QStringLiteral("woman");
const QString kChildRelations = QStringLiteral("childRelations");
const QString kEvents = QStringLiteral("events");
const QString kMarriage = QStringLiteral("_FamilyEvent_Marriage");
const QString kDivorced = QStringLiteral("_FamilyEvent_Divorced");
const QString kAnnuled = QStringLiteral("_FamilyEvent_Annuled");

// Undated values sort first.
bool earlierOrUndated(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid())
        return b.isValid();
    if (!b.isValid())
        return false;
    return a < b;
}

QList<FamilyEvent*> eventsByDate(const Family* family)
{
    QList<FamilyEvent*> events = family->events();
    std::stable_sort(events.begin(), events.end(), [](const FamilyEvent* a, const FamilyEvent* b) {
        return earlierOrUndated(a->dateAsDate(), b->dateAsDate());
    });
    return events;
}

} // namespace

// ---- Members ----

Person* Family::man() const
{
    return dynamic_cast<Person*>(toOne(kMan));
}

Person* Family::woman() const
{
    return dynamic_cast<Person*>(toOne(kWoman));
}

QList<ChildRelation*> Family::childRelations() const
{
    return RecordSupport::toManyOf<ChildRelation>(this, kChildRelations);
}

QList<Person*> Family::allParentsInFamily() const
{
    QList<Person*> parents;
    if (Person* m = man())
        parents.append(m);
    if (Person* w = woman())
        parents.append(w);
    return parents;
}

QList<Person*> Family::allChildsInFamily() const
{
    QList<Person*> children;
    for (const ChildRelation* relation : childRelations())
        if (Person* child = relation->child())
            children.append(child);
    return children;
}

QList<Person*> Family::allPersonsInFamily() const
{
    return allParentsInFamily() + allChildsInFamily();
}

Person* Family::partnerForPerson(const Person* person) const
{
    if (!person)
        return nullptr;
    Person* m = man();
    Person* w = woman();
    if (person == m)
        return w;
    if (person == w)
        return m;
    return nullptr;
}

Person* Family::representativePerson() const
{
    if (Person* m = man())
        return m;
    if (Person* w = woman())
        return w;
    QList<ChildRelation*> relations = childRelations();
    std::stable_sort(relations.begin(), relations.end(), [](const ChildRelation* a, const ChildRelation* b) {
        const QDateTime da = a->childBirthDateAsDate();
        const QDateTime db = b->childBirthDateAsDate();
        if (earlierOrUndated(da, db))
            return true;
        if (earlierOrUndated(db, da))
            return false;
        return a->childFullName() < b->childFullName();
    });
    return relations.isEmpty() ? nullptr : relations.first()->child();
}

ChildRelation* Family::addChildToFamily(Person* person)
{
    auto* relation = dynamic_cast<ChildRelation*>(
        managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("ChildRelation")));
    if (!relation)
        return nullptr;
    relation->setToOne(this, QStringLiteral("family"));
    relation->setToOne(person, QStringLiteral("child"));
    return relation;
}

bool Family::isChildInFamily(const Person* person) const
{
    return childRelationForChild(person) != nullptr;
}

ChildRelation* Family::childRelationForChild(const Person* person) const
{
    if (!person)
        return nullptr;
    for (ChildRelation* relation : childRelations())
        if (relation->child() == person)
            return relation;
    return nullptr;
}

QString Family::stringWithAllChildNames() const
{
    QString text;
    for (const ChildRelation* relation : childRelations()) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        if (const Person* child = relation->child())
            text += child->fullNameWithMarriedName();
    }
    return text;
}

QString Family::familyLastName() const
{
    if (const Person* m = man(); m && !m->lastName().isEmpty())
        return m->lastName();
    if (const Person* w = woman(); w && !w->lastName().isEmpty())
        return w->lastName();
    return {};
}

QString Family::familyName() const
{
    const Person* m = man();
    const Person* w = woman();
    QString name(QLatin1String(""));
    if (m)
        name += m->fullName();
    if (m && w)
        name += QStringLiteral(" / ");
    if (w)
        name += w->fullName();
    return name;
}

int Family::countOfPersonsConnectedToFamilySearch() const
{
    int count = 0;
    for (const Person* person : allPersonsInFamily())
        if (person->isConnectedToFamilySearchPerson())
            ++count;
    return count;
}

// ---- Events ----

FamilyEvent* Family::createNewFamilyEvent()
{
    auto* event = dynamic_cast<FamilyEvent*>(managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("FamilyEvent")));
    if (event)
        event->setFamily(this);
    return event;
}

void Family::removeFamilyEvent(FamilyEvent* event)
{
    if (!event)
        return;
    // A kind other than marriage first, so the cached marriage values are re-derived.
    event->setType(3);
    managedObjectContext()->deleteObject(event);
}

QList<FamilyEvent*> Family::events() const
{
    return RecordSupport::toManyOf<FamilyEvent>(this, kEvents);
}

FamilyEvent* Family::firstEventOfType(int type) const
{
    for (FamilyEvent* event : events())
        if (!event->isDeleted() && event->type() == type)
            return event;
    return nullptr;
}

QString Family::marriageDate() const
{
    return modelValue(QStringLiteral("cached_marriageDate")).toString();
}

QDateTime Family::marriageDateAsDate() const
{
    return modelValue(QStringLiteral("cached_marriageDateAsDate")).toDateTime();
}

QString Family::marriagePlace() const
{
    const FamilyEvent* event = firstEventOfType(FamilyEvent::eventTypeForKey(kMarriage));
    return event ? event->place() : QString();
}

QString Family::marriageLocation() const
{
    const FamilyEvent* event = firstEventOfType(FamilyEvent::eventTypeForKey(kMarriage));
    return event ? event->locationString() : QString();
}

bool Family::isMarried() const
{
    bool married = false;
    for (const FamilyEvent* event : eventsByDate(this)) {
        const QString key = event->eventKey();
        if (key == kMarriage) {
            married = true;
        } else if (key == kDivorced || key == kAnnuled) {
            if (!event->hasValidDate())
                return false;
            married = false;
        }
    }
    return married;
}

bool Family::isDivorced() const
{
    bool divorced = false;
    for (const FamilyEvent* event : eventsByDate(this)) {
        const QString key = event->eventKey();
        if (key == kDivorced) {
            if (!event->hasValidDate())
                return true;
            divorced = true;
        } else if (key == kMarriage) {
            divorced = false;
        }
    }
    return divorced;
}

QDateTime Family::eariestDateOfManAndWoman() const
{
    const QDateTime m = man() ? man()->birthDateAsDate() : QDateTime();
    const QDateTime w = woman() ? woman()->birthDateAsDate() : QDateTime();
    if (!m.isValid())
        return w;
    if (!w.isValid())
        return m;
    return w <= m ? w : m;
}

QDateTime Family::latestDateOfManAndWoman() const
{
    const QDateTime m = man() ? man()->projectedDeathDateAsDate() : QDateTime();
    const QDateTime w = woman() ? woman()->projectedDeathDateAsDate() : QDateTime();
    if (!m.isValid())
        return w;
    if (!w.isValid())
        return m;
    return m >= w ? m : w;
}

int Family::hasEventsWithoutCoordinate() const
{
    const QList<FamilyEvent*> all = events();
    int with = 0;
    for (const FamilyEvent* event : all)
        if (event->hasCoordinate())
            ++with;
    if (with == 0)
        return 0;
    return with == all.size() ? 2 : 1;
}

QImage Family::hasCoordinatesImage() const
{
    switch (hasEventsWithoutCoordinate()) {
    case 2:
        return RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateIcon.png"));
    case 1:
        return RecordSupport::coreImage(QStringLiteral("SmallHasCoordinateLightIcon.png"));
    default:
        return {};
    }
}

// ---- BaseObject ----

QSet<QString> Family::syncedAttributeNames() const
{
    return SourceContainer::syncedAttributeNames() + QSet<QString>{QStringLiteral("isBookmarked")};
}

QSet<QString> Family::syncedToOneRelationNames() const
{
    return SourceContainer::syncedToOneRelationNames() + QSet<QString>{kMan, kWoman};
}

QString Family::objectDescription() const
{
    return Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_Family"), QStringLiteral("ObjectDescriptions")),
        familyName());
}

QString Family::objectIconFileName() const
{
    return QStringLiteral("Family.png");
}

QString Family::stringForSearching() const
{
    QString text;
    if (const Person* m = man())
        text += m->fullName();
    if (man() && woman())
        text += u' ';
    if (const Person* w = woman())
        text += w->fullName();
    return text + stringWithAllChildNames();
}

QString Family::dateStringForSearching() const
{
    const Person* m = man();
    const Person* w = woman();
    const QDateTime md = m ? m->birthDateAsDate() : QDateTime();
    const QDateTime wd = w ? w->birthDateAsDate() : QDateTime();
    if (wd.isValid() && (!md.isValid() || wd <= md))
        return w->birthDate();
    if (md.isValid())
        return m->birthDate();
    return {};
}

bool Family::isEmpty() const
{
    const int members = (man() ? 1 : 0) + (woman() ? 1 : 0) + (toManyCount(kChildRelations) > 0 ? 1 : 0);
    if (members >= 2 || toManyCount(kEvents) > 0)
        return false;
    return SourceContainer::isEmpty();
}

bool Family::isBookmarked() const
{
    return flag(QStringLiteral("isBookmarked"));
}

void Family::setIsBookmarked(bool bookmarked)
{
    setModelValue(bookmarked, QStringLiteral("isBookmarked"));
}

QSet<Source*> Family::allSourcesForObjectAndSubObjects() const
{
    QSet<Source*> sources = SourceContainer::allSourcesForObjectAndSubObjects();
    for (FamilyEvent* event : events())
        for (Source* s : event->allSources())
            sources.insert(s);
    return sources;
}

QList<Note*> Family::allNotesWithNotesFromSubObjects() const
{
    QList<Note*> all = SourceContainer::allNotesWithNotesFromSubObjects();
    for (FamilyEvent* event : events())
        all += event->notes();
    return all;
}

int Family::compare(const Family* other) const
{
    const auto a = reinterpret_cast<quintptr>(this);
    const auto b = reinterpret_cast<quintptr>(other);
    return a < b ? -1 : (a > b ? 1 : 0);
}

QStringList Family::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("allChildsInFamily"))
        return {kChildRelations};
    if (key == QLatin1String("allParentsInFamily"))
        return {kMan, kWoman};
    // Observers hear of the members themselves, since dependencies are not followed transitively.
    if (key == QLatin1String("allPersonsInFamily"))
        return {QStringLiteral("allChildsInFamily"), QStringLiteral("allParentsInFamily"), kChildRelations, kMan, kWoman};
    if (key == QLatin1String("marriageDate"))
        return {QStringLiteral("cached_marriageDate")};
    if (key == QLatin1String("isMarried") || key == QLatin1String("isDivorced"))
        return {kEvents};
    return SourceContainer::keyPathsForValuesAffectingValueForKey(key);
}

void Family::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Family");
    getter(c, QStringLiteral("familyName"), &Family::familyName);
    getter(c, QStringLiteral("familyLastName"), &Family::familyLastName);
    getter(c, QStringLiteral("stringWithAllChildNames"), &Family::stringWithAllChildNames);
    getter(c, QStringLiteral("marriageDate"), &Family::marriageDate);
    getter(c, QStringLiteral("marriageDateAsDate"), &Family::marriageDateAsDate);
    getter(c, QStringLiteral("marriagePlace"), &Family::marriagePlace);
    getter(c, QStringLiteral("marriageLocation"), &Family::marriageLocation);
    getter(c, QStringLiteral("isMarried"), &Family::isMarried);
    getter(c, QStringLiteral("isDivorced"), &Family::isDivorced);
    getter(c, QStringLiteral("eariestDateOfManAndWoman"), &Family::eariestDateOfManAndWoman);
    getter(c, QStringLiteral("latestDateOfManAndWoman"), &Family::latestDateOfManAndWoman);
    getter(c, QStringLiteral("hasEventsWithoutCoordinate"), &Family::hasEventsWithoutCoordinate);
    getter(c, QStringLiteral("hasCoordinatesImage"), &Family::hasCoordinatesImage);
    getter(c, QStringLiteral("countOfPersonsConnectedToFamilySearch"), &Family::countOfPersonsConnectedToFamilySearch);
}
