#pragma once

#include "sync/SyncProtocols.h"

#include <QList>
#include <QMutex>
#include <QUrl>

#include <memory>

class SyncOrganizerDatabaseInfo;

// The process-wide entry point of database synchronisation: it ties the known databases list, the
// network service and the application's GUI controller together, holds at most one running
// conversation, and keeps the register of databases open in this process (so a database is never
// opened while it is synchronised, nor synchronised while it is open).
//
// The application creates the one organizer (constructing it makes it the process-wide instance,
// destroying it withdraws it). Everything but the register runs on the main thread; the register
// may be used from the merge thread too, so it is locked.
class SyncOrganizer : public SyncGUIControllerProtocol, public SyncConflictSolvedProtocol
{
public:
    // A plain organizer with only the register (no list, no service, no GUI controller).
    SyncOrganizer();
    SyncOrganizer(std::shared_ptr<SyncDatabasesOrganizerProtocol> databasesOrganizer,
                  std::shared_ptr<SyncServiceProtocol> syncService,
                  std::shared_ptr<SyncGUIControllerProtocol> guiController);
    ~SyncOrganizer() override;
    SyncOrganizer(const SyncOrganizer&) = delete;
    SyncOrganizer& operator=(const SyncOrganizer&) = delete;

    // The process-wide organizer, or nullptr while none exists.
    [[nodiscard]] static SyncOrganizer* getSyncOrganizer();

    void setDelegate(SyncOrganizerDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] SyncOrganizerDelegate* delegate() const { return m_delegate; }
    // The sync organizer window while it is open (not owned): browsing runs while one is set.
    void setServiceServerDelegate(SyncServiceServerDelegate* delegate);
    [[nodiscard]] SyncServiceServerDelegate* serviceServerDelegate() const { return m_serviceServerDelegate; }
    [[nodiscard]] SyncGUIControllerProtocol* syncGuiController() const { return m_syncGuiController.get(); }
    [[nodiscard]] SyncServiceProtocol* syncService() const { return m_syncService.get(); }
    [[nodiscard]] SyncDatabasesOrganizerProtocol* databasesOrganizer() const { return m_databasesOrganizer.get(); }

    void startServer();
    void stopServer();
    // The user opened the pairing window: pairing requests are taken for a limited time.
    bool allowPairing();
    static constexpr int PairingSeconds = 120;
    void startClient();
    void stopClient();
    [[nodiscard]] bool isClientRunning() const;
    [[nodiscard]] bool isSyncInProgress() const;

    // Lookups in the known databases list (empty without one).
    [[nodiscard]] QList<SyncOrganizerDatabaseInfoPtr> databases() const;
    // Rebuilds the known databases list; from another thread the rebuild is queued to the main thread.
    virtual void loadAvailableDatabases();
    [[nodiscard]] QUrl getStandardDatabasesURL() const;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoAtURL(const QUrl& url) const;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoForDeviceDatabaseID(const QString& identifier) const;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoForServerDatabaseID(const QString& identifier) const;
    [[nodiscard]] QList<SyncOrganizerDatabaseInfoPtr> dbInfoForGlobalDatabaseID(const QString& globalID) const;
    [[nodiscard]] QString deviceDependentDatabaseIDAtURL(const QUrl& url) const;
    [[nodiscard]] QString globalDatabaseIDAtURL(const QUrl& url) const;

    // Starts a synchronisation of the package with a found device ("netService" of its entry).
    bool startSyncForDatabase(const QUrl& url, const QVariant& address);
    bool announceMediatorAsCommunicationClient(const std::shared_ptr<SyncDatabaseMediator>& mediator);
    [[nodiscard]] SyncDatabaseMediator* mediator() const { return m_mediator.get(); }

    [[nodiscard]] bool canEnableSyncModeForFileURL(const QUrl& url) const;
    bool enableSyncModeForFileURL(const QUrl& url);
    void disableSyncModeForActualFileURL();

    // False for an empty URL, for the database being synchronised right now and for a URL already in
    // use; otherwise records the URL as in use.
    bool registerDatabaseURLAsInUse(const QUrl& url);
    // Removes the first entry whose path matches (trailing "/" ignored); false when none does.
    bool unregisterDatabaseURLAsInUse(const QUrl& url);

    void addMetadataInfosFor(const QUrl& url, SyncOrganizerDatabaseInfo& info);
    // Removes the link with that device from the package (opening and closing it when it is not
    // open); true when a link was removed.
    bool unlinkDevice(const QString& deviceID, const QUrl& fromDatabase);

    // The database the engine synchronises at this moment (empty when none).
    void setCurrentlySyncingDatabaseURL(const QUrl& url);
    [[nodiscard]] QUrl currentlySyncingDatabaseURL() const;
    [[nodiscard]] QList<QUrl> databaseURLsInUse() const;

    // Relays from the conversation to the GUI controller.
    void mediatorSyncStart() override;
    void mediatorSyncCanceled() override;
    void mediatorSyncFinished() override;
    void mediatorUpdateDatabases() override;
    void mediatorDisplayErrorForUser(const QString& text) override;
    void mediatorDisplaySuccessfulSyncForUser(const QString& text) override;
    void mediatorDisplaySyncStatus(const QString& text) override;
    void mediatorDisplayProgress(double fraction) override;
    void askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& userDict) override;
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget) override;
    void stopDisplayingConflictWithoutSolve() override;
    void pairingAllowed(int seconds, std::function<void()> stop) override;
    void askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                 std::function<void(bool confirmed)> result) override;
    void showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose) override;
    void pairingEnded() override;
    void showPairingWarning(const QString& text, std::function<void()> removeOldPairing) override;
    void conflictSolve(const QString& result) override;

    // Of several packages with one global identifier, the one whose folder changed last (the first
    // when no date is known).
    [[nodiscard]] static SyncOrganizerDatabaseInfoPtr newestOf(const QList<SyncOrganizerDatabaseInfoPtr>& infos);

private:
    void dropMediator();

    std::shared_ptr<SyncDatabasesOrganizerProtocol> m_databasesOrganizer;
    SyncOrganizerDelegate* m_delegate = nullptr;                 // not owned
    SyncServiceServerDelegate* m_serviceServerDelegate = nullptr; // not owned: the open window
    SyncConflictSolvedProtocol* m_conflictSolvedTarget = nullptr; // the conversation (held in m_mediator)
    std::shared_ptr<SyncServiceProtocol> m_syncService;
    std::shared_ptr<SyncDatabaseMediator> m_mediator;
    std::shared_ptr<SyncGUIControllerProtocol> m_syncGuiController;

    mutable QMutex m_lock;
    QList<QUrl> m_databasesInUse;
    QUrl m_syncingDatabaseURL;
};
