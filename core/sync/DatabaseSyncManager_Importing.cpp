#include "sync/DatabaseSyncManager.h"

#include "sync/SyncChangeChecks_p.h"
#include "sync/SyncMergeSupport_p.h"
#include "sync/SyncReceivedStore.h"

#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include "VTAutoreleasePoolManager.h"

#include <QDebug>
#include <QLocale>
#include <QHash>
#include <QScopeGuard>

#include <exception>

namespace {

// The change records of one kind, oldest first, with their values.
QList<ManagedObject*> changeRecords(ManagedObjectContext* client, const QString& entity, Error* error)
{
    FetchRequest request(entity);
    request.setIncludesSubentities(false);
    request.setReturnsObjectsAsFaults(false);
    request.setSortDescriptors({SortDescriptor(QStringLiteral("index"), true)});
    return client->executeFetchRequest(request, error);
}

QString text(const ManagedObject* record, const char* key)
{
    return record->value(QString::fromLatin1(key)).toString();
}

bool sameAttributeValue(const QVariant& a, const QVariant& b)
{
    const bool aNil = !a.isValid() || a.isNull();
    const bool bNil = !b.isValid() || b.isNull();
    if (aNil || bNil)
        return aNil && bNil;
    return a == b;
}

} // namespace

void DatabaseSyncManager::noteInsertedObject(ManagedObjectContext* context, const QString& entityName,
                                             const QString& globalID, ManagedObject* object)
{
    if (!m_globalIDMaps || !object)
        return;
    const auto map = m_globalIDMaps->find(std::make_pair(context, entityName));
    if (map != m_globalIDMaps->end())
        map->add(object, globalID);
}

TextAttributeIndex* DatabaseSyncManager::globalIDMap(ManagedObjectContext* context, const QString& entityName, Error* error)
{
    const auto key = std::make_pair(static_cast<const ManagedObjectContext*>(context), entityName);
    auto map = m_globalIDMaps->find(key);
    if (map == m_globalIDMaps->end()) {
        // Only the ids are read; the records load when a change names them.
        TextAttributeIndex index;
        if (!index.build(context, entityName, QStringLiteral("globalID"), error))
            return nullptr;
        map = m_globalIDMaps->insert(key, std::move(index));
    }
    return &*map;
}

void DatabaseSyncManager::prepareObjectsOfRecords(const QList<ManagedObject*>& records,
                                                  const QList<ManagedObjectContext*>& contexts)
{
    if (!m_globalIDMaps)
        return;
    for (ManagedObjectContext* context : contexts) {
        for (ManagedObject* record : records) {
            const QString entity = text(record, "objectEntityName");
            if (!context->managedObjectModel()->entityNamed(entity))
                continue;
            if (TextAttributeIndex* map = globalIDMap(context, entity, nullptr))
                (void)map->objectsWithText(text(record, "globalID"));
        }
    }
}

ManagedObject* DatabaseSyncManager::objectInContext(ManagedObjectContext* context, const QString& entityName,
                                                    const QString& globalID, Error* error)
{
    if (error)
        *error = Error();
    if (!context->managedObjectModel()->entityNamed(entityName)) {
        setError(error, errorWithDescription(QStringLiteral("unable to get entity of type %1").arg(entityName)));
        return nullptr;
    }
    const QString globalIDKey = QStringLiteral("globalID");
    QList<ManagedObject*> found;
    Error fetchError;
    if (m_globalIDMaps) {
        TextAttributeIndex* map = globalIDMap(context, entityName, &fetchError);
        if (!map) {
            setError(error, fetchError);
            return nullptr;
        }
        // The map holds hashes: an object is taken only when it carries the id.
        for (ManagedObject* object : map->objectsWithText(globalID))
            if (object->value(globalIDKey).toString() == globalID)
                found.append(object);
    } else {
        FetchRequest request(entityName);
        request.setIncludesSubentities(false);
        request.setReturnsObjectsAsFaults(false);
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID=%@"), {globalID}));
        found = context->executeFetchRequest(request, &fetchError);
        if (!fetchError.isNull()) {
            setError(error, fetchError);
            return nullptr;
        }
    }
    found.removeIf([](ManagedObject* o) { return o->isDeleted(); });
    if (found.size() > 1) {
        setError(error, errorWithDescription(QStringLiteral("found %1 objects with id %2").arg(found.size()).arg(globalID)));
        return nullptr;
    }
    return found.isEmpty() ? nullptr : found.first();
}

bool DatabaseSyncManager::importChangesFromClient(CoreDataPackageController* client, const QString& withDatabaseID,
                                                  CoreDataPackageController* intoServer, const QString& syncID,
                                                  const QDateTime& syncDate, Error* error)
{
    try {
        CoreDataSyncedManagedObjectContext* clientContext = client->managedObjectContext();
        CoreDataSyncedManagedObjectContext* serverContext = intoServer->managedObjectContext();
        pushProgressBlock(9);
        FetchRequest request(QStringLiteral("LastModification"));
        request.setReturnsObjectsAsFaults(false);
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("client.databaseID=%@"), {withDatabaseID}));
        Error fetchError;
        const QList<ManagedObject*> modifications = serverContext->executeFetchRequest(request, &fetchError);
        if (!fetchError.isNull())
            return setError(error, fetchError), false;
        QHash<QString, QDateTime> serverModifications;
        QSet<QString> changedOnServer;
        for (ManagedObject* m : modifications) {
            serverModifications.insert(text(m, "globalID") + text(m, "key"), m->value(QStringLiteral("date")).toDateTime());
            changedOnServer.insert(text(m, "globalID"));
        }
        serverContext->removeSyncClientDatabaseID(withDatabaseID);
        progressStep();

        reachStage("replay");
        // The maps hold pointers into both contexts: they live only as long as this import.
        m_globalIDMaps.emplace();
        const auto dropMaps = qScopeGuard([this] {
            m_globalIDMaps.reset();
            m_keptAgainstDeletion.clear();
        });
        if (!askAboutEditsAgainstDeletions(clientContext, serverContext, changedOnServer, error))
            return false;
        if (!importAdditionsFromClientContext(clientContext, serverContext, error))
            return false;
        progressStep();
        if (!importAttributeModificationsFromClientContext(clientContext, serverContext, serverModifications, error))
            return false;
        progressStep();
        if (!importToOneRelationModificationsFromClientContext(clientContext, serverContext, serverModifications, error))
            return false;
        progressStep();
        if (!importRemoveRelationModificationsFromClientContext(clientContext, serverContext, error))
            return false;
        progressStep();
        if (!importAddRelationModificationsFromClientContext(clientContext, serverContext, error))
            return false;
        progressStep();
        if (!importDeletionsFromClientContext(clientContext, serverContext, error))
            return false;
        progressStep();
        serverContext->processPendingChanges();
        if (!processTouchedObjectsInServerContext(serverContext, clientContext, error))
            return false;
        progressStep();
        serverContext->addSyncClientDatabaseID(withDatabaseID, m_clientDeviceID, m_clientDeviceName, syncDate, syncID);
        progressStep();
        popProgressBlock();
        return true;
    } catch (const std::exception& exception) {
        return setError(error, errorWithDescription(QString::fromLocal8Bit(exception.what()))), false;
    }
}

bool DatabaseSyncManager::importAdditionsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                           Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("AdditionChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {client, server});
    VTAutoreleasePoolManager pool(100);
    pushProgressBlock(int(records.size()));
    for (ManagedObject* record : records) {
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        const QString entity = text(record, "objectEntityName");
        const QString globalID = text(record, "globalID");
        Error lookupError;
        ManagedObject* inClient = objectInContext(client, entity, globalID, &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        if (inClient) {
            if (const QString refused = SyncChangeChecks::refusedAddition(inClient, entity); !refused.isEmpty())
                return setError(error, errorWithDescription(refused)), false;
            // A repeated or resumed run finds the record already there: it is reused, never doubled.
            ManagedObject* existing = objectInContext(server, entity, globalID, &lookupError);
            if (!lookupError.isNull())
                return setError(error, lookupError), false;
            if (!existing)
                noteInsertedObject(server, entity, globalID,
                                   SyncedObject::insertWithGlobalID(server->managedObjectModel()->entityNamed(entity),
                                                                    globalID, server));
        }
        progressStep();
    }
    popProgressBlock();
    return true;
}

bool DatabaseSyncManager::importDeletionsFromClientContext(ManagedObjectContext* client, ManagedObjectContext* server,
                                                           Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("DeletionChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {server});
    VTAutoreleasePoolManager pool(100);
    pushProgressBlock(int(records.size()));
    QList<ManagedObject*> doomed;
    for (ManagedObject* record : records) {
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        Error lookupError;
        ManagedObject* inServer = objectInContext(server, text(record, "objectEntityName"), text(record, "globalID"), &lookupError);
        if (!lookupError.isNull())
            return setError(error, lookupError), false;
        if (inServer && !doomed.contains(inServer) && !isKeptAgainstDeletion(text(record, "globalID")))
            doomed.append(inServer);
        progressStep();
    }
    // Deletions are no conflict, but a copy that deletes most of the tree (or a computer that sends such a
    // log) is asked about first: the user keeps the records or lets them go.
    if (!confirmManyDeletions(server, doomed, error))
        return false;
    for (ManagedObject* object : std::as_const(doomed))
        if (!object->isDeleted())
            server->deleteObject(object);
    rememberDeletions(server);
    popProgressBlock();
    return true;
}

bool DatabaseSyncManager::confirmManyDeletions(ManagedObjectContext* server, QList<ManagedObject*>& doomed, Error* error)
{
    using SyncReceivedStore::Kind;
    const std::pair<Kind, QString> recordKinds[] = {{Kind::Persons, QStringLiteral("Person")},
                                                    {Kind::Families, QStringLiteral("Family")},
                                                    {Kind::Events, QStringLiteral("Event")},
                                                    {Kind::Sources, QStringLiteral("Source")},
                                                    {Kind::Media, QStringLiteral("BaseMedia")}};
    SyncReceivedStore::Losses losses;
    QSet<QString> lostFiles;
    for (const auto& [kind, entityName] : recordKinds) {
        const EntityDescription* entity = server->managedObjectModel()->entityNamed(entityName);
        if (!entity)
            continue;
        qint64 lost = 0;
        for (ManagedObject* object : std::as_const(doomed)) {
            if (!object->entity()->isKindOfEntity(entity))
                continue;
            ++lost;
            if (kind == Kind::Persons && losses.personNames.size() < SyncReceivedStore::ShownNames)
                if (const auto* p = dynamic_cast<const Person*>(object))
                    losses.personNames << p->fullName();
            if (kind == Kind::Media)
                lostFiles += resourceFilesIDsOfObject(object);
        }
        if (lost == 0)
            continue;
        losses.kinds << SyncReceivedStore::Loss{kind, lost, server->countForFetchRequest(FetchRequest(entityName))};
        if (kind == Kind::Persons)
            losses.personsLost = lost;
    }
    if (!lostFiles.isEmpty())
        losses.kinds << SyncReceivedStore::Loss{Kind::MediaFiles, qint64(lostFiles.size()),
                                                qint64(resourceFilesIDsInContext(server).size())};
    if (!SyncReceivedStore::isLarge(losses))
        return true;
    QString answer;
    if (!reportConflictInfo(SyncReceivedStore::question(losses), &answer))
        return setError(error, errorWithDescription(QStringLiteral("Conflict not solved."))), false;
    if (answer == QStringLiteral("Server")) {
        doomed.clear();
        return true;
    }
    if (answer != QStringLiteral("Client"))
        return setError(error, errorWithDescription(QStringLiteral("Invalid conflict result %1").arg(answer))), false;
    return true;
}

void DatabaseSyncManager::rememberDeletions(ManagedObjectContext* server)
{
    server->processPendingChanges();
    QMutexLocker lock(&m_progressLock);
    for (ManagedObject* object : server->deletedObjects()) {
        if (const auto* synced = dynamic_cast<const SyncedObject*>(object))
            m_deletedGlobalIDs.insert(synced->globalID());
    }
}

QSet<QString> DatabaseSyncManager::deletedGlobalIDs() const
{
    QMutexLocker lock(&m_progressLock);
    return m_deletedGlobalIDs;
}

bool DatabaseSyncManager::importAttributeModificationsFromClientContext(ManagedObjectContext* client,
                                                                        ManagedObjectContext* server,
                                                                        const QHash<QString, QDateTime>& withModifications,
                                                                        Error* error)
{
    Error fetchError;
    const QList<ManagedObject*> records = changeRecords(client, QStringLiteral("AttributeModificationChange"), &fetchError);
    if (!fetchError.isNull())
        return setError(error, fetchError), false;
    prepareObjectsOfRecords(records, {server, client});
    VTAutoreleasePoolManager pool(100);
    pushProgressBlock(int(records.size()));
    QSet<QString> handled;
    SyncChangeChecks::SyncedNames synced;
    for (ManagedObject* record : records) {
        if (cancelled())
            return false;
        pool.increaseCurrentThreshold();
        const QString globalID = text(record, "globalID");
        const QString attribute = text(record, "attributeName");
        const QString key = globalID + attribute;
        if (handled.contains(key)) {
            progressStep();
            continue;
        }
        handled.insert(key);
        const QString entity = text(record, "objectEntityName");
        Error lookupError;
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
        if (!synced.contains(s, SyncChangeChecks::SyncedNames::Attributes, attribute))
            return setError(error, errorWithDescription(SyncChangeChecks::neverSynchronised(s, attribute))), false;
        const QVariant clientValue = c->primitiveValueForKey(attribute);
        const QVariant serverValue = s->primitiveValueForKey(attribute);
        if (const QString refused = SyncChangeChecks::refusedValue(s, attribute, clientValue); !refused.isEmpty())
            return setError(error, errorWithDescription(refused)), false;
        if (!sameAttributeValue(clientValue, serverValue)) {
            if (!withModifications.contains(key)) {
                s->setValue(clientValue, attribute);
            } else if (!s->mergeKey(attribute, c)) {
                QVariantMap info = s->attributeConflictInfoForKey(attribute, c);
                for (const QString& required : {SyncedObject::DescriptionConflictInfoKey, SyncedObject::ServerStateConflictInfoKey,
                                                SyncedObject::ClientStateConflictInfoKey}) {
                    if (!info.contains(required)) {
                        qWarning().noquote() << QStringLiteral("object conflict info doesn't contain %1").arg(required);
                        return false;
                    }
                }
                info.insert(SyncedObject::TypeConflictInfoKey, QStringLiteral("Select"));
                info.insert(SyncedObject::ObjectIDConflictInfoKey, globalID);
                info.insert(SyncedObject::PropertyNameConflictInfoKey, attribute);
                QString answer;
                if (!reportConflictInfo(info, &answer))
                    return setError(error, errorWithDescription(QStringLiteral("Conflict not solved."))), false;
                if (answer == QStringLiteral("Client"))
                    s->setValue(clientValue, attribute);
                else if (answer != QStringLiteral("Server"))
                    return setError(error, errorWithDescription(QStringLiteral("Invalid conflict result %1").arg(answer))), false;
            }
        }
        progressStep();
    }
    popProgressBlock();
    return true;
}
