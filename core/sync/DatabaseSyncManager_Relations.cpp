/*
 * Carries the relation changes recorded by a client over to the server context, with one import
 * for to-one relations, one for removals from to-many relations and one for additions to them. An
 * import fetches its change records, finds the object a record names in both contexts by entity
 * and globalID, checks the relation, and then changes the link on the server's object, not on the
 * client's. A record whose object is missing on one side is passed over. Additions have to be
 * imported after removals: a link removed and added again on the client is taken off by the one
 * and put back by the other.
 */
#include "sync/DatabaseSyncManager.h"

#include "sync/SyncChangeChecks_p.h"

#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/RelationshipDescription.h"

#include "VTAutoreleasePoolManager.h"

#include <QDebug>

namespace {

// Callers judge the fetch by the error, not by the list: an empty list is a valid result and makes
// an import that changes nothing.
QList<ManagedObject*> changeRecords(ManagedObjectContext* client, const QString& entity, Error* error)
{
    FetchRequest request(entity);
    request.setIncludesSubentities(false);
    // The import loops read several attributes of each record, so the rows are loaded with the
    // fetch instead of one at a time later.
    request.setReturnsObjectsAsFaults(false);
    request.setSortDescriptors({SortDescriptor(QStringLiteral("index"), true)});
    return client->executeFetchRequest(request, error);
}

// A null value comes out as an empty string.
QString text(const ManagedObject* record, const char* key)
{
    return record->value(QString::fromLatin1(key)).toString();
}

// Null with the error set when the relation is missing or of the other kind.
const RelationshipDescription* checkedRelation(const ManagedObject* object, const QString& name, bool toMany,
                                               bool fullStop, Error* error)
{
    // The name comes from a stored record, so it is checked against the entity before a link is
    // read or written with it.
    const RelationshipDescription* relation = object->entity()->relationshipNamed(name);
    if (!relation) {
        // fullStop changes the wording alone: the removal import asks for the stop, the other two
        // do not.
        setError(error, DatabaseSyncManager::errorWithDescription(
                            QStringLiteral("There is no relation with name %1%2").arg(name, fullStop ? QStringLiteral(".") : QString())));
        return nullptr;
    }
    // toMany is the kind the caller is about to work with. A mismatch stops the import before a
    // to-one call reaches a to-many relation, or the reverse.
    if (relation->isToMany() != toMany) {
        setError(error, DatabaseSyncManager::errorWithDescription(
                            toMany ? QStringLiteral("The relation named %1 is not a to many relation.").arg(name)
                                   : QStringLiteral("The relation named %1 is not a to one relation.").arg(name)));
        return nullptr;
    }
    return relation;
}

} // namespace

// A record is used to learn which relation changed, not to what: the new target is read from the
// client's object as it stands now. One pass per relation is therefore enough, however many
// records it has. Where the server changed the same relation, the conflict is reported and the
// answer decides.
bool DatabaseSyncManager::importToOneRelationModificationsFromClientContext(
    ManagedObjectContext* client, ManagedObjectContext* server, const QHash<QString, QDateTime>& withServerModifications,
    Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("ToOneRelationModificationChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {server, client});
    VTAutoreleasePoolManager pool(100);
    // The block counts one step per record, so a path that goes on to the next record, skips
    // included, has to call progressStep once.
    pushProgressBlock(int(records.size()));
    SyncChangeChecks::SyncedNames synced;
    QSet<QString> handled;
    for (ManagedObject* record : records) {
        // Cancelling ends the import between two records with false and no error set; changes made
        // for earlier records stay in the server context.
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        const QString globalID = text(record, "globalID");
        const QString relation = text(record, "relationName");
        // The keys of withServerModifications have to be built the same way, globalID directly
        // followed by the relation name. The dates stored under them are not looked at here.
        const QString key = globalID + relation;
        if (handled.contains(key)) {
            progressStep();
            continue;
        }
        const QString entity = text(record, "objectEntityName");
        Error lookupError;
        // The conflict step below works on SyncedObject. An object of another class turns into
        // null here and is then skipped like a missing one.
        auto* s = dynamic_cast<SyncedObject*>(objectInContext(server, entity, globalID, &lookupError));
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        auto* c = dynamic_cast<SyncedObject*>(objectInContext(client, entity, globalID, &lookupError));
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        if (!s || !c) {
            progressStep();
            continue;
        }
        if (!checkedRelation(s, relation, false, false, error))
            return false;
        // A record for a relation outside the synchronised ones fails the whole import with an
        // error instead of being skipped.
        if (!synced.contains(s, SyncChangeChecks::SyncedNames::ToOneRelations, relation))
            return setError(error, errorWithDescription(SyncChangeChecks::neverSynchronised(s, relation))), false;

        ManagedObject* clientTarget = c->toOne(relation);
        ManagedObject* serverTarget = s->toOne(relation);
        // The two targets belong to different contexts, so their pointers differ even for the same
        // object; the globalID is what can be compared.
        const QString clientTargetID = clientTarget ? clientTarget->value(QStringLiteral("globalID")).toString() : QString();
        const QString serverTargetID = serverTarget ? serverTarget->value(QStringLiteral("globalID")).toString() : QString();
        // Client target A against server target B is a change to apply. A against A, or no target
        // on both sides, leaves nothing to carry over.
        bool apply = !(clientTarget == nullptr && serverTarget == nullptr)
            && !(clientTarget && serverTarget && clientTargetID == serverTargetID)
            // A link to what the user kept against the client's deletion stays.
            && !(clientTarget == nullptr && isKeptAgainstDeletion(serverTargetID));
        // Reached with apply still true, so the two sides really differ; both having changed the
        // relation to the same target raises no conflict.
        if (apply && withServerModifications.contains(key)) {
            QVariantMap info = s->relationConflictInfoForKey(relation, c);
            // These three entries are required of the conflict info before it is reported. A gap
            // ends the import with false and a log line, without setting the error.
            for (const QString& required : {SyncedObject::DescriptionConflictInfoKey, SyncedObject::ServerStateConflictInfoKey,
                                            SyncedObject::ClientStateConflictInfoKey}) {
                if (!info.contains(required)) {
                    qWarning().noquote() << QStringLiteral("object conflict info doesn't contain %1").arg(required);
                    return false;
                }
            }
            info.insert(SyncedObject::TypeConflictInfoKey, QStringLiteral("Select"));
            info.insert(SyncedObject::ObjectIDConflictInfoKey, globalID);
            info.insert(SyncedObject::PropertyNameConflictInfoKey, relation);
            QString answer;
            if (!reportConflictInfo(info, &answer)) {
                qWarning("conflict not solved");
                return false;
            }
            // An answer other than Client keeps the server's link.
            apply = answer == QStringLiteral("Client");
        }
        if (apply) {
            if (!clientTarget) {
                s->setToOne(nullptr, relation);
            } else {
                // The client's target belongs to the other context, so its counterpart in the
                // server context is linked instead. If there is none, the server's link stays as
                // it was.
                ManagedObject* target = objectInContext(server, clientTarget->entity()->name(), clientTargetID, &lookupError);
                if (!lookupError.isNull())
                    return setError(error, lookupError), false;
                if (target)
                    s->setToOne(target, relation);
            }
        }
        // Marked even when nothing was applied, so the user is not asked twice about one relation.
        // Records skipped for a missing object do not get this far.
        handled.insert(key);
        progressStep();
    }
    popProgressBlock();
    return true;
}

// Takes recorded links off the server's object without asking whether the client has them again by
// now; restoring such a link is left to the addition import.
bool DatabaseSyncManager::importRemoveRelationModificationsFromClientContext(ManagedObjectContext* client,
                                                                             ManagedObjectContext* server, Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("RemoveRelationModificationChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {server, client});
    VTAutoreleasePoolManager pool(100);
    pushProgressBlock(int(records.size()));
    SyncChangeChecks::SyncedNames synced;
    for (ManagedObject* record : records) {
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        const QString entity = text(record, "objectEntityName");
        const QString globalID = text(record, "globalID");
        const QString relation = text(record, "relationName");
        Error lookupError;
        ManagedObject* s = objectInContext(server, entity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        ManagedObject* c = objectInContext(client, entity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        // One kept end is enough to keep the link, and the record is then passed over before its
        // relation is even checked.
        const bool kept = isKeptAgainstDeletion(globalID) || isKeptAgainstDeletion(text(record, "relatedGlobalID"));
        if (s && c && !kept) {
            if (!checkedRelation(s, relation, true, true, error))
                return false;
            if (!synced.contains(s, SyncChangeChecks::SyncedNames::ToManyRelations, relation))
                return setError(error, errorWithDescription(SyncChangeChecks::neverSynchronised(s, relation))), false;
            // Looked up on the server side alone: the link can be removed there even if the client
            // no longer has the related object.
            ManagedObject* related = objectInContext(server, text(record, "relatedObjectEntityName"),
                                                     text(record, "relatedGlobalID"), &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            // A second record for the same pair finds the link gone and changes nothing.
            if (related && s->toManyContains(relation, related))
                s->removeObject(related, relation);
        }
        progressStep();
    }
    popProgressBlock();
    return true;
}

// Adds a recorded link if the client still has it. The object and the related object must both be
// found in both contexts; if one of the four is missing, the record changes nothing.
bool DatabaseSyncManager::importAddRelationModificationsFromClientContext(ManagedObjectContext* client,
                                                                          ManagedObjectContext* server, Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("AddRelationModificationChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {server, client});
    VTAutoreleasePoolManager pool(100);
    pushProgressBlock(int(records.size()));
    SyncChangeChecks::SyncedNames synced;
    for (ManagedObject* record : records) {
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        const QString entity = text(record, "objectEntityName");
        const QString globalID = text(record, "globalID");
        const QString relation = text(record, "relationName");
        Error lookupError;
        ManagedObject* s = objectInContext(server, entity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        ManagedObject* c = objectInContext(client, entity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        if (s && c) {
            if (!checkedRelation(s, relation, true, false, error))
                return false;
            if (!synced.contains(s, SyncChangeChecks::SyncedNames::ToManyRelations, relation))
                return setError(error, errorWithDescription(SyncChangeChecks::neverSynchronised(s, relation))), false;
            const QString relatedEntity = text(record, "relatedObjectEntityName");
            const QString relatedID = text(record, "relatedGlobalID");
            ManagedObject* relatedServer = objectInContext(server, relatedEntity, relatedID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            ManagedObject* relatedClient = objectInContext(client, relatedEntity, relatedID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            // A link added and later taken off again on the client is not in its relation now and
            // so is not added. One the server already has is not added a second time.
            if (relatedServer && relatedClient && c->toManyContains(relation, relatedClient)
                && !s->toManyContains(relation, relatedServer))
                s->addObject(relatedServer, relation);
        }
        progressStep();
    }
    popProgressBlock();
    return true;
}
