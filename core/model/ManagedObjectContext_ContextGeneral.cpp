#include "model/ManagedObjectContext_ContextGeneral.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"

namespace ContextGeneral {

QString idForObject(ManagedObjectContext* /*context*/, const ManagedObject* object)
{
    return object ? object->objectID().URIRepresentation() : QString();
}

ManagedObject* objectForID(ManagedObjectContext* context, const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    return context->objectForURIString(identifier);
}

} // namespace ContextGeneral
