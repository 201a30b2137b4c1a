#include "model/ManagedObjectContext_ContextSources.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"

using namespace ContextOperations;

namespace ContextSources {

ManagedObject* createNewSource(ManagedObjectContext* context)
{
    return context->insertNewObjectForEntityForName(QStringLiteral("Source"));
}

void removeSource(ManagedObjectContext* context, ManagedObject* source)
{
    remove(context, source);
}

} // namespace ContextSources
