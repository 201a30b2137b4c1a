#pragma once

#include "sync/DatabaseSyncManager.h"
#include "sync/SyncProtocols.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

// One synchronisation conversation with another computer. The communication server (the side the
// user started it on) drives it, receives the other side's database files, runs the merge and sends
// the result back; the communication client answers, sends its files and installs what comes back.
// Everything runs on the main thread; the merge runs on its own worker.
class SyncDatabaseMediator : public QObject,
                             public DatabaseSyncManagerDelegate,
                             public SyncConflictSolvedProtocol,
                             public std::enable_shared_from_this<SyncDatabaseMediator>
{
    Q_OBJECT
public:
    explicit SyncDatabaseMediator(QObject* parent = nullptr);
    ~SyncDatabaseMediator() override;

    bool startSyncForDatabase(const QUrl& packageURL, const QVariant& address, SyncServiceProtocol* service);
    bool startSyncFromClientSyncService(SyncServiceProtocol* service);
    void receiveMessage(const QVariantMap& message);
    void handleIncomingFile(const QString& path);
    void networkIsStillActive();
    void setIncomingFileProgress(float progress);
    void syncStoppedSuccesfullyFromService();
    void syncCanceledFromService();
    void displayErrorInGUI(const QString& text);
    void cancelSync();
    void cleanupAfterSync();
    void conflictSolve(const QString& result) override;
    void newDatabaseAccepted(const QVariant& answer);
    // The writer could not send a queued file: the peer would wait for it forever.
    void outgoingFileCouldNotBeSent(const QString& path);

    void setSync_gui_delegate(SyncGUIControllerProtocol* delegate) { m_syncGuiDelegate = delegate; }
    [[nodiscard]] SyncGUIControllerProtocol* sync_gui_delegate() const { return m_syncGuiDelegate; }
    [[nodiscard]] bool weAreCommunicationServer() const { return m_weAreCommunicationServer; }
    [[nodiscard]] bool isImportSync() const { return m_isImportSync; }

    // DatabaseSyncManagerDelegate (main thread).
    void databaseSyncManagerFinishedSyncingWithResourceFileIDs(DatabaseSyncManager* manager,
                                                               const QSet<QString>& resourceFileIDs) override;
    void databaseSyncManagerFailedWithError(DatabaseSyncManager* manager, const Error& error) override;
    void databaseSyncManagerDetectedConflict(DatabaseSyncManager* manager, const QVariantMap& conflictInfo) override;
    void databaseSyncManagerRequestsResourceFileWithID(DatabaseSyncManager* manager, const QString& fileID) override;

    // Tests shorten the 60-second message time-out.
    static void setTimeoutSecondsForTesting(double seconds);
    [[nodiscard]] static double timeoutSeconds();

    // The suffix of the backups made while the merged files replace a package's own.
    static const QString BackupSuffix;
    // Puts a package whose installation was interrupted back in order: a complete staged pair is
    // moved in, otherwise the backups go back. Called before a package is synchronised.
    static void recoverInterruptedInstall(const QUrl& packageURL);
    // Test seam: called at "installMarked" and "betweenFiles" while files are swapped in, and at
    // "installed" before the new files are opened; false at "betweenFiles" makes the installation
    // fail there.
    static void setInstallHookForTesting(std::function<bool(const char* stage)> hook);

private:
    // Conversation.
    void sendSimpleMessage(const QString& type, const QVariantMap& content = {});
    bool sendFile(const QString& path);
    void startNewTimeoutTimer(double extraSeconds);
    void resetTimeoutTimer();
    void deleteTimeoutTimer();
    void timeoutTimerFired();
    void deleteProgressTimer();
    void cancelSyncWithText(const QString& key, const QVariantList& arguments = {});
    void cancelSyncShowingOnly(const QString& text);
    [[nodiscard]] QString text(const QString& key, const QVariantList& arguments = {}) const;
    [[nodiscard]] QString partnerName() const;
    void informGUIDelegateAboutSyncStart();
    void informGUIDelegateAboutPossibleDatabaseChanges();
    void displaySuccessfulSyncInGUI(const QString& text);
    void status(const QString& key, const QVariantList& arguments = {});
    bool getClientAndServerInformations(const QUrl& packageURL);
    void handleDeviceInformation(const QVariantMap& content);
    void handleTechSpecs(const QVariantMap& content);
    void handleDatabaseLookup(const QVariantMap& content);
    void handleLinkCheck(bool serverDatabaseHere, const QVariantMap& content);
    void handleNewDatabaseOffer(const QVariantMap& content);
    void handleNewDatabaseAccepted(const QVariantMap& content);
    void sendPackageFile(bool storeFile, const QString& notAvailableAnswer);
    [[nodiscard]] QVariantMap techSpecs() const;
    void startSyncWithSyncManagerInThread();
    [[nodiscard]] static QString createTempDatabasePackagePath();

    // Files.
    bool setIncomingFileParametersFromDict(const QVariantMap& definition);
    void prepareForIncomingResourceFileWithID(const QString& identifier);
    void sendResourceWithID(const QString& identifier);
    void requestedResourceIsNotAvailable();
    void requestNextMissingRessourceOnLocalDatabase();
    void sendNextMissingResourceForCommunicationClientDatabase();
    void calculateLocalResourcesAndAskForCommunicationClientResources();
    void sendAvailableResourcesSetToCommunicationPartner();
    void calculateResourceDiffsAndStartResSync();
    void prepareCommunicationClientForIncomingFinalDatabase();
    void sendSyncedDatabaseToCommunicationClient();
    void deleteResourcesWithIDs(const QSet<QString>& identifiers);
    void syncFinished();
    void receiveResourceFile(const QString& path);
    void installFinalFilesOnCommunicationClient(const QString& receivedMetadataPath);
    void finishInstallOnCommunicationClient();
    void stageOwnMergedFilesAndSendFinalDatabase();
    // The receiving check: `newStore` is to replace this side's own store. It must open and pass the
    // checks of a received store; when it would remove a large part of the tree that no deletion made
    // on purpose explains (`explained`: the merge's own), the user on this computer is asked. `proceed`
    // runs once the store may go in; otherwise the synchronisation ends with the reason shown.
    void checkReplacementThen(const QString& newStore, const QSet<QString>& explained, std::function<void()> proceed);
    struct ReplacementCheck;
    void replacementChecked(const std::shared_ptr<ReplacementCheck>& found, const QSet<QString>& explained,
                            std::function<void()> proceed);
    // Whether a file the other side announces may come: only a media file this side lacks, once this
    // side has told which ones it has.
    [[nodiscard]] bool mayReceiveResource(const QString& identifier) const;
    // After the new files went in: they must open, or the backups go back. False (and the user told)
    // when they were put back.
    bool keepInstalledFilesIfTheyOpen(const QUrl& package);
    [[nodiscard]] QSet<QString> ownFileIdentifiers() const;
    void receivedUselessFile(const QString& path);

    SyncServiceProtocol* m_syncService = nullptr; // the service carrying the conversation (not owned)
    std::unique_ptr<DatabaseSyncManager> m_syncManager;
    QList<QVariantMap> m_clientInformations;
    bool m_isImportSync = false;
    bool m_weAreCommunicationServer = false;
    bool m_communicationServerIsServerDatabase = false;
    bool m_displaySyncCanceledMessageInGUI = true;
    QUrl m_databasePkgURL;
    QString m_communicationClientPkgPath;
    QString m_databaseNameOnCommunicationClient;
    QString m_tempCommunicationServerPkgPath;
    QString m_deviceDependentDatabaseID;
    QString m_globalDatabaseID;
    QVariantMap m_myInfoDict;
    QVariantMap m_communicationPartnerInfoDict;
    QString m_communicationPartnerDeviceName;
    QString m_databaseDisplayName;
    QTimer m_timeoutTimer;
    bool m_waitingForPingResponse = false;
    QTimer m_progressTimer;
    float m_incomingFileProgress = 0;

    QSet<QString> m_usedResourceFileIDs;
    bool m_haveUsedResourceFileIDs = false;
    QSet<QString> m_availableResourceFileIDsOfLocalDatabase;
    QSet<QString> m_availableResourceFileIDsOfCommunicationClientDatabase;
    bool m_haveCommunicationClientResources = false;
    QSet<QString> m_missingResourcesOnLocalDatabase;
    QSet<QString> m_resourcesForDeleteOnLocalDatabase;
    QSet<QString> m_missingResourcesOnCommunicationClientDatabase;
    QSet<QString> m_resourcesForDeleteOnCommunicationClientDatabase;
    quint64 m_resourcesToSend = 0;
    quint64 m_resourcesToReceive = 0;
    quint64 m_resourceStatusCount = 0;

    bool m_informSyncManagerAboutIncomingResource = false;
    qint64 m_incomingFileType = -1;
    bool m_replaceExistingFile = false;
    QString m_nameOrPathPartForIncomingFile;
    QString m_tempReceivedFinalDatabaseFilePath;
    // The merged files were installed in this conversation: only then may the other side name media
    // files that the merged database no longer uses.
    bool m_installedFinalFiles = false;
    // This side told the other which media files it has (communication client).
    bool m_sentAvailableResources = false;
    // The media files the store that replaces this side's own names: none of them is deleted.
    QSet<QString> m_filesOfReplacement;
    bool m_knowFilesOfReplacement = false;
    // The answer to a question about a large loss, while it is asked (true: let it go).
    std::function<void(bool accepted)> m_pendingLossAnswer;
    // The look at a replacement store under way; a newer number (or the end of the conversation)
    // makes an earlier one's result go unheard.
    quint64 m_replacementCheck = 0;
    QString m_tempReceivedFinalMetadataFilePath;
    QString m_temporaryFolder; // private, made for this conversation, removed at its end

    SyncGUIControllerProtocol* m_syncGuiDelegate = nullptr; // not owned: the sync organizer
};
