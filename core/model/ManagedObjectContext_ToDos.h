#pragma once

class ManagedObject;
class ManagedObjectContext;

// ToDos: creating and removing to-do records.
namespace ToDos {
ManagedObject* createNewToDo(ManagedObjectContext* context);
void removeToDo(ManagedObjectContext* context, ManagedObject* toDo);
}
