#pragma once

#include "objectstore/ManagedObjectID.h"

#include <QPointer>
#include <QString>

#include <variant>

class ManagedObjectContext;
class Person;

// A local person as a job holds it: by object ID, so a person deleted meanwhile is simply gone.
struct FamilySearchLocalPerson
{
    QPointer<ManagedObjectContext> context;
    ManagedObjectID objectID;

    // The person, or null when it was deleted or its database closed.
    [[nodiscard]] Person* resolve() const;
};

// Whom a job is about: nobody, a local person, or an online person id.
using FamilySearchSubject = std::variant<std::monostate, FamilySearchLocalPerson, QString>;

namespace FamilySearchSubjects {
[[nodiscard]] FamilySearchSubject forPerson(Person* person);
// The online id of the subject: the id itself, or the local person's "familySearchID" (empty when
// unlinked or gone).
[[nodiscard]] QString onlineID(const FamilySearchSubject& subject);
[[nodiscard]] Person* localPerson(const FamilySearchSubject& subject);
[[nodiscard]] inline bool isOnlineID(const FamilySearchSubject& subject)
{
    return std::holds_alternative<QString>(subject);
}
} // namespace FamilySearchSubjects
