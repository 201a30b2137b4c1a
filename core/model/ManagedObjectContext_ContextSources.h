#pragma once

class ManagedObject;
class ManagedObjectContext;

// ContextSources: creating and removing source records.
namespace ContextSources {
ManagedObject* createNewSource(ManagedObjectContext* context);
void removeSource(ManagedObjectContext* context, ManagedObject* source);
}
