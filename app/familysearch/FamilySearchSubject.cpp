/*
 * Turns a person into a reference made of its context and object ID, and looks the object up again
 * on each use. A job can therefore hold the reference across asynchronous work without keeping a
 * pointer that a deletion would leave dangling.
 */
#include "familysearch/FamilySearchSubject.h"

#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

Person* FamilySearchLocalPerson::resolve() const
{
    if (!context || objectID.isNull())
        return nullptr;
    ManagedObject* object = context->existingObjectWithID(objectID);
    if (!object || object->isDeleted())
        return nullptr;
    // An ID that belongs to any other kind of object gives null.
    return dynamic_cast<Person*>(object);
}

namespace FamilySearchSubjects {

FamilySearchSubject forPerson(Person* person)
{
    if (!person || !person->managedObjectContext())
        return std::monostate{};
    return FamilySearchLocalPerson{person->managedObjectContext(), person->objectID()};
}

Person* localPerson(const FamilySearchSubject& subject)
{
    if (const auto* local = std::get_if<FamilySearchLocalPerson>(&subject))
        return local->resolve();
    return nullptr;
}

QString onlineID(const FamilySearchSubject& subject)
{
    // An online id is returned as it stands. A local person is read afresh, so an id assigned
    // while a job runs is seen by the next call.
    if (const auto* id = std::get_if<QString>(&subject))
        return *id;
    if (Person* person = localPerson(subject))
        return person->value(QStringLiteral("familySearchID")).toString();
    return {};
}

} // namespace FamilySearchSubjects
