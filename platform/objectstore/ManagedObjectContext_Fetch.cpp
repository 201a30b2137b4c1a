/*
 * Answers fetch requests by letting the store do as much as it can and finishing the rest in
 * memory. fetchObjects is the core: it decides whether the store can filter, sort and cut the
 * window, turns the refs it gets into registered objects, and then corrects the answer for unsaved
 * changes. The object, ID and count calls go through it, except that a count may be asked of the
 * store directly. hasPendingChangesFor guards these shortcuts, because the store knows nothing of
 * unsaved edits. The bulk readers for links and values refuse to work while anything is unsaved,
 * rather than merge.
 */
#include "objectstore/ManagedObjectContext.h"

#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/ManagedObject_p.h"
#include "objectstore/PredicateSqlCompiler.h"

#include <algorithm>

namespace {

Error unknownEntity(const QString& name)
{
    return Error(Error::CocoaDomain, 134060, QStringLiteral("The model has no entity named \"%1\".").arg(name));
}

// Offset goes first, then limit: offset 2 and limit 3 on ten objects leave those at 2, 3 and 4. An
// offset past the end empties the list, and a limit of 0 means no limit.
void applyWindow(QList<ManagedObject*>* objects, int offset, int limit)
{
    if (offset > 0)
        objects->remove(0, std::min<qsizetype>(offset, objects->size()));
    if (limit > 0 && objects->size() > limit)
        objects->resize(limit);
}

} // namespace

// Rows written ahead count as pending for whatever entities are asked about, even an empty list.
// While there are any, fetchObjects therefore neither filters nor sorts in the store.
bool ManagedObjectContext::hasPendingChangesFor(const QList<const EntityDescription*>& entities) const
{
    // Rows written ahead are in the store but not saved: the store alone cannot answer.
    return !m_writtenAhead.empty() || m_inserted.touchesAny(entities) || m_updated.touchesAny(entities)
           || m_deleted.touchesAny(entities);
}

bool ManagedObjectContext::fetchToOneLinks(const QString& entityName, const QString& key,
                                           std::vector<std::pair<ManagedObject*, ManagedObject*>>* links, Error* error)
{
    PersistentStore* s = store();
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    const RelationshipDescription* relationship = entity ? entity->relationshipNamed(key) : nullptr;
    // The answer comes from stored keys alone, so an unsaved change or a row written ahead would
    // make it wrong. This refusal sets no error; the caller is expected to take another way.
    if (!s || !relationship || relationship->isToMany() || hasChanges() || !m_writtenAhead.empty())
        return false;
    std::vector<std::pair<ObjectRef, ObjectRef>> refs;
    Error e;
    // False with a null error means the store cannot answer this way; only a real failure is
    // passed on.
    if (!s->toOneLinks(entity->concreteEntities(true), relationship, &refs, &e)) {
        if (!e.isNull())
            setError(error, e);
        return false;
    }
    // Appends to what the caller already has in links, which is not cleared.
    links->reserve(links->size() + refs.size());
    // A pair is kept only when both refs give an object and the source is not flagged Missing, so
    // there may be fewer pairs than refs.
    for (const auto& [from, to] : refs) {
        ManagedObject* a = objectForRef(from);
        ManagedObject* b = objectForRef(to);
        if (a && b && !a->hasFlag(ObjectFlag::Missing))
            links->emplace_back(a, b);
    }
    return true;
}

bool ManagedObjectContext::readValuesAndLinks(const QString& entityName, const QStringList& keys,
                                              const QStringList& toOneKeys, const ValuesAndLinksVisitor& visit,
                                              Error* error)
{
    PersistentStore* s = store();
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    if (!s || !entity || hasChanges() || !m_writtenAhead.empty())
        return false;
    const QList<const EntityDescription*> concrete = entity->concreteEntities(true);
    // What to read from one concrete entity. The columns stand in the order of keys and toOneKeys,
    // which is how visit tells them apart.
    struct Table
    {
        const EntityDescription* entity;
        QList<const AttributeDescription*> attributes;
        QList<const RelationshipDescription*> toOnes;
    };
    std::vector<Table> tables;
    // All names are checked on every concrete entity before the first row is read, so an unknown,
    // transient or to-many key returns false without a call to visit. They are looked up per
    // entity because each has its own descriptions.
    for (const EntityDescription* e : concrete) {
        Table table{e, {}, {}};
        for (const QString& key : keys) {
            const AttributeDescription* attribute = e->attributeNamed(key);
            if (!attribute || attribute->isTransient())
                return false;
            table.attributes.append(attribute);
        }
        for (const QString& key : toOneKeys) {
            const RelationshipDescription* relationship = e->relationshipNamed(key);
            if (!relationship || relationship->isToMany())
                return false;
            table.toOnes.append(relationship);
        }
        tables.push_back(std::move(table));
    }
    for (const Table& table : tables) {
        QVariantList values;
        std::vector<ObjectRef> links;
        Error e;
        // The tables are read one after another, so when a later one fails, visit has already had
        // the rows of those before it.
        if (!s->valuesAndLinks(table.entity, table.attributes, table.toOnes, &values, &links, &e)) {
            if (!e.isNull())
                setError(error, e);
            return false;
        }
        // Both answers are flat, row after row. With two keys and one to-one, 6 values and 3 links
        // make 3 rows, and row 1 takes values 2 and 3 and link 1. Without keys the links give the
        // row count; with neither there are no rows and visit is not called.
        const qsizetype width = keys.size();
        const size_t linkWidth = size_t(toOneKeys.size());
        const qsizetype rows = width > 0 ? values.size() / width : qsizetype(linkWidth > 0 ? links.size() / linkWidth : 0);
        QVariantList rowValues;
        // One vector serves all rows of a table, so a visitor must copy what it wants to keep
        // beyond its call.
        std::vector<ManagedObject*> linked(linkWidth);
        for (qsizetype row = 0; row < rows; ++row) {
            rowValues = values.mid(row * width, width);
            for (size_t i = 0; i < linkWidth; ++i)
                linked[i] = objectForRef(links[size_t(row) * linkWidth + i]);
            visit(rowValues, linked);
        }
    }
    return true;
}

// Works in stages: choose what the store may do, fetch refs and perhaps rows, merge unsaved
// changes, then sort and cut the window if the store did not. The result is emptied first and
// filled only at the end, so it stays empty on failure.
bool ManagedObjectContext::fetchObjects(const FetchRequest& request, QList<ManagedObject*>* result, Error* error)
{
    result->clear();
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(request.entityName()) : nullptr;
    if (!entity)
        return setError(error, unknownEntity(request.entityName()));
    const QList<const EntityDescription*> entities = entity->concreteEntities(request.includesSubentities());
    const Predicate* predicate = request.predicate().get();
    const ManagedObjectPredicateAccess access;
    // Judges an object on its values in memory, unsaved ones included; without a predicate
    // everything matches.
    auto matches = [&](ManagedObject* o) { return !predicate || predicate->evaluateWithObject(o->variant(), access); };

    PersistentStore* s = store();
    const bool pending = hasPendingChangesFor(entities);
    // Must be filled by compile before otherEntities is read, which the order of the && terms
    // below ensures. Without a predicate it stays empty.
    CompiledPredicate compiled;
    // A condition that reads other entities is stale while those have unsaved changes.
    const bool sqlWhere = s && s->supportsSql() && (!predicate || PredicateSqlCompiler::compile(*predicate, entity, &compiled))
                          && !hasPendingChangesFor(compiled.otherEntities);
    QStringList order;
    // Sorting in the store is considered only if it also filters: otherwise objects drop out
    // afterwards and a window cut there would be wrong.
    const bool sqlOrder = sqlWhere && PredicateSqlCompiler::compileSort(request.sortDescriptors(), entity, &order);
    // The store can sort and cut the window only when nothing unsaved can change the answer.
    const bool storeWindow = sqlWhere && sqlOrder && !pending;

    QList<ManagedObject*> objects;
    if (s) {
        StoreFetch f;
        f.entities = entities;
        if (sqlWhere && predicate) {
            f.where = compiled.where;
            f.params = compiled.params;
        }
        // Evaluating in memory needs the values anyway.
        f.withValues = (!request.returnsObjectsAsFaults() || !sqlWhere) && request.includesPropertyValues();
        // With a limit of 10 and one unsaved deletion among the first ten rows, a window cut by
        // the store would leave nine objects although an eleventh exists. So with pending changes
        // the whole set is fetched and cut at the end.
        if (storeWindow) {
            f.order = order;
            f.limit = request.fetchLimit();
            f.offset = request.fetchOffset();
        }
        QList<ObjectRef> refs;
        std::vector<StoreRow> rows;
        if (!s->fetch(f, &refs, &rows, error))
            return false;
        objects.reserve(refs.size());
        // Rows can be matched to refs by index only if there is one for each ref.
        const bool haveRows = rows.size() == size_t(refs.size());
        for (qsizetype i = 0; i < refs.size(); ++i) {
            ManagedObject* o = objectForRef(refs[i]);
            if (!o)
                continue;
            // Only faults are filled; writing the row into a loaded object would overwrite its
            // unsaved changes.
            if (haveRows && o->isFault())
                fillObject(o, rows[size_t(i)]);
            objects.append(o);
        }
        // The values were wanted but did not come with the refs, so they are loaded for all
        // objects together.
        if (f.withValues && !haveRows)
            loadObjects(objects);
    }
    QList<ManagedObject*> filtered;
    filtered.reserve(objects.size());
    // The set notes what has been accepted, so that an updated object the store already returned
    // is not added again below.
    if (pending || !sqlWhere) {
        QSet<ManagedObject*> seen;
        for (ManagedObject* o : std::as_const(objects)) {
            // Objects written ahead are still inserted ones: they come with those below.
            if (o->isDeleted() || o->hasFlag(ObjectFlag::Missing) || o->hasFlag(ObjectFlag::WrittenAhead)
                || seen.contains(o))
                continue;
            // Store answers are for saved values; changed objects are judged on their current ones.
            if ((!sqlWhere || o->isUpdated()) && !matches(o))
                continue;
            seen.insert(o);
            filtered.append(o);
        }
        // Objects the store could not find by their saved values. If a name was saved as "A" and
        // is now "B", a fetch for "B" misses the row, and the pass over m_updated adds it. The
        // opposite case, saved as "B" and now "A", was dropped by matches above.
        QList<ManagedObject*> extra;
        if (m_updated.touchesAny(entities))
            for (ManagedObject* o : m_updated.list(&entities))
                if (!seen.contains(o) && !o->isDeleted() && entities.contains(o->entity()) && matches(o))
                extra.append(o);
        if (m_inserted.touchesAny(entities))
            for (ManagedObject* o : m_inserted.list(&entities))
                if (matches(o))
                extra.append(o);
        // Gives the additions a repeatable order by primary key. Without sort descriptors they
        // simply follow the objects from the store.
        std::sort(extra.begin(), extra.end(), [](ManagedObject* a, ManagedObject* b) { return a->primaryKey() < b->primaryKey(); });
        filtered += extra;
    } else {
        for (ManagedObject* o : std::as_const(objects))
            if (!o->isDeleted())
                filtered.append(o);
    }

    // Skipped when the store did the window: with an offset of 20, applying it again would drop
    // another 20 objects.
    if (!storeWindow) {
        const QList<SortDescriptor>& descriptors = request.sortDescriptors();
        if (!descriptors.isEmpty()) {
            // Both loads come before the keys are read, so that reading them does not load records
            // one at a time.
            loadObjects(filtered);
            loadToOneTargets(filtered, descriptors);
            // Read every sort key once, not once per comparison.
            struct Keyed
            {
                ManagedObject* object;
                QVariantList keys;
            };
            std::vector<Keyed> keyed;
            keyed.reserve(size_t(filtered.size()));
            for (ManagedObject* o : std::as_const(filtered)) {
                Keyed k{o, {}};
                for (const SortDescriptor& d : descriptors)
                    k.keys.append(access.valueForKeyPath(o->variant(), d.keyPath()));
                keyed.push_back(std::move(k));
            }
            // The first descriptor with a difference decides, and descending order flips its sign:
            // by name ascending and age descending, ("A", 30) comes before ("A", 20). Full ties
            // return false, as std::stable_sort requires, and keep the order they had.
            std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
                for (qsizetype i = 0; i < descriptors.size(); ++i) {
                    int c = SortDescriptor::compareValues(a.keys[i], b.keys[i], descriptors[i].selector());
                    if (!descriptors[i].ascending())
                        c = -c;
                    if (c != 0)
                        return c < 0;
                }
                return false;
            });
            for (qsizetype i = 0; i < filtered.size(); ++i)
                filtered[i] = keyed[size_t(i)].object;
        }
        applyWindow(&filtered, request.fetchOffset(), request.fetchLimit());
    }
    // Comes after the window is cut, so only the objects that are returned get loaded here.
    if (!request.returnsObjectsAsFaults() && request.includesPropertyValues())
        loadObjects(filtered);
    *result = std::move(filtered);
    return true;
}

// Walks each key path one level at a time, loading all targets of a level together.
void ManagedObjectContext::loadToOneTargets(const QList<ManagedObject*>& objects, const QList<SortDescriptor>& descriptors)
{
    for (const SortDescriptor& descriptor : descriptors) {
        const QStringList& hops = descriptor.keyPath();
        QList<ManagedObject*> level = objects;
        // The last key is the value to sort by and is not followed. For "man.father.name" the hops
        // "man" and "father" are loaded; a path of a single key loads nothing.
        for (qsizetype hop = 0; hop + 1 < hops.size() && !level.isEmpty(); ++hop) {
            QList<ManagedObject*> targets;
            QSet<ManagedObject*> seen;
            for (ManagedObject* o : std::as_const(level)) {
                // Asking a fault for its link could load it alone, which is the cost this method
                // is there to avoid.
                if (o->isFault())
                    continue;
                // Looked up on the object's own entity, since one level can mix entities. An
                // attribute or a to-many ends the walk for that object.
                const RelationshipDescription* r = o->entity()->relationshipNamed(hops[hop]);
                if (!r || r->isToMany())
                    continue;
                ManagedObject* target = o->toOneValue(r);
                if (target && !seen.contains(target)) {
                    seen.insert(target);
                    targets.append(target);
                }
            }
            // The targets must be loaded before they become the next level, because faults are
            // skipped there.
            loadObjects(targets);
            level = std::move(targets);
        }
    }
}

// Everything that needs the context happens here, on its own thread. An empty function means the
// caller has to fetch in the usual way.
ManagedObjectContext::ObjectIDsReader ManagedObjectContext::objectIDsReaderForWorker(const FetchRequest& request) const
{
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(request.entityName()) : nullptr;
    PersistentStore* s = store();
    if (!entity || !s || !s->supportsSql() || request.predicate())
        return {};
    const QList<const EntityDescription*> entities = entity->concreteEntities(request.includesSubentities());
    StoreFetch f;
    f.entities = entities;
    f.limit = request.fetchLimit();
    f.offset = request.fetchOffset();
    // Checked once, when the reader is made: changes made in the context afterwards do not show in
    // the IDs it reads.
    if (hasPendingChangesFor(entities) || !PredicateSqlCompiler::compileSort(request.sortDescriptors(), entity, &f.order))
        return {};
    PersistentStore::RefsReader refs = s->refsReaderOnOwnConnection(f);
    if (!refs)
        return {};
    // Captures the store's reader and identifier by value and not the context, so it touches no
    // context state on the worker. IDs are appended to the caller's list, and refs without an
    // entity are skipped.
    return [refs = std::move(refs), store = s->identifier()](QList<ManagedObjectID>* ids, Error* error) {
        QList<ObjectRef> read;
        if (!refs(&read, error))
            return false;
        ids->reserve(ids->size() + read.size());
        for (const ObjectRef& ref : std::as_const(read))
            if (ref.entity)
                ids->append(ManagedObjectID(store, ref.entity, ref.pk));
        return true;
    };
}

QList<ManagedObject*> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error)
{
    QList<ManagedObject*> result;
    // A failure and a fetch without matches both give an empty list; only the error tells them
    // apart.
    if (!fetchObjects(request, &result, error))
        return {};
    return result;
}

QList<ManagedObjectID> ManagedObjectContext::executeFetchRequestForObjectIDs(const FetchRequest& request, Error* error)
{
    QList<ManagedObjectID> ids;
    // Asks for faults because an ID needs no values. Records are still loaded when the filter or
    // the sort has to run in memory.
    FetchRequest r = request;
    r.setReturnsObjectsAsFaults(true);
    QList<ManagedObject*> objects;
    if (!fetchObjects(r, &objects, error))
        return ids;
    ids.reserve(objects.size());
    for (ManagedObject* o : std::as_const(objects))
        ids.append(o->objectID());
    return ids;
}

QVariantList ManagedObjectContext::execute(const FetchRequest& request, Error* error)
{
    QVariantList out;
    switch (request.resultType()) {
    // A count of zero gives a list holding 0, while a failed count gives an empty list.
    case FetchRequest::ResultType::Count: {
        const qint64 n = countForFetchRequest(request, error);
        if (n >= 0)
            out.append(n);
        break;
    }
    case FetchRequest::ResultType::ManagedObjectIDs:
        for (const ManagedObjectID& id : executeFetchRequestForObjectIDs(request, error))
            out.append(QVariant::fromValue(id));
        break;
    case FetchRequest::ResultType::ManagedObjects:
        for (ManagedObject* o : executeFetchRequest(request, error))
            out.append(o->variant());
        break;
    }
    return out;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error)
{
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(request.entityName()) : nullptr;
    if (!entity) {
        setError(error, unknownEntity(request.entityName()));
        return -1;
    }
    const QList<const EntityDescription*> entities = entity->concreteEntities(request.includesSubentities());
    PersistentStore* s = store();
    // The store may count only when neither the entities fetched nor those the predicate reads
    // have unsaved changes. Otherwise, or if the predicate does not compile, the objects are
    // fetched and counted below.
    if (s && s->supportsSql() && !hasPendingChangesFor(entities)) {
        CompiledPredicate compiled;
        const Predicate* predicate = request.predicate().get();
        if ((!predicate || PredicateSqlCompiler::compile(*predicate, entity, &compiled))
            && !hasPendingChangesFor(compiled.otherEntities)) {
            StoreFetch f;
            f.entities = entities;
            f.where = compiled.where;
            f.params = compiled.params;
            qint64 n = 0;
            if (!s->count(f, &n, error))
                return -1;
            // The store counts all matches, and the window is applied to the number. Of 25
            // matches, offset 20 and limit 10 leave 5; offset 30 would give -5 and is raised to 0.
            n = std::max<qint64>(0, n - request.fetchOffset());
            if (request.fetchLimit() > 0)
                n = std::min<qint64>(n, request.fetchLimit());
            return n;
        }
    }
    // Order does not change how many objects there are, so the sort is dropped, and with it the
    // loading of sort keys. Offset and limit stay in the copy and are applied by fetchObjects, so
    // the size is the final count.
    FetchRequest r = request;
    r.setSortDescriptors({});
    r.setReturnsObjectsAsFaults(true);
    QList<ManagedObject*> objects;
    if (!fetchObjects(r, &objects, error))
        return -1;
    return objects.size();
}
