/*
 * Settles, before the client's log is replayed, what happens to persons that one side changed and
 * the other deleted. It runs in two passes over the client's change records: first deletions are
 * held against what changed on the server, then modifications are held against what the server no
 * longer has. Each person found is put to the user through reportConflictInfo. A person kept
 * against the client's deletion has its global IDs, and those of what it holds, noted in
 * m_keptAgainstDeletion; one that the server deleted is built anew there from the client's
 * objects. The helpers walk the model's cascade rules, downwards to find what belongs to a person
 * and upwards to find the person an object belongs to.
 */
#include "sync/DatabaseSyncManager.h"

#include "sync/SyncChangeChecks_p.h"
#include "sync/SyncMergeSupport_p.h"

#include "model/Person.h"
#include "model/SyncedObject.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/RelationshipDescription.h"

#include <QHash>
#include <QSet>

// A person changed on one side and deleted on the other is asked about, as a whole: the person with
// what its deletion takes along (events, facts, names, child relations, media and source links).
// Keeping the changed side keeps all of it and its links to families; deleting goes on as before.

namespace {

const QString kEditedPersonEntity = QStringLiteral("Person");

QString globalIDOfObject(const ManagedObject* object)
{
    return object->value(QStringLiteral("globalID")).toString();
}

// The object and everything its deletion takes along, by the model's cascade rules.
QList<ManagedObject*> objectAndDependents(ManagedObject* object)
{
    QList<ManagedObject*> found{object};
    QSet<ManagedObject*> seen{object};
    // The list is also the work queue: targets appended in the loop are visited later, which makes
    // the walk transitive. It goes by index because appending can invalidate iterators.
    for (qsizetype i = 0; i < found.size(); ++i) {
        ManagedObject* current = found.at(i);
        for (const RelationshipDescription* relation : current->entity()->relationships()) {
            if (relation->deleteRule() != RelationshipDescription::DeleteRule::Cascade)
                continue;
            const QList<ManagedObject*> targets =
                relation->isToMany() ? current->toMany(relation->name()) : QList<ManagedObject*>{current->toOne(relation->name())};
            for (ManagedObject* target : targets) {
                // Relations can lead back to an object already found; `seen` keeps each object in
                // the list once and lets the walk end.
                if (target && !target->isDeleted() && !seen.contains(target)) {
                    seen.insert(target);
                    found.append(target);
                }
            }
        }
    }
    return found;
}

// The person whose deletion would take `object` along (or `object` itself), found within a few steps.
ManagedObject* owningPerson(ManagedObject* object)
{
    // Goes up level by level and looks at four levels, the object itself included, so a person is
    // found at most three steps away. For an object whose owner's owner belongs to a person, depth
    // 0 looks at the object, 1 and 2 at the owners and 3 at the person. Null means that no person
    // was met within that range.
    QList<ManagedObject*> level{object};
    QSet<ManagedObject*> seen{object};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QList<ManagedObject*> next;
        for (ManagedObject* current : std::as_const(level)) {
            if (current->entity()->name() == kEditedPersonEntity)
                return current;
            for (const RelationshipDescription* relation : current->entity()->relationships()) {
                const RelationshipDescription* inverse = relation->inverseRelationship();
                // A step up is a to-one relation whose inverse cascades: deleting the object at
                // its other end would delete this one. Other links, such as plain references, do
                // not make an owner.
                if (relation->isToMany() || !inverse || inverse->deleteRule() != RelationshipDescription::DeleteRule::Cascade)
                    continue;
                ManagedObject* owner = current->toOne(relation->name());
                if (owner && !seen.contains(owner)) {
                    seen.insert(owner);
                    next.append(owner);
                }
            }
        }
        level = next;
    }
    return nullptr;
}

// What a kept person holds against deletions of the other side: the person with its dependents, and
// what those link to that the other side deleted with them (a family, a media record, a source),
// with their own dependents. Other persons are never taken along: each is asked about on its own.
QList<ManagedObject*> keptWithPerson(ManagedObject* person, const QSet<QString>& deletedElsewhere)
{
    // Objects appended below are walked as well, so something deleted elsewhere is also found when
    // it hangs on another kept object and not on the person directly.
    QList<ManagedObject*> kept = objectAndDependents(person);
    QSet<ManagedObject*> seen(kept.cbegin(), kept.cend());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        ManagedObject* current = kept.at(i);
        for (const RelationshipDescription* relation : current->entity()->relationships()) {
            const QList<ManagedObject*> targets =
                relation->isToMany() ? current->toMany(relation->name()) : QList<ManagedObject*>{current->toOne(relation->name())};
            for (ManagedObject* target : targets) {
                if (!target || target->isDeleted() || seen.contains(target) || target->entity()->name() == kEditedPersonEntity
                    || !deletedElsewhere.contains(globalIDOfObject(target)))
                    continue;
                // Only the linked object itself must be among the deleted ones; its dependents
                // come along whether or not they are named there.
                for (ManagedObject* held : objectAndDependents(target)) {
                    if (!seen.contains(held)) {
                        seen.insert(held);
                        kept.append(held);
                    }
                }
            }
        }
    }
    return kept;
}

// Returns records of exactly this entity, without those of entities derived from it, so each kind
// of change is handled by itself. An empty list can also mean a failure, which the callers tell by
// testing `error`.
QList<ManagedObject*> changeRecordsOfKind(ManagedObjectContext* client, const QString& entity, Error* error)
{
    FetchRequest request(entity);
    request.setIncludesSubentities(false);
    request.setReturnsObjectsAsFaults(false);
    return client->executeFetchRequest(request, error);
}

QString recordText(const ManagedObject* record, const char* key)
{
    return record->value(QString::fromLatin1(key)).toString();
}

// A person without a name, or an object that is not a Person, gets a placeholder text, so the
// question never shows a blank.
QString personName(const ManagedObject* person)
{
    const auto* p = dynamic_cast<const Person*>(person);
    const QString name = p ? p->fullName().trimmed() : QString();
    return name.isEmpty() ? SyncMerge::text(QStringLiteral("_ConflictState_EditedAndDeleted_Unnamed")) : name;
}

} // namespace

// Builds the question with two pages, the server's state first and the client's second. With
// `editedOnServer` the first page shows the edited person and the second the deletion; otherwise
// they swap. The order must agree with the reading of the answers "Server" and "Client" in
// askAboutEditsAgainstDeletions.
QVariantMap DatabaseSyncManager::editAgainstDeletionConflict(ManagedObject* editedPerson, bool editedOnServer)
{
    auto* edited = dynamic_cast<SyncedObject*>(editedPerson);
    const QString name = SyncMerge::escaped(personName(editedPerson));
    const QString editedPage = edited ? SyncMerge::statePage(edited, edited, SyncMerge::Self, {})
                                      : SyncedObject::encapsulateHtmlAroundConflictState(SyncMerge::block(name));
    const QString deletedPage = SyncedObject::encapsulateHtmlAroundConflictState(
        SyncMerge::block(SyncMerge::bold(SyncMerge::escaped(SyncMerge::text(QStringLiteral("_ConflictState_EditedAndDeleted_Deleted")))))
        + SyncMerge::block(SyncMerge::formattedText(QStringLiteral("_ConflictState_EditedAndDeleted_DeletedDetail"), {name})));
    QVariantMap info = SyncMerge::conflictInfo(
        SyncMerge::Select, SyncMerge::formattedText(QStringLiteral("_ConflictDescription_EditedAndDeleted"), {name}),
        editedOnServer ? editedPage : deletedPage, editedOnServer ? deletedPage : editedPage);
    info.insert(SyncedObject::ObjectIDConflictInfoKey, globalIDOfObject(editedPerson));
    info.insert(SyncedObject::PropertyNameConflictInfoKey, QString());
    return info;
}

// `changedOnServer` holds the global IDs of what changed on the server. Returns false on a failure
// and also on cancellation, where the checks in the loops leave `error` unset.
bool DatabaseSyncManager::askAboutEditsAgainstDeletions(ManagedObjectContext* client, ManagedObjectContext* server,
                                                        const QSet<QString>& changedOnServer, Error* error)
{
    // Answers of an earlier import must not protect objects in this one.
    m_keptAgainstDeletion.clear();
    Error fetchError;
    // What the client itself added is missing on the server because it is new there, not because
    // the server deleted it. The second pass needs this set to tell the two apart.
    QSet<QString> added;
    for (ManagedObject* record : changeRecordsOfKind(client, QStringLiteral("AdditionChange"), &fetchError))
        added.insert(recordText(record, "globalID"));
    if (!fetchError.isNull())
        return setError(error, fetchError), false;

    // `keep` becomes true when the answer names the side that holds the edit. Edited on the
    // server: "Server" keeps and "Client" deletes. Edited on the client: "Client" gives false ==
    // false and keeps, while "Server" gives true == false and deletes. Any other answer is an
    // error and leaves `keep` alone.
    const auto askAndCheck = [&](ManagedObject* person, bool editedOnServer, bool* keep) {
        QString answer;
        if (!reportConflictInfo(editAgainstDeletionConflict(person, editedOnServer), &answer))
            return setError(error, errorWithDescription(QStringLiteral("Conflict not solved."))), false;
        if (answer != SyncMerge::Client && answer != SyncMerge::Server)
            return setError(error, errorWithDescription(QStringLiteral("Invalid conflict result %1").arg(answer))), false;
        *keep = (answer == SyncMerge::Server) == editedOnServer;
        return true;
    };

    // Deleted here (the client), changed there (the server since the last run).
    const QList<ManagedObject*> deletions = changeRecordsOfKind(client, QStringLiteral("DeletionChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(deletions, {server});
    // Filled completely before the first question, because keptWithPerson must know every
    // deletion, including those logged after the person's own.
    QSet<QString> deletedOnClient;
    for (ManagedObject* record : deletions)
        deletedOnClient.insert(recordText(record, "globalID"));
    QSet<QString> asked;
    for (ManagedObject* record : deletions) {
        if (cancelled())
            return false;
        const QString globalID = recordText(record, "globalID");
        // Only persons are asked about, and each once, even if several records name the same one.
        if (recordText(record, "objectEntityName") != kEditedPersonEntity || asked.contains(globalID))
            continue;
        asked.insert(globalID);
        Error lookupError;
        ManagedObject* person = objectInContext(server, kEditedPersonEntity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        // The person is gone from the server too, so both sides agree and there is nothing to ask.
        if (!person)
            continue;
        const QList<ManagedObject*> held = keptWithPerson(person, deletedOnClient);
        // A change to anything the person holds counts as a change to the person. If only the date
        // of one of its events changed on the server, the event's ID is in `changedOnServer` and
        // the question is asked, though the person's own ID is not.
        const bool changed = std::any_of(held.cbegin(), held.cend(),
                                         [&](const ManagedObject* o) { return changedOnServer.contains(globalIDOfObject(o)); });
        if (!changed)
            continue;
        bool keep = false;
        if (!askAndCheck(person, true, &keep))
            return false;
        // All held objects are noted, not just the person, since the client's log can carry a
        // deletion record for each of them. If the user chose the deletion, nothing is noted.
        if (keep)
            for (const ManagedObject* object : held)
                m_keptAgainstDeletion.insert(globalIDOfObject(object));
    }

    // Changed here (the client), deleted there: a record of the client's log names an object the
    // server no longer holds, which the client did not add.
    QSet<QString> looked;
    // Persons are gathered first and asked about after the loops. Several records can lead to one
    // person, who must be asked about once, and a restored person would change what the lookups
    // below find on the server.
    QList<ManagedObject*> editedPersons;
    for (const QString& kind : {QStringLiteral("AttributeModificationChange"), QStringLiteral("ToOneRelationModificationChange"),
                                QStringLiteral("AddRelationModificationChange"), QStringLiteral("RemoveRelationModificationChange")}) {
        const QList<ManagedObject*> records = changeRecordsOfKind(client, kind, &fetchError);
        if (!fetchError.isNull())
            return setError(error, fetchError), false;
        prepareObjectsOfRecords(records, {server});
        for (ManagedObject* record : records) {
            if (cancelled())
                return false;
            const QString entity = recordText(record, "objectEntityName");
            const QString globalID = recordText(record, "globalID");
            // `looked` spans all four kinds of records, so an object with both a changed attribute
            // and a changed link is looked up once.
            if (added.contains(globalID) || looked.contains(globalID))
                continue;
            looked.insert(globalID);
            Error lookupError;
            ManagedObject* inServer = objectInContext(server, entity, globalID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            // The object still exists on the server, so this change can be replayed and needs no
            // question.
            if (inServer)
                continue;
            ManagedObject* inClient = objectInContext(client, entity, globalID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            // An object that the client no longer has either, or that belongs to no person, raises
            // no question here.
            ManagedObject* person = inClient ? owningPerson(inClient) : nullptr;
            if (!person || editedPersons.contains(person))
                continue;
            const QString personID = globalIDOfObject(person);
            if (added.contains(personID))
                continue;
            ManagedObject* personInServer = objectInContext(server, kEditedPersonEntity, personID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            // If the person is still on the server, only a part of it, such as one event, was
            // deleted there. This question is about whole persons, so that case is passed over.
            if (!personInServer)
                editedPersons.append(person);
        }
    }
    for (ManagedObject* person : std::as_const(editedPersons)) {
        bool keep = false;
        if (!askAndCheck(person, false, &keep))
            return false;
        // Choosing the deletion needs no work, as the server already lacks the person.
        if (keep && !restoreFromClient(person, server, error))
            return false;
    }
    return true;
}

// Works in three passes over the person and its dependents: create the missing objects, fill in
// their attributes, then set their links. Links come last because they can join two restored
// objects, and both must exist by then.
bool DatabaseSyncManager::restoreFromClient(ManagedObject* clientPerson, ManagedObjectContext* server, Error* error)
{
    Error lookupError;
    // Finds the server's object with the same entity and global ID. Null means either that there
    // is none or that the lookup failed, so `lookupError` must be tested after each call before
    // the result is used.
    const auto counterpart = [&](ManagedObject* clientObject) -> ManagedObject* {
        return objectInContext(server, clientObject->entity()->name(), globalIDOfObject(clientObject), &lookupError);
    };
    // The person and what it holds come back under their own ids; what the server still has stays.
    QList<std::pair<SyncedObject*, SyncedObject*>> restored; // client, server
    QSet<ManagedObject*> restoredOnClient;
    for (ManagedObject* object : objectAndDependents(clientPerson)) {
        auto* fromClient = dynamic_cast<SyncedObject*>(object);
        if (!fromClient)
            continue;
        ManagedObject* existing = counterpart(object);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        // An object the server still has is not added to `restored`, so its attributes are not
        // overwritten with the client's values.
        if (existing)
            continue;
        const QString entity = object->entity()->name();
        const QString globalID = globalIDOfObject(object);
        SyncedObject* made = SyncedObject::insertWithGlobalID(server->managedObjectModel()->entityNamed(entity), globalID, server);
        if (!made)
            return setError(error, errorWithDescription(QStringLiteral("unable to get entity of type %1").arg(entity))), false;
        // Lookups go through the map of global IDs, so the new object is entered there;
        // `counterpart` relies on finding it when the links are set.
        noteInsertedObject(server, entity, globalID, made);
        restored.append(std::make_pair(fromClient, made));
        restoredOnClient.insert(object);
    }
    for (const auto& [fromClient, made] : std::as_const(restored)) {
        for (const QString& attribute : fromClient->syncedAttributeNames()) {
            const QVariant value = fromClient->primitiveValueForKey(attribute);
            // Values from the client pass the same kind of check object by object; a non-empty
            // text is the reason for a refusal and ends the whole restore with that text as the
            // error.
            if (const QString refused = SyncChangeChecks::refusedValue(made, attribute, value); !refused.isEmpty())
                return setError(error, errorWithDescription(refused)), false;
            made->setValue(value, attribute);
        }
    }
    // Links as the client has them, where either side of a link takes part in synchronisation (a
    // family names its partners, a person its events).
    const auto synced = [](ManagedObject* object, const RelationshipDescription* relation) {
        const auto* own = dynamic_cast<SyncedObject*>(object);
        return own
            && (relation->isToMany() ? own->syncedToManyRelationNames() : own->syncedToOneRelationNames()).contains(relation->name());
    };
    for (const auto& [fromClient, made] : std::as_const(restored)) {
        for (const RelationshipDescription* relation : made->entity()->relationships()) {
            const RelationshipDescription* inverse = relation->inverseRelationship();
            const QList<ManagedObject*> targets = relation->isToMany() ? fromClient->toMany(relation->name())
                                                                       : QList<ManagedObject*>{fromClient->toOne(relation->name())};
            for (ManagedObject* target : targets) {
                // A link is taken over if either end lists it as synced. The relation on the
                // person's side may be unlisted while its inverse on the family is listed, and
                // looking at one end alone would lose it.
                if (!target || (!synced(made, relation) && !(inverse && synced(target, inverse))))
                    continue;
                ManagedObject* serverTarget = counterpart(target);
                if (!lookupError.isNull())
                    return setError(error, lookupError), false;
                // The target does not exist on the server and is not part of what was restored, so
                // the link is dropped and no object is created for it.
                if (!serverTarget)
                    continue;
                if (!relation->isToMany()) {
                    if (made->toOne(relation->name()) != serverTarget)
                        made->setToOne(serverTarget, relation->name());
                    continue;
                }
                // When both ends were restored, the link can already stand from the other end's
                // turn; it is not added twice.
                if (made->toManyContains(relation->name(), serverTarget))
                    continue;
                // A family that has taken another partner on the server keeps that partner.
                if (inverse && !inverse->isToMany() && !restoredOnClient.contains(target) && serverTarget->toOne(inverse->name()))
                    continue;
                // Reached when the target's inverse is to-many or absent, when its single place is
                // free, or when the target was restored in this call. If a family's partner place
                // on the server is empty, the restored person takes it again.
                made->addObject(serverTarget, relation->name());
            }
        }
    }
    return true;
}
