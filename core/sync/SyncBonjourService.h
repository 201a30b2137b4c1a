#pragma once

#include "sync/CommunicationMessageDelegate.h"
#include "sync/SyncDeviceIdentity.h"
#include "sync/SyncProtocols.h"
#include "sync/SyncServiceDiscovery.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CommunicationInputDelegate;
class CommunicationOutputDelegate;
class QSslServer;

// The network side of synchronisation: it publishes this computer, browses for others while the
// organizer window is open, asks each found computer for its device information, and carries one
// connection (a further one is answered busy). Connections are mutual TLS with each installation's
// own certificate; a computer that is not paired yet may only pair and learn name and device type. A
// paired computer takes the connection from an unpaired one that is doing nothing, a silent
// connection is closed, and while the pairing window is open each computer asking to pair has a
// connection of its own. What strangers can hold is bounded per address (connections in handshake,
// places while the window is open, pairing requests a minute) and in all, and a stranger's messages
// are short.
class SyncBonjourService : public QObject, public SyncServiceProtocol, public CommunicationMessageDelegate
{
public:
    SyncBonjourService(std::unique_ptr<SyncServiceDiscovery> discovery, std::shared_ptr<SyncSecretStore> secrets,
                       QHostAddress listenAddress = QHostAddress::Any, QObject* parent = nullptr);
    ~SyncBonjourService() override;

    // SyncServiceProtocol
    [[nodiscard]] QVariantMap getDeviceInfoDict() const override;
    bool startClient() override;
    [[nodiscard]] bool isClientRunning() const override { return m_published; }
    void stopClient() override;
    bool startServer() override;
    [[nodiscard]] bool isServerRunning() const override { return m_browsing; }
    void stopServer() override;
    void setServerDelegate(SyncServiceServerDelegate* delegate) override;
    bool startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>& mediator) override;
    void stopSyncMode(bool successfully) override;
    bool sendSyncMessage(const QVariantMap& message, bool synchronous) override;
    bool sendFile(const QString& path) override;
    bool startServerConnectionTo(const QVariant& address) override;
    [[nodiscard]] bool inSyncModus() const override { return m_inSyncModus; }
    bool allowPairing(int seconds) override;
    void stopAllowingPairing() override;
    [[nodiscard]] bool isPairingAllowed() const { return m_pairingAllowed; }
    // The computers asking to pair now, each {"id", "deviceName", "address"}.
    [[nodiscard]] QList<QVariantMap> pairingRequests() const;
    // Pairing requests received since the pairing window opened, refused ones included.
    [[nodiscard]] int pairingAsksInWindow() const { return m_pairingAsksInWindow; }
    // Pairing requests per address and minute; more are refused.
    static constexpr int PairingAsksPerWindow = 5;
    static constexpr qint64 PairingAskWindowMs = 60000;
    // Connections kept for computers that may ask to pair while the window is open, in all and per
    // address. All of them may be listed, so that a full list never turns the real computer away.
    static constexpr int MaximumPairingRequests = 32;
    static constexpr int PairingPlacesPerAddress = 2;
    // Connections of one address in handshake at a time; more are closed at once.
    static constexpr int HandshakesPerAddress = 4;
    // How long a listed request waits for the user to choose it (60 seconds).
    static void setPairingRequestSecondsForTesting(double seconds);
    // How long a chosen request has to reveal its value (15 seconds): the other computer does so at
    // once, without its user.
    static void setPairingRevealSecondsForTesting(double seconds);
    // Addresses whose listings in one pairing window are counted; more are counted as never listed.
    static constexpr int MaximumCountedListingAddresses = 4096;

    // CommunicationMessageDelegate
    void handleIncomingMessage(const QVariantMap& message) override;
    void handleIncomingFile(const QString& path) override;
    void incomingFileIsStillInProgress(float fraction) override;
    void outgoingFileIsStillInProgress(float fraction) override;
    void closeConnection() override;
    void stopSyncModeWithError(const QString& errorText) override;
    void stopSyncModeWithoutError() override;
    void outgoingFileCouldNotBeSent(const QString& path, const QString& reason) override;

    QString createServiceName(bool pickNewNumber);
    [[nodiscard]] QString serviceName() const { return m_serviceName; }
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] const QList<QVariantMap>& foundServicesArray() const { return m_foundServicesArray; }
    [[nodiscard]] bool hasConnection() const { return m_socket != nullptr; }
    [[nodiscard]] bool isPeerTrusted() const { return m_peerTrusted; }
    [[nodiscard]] QString currentAddressForStreams() const { return m_currentAddressForStreams; }
    [[nodiscard]] QString identityError() const override { return m_identityError; }
    [[nodiscard]] IdentityState identityState() const override { return m_identityState; }
    void prepareIdentity() override { needIdentity(true); }
    // With true, publishing (at the program's start) only loads an identity made before and never
    // makes one: a new identity would ask the keyring, which may ask its user, before anything else.
    // It is made when the user turns to synchronisation (prepareIdentity, pairing).
    void setMakesIdentityOnlyWhenAsked(bool onlyWhenAsked) { m_makesIdentityOnlyWhenAsked = onlyWhenAsked; }
    // How long the keyring may take before synchronisation says it did not answer (20 seconds). Its
    // answer is still taken when it comes later.
    static void setKeyringAnswerSecondsForTesting(double seconds);
    [[nodiscard]] QByteArray fingerprint() const;

    // The folder for received files (private, made on demand).
    [[nodiscard]] QString applicationDownloadDirectory();

    // Tests shorten the waits of the device query queue (seconds: 5 between queries, 10 per query).
    static void setQueryTimingForTesting(double pauseSeconds, double limitSeconds);
    // How long a connection outside a synchronisation or pairing may stay silent (10 seconds).
    static void setIdleSecondsForTesting(double seconds);

    // Called whenever the list of found devices changed.
    void setFoundServicesChangedHandler(std::function<void()> handler) { m_foundServicesChanged = std::move(handler); }

private:
    void needIdentity(bool create);
    void identityAnswered(std::optional<SyncDeviceIdentity> identity, const std::optional<Error>& error);
    void setIdentityState(IdentityState state);
    bool publish();
    bool createSocket();
    void closeSocket();
    void incomingConnection();
    void adoptSocket(QSslSocket* socket, bool outgoing);
    void socketEncrypted();
    // By value: closing the previous connection clears the members a caller might pass.
    void startConnectionTo(SyncNetServicePtr service);
    void askForDeviceInfos(const SyncNetServicePtr& service);
    void askForNextDeviceInfo();
    void handelDeviceInfoDict(const QVariantMap& message);
    void updateServerDelegate();
    void serviceFound(const SyncNetServicePtr& service);
    void serviceRemoved(const SyncNetServicePtr& service);
    void serviceResolved(const SyncNetServicePtr& service);
    void handlePairingMessage(const QString& type, const QVariantMap& message);
    void connectSocketEnds(QSslSocket* socket);
    void trustPinnedPeer();
    void endPairingWindow(const QString& reasonForWaiting);

    // Answering side: each computer asking to pair has a connection of its own while the window is
    // open; the user picks one, and only that one gets this side's value and a code.
    struct PairingRequest;
    void pairingRequested(const QVariantMap& message);
    PairingRequest* detachPairingRequest();
    PairingRequest* addPairingRequest(QSslSocket* socket, CommunicationInputDelegate* reader, CommunicationOutputDelegate* writer,
                                      const QByteArray& fingerprint);
    [[nodiscard]] PairingRequest* pairingRequest(int id) const;
    enum class PairingRoom { Free, AddressFull, AllAsked };
    PairingRoom makeRoomForPairingRequest(const QString& address);
    // The chosen request did not reveal its value in time.
    void pairingNotRevealed(int id);
    bool countPairingAsk(const QString& address);
    // Logs `text` once a minute per key, however often the same thing happens meanwhile.
    void logThrottled(const QString& key, const QString& text);
    void sendOnPairingRequest(PairingRequest* request, const QVariantMap& message);
    void refusePairingRequest(int id, const QString& reason);
    void dropPairingRequest(int id);
    void adoptPairingRequest(int id);
    void showPairingRequests();
    void pairingRequestMessage(int id, const QVariantMap& message);
    void pairingRequestAsked(int id, const QVariantMap& message);
    void choosePairingRequest(int id);
    void pairingRevealed(int id, const QVariantMap& message);
    [[nodiscard]] QString requestPairingCode(const PairingRequest& request) const;
    void answeringUserAnswered(int id, bool confirmed);
    void finishAnsweredPairing(int id);

    // Starting side.
    void pairingCodeShown(const QVariantMap& message);
    void sendPairRequest();
    void pairingResultArrived(const QVariantMap& message);
    void pairingFailed(const QString& reason);
    void closeStartingPairingWindow();
    [[nodiscard]] QString otherCertificateWarning(const QString& deviceID, const QString& claimedName) const;
    void warnAboutOtherCertificate(const QString& deviceID, const QString& claimedName);
    [[nodiscard]] QString pairingCode() const;
    [[nodiscard]] bool isOutgoing() const;
    void flushHeldMessages();
    [[nodiscard]] QVariantMap deviceInfoForPeer() const;
    [[nodiscard]] QSslConfiguration sslConfiguration() const;
    void sendBusyAnswer(QSslSocket* socket);
    [[nodiscard]] bool isTrustedSocket(QSslSocket* socket) const;
    // An open connection that a paired computer may take over: nobody is synchronising or pairing on it.
    [[nodiscard]] bool isConnectionIdleAndUnpaired() const;
    void connectionIdle();
    void requestSyncStart(const QVariantMap& message);

    std::unique_ptr<SyncServiceDiscovery> m_discovery;
    std::shared_ptr<SyncSecretStore> m_secrets;
    std::optional<SyncDeviceIdentity> m_identity;
    QString m_identityError;
    IdentityState m_identityState = IdentityState::NotAsked;
    bool m_identityAsked = false;      // the keyring has not answered yet
    bool m_identityAskCreates = false; // that question makes an identity when there is none
    bool m_createWhenAnswered = false; // asked to make one meanwhile
    bool m_makesIdentityOnlyWhenAsked = false;
    bool m_wantsPublishing = false;    // startClient waits for the identity
    QTimer m_identityTimer;
    std::unique_ptr<SyncPairings> m_pairings;
    QHostAddress m_listenAddress;
    QSslServer* m_server = nullptr;
    bool m_published = false;
    bool m_browsing = false;
    QString m_serviceName;
    SyncServiceServerDelegate* m_serverDelegate = nullptr; // not owned
    bool m_inSyncModus = false;

    QPointer<QSslSocket> m_socket;
    CommunicationInputDelegate* m_reader = nullptr; // deleted later: it may be reporting
    CommunicationOutputDelegate* m_writer = nullptr;
    QString m_currentAddressForStreams;
    QString m_receivedFilePath;
    bool m_peerTrusted = false;
    QByteArray m_peerFingerprint;
    std::optional<SyncPairings::Peer> m_peer;
    QList<QVariantMap> m_heldMessages; // a conversation's messages until the peer is trusted
    // Ends a connection that says nothing while no synchronisation or pairing runs on it.
    QTimer m_idleTimer;
    // Pairing. Answering side: allowed while the user's pairing window is open; the computers asking,
    // the one the user chose, and how often each address asked lately.
    bool m_pairingAllowed = false;
    QTimer m_pairingTimer;
    bool m_pairingShown = false;
    std::vector<std::unique_ptr<PairingRequest>> m_pairingRequests;
    int m_nextPairingRequestID = 1;
    int m_chosenPairingRequest = 0;
    QHash<QString, QList<qint64>> m_pairingAsksByAddress;
    int m_pairingAsksInWindow = 0;
    // How often each address was listed since the pairing window opened: a full list gives way to an
    // address listed less often, so that addresses coming back cannot keep a new one out.
    QHash<QString, int> m_pairingListingsByAddress;
    QElapsedTimer m_clock;
    struct ThrottledLog
    {
        qint64 loggedAt = 0;
        int more = 0;
    };
    QHash<QString, ThrottledLog> m_throttledLogs;
    // Starting side: the code was shown, and the user confirmed it (pair_confirm sent).
    bool m_pairingAsked = false;
    bool m_pairingConfirmSent = false;
    QString m_pairingPeerName;
    // This attempt's random values: ours (committed to in the request) and the other side's.
    QByteArray m_pairingNonce;
    QByteArray m_pairingPeerNonce;

    QList<SyncNetServicePtr> m_deviceInfoQueue;
    SyncNetServicePtr m_actualDeviceInfoRequestNetService;
    QElapsedTimer m_lastQueryTime;
    QTimer m_nextDeviceInfoTimer;
    QList<QVariantMap> m_foundServicesArray;
    std::shared_ptr<SyncDatabaseMediator> m_syncMediator;
    std::function<void()> m_foundServicesChanged;
};
