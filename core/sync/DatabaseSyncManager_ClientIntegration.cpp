/*
 * Carries the sync bookkeeping of a client package into the server and collects the media file
 * identifiers that a package refers to. The import copies the client's SyncClient records with
 * their modification dates into the server context and returns their database IDs. The restoring
 * method takes such a set and parts the records again: the listed ones stay with the client, the
 * others with the server. Both resource file methods read one table of media kinds and file keys,
 * one for a whole context and one for a single record. The changes are made in the contexts and
 * are not saved here.
 */
#include "sync/DatabaseSyncManager.h"

#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"

namespace {

// An empty format fetches every object of the entity without a predicate. A failure shows only in
// `error`, so a caller that must tell it from an empty result passes one and tests it.
QList<ManagedObject*> fetch(ManagedObjectContext* context, const QString& entity, const QString& format,
                            const QVariantList& arguments, Error* error)
{
    FetchRequest request(entity);
    if (!format.isEmpty())
        request.setPredicate(Predicate::predicateWithFormat(format, arguments));
    request.setReturnsObjectsAsFaults(false);
    QList<ManagedObject*> found = context->executeFetchRequest(request, error);
    // Objects already marked deleted are dropped, so a record removed earlier is neither copied
    // nor taken for an existing one.
    found.removeIf([](ManagedObject* o) { return o->isDeleted(); });
    return found;
}

// The copies take over global ID, key and date unchanged and point to `newClient` instead of
// `ofClient`; the originals stay as they are.
void copyModifications(ManagedObjectContext* from, ManagedObject* ofClient, ManagedObjectContext* to,
                       ManagedObject* newClient, Error* error)
{
    for (ManagedObject* m : fetch(from, QStringLiteral("LastModification"), QStringLiteral("client=%@"), {ofClient->variant()}, error)) {
        ManagedObject* copy = to->insertNewObjectForEntityForName(QStringLiteral("LastModification"));
        for (const char* key : {"globalID", "key", "date"})
            copy->setValue(m->value(QString::fromLatin1(key)), QString::fromLatin1(key));
        copy->setToOne(newClient, QStringLiteral("client"));
    }
}

} // namespace

std::optional<QSet<QString>> DatabaseSyncManager::importClientsFromClientPackage(CoreDataPackageController* client,
                                                                                 CoreDataPackageController* intoServer,
                                                                                 ManagedObject* clientInServer, Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records =
        fetch(client->managedObjectContext(), QStringLiteral("SyncClient"), {}, {}, &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), std::nullopt;
    QSet<QString> identifiers;
    for (ManagedObject* record : records) {
        // The first record that fails ends the import. Records added before it stay in the server
        // context, as nothing here takes them out again.
        if (!importSyncClientClient(record, intoServer, clientInServer, nullptr, error))
            return std::nullopt;
        identifiers.insert(record->value(QStringLiteral("databaseID")).toString());
    }
    return identifiers;
}

bool DatabaseSyncManager::importSyncClientClient(ManagedObject* clientRecord, CoreDataPackageController* intoServer,
                                                 ManagedObject* clientInServer, ManagedObject*, Error* error)
{
    CoreDataSyncedManagedObjectContext* server = intoServer->managedObjectContext();
    const QString databaseID = clientRecord->value(QStringLiteral("databaseID")).toString();
    // A database ID that the server already knows is an error and not an update, so the existing
    // record keeps its dates and sync ID.
    if (!fetch(server, QStringLiteral("SyncClient"), QStringLiteral("databaseID=%@"), {databaseID}, nullptr).isEmpty())
        return setError(error, errorWithDescription(QStringLiteral("SyncClient with database ID %1 already exists.").arg(databaseID))),
               false;
    ManagedObject* added = server->addSyncClientDatabaseID(
        databaseID, clientRecord->value(QStringLiteral("deviceID")).toString(),
        clientRecord->value(QStringLiteral("displayName")).toString(), clientRecord->value(QStringLiteral("lastSyncDate")).toDateTime(),
        clientRecord->value(QStringLiteral("lastSyncID")).toString());
    if (!added)
        return setError(error, errorWithDescription(QStringLiteral("Unable to create sync client in server database."))), false;
    Error fetchError;
    // The new record gets the dates from both sides: those the client package held for it, then
    // those the server holds for the syncing client. With three of the first and two of the second
    // it ends up with five; equal keys are not merged.
    copyModifications(clientRecord->managedObjectContext(), clientRecord, server, added, &fetchError);
    if (fetchError.isNull())
        copyModifications(server, clientInServer, server, added, &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    return true;
}

// With the set {A, B} and A, B, C on both sides, the server keeps C and the client keeps A and B.
// The client is left untouched when the server's fetch failed.
bool DatabaseSyncManager::restoreOriginalClientClients(const QSet<QString>& clients, CoreDataPackageController* server,
                                                       CoreDataPackageController* client, Error* error)
{
    // The list is wrapped in one QVariant below, so that it reaches the predicate as a single
    // argument for IN and not as one argument per ID.
    const QVariantList identifiers(clients.begin(), clients.end());
    Error fetchError;
    for (ManagedObject* record : fetch(server->managedObjectContext(), QStringLiteral("SyncClient"),
                                       QStringLiteral("databaseID IN %@"), {QVariant(identifiers)}, &fetchError))
        server->managedObjectContext()->removeSyncClientDatabaseID(record->value(QStringLiteral("databaseID")).toString());
    if (fetchError.isNull()) {
        for (ManagedObject* record : fetch(client->managedObjectContext(), QStringLiteral("SyncClient"),
                                           QStringLiteral("NOT(databaseID IN %@)"), {QVariant(identifiers)}, &fetchError))
            client->managedObjectContext()->removeSyncClientDatabaseID(record->value(QStringLiteral("databaseID")).toString());
    }
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    return true;
}

namespace {

// Built once, on first use. A file key that is not listed here is found by neither of the two
// methods below.
const QList<std::pair<QString, QStringList>>& mediaFileKeys()
{
    static const QList<std::pair<QString, QStringList>> kinds{
        {QStringLiteral("MediaVideo"), {QStringLiteral("thumbnailFileIdentifier"), QStringLiteral("videoFileIdentifier")}},
        {QStringLiteral("MediaAudio"), {QStringLiteral("audioFileIdentifier")}},
        {QStringLiteral("MediaPicture"), {QStringLiteral("pictureFileIdentifier"), QStringLiteral("thumbnailFileIdentifier")}},
        {QStringLiteral("MediaPDF"), {QStringLiteral("pdfFileIdentifier"), QStringLiteral("thumbnailFileIdentifier")}}};
    return kinds;
}

} // namespace

QSet<QString> DatabaseSyncManager::resourceFilesIDsInContext(ManagedObjectContext* context)
{
    QSet<QString> identifiers;
    for (const auto& [entity, keys] : mediaFileKeys()) {
        for (ManagedObject* media : fetch(context, entity, {}, {}, nullptr)) {
            for (const QString& key : keys) {
                const QString identifier = media->value(key).toString();
                if (!identifier.isEmpty())
                    identifiers.insert(identifier);
            }
        }
    }
    return identifiers;
}

// The entity name must match a listed kind exactly; a record of another kind gives an empty set,
// and empty identifiers are left out.
QSet<QString> DatabaseSyncManager::resourceFilesIDsOfObject(const ManagedObject* media)
{
    QSet<QString> identifiers;
    for (const auto& [entity, keys] : mediaFileKeys()) {
        if (media->entity()->name() != entity)
            continue;
        for (const QString& key : keys) {
            const QString identifier = media->value(key).toString();
            if (!identifier.isEmpty())
                identifiers.insert(identifier);
        }
    }
    return identifiers;
}
