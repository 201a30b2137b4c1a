#include "sync/SyncBonjourService.h"

#include "sync/CommunicationInputDelegate.h"
#include "sync/CommunicationOutputDelegate.h"
#include "sync/SyncDatabaseMediator.h"
#include "sync/SyncFraming.h"
#include "sync/SyncOrganizer.h"

#include "VTDevice.h"
#include "foundation/DisplayText.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslServer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

double s_queryPause = 5.0;
double s_queryLimit = 10.0;
double s_idleSeconds = 10.0;
double s_pairingRequestSeconds = 60.0;
double s_pairingRevealSeconds = 15.0;
double s_keyringAnswerSeconds = 20.0;

const QString kType = QStringLiteral("type");

// What a computer that is not paired may send.
bool allowedFromUnpairedPeer(const QString& type)
{
    static const QStringList types{QStringLiteral("query_get_device_infos"), QStringLiteral("device_info_type"),
                                   QStringLiteral("status_busy"), QStringLiteral("pair_request"),
                                   QStringLiteral("pair_code_shown"), QStringLiteral("pair_reveal"),
                                   QStringLiteral("pair_confirm"),
                                   QStringLiteral("pair_result"), QStringLiteral("request_sync_start"),
                                   QStringLiteral("sync_start_denied")};
    return types.contains(type);
}

// A pairing value or commitment as it travels: 64 hex digits. Anything else is empty.
QByteArray pairingValue(const QVariant& value)
{
    const QString text = value.toString();
    if (value.typeId() != QMetaType::QString || text.size() != 2 * SyncDeviceIdentity::PairingNonceSize)
        return {};
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return {};
    }
    return QByteArray::fromHex(text.toLatin1());
}

QString pairingValueText(const QByteArray& value)
{
    return QString::fromLatin1(value.toHex());
}

QString shownPeerName(const QVariant& value)
{
    return SyncFraming::shownPeerName(value);
}

QString osVersion()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("PRETTY_NAME=")) {
                QString value = QString::fromUtf8(line.mid(12)).trimmed();
                if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                    value = value.mid(1, value.size() - 2);
                if (!value.isEmpty())
                    return value;
            }
        }
    }
    return QStringLiteral("Linux");
}

// Closes a connection once what was queued on it (the final message of a conversation, a refusal) has
// gone out, or soon when nothing waits. Never from inside the socket's own signals: the TLS socket
// emits them while it transmits and goes on with its session afterwards, so a close that ends the
// session there (the other side had already closed) leaves it working on a session that is gone.
void closeSocketAfterWriting(const QPointer<QSslSocket>& socket, CommunicationOutputDelegate* writer)
{
    const QPointer<CommunicationOutputDelegate> guardedWriter(writer);
    const auto finish = [socket, guardedWriter] {
        if (guardedWriter)
            guardedWriter->deleteLater();
        if (socket) {
            socket->disconnectFromHost();
            QTimer::singleShot(5000, socket, &QObject::deleteLater);
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        }
    };
    if (!socket) {
        finish();
        return;
    }
    if (writer && !writer->isIdle() && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(writer, &CommunicationOutputDelegate::allItemsWritten, socket, finish, Qt::QueuedConnection);
        QTimer::singleShot(30000, socket, [socket] {
            if (socket)
                socket->abort();
        });
    } else {
        QMetaObject::invokeMethod(socket, finish, Qt::QueuedConnection);
    }
}

QString addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QString peerAddressText(const QSslSocket* socket)
{
    return socket ? addressText(socket->peerAddress()) : QString();
}

// The listener. A connection counts toward its pending ones from the moment it is accepted until its
// handshake ends (at the latest after the handshake time), and while they are all taken it accepts
// nobody: one address opening connection after connection without a word would keep everyone else
// out. So an address has only a few connections in handshake at a time; more are closed at once.
class SyncListener : public QSslServer
{
public:
    using QSslServer::QSslServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QString address;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            address = addressText(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
        std::erase_if(m_handshaking, [](const Handshake& handshake) {
            return !handshake.socket || handshake.socket->isEncrypted() || handshake.socket->state() != QAbstractSocket::ConnectedState;
        });
        const auto same = std::count_if(m_handshaking.begin(), m_handshaking.end(),
                                        [&address](const Handshake& handshake) { return handshake.address == address; });
        if (same >= SyncBonjourService::HandshakesPerAddress) {
            // The newcomer takes the place of the address's oldest connection in handshake: a real
            // computer finishes its handshake at once, so connections left waiting by another program
            // at the same address cannot keep it out.
            const auto oldest = std::find_if(m_handshaking.begin(), m_handshaking.end(),
                                             [&address](const Handshake& handshake) { return handshake.address == address; });
            if (oldest->socket)
                oldest->socket->abort();
            m_handshaking.erase(oldest);
            if (++m_replaced == 1 || m_replaced % 1000 == 0)
                qInfo().noquote() << QStringLiteral("Sync connection from %1 in handshake closed for a newer one: too many at once (%2 so far)")
                                         .arg(address)
                                         .arg(m_replaced);
        }
        QSslServer::incomingConnection(descriptor);
        for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
            if (socket->socketDescriptor() == descriptor) {
                m_handshaking.push_back({address, socket});
                break;
            }
        }
    }

private:
    struct Handshake
    {
        QString address;
        QPointer<QSslSocket> socket;
    };
    std::vector<Handshake> m_handshaking;
    quint64 m_replaced = 0;
};

} // namespace

// A computer asking to pair, on a connection of its own while the pairing window is open.
struct SyncBonjourService::PairingRequest : public QObject, public CommunicationMessageDelegate
{
    explicit PairingRequest(SyncBonjourService* owner) : QObject(owner), service(owner) {}

    void handleIncomingMessage(const QVariantMap& message) override { service->pairingRequestMessage(id, message); }
    void handleIncomingFile(const QString& path) override
    {
        QFile::remove(path);
        service->dropPairingRequest(id);
    }
    void closeConnection() override { service->dropPairingRequest(id); }
    void stopSyncModeWithError(const QString&) override { service->dropPairingRequest(id); }
    void stopSyncModeWithoutError() override { service->dropPairingRequest(id); }

    SyncBonjourService* service;
    int id = 0;
    QPointer<QSslSocket> socket;
    CommunicationInputDelegate* reader = nullptr;
    CommunicationOutputDelegate* writer = nullptr;
    QByteArray fingerprint;
    QString address;
    QString deviceName;
    QString deviceID;
    bool asked = false;        // its pair_request came and is shown
    QByteArray commitment;     // what it committed to, until it revealed its value
    QByteArray ourNonce;       // sent once the user chose it
    QByteArray theirNonce;
    bool userConfirmed = false;
    std::optional<QVariantMap> confirm;
    QTimer silence;            // the time to ask in
};

SyncBonjourService::SyncBonjourService(std::unique_ptr<SyncServiceDiscovery> discovery,
                                       std::shared_ptr<SyncSecretStore> secrets, QHostAddress listenAddress,
                                       QObject* parent)
    : QObject(parent)
    , m_discovery(std::move(discovery))
    , m_secrets(std::move(secrets))
    , m_listenAddress(std::move(listenAddress))
{
    m_nextDeviceInfoTimer.setSingleShot(true);
    connect(&m_nextDeviceInfoTimer, &QTimer::timeout, this, &SyncBonjourService::askForNextDeviceInfo);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &SyncBonjourService::connectionIdle);
    m_pairingTimer.setSingleShot(true);
    connect(&m_pairingTimer, &QTimer::timeout, this, [this] { endPairingWindow(QStringLiteral("timeout")); });
    m_identityTimer.setSingleShot(true);
    connect(&m_identityTimer, &QTimer::timeout, this, [this] {
        // The keyring may still be asking its user: a late answer is taken as it comes.
        if (m_identityAsked)
            setIdentityState(IdentityState::NotAnswered);
    });
    if (m_discovery) {
        connect(m_discovery.get(), &SyncServiceDiscovery::serviceFound, this, &SyncBonjourService::serviceFound);
        connect(m_discovery.get(), &SyncServiceDiscovery::serviceRemoved, this, &SyncBonjourService::serviceRemoved);
        connect(m_discovery.get(), &SyncServiceDiscovery::serviceResolved, this, &SyncBonjourService::serviceResolved);
        connect(m_discovery.get(), &SyncServiceDiscovery::nameCollision, this, [this] {
            qInfo().noquote() << "Try to use new name:" << createServiceName(true);
            stopClient();
            startClient();
        });
    }
}

SyncBonjourService::~SyncBonjourService()
{
    // Going away with the application: nobody is told about the window any more.
    m_pairingAllowed = false;
    m_pairingShown = false;
    while (!m_pairingRequests.empty())
        dropPairingRequest(m_pairingRequests.front()->id);
    m_syncMediator.reset();
    stopServer();
    stopClient();
}

void SyncBonjourService::setQueryTimingForTesting(double pauseSeconds, double limitSeconds)
{
    s_queryPause = pauseSeconds;
    s_queryLimit = limitSeconds;
}

void SyncBonjourService::setIdleSecondsForTesting(double seconds)
{
    s_idleSeconds = seconds;
}

void SyncBonjourService::setPairingRevealSecondsForTesting(double seconds)
{
    s_pairingRevealSeconds = seconds;
}

void SyncBonjourService::setPairingRequestSecondsForTesting(double seconds)
{
    s_pairingRequestSeconds = seconds;
}

void SyncBonjourService::setKeyringAnswerSecondsForTesting(double seconds)
{
    s_keyringAnswerSeconds = seconds;
}

void SyncBonjourService::needIdentity(bool create)
{
    if (m_identity)
        return;
    if (m_identityAsked) {
        if (create && !m_identityAskCreates)
            m_createWhenAnswered = true;
        return;
    }
    if (!m_secrets) {
        m_identityError = QStringLiteral("The keyring is not available, so this computer cannot be paired.");
        setIdentityState(IdentityState::Failed);
        return;
    }
    m_identityAsked = true;
    m_identityAskCreates = create;
    m_createWhenAnswered = false;
    m_identityTimer.start(int(s_keyringAnswerSeconds * 1000.0));
    setIdentityState(IdentityState::Asking);
    // A store that answers at once answers within this call.
    SyncDeviceIdentity::loadOrCreateLater(m_secrets, create, this,
                                          [this](std::optional<SyncDeviceIdentity> identity, std::optional<Error> error) {
                                              identityAnswered(std::move(identity), error);
                                          });
}

void SyncBonjourService::identityAnswered(std::optional<SyncDeviceIdentity> identity, const std::optional<Error>& error)
{
    m_identityAsked = false;
    m_identityTimer.stop();
    if (identity) {
        m_identity = std::move(identity);
        m_identityError.clear();
        m_pairings = std::make_unique<SyncPairings>();
        setIdentityState(IdentityState::Ready);
        if (m_wantsPublishing && !m_published)
            publish();
        // Computers found meanwhile could not be asked without it.
        const QList<QVariantMap> found = m_foundServicesArray;
        for (const QVariantMap& entry : found) {
            if (!entry.contains(QStringLiteral("deviceID")))
                askForDeviceInfos(entry.value(QStringLiteral("netService")).value<SyncNetServicePtr>());
        }
        return;
    }
    if (error) {
        m_identityError = error->localizedDescription();
        qWarning().noquote() << m_identityError;
        setIdentityState(IdentityState::Failed);
        return;
    }
    // None was made yet.
    setIdentityState(IdentityState::NotAsked);
    if (m_createWhenAnswered)
        needIdentity(true);
}

void SyncBonjourService::setIdentityState(IdentityState state)
{
    m_identityState = state;
    if (m_serverDelegate)
        m_serverDelegate->updateIdentityState();
}

QByteArray SyncBonjourService::fingerprint() const
{
    return m_identity ? m_identity->fingerprint() : QByteArray();
}

QSslConfiguration SyncBonjourService::sslConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_identity->certificate);
    configuration.setPrivateKey(m_identity->privateKey);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Certificates are self-signed; who the peer is comes from its pinned fingerprint instead.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    return configuration;
}

QString SyncBonjourService::applicationDownloadDirectory()
{
    if (m_receivedFilePath.isEmpty())
        m_receivedFilePath = Paths::newTemporaryFolder(QStringLiteral("sync-incoming-"));
    return m_receivedFilePath;
}

QVariantMap SyncBonjourService::getDeviceInfoDict() const
{
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    return {{QStringLiteral("deviceName"), VTDevice::getDeviceName()},
            {QStringLiteral("deviceModel"), VTDevice::getDeviceTypeIdentifier()},
            {QStringLiteral("deviceType"), QStringLiteral("Linux")},
            {QStringLiteral("deviceID"), VTDevice::getDeviceID()},
            {QStringLiteral("productVersion"),
             name.isEmpty() || version.isEmpty() ? QStringLiteral("?") : QStringLiteral("%1 %2").arg(name, version)},
            {QStringLiteral("osVersion"), osVersion()}};
}

QVariantMap SyncBonjourService::deviceInfoForPeer() const
{
    const QVariantMap all = getDeviceInfoDict();
    if (m_peerTrusted)
        return all;
    // A computer that is not paired learns only what the network shows anyway.
    return {{QStringLiteral("deviceName"), all.value(QStringLiteral("deviceName"))},
            {QStringLiteral("deviceType"), all.value(QStringLiteral("deviceType"))}};
}

QString SyncBonjourService::createServiceName(bool pickNewNumber)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    qint64 n = defaults.integerForKey(QStringLiteral("netServiceAlternativeNumber"));
    if (pickNewNumber) {
        n = n > 1 ? n + 1 : 2;
        defaults.setInteger(n, QStringLiteral("netServiceAlternativeNumber"));
    }
    const QString computer = VTDevice::getDeviceName();
    m_serviceName = n > 1 ? QStringLiteral("%1 %2").arg(computer).arg(n) : computer;
    return m_serviceName;
}

bool SyncBonjourService::createSocket()
{
    if (m_server)
        return true;
    m_server = new SyncListener(this);
    // Room for a crowd in handshake: sixty-four addresses at their limit still leave room for others.
    m_server->setMaxPendingConnections(64 * HandshakesPerAddress);
    m_server->setSslConfiguration(sslConfiguration());
    m_server->setHandshakeTimeout(10000);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &SyncBonjourService::incomingConnection);
    connect(m_server, &QSslServer::sslErrors, this, [](QSslSocket* socket, const QList<QSslError>& errors) {
        // The peer's certificate is self-signed by design; its fingerprint is checked after the handshake.
        QList<QSslError> expected;
        for (const QSslError& error : errors) {
            if (error.error() == QSslError::SelfSignedCertificate || error.error() == QSslError::CertificateUntrusted
                || error.error() == QSslError::HostNameMismatch || error.error() == QSslError::NoPeerCertificate)
                expected.append(error);
        }
        socket->ignoreSslErrors(expected);
    });
    // One dual-stack listener with a port the system chooses.
    if (!m_server->listen(m_listenAddress, 0)) {
        qWarning().noquote() << "Sync listener:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

quint16 SyncBonjourService::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SyncBonjourService::closeSocket()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool SyncBonjourService::startClient()
{
    m_wantsPublishing = true;
    if (m_identity)
        return publish();
    // Publishing follows once the keyring has answered (within this call where it answers at once).
    needIdentity(!m_makesIdentityOnlyWhenAsked);
    return m_published || (!m_identity && m_identityState != IdentityState::Failed);
}

bool SyncBonjourService::publish()
{
    if (!createSocket())
        return false;
    if (m_serviceName.isEmpty())
        createServiceName(false);
    if (!m_discovery || !m_discovery->publish(m_serviceName, port()))
        return false;
    m_published = true;
    return true;
}

void SyncBonjourService::stopClient()
{
    m_wantsPublishing = false;
    if (!m_published)
        return;
    closeConnection();
    closeSocket();
    if (m_discovery)
        m_discovery->unpublish();
    m_published = false;
}

bool SyncBonjourService::startServer()
{
    stopServer();
    if (!m_discovery || !m_discovery->browse())
        return false;
    m_browsing = true;
    return true;
}

void SyncBonjourService::stopServer()
{
    if (m_discovery && m_browsing)
        m_discovery->stopBrowsing();
    m_browsing = false;
    m_deviceInfoQueue.clear();
    m_nextDeviceInfoTimer.stop();
    m_foundServicesArray.clear();
    if (m_actualDeviceInfoRequestNetService && !m_inSyncModus)
        closeConnection();
    m_actualDeviceInfoRequestNetService.reset();
}

void SyncBonjourService::setServerDelegate(SyncServiceServerDelegate* delegate)
{
    m_serverDelegate = delegate;
    updateServerDelegate();
}

void SyncBonjourService::updateServerDelegate()
{
    if (m_foundServicesChanged)
        m_foundServicesChanged();
    if (m_serverDelegate && m_browsing)
        m_serverDelegate->updateServicesArray(m_foundServicesArray);
}

void SyncBonjourService::serviceFound(const SyncNetServicePtr& service)
{
    if (!m_browsing || !service)
        return;
    if (m_discovery && service->instanceID == m_discovery->publishedInstanceID())
        return;
    m_foundServicesArray.append(
        {{QStringLiteral("netService"), QVariant::fromValue(service)}, {QStringLiteral("deviceName"), service->name}});
    updateServerDelegate();
    m_discovery->resolve(service);
}

void SyncBonjourService::serviceResolved(const SyncNetServicePtr& service)
{
    for (const QVariantMap& entry : std::as_const(m_foundServicesArray)) {
        if (entry.value(QStringLiteral("netService")).value<SyncNetServicePtr>() == service) {
            NotificationCenter::defaultCenter().postNotification(QStringLiteral("SYNC_AVAILABLE_DEVICES_CHANGED"));
            askForDeviceInfos(service);
            return;
        }
    }
}

void SyncBonjourService::serviceRemoved(const SyncNetServicePtr& service)
{
    for (qsizetype i = m_foundServicesArray.size() - 1; i >= 0; --i) {
        if (m_foundServicesArray.at(i).value(QStringLiteral("netService")).value<SyncNetServicePtr>() == service)
            m_foundServicesArray.removeAt(i);
    }
    m_deviceInfoQueue.removeAll(service);
    updateServerDelegate();
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("SYNC_AVAILABLE_DEVICES_CHANGED"));
}

void SyncBonjourService::askForDeviceInfos(const SyncNetServicePtr& service)
{
    if (!m_deviceInfoQueue.contains(service))
        m_deviceInfoQueue.append(service);
    askForNextDeviceInfo();
}

void SyncBonjourService::askForNextDeviceInfo()
{
    if (m_inSyncModus) {
        if (m_actualDeviceInfoRequestNetService && !m_deviceInfoQueue.contains(m_actualDeviceInfoRequestNetService))
            m_deviceInfoQueue.append(m_actualDeviceInfoRequestNetService);
        m_actualDeviceInfoRequestNetService.reset();
        m_lastQueryTime.invalidate();
        return;
    }
    const bool recent = m_lastQueryTime.isValid() && m_lastQueryTime.elapsed() < qint64(s_queryPause * 1000.0);
    if (m_socket) {
        // A device that never answers must not hold up the others.
        if (m_actualDeviceInfoRequestNetService && m_lastQueryTime.isValid()
            && m_lastQueryTime.elapsed() >= qint64(s_queryLimit * 1000.0)) {
            qInfo().noquote() << "No device information from" << m_actualDeviceInfoRequestNetService->name;
            m_actualDeviceInfoRequestNetService.reset();
            m_lastQueryTime.invalidate();
            closeConnection();
            return;
        }
        m_nextDeviceInfoTimer.start(int(qMin(1.0, s_queryPause) * 1000.0));
        return;
    }
    if (recent) {
        m_nextDeviceInfoTimer.start(int(qMin(1.0, s_queryPause) * 1000.0));
        return;
    }
    if (m_deviceInfoQueue.isEmpty() || !m_browsing) {
        m_actualDeviceInfoRequestNetService.reset();
        m_lastQueryTime.invalidate();
        return;
    }
    // Connecting drops any earlier connection and its query first, so the new query is recorded after.
    const SyncNetServicePtr next = m_deviceInfoQueue.takeFirst();
    startConnectionTo(next);
    m_actualDeviceInfoRequestNetService = next;
    m_lastQueryTime.start();
    if (m_writer)
        sendSyncMessage({{kType, QStringLiteral("query_get_device_infos")}}, false);
    // Checks the time limit while the query is open.
    m_nextDeviceInfoTimer.start(int(qMin(1.0, s_queryPause) * 1000.0));
}

void SyncBonjourService::handelDeviceInfoDict(const QVariantMap& message)
{
    if (!m_actualDeviceInfoRequestNetService)
        return;
    QVariantMap infos = message.value(QStringLiteral("device_Infos")).toMap();
    // A device ID counts only from the computer it was pinned with.
    if (!m_peerTrusted || !m_peer || infos.value(QStringLiteral("deviceID")).toString() != m_peer->deviceID)
        infos.remove(QStringLiteral("deviceID"));
    for (QVariantMap& entry : m_foundServicesArray) {
        if (entry.value(QStringLiteral("netService")).value<SyncNetServicePtr>() != m_actualDeviceInfoRequestNetService)
            continue;
        for (const QString& key : {QStringLiteral("deviceModel"), QStringLiteral("deviceType"), QStringLiteral("osVersion"),
                                   QStringLiteral("productVersion"), QStringLiteral("deviceID")}) {
            const QVariant value = infos.value(key);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                entry.insert(key, value);
        }
        break;
    }
    m_actualDeviceInfoRequestNetService.reset();
    m_nextDeviceInfoTimer.stop();
    m_lastQueryTime.invalidate();
    updateServerDelegate();
    askForNextDeviceInfo();
}

void SyncBonjourService::startConnectionTo(SyncNetServicePtr service)
{
    closeConnection();
    if (!service || service->host.isEmpty() || !m_identity) {
        qWarning().noquote() << "Failed connecting to" << (service ? service->name : QString());
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(sslConfiguration());
    m_currentAddressForStreams = service->name;
    adoptSocket(socket, true);
    socket->connectToHostEncrypted(service->host, service->port);
}

bool SyncBonjourService::startServerConnectionTo(const QVariant& address)
{
    const SyncNetServicePtr service = address.value<SyncNetServicePtr>();
    if (!service)
        return false;
    startConnectionTo(service);
    return m_socket != nullptr;
}

void SyncBonjourService::incomingConnection()
{
    while (QTcpSocket* pending = m_server ? m_server->nextPendingConnection() : nullptr) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        if (m_socket && isConnectionIdleAndUnpaired() && isTrustedSocket(socket)) {
            // A paired computer is never kept waiting by one that is not: the query it was asked
            // (if any) comes again later.
            qInfo().noquote() << "Sync connection of an unpaired computer closed for a paired one";
            if (m_actualDeviceInfoRequestNetService && !m_deviceInfoQueue.contains(m_actualDeviceInfoRequestNetService))
                m_deviceInfoQueue.append(m_actualDeviceInfoRequestNetService);
            closeConnection();
        }
        if (m_socket && m_pairingAllowed && !isTrustedSocket(socket)) {
            // While the pairing window is open, a computer that may want to pair gets a connection of
            // its own: whoever holds the service's one cannot keep it out.
            if (!SyncDeviceIdentity::hasValidSelfSignature(socket->peerCertificate())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            const QString address = peerAddressText(socket);
            const PairingRoom room = makeRoomForPairingRequest(address);
            if (room == PairingRoom::AddressFull) {
                logThrottled(QStringLiteral("places ") + address,
                             QStringLiteral("Sync connection from %1 refused: it holds %2 connections already").arg(address).arg(PairingPlacesPerAddress));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (room == PairingRoom::AllAsked) {
                sendBusyAnswer(socket);
                continue;
            }
            auto* reader = new CommunicationInputDelegate(this);
            auto* writer = new CommunicationOutputDelegate(socket, this);
            connect(socket, &QIODevice::readyRead, reader, [socket, reader] { reader->readBytesFromStream(socket); });
            addPairingRequest(socket, reader, writer, SyncDeviceIdentity::fingerprintOf(socket->peerCertificate()));
            continue;
        }
        if (m_socket) {
            sendBusyAnswer(socket);
            continue;
        }
        socket->setParent(this);
        adoptSocket(socket, false);
        socketEncrypted();
    }
}

bool SyncBonjourService::isTrustedSocket(QSslSocket* socket) const
{
    const QByteArray peer = SyncDeviceIdentity::fingerprintOf(socket->peerCertificate());
    return m_pairings && !peer.isEmpty() && m_pairings->peerForFingerprint(peer)
           && SyncDeviceIdentity::hasValidSelfSignature(socket->peerCertificate());
}

bool SyncBonjourService::isConnectionIdleAndUnpaired() const
{
    return m_socket && !m_peerTrusted && !m_inSyncModus && !m_pairingAsked;
}

void SyncBonjourService::connectionIdle()
{
    if (!m_socket)
        return;
    // A synchronisation has its own time-out; a pairing waits for its users within the window's time.
    if (m_inSyncModus || m_pairingAsked) {
        m_idleTimer.start(int(s_idleSeconds * 1000.0));
        return;
    }
    qInfo().noquote() << "Sync connection closed: nothing said for" << s_idleSeconds << "seconds";
    closeConnection();
}

void SyncBonjourService::sendBusyAnswer(QSslSocket* socket)
{
    const bool paired = isTrustedSocket(socket);
    QVariantMap infos = getDeviceInfoDict();
    if (!paired)
        infos = {{QStringLiteral("deviceName"), infos.value(QStringLiteral("deviceName"))},
                 {QStringLiteral("deviceType"), infos.value(QStringLiteral("deviceType"))}};
    CommunicationOutputDelegate writer(socket);
    writer.sendDict({{kType, QStringLiteral("status_busy")},
                     {QStringLiteral("reason"), m_inSyncModus ? QStringLiteral("sync_in_progress") : QStringLiteral("unknown")},
                     {QStringLiteral("device_Infos"), infos}},
                    true, 2.0);
    writer.setOutputDevice(nullptr);
    socket->disconnectFromHost();
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, &QObject::deleteLater);
}

void SyncBonjourService::adoptSocket(QSslSocket* socket, bool outgoing)
{
    m_socket = socket;
    // The handshake and the first message too must come within the idle time.
    m_idleTimer.start(int(s_idleSeconds * 1000.0));
    m_peerTrusted = false;
    m_peer.reset();
    m_peerFingerprint.clear();
    m_pairingAsked = false;
    m_pairingConfirmSent = false;
    m_pairingPeerName.clear();
    m_pairingNonce.clear();
    m_pairingPeerNonce.clear();
    m_reader = new CommunicationInputDelegate(this);
    m_reader->setMessageDelegate(this);
    // Until the peer turns out to be paired, it may say only a little.
    m_reader->setMaximumMessageLength(SyncFraming::MaximumUntrustedMessageLength);
    m_writer = new CommunicationOutputDelegate(socket, this);
    m_writer->setMessageDelegate(this);
    CommunicationInputDelegate* reader = m_reader;
    connect(socket, &QIODevice::readyRead, reader, [socket, reader] { reader->readBytesFromStream(socket); });
    connectSocketEnds(socket);
    if (outgoing) {
        connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>& errors) {
            QList<QSslError> expected;
            for (const QSslError& error : errors) {
                if (error.error() == QSslError::SelfSignedCertificate || error.error() == QSslError::CertificateUntrusted
                    || error.error() == QSslError::HostNameMismatch)
                    expected.append(error);
            }
            socket->ignoreSslErrors(expected);
        });
        connect(socket, &QSslSocket::encrypted, this, &SyncBonjourService::socketEncrypted);
    }
}

void SyncBonjourService::connectSocketEnds(QSslSocket* socket)
{
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            stopSyncModeWithoutError();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError)
            stopSyncModeWithoutError();
        else
            stopSyncModeWithError(m_inSyncModus ? SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_UNKNOWN_COMMUNICATION"))
                                                : QString());
    });
}

void SyncBonjourService::socketEncrypted()
{
    if (!m_socket)
        return;
    m_peerFingerprint = SyncDeviceIdentity::fingerprintOf(m_socket->peerCertificate());
    // Without a certificate there is nobody to pair with; an altered one is nobody's.
    if (m_peerFingerprint.isEmpty() || !SyncDeviceIdentity::hasValidSelfSignature(m_socket->peerCertificate())) {
        logThrottled(QStringLiteral("certificate ") + peerAddressText(m_socket),
                     QStringLiteral("Sync peer %1 refused: its certificate is missing or its signature does not verify").arg(peerAddressText(m_socket)));
        closeConnection();
        return;
    }
    m_peer = m_pairings ? m_pairings->peerForFingerprint(m_peerFingerprint) : std::nullopt;
    m_peerTrusted = m_peer.has_value();
    // Files, and messages of any length, are taken only from a paired computer.
    m_reader->setFilePathForReceivedFiles(m_peerTrusted ? QDir(applicationDownloadDirectory()).filePath(QStringLiteral("received_file.temp"))
                                                        : QString());
    m_reader->setMaximumMessageLength(m_peerTrusted ? SyncFraming::MaximumMessageLength : SyncFraming::MaximumUntrustedMessageLength);
    const bool outgoing = m_socket->mode() == QSslSocket::SslClientMode;
    if (outgoing && !m_heldMessages.isEmpty()) {
        if (m_peerTrusted)
            flushHeldMessages();
        else
            sendPairRequest();
    } else if (outgoing) {
        m_writer->tryToSendNextObject();
    }
}

// The starting side commits to its value now and shows it only after the other side sent its own.
void SyncBonjourService::sendPairRequest()
{
    m_pairingNonce = SyncDeviceIdentity::newPairingNonce();
    m_pairingPeerNonce.clear();
    const QVariantMap info = getDeviceInfoDict();
    sendSyncMessage({{kType, QStringLiteral("pair_request")},
                     {QStringLiteral("deviceName"), info.value(QStringLiteral("deviceName"))},
                     {QStringLiteral("deviceID"), info.value(QStringLiteral("deviceID"))},
                     {QStringLiteral("commitment"), pairingValueText(SyncDeviceIdentity::pairingCommitment(fingerprint(), m_pairingNonce))}},
                    false);
    // The other computer's user chooses this one in its pairing window first.
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer(); organizer && m_inSyncModus) {
        const QString partner = m_currentAddressForStreams.isEmpty()
                                    ? SyncFraming::localizedSyncText(QStringLiteral("_SYNC_UNKNOWN_DEVICE"))
                                    : m_currentAddressForStreams;
        organizer->mediatorDisplaySyncStatus(Format::stringWithFormat(
            SyncFraming::localizedSyncText(QStringLiteral("_SYNC_STATUS_WAITING_FOR_PAIRING")), QVariantList{partner, partner}));
    }
}

void SyncBonjourService::flushHeldMessages()
{
    const QList<QVariantMap> held = std::exchange(m_heldMessages, {});
    for (const QVariantMap& message : held)
        m_writer->sendDict(message);
}

QString SyncBonjourService::pairingCode() const
{
    if (!m_identity)
        return {};
    // The starting side's code; the answering side's requests each have their own.
    return SyncDeviceIdentity::pairingCode(fingerprint(), m_peerFingerprint, m_pairingNonce, m_pairingPeerNonce);
}

bool SyncBonjourService::isOutgoing() const
{
    return m_socket && m_socket->mode() == QSslSocket::SslClientMode;
}

bool SyncBonjourService::allowPairing(int seconds)
{
    needIdentity(true);
    if (!m_identity)
        return false;
    m_pairingAllowed = true;
    m_pairingShown = true;
    m_pairingAsksInWindow = 0;
    m_pairingListingsByAddress.clear();
    m_pairingTimer.start(seconds * 1000);
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        QPointer<SyncBonjourService> self(this);
        organizer->pairingAllowed(seconds, [self] {
            if (self)
                self->stopAllowingPairing();
        });
    }
    return true;
}

void SyncBonjourService::stopAllowingPairing()
{
    // Closing the window refuses every request still waiting.
    endPairingWindow(QStringLiteral("refused"));
}

void SyncBonjourService::endPairingWindow(const QString& reasonForWaiting)
{
    const bool shown = m_pairingShown && (m_pairingAllowed || !m_pairingRequests.empty());
    m_pairingAllowed = false;
    m_pairingTimer.stop();
    m_chosenPairingRequest = 0;
    const std::vector<PairingRequest*> waiting = [this] {
        std::vector<PairingRequest*> all;
        for (const auto& request : m_pairingRequests)
            all.push_back(request.get());
        return all;
    }();
    for (PairingRequest* request : waiting)
        refusePairingRequest(request->id, reasonForWaiting);
    if (shown) {
        m_pairingShown = false;
        if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
            organizer->pairingEnded();
    }
}

void SyncBonjourService::trustPinnedPeer()
{
    m_peer = m_pairings->peerForFingerprint(m_peerFingerprint);
    m_peerTrusted = true;
    m_reader->setFilePathForReceivedFiles(QDir(applicationDownloadDirectory()).filePath(QStringLiteral("received_file.temp")));
    m_reader->setMaximumMessageLength(SyncFraming::MaximumMessageLength);
}

// A pairing request on the one connection of the service. Outside the pairing window it is refused;
// inside, it moves to a connection of its own so that other computers (and other requests) get through.
void SyncBonjourService::pairingRequested(const QVariantMap& message)
{
    const QString address = peerAddressText(m_socket);
    if (m_pairingAllowed) {
        ++m_pairingAsksInWindow;
        showPairingRequests();
    }
    if (!countPairingAsk(address)) {
        sendSyncMessage({{kType, QStringLiteral("pair_result")},
                         {QStringLiteral("accepted"), false},
                         {QStringLiteral("reason"), QStringLiteral("too_many_requests")}},
                        false);
        closeConnection();
        return;
    }
    // Only while the user holds the pairing window open; a request at any other time bothers nobody.
    if (!m_pairingAllowed || m_inSyncModus || !SyncOrganizer::getSyncOrganizer()) {
        sendSyncMessage({{kType, QStringLiteral("pair_result")},
                         {QStringLiteral("accepted"), false},
                         {QStringLiteral("reason"), QStringLiteral("not_allowed")}},
                        false);
        closeConnection();
        return;
    }
    // It needs a place of its own like any other computer asking.
    const PairingRoom room = makeRoomForPairingRequest(address);
    if (room != PairingRoom::Free) {
        sendSyncMessage({{kType, QStringLiteral("pair_result")},
                         {QStringLiteral("accepted"), false},
                         {QStringLiteral("reason"), room == PairingRoom::AddressFull ? QStringLiteral("too_many_requests")
                                                                                    : QStringLiteral("too_many_asking")}},
                        false);
        closeConnection();
        return;
    }
    PairingRequest* request = detachPairingRequest();
    if (request)
        pairingRequestAsked(request->id, message);
}

SyncBonjourService::PairingRequest* SyncBonjourService::detachPairingRequest()
{
    QSslSocket* socket = m_socket;
    if (!socket || !m_reader || !m_writer)
        return nullptr;
    disconnect(socket, nullptr, this, nullptr);
    CommunicationInputDelegate* reader = std::exchange(m_reader, nullptr);
    CommunicationOutputDelegate* writer = std::exchange(m_writer, nullptr);
    m_socket = nullptr;
    m_idleTimer.stop();
    m_peerTrusted = false;
    m_peer.reset();
    m_currentAddressForStreams.clear();
    PairingRequest* request = addPairingRequest(socket, reader, writer, m_peerFingerprint);
    // The service's own connection is free again.
    if (m_browsing)
        QTimer::singleShot(0, this, &SyncBonjourService::askForNextDeviceInfo);
    return request;
}

SyncBonjourService::PairingRequest* SyncBonjourService::addPairingRequest(QSslSocket* socket, CommunicationInputDelegate* reader,
                                                                          CommunicationOutputDelegate* writer, const QByteArray& fingerprint)
{
    auto owned = std::make_unique<PairingRequest>(this);
    PairingRequest* request = owned.get();
    request->id = m_nextPairingRequestID++;
    request->socket = socket;
    request->reader = reader;
    request->writer = writer;
    request->fingerprint = fingerprint;
    request->address = peerAddressText(socket);
    socket->setParent(request);
    reader->setParent(request);
    writer->setParent(request);
    reader->setMessageDelegate(request);
    reader->setFilePathForReceivedFiles({});
    reader->setMaximumMessageLength(SyncFraming::MaximumUntrustedMessageLength);
    writer->setMessageDelegate(request);
    const int id = request->id;
    connect(socket, &QAbstractSocket::disconnected, request, [this, id] { dropPairingRequest(id); });
    connect(socket, &QAbstractSocket::errorOccurred, request, [this, id] { dropPairingRequest(id); });
    // A connection that does not ask in time goes, like any other; a listed request that the user has
    // not chosen in its time is told so and goes too, and its place with it.
    request->silence.setSingleShot(true);
    connect(&request->silence, &QTimer::timeout, request, [this, id] {
        PairingRequest* r = pairingRequest(id);
        if (!r)
            return;
        if (id == m_chosenPairingRequest) {
            if (r->theirNonce.isEmpty())
                pairingNotRevealed(id);
            return;
        }
        if (r->asked)
            refusePairingRequest(id, QStringLiteral("timeout"));
        else
            dropPairingRequest(id);
    });
    request->silence.start(int(s_idleSeconds * 1000.0));
    m_pairingRequests.push_back(std::move(owned));
    return request;
}

SyncBonjourService::PairingRequest* SyncBonjourService::pairingRequest(int id) const
{
    for (const auto& request : m_pairingRequests) {
        if (request->id == id)
            return request.get();
    }
    return nullptr;
}

// A connection that may ask to pair needs a place. An address holds only a few; when all are taken,
// the connection that has said nothing for longest gives way, since a computer that wants to pair
// asks at once. Only when every place holds a request is the newcomer turned away.
SyncBonjourService::PairingRoom SyncBonjourService::makeRoomForPairingRequest(const QString& address)
{
    int fromAddress = 0;
    PairingRequest* oldestSilent = nullptr;
    for (const auto& request : m_pairingRequests) {
        if (request->address == address)
            ++fromAddress;
        if (!request->asked && request->id != m_chosenPairingRequest && (!oldestSilent || request->id < oldestSilent->id))
            oldestSilent = request.get();
    }
    if (fromAddress >= PairingPlacesPerAddress)
        return PairingRoom::AddressFull;
    if (m_pairingRequests.size() < std::size_t(MaximumPairingRequests))
        return PairingRoom::Free;
    if (oldestSilent) {
        dropPairingRequest(oldestSilent->id);
        return PairingRoom::Free;
    }
    // Every place holds a listed request. The one of the address listed most often this window (the
    // oldest of them) gives way to an address listed less often: more addresses than places, asking
    // again and again, cannot keep a computer out that asks for the first time.
    const int newcomerListings = m_pairingListingsByAddress.value(address);
    PairingRequest* mostListed = nullptr;
    int mostListings = 0;
    for (const auto& request : m_pairingRequests) {
        if (!request->asked || request->id == m_chosenPairingRequest)
            continue;
        const int listings = m_pairingListingsByAddress.value(request->address);
        if (!mostListed || listings > mostListings || (listings == mostListings && request->id < mostListed->id)) {
            mostListed = request.get();
            mostListings = listings;
        }
    }
    if (!mostListed || newcomerListings >= mostListings) {
        logThrottled(QStringLiteral("all asked"), QStringLiteral("Pairing request turned away: %1 computers are asking already").arg(MaximumPairingRequests));
        return PairingRoom::AllAsked;
    }
    refusePairingRequest(mostListed->id, QStringLiteral("too_many_asking"));
    return PairingRoom::Free;
}

void SyncBonjourService::logThrottled(const QString& key, const QString& text)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // Many addresses must not fill the memory either.
    if (m_throttledLogs.size() > 1024) {
        m_throttledLogs.removeIf([now](const QHash<QString, ThrottledLog>::iterator& it) { return now - it.value().loggedAt > 60000; });
    }
    const auto it = m_throttledLogs.find(key);
    if (it != m_throttledLogs.end() && now - it->loggedAt < 60000) {
        ++it->more;
        return;
    }
    const int more = it != m_throttledLogs.end() ? it->more : 0;
    if (more > 0)
        qInfo().noquote() << text << QStringLiteral("(%1 more since the last report)").arg(more);
    else
        qInfo().noquote() << text;
    m_throttledLogs.insert(key, {now, 0});
}

// An address may ask a few times a minute: more is someone trying names or waiting for a window.
bool SyncBonjourService::countPairingAsk(const QString& address)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // Addresses that stopped asking are forgotten, so that many addresses cannot fill the memory.
    if (m_pairingAsksByAddress.size() > 256) {
        m_pairingAsksByAddress.removeIf([now](const QHash<QString, QList<qint64>>::iterator& it) {
            return it.value().isEmpty() || now - it.value().last() > PairingAskWindowMs;
        });
    }
    QList<qint64>& asks = m_pairingAsksByAddress[address];
    asks.removeIf([now](qint64 at) { return now - at > PairingAskWindowMs; });
    if (asks.size() >= PairingAsksPerWindow) {
        logThrottled(QStringLiteral("asks ") + address, QStringLiteral("Pairing requests from %1 are coming too often").arg(address));
        return false;
    }
    asks.append(now);
    return true;
}

void SyncBonjourService::sendOnPairingRequest(PairingRequest* request, const QVariantMap& message)
{
    if (request && request->writer)
        request->writer->sendDict(message);
}

void SyncBonjourService::refusePairingRequest(int id, const QString& reason)
{
    PairingRequest* request = pairingRequest(id);
    if (!request)
        return;
    sendOnPairingRequest(request, {{kType, QStringLiteral("pair_result")}, {QStringLiteral("accepted"), false},
                                   {QStringLiteral("reason"), reason}});
    dropPairingRequest(id);
}

// Ends a request and its connection (what was queued on it still goes out). When it was the one
// whose code the user compares, that pairing ends with it, and the window with it.
void SyncBonjourService::dropPairingRequest(int id)
{
    const auto it = std::find_if(m_pairingRequests.begin(), m_pairingRequests.end(),
                                 [id](const auto& request) { return request->id == id; });
    if (it == m_pairingRequests.end())
        return;
    PairingRequest* request = it->release();
    m_pairingRequests.erase(it);
    const bool wasAsked = request->asked;
    request->silence.stop();
    if (request->reader) {
        request->reader->setMessageDelegate(nullptr);
        request->reader->deleteLater();
    }
    if (request->socket)
        disconnect(request->socket, nullptr, request, nullptr);
    CommunicationOutputDelegate* writer = request->writer;
    if (writer)
        writer->setMessageDelegate(nullptr);
    QPointer<QSslSocket> socket = request->socket;
    if (socket) {
        socket->setParent(this);
        if (writer)
            writer->setParent(this);
        closeSocketAfterWriting(socket, writer);
    } else if (writer) {
        writer->deleteLater();
    }
    request->reader = nullptr;
    request->writer = nullptr;
    request->deleteLater();
    if (id == m_chosenPairingRequest) {
        m_chosenPairingRequest = 0;
        endPairingWindow(QStringLiteral("busy_pairing"));
    } else if (wasAsked) {
        showPairingRequests();
    }
}

QList<QVariantMap> SyncBonjourService::pairingRequests() const
{
    QList<QVariantMap> list;
    for (const auto& request : m_pairingRequests) {
        if (request->asked)
            list.append({{QStringLiteral("id"), request->id},
                         {QStringLiteral("deviceName"), request->deviceName},
                         {QStringLiteral("address"), request->address}});
    }
    return list;
}

void SyncBonjourService::showPairingRequests()
{
    if (!m_pairingAllowed || m_chosenPairingRequest != 0)
        return;
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        QPointer<SyncBonjourService> self(this);
        organizer->showPairingRequests(pairingRequests(), m_pairingAsksInWindow, [self](int id) {
            if (self)
                self->choosePairingRequest(id);
        });
    }
}

void SyncBonjourService::pairingRequestMessage(int id, const QVariantMap& message)
{
    PairingRequest* request = pairingRequest(id);
    if (!request)
        return;
    const QString type = message.value(kType).toString();
    const bool chosen = id == m_chosenPairingRequest;
    if (type == QLatin1String("pair_request") && !request->asked) {
        if (m_pairingAllowed) {
            ++m_pairingAsksInWindow;
            showPairingRequests();
        }
        if (!countPairingAsk(request->address)) {
            refusePairingRequest(id, QStringLiteral("too_many_requests"));
            return;
        }
        pairingRequestAsked(id, message);
    } else if (type == QLatin1String("pair_reveal") && chosen && !request->commitment.isEmpty() && request->theirNonce.isEmpty()) {
        pairingRevealed(id, message);
    } else if (type == QLatin1String("pair_confirm") && chosen && !request->theirNonce.isEmpty() && !request->confirm) {
        request->confirm = message;
        finishAnsweredPairing(id);
    } else if (type == QLatin1String("query_get_device_infos")) {
        // A computer that is not paired learns only what the network shows anyway.
        const QVariantMap all = getDeviceInfoDict();
        sendOnPairingRequest(request, {{kType, QStringLiteral("device_info_type")},
                                       {QStringLiteral("device_Infos"), QVariantMap{{QStringLiteral("deviceName"), all.value(QStringLiteral("deviceName"))},
                                                                                    {QStringLiteral("deviceType"), all.value(QStringLiteral("deviceType"))}}}});
    } else if (type == QLatin1String("request_sync_start")) {
        sendOnPairingRequest(request, {{kType, QStringLiteral("sync_start_denied")}, {QStringLiteral("reason"), QStringLiteral("not_paired")}});
    } else {
        // Anything else is not what a computer asking to pair says.
        dropPairingRequest(id);
    }
}

void SyncBonjourService::pairingRequestAsked(int id, const QVariantMap& message)
{
    PairingRequest* request = pairingRequest(id);
    if (!request)
        return;
    if (!m_pairingAllowed) {
        refusePairingRequest(id, QStringLiteral("not_allowed"));
        return;
    }
    // One request per address, and none once the user compares a code. The list is bounded by the
    // places for connections.
    for (const auto& other : m_pairingRequests) {
        if (other->asked && other->address == request->address) {
            // Nobody is pairing yet: what stands in the way is another request from that address.
            refusePairingRequest(id, QStringLiteral("too_many_requests"));
            return;
        }
    }
    if (m_chosenPairingRequest != 0) {
        refusePairingRequest(id, QStringLiteral("busy_pairing"));
        return;
    }
    request->deviceName = shownPeerName(message.value(QStringLiteral("deviceName")));
    if (request->deviceName.isEmpty())
        request->deviceName = SyncFraming::localizedSyncText(QStringLiteral("_SYNC_UNKNOWN_DEVICE"));
    request->deviceID = message.value(QStringLiteral("deviceID")).toString();
    if (m_pairings->isPinnedWithOtherCertificate(request->deviceID, request->fingerprint)) {
        warnAboutOtherCertificate(request->deviceID, request->deviceName);
        refusePairingRequest(id, QStringLiteral("other_certificate"));
        return;
    }
    request->commitment = pairingValue(message.value(QStringLiteral("commitment")));
    if (request->commitment.isEmpty()) {
        refusePairingRequest(id, QStringLiteral("code_mismatch"));
        return;
    }
    request->asked = true;
    if (m_pairingListingsByAddress.contains(request->address) || m_pairingListingsByAddress.size() < MaximumCountedListingAddresses)
        ++m_pairingListingsByAddress[request->address];
    request->silence.start(int(s_pairingRequestSeconds * 1000.0));
    showPairingRequests();
}

// The user picked the computer to pair with: only now does it get this side's value. Every other
// request is told that this computer is busy pairing.
void SyncBonjourService::choosePairingRequest(int id)
{
    PairingRequest* request = pairingRequest(id);
    if (!request || !request->asked || !m_pairingAllowed || m_chosenPairingRequest != 0)
        return;
    request->ourNonce = SyncDeviceIdentity::newPairingNonce();
    if (request->ourNonce.isEmpty()) {
        refusePairingRequest(id, QStringLiteral("code_mismatch"));
        return;
    }
    m_chosenPairingRequest = id;
    // The other computer reveals its value as soon as it has ours; one that does not in time gives the
    // window back to the user (the code comparison after it is limited by the window's own time).
    request->silence.start(int(s_pairingRevealSeconds * 1000.0));
    std::vector<int> others;
    for (const auto& other : m_pairingRequests) {
        if (other->id != id)
            others.push_back(other->id);
    }
    for (const int other : others)
        refusePairingRequest(other, QStringLiteral("busy_pairing"));
    sendOnPairingRequest(request, {{kType, QStringLiteral("pair_code_shown")}, {QStringLiteral("nonce"), pairingValueText(request->ourNonce)}});
}

// The starting side's value must be the one it committed to before it saw ours; only then is there a
// code to show.
void SyncBonjourService::pairingRevealed(int id, const QVariantMap& message)
{
    PairingRequest* request = pairingRequest(id);
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    if (!request)
        return;
    const QByteArray nonce = pairingValue(message.value(QStringLiteral("nonce")));
    if (!organizer || nonce.isEmpty() || SyncDeviceIdentity::pairingCommitment(request->fingerprint, nonce) != request->commitment) {
        refusePairingRequest(id, QStringLiteral("code_mismatch"));
        return;
    }
    request->theirNonce = nonce;
    request->commitment.clear();
    request->silence.stop();
    QPointer<SyncBonjourService> self(this);
    organizer->askUserToConfirmPairing(requestPairingCode(*request), request->deviceName, true, [self, id](bool confirmed) {
        if (self)
            self->answeringUserAnswered(id, confirmed);
    });
}

void SyncBonjourService::pairingNotRevealed(int id)
{
    // Not a pairing that ends: the window stays open and lists whoever asks next.
    m_chosenPairingRequest = 0;
    refusePairingRequest(id, QStringLiteral("timeout"));
}

QString SyncBonjourService::requestPairingCode(const PairingRequest& request) const
{
    return SyncDeviceIdentity::pairingCode(request.fingerprint, fingerprint(), request.theirNonce, request.ourNonce);
}

void SyncBonjourService::answeringUserAnswered(int id, bool confirmed)
{
    PairingRequest* request = pairingRequest(id);
    if (!request || id != m_chosenPairingRequest)
        return;
    if (!confirmed) {
        refusePairingRequest(id, QStringLiteral("refused"));
        return;
    }
    request->userConfirmed = true;
    finishAnsweredPairing(id);
}

// Pins the other computer once both users confirmed the same code: this one in the window, the
// other one by sending its confirmation. Its connection then becomes the service's one, for the
// synchronisation that follows.
void SyncBonjourService::finishAnsweredPairing(int id)
{
    PairingRequest* request = pairingRequest(id);
    if (!request || !request->userConfirmed || !request->confirm)
        return;
    const QVariantMap message = *request->confirm;
    const QString deviceID = message.value(QStringLiteral("deviceID")).toString();
    if (message.value(QStringLiteral("code")).toString() != requestPairingCode(*request) || deviceID.isEmpty()) {
        refusePairingRequest(id, QStringLiteral("code_mismatch"));
        return;
    }
    switch (m_pairings->pin(request->fingerprint, deviceID, shownPeerName(message.value(QStringLiteral("deviceName"))))) {
    case SyncPairings::PinResult::OtherCertificate:
        warnAboutOtherCertificate(deviceID, request->deviceName);
        refusePairingRequest(id, QStringLiteral("other_certificate"));
        return;
    case SyncPairings::PinResult::NotSaved:
        refusePairingRequest(id, QStringLiteral("not_saved"));
        return;
    case SyncPairings::PinResult::Pinned:
        break;
    }
    const QVariantMap info = getDeviceInfoDict();
    sendOnPairingRequest(request, {{kType, QStringLiteral("pair_result")},
                                   {QStringLiteral("accepted"), true},
                                   {QStringLiteral("deviceID"), info.value(QStringLiteral("deviceID"))},
                                   {QStringLiteral("deviceName"), info.value(QStringLiteral("deviceName"))}});
    if (m_socket && isConnectionIdleAndUnpaired()) {
        // A computer just paired is not kept waiting by one that is not paired and says nothing.
        if (m_actualDeviceInfoRequestNetService && !m_deviceInfoQueue.contains(m_actualDeviceInfoRequestNetService))
            m_deviceInfoQueue.append(m_actualDeviceInfoRequestNetService);
        closeConnection();
    }
    if (m_socket) {
        // Paired, but another computer holds the connection now: this one comes again later.
        dropPairingRequest(id);
    } else {
        adoptPairingRequest(id);
    }
    endPairingWindow(QStringLiteral("busy_pairing"));
}

void SyncBonjourService::adoptPairingRequest(int id)
{
    const auto it = std::find_if(m_pairingRequests.begin(), m_pairingRequests.end(),
                                 [id](const auto& request) { return request->id == id; });
    if (it == m_pairingRequests.end())
        return;
    PairingRequest* request = it->release();
    m_pairingRequests.erase(it);
    if (id == m_chosenPairingRequest)
        m_chosenPairingRequest = 0;
    request->silence.stop();
    QSslSocket* socket = request->socket;
    disconnect(socket, nullptr, request, nullptr);
    socket->setParent(this);
    request->reader->setParent(this);
    request->writer->setParent(this);
    m_socket = socket;
    m_reader = request->reader;
    m_writer = request->writer;
    m_reader->setMessageDelegate(this);
    m_writer->setMessageDelegate(this);
    m_peerFingerprint = request->fingerprint;
    request->reader = nullptr;
    request->writer = nullptr;
    request->deleteLater();
    connectSocketEnds(socket);
    m_idleTimer.start(int(s_idleSeconds * 1000.0));
    trustPinnedPeer();
}

QString SyncBonjourService::otherCertificateWarning(const QString& deviceID, const QString& claimedName) const
{
    const QString claimed = claimedName.isEmpty() ? m_currentAddressForStreams : claimedName;
    const std::optional<SyncPairings::Peer> known = m_pairings->peerForDevice(deviceID);
    const QString pairedName = known ? known->deviceName : deviceID;
    return Format::stringWithFormat(SyncFraming::localizedSyncText(QStringLiteral("_SYNC_PAIRING_OTHER_CERTIFICATE")),
                                    QVariantList{claimed, pairedName});
}

void SyncBonjourService::warnAboutOtherCertificate(const QString& deviceID, const QString& claimedName)
{
    const QString text = otherCertificateWarning(deviceID, claimedName);
    qWarning().noquote() << text;
    if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer()) {
        QPointer<SyncBonjourService> self(this);
        organizer->showPairingWarning(text, [self, deviceID] {
            if (self && self->m_pairings)
                self->m_pairings->removeDevice(deviceID);
        });
    }
}

void SyncBonjourService::pairingCodeShown(const QVariantMap& message)
{
    SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer();
    if (m_pairingAsked) {
        closeConnection();
        return;
    }
    m_pairingAsked = true;
    m_pairingPeerNonce = pairingValue(message.value(QStringLiteral("nonce")));
    if (!organizer || m_pairingPeerNonce.isEmpty() || m_pairingNonce.isEmpty()) {
        pairingFailed(QString());
        return;
    }
    sendSyncMessage({{kType, QStringLiteral("pair_reveal")}, {QStringLiteral("nonce"), pairingValueText(m_pairingNonce)}}, false);
    // One pairing window at a time: starting a pairing here ends this computer's own offer.
    if (m_pairingAllowed)
        endPairingWindow(QStringLiteral("busy_pairing"));
    m_pairingShown = true;
    QPointer<SyncBonjourService> self(this);
    QPointer<QSslSocket> socket(m_socket);
    organizer->askUserToConfirmPairing(pairingCode(), m_currentAddressForStreams, false, [self, socket](bool confirmed) {
        if (!self || !socket || socket != self->m_socket || self->m_pairingConfirmSent)
            return;
        if (!confirmed) {
            self->sendSyncMessage({{kType, QStringLiteral("pair_result")},
                                   {QStringLiteral("accepted"), false},
                                   {QStringLiteral("reason"), QStringLiteral("canceled")}},
                                  false);
            self->pairingFailed(QStringLiteral("canceled"));
            return;
        }
        self->m_pairingConfirmSent = true;
        const QVariantMap info = self->getDeviceInfoDict();
        self->sendSyncMessage({{kType, QStringLiteral("pair_confirm")},
                               {QStringLiteral("code"), self->pairingCode()},
                               {QStringLiteral("deviceID"), info.value(QStringLiteral("deviceID"))},
                               {QStringLiteral("deviceName"), info.value(QStringLiteral("deviceName"))}},
                              false);
    });
}

void SyncBonjourService::pairingResultArrived(const QVariantMap& message)
{
    const QString deviceID = message.value(QStringLiteral("deviceID")).toString();
    if (!message.value(QStringLiteral("accepted")).toBool()) {
        pairingFailed(message.value(QStringLiteral("reason")).toString());
        return;
    }
    // Accepted counts only after this user confirmed the code.
    if (!m_pairingConfirmSent || deviceID.isEmpty()) {
        pairingFailed(QString());
        return;
    }
    m_pairingPeerName = shownPeerName(message.value(QStringLiteral("deviceName")));
    switch (m_pairings->pin(m_peerFingerprint, deviceID, m_pairingPeerName)) {
    case SyncPairings::PinResult::OtherCertificate:
        // The warning says why, and offers what the user can do; the run ends without "cancelled".
        warnAboutOtherCertificate(deviceID, m_pairingPeerName);
        pairingFailed(QStringLiteral("refused_here"));
        return;
    case SyncPairings::PinResult::NotSaved:
        pairingFailed(QString());
        return;
    case SyncPairings::PinResult::Pinned:
        break;
    }
    trustPinnedPeer();
    closeStartingPairingWindow();
    flushHeldMessages();
}

void SyncBonjourService::closeStartingPairingWindow()
{
    const bool shown = m_pairingAsked && m_pairingShown;
    m_pairingAsked = false;
    m_pairingConfirmSent = false;
    if (shown) {
        m_pairingShown = false;
        if (SyncOrganizer* organizer = SyncOrganizer::getSyncOrganizer())
            organizer->pairingEnded();
    }
}

void SyncBonjourService::pairingFailed(const QString& reason)
{
    m_heldMessages.clear();
    closeStartingPairingWindow();
    if (reason == QLatin1String("canceled")) {
        stopSyncModeWithoutError();
        return;
    }
    // This side refused and has told its user why already.
    if (reason == QLatin1String("refused_here")) {
        stopSyncModeWithError(QString());
        return;
    }
    const QString partner = m_currentAddressForStreams.isEmpty() ? SyncFraming::localizedSyncText(QStringLiteral("_SYNC_UNKNOWN_DEVICE"))
                                                                 : m_currentAddressForStreams;
    const QString key = reason == QLatin1String("not_allowed")         ? QStringLiteral("_SYNC_ERROR_PAIRING_NOT_ALLOWED")
                        : reason == QLatin1String("refused")           ? QStringLiteral("_SYNC_ERROR_PAIRING_REFUSED")
                        : reason == QLatin1String("timeout")           ? QStringLiteral("_SYNC_ERROR_PAIRING_TIMEOUT")
                        : reason == QLatin1String("other_certificate") ? QStringLiteral("_SYNC_ERROR_PAIRING_KNOWN_ELSEWHERE")
                        : reason == QLatin1String("busy_pairing")      ? QStringLiteral("_SYNC_ERROR_PAIRING_BUSY")
                        : reason == QLatin1String("too_many_requests") ? QStringLiteral("_SYNC_ERROR_PAIRING_TOO_MANY")
                        : reason == QLatin1String("too_many_asking")   ? QStringLiteral("_SYNC_ERROR_PAIRING_CROWDED")
                                                                       : QStringLiteral("_SYNC_ERROR_PAIRING_FAILED");
    stopSyncModeWithError(Format::stringWithFormat(SyncFraming::localizedSyncText(key), QVariantList{partner, partner}));
}

void SyncBonjourService::handlePairingMessage(const QString& type, const QVariantMap& message)
{
    const bool outgoing = isOutgoing();
    if (type == QLatin1String("pair_request") && !outgoing) {
        pairingRequested(message);
    } else if (type == QLatin1String("pair_code_shown") && outgoing) {
        pairingCodeShown(message);
    } else if (type == QLatin1String("pair_result") && outgoing) {
        // A refusal may come before any code was shown (no pairing window open there).
        pairingResultArrived(message);
    } else {
        closeConnection();
    }
}

void SyncBonjourService::handleIncomingMessage(const QVariantMap& message)
{
    if (m_socket)
        m_idleTimer.start(int(s_idleSeconds * 1000.0));
    const QString type = message.value(kType).toString();
    if (!m_peerTrusted && !allowedFromUnpairedPeer(type)) {
        closeConnection();
        return;
    }
    if (type.startsWith(QLatin1String("pair_"))) {
        handlePairingMessage(type, message);
    } else if (type == QLatin1String("query_get_device_infos")) {
        sendSyncMessage({{kType, QStringLiteral("device_info_type")}, {QStringLiteral("device_Infos"), deviceInfoForPeer()}}, false);
    } else if (type == QLatin1String("device_info_type")) {
        handelDeviceInfoDict(message);
        closeConnection();
    } else if (type == QLatin1String("status_busy")) {
        handelDeviceInfoDict(message);
        // Turned away when starting a synchronisation: say so, rather than "cancelled".
        if (m_inSyncModus && isOutgoing()) {
            const QString partner = m_currentAddressForStreams.isEmpty()
                                        ? SyncFraming::localizedSyncText(QStringLiteral("_SYNC_UNKNOWN_DEVICE"))
                                        : m_currentAddressForStreams;
            m_heldMessages.clear();
            stopSyncModeWithError(Format::stringWithFormat(SyncFraming::localizedSyncText(QStringLiteral("_SYNC_ERROR_PARTNER_BUSY")),
                                                           QVariantList{partner}));
        }
    } else if (type == QLatin1String("request_sync_start")) {
        requestSyncStart(message);
    } else if (m_inSyncModus && m_syncMediator) {
        QVariantMap forwarded = message;
        // The peer's device ID is the one it was paired with, whatever it claims.
        if (type == QLatin1String("sync_start_accepted") && m_peer) {
            QVariantMap content = forwarded.value(QStringLiteral("contentDict")).toMap();
            content.insert(QStringLiteral("deviceID"), m_peer->deviceID);
            forwarded.insert(QStringLiteral("contentDict"), content);
        }
        const std::shared_ptr<SyncDatabaseMediator> mediator = m_syncMediator;
        mediator->receiveMessage(forwarded);
    }
}

void SyncBonjourService::requestSyncStart(const QVariantMap& message)
{
    if (!m_peerTrusted) {
        sendSyncMessage({{kType, QStringLiteral("sync_start_denied")}, {QStringLiteral("reason"), QStringLiteral("not_paired")}}, false);
        return;
    }
    if (m_inSyncModus) {
        sendSyncMessage({{kType, QStringLiteral("sync_start_denied")}, {QStringLiteral("reason"), QStringLiteral("sync_in_progress")}}, false);
        return;
    }
    auto mediator = std::make_shared<SyncDatabaseMediator>();
    if (mediator->startSyncFromClientSyncService(this))
        mediator->receiveMessage(message);
    else
        sendSyncMessage({{kType, QStringLiteral("sync_start_denied")},
                         {QStringLiteral("reason"), QStringLiteral("client_mediator_failed_to_start")}},
                        false);
}

void SyncBonjourService::handleIncomingFile(const QString& path)
{
    if (m_inSyncModus && m_syncMediator && m_peerTrusted) {
        const std::shared_ptr<SyncDatabaseMediator> mediator = m_syncMediator;
        mediator->handleIncomingFile(path);
    } else {
        QFile::remove(path);
    }
}

void SyncBonjourService::incomingFileIsStillInProgress(float fraction)
{
    if (m_syncMediator) {
        m_syncMediator->networkIsStillActive();
        m_syncMediator->setIncomingFileProgress(fraction);
    }
}

void SyncBonjourService::outgoingFileIsStillInProgress(float fraction)
{
    incomingFileIsStillInProgress(fraction);
}

void SyncBonjourService::outgoingFileCouldNotBeSent(const QString& path, const QString& reason)
{
    qWarning().noquote() << "Sync file not sent:" << reason;
    if (m_syncMediator) {
        const std::shared_ptr<SyncDatabaseMediator> mediator = m_syncMediator;
        mediator->outgoingFileCouldNotBeSent(path);
    }
}

bool SyncBonjourService::startSyncModeWithMediator(const std::shared_ptr<SyncDatabaseMediator>& mediator)
{
    if (!mediator || m_inSyncModus)
        return false;
    m_syncMediator = mediator;
    m_inSyncModus = true;
    return true;
}

void SyncBonjourService::stopSyncMode(bool successfully)
{
    m_inSyncModus = false;
    m_heldMessages.clear();
    closeConnection();
    if (std::shared_ptr<SyncDatabaseMediator> mediator = std::move(m_syncMediator)) {
        m_syncMediator.reset();
        if (successfully)
            mediator->syncStoppedSuccesfullyFromService();
        else
            mediator->syncCanceledFromService();
    }
}

void SyncBonjourService::stopSyncModeWithError(const QString& errorText)
{
    if (!errorText.isEmpty() && m_syncMediator) {
        const std::shared_ptr<SyncDatabaseMediator> mediator = m_syncMediator;
        mediator->displayErrorInGUI(errorText);
    }
    stopSyncMode(true);
}

void SyncBonjourService::stopSyncModeWithoutError()
{
    stopSyncMode(false);
}

bool SyncBonjourService::sendSyncMessage(const QVariantMap& message, bool synchronous)
{
    if (!m_writer || message.isEmpty())
        return false;
    const bool ready = m_socket && m_socket->isEncrypted();
    const QString type = message.value(kType).toString();
    // A conversation's messages wait until the peer is paired and trusted.
    if ((!ready || !m_peerTrusted) && !allowedFromUnpairedPeer(type) ) {
        m_heldMessages.append(message);
        return true;
    }
    if (type == QLatin1String("request_sync_start") && (!ready || !m_peerTrusted)) {
        m_heldMessages.append(message);
        if (ready && !m_peerTrusted)
            sendPairRequest();
        return true;
    }
    m_writer->sendDict(message, synchronous, 0);
    return true;
}

bool SyncBonjourService::sendFile(const QString& path)
{
    if (!m_writer || path.isEmpty() || !m_peerTrusted)
        return false;
    m_writer->sendFile(path);
    return true;
}

void SyncBonjourService::closeConnection()
{
    m_idleTimer.stop();
    m_currentAddressForStreams.clear();
    QPointer<QSslSocket> socket = m_socket;
    m_socket = nullptr;
    m_peerTrusted = false;
    m_peer.reset();
    if (m_reader) {
        m_reader->setMessageDelegate(nullptr);
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    CommunicationOutputDelegate* writer = m_writer;
    m_writer = nullptr;
    if (writer)
        writer->setMessageDelegate(nullptr);
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        closeSocketAfterWriting(socket, writer);
    } else if (writer) {
        writer->deleteLater();
    }
    closeStartingPairingWindow();
    if (m_actualDeviceInfoRequestNetService) {
        m_actualDeviceInfoRequestNetService.reset();
        m_lastQueryTime.invalidate();
    }
    if (m_browsing)
        QTimer::singleShot(0, this, &SyncBonjourService::askForNextDeviceInfo);
}
