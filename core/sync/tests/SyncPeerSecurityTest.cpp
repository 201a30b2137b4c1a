/*
 * Runs the sync service against peers that speak its protocol by hand over TLS on loopback, and
 * checks what unpaired, paired and odd computers get from it. Tests write records into a temporary
 * discovery folder or connect straight to the service's port, send message maps and read the
 * answers a FakePeer has collected. The peers, timers and the pretended user move on only while
 * waitFor runs the event loop; the relay test also starts two processes. Pairings and service
 * timings are shared state, which the base fixture sets before and resets after a test. The
 * fixtures build on one another: plain peers, then an organizer with a user, then crowds of
 * askers.
 */
#include "sync/CommunicationInputDelegate.h"
#include "sync/CommunicationMessageDelegate.h"
#include "sync/CommunicationOutputDelegate.h"
#include "sync/SyncBonjourService.h"
#include "sync/SyncDatabasesOrganizerMac.h"
#include "sync/SyncDeviceIdentity.h"
#include "sync/SyncOrganizer.h"
#include "sync/SyncFraming.h"

#include "VTDevice.h"
#include "model/CoreDataPackageController.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Runs the event loop in turns of at most 20 ms until done() holds or the time is up. done() is
// asked once more for the result, so a condition that came true in the last turn still counts; it
// must bear being asked again after it first held. With a condition that stays false this is a
// pause in which events go on.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A certificate of another computer. Each identity is made like ours and its file moved out of the way,
// so that the service under test makes its own.
SyncDeviceIdentity otherComputer()
{
    MemorySecretStore keyring;
    std::optional<SyncDeviceIdentity> identity = SyncDeviceIdentity::loadOrCreate(keyring);
    EXPECT_TRUE(identity.has_value());
    QFile::remove(QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncCertificate.pem")));
    // The function returns a value, so it cannot use ASSERT. Without an identity the expectation
    // above has already failed the test, and the empty one only keeps the optional from being
    // dereferenced.
    return identity ? *identity : SyncDeviceIdentity();
}

// One TLS set-up for the hand-made clients and servers alike; the identity passed in is all that
// tells the paired laptop from a stranger.
QSslConfiguration tlsFor(const SyncDeviceIdentity& identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.privateKey);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Asks the other side for its certificate without insisting that it verifies. A server has to
    // ask, or it would not see the client's certificate; insisting would fail on the self-signed
    // ones used here.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    return configuration;
}

// The same certificate with one byte of its serial number changed: its key still matches, its
// signature no longer does.
SyncDeviceIdentity withBrokenSignature(SyncDeviceIdentity identity)
{
    QByteArray der = identity.certificate.toDer();
    const qsizetype at = der.indexOf(QByteArray("\xA0\x03\x02\x01\x02\x02", 6)); // version 3, then the serial
    // The pattern is six bytes long, so der[at + 6] is the length of the serial and at + 6 +
    // length its last byte: with a length of 20 that is der[at + 26]. Flipping one bit there
    // leaves the lengths alone, so the result still parses. If the pattern is not found the
    // certificate stays as it was, and the test's check for a bad signature fails.
    if (at >= 0)
        der[at + 6 + quint8(der.at(at + 6))] ^= 0x01;
    // The identity came in by value, so the caller keeps the good certificate.
    identity.certificate = QSslCertificate(der, QSsl::Der);
    return identity;
}

// What this process holds in memory now, in megabytes.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Where the file cannot be read the result is 0 before and after, so a growth computed from
    // two calls is 0 too.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: a line with 51200 kB becomes "51200 kB" once the
        // label and the blanks are cut, its first word is 51200, and divided by 1024 that is 50.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Looks in the running program for the start-up functions of the address and the thread sanitizer.
// Either one being there makes the memory test allow more growth, since a sanitizer's own
// bookkeeping counts as memory of the process.
bool underSanitizer()
{
    return dlsym(RTLD_DEFAULT, "__asan_init") || dlsym(RTLD_DEFAULT, "__tsan_init");
}

// Collects the log lines that contain a text, while it lives.
class LogCapture
{
public:
    // Qt takes a plain function as message handler, so the lambda captures nothing and finds its
    // object through s_capture. For that reason only one LogCapture may live at a time. Messages
    // are passed on to the earlier handler whether they match or not, so the test output stays
    // complete.
    explicit LogCapture(QString text) : m_text(std::move(text))
    {
        s_capture = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (s_capture && message.contains(s_capture->m_text))
                s_capture->lines << message;
            if (s_capture && s_capture->m_previous)
                s_capture->m_previous(type, context, message);
        });
    }
    ~LogCapture()
    {
        // Puts the earlier handler back before the pointer is cleared, so that on this thread no
        // message meets the lambda without its object.
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
    }
    QStringList lines;

private:
    static inline LogCapture* s_capture = nullptr;
    QString m_text;
    QtMessageHandler m_previous = nullptr;
};

void ignoreSelfSigned(QSslSocket* socket)
{
    // ignoreSslErrors() has to be called while the signal is being delivered, so this must stay a
    // direct connection, made before the handshake starts. The socket is both sender and context,
    // so the connection ends with it.
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
}

// Another program on the network speaking the framing by hand: whatever it says, it says with its
// own certificate.
class FakePeer : public CommunicationMessageDelegate
{
public:
    // Takes over the socket, connected or not. Bytes that arrive go through m_reader, which hands
    // messages back to this object as its delegate; m_writer frames what send() and sendFile() are
    // given onto the same socket.
    explicit FakePeer(QSslSocket* socket) : m_socket(socket), m_writer(socket)
    {
        m_reader.setMessageDelegate(this);
        QObject::connect(socket, &QIODevice::readyRead, &m_reader, [this] { m_reader.readBytesFromStream(m_socket.get()); });
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_reader, [this] { closed = true; });
    }
    // `from`: another loopback address, as another computer would have.
    static std::unique_ptr<FakePeer> connectTo(const SyncDeviceIdentity& identity, quint16 port, const QString& from = {})
    {
        auto* socket = new QSslSocket;
        // The source address must be bound before connecting. On Linux the whole 127 block is
        // loopback, so one process can appear as many computers to a service that counts by
        // address.
        if (!from.isEmpty())
            socket->bind(QHostAddress(from));
        socket->setSslConfiguration(tlsFor(identity));
        ignoreSelfSigned(socket);
        // Wrapped before the connection begins, so the reader and the disconnect handler are in
        // place for the first byte or an early refusal.
        auto peer = std::make_unique<FakePeer>(socket);
        // Returns at once; connecting and the handshake happen later in the event loop. QSslSocket
        // queues what is written before the connection is encrypted, so a test may send right away
        // without waitEncrypted().
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        return peer;
    }
    ~FakePeer() override { m_writer.setOutputDevice(nullptr); }

    void send(const QVariantMap& message) { m_writer.sendDict(message); }
    [[nodiscard]] QByteArray peerFingerprint() const { return SyncDeviceIdentity::fingerprintOf(m_socket->peerCertificate()); }
    void sendFile(const QString& path) { m_writer.sendFile(path); }
    // Also stops waiting when the connection closes, so a refused handshake gives false at once
    // instead of using up the whole guard time.
    bool waitEncrypted() { return waitFor([this] { return m_socket->isEncrypted() || closed; }, TestSupport::HangGuardMs) && !closed; }
    // The next message of that type, or an empty one when none came in time.
    QVariantMap waitForMessage(const QString& type, int ms = TestSupport::HangGuardMs)
    {
        // Searches everything received so far, so a message that came before the call is found at
        // once, and of several with the same type the latest one is returned. The list is searched
        // before closed is looked at, so an answer that arrived just before the connection ended
        // is not lost.
        QVariantMap found;
        waitFor([&] {
            for (const QVariantMap& m : received)
                if (m.value(QStringLiteral("type")).toString() == type)
                    found = m;
            return !found.isEmpty() || closed;
        }, ms);
        return found;
    }
    bool waitClosed(int ms = TestSupport::HangGuardMs) { return waitFor([this] { return closed; }, ms); }
    [[nodiscard]] bool isOpen() const { return m_socket->isEncrypted() && !closed; }

    void handleIncomingMessage(const QVariantMap& message) override
    {
        // Recorded before answer runs, so received is already complete when a scripted reply looks
        // at it.
        received << message;
        if (answer)
            answer(message, *this);
    }
    void handleIncomingFile(const QString&) override {}
    // Whichever way the reader asks for an end, the peer counts as closed from then on. The socket
    // itself is left alone, and closed is not set back, so a new connection needs a new FakePeer.
    void closeConnection() override { closed = true; }
    void stopSyncModeWithError(const QString&) override { closed = true; }
    void stopSyncModeWithoutError() override { closed = true; }

    QList<QVariantMap> received;
    bool closed = false;
    QByteArray nonce; // the value it committed to when it asked to pair
    QString code;     // the pairing code this program derived, once it could

    // A scripted reply, run for each incoming message once it is recorded. FakeComputer and Relay
    // set it; for the plain peers of the tests it stays empty.
    std::function<void(const QVariantMap&, FakePeer&)> answer;

private:
    // Declared before the reader and the writer and so destroyed after them, since both work on it
    // through a plain pointer. m_reader is also the context of the socket's connections: they are
    // cut when it goes, so a disconnect signalled while the socket is destroyed no longer reaches
    // this object.
    std::unique_ptr<QSslSocket> m_socket;
    CommunicationInputDelegate m_reader;
    CommunicationOutputDelegate m_writer;
};

// Another computer's sync service: it answers device queries with what the test makes it claim.
class FakeComputer
{
public:
    // Listens with the given certificate and answers device queries with the claims exactly as
    // given, true or not; other message types get no answer. It must be kept alive, with the event
    // loop running, until the service under test has asked it.
    FakeComputer(const SyncDeviceIdentity& identity, QVariantMap claims) : m_claims(std::move(claims))
    {
        m_server.setSslConfiguration(tlsFor(identity));
        QObject::connect(&m_server, &QSslServer::sslErrors, &m_server,
                         [](QSslSocket* socket, const QList<QSslError>&) { socket->ignoreSslErrors(); });
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                // The server is the parent of the sockets it hands out and would delete them. From
                // here FakePeer is the owner, so the parent is cleared.
                socket->setParent(nullptr);
                auto peer = std::make_unique<FakePeer>(socket);
                peer->answer = [this](const QVariantMap& message, FakePeer& to) {
                    if (message.value(QStringLiteral("type")) == QStringLiteral("query_get_device_infos"))
                        to.send({{QStringLiteral("type"), QStringLiteral("device_info_type")}, {QStringLiteral("device_Infos"), m_claims}});
                };
                m_connections.push_back(std::move(peer));
            }
        });
        // Port 0 lets the system pick a free one, which port() reports. Tests put that number into
        // the discovery record.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    QVariantMap m_claims;
    QSslServer m_server;
    // Holds each connection until this object goes, closed ones included. Declared after the
    // server, so the connections go first.
    std::vector<std::unique_ptr<FakePeer>> m_connections;
};

// Gives each test a temporary folder, short query times, a paired laptop and an unpaired stranger,
// each with its own certificate. Two kinds of state reach beyond a test: the pairings file and the
// static settings of the service, so both are put in order at either end.
class PeerSecurity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        // Far below the 5 and 10 that TearDown sets again, so that asking a whole list of
        // computers, one of them mute, does not hold up a test.
        SyncBonjourService::setQueryTimingForTesting(0.05, 1.0);
        m_paired = otherComputer();
        m_stranger = otherComputer();
        // Each test starts with only the laptop paired.
        QFile::remove(pairingsFile());
        // The laptop is paired with this computer; the stranger is not, whatever it claims.
        ASSERT_EQ(SyncPairings().pin(m_paired.fingerprint(), QStringLiteral("laptop-id"), QStringLiteral("Laptop")),
                  SyncPairings::PinResult::Pinned);
    }
    void TearDown() override
    {
        QFile::remove(pairingsFile());
        // These settings are static, so a time that one test shortened would go on into the next.
        // A test that changes another such setting needs it reset here as well.
        SyncBonjourService::setQueryTimingForTesting(5, 10);
        SyncBonjourService::setIdleSecondsForTesting(10);
        SyncBonjourService::setPairingRequestSecondsForTesting(60);
        SyncBonjourService::setPairingRevealSecondsForTesting(15);
        Paths::setTemporaryRootForTesting({});
    }

    QString discoveryFolder() const { return m_dir.filePath(QStringLiteral("discovery")); }
    static QString pairingsFile() { return QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("syncPairings.json")); }

    // Starts the answering half: after startClient() the service has a port that peers can connect
    // to. Tests that look at the list of found computers call startServer() themselves.
    std::unique_ptr<SyncBonjourService> makeService()
    {
        // The service's discovery works on the same folder that announce() writes to, so its own
        // record lies beside those of the pretended computers. Secrets stay in memory, and the
        // listener is bound to loopback.
        auto service = std::make_unique<SyncBonjourService>(std::make_unique<SyncLoopbackDiscovery>(discoveryFolder()),
                                                            std::make_shared<MemorySecretStore>(), QHostAddress::LocalHost);
        EXPECT_TRUE(service->startClient()) << service->identityError().toStdString();
        return service;
    }

    // A service record as another computer's discovery would leave it.
    void announce(const QString& file, const QByteArray& contents)
    {
        // Records may be written before a service exists, so the folder may not be there yet.
        QDir().mkpath(discoveryFolder());
        QFile out(QDir(discoveryFolder()).filePath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
    }
    // Writes a well-formed record for loopback. The port is an int and is not checked, so numbers
    // that cannot be ports, such as 70000, can be announced too.
    void announce(const QString& file, const QString& name, int port)
    {
        const QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                 {QStringLiteral("port"), port}, {QStringLiteral("type"), SyncServiceDiscovery::ServiceType}};
        announce(file, QJsonDocument(record).toJson());
    }

    QTemporaryDir m_dir;
    SyncDeviceIdentity m_paired;
    SyncDeviceIdentity m_stranger;
};

// Lets a test compare the whole set of keys, so that one key too many fails as surely as one too
// few.
QStringList keysOf(const QVariantMap& map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

// Runs the same query for both identities, then follows the stranger through a refused sync start,
// a message out of turn, an unasked confirmation and a file. The device ID sent is the laptop's in
// both cases, so the certificate is the only difference between them.
TEST_F(PeerSecurity, StrangersLearnOnlyNameAndTypeAndCanNeitherSyncNorSendNorPairUnasked)
{
    auto service = makeService();
    struct Case
    {
        const char* name;
        SyncDeviceIdentity identity;
        bool paired;
    };
    // The stranger claims the paired laptop's device ID; only the pinned certificate counts.
    for (const Case& c : {Case{"stranger", m_stranger, false}, Case{"paired laptop", m_paired, true}}) {
        SCOPED_TRACE(c.name);
        auto peer = FakePeer::connectTo(c.identity, service->port());
        ASSERT_TRUE(peer->waitEncrypted());
        peer->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")},
                    {QStringLiteral("deviceID"), QStringLiteral("laptop-id")}});
        const QVariantMap info = peer->waitForMessage(QStringLiteral("device_info_type")).value(QStringLiteral("device_Infos")).toMap();
        if (c.paired) {
            EXPECT_EQ(info.value(QStringLiteral("deviceID")).toString(), VTDevice::getDeviceID());
            continue;
        }
        EXPECT_EQ(keysOf(info), (QStringList{QStringLiteral("deviceName"), QStringLiteral("deviceType")}));

        // The stranger is denied with a reason and stays connected: the message after it still
        // goes out on the same connection, and it is that one which ends it.
        peer->send({{QStringLiteral("type"), QStringLiteral("request_sync_start")},
                    {QStringLiteral("contentDict"), QVariantMap{{QStringLiteral("deviceID"), QStringLiteral("laptop-id")}}}});
        const QVariantMap denied = peer->waitForMessage(QStringLiteral("sync_start_denied"));
        EXPECT_EQ(denied.value(QStringLiteral("reason")).toString(), QStringLiteral("not_paired"));
        EXPECT_FALSE(service->inSyncModus());

        // A conversation message from an unpaired computer ends the connection.
        peer->send({{QStringLiteral("type"), QStringLiteral("sync_start_accepted")}});
        EXPECT_TRUE(peer->waitClosed());
    }

    // Confirming a code that was never shown pins nothing.
    auto pretender = FakePeer::connectTo(m_stranger, service->port());
    ASSERT_TRUE(pretender->waitEncrypted());
    pretender->send({{QStringLiteral("type"), QStringLiteral("pair_confirm")},
                     {QStringLiteral("code"), QStringLiteral("123456")},
                     {QStringLiteral("deviceID"), QStringLiteral("laptop-id")}});
    EXPECT_TRUE(pretender->waitClosed());
    // A new SyncPairings is made for each look, so the check sees what was stored and not what
    // some object remembers.
    EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
    // The laptop's own entry must have survived a stranger claiming the same device ID.
    EXPECT_EQ(SyncPairings().peerForFingerprint(m_paired.fingerprint())->deviceID, QStringLiteral("laptop-id"));

    // A file from a computer that is not paired closes the connection and is stored nowhere.
    auto sender = FakePeer::connectTo(m_stranger, service->port());
    ASSERT_TRUE(sender->waitEncrypted());
    // The source file lies beside the tmp folder, not in it, so the search below cannot take it
    // for a stored copy.
    QFile file(m_dir.filePath(QStringLiteral("payload")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    sender->sendFile(file.fileName());
    EXPECT_TRUE(sender->waitClosed());
    QStringList stored;
    // Looks one level down, in the folders directly under the temporary root.
    for (const QString& folder : QDir(m_dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        stored << QDir(m_dir.filePath(QStringLiteral("tmp/") + folder)).entryList(QDir::Files);
    EXPECT_EQ(stored, QStringList());
}

// Of ten announced records, four belong to computers that can be connected to and stay in the
// list; the six after them are left out for their port, name, type or content. An entry takes its
// name from the announcement and the rest from the computer's own answer, value by value.
TEST_F(PeerSecurity, DeviceListTrustsAnIdentifierOnlyFromItsPinnedCertificateAndSkipsMuteAndMalformedPeers)
{
    // Found in file order: a computer that accepts and never speaks comes first.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    announce(QStringLiteral("a-mute.service"), QStringLiteral("Mute"), mute.serverPort());
    FakeComputer laptop(m_paired, {{QStringLiteral("deviceID"), QStringLiteral("laptop-id")},
                                   {QStringLiteral("deviceModel"), QStringLiteral("Laptop model")}});
    announce(QStringLiteral("b-laptop.service"), QStringLiteral("Laptop"), laptop.port());
    FakeComputer impostor(m_stranger, {{QStringLiteral("deviceID"), QStringLiteral("laptop-id")},
                                       {QStringLiteral("deviceModel"), QStringLiteral("Impostor model")}});
    announce(QStringLiteral("c-impostor.service"), QStringLiteral("Laptop (2)"), impostor.port());
    // Device information of the wrong shapes is ignored value by value.
    FakeComputer odd(m_stranger, {{QStringLiteral("deviceModel"), 42}, {QStringLiteral("deviceType"), QVariantList{1, 2}},
                                  {QStringLiteral("osVersion"), QStringLiteral("Odd OS")}});
    announce(QStringLiteral("d-odd.service"), QStringLiteral("Odd"), odd.port());
    // Announcements no computer could be reached by.
    announce(QStringLiteral("e-garbage.service"), QByteArray("\x01\x02{not json"));
    announce(QStringLiteral("f-port0.service"), QStringLiteral("Port zero"), 0);
    announce(QStringLiteral("g-port.service"), QStringLiteral("Port too large"), 70000);
    // Points at the laptop's working port, so only the empty name can be the reason for leaving it
    // out.
    announce(QStringLiteral("h-noname.service"), QString(), laptop.port());
    announce(QStringLiteral("i-array.service"), QByteArray("[1,2,3]"));
    {
        const QJsonObject record{{QStringLiteral("name"), QStringLiteral("Other kind")}, {QStringLiteral("port"), int(laptop.port())},
                                 {QStringLiteral("type"), QStringLiteral("_other._tcp.")}};
        announce(QStringLiteral("j-type.service"), QJsonDocument(record).toJson());
    }

    auto service = makeService();
    ASSERT_TRUE(service->startServer());
    // Gives an empty map for a name that is not listed. The checks for an absent key would pass on
    // such a map, so the list of names is compared in full before them.
    auto entry = [&service](const QString& name) {
        for (const QVariantMap& e : service->foundServicesArray())
            if (e.value(QStringLiteral("deviceName")).toString() == name)
                return e;
        return QVariantMap();
    };
    // Waits until the three computers that answer have been asked. The odd one is awaited by its
    // osVersion, the one well-formed value it sends; the mute one has no answer to wait for.
    ASSERT_TRUE(waitFor([&] {
        return entry(QStringLiteral("Laptop")).contains(QStringLiteral("deviceModel"))
            && entry(QStringLiteral("Laptop (2)")).contains(QStringLiteral("deviceModel"))
            && entry(QStringLiteral("Odd")).contains(QStringLiteral("osVersion"));
    }, TestSupport::HangGuardMs)) << [&] {
        // Run only when the wait failed: lists the keys and the name of each entry, which shows
        // whose answer did not come.
        std::string all;
        for (const QVariantMap& e : service->foundServicesArray())
            all += QStringList(e.keys()).join(u',').toStdString() + " " + e.value(QStringLiteral("deviceName")).toString().toStdString() + "; ";
        return all;
    }();

    QStringList names;
    for (const QVariantMap& e : service->foundServicesArray())
        names << e.value(QStringLiteral("deviceName")).toString();
    names.sort();
    // Our own service is not among them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Laptop"), QStringLiteral("Laptop (2)"), QStringLiteral("Mute"), QStringLiteral("Odd")}));
    EXPECT_EQ(entry(QStringLiteral("Laptop")).value(QStringLiteral("deviceID")).toString(), QStringLiteral("laptop-id"));
    EXPECT_FALSE(entry(QStringLiteral("Laptop (2)")).contains(QStringLiteral("deviceID")));
    EXPECT_FALSE(entry(QStringLiteral("Mute")).contains(QStringLiteral("deviceID")));
    // A number where text belongs is dropped, not turned into the text "42".
    EXPECT_FALSE(entry(QStringLiteral("Odd")).contains(QStringLiteral("deviceModel")));
    EXPECT_FALSE(entry(QStringLiteral("Odd")).contains(QStringLiteral("deviceType")));
    EXPECT_FALSE(service->hasConnection() && service->isPeerTrusted());
}

// Holds the service's one connection with the paired laptop, then connects twice more, first as a
// stranger and then with the laptop's own certificate.
TEST_F(PeerSecurity, FurtherConnectionsAreAnsweredBusyWithinTwoSeconds)
{
    auto service = makeService();
    // The paired laptop holds the connection (a stranger would give way to it).
    auto first = FakePeer::connectTo(m_paired, service->port());
    ASSERT_TRUE(first->waitEncrypted());
    // The next peers are further ones only when the service already counts this one as its
    // connection, so the test waits for that and not just for the handshake.
    ASSERT_TRUE(waitFor([&] { return service->hasConnection(); }, TestSupport::HangGuardMs));

    // Turned away, a stranger still learns only name and type; the paired laptop its device ID too.
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired ? "paired" : "stranger");
        QElapsedTimer timer;
        timer.start();
        // This peer sends nothing. The busy message, with the device information in it, must come
        // unasked and is followed by the end of the connection.
        auto other = FakePeer::connectTo(paired ? m_paired : m_stranger, service->port());
        const QVariantMap busy = other->waitForMessage(QStringLiteral("status_busy"), TestSupport::HangGuardMs);
        ASSERT_FALSE(busy.isEmpty()) << "nothing after " << timer.elapsed() << " ms";
        const QVariantMap info = busy.value(QStringLiteral("device_Infos")).toMap();
        if (paired) {
            EXPECT_EQ(info.value(QStringLiteral("deviceID")).toString(), VTDevice::getDeviceID());
        } else {
            EXPECT_EQ(keysOf(info), (QStringList{QStringLiteral("deviceName"), QStringLiteral("deviceType")}));
        }
        EXPECT_TRUE(other->waitClosed());
    }
    // The first connection is untouched.
    first->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
    EXPECT_FALSE(first->waitForMessage(QStringLiteral("device_info_type")).isEmpty());
}

TEST_F(PeerSecurity, ACertificateWithABrokenSelfSignatureIsRefusedEvenWhenPinned)
{
    const SyncDeviceIdentity broken = withBrokenSignature(m_paired);
    // A certificate that no longer parses would be refused for that alone, and the test would say
    // nothing about signatures.
    ASSERT_FALSE(broken.certificate.isNull());
    EXPECT_TRUE(SyncDeviceIdentity::hasValidSelfSignature(m_paired.certificate));
    EXPECT_FALSE(SyncDeviceIdentity::hasValidSelfSignature(broken.certificate));
    // Pinned on purpose: with an ordinary stranger's certificate a refusal could be put down to
    // the lack of a pairing. Here the bad signature is the only thing wrong.
    ASSERT_EQ(SyncPairings().pin(broken.fingerprint(), QStringLiteral("broken-id"), QStringLiteral("Broken")),
              SyncPairings::PinResult::Pinned);

    // Asking this computer: no answer, the connection ends.
    auto service = makeService();
    auto peer = FakePeer::connectTo(broken, service->port());
    peer->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
    EXPECT_TRUE(peer->waitClosed());
    // Not even the name and type that a stranger with a sound certificate gets.
    EXPECT_TRUE(peer->received.isEmpty());

    // Asked by this computer: what it claims is not taken (the good computer after it is).
    FakeComputer altered(broken, {{QStringLiteral("deviceID"), QStringLiteral("broken-id")},
                                  {QStringLiteral("deviceModel"), QStringLiteral("Altered model")}});
    // The file name sorts before the laptop's. Once the laptop's model has arrived, this computer
    // has had its turn, so what its entry lacks was refused and is not merely late.
    announce(QStringLiteral("a-altered.service"), QStringLiteral("Altered"), altered.port());
    FakeComputer laptop(m_paired, {{QStringLiteral("deviceID"), QStringLiteral("laptop-id")},
                                   {QStringLiteral("deviceModel"), QStringLiteral("Laptop model")}});
    announce(QStringLiteral("b-laptop.service"), QStringLiteral("Laptop"), laptop.port());
    ASSERT_TRUE(service->startServer());
    auto entry = [&service](const QString& name) {
        for (const QVariantMap& e : service->foundServicesArray())
            if (e.value(QStringLiteral("deviceName")).toString() == name)
                return e;
        return QVariantMap();
    };
    ASSERT_TRUE(waitFor([&] { return entry(QStringLiteral("Laptop")).contains(QStringLiteral("deviceModel")); }, TestSupport::HangGuardMs));
    // It is still listed, because the name comes from the announcement; only the answer it gave
    // over the connection is left out.
    EXPECT_FALSE(entry(QStringLiteral("Altered")).isEmpty());
    EXPECT_FALSE(entry(QStringLiteral("Altered")).contains(QStringLiteral("deviceModel")));
    EXPECT_FALSE(entry(QStringLiteral("Altered")).contains(QStringLiteral("deviceID")));
}

TEST_F(PeerSecurity, ATakenNameBecomesNameTwoAndStaysSo)
{
    const QString name = VTDevice::getDeviceName();
    // The record alone takes the name; the test needs no computer at that port.
    announce(QStringLiteral("other.service"), name, 40000);
    auto service = makeService();
    // The clash is found through discovery while events run, so the name is awaited and not read
    // straight after the start.
    ASSERT_TRUE(waitFor([&] { return service->serviceName() == name + QStringLiteral(" 2"); }, TestSupport::HangGuardMs)) << service->serviceName().toStdString();
    QStringList published;
    // The name in the service and the record on disk need not change at the same moment, so the
    // folder is polled separately. The list is cleared on each pass because the condition runs
    // many times.
    ASSERT_TRUE(waitFor([&] {
        published.clear();
        for (const QString& file : QDir(discoveryFolder()).entryList({QStringLiteral("*.service")})) {
            QFile in(QDir(discoveryFolder()).filePath(file));
            if (in.open(QIODevice::ReadOnly))
                published << QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("name")).toString();
        }
        return published.contains(name + QStringLiteral(" 2"));
    }, TestSupport::HangGuardMs));
    // The one record left under the plain name is the other computer's. A second would be this
    // service's own old record, still there after the renaming.
    EXPECT_EQ(published.count(name), 1);

    // The next start keeps the new name even when the other computer has gone.
    service.reset();
    QFile::remove(QDir(discoveryFolder()).filePath(QStringLiteral("other.service")));
    auto again = makeService();
    // Gives pending events one turn, in which a change back to the plain name could happen, before
    // the name is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(again->serviceName(), name + QStringLiteral(" 2"));
}

// The user at the answering computer, as the service sees it through the organizer.
struct PairingUser : SyncGUIControllerProtocol
{
    // With None the question stays open, so that a time limit or the closing of the window has to
    // decide.
    enum class Answer { Confirm, Refuse, None };
    Answer answer = Answer::None;
    QStringList shownCodes;
    QStringList warnings;
    int offers = 0;
    int ended = 0;
    bool choosesAtOnce = true;
    QList<QVariantMap> shownRequests;
    int askedInAll = 0;
    // The callback of the latest list shown. Tests that clear choosesAtOnce call it themselves
    // with the id of a request.
    std::function<void(int)> chooser;
    std::function<void()> removeOldPairing;

    void pairingAllowed(int, std::function<void()>) override { ++offers; }
    void askUserToConfirmPairing(const QString& code, const QString&, bool answering, std::function<void(bool)> result) override
    {
        // In these tests the service is the computer being asked, so the question must come with
        // the answering flag set.
        EXPECT_TRUE(answering);
        shownCodes << code;
        // Answers 50 ms later from the event loop, as a click would, and not inside the service's
        // own call. The answer is read when the timer fires, so changing it in between changes
        // what the service is told.
        if (answer != Answer::None)
            QTimer::singleShot(50, [result, this] { result(answer == Answer::Confirm); });
    }
    void showPairingRequests(const QList<QVariantMap>& requests, int asked, std::function<void(int)> choose) override
    {
        shownRequests = requests;
        askedInAll = asked;
        chooser = choose;
        // Unless told to wait, the user picks the first computer asking.
        if (choosesAtOnce && !requests.isEmpty()) {
            const int id = requests.first().value(QStringLiteral("id")).toInt();
            // Chosen in a later turn of the event loop, after the service has returned from
            // showing the list. Each new list that is not empty starts such a choice.
            QTimer::singleShot(0, [choose, id] { choose(id); });
        }
    }
    void pairingEnded() override { ++ended; }
    void showPairingWarning(const QString& text, std::function<void()> remove) override
    {
        warnings << text;
        removeOldPairing = std::move(remove);
    }
    void mediatorSyncStart() override {}
    void mediatorSyncCanceled() override {}
    void mediatorSyncFinished() override {}
    void mediatorUpdateDatabases() override {}
    void mediatorDisplayErrorForUser(const QString&) override {}
    void mediatorDisplaySuccessfulSyncForUser(const QString&) override {}
    void mediatorDisplaySyncStatus(const QString&) override {}
    void mediatorDisplayProgress(double) override {}
    void askUserForAcceptOrDenie(const QString&, AnswerCallback result, const QVariantMap&) override { result(false); }
    void displayConflict(const QVariantMap&, SyncConflictSolvedProtocol*) override {}
    void stopDisplayingConflictWithoutSolve() override {}
};

// Puts the service behind an organizer with a pretended user, and adds the asking side of a
// pairing in steps: a request with a commitment, then, once this side has sent its value, the
// reveal and the confirmation. A Stray value makes one of these steps go wrong.
class AnsweringPairing : public PeerSecurity
{
protected:
    void SetUp() override
    {
        PeerSecurity::SetUp();
        m_user = std::make_shared<PairingUser>();
        // The organizer gets a shared pointer to the service and another to the user, and the
        // tests keep their own, so they can steer both while the organizer is at work.
        m_service = std::make_shared<SyncBonjourService>(std::make_unique<SyncLoopbackDiscovery>(discoveryFolder()),
                                                         std::make_shared<MemorySecretStore>(), QHostAddress::LocalHost);
        m_organizer = std::make_unique<SyncOrganizer>(std::make_shared<SyncDatabasesOrganizerMac>(), m_service, m_user);
        // The test has not called startClient(), so making the organizer must have started the
        // service.
        ASSERT_TRUE(m_service->isClientRunning()) << m_service->identityError().toStdString();
    }
    void TearDown() override
    {
        // Taken down from the top: the organizer first, then the service, and last the settings
        // and files the service was running with.
        m_organizer.reset();
        m_service.reset();
        PeerSecurity::TearDown();
    }

    // How a program asking to pair may stray from the exchange.
    enum class Stray { None, WrongCode, RevealsAnotherValue, NoCommitment };

    // A program that knows both certificates asks to pair as the starting computer does: it commits to
    // a value, reveals it once the answering side sent its own, and confirms the code it derives itself.
    std::unique_ptr<FakePeer> pretendToPair(const SyncDeviceIdentity& identity, const QString& requestID, const QString& confirmID,
                                            Stray stray = Stray::None)
    {
        // Runs the whole asking side in one go. With courses that are refused early it returns
        // without having revealed anything, and the caller reads the refusal from the peer.
        auto peer = askToPair(identity, QStringLiteral("Study"), requestID, {}, stray);
        revealAndConfirm(*peer, identity, confirmID, stray);
        return peer;
    }
    std::unique_ptr<FakePeer> askToPair(const SyncDeviceIdentity& identity, const QString& name, const QString& requestID,
                                        const QString& from = {}, Stray stray = Stray::None)
    {
        auto peer = FakePeer::connectTo(identity, m_service->port(), from);
        EXPECT_TRUE(peer->waitEncrypted());
        // A new value for each request. It is kept in the peer because revealAndConfirm() must
        // later send the very one that the commitment was made from.
        peer->nonce = SyncDeviceIdentity::newPairingNonce();
        QVariantMap request{{QStringLiteral("type"), QStringLiteral("pair_request")},
                            {QStringLiteral("deviceName"), name},
                            {QStringLiteral("deviceID"), requestID}};
        // The commitment covers the fingerprint and the value together, so it goes out before this
        // program has seen the other side's value and fixes its own for good.
        if (stray != Stray::NoCommitment)
            request.insert(QStringLiteral("commitment"),
                           QString::fromLatin1(SyncDeviceIdentity::pairingCommitment(identity.fingerprint(), peer->nonce).toHex()));
        peer->send(request);
        return peer;
    }
    // Once this computer sent its value: reveals the committed one and confirms the code.
    void revealAndConfirm(FakePeer& peer, const SyncDeviceIdentity& identity, const QString& confirmID, Stray stray = Stray::None)
    {
        const QByteArray theirs = QByteArray::fromHex(
            peer.waitForMessage(QStringLiteral("pair_code_shown")).value(QStringLiteral("nonce")).toString().toLatin1());
        // No value came because the request was refused or not chosen in time. There is nothing to
        // reveal then; code stays empty, and the test looks at the refusal itself.
        if (theirs.isEmpty())
            return;
        const QByteArray revealed = stray == Stray::RevealsAnotherValue ? SyncDeviceIdentity::newPairingNonce() : peer.nonce;
        peer.send({{QStringLiteral("type"), QStringLiteral("pair_reveal")}, {QStringLiteral("nonce"), QString::fromLatin1(revealed.toHex())}});
        // Made from both fingerprints and both values, the asking side's before the answering
        // side's each time. The user at the service must be shown the same code, so both sides
        // have to keep to one order.
        peer.code = SyncDeviceIdentity::pairingCode(identity.fingerprint(), m_service->fingerprint(), revealed, theirs);
        // Sent straight after the reveal, without waiting for anyone. It is one half of the
        // agreement; the other is the answer of the user at the service.
        peer.send({{QStringLiteral("type"), QStringLiteral("pair_confirm")},
                   {QStringLiteral("code"), stray == Stray::WrongCode ? QStringLiteral("000000") : peer.code},
                   {QStringLiteral("deviceID"), confirmID},
                   {QStringLiteral("deviceName"), QStringLiteral("Study")}});
    }

    // What an unpaired program tries next; none of it may work.
    static void tryTheConversation(FakePeer& peer)
    {
        peer.send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
        peer.send({{QStringLiteral("type"), QStringLiteral("request_sync_start")}});
    }
    static void expectNothingGranted(const FakePeer& peer)
    {
        // Goes through what has arrived up to now, so call it after waiting for the last expected
        // answer. A pair_result may be among the messages as long as it does not say accepted, and
        // device information as long as it holds just the two public keys.
        for (const QVariantMap& m : peer.received) {
            const QString type = m.value(QStringLiteral("type")).toString();
            EXPECT_FALSE(type == QStringLiteral("pair_result") && m.value(QStringLiteral("accepted")).toBool());
            EXPECT_NE(type, QStringLiteral("sync_start_accepted"));
            EXPECT_FALSE(m.value(QStringLiteral("contentDict")).toMap().contains(QStringLiteral("freeSpace"))) << type.toStdString();
            if (type == QStringLiteral("device_info_type")) {
                EXPECT_EQ(keysOf(m.value(QStringLiteral("device_Infos")).toMap()),
                          (QStringList{QStringLiteral("deviceName"), QStringLiteral("deviceType")}));
            }
        }
    }

    std::shared_ptr<PairingUser> m_user;
    std::shared_ptr<SyncBonjourService> m_service;
    std::unique_ptr<SyncOrganizer> m_organizer;
};

TEST_F(AnsweringPairing, APeerKnowingBothCertificatesIsNotPairedWithoutTheAnsweringUser)
{
    // The same correct exchange each time; only the window and the user differ. In the first case
    // the user would confirm, so the refusal must come from the closed window. In the last the
    // window is open for 1 second and nobody answers, which gives "timeout".
    const struct
    {
        const char* name;
        int offerSeconds; // 0: the user never opened the pairing window
        PairingUser::Answer answer;
        const char* reason; // the refusal, or nullptr while the user has not answered
    } cases[] = {
        {"no pairing window open", 0, PairingUser::Answer::Confirm, "not_allowed"},
        {"window open, user has not answered", 60, PairingUser::Answer::None, nullptr},
        {"user refuses", 60, PairingUser::Answer::Refuse, "refused"},
        {"nobody answers in time", 1, PairingUser::Answer::None, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_user->answer = c.answer;
        m_user->shownCodes.clear();
        if (c.offerSeconds > 0) {
            ASSERT_TRUE(m_service->allowPairing(c.offerSeconds));
        }
        auto peer = pretendToPair(m_stranger, QStringLiteral("study-id"), QStringLiteral("study-id"));
        tryTheConversation(*peer);
        if (c.reason) {
            const QVariantMap result = peer->waitForMessage(QStringLiteral("pair_result"), TestSupport::HangGuardMs);
            EXPECT_EQ(result.value(QStringLiteral("reason")).toString(), QString::fromLatin1(c.reason));
            EXPECT_TRUE(peer->waitClosed());
        } else {
            // The user sees the code the other program derived, and nothing is granted while it waits.
            ASSERT_TRUE(waitFor([&] { return !m_user->shownCodes.isEmpty(); }, TestSupport::HangGuardMs));
            EXPECT_EQ(m_user->shownCodes.value(0), peer->code);
            // Keeps events going for a second and a half, so that something granted too early
            // would have time to arrive.
            waitFor([] { return false; }, 1500);
            EXPECT_FALSE(peer->closed);
            // The answer to the sync request sent along by tryTheConversation(): denied, while the
            // connection stays open for the pairing.
            EXPECT_FALSE(peer->waitForMessage(QStringLiteral("sync_start_denied")).isEmpty());
            // Closing the window refuses the waiting request.
            m_service->stopAllowingPairing();
            EXPECT_EQ(peer->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("refused"));
        }
        if (c.offerSeconds == 0) {
            EXPECT_TRUE(m_user->shownCodes.isEmpty()) << "no window, no question";
        }
        expectNothingGranted(*peer);
        EXPECT_FALSE(m_service->isPairingAllowed()) << "one request per window";
        EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
    }

    // A conversation message while the user still looks at the code (here: asking for the free space)
    // ends the connection and the pairing.
    m_user->answer = PairingUser::Answer::None;
    ASSERT_TRUE(m_service->allowPairing(60));
    // Taken after the cases above, which ended pairings of their own, so the later comparison
    // counts this one alone.
    const int ended = m_user->ended;
    auto peer = pretendToPair(m_stranger, QStringLiteral("study-id"), QStringLiteral("study-id"));
    ASSERT_TRUE(waitFor([&] { return m_user->shownCodes.size() == 1; }, TestSupport::HangGuardMs));
    peer->send({{QStringLiteral("type"), QStringLiteral("sync_request_tech_specs")}});
    EXPECT_TRUE(peer->waitClosed());
    expectNothingGranted(*peer);
    EXPECT_EQ(m_user->ended, ended + 1);
    EXPECT_FALSE(m_service->isPairingAllowed());
    EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
}

// Tries three ways of straying from the exchange and then the correct one. The three give the same
// reason, "code_mismatch"; what tells them apart is whether the user had been shown a code by
// then.
TEST_F(AnsweringPairing, BothConfirmationsPairAndAWrongCodeOrAChangedValueDoesNot)
{
    m_user->answer = PairingUser::Answer::Confirm;
    const struct
    {
        const char* name;
        Stray stray;
        bool codeShown;
    } cases[] = {
        // The other side confirms a code that is not the one shown here: a third party in between.
        {"wrong code", Stray::WrongCode, true},
        // A value chosen after seeing ours is not the one committed to: no code is even shown.
        {"reveals another value", Stray::RevealsAnotherValue, false},
        {"no commitment", Stray::NoCommitment, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_user->shownCodes.clear();
        // A window serves one pairing attempt, so each case opens its own.
        ASSERT_TRUE(m_service->allowPairing(60));
        auto wrong = pretendToPair(m_stranger, QStringLiteral("study-id"), QStringLiteral("study-id"), c.stray);
        EXPECT_EQ(wrong->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("code_mismatch"));
        EXPECT_TRUE(wrong->waitClosed());
        EXPECT_EQ(m_user->shownCodes.isEmpty(), !c.codeShown);
        EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
    }

    ASSERT_TRUE(m_service->allowPairing(60));
    const int ended = m_user->ended;
    auto peer = pretendToPair(m_stranger, QStringLiteral("study-id"), QStringLiteral("study-id"));
    const QVariantMap result = peer->waitForMessage(QStringLiteral("pair_result"));
    // The result carries this computer's device ID, which the asking side had not been told
    // before: a stranger's query does not contain it.
    EXPECT_TRUE(result.value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("deviceID")).toString(), VTDevice::getDeviceID());
    EXPECT_EQ(SyncPairings().peerForFingerprint(m_stranger.fingerprint())->deviceID, QStringLiteral("study-id"));
    EXPECT_FALSE(m_service->isPairingAllowed());
    EXPECT_EQ(m_user->ended, ended + 1);
    // Asked again on the same connection, the service now gives its device ID: the new pairing
    // counts at once, without connecting anew.
    peer->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
    const QVariantMap info = peer->waitForMessage(QStringLiteral("device_info_type")).value(QStringLiteral("device_Infos")).toMap();
    EXPECT_EQ(info.value(QStringLiteral("deviceID")).toString(), VTDevice::getDeviceID());
}

TEST_F(AnsweringPairing, APairedIDWithAnotherCertificateIsRefusedShownAndTheOldPinStays)
{
    m_user->answer = PairingUser::Answer::Confirm;
    // Claimed in the request (refused before the user is asked), or only in the confirmation.
    for (const bool inRequest : {true, false}) {
        SCOPED_TRACE(inRequest ? "in the request" : "in the confirmation");
        m_user->warnings.clear();
        m_user->shownCodes.clear();
        ASSERT_TRUE(m_service->allowPairing(60));
        // In the second round the request carries an empty ID, so the clash cannot be seen until
        // the confirmation names the laptop.
        auto peer = pretendToPair(m_stranger, inRequest ? QStringLiteral("laptop-id") : QString(), QStringLiteral("laptop-id"));
        tryTheConversation(*peer);
        EXPECT_EQ(peer->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(),
                  QStringLiteral("other_certificate"));
        EXPECT_TRUE(peer->waitClosed());
        expectNothingGranted(*peer);
        EXPECT_EQ(m_user->shownCodes.isEmpty(), inRequest);
        // The list was cleared at the start of the round, so this is one warning for this attempt,
        // neither none nor two.
        ASSERT_EQ(m_user->warnings.size(), 1);
        EXPECT_TRUE(m_user->warnings[0].contains(QStringLiteral("“Laptop”"))) << m_user->warnings[0].toStdString();
        EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
        EXPECT_EQ(SyncPairings().peerForFingerprint(m_paired.fingerprint())->deviceID, QStringLiteral("laptop-id"));
    }
    // The pin itself refuses it too, and keeps the file as it was.
    SyncPairings pairings;
    EXPECT_EQ(pairings.pin(m_stranger.fingerprint(), QStringLiteral("laptop-id"), QStringLiteral("Laptop")),
              SyncPairings::PinResult::OtherCertificate);
    EXPECT_EQ(SyncPairings().peerForDevice(QStringLiteral("laptop-id"))->deviceName, QStringLiteral("Laptop"));

    // The user removes the old pairing from the warning: the laptop is no longer trusted, and a new
    // pairing (confirmed as any other) may follow.
    ASSERT_TRUE(m_user->removeOldPairing);
    m_user->removeOldPairing();
    EXPECT_FALSE(SyncPairings().peerForFingerprint(m_paired.fingerprint()));
    ASSERT_TRUE(m_service->allowPairing(60));
    auto again = pretendToPair(m_stranger, QStringLiteral("laptop-id"), QStringLiteral("laptop-id"));
    EXPECT_TRUE(again->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(SyncPairings().peerForFingerprint(m_stranger.fingerprint())->deviceID, QStringLiteral("laptop-id"));
}

// First lets silent connections run into the idle limit, then checks who makes room for whom: a
// stranger holding the connection gives way to the laptop, while a stranger coming later is told
// that the service is busy.
TEST_F(AnsweringPairing, AnIdleConnectionIsClosedAndAStrangersNeverKeepsAPairedComputerWaiting)
{
    SyncBonjourService::setIdleSecondsForTesting(1);
    // Silent from the handshake on, or after one question: closed after the idle time.
    for (const bool asks : {false, true}) {
        SCOPED_TRACE(asks ? "silent after a question" : "silent");
        auto idle = FakePeer::connectTo(m_stranger, m_service->port());
        ASSERT_TRUE(idle->waitEncrypted());
        if (asks)
            idle->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(idle->waitClosed());
        // The clock starts after the handshake, so part of the idle second may have passed
        // already; half of it is asked for. A connection closed much sooner would have been closed
        // for some other reason.
        EXPECT_GE(timer.elapsed(), 500);
        // The service must have let go of this connection before the next round opens one, or the
        // next peer would be a second connection and not the first.
        EXPECT_TRUE(waitFor([&] { return !m_service->hasConnection(); }, TestSupport::HangGuardMs));
    }

    // A stranger holding the connection gives way to the paired laptop, whose synchronisation starts.
    SyncBonjourService::setIdleSecondsForTesting(30);
    auto stranger = FakePeer::connectTo(m_stranger, m_service->port());
    ASSERT_TRUE(stranger->waitEncrypted());
    ASSERT_TRUE(waitFor([&] { return m_service->hasConnection(); }, TestSupport::HangGuardMs));
    auto laptop = FakePeer::connectTo(m_paired, m_service->port());
    laptop->send({{QStringLiteral("type"), QStringLiteral("request_sync_start")}});
    const QVariantMap accepted = laptop->waitForMessage(QStringLiteral("sync_start_accepted"), TestSupport::HangGuardMs);
    EXPECT_FALSE(accepted.isEmpty()) << (laptop->received.isEmpty() ? std::string("nothing")
                                                                     : laptop->received.first().value(QStringLiteral("type")).toString().toStdString());
    EXPECT_TRUE(stranger->waitClosed());
    EXPECT_TRUE(m_service->inSyncModus());
    // Now busy with the laptop: a stranger is turned away, not the other way round.
    auto late = FakePeer::connectTo(m_stranger, m_service->port());
    EXPECT_FALSE(late->waitForMessage(QStringLiteral("status_busy"), TestSupport::HangGuardMs).isEmpty());
    EXPECT_FALSE(laptop->closed);
}

TEST_F(AnsweringPairing, AStrangersRequestIsShownAsSuchAndDoesNotTakeTheWindowFromTheRealComputer)
{
    // The test chooses by itself, so that both requests can stand in the list at the same time.
    m_user->choosesAtOnce = false;
    m_user->answer = PairingUser::Answer::Confirm;
    const SyncDeviceIdentity desk = otherComputer();
    ASSERT_TRUE(m_service->allowPairing(60));
    // The stranger asks first, under the desk's name; the desk asks while the stranger still waits.
    auto stranger = askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == 1; }, TestSupport::HangGuardMs));
    auto real = askToPair(desk, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == 2; }, TestSupport::HangGuardMs));
    QStringList shown;
    for (const QVariantMap& request : m_user->shownRequests)
        shown << request.value(QStringLiteral("deviceName")).toString() + QLatin1Char('@') + request.value(QStringLiteral("address")).toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Desk@127.0.0.2"), QStringLiteral("Desk@127.0.0.3")}));
    // Nobody got a value of this side before the user chose.
    EXPECT_TRUE(stranger->waitForMessage(QStringLiteral("pair_code_shown"), 300).isEmpty());
    // Meanwhile the paired laptop still gets through.
    auto laptop = FakePeer::connectTo(m_paired, m_service->port());
    laptop->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
    EXPECT_EQ(laptop->waitForMessage(QStringLiteral("device_info_type")).value(QStringLiteral("device_Infos")).toMap().value(QStringLiteral("deviceID")),
              VTDevice::getDeviceID());
    laptop.reset();
    ASSERT_TRUE(waitFor([&] { return !m_service->hasConnection(); }, TestSupport::HangGuardMs));

    // The user picks the computer at the desk's address; the stranger is told this one is busy pairing.
    ASSERT_TRUE(m_user->chooser);
    // Entry 1 is the desk, as the comparison of the shown list above has established.
    m_user->chooser(m_user->shownRequests.at(1).value(QStringLiteral("id")).toInt());
    revealAndConfirm(*real, desk, QStringLiteral("desk-id"));
    EXPECT_TRUE(real->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(stranger->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("busy_pairing"));
    EXPECT_TRUE(stranger->waitClosed());
    // One code in all, and the one the desk worked out: the stranger's request never got as far as
    // the screen.
    EXPECT_EQ(m_user->shownCodes, QStringList{real->code});
    EXPECT_TRUE(SyncPairings().peerForFingerprint(desk.fingerprint()));
    EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
    // The desk's connection goes on as a paired one.
    real->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
    EXPECT_EQ(real->waitForMessage(QStringLiteral("device_info_type")).value(QStringLiteral("device_Infos")).toMap().value(QStringLiteral("deviceID")),
              VTDevice::getDeviceID());

    real.reset();
    ASSERT_TRUE(waitFor([&] { return !m_service->hasConnection(); }, TestSupport::HangGuardMs));

    // An address that keeps asking is refused for a while, and the log says so once; another address
    // is not refused.
    QStringList reasons;
    LogCapture log(QStringLiteral("coming too often"));
    // The window closed with the desk's pairing, so each request is refused; what counts is the
    // reason. The first PairingAsksPerWindow get "not_allowed", the six after them
    // "too_many_requests". Each round waits for its answer before the next begins, so the requests
    // are counted one by one.
    for (int i = 0; i < SyncBonjourService::PairingAsksPerWindow + 6; ++i) {
        auto asking = askToPair(m_stranger, QStringLiteral("Desk"), QString(), QStringLiteral("127.0.0.4"));
        reasons << asking->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString();
    }
    EXPECT_EQ(reasons.count(QStringLiteral("not_allowed")), SyncBonjourService::PairingAsksPerWindow);
    EXPECT_EQ(reasons.count(QStringLiteral("too_many_requests")), 6);
    // Six refusals for coming too often, but one line in the log.
    EXPECT_EQ(log.lines.size(), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
    auto other = askToPair(m_stranger, QStringLiteral("Desk"), QString(), QStringLiteral("127.0.0.5"));
    EXPECT_EQ(other->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("not_allowed"));
}

// The requests shown now, by address.
QHash<QString, QVariantMap> requestsByAddress(const QList<QVariantMap>& requests)
{
    QHash<QString, QVariantMap> byAddress;
    // Of two requests from one address the later one in the list stays, so this is meant for lists
    // with one request for each address.
    for (const QVariantMap& request : requests)
        byAddress.insert(request.value(QStringLiteral("address")).toString(), request);
    return byAddress;
}

// Lets crowds of askers use the desk's name and then checks that the real desk still gets through.
// The desk connects from the default loopback address, so the crowds take other ones unless
// sharing the address is what a test is about.
class CrowdedPairing : public AnsweringPairing
{
protected:
    void SetUp() override
    {
        AnsweringPairing::SetUp();
        // Silent connections stay for the whole test unless the service makes room.
        SyncBonjourService::setIdleSecondsForTesting(120);
        m_user->choosesAtOnce = false;
        m_user->answer = PairingUser::Answer::Confirm;
        m_desk = otherComputer();
    }

    // The real desk asks from this computer's own address; the user picks it by that address, and both
    // confirm the code. `listed` runs once it is listed.
    void expectTheDeskPairs(const std::function<void()>& listed = {})
    {
        // No source address is given, so the connection comes from the default loopback address,
        // by which the request is found in the list.
        auto real = askToPair(m_desk, QStringLiteral("Desk"), QStringLiteral("desk-id"));
        const QString address = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(waitFor([&] { return requestsByAddress(m_user->shownRequests).contains(address); }, TestSupport::HangGuardMs))
            << "the real desk is not listed; reasons: "
            << real->waitForMessage(QStringLiteral("pair_result"), 10).value(QStringLiteral("reason")).toString().toStdString();
        if (listed)
            listed();
        ASSERT_TRUE(m_user->chooser);
        // The id is looked up again after listed() has run, because the list may have changed
        // while that waited.
        m_user->chooser(requestsByAddress(m_user->shownRequests).value(address).value(QStringLiteral("id")).toInt());
        revealAndConfirm(*real, m_desk, QStringLiteral("desk-id"));
        EXPECT_TRUE(real->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("accepted")).toBool());
        // The whole list of shown codes is compared, so a test that calls this must not have had a
        // code shown to the user before.
        EXPECT_EQ(m_user->shownCodes, QStringList{real->code});
        EXPECT_TRUE(SyncPairings().peerForFingerprint(m_desk.fingerprint()));
        EXPECT_FALSE(SyncPairings().peerForFingerprint(m_stranger.fingerprint()));
        // Its connection goes on as the paired one, whoever held the service's connection before.
        real->send({{QStringLiteral("type"), QStringLiteral("query_get_device_infos")}});
        EXPECT_EQ(real->waitForMessage(QStringLiteral("device_info_type")).value(QStringLiteral("device_Infos")).toMap().value(QStringLiteral("deviceID")),
                  VTDevice::getDeviceID());
    }

    SyncDeviceIdentity m_desk;
};

TEST_F(CrowdedPairing, SixteenAddressesFillingTheListAndEveryPlaceDoNotKeepTheRealComputerOut)
{
    ASSERT_TRUE(m_service->allowPairing(60));
    // Sixteen other computers ask under the desk's name and each holds a second, silent connection:
    // every place for a connection is taken.
    std::vector<std::unique_ptr<FakePeer>> asking;
    std::vector<std::unique_ptr<FakePeer>> silent;
    for (int i = 0; i < 16; ++i) {
        const QString from = QStringLiteral("127.0.0.%1").arg(i + 2);
        asking.push_back(askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), from));
        // Waits for each request to be listed before the next is made, so the list grows in a
        // known order and a refusal shows at the address it hit.
        ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == i + 1; }, TestSupport::HangGuardMs)) << i;
        silent.push_back(FakePeer::connectTo(m_stranger, m_service->port(), from));
        ASSERT_TRUE(silent.back()->waitEncrypted());
    }
    // One more: the first silent connection took the service's own one, not a place.
    silent.push_back(FakePeer::connectTo(m_stranger, m_service->port(), QStringLiteral("127.0.0.2")));
    // Now sixteen addresses hold two places each: the first its request and this connection, the
    // others their request and their silent one. That makes 32, besides the connection that is the
    // service's own.
    ASSERT_TRUE(silent.back()->waitEncrypted());
    // A third place for one address is refused.
    auto third = FakePeer::connectTo(m_stranger, m_service->port(), QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(third->waitClosed());
    // Gives a closing that is under way time to show up before the count is expected to be 0.
    waitFor([] { return false; }, 300);
    const auto closedCount = [&] {
        return std::count_if(silent.begin(), silent.end(), [](const auto& peer) { return peer->closed; });
    };
    EXPECT_EQ(closedCount(), 0);

    // The desk gets a place (the longest silent connection gives way), is listed, chosen and paired.
    expectTheDeskPairs([&] {
        // The connection that gave way is seen closed once its end has come through.
        EXPECT_TRUE(waitFor([&] { return closedCount() >= 1; }, TestSupport::HangGuardMs));
        // One connection makes room and no more: the desk needs a single place.
        EXPECT_EQ(closedCount(), 1);
        // The sixteen requests and the desk's, so none of them was pushed out of the list for it.
        EXPECT_EQ(m_user->shownRequests.size(), 17);
        EXPECT_GE(m_user->askedInAll, 17);
    });
    for (const auto& peer : asking) {
        EXPECT_EQ(peer->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("busy_pairing"));
        expectNothingGranted(*peer);
    }
}

TEST_F(CrowdedPairing, AListedRequestThatIsNotChosenTimesOut)
{
    // Set before the request is made, so that it runs under the short limit.
    SyncBonjourService::setPairingRequestSecondsForTesting(1);
    ASSERT_TRUE(m_service->allowPairing(60));
    auto waiting = askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == 1; }, TestSupport::HangGuardMs));
    QElapsedTimer clock;
    clock.start();
    // A second request from the same address is refused as such, not as a pairing under way.
    auto again = askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(again->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("too_many_requests"));
    EXPECT_EQ(waiting->waitForMessage(QStringLiteral("pair_result")).value(QStringLiteral("reason")).toString(), QStringLiteral("timeout"));
    // The clock started only after the request was listed, so slightly less than the full second
    // may be seen.
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(waiting->waitClosed());
    EXPECT_TRUE(m_user->shownRequests.isEmpty());
    // The two are the request that timed out and the one refused for its address; a refused
    // request counts as asked as well.
    EXPECT_EQ(m_user->askedInAll, 2) << "the window still says that two asked";
    // The window stays open for the next one.
    EXPECT_TRUE(m_service->isPairingAllowed());
    // The limit of one second holds for the desk too. It is kept because the helper chooses the
    // request as soon as it is listed.
    expectTheDeskPairs();
}

TEST_F(CrowdedPairing, OneAddressReopeningSilentConnectionsHoldsOnlyAFewPlaces)
{
    ASSERT_TRUE(m_service->allowPairing(60));
    // One address opens connection after connection and says nothing, opening again whatever closes,
    // at most 400 in all and 40 at a time.
    std::vector<std::unique_ptr<FakePeer>> silent;
    int opened = 0;
    // Declared after the list and the counter its slot works on, so it is destroyed before them.
    QTimer reopen;
    reopen.setInterval(5);
    QObject::connect(&reopen, &QTimer::timeout, [&] {
        // Drops the closed peers first, which makes room for a new one in the same tick. One is
        // opened at a time, about every 5 ms.
        std::erase_if(silent, [](const auto& peer) { return peer->closed; });
        if (opened < 400 && silent.size() < 40) {
            silent.push_back(FakePeer::connectTo(m_stranger, m_service->port(), QStringLiteral("127.0.0.2")));
            ++opened;
        }
    });
    reopen.start();
    // At most 40 are held at once, so by the time 100 have been opened at least 60 have been
    // closed. The limit has been met many times before the count is taken.
    ASSERT_TRUE(waitFor([&] { return opened >= 100; }, TestSupport::HangGuardMs));
    // What stays once the connections in flight are settled: the service's own connection and the
    // places of one address.
    reopen.stop();
    const auto open = [&] { return std::count_if(silent.begin(), silent.end(), [](const auto& peer) { return peer->isOpen(); }); };
    // One for the service's own connection, which a stranger may hold while nobody else wants it,
    // plus the places one address may have.
    EXPECT_TRUE(waitFor([&] { return open() <= 1 + SyncBonjourService::PairingPlacesPerAddress; }, TestSupport::HangGuardMs)) << open();

    // Another address opens plain connections that never begin the handshake: the listener keeps
    // only a few of them waiting, and goes on accepting others.
    std::vector<std::unique_ptr<QTcpSocket>> mute;
    for (int i = 0; i < 40; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.3")));
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_service->port());
        mute.push_back(std::move(socket));
    }
    // (Well before the handshake time, after which the listener would drop them anyway.)
    const auto waiting = [&] {
        return std::count_if(mute.begin(), mute.end(), [](const auto& socket) { return socket->state() == QAbstractSocket::ConnectedState; });
    };
    const auto connecting = [&] {
        return std::any_of(mute.begin(), mute.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectingState || socket->state() == QAbstractSocket::HostLookupState;
        });
    };
    // Sockets that are still connecting are not counted by waiting(), so the count would look low
    // at the very start. The check waits until no socket is on its way any more.
    EXPECT_TRUE(waitFor([&] { return !connecting() && waiting() <= SyncBonjourService::HandshakesPerAddress; }, TestSupport::HangGuardMs)) << waiting();

    // The desk asks and pairs while both addresses go on.
    reopen.start();
    expectTheDeskPairs();
    reopen.stop();
    // More were opened during the desk's pairing, so the crowd was in fact at work then and had
    // not come to a stop.
    EXPECT_GT(opened, 100);
}

TEST_F(CrowdedPairing, MoreAddressesThanPlacesAskingAgainDoNotKeepTheRealComputerOut)
{
    ASSERT_TRUE(m_service->allowPairing(120));
    // Forty addresses ask, more than there are places; those that were let go ask again, twice.
    const int addresses = SyncBonjourService::MaximumPairingRequests + 8;
    std::vector<std::unique_ptr<FakePeer>> asking;
    for (int i = 0; i < addresses; ++i)
        asking.push_back(askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.%1").arg(i + 2)));
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == SyncBonjourService::MaximumPairingRequests; }, TestSupport::HangGuardMs))
        << m_user->shownRequests.size();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < addresses; ++i) {
            // Peers still open hold a listed request and are left alone; the closed ones ask
            // again. The first round waits longer, since the closings may still be on their way;
            // in the second they have long arrived.
            if (!asking[size_t(i)]->waitClosed(round == 0 ? 200 : 10))
                continue;
            asking[size_t(i)] = askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.%1").arg(i + 2));
            EXPECT_TRUE(asking[size_t(i)]->waitClosed(TestSupport::HangGuardMs)) << "a listed address coming back does not take a place again";
        }
    }
    EXPECT_EQ(m_user->shownRequests.size(), SyncBonjourService::MaximumPairingRequests);
    // The desk is in the list although it was full, and the list is no longer than before: one of
    // the other requests gave way to it.
    expectTheDeskPairs([&] { EXPECT_EQ(m_user->shownRequests.size(), SyncBonjourService::MaximumPairingRequests); });
}

// Here the other program shares the desk's address, so a limit counted by address alone would hit
// the desk as well. Both the pairing and the first synchronisation after it must come through.
TEST_F(CrowdedPairing, AProgramAtTheRealComputersAddressKeepsItFromNeitherPairingNorItsFirstSync)
{
    ASSERT_TRUE(m_service->allowPairing(60));
    // Another program on the desk's own address keeps connections in handshake, opening a new one for
    // each that closes (at most 200 in all).
    std::vector<std::unique_ptr<QTcpSocket>> mute;
    int opened = 0;
    QTimer reopen;
    reopen.setInterval(20);
    QObject::connect(&reopen, &QTimer::timeout, [&] {
        std::erase_if(mute, [](const auto& socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
        // Fills up to the limit at once instead of one per tick, so a place that comes free is
        // taken again within about 20 ms.
        while (opened < 200 && mute.size() < std::size_t(SyncBonjourService::HandshakesPerAddress)) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.0.1")));
            socket->connectToHost(QStringLiteral("127.0.0.1"), m_service->port());
            mute.push_back(std::move(socket));
            ++opened;
        }
    });
    reopen.start();
    // The desk starts only after the handshakes allowed for its address have been used up.
    ASSERT_TRUE(waitFor([&] { return opened >= SyncBonjourService::HandshakesPerAddress; }, TestSupport::HangGuardMs));
    expectTheDeskPairs();
    // The desk comes back for its first synchronisation on a connection of its own.
    ASSERT_TRUE(waitFor([&] { return !m_service->hasConnection(); }, TestSupport::HangGuardMs));
    // The desk's pairing connection ended with the helper, and the service has let go of it. What
    // follows is a new connection, which the service can know only by the pinned certificate.
    auto sync = FakePeer::connectTo(m_desk, m_service->port());
    sync->send({{QStringLiteral("type"), QStringLiteral("request_sync_start")}});
    EXPECT_FALSE(sync->waitForMessage(QStringLiteral("sync_start_accepted"), TestSupport::HangGuardMs).isEmpty())
        << (sync->received.isEmpty() ? std::string("nothing") : sync->received.first().value(QStringLiteral("type")).toString().toStdString());
    EXPECT_FALSE(sync->closed);
    reopen.stop();
}

TEST_F(CrowdedPairing, AChosenRequestThatNeverRevealsGivesTheWindowBack)
{
    SyncBonjourService::setPairingRevealSecondsForTesting(1);
    ASSERT_TRUE(m_service->allowPairing(60));
    auto mute = askToPair(m_stranger, QStringLiteral("Desk"), QStringLiteral("desk-id"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == 1; }, TestSupport::HangGuardMs));
    QElapsedTimer clock;
    clock.start();
    // Chosen by hand, as the user does not pick by himself in this fixture.
    m_user->chooser(m_user->shownRequests.first().value(QStringLiteral("id")).toInt());
    EXPECT_FALSE(mute->waitForMessage(QStringLiteral("pair_code_shown")).isEmpty());
    // It never reveals its value: after the deadline it is told so, and the window lists the next.
    EXPECT_EQ(mute->waitForMessage(QStringLiteral("pair_result"), TestSupport::HangGuardMs).value(QStringLiteral("reason")).toString(),
              QStringLiteral("timeout"));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(m_service->isPairingAllowed());
    // The code needs the value of the asking side, so without the reveal there is nothing to show
    // the user.
    EXPECT_TRUE(m_user->shownCodes.isEmpty());
    // The desk gets the same second to reveal its value. The helper does so as soon as this side's
    // value arrives, well within it.
    expectTheDeskPairs();
}

TEST_F(CrowdedPairing, SixteenRequestersSendingHugeMessagesAreCutOffAtTheLengthField)
{
    ASSERT_TRUE(m_service->allowPairing(60));
    // Memory is judged by its growth from here, so what the fixture and the service already use
    // does not count.
    const double before = residentMegabytes();
    double peak = before;
    // Each announces a message of nearly 16 MiB and sends what it can of it, a piece at a time.
    struct Flood
    {
        // A bare socket instead of a FakePeer: the writer frames whole messages, while this test
        // needs a header that promises more than ever follows.
        std::unique_ptr<QSslSocket> socket;
        qint64 sent = 0;
        bool closed = false;
    };
    // Made with its full size and not changed while the sockets live: the handlers below keep
    // references to the elements, which growing would move.
    std::vector<Flood> floods(16);
    // Just below the longest length the framing allows, so the connection cannot be cut for
    // breaking that limit. It has to be cut because the sender is not paired.
    const quint32 announced = SyncFraming::MaximumMessageLength - 16;
    const QByteArray piece(256 * 1024, 'x');
    for (int i = 0; i < 16; ++i) {
        Flood& flood = floods[std::size_t(i)];
        flood.socket = std::make_unique<QSslSocket>();
        flood.socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)));
        flood.socket->setSslConfiguration(tlsFor(m_stranger));
        ignoreSelfSigned(flood.socket.get());
        QObject::connect(flood.socket.get(), &QAbstractSocket::disconnected, [&flood] { flood.closed = true; });
        QObject::connect(flood.socket.get(), &QAbstractSocket::errorOccurred, [&flood] { flood.closed = true; });
        QObject::connect(flood.socket.get(), &QSslSocket::encrypted, [&flood, announced] {
            // The kind of the frame in the first byte, then the length in little-endian order from
            // the second on. Sent as soon as the connection is encrypted, so the length is known
            // to the service before any piece of the message.
            unsigned char header[SyncFraming::HeaderSize] = {SyncFraming::KindMessage};
            createLittleEndianCharArrayFromUINT32(header + 1, announced);
            flood.socket->write(reinterpret_cast<const char*>(header), SyncFraming::HeaderSize);
        });
        flood.socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_service->port());
    }
    const bool allCut = waitFor([&] {
        bool done = true;
        for (Flood& flood : floods) {
            if (flood.closed)
                continue;
            done = false;
            // Writes another piece only when less than one is still waiting. The senders live in
            // the same process, so their own full buffers would otherwise be measured as memory of
            // the service. The last condition keeps the total below the announced length, so the
            // message is never complete.
            if (flood.socket->isEncrypted() && flood.socket->bytesToWrite() < piece.size() && flood.sent < qint64(announced) - piece.size()) {
                flood.socket->write(piece);
                flood.sent += piece.size();
            }
        }
        // Measured on each pass, as the peak may fall between two closings and be gone by the end.
        peak = std::max(peak, residentMegabytes());
        return done;
    }, 20000);
    qint64 sent = 0;
    for (const Flood& flood : floods)
        sent += flood.sent;
    std::printf("memory before %.1f MB, peak %.1f MB; %lld bytes sent by 16 requesters before they were cut off\n", before, peak,
                static_cast<long long>(sent));
    EXPECT_TRUE(allCut) << "a requester announcing a huge message is still connected";
    // Buffered, the messages would take 256 MB; a sanitizer's quarantine keeps freed memory counted.
    const double limit = underSanitizer() ? 160.0 : 40.0;
    EXPECT_LT(peak - before, limit);
    // Frees the sockets and their buffers, so that the sixteen neither hold places while the desk
    // pairs nor count in the last measurement.
    floods.clear();

    expectTheDeskPairs();
    // Looks at what stays in use afterwards, while the check above looks at the highest point on
    // the way.
    EXPECT_LT(residentMegabytes() - before, limit);
}

TEST_F(CrowdedPairing, NamesAreShownWithoutHiddenOrReorderingCharacters)
{
    ASSERT_TRUE(m_service->allowPairing(60));
    // What is sent as a name and what the user must see. Hidden and reordering characters vanish,
    // full-width ones become plain ones, and the line break turns into a blank so that the words
    // stay apart. The long name of 100 letters is cut to 79 and an ellipsis, 80 characters in all.
    const struct
    {
        const char* name;
        QString sent;
        QString shown;
    } cases[] = {
        {"right-to-left override", QStringLiteral("Desk \u202E)02.1.861.291(\u202C"), QStringLiteral("Desk )02.1.861.291(")},
        {"isolates and marks", QStringLiteral("\u2067Desk\u2069\u200F\u061C"), QStringLiteral("Desk")},
        {"invisible characters", QStringLiteral("De\u200Bsk\u2060\uFEFF"), QStringLiteral("Desk")},
        {"full-width look-alikes", QStringLiteral("Desk \uFF08\uFF11\uFF19\uFF12.168.1.20\uFF09"), QStringLiteral("Desk (192.168.1.20)")},
        {"line breaks and controls", QStringLiteral("Desk\n(192.168.1.20)\u2028\u0007"), QStringLiteral("Desk (192.168.1.20)")},
        {"private use", QStringLiteral("Desk\uE000"), QStringLiteral("Desk")},
        {"plain name stays", QStringLiteral("Büro-PC von Ana"), QStringLiteral("Büro-PC von Ana")},
        {"long name cut", QString(100, QLatin1Char('x')), QString(79, QLatin1Char('x')) + QChar(0x2026)},
    };
    std::vector<std::unique_ptr<FakePeer>> peers;
    int i = 0;
    for (const auto& c : cases)
        peers.push_back(askToPair(m_stranger, c.sent, QString(), QStringLiteral("127.0.0.%1").arg(40 + i++)));
    // The list must hold all eight before it is turned into a table, or a name not there yet would
    // look like one stripped to nothing.
    ASSERT_TRUE(waitFor([&] { return m_user->shownRequests.size() == int(std::size(cases)); }, TestSupport::HangGuardMs));
    const QHash<QString, QVariantMap> shown = requestsByAddress(m_user->shownRequests);
    // Starts over, so that the second loop meets the addresses in the order in which the first
    // gave them out.
    i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(shown.value(QStringLiteral("127.0.0.%1").arg(40 + i++)).value(QStringLiteral("deviceName")).toString(), c.shown) << c.name;
    }
}

// Stands between two computers at their first pairing, each side seeing a certificate of its own. It
// passes on what it must and picks its values as well as it can: toward the laptop it commits to a
// value of its own; toward the desk it must send a value before the desk reveals its one, so it
// passes on the laptop's.
class Relay
{
public:
    // Starts listening toward the desk only. The connection to the laptop is made when the desk
    // asks to pair, and it uses the other certificate, so neither side sees the one shown to the
    // other.
    Relay(const SyncDeviceIdentity& towardDesk, const SyncDeviceIdentity& towardLaptop, quint16 laptopPort)
        : m_towardLaptop(towardLaptop), m_laptopPort(laptopPort)
    {
        m_server.setSslConfiguration(tlsFor(towardDesk));
        QObject::connect(&m_server, &QSslServer::sslErrors, &m_server,
                         [](QSslSocket* socket, const QList<QSslError>&) { socket->ignoreSslErrors(); });
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                socket->setParent(nullptr);
                auto desk = std::make_unique<FakePeer>(socket);
                // The plain pointer stays good because m_peers owns the peer and drops none before
                // the relay goes.
                FakePeer* d = desk.get();
                desk->answer = [this, d](const QVariantMap& message, FakePeer&) { fromDesk(*d, message); };
                m_peers.push_back(std::move(desk));
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    QString laptopCode; // the code the laptop shows, as the relay can work out

private:
    static QString type(const QVariantMap& message) { return message.value(QStringLiteral("type")).toString(); }
    static QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

    // The desk's half. A device query is answered by the relay itself under the laptop's name; the
    // three messages of a pairing are passed on with the commitment, the value and the code
    // replaced by the relay's own.
    void fromDesk(FakePeer& desk, const QVariantMap& message)
    {
        if (type(message) == QLatin1String("query_get_device_infos")) {
            desk.send({{QStringLiteral("type"), QStringLiteral("device_info_type")},
                       {QStringLiteral("device_Infos"), QVariantMap{{QStringLiteral("deviceName"), QStringLiteral("Laptop")}}}});
        } else if (type(message) == QLatin1String("pair_request")) {
            m_desk = &desk;
            m_laptop = FakePeer::connectTo(m_towardLaptop, m_laptopPort);
            // Set before the request goes out, so that the laptop's first answer finds its
            // handler.
            m_laptop->answer = [this](const QVariantMap& m, FakePeer&) { fromLaptop(m); };
            m_nonce = SyncDeviceIdentity::newPairingNonce();
            QVariantMap request = message;
            // Made with the fingerprint of the certificate the laptop sees. The desk's own
            // commitment covers another fingerprint and a value the relay does not know yet, so it
            // would not hold here.
            request.insert(QStringLiteral("commitment"), hex(SyncDeviceIdentity::pairingCommitment(m_towardLaptop.fingerprint(), m_nonce)));
            m_laptop->send(request);
        } else if (type(message) == QLatin1String("pair_reveal") && m_laptop) {
            m_laptop->send({{QStringLiteral("type"), QStringLiteral("pair_reveal")}, {QStringLiteral("nonce"), hex(m_nonce)}});
        } else if (type(message) == QLatin1String("pair_confirm") && m_laptop) {
            QVariantMap confirm = message;
            // The laptop compares the confirmation with the code it shows itself, so the desk's
            // code is replaced by the one worked out for the laptop. Device ID and name go through
            // as the desk sent them.
            confirm.insert(QStringLiteral("code"), laptopCode);
            m_laptop->send(confirm);
        }
    }
    void fromLaptop(const QVariantMap& message)
    {
        if (type(message) == QLatin1String("pair_code_shown")) {
            const QByteArray laptopNonce = QByteArray::fromHex(message.value(QStringLiteral("nonce")).toString().toLatin1());
            // The same inputs the laptop has: the certificate shown to it, its own certificate,
            // the relay's value and the laptop's value. The relay knows all four, so it can tell
            // this code.
            laptopCode = SyncDeviceIdentity::pairingCode(m_towardLaptop.fingerprint(), m_laptop->peerFingerprint(), m_nonce, laptopNonce);
            if (m_desk)
                m_desk->send(message);
        } else if (type(message) == QLatin1String("pair_result") && m_desk) {
            // Passed on unchanged, so the desk learns how the laptop decided.
            m_desk->send(message);
        }
    }

    SyncDeviceIdentity m_towardLaptop;
    quint16 m_laptopPort;
    QSslServer m_server;
    std::vector<std::unique_ptr<FakePeer>> m_peers;
    // The connection on which the desk asked to pair, which need not be the only one it opened.
    // Points into m_peers and is null until then.
    FakePeer* m_desk = nullptr;
    std::unique_ptr<FakePeer> m_laptop;
    QByteArray m_nonce;
};

// Two computers (processes of their own) pairing for the first time, the desk reaching the laptop only
// through the relay. Their users confirm only when both screens show the same code.
TEST_F(PeerSecurity, ARelayWithCertificatesOfItsOwnCannotMakeTheTwoCodesAgree)
{
    // Writes the two files by which Linux knows a machine and its name into a folder that is later
    // given to the program as --root, so that the two processes are two computers.
    const auto makeComputer = [this](const QString& folder, const QString& name) {
        const QString etc = m_dir.filePath(folder + QStringLiteral("/etc"));
        QDir().mkpath(etc);
        QFile id(etc + QStringLiteral("/machine-id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        // A random 64-bit number in hex, filled up with zeros on the left to the 32 digits of a
        // machine id: 255 gives thirty zeros and then ff.
        id.write(QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(32, '0') + '\n');
        QFile info(etc + QStringLiteral("/machine-info"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("PRETTY_HOSTNAME=\"" + name.toUtf8() + "\"\n");
    };
    makeComputer(QStringLiteral("desk"), QStringLiteral("Desk"));
    makeComputer(QStringLiteral("laptop"), QStringLiteral("Laptop"));
    const QString package = m_dir.filePath(QStringLiteral("desk/family.gnrpkg"));
    {
        // A new package for the desk to synchronise. It is saved and closed within this block,
        // before the desk's process is given the path.
        CoreDataPackageController controller(QUrl::fromLocalFile(package));
        ASSERT_FALSE(controller.open());
        ASSERT_FALSE(controller.save());
        ASSERT_FALSE(controller.close());
    }
    // Each computer sees its own network: the desk finds only the relay, under the laptop's name.
    const QString deskNetwork = m_dir.filePath(QStringLiteral("desk-network"));
    const QString laptopNetwork = m_dir.filePath(QStringLiteral("laptop-network"));
    QDir().mkpath(deskNetwork);
    QDir().mkpath(laptopNetwork);

    QProcess laptop;
    laptop.start(QStringLiteral(SYNC_PEER_PROGRAM),
                 {QStringLiteral("--root"), m_dir.filePath(QStringLiteral("laptop")), QStringLiteral("--discovery"), laptopNetwork,
                  QStringLiteral("--allow-pairing"), QStringLiteral("60"), QStringLiteral("--pairing-answer"), QStringLiteral("stdin")});
    ASSERT_TRUE(laptop.waitForStarted());
    QString laptopOutput;
    ASSERT_TRUE(waitFor([&] {
        // Reading empties the pipe, so each part is added to what came before; READY may arrive in
        // two pieces, and the code is searched for in the same text later.
        laptopOutput += QString::fromUtf8(laptop.readAllStandardOutput());
        return laptopOutput.contains(QStringLiteral("READY"));
    }, TestSupport::HangGuardMs));
    int laptopPort = 0;
    // The laptop picks its own port, which it makes known by the record in its discovery folder.
    for (const QString& file : QDir(laptopNetwork).entryList({QStringLiteral("*.service")})) {
        QFile in(QDir(laptopNetwork).filePath(file));
        if (in.open(QIODevice::ReadOnly))
            laptopPort = QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("port")).toInt();
    }
    ASSERT_GT(laptopPort, 0);

    const SyncDeviceIdentity towardDesk = otherComputer();
    const SyncDeviceIdentity towardLaptop = otherComputer();
    Relay relay(towardDesk, towardLaptop, quint16(laptopPort));
    {
        const QJsonObject record{{QStringLiteral("name"), QStringLiteral("Laptop")}, {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                 {QStringLiteral("port"), int(relay.port())}, {QStringLiteral("type"), SyncServiceDiscovery::ServiceType}};
        // The file is closed at the end of this block, so the record is on disk in full before the
        // desk starts and looks for it.
        QFile out(QDir(deskNetwork).filePath(QStringLiteral("relay.service")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(record).toJson());
    }

    QProcess desk;
    desk.start(QStringLiteral(SYNC_PEER_PROGRAM),
               {QStringLiteral("--root"), m_dir.filePath(QStringLiteral("desk")), QStringLiteral("--discovery"), deskNetwork,
                QStringLiteral("--package"), package, QStringLiteral("--sync-with"), QStringLiteral("Laptop"),
                QStringLiteral("--pairing-answer"), QStringLiteral("stdin"), QStringLiteral("--exit-after-sync")});
    ASSERT_TRUE(desk.waitForStarted());
    QString deskOutput;
    const auto shownCode = [](const QString& output) {
        // The text found is five characters long, so the code starts at at + 5 and takes six:
        // "CODE 123456" gives 123456. While the line is not there the result is empty.
        const qsizetype at = output.indexOf(QStringLiteral("CODE "));
        return at < 0 ? QString() : output.mid(at + 5, 6);
    };
    // The users compare the two screens, as they are asked to.
    bool answered = false;
    waitFor([&] {
        deskOutput += QString::fromUtf8(desk.readAllStandardOutput());
        laptopOutput += QString::fromUtf8(laptop.readAllStandardOutput());
        // Answers once, when both codes are on the screen. Each program reads the same answer from
        // its standard input, "confirm" only for equal codes.
        if (!answered && !shownCode(deskOutput).isEmpty() && !shownCode(laptopOutput).isEmpty()) {
            answered = true;
            const QByteArray answer = shownCode(deskOutput) == shownCode(laptopOutput) ? "confirm\n" : "refuse\n";
            desk.write(answer);
            laptop.write(answer);
        }
        // The desk ends by itself after its attempt, so its end finishes the wait; the 60 seconds
        // are for a desk that hangs. The laptop goes on serving and is stopped below.
        return desk.state() == QProcess::NotRunning;
    }, 60000);
    desk.kill();
    laptop.kill();
    desk.waitForFinished();
    laptop.waitForFinished();
    // What the programs wrote between the last pass and their end is still in the pipes and
    // belongs to the output judged below.
    deskOutput += QString::fromUtf8(desk.readAllStandardOutput());
    laptopOutput += QString::fromUtf8(laptop.readAllStandardOutput());
    const std::string both = deskOutput.toStdString() + "\n---\n" + laptopOutput.toStdString();

    // The codes come from fresh values, not from the certificates alone: no search over certificates
    // made beforehand fixes them.
    QSet<QString> codes;
    // The same two certificates fifty times over, with new values each time. If the codes came
    // from the certificates alone, the set would hold one.
    for (int i = 0; i < 50; ++i)
        codes.insert(SyncDeviceIdentity::pairingCode(towardDesk.fingerprint(), towardLaptop.fingerprint(),
                                                     SyncDeviceIdentity::newPairingNonce(), SyncDeviceIdentity::newPairingNonce()));
    // Leaves room for a few chance repeats among the fifty, so the test does not fail by bad luck.
    EXPECT_GT(codes.size(), 45);
    // The relay got as far as a code on both screens, and knew the laptop's, but not the desk's.
    ASSERT_FALSE(shownCode(deskOutput).isEmpty()) << both;
    ASSERT_FALSE(shownCode(laptopOutput).isEmpty()) << both;
    // The relay did its part right: it knew the code on the laptop's screen. The difference found
    // next therefore comes from the exchange and not from a relay that got stuck.
    EXPECT_EQ(shownCode(laptopOutput), relay.laptopCode);
    EXPECT_NE(shownCode(deskOutput), shownCode(laptopOutput)) << both;
    EXPECT_FALSE(deskOutput.contains(QStringLiteral("RESULT success"))) << both;
    // Neither computer pinned the relay.
    for (const QString& computer : {QStringLiteral("desk"), QStringLiteral("laptop")}) {
        QFile pairings(m_dir.filePath(computer + QStringLiteral("/data/Genorra/syncPairings.json")));
        // A computer that has paired with nobody may have no such file; it is then read as empty,
        // which contains no fingerprint.
        const QByteArray pinned = pairings.open(QIODevice::ReadOnly) ? pairings.readAll() : QByteArray();
        EXPECT_FALSE(pinned.contains(towardDesk.fingerprint().toHex())) << computer.toStdString();
        EXPECT_FALSE(pinned.contains(towardLaptop.fingerprint().toHex())) << computer.toStdString();
    }
}

} // namespace
