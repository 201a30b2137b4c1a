/*
 * Reads one attribute of a whole entity as ID and value pairs, merging what the store holds with
 * what the context has in memory. With an SQLite store the column is read in one call, and a
 * registered object then overrides its row: loaded ones give their current value, deleted ones
 * drop out. Inserted objects are appended last, so the list as a whole has no promised order.
 * Other cases go through an ordinary fetch.
 */
#include "objectstore/ManagedObjectContext_AttributeValues.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

bool ObjectStoreBulk::fetchAttributeValues(ManagedObjectContext* context, const QString& entityName,
                                           const QString& attributeName,
                                           QList<std::pair<ManagedObjectID, QVariant>>* values, Error* error)
{
    // Emptied before anything can fail, so a caller that gets false finds no leftovers from an
    // earlier call.
    values->clear();
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    const AttributeDescription* attribute = entity ? entity->attributeNamed(attributeName) : nullptr;
    if (!attribute)
        return setError(error, Error(Error::CocoaDomain, 134060,
                                     QStringLiteral("The model has no attribute \"%1\" of \"%2\".").arg(attributeName, entityName)));
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    if (!store || entity->isAbstract() || attribute->isTransient()) {
        // Other stores load the records.
        FetchRequest request(entityName);
        request.setIncludesSubentities(false);
        request.setReturnsObjectsAsFaults(false);
        Error fetchError;
        const QList<ManagedObject*> objects = context->executeFetchRequest(request, &fetchError);
        if (!fetchError.isNull())
            return setError(error, fetchError);
        values->reserve(objects.size());
        for (ManagedObject* o : objects)
            values->append({o->objectID(), o->primitiveValueForKey(attributeName)});
        return true;
    }
    QList<qint64> pks;
    QVariantList stored;
    if (!store->fetchAttributeValues(entity, attribute, &pks, &stored, error))
        return false;
    values->reserve(pks.size());
    // pks and stored run in parallel: stored[i] is the value of the record pks[i]. Only registered
    // objects are looked up, so unknown records cost an ID and no object.
    for (qsizetype i = 0; i < pks.size(); ++i) {
        const ManagedObjectID id(store->identifier(), entity, pks[i]);
        ManagedObject* o = context->objectRegisteredForID(id);
        if (!o) {
            values->append({id, stored[i]});
            continue;
        }
        // Inserted objects (also those written ahead) come with the others below.
        if (o->isDeleted() || o->isInserted())
            continue;
        // A fault holds no values in memory, so the row just read serves; a loaded object may
        // carry an unsaved change.
        values->append({id, o->isFault() ? stored[i] : o->primitiveValueForKey(attributeName)});
    }
    // Compares the entity itself, so inserted objects of sub-entities stay out, as with
    // includesSubentities(false) above.
    for (ManagedObject* o : context->insertedObjects())
        if (o->entity() == entity && !o->isDeleted())
            values->append({o->objectID(), o->primitiveValueForKey(attributeName)});
    return true;
}
