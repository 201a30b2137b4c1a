#include "model/CoreDataSyncedManagedObjectContext.h"

#include "model/CoreDataPackageController.h"
#include "model/SyncedObject.h"
#include "objectstore/AttributeValuesFetch.h"
#include "objectstore/UndoManager.h"

#include <algorithm>

const QString CoreDataSyncedManagedObjectContext::ErrorDomain = QStringLiteral("ContextSyncing");

CoreDataSyncedManagedObjectContext::CoreDataSyncedManagedObjectContext(QObject* parent)
    : CoreDataPackageManagedObjectContext(parent)
{
}

CoreDataSyncedManagedObjectContext::~CoreDataSyncedManagedObjectContext()
{
    disableSyncLogging();
}

std::optional<Error> CoreDataSyncedManagedObjectContext::enableSyncLogging()
{
    if (m_enabled)
        return std::nullopt;
    QHash<QString, ManagedObject*> clients;
    for (ManagedObject* client : fetchSyncClients({}))
        clients.insert(client->value(QStringLiteral("databaseID")).toString(), client);

    // The highest index, read from the store without making objects of a long change log.
    Error error;
    const std::optional<QVariantList> indexes = AttributeValuesFetch::fetch(this, QStringLiteral("BaseChange"),
                                                                            {QStringLiteral("index")}, &error);
    if (!indexes)
        return Error(ErrorDomain, 1, QStringLiteral("unable to fetch last change"), {{Error::UnderlyingErrorKey, error.toString()}});
    m_clients = clients;
    m_lastChangeIndex = 0;
    for (const QVariant& index : *indexes)
        m_lastChangeIndex = std::max<quint64>(m_lastChangeIndex, index.toULongLong());
    m_changeObserver = NotificationCenter::defaultCenter().addObserver(
        ObjectsDidChangeNotification, this, [this](const Notification& n) { objectsDidChangeNotification(n); });
    // Changes made by undo or redo are delivered after the undo manager is done; they are processed
    // here, while still known as such, so that they log nothing.
    const auto handler = [this](const Notification& n) { undoManagerDidUndoOrRedo(n); };
    m_undoObserver = NotificationCenter::defaultCenter().addObserver(UndoManager::DidUndoChangeNotification, nullptr, handler);
    m_redoObserver = NotificationCenter::defaultCenter().addObserver(UndoManager::DidRedoChangeNotification, nullptr, handler);
    m_enabled = true;
    return std::nullopt;
}

void CoreDataSyncedManagedObjectContext::disableSyncLogging()
{
    if (!m_enabled)
        return;
    // Deletions still waiting for the change notification are logged now.
    processPendingChanges();
    m_changeObserver.reset();
    m_undoObserver.reset();
    m_redoObserver.reset();
    m_clients.clear();
    m_enabled = false;
}

bool CoreDataSyncedManagedObjectContext::isClientCopy() const
{
    const CoreDataPackageController* controller = coreDataPackageController();
    if (!controller)
        return false;
    const quint64 generation = controller->metadataGeneration();
    if (controller != m_roleController || generation != m_roleGeneration) {
        m_roleIsClientCopy = controller->metadataValueForKey(coreDataPackageController_MetadataSyncServerDatabaseIDKey).isValid();
        m_roleController = controller;
        m_roleGeneration = generation;
    }
    return m_roleIsClientCopy;
}

bool CoreDataSyncedManagedObjectContext::loggingRequired() const
{
    return m_enabled && m_suspended == 0 && (!m_clients.isEmpty() || isClientCopy());
}

quint64 CoreDataSyncedManagedObjectContext::incrementChangeNumber()
{
    return ++m_lastChangeIndex;
}

void CoreDataSyncedManagedObjectContext::undoManagerDidUndoOrRedo(const Notification& notification)
{
    if (notification.object != undoManager() || m_replayingUndo)
        return;
    m_replayingUndo = true;
    processPendingChanges();
    m_replayingUndo = false;
}

bool CoreDataSyncedManagedObjectContext::guardsPass() const
{
    if (!m_enabled || m_suspended > 0 || m_replayingUndo)
        return false;
    const UndoManager* undo = undoManager();
    return !(undo && (undo->isUndoing() || undo->isRedoing()));
}

ManagedObject* CoreDataSyncedManagedObjectContext::insertChange(const QString& entityName, SyncedObject* object)
{
    ManagedObject* change = insertNewObjectForEntityForName(entityName);
    if (!change)
        return nullptr;
    change->setValue(object->globalID(), QStringLiteral("globalID"));
    change->setValue(object->entity()->name(), QStringLiteral("objectEntityName"));
    change->setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("changeDate"));
    change->setValue(QVariant::fromValue(incrementChangeNumber()), QStringLiteral("index"));
    return change;
}

void CoreDataSyncedManagedObjectContext::logInsertedObject(SyncedObject* object)
{
    if (guardsPass() && isClientCopy())
        insertChange(QStringLiteral("AdditionChange"), object);
}

void CoreDataSyncedManagedObjectContext::logDeletedObject(SyncedObject* object)
{
    if (guardsPass() && isClientCopy())
        insertChange(QStringLiteral("DeletionChange"), object);
}

void CoreDataSyncedManagedObjectContext::logChangedObjectAttribute(SyncedObject* object, const QString& attribute)
{
    if (!guardsPass())
        return;
    if (isClientCopy()) {
        if (ManagedObject* change = insertChange(QStringLiteral("AttributeModificationChange"), object))
            change->setValue(attribute, QStringLiteral("attributeName"));
    }
    logModificationForObject(object, attribute);
}

void CoreDataSyncedManagedObjectContext::logChangedObjectRelation(SyncedObject* object, const QString& relation)
{
    if (!guardsPass())
        return;
    if (isClientCopy()) {
        if (ManagedObject* change = insertChange(QStringLiteral("ToOneRelationModificationChange"), object))
            change->setValue(relation, QStringLiteral("relationName"));
    }
    logModificationForObject(object, relation);
}

namespace {

void fillToManyChange(ManagedObject* change, const QString& relation, ManagedObject* other)
{
    change->setValue(relation, QStringLiteral("relationName"));
    change->setValue(other->entity()->name(), QStringLiteral("relatedObjectEntityName"));
    change->setValue(other->value(QStringLiteral("globalID")), QStringLiteral("relatedGlobalID"));
}

} // namespace

void CoreDataSyncedManagedObjectContext::logChangedObjectRelationByAddingObject(SyncedObject* object,
                                                                                const QString& relation,
                                                                                ManagedObject* added)
{
    if (!guardsPass())
        return;
    if (isClientCopy() && added) {
        if (ManagedObject* change = insertChange(QStringLiteral("AddRelationModificationChange"), object))
            fillToManyChange(change, relation, added);
    }
    logModificationForObject(object, relation);
}

void CoreDataSyncedManagedObjectContext::logChangedObjectRelationByRemovingObject(SyncedObject* object,
                                                                                  const QString& relation,
                                                                                  ManagedObject* removed)
{
    if (!guardsPass())
        return;
    if (isClientCopy() && removed) {
        if (ManagedObject* change = insertChange(QStringLiteral("RemoveRelationModificationChange"), object))
            fillToManyChange(change, relation, removed);
    }
    logModificationForObject(object, relation);
}

void CoreDataSyncedManagedObjectContext::logModificationForObject(SyncedObject* object, const QString& key)
{
    if (!guardsPass() || m_clients.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (ManagedObject* client : std::as_const(m_clients)) {
        ManagedObject* entry = insertNewObjectForEntityForName(QStringLiteral("LastModification"));
        entry->setValue(object->globalID(), QStringLiteral("globalID"));
        entry->setValue(key, QStringLiteral("key"));
        entry->setValue(now, QStringLiteral("date"));
        entry->setToOne(client, QStringLiteral("client"));
    }
}

void CoreDataSyncedManagedObjectContext::objectsDidChangeNotification(const Notification& notification)
{
    const QVariantList deleted = notification.userInfo.value(DeletedObjectsKey).toList();
    for (const QVariant& value : deleted) {
        if (auto* object = dynamic_cast<SyncedObject*>(ManagedObject::fromVariant(value)))
            logDeletedObject(object);
    }
}

QList<ManagedObject*> CoreDataSyncedManagedObjectContext::fetchSyncClients(const QString& databaseID)
{
    FetchRequest request(QStringLiteral("SyncClient"));
    if (!databaseID.isNull())
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("databaseID=%@"), {databaseID}));
    return executeFetchRequest(request);
}

ManagedObject* CoreDataSyncedManagedObjectContext::addSyncClientDatabaseID(const QString& databaseID,
                                                                           const QString& deviceID,
                                                                           const QString& computerName,
                                                                           const QDateTime& lastSyncDate,
                                                                           const QString& lastSyncID)
{
    if (ManagedObject* known = m_clients.value(databaseID))
        return known;
    ManagedObject* client = insertNewObjectForEntityForName(QStringLiteral("SyncClient"));
    client->setValue(databaseID, QStringLiteral("databaseID"));
    client->setValue(deviceID, QStringLiteral("deviceID"));
    client->setValue(computerName, QStringLiteral("displayName"));
    client->setValue(lastSyncDate, QStringLiteral("lastSyncDate"));
    client->setValue(lastSyncID, QStringLiteral("lastSyncID"));
    m_clients.insert(databaseID, client);
    return client;
}

void CoreDataSyncedManagedObjectContext::removeSyncClientDatabaseID(const QString& databaseID)
{
    if (m_enabled) {
        if (ManagedObject* client = m_clients.take(databaseID))
            deleteObject(client);
        return;
    }
    const QList<ManagedObject*> found = fetchSyncClients(databaseID);
    if (!found.isEmpty())
        deleteObject(found.last());
}

ManagedObject* CoreDataSyncedManagedObjectContext::syncClientWithDatabase(const QString& databaseID)
{
    if (m_enabled)
        return m_clients.value(databaseID);
    const QList<ManagedObject*> found = fetchSyncClients(databaseID);
    return found.isEmpty() ? nullptr : found.last();
}

bool CoreDataSyncedManagedObjectContext::unlinkDeviceWithID(const QString& deviceID)
{
    CoreDataPackageController* controller = coreDataPackageController();
    if (controller && controller->metadataValueForKey(coreDataPackageController_MetadataSyncServerDeviceIDKey).toString() == deviceID
        && !deviceID.isEmpty()) {
        for (const QString& key : {coreDataPackageController_MetadataSyncServerDatabaseIDKey,
                                   coreDataPackageController_MetadataSyncServerNameKey,
                                   coreDataPackageController_MetadataSyncServerDeviceIDKey,
                                   coreDataPackageController_MetadataSyncServerLastSyncDateKey,
                                   coreDataPackageController_MetadataSyncServerLastSyncIDKey})
            controller->setMetadataValue(QVariant(), key);
        FetchRequest changes(QStringLiteral("BaseChange"));
        changes.setIncludesPropertyValues(false);
        for (ManagedObject* change : executeFetchRequest(changes))
            deleteObject(change);
        updateMetadataAboutLinkedClients();
        return true;
    }
    FetchRequest request(QStringLiteral("SyncClient"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("deviceID=%@"), {deviceID}));
    const QList<ManagedObject*> found = executeFetchRequest(request);
    for (ManagedObject* client : found)
        removeSyncClientDatabaseID(client->value(QStringLiteral("databaseID")).toString());
    if (found.isEmpty())
        return false;
    updateMetadataAboutLinkedClients();
    return true;
}

void CoreDataSyncedManagedObjectContext::updateMetadataAboutLinkedClients()
{
    CoreDataPackageController* controller = coreDataPackageController();
    if (!controller)
        return;
    QVariantList entries;
    for (ManagedObject* client : executeFetchRequest(FetchRequest(QStringLiteral("SyncClient")))) {
        if (client->isDeleted())
            continue;
        QVariantMap entry;
        for (const QString& key : {coreDataPackageController_MetadataSyncClientDatabaseIDKey,
                                   coreDataPackageController_MetadataSyncClientDeviceIDKey,
                                   coreDataPackageController_MetadataSyncClientDisplayNameKey,
                                   coreDataPackageController_MetadataSyncClientLastSyncDateKey,
                                   coreDataPackageController_MetadataSyncClientLastSyncIDKey}) {
            const QVariant value = client->value(key);
            if (value.isValid())
                entry.insert(key, value);
        }
        entries.append(entry);
    }
    controller->setMetadataValue(entries, coreDataPackageController_MetadataSyncClientsKey);
}
