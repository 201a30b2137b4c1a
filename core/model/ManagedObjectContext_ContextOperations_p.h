#pragma once

#include "objectstore/ManagedObjectContext.h"

namespace ContextOperations {

// A fetch of the entity alone, as faults: list views load what they show.
inline FetchRequest faultRequest(const QString& entityName, int limit = 0)
{
    FetchRequest request(entityName);
    request.setIncludesSubentities(false);
    request.setIncludesPropertyValues(false);
    request.setFetchLimit(limit);
    return request;
}

inline QList<ManagedObject*> fetchAll(ManagedObjectContext* context, const QString& entityName)
{
    Error error;
    QList<ManagedObject*> found = context->executeFetchRequest(faultRequest(entityName), &error);
    return error.isNull() ? found : QList<ManagedObject*>();
}

inline ManagedObject* fetchAny(ManagedObjectContext* context, const QString& entityName)
{
    Error error;
    const QList<ManagedObject*> found = context->executeFetchRequest(faultRequest(entityName, 1), &error);
    return error.isNull() && !found.isEmpty() ? found.first() : nullptr;
}

inline qint64 count(ManagedObjectContext* context, const QString& entityName)
{
    Error error;
    const qint64 n = context->countForFetchRequest(faultRequest(entityName), &error);
    return error.isNull() && n > 0 ? n : 0;
}

inline void remove(ManagedObjectContext* context, ManagedObject* object)
{
    if (object)
        context->deleteObject(object);
}

} // namespace ContextOperations
