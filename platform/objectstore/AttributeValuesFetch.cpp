/*
 * Collects the values of chosen attributes for every record of an entity into one flat list. Each
 * key is checked against the model first, and the same pass settles which of two routes is taken.
 * The direct route asks the SQL store for one concrete entity after another; the other fetches
 * objects through the context and reads the keys from them. Keys are walked in the caller's order
 * on both routes, so that order decides where a value sits within its record.
 */
#include "objectstore/AttributeValuesFetch.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

namespace AttributeValuesFetch {

std::optional<QVariantList> fetch(ManagedObjectContext* context, const QString& entityName, const QStringList& keys,
                                  Error* error)
{
    // No context gives an empty list, not nullopt, and leaves error untouched.
    if (!context)
        return QVariantList();
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    if (!entity) {
        setError(error, Error(Error::CocoaDomain, 134060, QStringLiteral("The model has no entity named \"%1\".").arg(entityName)));
        return std::nullopt;
    }
    // Transient values and unsaved changes live only in the objects.
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    // The cast gives null for any other kind of store, which sends the read to the object route.
    auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    bool fromStore = store && !context->hasChanges();
    for (const QString& key : keys) {
        const AttributeDescription* attribute = entity->attributeNamed(key);
        if (!attribute) {
            setError(error, Error(Error::CocoaDomain, 134060,
                                  QStringLiteral("The entity \"%1\" has no attribute named \"%2\".").arg(entityName, key)));
            return std::nullopt;
        }
        if (attribute->isTransient())
            fromStore = false;
    }

    QVariantList values;
    if (fromStore) {
        for (const EntityDescription* concrete : entity->concreteEntities(true)) {
            QList<const AttributeDescription*> attributes;
            for (const QString& key : keys)
                attributes.append(concrete->attributeNamed(key));
            if (!store->fetchAttributeValues(concrete, attributes, &values, error))
                return std::nullopt;
        }
        return values;
    }
    FetchRequest request(entityName);
    request.setReturnsObjectsAsFaults(false);
    Error fetchError;
    const QList<ManagedObject*> objects = context->executeFetchRequest(request, &fetchError);
    // An empty list is a valid result, so the error decides about failure.
    if (!fetchError.isNull()) {
        setError(error, fetchError);
        return std::nullopt;
    }
    values.reserve(objects.size() * keys.size());
    for (const ManagedObject* object : objects)
        for (const QString& key : keys)
            values.append(object->modelValue(key));
    return values;
}

} // namespace AttributeValuesFetch
