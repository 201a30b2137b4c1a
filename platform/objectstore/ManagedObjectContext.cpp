#include "objectstore/ManagedObjectContext.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObject_p.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/UndoManager.h"

#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <map>

const QString ManagedObjectContext::ObjectsDidChangeNotification = QStringLiteral("NSManagedObjectContextObjectsDidChangeNotification");
const QString ManagedObjectContext::WillSaveNotification = QStringLiteral("NSManagedObjectContextWillSaveNotification");
const QString ManagedObjectContext::DidSaveNotification = QStringLiteral("NSManagedObjectContextDidSaveNotification");
const QString ManagedObjectContext::InsertedObjectsKey = QStringLiteral("inserted");
const QString ManagedObjectContext::UpdatedObjectsKey = QStringLiteral("updated");
const QString ManagedObjectContext::DeletedObjectsKey = QStringLiteral("deleted");
const QString ManagedObjectContext::UpdatedKeysKey = QStringLiteral("updatedKeys");
const QString ManagedObjectContext::InvalidatedAllObjectsKey = QStringLiteral("invalidatedAll");

ManagedObject::Factory factoryForClass(const QString& className);

namespace {

QList<ManagedObject*> sortedByKey(QList<ManagedObject*> list)
{
    std::sort(list.begin(), list.end(), [](ManagedObject* a, ManagedObject* b) { return a->primaryKey() < b->primaryKey(); });
    return list;
}

QVariantList variants(const QList<ManagedObject*>& objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (ManagedObject* o : objects)
        list.append(o->variant());
    return list;
}

// From this many objects a closing context frees them on a pool thread.
constexpr size_t kFreeLaterObjects = 50000;

} // namespace

ManagedObjectContext::ManagedObjectContext(QObject* parent)
    : QObject(parent),
      m_inserted(ObjectFlag::Inserted),
      m_updated(ObjectFlag::Updated),
      m_deleted(ObjectFlag::InDeletedSet),
      m_pendingInserted(ObjectFlag::PendingInsert),
      m_pendingDeleted(ObjectFlag::PendingDelete),
      m_ownUndoManager(QThread::currentThread()->eventDispatcher() ? std::make_unique<UndoManager>() : nullptr)
{
    // A thread without an event loop never ends the automatic undo groups, so it gets no undo manager
    // of its own (setUndoManager can still give it one).
    m_undoManager = m_ownUndoManager.get();
}

ManagedObjectContext::~ManagedObjectContext()
{
    dropWriteAhead();
    if (m_undoManager)
        m_undoManager->removeAllActions();
    unregisterAll(true);
}

void ManagedObjectContext::unregisterAll(bool mayFreeLater)
{
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_pendingInserted.clear();
    m_pendingDeleted.clear();
    m_pendingUpdated.clear();
    m_joinChanges.clear();
    m_faultQueues.clear();
    m_deferredAdditions.clear();
    // Freed in address order (about the order they were made) rather than hash order: the allocator
    // then walks its memory once instead of jumping around it, much faster on large graphs.
    std::vector<ManagedObject*> objects;
    objects.reserve(size_t(m_registry.size()));
    m_registry.forEach([&objects](ManagedObject* o) { objects.push_back(o); });
    m_registry.clear();
    auto free = [](std::vector<ManagedObject*>& all) {
        std::sort(all.begin(), all.end(), std::less<ManagedObject*>());
        for (ManagedObject* o : all)
            delete o;
    };
    if (mayFreeLater && objects.size() >= kFreeLaterObjects) {
        // A closing context's objects are out of reach of everyone; freeing a large graph takes about a
        // second, which the closing caller (the end of an import, say) need not wait for. The pool is
        // drained before the application object goes.
        QThreadPool::globalInstance()->start([objects = std::move(objects), model = m_modelKeepAlive, free]() mutable {
            free(objects);
        });
        return;
    }
    free(objects);
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    if (!m_registry.isEmpty()) {
        qWarning("ManagedObjectContext: the coordinator changes only on an empty context");
        return;
    }
    m_coordinator = std::move(coordinator);
    m_modelKeepAlive = m_coordinator ? m_coordinator->model() : nullptr;
}

const ManagedObjectModel* ManagedObjectContext::managedObjectModel() const
{
    return m_modelKeepAlive.get();
}

PersistentStore* ManagedObjectContext::store() const
{
    return m_coordinator ? m_coordinator->firstPersistentStore() : nullptr;
}

UndoManager* ManagedObjectContext::undoManager() const
{
    return m_undoManager.data();
}

void ManagedObjectContext::setUndoManager(UndoManager* undoManager)
{
    m_undoManager = undoManager;
}

bool ManagedObjectContext::undoEnabled() const
{
    return m_undoManager && m_undoManager->isUndoRegistrationEnabled();
}

void ManagedObjectContext::registerUndo(std::function<void()> action)
{
    if (undoEnabled())
        m_undoManager->registerUndo(std::move(action));
}

void ManagedObjectContext::undo()
{
    if (!m_undoManager)
        return;
    processPendingChanges();
    m_undoManager->undo();
    processPendingChanges();
}

void ManagedObjectContext::redo()
{
    if (!m_undoManager)
        return;
    processPendingChanges();
    m_undoManager->redo();
    processPendingChanges();
}

// ---- objects and identity ----

ManagedObject* ManagedObjectContext::createObject(const EntityDescription* entity, qint64 pk, ManagedObject*& slot)
{
    ManagedObject* o = nullptr;
    auto cached = m_factories.find(entity);
    if (cached == m_factories.end())
        cached = m_factories.insert(entity, factoryForClass(entity->managedObjectClassName()));
    if (*cached)
        o = (*cached)(entity, this);
    if (!o)
        o = new ManagedObject(entity, this);
    o->m_pk = pk;
    slot = o;
    return o;
}

ManagedObject* ManagedObjectContext::insertNewObjectForEntityForName(const QString& entityName)
{
    const ManagedObjectModel* model = managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    if (!entity) {
        qWarning("ManagedObjectContext: no entity named '%s'", qPrintable(entityName));
        return nullptr;
    }
    return insertNewObject(entity);
}

ManagedObject* ManagedObjectContext::insertNewObject(const EntityDescription* entity)
{
    if (!entity || entity->isAbstract() || entity->managedObjectModel() != managedObjectModel()) {
        qWarning("ManagedObjectContext: cannot insert an object of %s", entity ? qPrintable(entity->name()) : "no entity");
        return nullptr;
    }
    PersistentStore* s = store();
    // One look into the registry per key: the slot made for a new key is filled by createObject.
    qint64 pk = s ? s->newPrimaryKey() : m_localNextPk++;
    ManagedObject** slot = &m_registry[pk];
    while (*slot) {
        pk = s ? s->newPrimaryKey() : m_localNextPk++;
        slot = &m_registry[pk];
    }
    ManagedObject* o = createObject(entity, pk, *slot);
    if (m_logInsertions)
        m_insertionLog.push_back(o);
    auto d = std::make_unique<ManagedObject::Data>();
    d->attributes.reserve(entity->attributes().size());
    for (const AttributeDescription* a : entity->attributes())
        d->attributes.push_back(a->defaultValue());
    d->toOnes.assign(size_t(entity->toOneCount()), nullptr);
    // To-many values of a new object start empty on first use (it has no record to load them from).
    d->toManys.resize(size_t(entity->toManyCount()));
    o->m_data = std::move(d);
    m_inserted.insert(o);
    m_pendingInserted.insert(o);
    if (undoEnabled())
        registerUndo([this, o] { deleteObject(o); });
    schedulePendingChanges();
    o->awakeFromInsert();
    return o;
}

void ManagedObjectContext::insertObject(ManagedObject* o)
{
    if (!o || o->m_context != this || !o->isDeleted())
        return;
    o->setFlag(ObjectFlag::Deleted, false);
    o->setFlag(ObjectFlag::Missing, false);
    if (o->hasFlag(ObjectFlag::HasRecord)) {
        m_deleted.remove(o);
        if (o->m_data && o->m_data->committed)
            m_updated.insert(o);
    } else {
        m_inserted.insert(o);
    }
    if (m_pendingDeleted.remove(o)) {
        // Deleted and taken back within one turn: no net change to report.
    } else {
        m_pendingInserted.insert(o);
    }
    registerUndo([this, o] { deleteObject(o); });
    schedulePendingChanges();
}

void ManagedObjectContext::deleteObject(ManagedObject* o)
{
    if (!o || o->m_context != this || o->isDeleted() || o->hasFlag(ObjectFlag::BeingDeleted))
        return;
    o->setFlag(ObjectFlag::BeingDeleted, true);
    o->data();
    o->prepareForDeletion();
    QList<ManagedObject*> cascade;
    for (const RelationshipDescription* r : o->entity()->relationships()) {
        using Rule = RelationshipDescription::DeleteRule;
        if (r->deleteRule() == Rule::Deny || r->deleteRule() == Rule::NoAction)
            continue;
        if (r->isToMany()) {
            const QList<ManagedObject*> related = o->toManySet(r).list;
            if (related.isEmpty())
                continue;
            o->setToMany({}, r->name());
            if (r->deleteRule() == Rule::Cascade)
                cascade += related;
        } else {
            ManagedObject* related = o->toOneValue(r);
            if (!related)
                continue;
            o->setToOne(nullptr, r->name());
            if (r->deleteRule() == Rule::Cascade)
                cascade.append(related);
        }
    }
    for (ManagedObject* c : std::as_const(cascade))
        deleteObject(c);
    o->setFlag(ObjectFlag::BeingDeleted, false);
    o->setFlag(ObjectFlag::Deleted, true);
    if (o->hasFlag(ObjectFlag::Inserted)) {
        m_inserted.remove(o);
    } else {
        // Changes stay in `committed` so an undone delete is an update again.
        m_updated.remove(o);
        m_deleted.insert(o);
    }
    if (!m_pendingInserted.remove(o))
        m_pendingDeleted.insert(o);
    m_pendingUpdated.remove(o);
    registerUndo([this, o] { insertObject(o); });
    schedulePendingChanges();
}

ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const
{
    const PersistentStore* s = store();
    if (id.isNull() || !s || id.storeIdentifier() != s->identifier())
        return nullptr;
    ManagedObject* o = m_registry.value(id.primaryKey());
    return o && o->entity() == id.entity() ? o : nullptr;
}

ManagedObject* ManagedObjectContext::objectForRef(const ObjectRef& ref)
{
    if (ref.isNull())
        return nullptr;
    ManagedObject*& slot = m_registry[ref.pk];
    if (slot)
        return slot;
    ManagedObject* o = createObject(ref.entity, ref.pk, slot);
    o->setFlag(ObjectFlag::HasRecord, true);
    queueFault(o);
    return o;
}

ManagedObject* ManagedObjectContext::objectWithID(const ManagedObjectID& id)
{
    const PersistentStore* s = store();
    if (id.isNull() || !s || id.storeIdentifier() != s->identifier() || id.entity()->isAbstract()
        || id.entity()->managedObjectModel() != managedObjectModel())
        return nullptr;
    if (ManagedObject* o = m_registry.value(id.primaryKey()))
        return o->entity() == id.entity() ? o : nullptr;
    return objectForRef(ObjectRef{id.primaryKey(), id.entity()});
}

ManagedObject* ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id, Error* error)
{
    auto notFound = [&] {
        setError(error, Error(Error::CocoaDomain, 133000, QStringLiteral("The object %1 does not exist.").arg(id.URIRepresentation())));
        return nullptr;
    };
    PersistentStore* s = store();
    if (id.isNull() || !s || id.storeIdentifier() != s->identifier() || id.entity()->isAbstract()
        || id.entity()->managedObjectModel() != managedObjectModel())
        return notFound();
    if (ManagedObject* o = m_registry.value(id.primaryKey())) {
        if (o->entity() != id.entity() || o->isDeleted())
            return notFound();
        if (o->isInserted() || o->hasFlag(ObjectFlag::HasRecord)) {
            o->data();
            return o->hasFlag(ObjectFlag::Missing) ? notFound() : o;
        }
        return notFound();
    }
    bool exists = false;
    if (!s->rowExists(ObjectRef{id.primaryKey(), id.entity()}, &exists, error))
        return nullptr;
    if (!exists)
        return notFound();
    ManagedObject* o = objectForRef(ObjectRef{id.primaryKey(), id.entity()});
    o->data();
    return o;
}

ManagedObjectID ManagedObjectContext::managedObjectIDForURIRepresentation(const QString& uri) const
{
    QString storeId, entityName;
    qint64 pk = 0;
    const PersistentStore* s = store();
    if (!s || !ManagedObjectID::parseURI(uri, &storeId, &entityName, &pk) || storeId != s->identifier())
        return {};
    const EntityDescription* e = managedObjectModel()->entityNamed(entityName);
    if (!e || e->isAbstract())
        return {};
    return ManagedObjectID(storeId, e, pk);
}

ManagedObject* ManagedObjectContext::objectForURIString(const QString& uri)
{
    const ManagedObjectID id = managedObjectIDForURIRepresentation(uri);
    if (id.isNull())
        return nullptr;
    return existingObjectWithID(id);
}

QList<ManagedObject*> ManagedObjectContext::registeredObjects() const
{
    QList<ManagedObject*> list;
    m_registry.forEach([&list](ManagedObject* o) {
        if (!(o->isDeleted() && !o->hasFlag(ObjectFlag::HasRecord)))
            list.append(o);
    });
    return list;
}

// ---- faulting ----

void ManagedObjectContext::queueFault(ManagedObject* o)
{
    auto& queue = m_faultQueues[o->entity()];
    // Drop entries that are no longer faults before the queue doubles its room, when a quarter or
    // more of it are such (records turned back into faults queue again: a long walk over a large
    // tree would otherwise keep several entries for each record).
    if (queue.size() >= 4096 && queue.size() == queue.capacity()) {
        const auto waiting = [&](const ManagedObject* q) {
            return q->isFault() && q->m_faultSlot < queue.size() && queue[q->m_faultSlot] == q;
        };
        const size_t count = size_t(std::count_if(queue.cbegin(), queue.cend(), waiting));
        if (count <= queue.size() / 4 * 3) {
            std::vector<ManagedObject*> kept;
            kept.reserve(std::max(count + count / 2, size_t(4096)));
            for (ManagedObject* q : queue)
                if (waiting(q))
                    kept.push_back(q);
            for (size_t i = 0; i < kept.size(); ++i)
                kept[i]->m_faultSlot = quint32(i);
            queue = std::move(kept);
        }
    }
    o->m_faultSlot = quint32(queue.size());
    queue.push_back(o);
}

void ManagedObjectContext::fillObject(ManagedObject* o, const StoreRow& row)
{
    const EntityDescription* entity = o->entity();
    auto d = std::make_unique<ManagedObject::Data>();
    // The values stay shared with the row: resizing or writing a shared list copies every value,
    // so that happens only where something differs.
    d->attributes = row.attributes;
    const qsizetype count = qsizetype(entity->attributes().size());
    if (d->attributes.size() != count)
        d->attributes.resize(count);
    for (size_t i = 0; i < entity->attributes().size(); ++i) {
        if (!entity->attributes()[i]->isTransient())
            continue;
        const QVariant defaultValue = entity->attributes()[i]->defaultValue();
        if (d->attributes.at(qsizetype(i)).isValid() || defaultValue.isValid())
            d->attributes[qsizetype(i)] = defaultValue;
    }
    d->toOnes.assign(size_t(entity->toOneCount()), nullptr);
    for (size_t i = 0; i < row.toOnes.size() && i < d->toOnes.size(); ++i)
        d->toOnes[i] = objectForRef(row.toOnes[i]);
    d->toManys.resize(size_t(entity->toManyCount()));
    o->m_data = std::move(d);
    o->setFlag(ObjectFlag::HasRecord, true);
    o->awakeFromFetch();
}

void ManagedObjectContext::loadFault(ManagedObject* o)
{
    PersistentStore* s = store();
    // A row written ahead is read back from the store's open transaction.
    const int readable = ObjectFlag::HasRecord | ObjectFlag::ReleasedAhead;
    if (!s || !(o->m_flags & readable))
        return;
    // Load the faults that were queued next to this one too: lists are usually walked in order. Only
    // where a walk in that order shows, at the head of the queue or after a loaded neighbour: records
    // reached at random (from other records' links) would each bring in a batch nobody reads.
    QList<qint64> pks{o->m_pk};
    QList<ManagedObject*> batch{o};
    auto it = m_faultQueues.find(o->entity());
    if (it != m_faultQueues.end()) {
        auto& queue = *it;
        const size_t slot = o->m_faultSlot;
        if (slot < queue.size() && queue[slot] == o && (slot == 0 || !queue[slot - 1]->isFault())) {
            for (size_t i = slot + 1; i < queue.size() && batch.size() < FaultBatchSize; ++i) {
                ManagedObject* q = queue[i];
                if (q->isFault() && q->m_faultSlot == i && (q->m_flags & readable)) {
                    pks.append(q->m_pk);
                    batch.append(q);
                }
            }
        }
    }
    std::vector<StoreRow> rows;
    Error error;
    if (!s->loadRows(o->entity(), pks, &rows, &error)) {
        qWarning("ManagedObjectContext: could not load %s: %s", qPrintable(o->entity()->name()),
                 qPrintable(error.toString()));
        return;
    }
    QHash<qint64, const StoreRow*> byKey;
    for (const StoreRow& row : rows)
        byKey.insert(row.ref.pk, &row);
    for (ManagedObject* q : std::as_const(batch)) {
        q->m_faultSlot = 0xffffffffu;
        if (const StoreRow* row = byKey.value(q->m_pk)) {
            if (q->isFault()) {
                fillObject(q, *row);
                // Loaded again while its write is still open: it may go again at the next release.
                if (q->hasFlag(ObjectFlag::ReleasedAhead))
                    m_releaseLater.push_back(q);
            }
        } else if (q == o) {
            qWarning("ManagedObjectContext: the record of %s vanished", qPrintable(q->objectID().URIRepresentation()));
            q->setFlag(ObjectFlag::Missing, true);
        }
    }
}

void ManagedObjectContext::loadObjects(const QList<ManagedObject*>& objects)
{
    PersistentStore* s = store();
    if (!s)
        return;
    QHash<const EntityDescription*, QList<qint64>> byEntity;
    for (ManagedObject* o : objects)
        if (o->isFault() && o->hasFlag(ObjectFlag::HasRecord))
            byEntity[o->entity()].append(o->m_pk);
    for (auto it = byEntity.cbegin(); it != byEntity.cend(); ++it) {
        std::vector<StoreRow> rows;
        Error error;
        if (!s->loadRows(it.key(), it.value(), &rows, &error)) {
            qWarning("ManagedObjectContext: could not load %s: %s", qPrintable(it.key()->name()), qPrintable(error.toString()));
            continue;
        }
        for (const StoreRow& row : rows) {
            ManagedObject* o = m_registry.value(row.ref.pk);
            if (o && o->isFault())
                fillObject(o, row);
        }
    }
}

void ManagedObjectContext::loadToMany(ManagedObject* o, int slot)
{
    const RelationshipDescription* r = o->entity()->relationships()[size_t(slot)];
    std::unique_ptr<ToManySet> set;
    PersistentStore* s = store();
    if (s && (o->m_flags & (ObjectFlag::HasRecord | ObjectFlag::ReleasedAhead))) {
        QList<ObjectRef> refs;
        Error error;
        if (!s->toManyRefs(r, ObjectRef{o->m_pk, o->entity()}, &refs, &error))
            qWarning("ManagedObjectContext: could not load %s.%s: %s", qPrintable(o->entity()->name()),
                     qPrintable(r->name()), qPrintable(error.toString()));
        set = toManySetFromRefs(o, r, refs);
    } else {
        set = std::make_unique<ToManySet>();
    }
    o->data().toManys[size_t(o->entity()->toManyIndex(slot))] = std::move(set);
}

std::unique_ptr<ToManySet> ManagedObjectContext::toManySetFromRefs(ManagedObject* o, const RelationshipDescription* r,
                                                                   const QList<ObjectRef>& refs)
{
    auto set = std::make_unique<ToManySet>();
    const RelationshipDescription* inverse = r->inverseRelationship();
    for (const ObjectRef& ref : refs) {
        ManagedObject* related = objectForRef(ref);
        // Records deleted in this context but not yet saved are gone already.
        if (!related || related->isDeleted() || set->contains(related))
            continue;
        // A row written ahead may be older than the object: the object's own link decides.
        // (A released one is as its row says: it is loaded again when it changes.)
        if (related->hasFlag(ObjectFlag::WrittenAhead) && !related->isFault() && inverse && !inverse->isToMany()
            && related->toOneValue(inverse) != o)
            continue;
        set->add(related);
    }
    if (!m_deferredAdditions.isEmpty()) {
        const auto deferred = m_deferredAdditions.find(o);
        if (deferred != m_deferredAdditions.end()) {
            auto& additions = *deferred;
            for (auto a = additions.begin(); a != additions.end();) {
                if (a->first != r) {
                    ++a;
                    continue;
                }
                ManagedObject* added = a->second;
                // A member let go since is as its row says, which the refs above have read.
                if (!added->isDeleted() && !added->isFault() && !set->contains(added) && inverse
                    && added->toOneValue(inverse) == o)
                    set->add(added);
                a = additions.erase(a);
            }
            if (additions.empty())
                m_deferredAdditions.erase(deferred);
        }
    }
    return set;
}

bool ManagedObjectContext::deferInverseAddition(ManagedObject* target, const RelationshipDescription* inverse,
                                                ManagedObject* added)
{
    // Only for a record of this context's writes ahead, unloaded, unobserved, without undo to replay.
    if (!target->isFault() || !target->hasFlag(ObjectFlag::ReleasedAhead) || !target->hasFlag(ObjectFlag::Inserted)
        || target->m_observers || target->m_context != this || !inverse->isToMany() || inverse->isManyToMany()
        || undoEnabled())
        return false;
    m_deferredAdditions[target].emplace_back(inverse, added);
    return true;
}

void ManagedObjectContext::prefetchToMany(const QList<ManagedObject*>& objects, const QString& key)
{
    PersistentStore* s = store();
    if (!s)
        return;
    loadObjects(objects);
    // By relationship: sub-entities may hold the key under a relationship of their own.
    QHash<const RelationshipDescription*, QList<ManagedObject*>> owners;
    QList<const RelationshipDescription*> order;
    for (ManagedObject* o : objects) {
        if (!o || o->m_context != this || !o->hasFlag(ObjectFlag::HasRecord) || o->isFault())
            continue;
        const RelationshipDescription* r = o->entity()->relationshipNamed(key);
        if (!r || !r->isToMany())
            continue;
        const int slot = o->entity()->relationshipIndex(r);
        if (o->data().toManys[size_t(o->entity()->toManyIndex(slot))])
            continue;   // loaded already, maybe with unsaved changes
        auto it = owners.find(r);
        if (it == owners.end()) {
            order.append(r);
            it = owners.insert(r, {});
        }
        it->append(o);
    }
    for (const RelationshipDescription* r : std::as_const(order)) {
        const QList<ManagedObject*>& list = owners.value(r);
        QList<ObjectRef> refs;
        refs.reserve(list.size());
        for (ManagedObject* o : list)
            refs.append(ObjectRef{o->m_pk, o->entity()});
        QHash<qint64, QList<ObjectRef>> found;
        Error error;
        if (!s->toManyRefsOfOwners(r, refs, &found, &error)) {
            // Left to load one by one.
            qWarning("ManagedObjectContext: could not load %s.%s: %s", qPrintable(r->entity()->name()),
                     qPrintable(r->name()), qPrintable(error.toString()));
            continue;
        }
        for (ManagedObject* o : list) {
            auto& slot = o->data().toManys[size_t(o->entity()->toManyIndex(o->entity()->relationshipIndex(r)))];
            if (!slot)
                slot = toManySetFromRefs(o, r, found.value(o->m_pk));
        }
    }
}

void ManagedObjectContext::refreshObject(ManagedObject* o, bool mergeChanges)
{
    if (!o || o->m_context != this || o->isFault())
        return;
    if (o->isInserted() || o->isDeleted())
        return;
    if (o->isUpdated()) {
        if (mergeChanges)
            return;   // unsaved changes win; nothing to drop
        // Forget the changes of this object.
        m_updated.remove(o);
        m_pendingUpdated.remove(o);
    }
    o->m_data.reset();
    queueFault(o);
    o->didTurnIntoFault();
}

void ManagedObjectContext::refreshAllRegisteredObjects()
{
    m_registry.forEach([this](ManagedObject* o) { refreshObject(o, true); });
}

// ---- change bookkeeping ----

void ManagedObjectContext::objectWillChange(ManagedObject* o)
{
    if (o->hasFlag(ObjectFlag::Inserted) || o->hasFlag(ObjectFlag::Updated) || o->hasFlag(ObjectFlag::Deleted)
        || !o->hasFlag(ObjectFlag::HasRecord))
        return;
    ManagedObject::Data& d = o->data();
    if (d.committed) {
        m_updated.insert(o);   // changed before, the changes were taken back by undo
        return;
    }
    auto c = std::make_unique<CommittedValues>();
    c->attributes = d.attributes;
    c->toOnes = d.toOnes;
    c->toManys.resize(d.toManys.size());
    c->changedAttributes.assign(d.attributes.size(), false);
    c->changedRelationships.assign(o->entity()->relationships().size(), false);
    d.committed = std::move(c);
    m_updated.insert(o);
}

void ManagedObjectContext::objectDidChange(ManagedObject* o, const QString& key)
{
    // An object inserted earlier in this session and changed after its insertion was announced is
    // announced as updated, so that lists showing it follow; only a not yet announced insertion
    // already carries the new values. Rows an import wrote ahead are its own business until the
    // import ends: their links come in batch after batch, and announcing each would add a third to
    // the import's memory.
    if (o->hasFlag(ObjectFlag::Deleted) || m_pendingInserted.contains(o) || o->hasFlag(ObjectFlag::WrittenAhead))
        return;
    m_pendingUpdated[o].insert(key);
    schedulePendingChanges();
}

void ManagedObjectContext::noteJoinChange(const RelationshipDescription* r, ManagedObject* owner, ManagedObject* other,
                                          bool added)
{
    JoinChange c;
    c.added = added;
    if (r->isJoinOwner()) {
        c.owner = r;
        c.a = ObjectRef{owner->m_pk, owner->entity()};
        c.b = ObjectRef{other->m_pk, other->entity()};
    } else {
        c.owner = r->inverseRelationship();
        c.a = ObjectRef{other->m_pk, other->entity()};
        c.b = ObjectRef{owner->m_pk, owner->entity()};
    }
    m_joinChanges.push_back(c);
}

void ManagedObjectContext::schedulePendingChanges()
{
    if (m_pendingScheduled)
        return;
    m_pendingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_pendingScheduled = false;
        processPendingChanges();
    });
}

void ManagedObjectContext::processPendingChanges()
{
    if (m_processing)
        return;
    if (m_pendingInserted.isEmpty() && m_pendingDeleted.isEmpty() && m_pendingUpdated.isEmpty())
        return;
    m_processing = true;
    const QList<ManagedObject*> inserted = m_pendingInserted.list();
    const QList<ManagedObject*> deleted = m_pendingDeleted.list();
    QSet<ManagedObject*> updatedSet;
    for (auto it = m_pendingUpdated.cbegin(); it != m_pendingUpdated.cend(); ++it)
        if (!m_pendingInserted.contains(it.key()) && !m_pendingDeleted.contains(it.key()))
            updatedSet.insert(it.key());
    const QList<ManagedObject*> updated = sortedByKey(QList<ManagedObject*>(updatedSet.begin(), updatedSet.end()));
    QVariantList updatedKeys;
    for (ManagedObject* o : updated) {
        QStringList keys(m_pendingUpdated.value(o).begin(), m_pendingUpdated.value(o).end());
        keys.sort();
        updatedKeys.append(keys);
    }
    m_pendingInserted.clear();
    m_pendingDeleted.clear();
    m_pendingUpdated.clear();
    QVariantMap info;
    info.insert(InsertedObjectsKey, variants(inserted));
    info.insert(UpdatedObjectsKey, variants(updated));
    info.insert(DeletedObjectsKey, variants(deleted));
    info.insert(UpdatedKeysKey, updatedKeys);
    m_processing = false;
    NotificationCenter::defaultCenter().postNotification(ObjectsDidChangeNotification, this, info);
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const
{
    return sortedByKey(m_inserted.list());
}

QList<ManagedObject*> ManagedObjectContext::updatedObjects() const
{
    return sortedByKey(m_updated.list());
}

QList<ManagedObject*> ManagedObjectContext::deletedObjects() const
{
    return sortedByKey(m_deleted.list());
}

// ---- save, rollback, reset ----

bool ManagedObjectContext::validateForSave(const QList<ManagedObject*>& changed, const QList<ManagedObject*>& deleted,
                                           Error* error)
{
    QList<Error> problems;
    auto missing = [&](ManagedObject* o, const QString& key) {
        Error e(Error::CocoaDomain, Error::ValidationMissingMandatoryProperty,
                QStringLiteral("%1 needs a value for \"%2\".").arg(o->entity()->name(), key));
        e.setUserInfoValue(QStringLiteral("NSValidationErrorKey"), key);
        e.setUserInfoValue(QStringLiteral("NSValidationErrorObject"), o->variant());
        problems.append(e);
    };
    for (ManagedObject* o : changed) {
        // Released after its write ahead, checked then, and unchanged since (a change loads it).
        if (o->isFault() && o->hasFlag(ObjectFlag::WrittenAhead))
            continue;
        const ManagedObject::Data& d = o->data();
        const EntityDescription* e = o->entity();
        for (size_t i = 0; i < e->attributes().size(); ++i)
            if (e->attributes()[i]->isRequired() && !e->attributes()[i]->isTransient() && !d.attributes[i].isValid())
                missing(o, e->attributes()[i]->name());
        for (size_t i = 0; i < e->relationships().size(); ++i) {
            const RelationshipDescription* r = e->relationships()[i];
            if (!r->isToMany()) {
                if (r->isRequired() && !d.toOnes[size_t(e->toOneIndex(int(i)))])
                    missing(o, r->name());
                continue;
            }
            if (!r->isRequired() && r->minCount() == 0 && r->maxCount() == 0)
                continue;
            const int n = int(o->toManySet(r).list.size());
            if ((r->isRequired() && n == 0) || n < r->minCount() || (r->maxCount() > 0 && n > r->maxCount())) {
                Error err(Error::CocoaDomain, 1580,
                          QStringLiteral("%1.%2 holds %3 objects, outside its bounds.").arg(e->name(), r->name()).arg(n));
                err.setUserInfoValue(QStringLiteral("NSValidationErrorKey"), r->name());
                problems.append(err);
            }
        }
    }
    for (ManagedObject* o : deleted) {
        for (const RelationshipDescription* r : o->entity()->relationships()) {
            if (r->deleteRule() != RelationshipDescription::DeleteRule::Deny)
                continue;
            bool blocked = false;
            if (r->isToMany()) {
                for (ManagedObject* t : o->toManySet(r).list)
                    blocked = blocked || !t->isDeleted();
            } else if (ManagedObject* t = o->toOneValue(r)) {
                blocked = !t->isDeleted();
            }
            if (blocked) {
                Error e(Error::CocoaDomain, Error::ValidationRelationshipDeniedDelete,
                        QStringLiteral("%1 cannot be deleted while \"%2\" is not empty.").arg(o->entity()->name(), r->name()));
                e.setUserInfoValue(QStringLiteral("NSValidationErrorKey"), r->name());
                e.setUserInfoValue(QStringLiteral("NSValidationErrorObject"), o->variant());
                problems.append(e);
            }
        }
    }
    if (problems.isEmpty())
        return true;
    if (problems.size() == 1)
        return setError(error, problems.first());
    Error multiple(Error::CocoaDomain, Error::ValidationMultipleErrors,
                   QStringLiteral("Multiple validation errors occurred."));
    QVariantList details;
    for (const Error& p : problems)
        details.append(p.localizedDescription());
    multiple.setUserInfoValue(QStringLiteral("NSDetailedErrors"), details);
    return setError(error, multiple);
}

namespace {
StoreRow rowOf(ManagedObject* o, const AttributeValues& attributes, const std::vector<ManagedObject*>& toOnes)
{
    StoreRow row;
    row.ref = ObjectRef{o->primaryKey(), o->entity()};
    row.attributesRef = &attributes;
    row.toOnes.reserve(toOnes.size());
    for (ManagedObject* t : toOnes)
        row.toOnes.push_back(t ? ObjectRef{t->primaryKey(), t->entity()} : ObjectRef());
    return row;
}
} // namespace

bool ManagedObjectContext::isWritingAhead() const
{
    return m_writeAheadJob.valid() && m_writeAheadJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

size_t ManagedObjectContext::objectsNotLetGoSinceWritingAhead() const
{
    const size_t waiting = m_logInsertions ? m_insertionLog.size() - m_insertionLogCursor : size_t(m_inserted.size());
    return waiting + (m_writtenAhead.size() - m_releaseCursor);
}

bool ManagedObjectContext::waitForWriteAhead(Error* error)
{
    if (!m_writeAheadJob.valid())
        return true;
    if (m_writeAheadJob.get())
        return true;
    // The store dropped the whole transaction: nothing is written ahead any more.
    forgetWriteAhead();
    return setError(error, m_writeAheadError);
}

void ManagedObjectContext::dropWriteAhead()
{
    (void)waitForWriteAhead(nullptr);
    if (m_writtenAhead.empty())
        return;
    if (PersistentStore* s = store())
        s->rollbackWriteAhead();
    forgetWriteAhead();
}

void ManagedObjectContext::forgetWriteAhead()
{
    for (ManagedObject* o : m_writtenAhead)
        o->m_flags &= ~(ObjectFlag::WrittenAhead | ObjectFlag::ChangedAfterWritingAhead | ObjectFlag::ReleasedAhead);
    m_writtenAhead.clear();
    m_releaseCursor = 0;
    m_releaseLater.clear();
    // Saved (the store has every row) or dropped together with the rows.
    m_deferredAdditions.clear();
    m_logInsertions = false;
    m_insertionLog.clear();
    m_insertionLogCursor = 0;
}

bool ManagedObjectContext::writeInsertedObjectsAhead(bool buildIndexes, Error* error)
{
    return handOverInsertedObjects(buildIndexes, false, error);
}

bool ManagedObjectContext::queueInsertedObjectsAhead(Error* error)
{
    return handOverInsertedObjects(false, true, error);
}

bool ManagedObjectContext::handOverInsertedObjects(bool buildIndexes, bool behindRunningWrite, Error* error)
{
    std::future<bool> running;
    if (behindRunningWrite && isWritingAhead())
        running = std::move(m_writeAheadJob);
    else if (!waitForWriteAhead(error))
        return false;
    PersistentStore* s = store();
    if (!s || !s->supportsWriteAhead())
        return true;
    // From the first call on, new objects are logged in order, so each call looks at the new ones only.
    if (!m_logInsertions) {
        m_logInsertions = true;
        const QList<ManagedObject*> inserted = m_inserted.list();
        m_insertionLog.assign(inserted.begin(), inserted.end());
        m_insertionLogCursor = 0;
    }
    std::vector<StoreRow> rows;
    rows.reserve(m_insertionLog.size() - m_insertionLogCursor);
    for (; m_insertionLogCursor < m_insertionLog.size(); ++m_insertionLogCursor) {
        ManagedObject* o = m_insertionLog[m_insertionLogCursor];
        if (!o->hasFlag(ObjectFlag::Inserted) || o->hasFlag(ObjectFlag::WrittenAhead))
            continue;
        // The worker gets its own reference to the values: a change this thread makes meanwhile
        // detaches the object's values from it.
        StoreRow row = rowOf(o, o->data().attributes, o->data().toOnes);
        row.attributes = o->data().attributes;
        row.attributesRef = nullptr;
        rows.push_back(std::move(row));
        o->m_flags |= ObjectFlag::WrittenAhead;
        m_writtenAhead.push_back(o);
    }
    // What the log held so far is written: only new objects are looked at from here on.
    m_insertionLog.clear();
    m_insertionLogCursor = 0;
    // Indexes are only put off once rows went ahead.
    if (rows.empty() && (!buildIndexes || m_writtenAhead.empty())) {
        if (running.valid())
            m_writeAheadJob = std::move(running);
        return true;
    }
    // The coordinator, and with it the store, stays until the job is waited for (every path that lets
    // go of either waits first).
    m_writeAheadJob = std::async(std::launch::async, [s, rows = std::move(rows), buildIndexes, this,
                                                      running = std::move(running)]() mutable {
        // Behind a write still running: a failed one dropped the transaction, with its error kept.
        if (running.valid() && !running.get())
            return false;
        const bool written = s->writeAhead(rows, buildIndexes, &m_writeAheadError);
        // The rows' copies go here, not on the thread that waits for the job.
        std::vector<StoreRow>().swap(rows);
        return written;
    });
    return true;
}

qsizetype ManagedObjectContext::releaseWrittenAheadObjects(const std::function<bool(const ManagedObject*)>& keep)
{
    // Only rows of a finished write can be read back.
    if (m_writeAheadJob.valid() || m_writtenAhead.empty())
        return 0;
    // The store holds an object as it is in memory.
    auto stored = [](const ManagedObject* o) {
        if (o->hasFlag(ObjectFlag::WrittenAhead))
            return !o->hasFlag(ObjectFlag::ChangedAfterWritingAhead) && o->hasFlag(ObjectFlag::Inserted);
        return o->hasFlag(ObjectFlag::HasRecord) && !o->hasFlag(ObjectFlag::Inserted) && !o->hasFlag(ObjectFlag::Updated)
               && !o->hasFlag(ObjectFlag::Deleted);
    };
    // An object that only the save can let go (in a many-to-many link, whose join rows the save
    // writes, or linked to an object changed since its row went ahead, which only the save writes
    // again) is not asked again at every write: that would cost more with every object held.
    bool heldUntilSave = false;
    auto releasable = [&](ManagedObject* o) {
        heldUntilSave = false;
        if (o->isFault() || !o->hasFlag(ObjectFlag::WrittenAhead) || !stored(o) || o->m_observers)
            return false;
        const ManagedObject::Data& d = *o->m_data;
        const auto& relationships = o->entity()->relationships();
        for (size_t i = 0; i < relationships.size(); ++i) {
            const RelationshipDescription* r = relationships[i];
            if (!r->isToMany())
                continue;
            const auto& set = d.toManys[size_t(o->entity()->toManyIndex(int(i)))];
            if (!set || set->list.isEmpty())
                continue;
            // Join rows are written by the save only.
            if (r->isManyToMany()) {
                heldUntilSave = true;
                return false;
            }
            for (const ManagedObject* member : set->list) {
                if (!stored(member)) {
                    // A new object not written yet may be written by the next write; any other
                    // change waits for the save.
                    heldUntilSave = !member->hasFlag(ObjectFlag::Inserted) || member->hasFlag(ObjectFlag::WrittenAhead);
                    return false;
                }
            }
        }
        // What the save would refuse must stay in memory, where the save finds it.
        return validateForSave({o}, {}, nullptr);
    };
    // Members whose rows are written now are found by the store when the set loads.
    for (auto it = m_deferredAdditions.begin(); it != m_deferredAdditions.end();) {
        auto& additions = it.value();
        std::erase_if(additions, [&stored](const auto& a) { return a.second->hasFlag(ObjectFlag::WrittenAhead) && stored(a.second); });
        if (additions.empty())
            it = m_deferredAdditions.erase(it);
        else
            ++it;
    }
    std::vector<ManagedObject*> candidates = std::move(m_releaseLater);
    m_releaseLater.clear();
    candidates.insert(candidates.end(), m_writtenAhead.begin() + qsizetype(m_releaseCursor), m_writtenAhead.end());
    m_releaseCursor = m_writtenAhead.size();
    std::vector<std::unique_ptr<ManagedObject::Data>> released;
    for (ManagedObject* o : candidates) {
        if (keep && keep(o))
            continue;
        if (!releasable(o)) {
            // Held back for what it links to: perhaps next time. Changed or observed objects stay.
            if (!heldUntilSave && !o->isFault() && stored(o) && !o->m_observers)
                m_releaseLater.push_back(o);
            continue;
        }
        released.push_back(std::move(o->m_data));
        o->m_flags |= ObjectFlag::ReleasedAhead;
        queueFault(o);
        o->didTurnIntoFault();
    }
    const auto count = qsizetype(released.size());
    // The values go on a thread of their own: neither this one nor the one writing ahead (the slower
    // of the two in a large import) spends its time freeing them. One such job at a time.
    if (released.empty())
        return 0;
    if (m_freeingJob.valid())
        m_freeingJob.wait();
    m_freeingJob = std::async(std::launch::async, [values = std::move(released)]() mutable { values.clear(); });
    return count;
}

bool ManagedObjectContext::save(Error* error)
{
    if (!waitForWriteAhead(error))
        return false;
    processPendingChanges();
    NotificationCenter::defaultCenter().postNotification(WillSaveNotification, this);
    processPendingChanges();
    PersistentStore* s = store();
    if (!s)
        return setError(error, Error(Error::CocoaDomain, Error::PersistentStoreSave,
                                     QStringLiteral("The context has no store to save to.")));
    if (!hasChanges() && !s->metadataChanged() && m_writtenAhead.empty())
        return true;
    const QList<ManagedObject*> inserted = m_inserted.list();
    const QList<ManagedObject*> updated = sortedByKey(m_updated.list());
    const QList<ManagedObject*> deleted = sortedByKey(m_deleted.list());
    if (!validateForSave(inserted + updated, deleted, error)) {
        if (!m_writtenAhead.empty()) {
            s->rollbackWriteAhead();
            forgetWriteAhead();
        }
        return false;
    }
    StoreSaveRequest request;
    // Rows written ahead are not written again: room for the others only.
    request.inserted.reserve(size_t(std::count_if(inserted.cbegin(), inserted.cend(), [](const ManagedObject* o) {
        return !o->hasFlag(ObjectFlag::WrittenAhead);
    })));
    for (ManagedObject* o : inserted) {
        // A row written ahead stays unless its values changed since (then it is written whole again).
        if (o->hasFlag(ObjectFlag::WrittenAhead)) {
            if (o->hasFlag(ObjectFlag::ChangedAfterWritingAhead))
                request.updated.push_back(rowOf(o, o->data().attributes, o->data().toOnes));
            continue;
        }
        request.inserted.push_back(rowOf(o, o->data().attributes, o->data().toOnes));
    }
    // Written ahead, then deleted before the save: the row goes again.
    for (ManagedObject* o : m_writtenAhead)
        if (!o->hasFlag(ObjectFlag::Inserted))
            request.deleted.append(ObjectRef{o->m_pk, o->entity()});
    request.updated.reserve(size_t(updated.size()));
    for (ManagedObject* o : updated) {
        const ManagedObject::Data& d = o->data();
        StoreRow row = rowOf(o, d.attributes, d.toOnes);
        if (const CommittedValues* c = d.committed.get()) {
            // Only what changed is written; a record whose only change is a to-many relationship (join
            // rows, or the other side's key) keeps its row as it is.
            const EntityDescription* e = o->entity();
            bool any = false;
            row.changed.assign(d.attributes.size() + d.toOnes.size(), false);
            for (size_t i = 0; i < size_t(d.attributes.size()); ++i) {
                if (c->changedAttributes[i] && !e->attributes()[i]->isTransient()) {
                    row.changed[i] = true;
                    any = true;
                }
            }
            for (size_t i = 0; i < e->relationships().size(); ++i) {
                if (c->changedRelationships[i] && !e->relationships()[i]->isToMany()) {
                    row.changed[d.attributes.size() + size_t(e->toOneIndex(int(i)))] = true;
                    any = true;
                }
            }
            if (!any)
                continue;
        }
        request.updated.push_back(std::move(row));
    }
    for (ManagedObject* o : deleted)
        request.deleted.append(ObjectRef{o->m_pk, o->entity()});
    // Net the many-to-many changes: the last change of a pair wins; pairs with a deleted side go with it.
    std::map<std::tuple<const RelationshipDescription*, qint64, qint64>, const JoinChange*> net;
    for (const JoinChange& c : m_joinChanges)
        net[{c.owner, c.a.pk, c.b.pk}] = &c;
    for (const auto& [key, c] : net) {
        ManagedObject* a = m_registry.value(c->a.pk);
        ManagedObject* b = m_registry.value(c->b.pk);
        if (c->added && ((a && a->isDeleted()) || (b && b->isDeleted())))
            continue;
        request.joinChanges.push_back(*c);
    }
    const bool saved = s->save(request, error);
    // Saved or dropped with the save's transaction: either way nothing is written ahead any more.
    forgetWriteAhead();
    if (!saved)
        return false;

    for (ManagedObject* o : inserted)
        o->setFlag(ObjectFlag::HasRecord, true);
    for (ManagedObject* o : updated) {
        if (o->m_data)
            o->m_data->committed.reset();
    }
    for (ManagedObject* o : deleted) {
        o->setFlag(ObjectFlag::HasRecord, false);
        if (o->m_data)
            o->m_data->committed.reset();
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_joinChanges.clear();
    QVariantMap info;
    info.insert(InsertedObjectsKey, variants(inserted));
    info.insert(UpdatedObjectsKey, variants(updated));
    info.insert(DeletedObjectsKey, variants(deleted));
    NotificationCenter::defaultCenter().postNotification(DidSaveNotification, this, info);
    return true;
}

void ManagedObjectContext::rollback()
{
    dropWriteAhead();
    const QList<ManagedObject*> inserted = m_inserted.list();
    const QList<ManagedObject*> updated = sortedByKey(m_updated.list());
    const QList<ManagedObject*> deleted = sortedByKey(m_deleted.list());
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    for (ManagedObject* o : inserted)
        o->setFlag(ObjectFlag::Deleted, true);
    for (ManagedObject* o : updated) {
        o->m_data.reset();
        queueFault(o);
    }
    for (ManagedObject* o : deleted) {
        o->setFlag(ObjectFlag::Deleted, false);
        o->m_data.reset();
        queueFault(o);
    }
    // Loaded to-many values may hold objects that no longer belong there; reload them on demand.
    m_registry.forEach([](ManagedObject* o) {
        if (o->m_data && !o->isDeleted())
            for (auto& t : o->m_data->toManys)
                t.reset();
    });
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_joinChanges.clear();
    m_pendingInserted.clear();
    m_pendingDeleted.clear();
    m_pendingUpdated.clear();
    if (m_undoManager)
        m_undoManager->removeAllActions();
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    QVariantMap info;
    info.insert(InsertedObjectsKey, variants(deleted));
    info.insert(UpdatedObjectsKey, variants(updated));
    info.insert(DeletedObjectsKey, variants(inserted));
    info.insert(UpdatedKeysKey, QVariantList());
    NotificationCenter::defaultCenter().postNotification(ObjectsDidChangeNotification, this, info);
}

void ManagedObjectContext::reset()
{
    dropWriteAhead();
    if (m_undoManager)
        m_undoManager->removeAllActions();
    unregisterAll();
    QVariantMap info;
    info.insert(InvalidatedAllObjectsKey, true);
    NotificationCenter::defaultCenter().postNotification(ObjectsDidChangeNotification, this, info);
}
