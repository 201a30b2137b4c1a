/*
 * Maps texts to the objects of one entity that may carry them, by way of 64-bit text hashes. A
 * build files saved records of a SQLite store as (hash, primary key) pairs in a sorted vector, and
 * inserted objects as pointers in a multi-hash. For other stores it fetches the objects and files
 * them all in the multi-hash. A look-up hashes the wanted text once, searches both places and
 * turns the keys found into objects through the context. A build must come first: without a
 * context the look-up finds nothing.
 */
#include "objectstore/TextAttributeIndex.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

#include <algorithm>

namespace {

quint64 hashOf(const QVariant& value)
{
    // A null value turns into an empty string here, so an object without a text is filed with
    // those whose text is empty.
    return SQLiteStore::textHash(value.toString().toUtf8());
}

} // namespace

bool TextAttributeIndex::build(ManagedObjectContext* context, const QString& entityName, const QString& attributeName,
                               Error* error)
{
    *this = TextAttributeIndex();
    m_context = context;
    const ManagedObjectModel* model = context->managedObjectModel();
    m_entity = model ? model->entityNamed(entityName) : nullptr;
    const AttributeDescription* attribute = m_entity ? m_entity->attributeNamed(attributeName) : nullptr;
    if (!attribute || attribute->attributeType() != AttributeDescription::Type::String)
        return setError(error, Error(Error::CocoaDomain, 134060,
                                     QStringLiteral("The model has no text \"%1\" of \"%2\".").arg(attributeName, entityName)));
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    PersistentStore* store = coordinator ? coordinator->firstPersistentStore() : nullptr;
    auto* sqlite = dynamic_cast<SQLiteStore*>(store);
    m_storeIdentifier = store ? store->identifier() : QString();
    if (!sqlite || m_entity->isAbstract() || attribute->isTransient()) {
        // Other stores load the records.
        FetchRequest request(entityName);
        request.setIncludesSubentities(false);
        request.setReturnsObjectsAsFaults(false);
        Error fetchError;
        const QList<ManagedObject*> objects = context->executeFetchRequest(request, &fetchError);
        if (!fetchError.isNull())
            return setError(error, fetchError);
        for (ManagedObject* o : objects)
            m_inserted.insert(hashOf(o->primitiveValueForKey(attributeName)), o);
        return true;
    }
    if (!sqlite->fetchTextHashes(m_entity, attribute, &m_stored, error))
        return false;
    // The stored hashes tell what was last written, so entries whose object is registered are
    // corrected from its current value. Unregistered records and faults keep the stored hash.
    for (auto& [hash, pk] : m_stored) {
        ManagedObject* o = context->objectRegisteredForID(ManagedObjectID(m_storeIdentifier, m_entity, pk));
        if (!o)
            continue;
        // Inserted objects (also those written ahead) are filed below; dropped entries go at the end.
        if (o->isDeleted() || o->isInserted())
            pk = 0;
        else if (!o->isFault())
            hash = hashOf(o->primitiveValueForKey(attributeName));
    }
    // Key 0 marks the entries dropped above. Sorting has to follow the loop, since rewritten
    // hashes break the order that the binary search in the look-up relies on.
    std::erase_if(m_stored, [](const auto& entry) { return entry.second == 0; });
    std::sort(m_stored.begin(), m_stored.end());
    for (ManagedObject* o : context->insertedObjects())
        if (o->entity() == m_entity && !o->isDeleted())
            m_inserted.insert(hashOf(o->primitiveValueForKey(attributeName)), o);
    return true;
}

QList<ManagedObject*> TextAttributeIndex::objectsWithText(const QString& text) const
{
    QList<ManagedObject*> found;
    if (!m_context)
        return found;
    const quint64 hash = SQLiteStore::textHash(text.toUtf8());
    // The comparison looks at the hash alone, so the 0 beside it is a mere filler and the range
    // covers every key with that hash.
    const auto [first, last] = std::equal_range(m_stored.begin(), m_stored.end(), std::make_pair(hash, qint64(0)),
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = first; it != last; ++it)
        if (ManagedObject* o = m_context->objectWithID(ManagedObjectID(m_storeIdentifier, m_entity, it->second)))
            found.append(o);
    for (auto it = m_inserted.constFind(hash); it != m_inserted.cend() && it.key() == hash; ++it)
        found.append(it.value());
    return found;
}

void TextAttributeIndex::add(ManagedObject* object, const QString& text)
{
    if (object)
        m_inserted.insert(SQLiteStore::textHash(text.toUtf8()), object);
}
