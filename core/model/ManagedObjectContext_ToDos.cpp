#include "model/ManagedObjectContext_ToDos.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"

using namespace ContextOperations;

namespace ToDos {

ManagedObject* createNewToDo(ManagedObjectContext* context)
{
    return context->insertNewObjectForEntityForName(QStringLiteral("ToDo"));
}

void removeToDo(ManagedObjectContext* context, ManagedObject* toDo)
{
    remove(context, toDo);
}

} // namespace ToDos
