#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class SyncDatabaseMediator;
class SyncOrganizerDatabaseInfo;
class ManagedObjectContext;

using SyncOrganizerDatabaseInfoPtr = std::shared_ptr<SyncOrganizerDatabaseInfo>;

// The databases known on this computer.
class SyncDatabasesOrganizerProtocol
{
public:
    virtual ~SyncDatabasesOrganizerProtocol() = default;
    virtual void loadAvailableDatabases() = 0;
    [[nodiscard]] virtual QUrl getStandardDatabasesURL() const = 0;
    [[nodiscard]] virtual SyncOrganizerDatabaseInfoPtr dbInfoAtURL(const QUrl& url) const = 0;
    [[nodiscard]] virtual SyncOrganizerDatabaseInfoPtr dbInfoForDeviceDatabaseID(const QString& identifier) const = 0;
    [[nodiscard]] virtual SyncOrganizerDatabaseInfoPtr dbInfoForServerDatabaseID(const QString& identifier) const = 0;
    [[nodiscard]] virtual QList<SyncOrganizerDatabaseInfoPtr> dbInfoForGlobalDatabaseID(const QString& globalID) const = 0;
    [[nodiscard]] virtual QString deviceDependentDatabaseIDAtURL(const QUrl& url) const = 0;
    [[nodiscard]] virtual QString globalDatabaseIDAtURL(const QUrl& url) const = 0;
    [[nodiscard]] virtual QList<SyncOrganizerDatabaseInfoPtr> databases() const = 0;
};

// The sync organizer window while it is open.
class SyncServiceServerDelegate
{
public:
    virtual ~SyncServiceServerDelegate() = default;
    // The devices found on the network: one map per device ("netService", "deviceName", and once it
    // answered "deviceModel", "deviceType", "osVersion", "productVersion", "deviceID").
    virtual void updateServicesArray(const QList<QVariantMap>& services) = 0;
    virtual void updateDatabasesList() = 0;
    // This computer's identity for synchronisation became ready, or could not be had.
    virtual void updateIdentityState() {}
};

// The network side of synchronisation.
class SyncServiceProtocol
{
public:
    virtual ~SyncServiceProtocol() = default;
    [[nodiscard]] virtual QVariantMap getDeviceInfoDict() const = 0;
    virtual bool startClient() = 0;
    [[nodiscard]] virtual bool isClientRunning() const = 0;
    virtual void stopClient() = 0;
    virtual bool startServer() = 0;
    [[nodiscard]] virtual bool isServerRunning() const = 0;
    virtual void stopServer() = 0;
    virtual void setServerDelegate(SyncServiceServerDelegate* delegate) = 0;
    virtual bool startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>& mediator) = 0;
    virtual void stopSyncMode(bool successfully) = 0;
    virtual bool sendSyncMessage(const QVariantMap& message, bool synchronous) = 0;
    virtual bool sendFile(const QString& path) = 0;
    // `address` is the "netService" value of a found device.
    virtual bool startServerConnectionTo(const QVariant& address) = 0;
    [[nodiscard]] virtual bool inSyncModus() const = 0;
    // Takes pairing requests for that long, for the user to choose one (false when this computer
    // cannot pair at all).
    virtual bool allowPairing(int seconds) { Q_UNUSED(seconds) return false; }
    virtual void stopAllowingPairing() {}

    // This computer's identity (its certificate, and the key in the keyring), made when synchronisation
    // first needs it: asking the keyring never holds up anything else, and the keyring may take long
    // or never answer. `prepareIdentity` asks for it, making it when there is none yet.
    enum class IdentityState { NotAsked, Asking, Ready, NotAnswered, Failed };
    [[nodiscard]] virtual IdentityState identityState() const { return IdentityState::Ready; }
    // Why there is no identity (Failed), in the keyring's words where it gave any.
    [[nodiscard]] virtual QString identityError() const { return {}; }
    virtual void prepareIdentity() {}
};

class SyncConflictSolvedProtocol
{
public:
    virtual ~SyncConflictSolvedProtocol() = default;
    virtual void conflictSolve(const QString& result) = 0;
};

class SyncConflictGUIDelegate
{
public:
    virtual ~SyncConflictGUIDelegate() = default;
    virtual void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget) = 0;
    virtual void stopDisplayingConflictWithoutSolve() = 0;
};

// Events, texts, progress and questions of a running synchronisation.
class SyncGUIControllerProtocol : public SyncConflictGUIDelegate
{
public:
    // The answer of a question: the number false for a denial, or {"accepted": true, "savePath": …}.
    using AnswerCallback = std::function<void(const QVariant& answer)>;

    virtual void mediatorSyncStart() = 0;
    virtual void mediatorSyncCanceled() = 0;
    virtual void mediatorSyncFinished() = 0;
    virtual void mediatorUpdateDatabases() = 0;
    virtual void mediatorDisplayErrorForUser(const QString& text) = 0;
    virtual void mediatorDisplaySuccessfulSyncForUser(const QString& text) = 0;
    virtual void mediatorDisplaySyncStatus(const QString& text) = 0;
    virtual void mediatorDisplayProgress(double fraction) = 0;
    virtual void askUserForAcceptOrDenie(const QString& question, AnswerCallback result, const QVariantMap& userDict) = 0;
    // Optional: closes the database open at `url` when the user agrees; false when not offered.
    virtual bool respondsToTryToCloseDatabaseAtURL() const { return false; }
    virtual void tryToCloseDatabaseAtURL(const QUrl& url) { Q_UNUSED(url) }
    // Pairing with a computer seen for the first time. This computer takes pairing requests only while
    // its user keeps the pairing window open (`pairingAllowed`; `stop` when the user closes it), and
    // pairs with at most one of them, the one its user chooses. Both sides then show `code` and ask
    // their user whether the other screen shows the same (`answering`: this computer was asked). The
    // window stays until pairingEnded.
    virtual void pairingAllowed(int seconds, std::function<void()> stop) { Q_UNUSED(seconds) Q_UNUSED(stop) }
    virtual void askUserToConfirmPairing(const QString& code, const QString& peerName, bool answering,
                                         std::function<void(bool confirmed)> result)
    {
        Q_UNUSED(code) Q_UNUSED(peerName) Q_UNUSED(answering)
        result(false);
    }
    // Every computer asking to pair while the window is open, each {"id", "deviceName" (as it calls
    // itself, cleaned of characters that would change how it shows), "address"}, in the order they
    // asked, and how many requests came since the window opened (refused ones included, so that a
    // crowd shows); shown again whenever either changes. The user picks the one to pair with
    // (`choose` with its id); its code follows with askUserToConfirmPairing.
    virtual void showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int id)> choose)
    {
        Q_UNUSED(requests) Q_UNUSED(asked) Q_UNUSED(choose)
    }
    virtual void pairingEnded() {}
    // A pairing refused because a paired computer's ID came with another certificate. The old pairing
    // stays unless the user removes it here (`removeOldPairing`).
    virtual void showPairingWarning(const QString& text, std::function<void()> removeOldPairing)
    {
        Q_UNUSED(text) Q_UNUSED(removeOldPairing)
    }
};

// The application's document controller.
class SyncOrganizerDelegate
{
public:
    virtual ~SyncOrganizerDelegate() = default;
    virtual ManagedObjectContext* managedObjectContextForOpenDatabaseAtURL(const QUrl& url) = 0;
};
