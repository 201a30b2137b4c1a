#include "sync/SyncDatabaseMediator.h"

#include "sync/SyncFraming.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncOrganizerDatabaseInfo.h"
#include "sync/SyncServiceDiscovery.h"

#include "VTDevice.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace {

double s_timeoutSeconds = 60.0;

const QString kType = QStringLiteral("type");
const QString kContent = QStringLiteral("contentDict");

QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

} // namespace

SyncDatabaseMediator::SyncDatabaseMediator(QObject* parent) : QObject(parent)
{
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &SyncDatabaseMediator::timeoutTimerFired);
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_syncManager)
            setIncomingFileProgress(m_syncManager->syncProgress());
    });
}

SyncDatabaseMediator::~SyncDatabaseMediator()
{
    m_timeoutTimer.stop();
    m_progressTimer.stop();
    if (m_syncManager)
        m_syncManager->cancelSyncing();
    for (const QString& package : {m_tempCommunicationServerPkgPath, m_communicationClientPkgPath}) {
        if (package.endsWith(QStringLiteral(".gnrpkg")))
            QDir(QFileInfo(package).absolutePath()).removeRecursively();
    }
    if (!m_temporaryFolder.isEmpty())
        QDir(m_temporaryFolder).removeRecursively();
}

void SyncDatabaseMediator::setTimeoutSecondsForTesting(double seconds)
{
    s_timeoutSeconds = seconds > 0 ? seconds : 60.0;
}

double SyncDatabaseMediator::timeoutSeconds()
{
    return s_timeoutSeconds;
}

QString SyncDatabaseMediator::text(const QString& key, const QVariantList& arguments) const
{
    const QString format = SyncFraming::localizedSyncText(key);
    return arguments.isEmpty() ? format : Format::stringWithFormat(format, arguments);
}

QString SyncDatabaseMediator::partnerName() const
{
    return m_communicationPartnerDeviceName.isEmpty() ? text(QStringLiteral("_SYNC_UNKNOWN_DEVICE"))
                                                      : m_communicationPartnerDeviceName;
}

QString SyncDatabaseMediator::createTempDatabasePackagePath()
{
    return Paths::newTemporaryFolder(QStringLiteral("sync-")) + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".gnrpkg");
}

void SyncDatabaseMediator::sendSimpleMessage(const QString& type, const QVariantMap& content)
{
    QVariantMap envelope{{kType, type}};
    if (!content.isEmpty())
        envelope.insert(kContent, content);
    if (!m_syncService || type.isEmpty() || !m_syncService->sendSyncMessage(envelope, false)) {
        qWarning().noquote() << "error: message_type:" << type;
        cancelSync();
        displayErrorInGUI(text(QStringLiteral("_SYNC_ERROR_SENDING_MESSAGE")));
    }
}

bool SyncDatabaseMediator::sendFile(const QString& path)
{
    if (!m_syncService || path.isEmpty() || !m_syncService->sendFile(path)) {
        cancelSync();
        displayErrorInGUI(text(QStringLiteral("_SYNC_ERROR_SENDING_FILE")));
        return false;
    }
    return true;
}

void SyncDatabaseMediator::outgoingFileCouldNotBeSent(const QString& path)
{
    qWarning().noquote() << "Sync file could not be sent:" << path;
    // The other side waits for this file: tell it instead of letting it wait for the time-out.
    sendSimpleMessage(QStringLiteral("sync_error"));
    cancelSync();
    displayErrorInGUI(text(QStringLiteral("_SYNC_ERROR_SENDING_FILE")));
}

void SyncDatabaseMediator::startNewTimeoutTimer(double extraSeconds)
{
    m_waitingForPingResponse = false;
    m_timeoutTimer.start(int((s_timeoutSeconds + extraSeconds * s_timeoutSeconds / 60.0) * 1000.0));
}

void SyncDatabaseMediator::resetTimeoutTimer()
{
    startNewTimeoutTimer(0);
}

void SyncDatabaseMediator::deleteTimeoutTimer()
{
    m_timeoutTimer.stop();
}

void SyncDatabaseMediator::deleteProgressTimer()
{
    m_progressTimer.stop();
}

void SyncDatabaseMediator::timeoutTimerFired()
{
    if (!m_waitingForPingResponse) {
        sendSimpleMessage(QStringLiteral("ping"));
        m_waitingForPingResponse = true;
        m_timeoutTimer.start(int(s_timeoutSeconds * 1000.0));
        return;
    }
    cancelSync();
    displayErrorInGUI(text(QStringLiteral("_SYNC_MISSING_PING_ANSWER"), {partnerName()}));
}

void SyncDatabaseMediator::networkIsStillActive()
{
    resetTimeoutTimer();
}

void SyncDatabaseMediator::setIncomingFileProgress(float progress)
{
    m_incomingFileProgress = qBound(0.0f, progress, 1.0f);
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->mediatorDisplayProgress(double(m_incomingFileProgress));
}

void SyncDatabaseMediator::informGUIDelegateAboutSyncStart()
{
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->mediatorSyncStart();
}

void SyncDatabaseMediator::informGUIDelegateAboutPossibleDatabaseChanges()
{
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->mediatorUpdateDatabases();
}

void SyncDatabaseMediator::displayErrorInGUI(const QString& message)
{
    if (m_syncGuiDelegate && !message.isEmpty())
        m_syncGuiDelegate->mediatorDisplayErrorForUser(message);
}

void SyncDatabaseMediator::displaySuccessfulSyncInGUI(const QString& message)
{
    if (m_syncGuiDelegate && !message.isEmpty())
        m_syncGuiDelegate->mediatorDisplaySuccessfulSyncForUser(message);
}

void SyncDatabaseMediator::status(const QString& key, const QVariantList& arguments)
{
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->mediatorDisplaySyncStatus(text(key, arguments));
}

void SyncDatabaseMediator::cancelSyncWithText(const QString& key, const QVariantList& arguments)
{
    cancelSync();
    displayErrorInGUI(text(key, arguments));
}

void SyncDatabaseMediator::cancelSyncShowingOnly(const QString& message)
{
    m_displaySyncCanceledMessageInGUI = false;
    cancelSync();
    m_displaySyncCanceledMessageInGUI = true;
    displayErrorInGUI(message);
}

bool SyncDatabaseMediator::getClientAndServerInformations(const QUrl& packageURL)
{
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(packageURL);
    if (!controller)
        return false;
    m_clientInformations.clear();
    for (const QVariant& entry : controller->metadataValueForKey(coreDataPackageController_MetadataSyncClientsKey).toList()) {
        const QVariantMap client = entry.toMap();
        const QString databaseID = client.value(coreDataPackageController_MetadataSyncClientDatabaseIDKey).toString();
        if (databaseID.isEmpty())
            continue;
        QVariantMap info{{QStringLiteral("databaseID"), databaseID}};
        const QString deviceID = client.value(coreDataPackageController_MetadataSyncClientDeviceIDKey).toString();
        if (!deviceID.isEmpty())
            info.insert(QStringLiteral("deviceID"), deviceID);
        const QString name = client.value(coreDataPackageController_MetadataSyncClientDisplayNameKey).toString();
        if (!name.isEmpty())
            info.insert(QStringLiteral("deviceName"), name);
        m_clientInformations.append(info);
    }
    CoreDataPackageController::removePackageController(controller);
    return true;
}

bool SyncDatabaseMediator::startSyncForDatabase(const QUrl& packageURL, const QVariant& address,
                                                SyncServiceProtocol* service)
{
    if (!m_syncGuiDelegate || packageURL.isEmpty() || !address.isValid() || !service || m_syncService)
        return false;
    m_isImportSync = false;
    m_weAreCommunicationServer = true;
    m_incomingFileType = -1;
    m_databasePkgURL = packageURL;
    m_databaseDisplayName = QFileInfo(packageURL.toLocalFile()).completeBaseName();

    recoverInterruptedInstall(packageURL);
    const QFileInfo package(packageURL.toLocalFile());
    const QFileInfo store(CoreDataPackageController::databaseURLForPackageURL(packageURL).toLocalFile());
    const QFileInfo metadata(CoreDataPackageController::metadataURLForPackageURL(packageURL).toLocalFile());
    if (!package.isWritable() || !store.isWritable() || !metadata.isWritable()) {
        displayErrorInGUI(text(QStringLiteral("_SYNC_NO_WRITE_PERMISSIONS_FOR_DB"), {m_databaseDisplayName}));
        m_databasePkgURL.clear();
        m_databaseDisplayName.clear();
        return false;
    }
    if (!getClientAndServerInformations(packageURL)) {
        displayErrorInGUI(text(QStringLiteral("_SYNC_CANT_READ_DATABASE_INFOS")));
        return false;
    }
    m_communicationClientPkgPath = createTempDatabasePackagePath();
    m_usedResourceFileIDs.clear();
    m_haveUsedResourceFileIDs = false;
    m_availableResourceFileIDsOfLocalDatabase.clear();
    m_availableResourceFileIDsOfCommunicationClientDatabase.clear();
    m_haveCommunicationClientResources = false;
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        m_deviceDependentDatabaseID = organizer->deviceDependentDatabaseIDAtURL(packageURL);
        m_globalDatabaseID = organizer->globalDatabaseIDAtURL(packageURL);
    }
    if (m_deviceDependentDatabaseID.isEmpty()) {
        cleanupAfterSync();
        displayErrorInGUI(text(QStringLiteral("_SYNC_CANT_READ_DATABASE_PARAS")));
        return false;
    }
    m_syncService = service;
    if (const SyncNetServicePtr netService = address.value<SyncNetServicePtr>())
        m_communicationPartnerDeviceName = netService->name;
    else
        m_communicationPartnerDeviceName = address.toMap().value(QStringLiteral("deviceName")).toString();
    if (m_communicationPartnerDeviceName.isEmpty())
        m_communicationPartnerDeviceName = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE"));
    m_myInfoDict = service->getDeviceInfoDict();
    if (!service->startSyncModeWithMediator(weak_from_this().lock())) {
        m_syncService = nullptr;
        return false;
    }
    if (!service->startServerConnectionTo(address)) {
        cancelSync();
        return false;
    }
    startNewTimeoutTimer(2.5);
    sendSimpleMessage(QStringLiteral("request_sync_start"));
    return true;
}

bool SyncDatabaseMediator::startSyncFromClientSyncService(SyncServiceProtocol* service)
{
    if (!service)
        return false;
    m_weAreCommunicationServer = false;
    m_incomingFileType = -1;
    cancelSync();
    m_syncService = service;
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    const std::shared_ptr<SyncDatabaseMediator> self = weak_from_this().lock();
    if (!organizer || !self || !organizer->announceMediatorAsCommunicationClient(self)
        || !service->startSyncModeWithMediator(self)) {
        m_syncService = nullptr;
        return false;
    }
    startNewTimeoutTimer(0);
    return true;
}

QVariantMap SyncDatabaseMediator::techSpecs() const
{
    QVariantMap specs;
    const double cpu = VTDevice::getCPUSpeedInMhz();
    if (cpu > 50)
        specs.insert(QStringLiteral("cpu_speed"), cpu);
    const double ram = VTDevice::getSizeOfRAMInMB();
    if (ram > 50)
        specs.insert(QStringLiteral("ram"), ram);
    Error error;
    const quint64 free = VTDevice::getFreeSpaceForVolumeWithPath(Paths::privateTemporaryFolder(), &error);
    if (free != 0)
        specs.insert(QStringLiteral("freeSpace"), QVariant::fromValue<qulonglong>(free));
    const int version = CoreDataModelHelper::currentDatabaseVersion();
    if (version >= 1)
        specs.insert(QStringLiteral("maxDatabaseVersion"), version);
    return specs;
}

void SyncDatabaseMediator::receiveMessage(const QVariantMap& message)
{
    resetTimeoutTimer();
    const QString type = message.value(kType).toString();
    const bool hasContent = message.value(kContent).typeId() == QMetaType::QVariantMap;
    const QVariantMap content = message.value(kContent).toMap();
    const QString resourceID = content.value(QStringLiteral("resourceID")).toString();
    const std::shared_ptr<SyncDatabaseMediator> keep = weak_from_this().lock();

    if (type == QLatin1String("sync_send_resource_with_resource_id")) {
        if (resourceID.isEmpty())
            sendSimpleMessage(QStringLiteral("sync_error"));
        else
            sendResourceWithID(resourceID);
    } else if (type == QLatin1String("sync_prepare_for_incoming_resource_with_resource_id")) {
        if (resourceID.isEmpty() || !CoreDataPackageController::isValidFileIdentifier(resourceID)) {
            sendSimpleMessage(QStringLiteral("sync_error"));
        } else if (!mayReceiveResource(resourceID)) {
            // Only a file this side lacks and said so may come; no file of the tree is replaced.
            qWarning().noquote() << "Refused an unasked media file:" << resourceID;
            const QString reason = text(QStringLiteral("_SYNC_UNASKED_FILE_REFUSED"), {partnerName()});
            sendSimpleMessage(QStringLiteral("sync_error"));
            cancelSyncShowingOnly(reason);
        } else {
            prepareForIncomingResourceFileWithID(resourceID);
            sendSimpleMessage(QStringLiteral("sync_prepared_for_incoming_resource_with_resource_id"), content);
        }
    } else if (type == QLatin1String("request_sync_start")) {
        informGUIDelegateAboutSyncStart();
        m_isImportSync = false;
        sendSimpleMessage(QStringLiteral("sync_start_accepted"), m_syncService ? m_syncService->getDeviceInfoDict() : QVariantMap());
    } else if (type == QLatin1String("sync_finished_succesfully_appendig_list_for_useless_resources")) {
        QSet<QString> useless;
        for (const QVariant& id : content.value(QStringLiteral("useless_resource_ids")).toList())
            useless.insert(id.toString());
        if (m_installedFinalFiles)
            deleteResourcesWithIDs(useless);
        else if (!useless.isEmpty())
            qWarning() << "Kept media files the other computer named as unused before it sent the merged database";
        informGUIDelegateAboutPossibleDatabaseChanges();
        if (m_syncService)
            m_syncService->stopSyncMode(true);
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("SYNC_FINISHED_SUCESSFULL"));
        if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
            organizer->loadAvailableDatabases();
    } else if (type == QLatin1String("sync_request_tech_specs")) {
        sendSimpleMessage(QStringLiteral("sync_answer_for_tech_specs"), techSpecs());
    } else if (type == QLatin1String("sync_ask_for_db_with_golbal_id_and_linked_database_id")) {
        handleDatabaseLookup(content);
    } else if (type == QLatin1String("sync_ask_client_to_accept_new_database")) {
        handleNewDatabaseOffer(content);
    } else if (type == QLatin1String("sync_file_transfer_definitions_for_new_metadata_import")
               || type == QLatin1String("sync_final_database_transfer_definitions")) {
        const bool metadata = type == QLatin1String("sync_file_transfer_definitions_for_new_metadata_import");
        const qint64 expected = metadata ? 1001 : 1000;
        if (setIncomingFileParametersFromDict(content) && m_incomingFileType == expected)
            sendSimpleMessage(metadata ? QStringLiteral("sync_received_file_transfer_definitions_for_new_metadata")
                                       : QStringLiteral("sync_received_file_transfer_definitions_for_final_database"));
        else
            sendSimpleMessage(QStringLiteral("sync_message_sync_unknown_file_transfer_definitions"));
    } else if (type == QLatin1String("sync_send_server_db_with_device_db_id")) {
        sendPackageFile(true, QStringLiteral("answer_for_db_with_client_id_db_not_available"));
    } else if (type == QLatin1String("sync_send_server_metadata_file")) {
        sendPackageFile(false, QStringLiteral("answer_for_db_with_client_id_db_not_available"));
    } else if (type == QLatin1String("sync_send_client_db_with_server_id")) {
        sendPackageFile(true, QStringLiteral("answer_for_db_with_server_id_db_not_available"));
    } else if (type == QLatin1String("sync_send_client_metadata_file")) {
        sendPackageFile(false, QStringLiteral("answer_for_db_with_server_id_db_not_available"));
    } else if (type == QLatin1String("sync_ask_for_available_resources_set")) {
        sendAvailableResourcesSetToCommunicationPartner();
    } else if (type == QLatin1String("sync_received_resource_file")) {
        sendNextMissingResourceForCommunicationClientDatabase();
    } else if (type == QLatin1String("sync_prepared_for_incoming_resource_with_resource_id")) {
        if (resourceID.isEmpty())
            sendSimpleMessage(QStringLiteral("sync_error"));
        else
            sendResourceWithID(resourceID);
    } else if (type == QLatin1String("sync_start_denied")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_START_CLIENT_DENIED"), {partnerName()}));
    } else if (type == QLatin1String("sync_start_accepted")) {
        handleDeviceInformation(hasContent ? content : QVariantMap());
    } else if (type == QLatin1String("sync_answer_for_tech_specs")) {
        handleTechSpecs(content);
    } else if (type == QLatin1String("sync_answer_searched_db_found_but_not_linked")) {
        const QString id = content.value(QStringLiteral("databaseIDOnCommunicationClient")).toString();
        const SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
        const SyncOrganizerDatabaseInfoPtr info = organizer ? organizer->dbInfoAtURL(m_databasePkgURL) : nullptr;
        if (!id.isEmpty() && info && info->isDatabaseLinkedWithLocalDatabaseID(id))
            cancelSyncShowingOnly(text(QStringLiteral("_SYNC_ERROR_UNLINK_ON_CLIENT"), {m_databaseDisplayName, partnerName()}));
        else
            cancelSyncShowingOnly(text(QStringLiteral("_SYNC_ERROR_LINK_CYCLE"), {m_databaseDisplayName, partnerName(), partnerName()}));
    } else if (type == QLatin1String("answer_for_db_with_golbal_id_db_not_available")) {
        status(QStringLiteral("_SYNC_STATUS_WAIT_FOR_CLIENT_TO_ACCEPT_NEW_DATABASE"), {partnerName(), m_databaseDisplayName});
        QString myName = m_myInfoDict.value(QStringLiteral("deviceName")).toString();
        if (myName.isEmpty())
            myName = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE_NAME"));
        sendSimpleMessage(QStringLiteral("sync_ask_client_to_accept_new_database"),
                          {{QStringLiteral("databaseName"), fileNameOf(m_databasePkgURL)}, {QStringLiteral("deviceName"), myName}});
    } else if (type == QLatin1String("answer_for_db_with_client_id_db_not_available")
               || type == QLatin1String("answer_for_db_with_server_id_db_not_available")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_ERROR_MISSING_DATABASE_FILE_ON_CLIENT"), {partnerName()}));
    } else if (type == QLatin1String("answer_for_db_with_client_id_db_is_available")) {
        handleLinkCheck(false, content);
    } else if (type == QLatin1String("answer_for_db_with_server_id_db_is_available")) {
        handleLinkCheck(true, content);
    } else if (type == QLatin1String("sync_answer_client_denied_new_database")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_ACCEPTING_NEW_DATABASE_DENIED")));
    } else if (type == QLatin1String("sync_answer_client_accepted_new_database")) {
        handleNewDatabaseAccepted(content);
    } else if (type == QLatin1String("sync_received_file_transfer_definitions_for_final_database")) {
        sendSyncedDatabaseToCommunicationClient();
    } else if (type == QLatin1String("sync_received_file_transfer_definitions_for_new_metadata")) {
        if (m_weAreCommunicationServer)
            sendFile(CoreDataPackageController::metadataURLForPackageURL(QUrl::fromLocalFile(m_communicationClientPkgPath)).toLocalFile());
        else
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
    } else if (type == QLatin1String("sync_message_sync_unknown_file_transfer_definitions")) {
        QString name = m_communicationPartnerInfoDict.value(QStringLiteral("deviceName")).toString();
        if (name.isEmpty())
            name = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE"));
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_CLIENT_RECEIVED_UNKNOWN_FILE_PARAMETER"), {name}));
    } else if (type == QLatin1String("sync_received_useless_file")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_CLIENT_RECEIVED_UNKNOWN_FILE"), {partnerName()}));
    } else if (type == QLatin1String("sync_error")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_ERROR_CANCEL")));
    } else if (type == QLatin1String("sync_database_is_in_use_error")) {
        cancelSyncShowingOnly(text(QStringLiteral("_SYNC_DATABASE_EXITS_ON_CLIENT_BUT_IN_USE"),
                                   {m_databaseDisplayName, partnerName(), partnerName()}));
    } else if (type == QLatin1String("sync_new_database_received")) {
        if (!hasContent || !content.contains(QStringLiteral("replaceExistingFile"))) {
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        } else {
            QVariantMap definition = content;
            definition.insert(QStringLiteral("incomingFileType"), 1001);
            sendSimpleMessage(QStringLiteral("sync_file_transfer_definitions_for_new_metadata_import"), definition);
        }
    } else if (type == QLatin1String("sync_answer_for_available_resources")) {
        if (!content.contains(QStringLiteral("availableResourcesSet"))) {
            cancelSyncWithText(QStringLiteral("_SYNC_ERROR_CANCEL"));
        } else {
            m_availableResourceFileIDsOfCommunicationClientDatabase.clear();
            for (const QVariant& id : content.value(QStringLiteral("availableResourcesSet")).toList()) {
                // Only identifiers of the package's own shape can name a file on either side.
                if (CoreDataPackageController::isValidFileIdentifier(id.toString()))
                    m_availableResourceFileIDsOfCommunicationClientDatabase.insert(id.toString());
            }
            m_haveCommunicationClientResources = true;
            calculateResourceDiffsAndStartResSync();
        }
    } else if (type == QLatin1String("sync_new_databaseand_metadata_received_and_ready_for_use")) {
        syncFinished();
    } else if (type == QLatin1String("ping")) {
        sendSimpleMessage(QStringLiteral("ping_answer"));
    } else if (type == QLatin1String("ping_answer")) {
    } else if (type == QLatin1String("sync_requested_resource_not_available")) {
        requestedResourceIsNotAvailable();
    } else {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_UNKNOWN_MESSAGE"));
    }
}

void SyncDatabaseMediator::handleDeviceInformation(const QVariantMap& content)
{
    informGUIDelegateAboutSyncStart();
    if (content.isEmpty()) {
        cancelSync();
        return;
    }
    m_communicationPartnerInfoDict = content;
    // Its name reaches texts, conflict buttons and the sync metadata: cleaned and cut once, here.
    m_communicationPartnerDeviceName = SyncFraming::shownPeerName(content.value(QStringLiteral("deviceName")));
    m_communicationPartnerInfoDict.insert(QStringLiteral("deviceName"), m_communicationPartnerDeviceName);
    if (m_communicationPartnerDeviceName.isEmpty())
        m_communicationPartnerDeviceName = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE"));
    status(QStringLiteral("_SYNC_STATUS_ASK_FOR_DEVICE_INFO"));
    sendSimpleMessage(QStringLiteral("sync_request_tech_specs"));
}

void SyncDatabaseMediator::handleTechSpecs(const QVariantMap& content)
{
    const QVariant version = content.value(QStringLiteral("maxDatabaseVersion"));
    if (!version.isValid() || version.toInt() != CoreDataModelHelper::currentDatabaseVersion()) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_DIFFERENT_MODEL_VERSIONS"));
        return;
    }
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    const SyncOrganizerDatabaseInfoPtr info = organizer ? organizer->dbInfoAtURL(m_databasePkgURL) : nullptr;
    if (!info || info->identifier.isEmpty() || info->globalDatabaseID.isEmpty()) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_MISSING_GLOBAL_ID"));
        return;
    }
    status(QStringLiteral("_SYNC_STATUS_ASK_FOR_DATABASE"));
    sendSimpleMessage(QStringLiteral("sync_ask_for_db_with_golbal_id_and_linked_database_id"),
                      {{QStringLiteral("databaseIDOnCommunicationServer"), info->identifier},
                       {QStringLiteral("globalDatabaseID"), info->globalDatabaseID}});
}

void SyncDatabaseMediator::handleDatabaseLookup(const QVariantMap& content)
{
    const QString globalID = content.value(QStringLiteral("globalDatabaseID")).toString();
    if (globalID.isEmpty()) {
        sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    const QList<SyncOrganizerDatabaseInfoPtr> infos =
        organizer ? organizer->dbInfoForGlobalDatabaseID(globalID) : QList<SyncOrganizerDatabaseInfoPtr>();
    if (infos.isEmpty()) {
        sendSimpleMessage(QStringLiteral("answer_for_db_with_golbal_id_db_not_available"), content);
        return;
    }
    const SyncOrganizerDatabaseInfoPtr info = SyncOrganizer::newestOf(infos);
    const QString serverID = content.value(QStringLiteral("databaseIDOnCommunicationServer")).toString();
    if (serverID.isEmpty() || !organizer || !info) {
        sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    bool linked = false;
    QString answer;
    QString linkedDeviceName;
    if (info->syncedServerDevice && info->syncedServerDevice->databaseIDOnDevice == serverID) {
        linked = true;
        answer = QStringLiteral("answer_for_db_with_server_id_db_is_available");
        linkedDeviceName = info->syncedServerDevice->deviceName;
    } else {
        for (const SyncOrganizerDeviceInfoPtr& client : info->syncedClientDevices()) {
            if (client && client->databaseIDOnDevice == serverID) {
                linked = true;
                answer = QStringLiteral("answer_for_db_with_client_id_db_is_available");
                linkedDeviceName = client->deviceName;
                break;
            }
        }
    }
    // The name this computer knows the linked one by, for its own user's texts and questions.
    m_communicationPartnerDeviceName = SyncFraming::shownPeerName(linkedDeviceName);
    if (!linked) {
        QVariantMap reply;
        if (!info->identifier.isEmpty())
            reply.insert(QStringLiteral("databaseIDOnCommunicationClient"), info->identifier);
        sendSimpleMessage(QStringLiteral("sync_answer_searched_db_found_but_not_linked"), reply);
        return;
    }
    if (info->databaseURL.isEmpty() || !QFileInfo::exists(info->databaseURL.toLocalFile())) {
        sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    // A remote request never closes a database the user has open: it is only refused.
    if (!organizer->canEnableSyncModeForFileURL(info->databaseURL) || !organizer->enableSyncModeForFileURL(info->databaseURL)) {
        sendSimpleMessage(QStringLiteral("sync_database_is_in_use_error"));
        return;
    }
    m_databasePkgURL = info->databaseURL;
    m_databaseDisplayName = QFileInfo(m_databasePkgURL.toLocalFile()).completeBaseName();
    recoverInterruptedInstall(m_databasePkgURL);
    // Only the package's name leaves this computer, never where it lives.
    sendSimpleMessage(answer, {{QStringLiteral("databaseNameOnCommunicationClient"), fileNameOf(info->databaseURL)},
                               {QStringLiteral("databaseIDOnCommunicationClient"), info->identifier}});
}

void SyncDatabaseMediator::handleLinkCheck(bool serverDatabaseHere, const QVariantMap& content)
{
    m_communicationServerIsServerDatabase = serverDatabaseHere;
    const QString clientID = content.value(QStringLiteral("databaseIDOnCommunicationClient")).toString();
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    const SyncOrganizerDatabaseInfoPtr info = organizer ? organizer->dbInfoAtURL(m_databasePkgURL) : nullptr;
    if (clientID.isEmpty() || (info && !info->isDatabaseLinkedWithLocalDatabaseID(clientID))) {
        cancelSyncWithText(QStringLiteral("_SYNC_ERROR_UNLINK_ON_CLIENT"), {m_databaseDisplayName, partnerName()});
        return;
    }
    m_databaseNameOnCommunicationClient = Paths::safeFileName(content.value(QStringLiteral("databaseNameOnCommunicationClient")).toString());
    if (m_databaseNameOnCommunicationClient.isEmpty())
        m_databaseNameOnCommunicationClient = fileNameOf(m_databasePkgURL);
    m_incomingFileType = serverDatabaseHere ? 1002 : 1004;
    m_replaceExistingFile = false;
    m_nameOrPathPartForIncomingFile = (serverDatabaseHere ? QStringLiteral("incoming_client_database%1")
                                                          : QStringLiteral("incoming_server_database%1"))
                                          .arg(QStringLiteral(".gnrpkg"));
    status(QStringLiteral("_SYNC_STATUS_RECEIVING_DATABASE"), {partnerName()});
    sendSimpleMessage(serverDatabaseHere ? QStringLiteral("sync_send_client_db_with_server_id")
                                         : QStringLiteral("sync_send_server_db_with_device_db_id"));
}

void SyncDatabaseMediator::handleNewDatabaseOffer(const QVariantMap& content)
{
    if (!m_syncGuiDelegate) {
        sendSimpleMessage(QStringLiteral("sync_answer_client_denied_new_database"));
        return;
    }
    QString device = SyncFraming::shownPeerName(content.value(QStringLiteral("deviceName")));
    if (device.isEmpty())
        device = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE_NAME"));
    // The proposed file name is one plain name, whatever the other computer sent.
    const QString fileName = SyncFraming::shownPeerName(Paths::safeFileName(content.value(QStringLiteral("databaseName")).toString()));
    QString name = QFileInfo(fileName).completeBaseName();
    if (name.isEmpty())
        name = text(QStringLiteral("_SYNC_UNKNOWN_DATABASE_NAME"));
    const QVariantMap details{{QStringLiteral("deviceName"), device}, {QStringLiteral("databaseName"), fileName}};
    QPointer<SyncDatabaseMediator> self(this);
    m_syncGuiDelegate->askUserForAcceptOrDenie(text(QStringLiteral("_SYNC_ASK_FOR_IMPORT_NEW_DATABASE"), {device, name}),
                                               [self](const QVariant& answer) {
                                                   if (self)
                                                       self->newDatabaseAccepted(answer);
                                               },
                                               details);
}

void SyncDatabaseMediator::newDatabaseAccepted(const QVariant& answer)
{
    if (!m_syncService)
        return;
    const QVariantMap dict = answer.toMap();
    if (answer.typeId() != QMetaType::QVariantMap || !dict.value(QStringLiteral("accepted")).toBool()) {
        sendSimpleMessage(QStringLiteral("sync_answer_client_denied_new_database"));
        return;
    }
    QVariantMap reply;
    const QString savePath = dict.value(QStringLiteral("savePath")).toString();
    if (!savePath.isEmpty()) {
        SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(savePath));
        if (organizer && !organizer->enableSyncModeForFileURL(url)) {
            sendSimpleMessage(QStringLiteral("sync_database_is_in_use_error"));
            return;
        }
        m_databasePkgURL = url;
        m_databaseDisplayName = QFileInfo(savePath).completeBaseName();
        reply.insert(QStringLiteral("savePath"), fileNameOf(url));
    }
    m_isImportSync = true;
    sendSimpleMessage(QStringLiteral("sync_answer_client_accepted_new_database"), reply);
}

void SyncDatabaseMediator::handleNewDatabaseAccepted(const QVariantMap& content)
{
    m_isImportSync = true;
    m_communicationServerIsServerDatabase = true;
    m_databaseNameOnCommunicationClient = Paths::safeFileName(content.value(QStringLiteral("savePath")).toString());
    if (m_databaseNameOnCommunicationClient.isEmpty())
        m_databaseNameOnCommunicationClient = fileNameOf(m_databasePkgURL);
    status(QStringLiteral("_SYNC_IMPORT_TO_CLIENT_IN_PROGRESS"), {m_databaseDisplayName, partnerName()});
    // The merge makes the first linked copy at the client path.
    QDir(m_communicationClientPkgPath).removeRecursively();
    startSyncWithSyncManagerInThread();
}

void SyncDatabaseMediator::sendPackageFile(bool storeFile, const QString& notAvailableAnswer)
{
    if (m_databasePkgURL.isEmpty()) {
        sendSimpleMessage(QStringLiteral("sync_error"));
        return;
    }
    const QUrl url = storeFile ? CoreDataPackageController::databaseURLForPackageURL(m_databasePkgURL)
                               : CoreDataPackageController::metadataURLForPackageURL(m_databasePkgURL);
    if (url.isEmpty() || !QFileInfo(url.toLocalFile()).isFile()) {
        sendSimpleMessage(notAvailableAnswer);
        return;
    }
    sendFile(url.toLocalFile());
}

void SyncDatabaseMediator::startSyncWithSyncManagerInThread()
{
    const QString own = m_databasePkgURL.toLocalFile();
    const QString serverPath = m_communicationServerIsServerDatabase ? own : m_communicationClientPkgPath;
    const QString clientPath = m_communicationServerIsServerDatabase ? m_communicationClientPkgPath : own;
    m_progressTimer.start();
    status(QStringLiteral("_SYNC_STATUS_MANAGER_IN_PROGRESS"));

    const bool serverIsPartner = serverPath == m_communicationClientPkgPath;
    const QVariantMap& serverInfo = serverIsPartner ? m_communicationPartnerInfoDict : m_myInfoDict;
    const QVariantMap& clientInfo = serverIsPartner ? m_myInfoDict : m_communicationPartnerInfoDict;
    const QString serverDeviceID = serverInfo.value(QStringLiteral("deviceID")).toString();
    const QString clientDeviceID = clientInfo.value(QStringLiteral("deviceID")).toString();
    QString serverName = serverInfo.value(QStringLiteral("deviceName")).toString();
    QString clientName = clientInfo.value(QStringLiteral("deviceName")).toString();
    if (serverName.isEmpty())
        serverName = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE_NAME"));
    if (clientName.isEmpty())
        clientName = text(QStringLiteral("_SYNC_UNKNOWN_DEVICE_NAME"));
    if (serverPath.isEmpty() || clientPath.isEmpty() || serverDeviceID.isEmpty() || clientDeviceID.isEmpty()) {
        cancelSyncWithText(QStringLiteral("_SYNC_UNKNOWN_ERROR"));
        return;
    }
    // The merge works on a copy of the own package, so the package itself stays untouched until
    // the other side has installed its files.
    m_tempCommunicationServerPkgPath = createTempDatabasePackagePath();
    CoreDataPackageController* controller = CoreDataPackageController::getOrCreatePackageControllerForURL(m_databasePkgURL);
    std::optional<Error> copyError = controller ? controller->copyToURL(QUrl::fromLocalFile(m_tempCommunicationServerPkgPath), false)
                                                : std::optional<Error>(DatabaseSyncManager::errorWithDescription(QStringLiteral("no package")));
    if (controller)
        CoreDataPackageController::removePackageController(controller);
    // The copy leaves the media out, but the merge expects the package's folders.
    if (!copyError)
        copyError = CoreDataPackageController::createOrUpdatePackageStructureAtURL(
            QUrl::fromLocalFile(m_tempCommunicationServerPkgPath), QUrl());
    if (copyError) {
        const QString reason = copyError->localizedDescription();
        cancelSync();
        displayErrorInGUI(reason);
        return;
    }
    const QString mergedServer = serverIsPartner ? serverPath : m_tempCommunicationServerPkgPath;
    const QString mergedClient = serverIsPartner ? m_tempCommunicationServerPkgPath : clientPath;
    m_syncManager = std::make_unique<DatabaseSyncManager>(mergedServer, serverDeviceID, serverName, mergedClient,
                                                          clientDeviceID, clientName, this);
    m_syncManager->beginSyncing();
}

void SyncDatabaseMediator::databaseSyncManagerDetectedConflict(DatabaseSyncManager* manager, const QVariantMap& conflictInfo)
{
    if (manager != m_syncManager.get())
        return;
    if (!m_syncGuiDelegate) {
        m_syncManager->cancelSyncing();
        cancelSyncWithText(QStringLiteral("_SYNC_CONFLICT_DETECTED_WITHOUT_GUI"));
        return;
    }
    QVariantMap conflict = conflictInfo;
    const QString myName = m_myInfoDict.value(QStringLiteral("deviceName")).toString();
    if (!myName.isEmpty() && !m_communicationPartnerDeviceName.isEmpty()) {
        conflict.insert(QStringLiteral("server_device_name"),
                        m_communicationServerIsServerDatabase ? myName : m_communicationPartnerDeviceName);
        conflict.insert(QStringLiteral("client_device_name"),
                        m_communicationServerIsServerDatabase ? m_communicationPartnerDeviceName : myName);
    }
    m_syncGuiDelegate->displayConflict(conflict, this);
}

void SyncDatabaseMediator::conflictSolve(const QString& result)
{
    if (m_pendingLossAnswer) {
        const std::shared_ptr<SyncDatabaseMediator> keep = weak_from_this().lock();
        const std::function<void(bool)> answer = std::exchange(m_pendingLossAnswer, {});
        answer(result == QLatin1String("Client"));
        return;
    }
    if (m_syncManager)
        m_syncManager->solveConflictUsingResult(result);
}

void SyncDatabaseMediator::databaseSyncManagerFailedWithError(DatabaseSyncManager* manager, const Error& error)
{
    if (manager != m_syncManager.get())
        return;
    qWarning() << "databaseSyncManager FailedWithError";
    deleteProgressTimer();
    cancelSync();
    displayErrorInGUI(QStringLiteral("%1\n%2").arg(text(QStringLiteral("_SYNC_CANCELED")), error.localizedDescription()));
}

void SyncDatabaseMediator::cancelSync()
{
    qInfo() << "Sync canceled";
    const std::shared_ptr<SyncDatabaseMediator> keep = weak_from_this().lock();
    deleteTimeoutTimer();
    if (m_syncManager)
        m_syncManager->cancelSyncing();
    if (m_syncService) {
        SyncServiceProtocol* service = m_syncService;
        service->stopSyncMode(false);
    }
    cleanupAfterSync();
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
        organizer->loadAvailableDatabases();
    informGUIDelegateAboutPossibleDatabaseChanges();
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("SYNC_CANCELED"));
}

void SyncDatabaseMediator::syncCanceledFromService()
{
    deleteTimeoutTimer();
    deleteProgressTimer();
    const bool wasServer = m_weAreCommunicationServer;
    cleanupAfterSync();
    if (m_syncGuiDelegate) {
        SyncGUIControllerProtocol* delegate = m_syncGuiDelegate;
        if (wasServer && m_displaySyncCanceledMessageInGUI)
            delegate->mediatorDisplayErrorForUser(text(QStringLiteral("_SYNC_CANCELED")));
        delegate->mediatorSyncCanceled();
    }
}

void SyncDatabaseMediator::syncStoppedSuccesfullyFromService()
{
    deleteTimeoutTimer();
    deleteProgressTimer();
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->mediatorSyncFinished();
}

void SyncDatabaseMediator::cleanupAfterSync()
{
    if (m_syncGuiDelegate)
        m_syncGuiDelegate->stopDisplayingConflictWithoutSolve();
    deleteProgressTimer();
    m_syncService = nullptr;
    m_clientInformations.clear();
    m_databasePkgURL.clear();
    m_databaseNameOnCommunicationClient.clear();
    m_myInfoDict.clear();
    m_communicationPartnerInfoDict.clear();
    m_nameOrPathPartForIncomingFile.clear();
    if (!m_tempReceivedFinalDatabaseFilePath.isEmpty())
        QFile::remove(m_tempReceivedFinalDatabaseFilePath);
    m_tempReceivedFinalDatabaseFilePath.clear();
    if (!m_tempReceivedFinalMetadataFilePath.isEmpty())
        QFile::remove(m_tempReceivedFinalMetadataFilePath);
    m_tempReceivedFinalMetadataFilePath.clear();
    m_installedFinalFiles = false;
    m_sentAvailableResources = false;
    m_filesOfReplacement.clear();
    m_knowFilesOfReplacement = false;
    m_pendingLossAnswer = {};
    ++m_replacementCheck;
    // Both temporary packages live in private folders of their own.
    for (const QString& package : {m_tempCommunicationServerPkgPath, m_communicationClientPkgPath}) {
        if (package.endsWith(QStringLiteral(".gnrpkg")))
            QDir(QFileInfo(package).absolutePath()).removeRecursively();
    }
    m_tempCommunicationServerPkgPath.clear();
    m_communicationClientPkgPath.clear();
    m_deviceDependentDatabaseID.clear();
    m_globalDatabaseID.clear();
    m_usedResourceFileIDs.clear();
    m_haveUsedResourceFileIDs = false;
    m_availableResourceFileIDsOfLocalDatabase.clear();
    m_availableResourceFileIDsOfCommunicationClientDatabase.clear();
    m_haveCommunicationClientResources = false;
    m_missingResourcesOnLocalDatabase.clear();
    m_resourcesForDeleteOnLocalDatabase.clear();
    m_missingResourcesOnCommunicationClientDatabase.clear();
    m_resourcesForDeleteOnCommunicationClientDatabase.clear();
    m_incomingFileType = -1;
}
