#include "model/ManagedObjectContext_ContextPersons.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"

using namespace ContextOperations;

namespace {
const QString PersonEntity = QStringLiteral("Person");
const QString IsStartPersonKey = QStringLiteral("isStartPerson");
} // namespace

namespace ContextPersons {

ManagedObject* createNewPerson(ManagedObjectContext* context)
{
    return context->insertNewObjectForEntityForName(PersonEntity);
}

void removePerson(ManagedObjectContext* context, ManagedObject* person)
{
    remove(context, person);
}

QList<ManagedObject*> allPersonsInContext(ManagedObjectContext* context)
{
    return fetchAll(context, PersonEntity);
}

ManagedObject* anyPersonInContext(ManagedObjectContext* context)
{
    return fetchAny(context, PersonEntity);
}

qint64 personCountInContext(ManagedObjectContext* context)
{
    return count(context, PersonEntity);
}

ManagedObject* startPerson(ManagedObjectContext* context)
{
    FetchRequest request(PersonEntity);
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("isStartPerson == 1")));
    Error error;
    const QList<ManagedObject*> found = context->executeFetchRequest(request, &error);
    return error.isNull() && !found.isEmpty() ? found.last() : nullptr;
}

void setStartPerson(ManagedObjectContext* context, ManagedObject* person)
{
    if (ManagedObject* current = startPerson(context))
        current->setValue(false, IsStartPersonKey);
    if (person)
        person->setValue(true, IsStartPersonKey);
}

} // namespace ContextPersons
