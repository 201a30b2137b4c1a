/*
 * Hands a launch's arguments to the copy that is already running, over a local socket that both
 * sides find by the same path. The sending side packs its arguments with `encodeFrame` and writes
 * one frame; no reply comes back. The listening side takes each connection in `acceptConnection`,
 * and `readFrom` collects bytes until the frame is whole, then emits `argumentsReceived`. A
 * connection carries one frame: after it, or at a bad length or the timeout, the socket is closed
 * and deletes itself.
 */
#include "shell/ApplicationInstanceChannel.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

namespace {

// A connection that sends no complete frame in this time is dropped.
constexpr int ConnectionTimeoutMs = 5000;

} // namespace

ApplicationInstanceChannel::ApplicationInstanceChannel(const QString& socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath)
{
    // When no private folder is available the path stays empty, and both
    // `forwardToRunningInstance` and `listen` then return false without touching a socket.
    if (m_socketPath.isEmpty()) {
        const QString folder = Paths::privateTemporaryFolder();
        if (!folder.isEmpty())
            m_socketPath = folder + QStringLiteral("/instance");
    }
}

ApplicationInstanceChannel::~ApplicationInstanceChannel() = default;

// The length counts the payload alone, not its own 4 bytes: the list holding just "a" becomes
// `["a"]`, 5 bytes, so the frame is 00 00 00 05 plus those 5. An empty list still gives `[]`, so a
// length of 0 never comes from here.
QByteArray ApplicationInstanceChannel::encodeFrame(const QStringList& arguments)
{
    const QByteArray payload = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// With the working directory /tmp/x, "docs/../a.txt" becomes "/tmp/x/a.txt". Empty arguments are
// dropped, so the result can be shorter than the input.
QStringList ApplicationInstanceChannel::normalizedArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList result;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        if (url.isLocalFile()) {
            result.append(QDir::cleanPath(url.toLocalFile()));
        } else if (url.scheme().size() > 1 && !QFileInfo(argument).isAbsolute()) {
            result.append(argument); // a URL ("gnrfscallback:..."); one-letter schemes are drive-like paths
        } else {
            result.append(QDir::cleanPath(base.absoluteFilePath(argument)));
        }
    }
    return result;
}

// True means the frame was written, not that the other copy accepted it. `timeoutMs` applies to
// each wait separately, so the whole call can take longer.
bool ApplicationInstanceChannel::forwardToRunningInstance(const QStringList& arguments, int timeoutMs) const
{
    if (m_socketPath.isEmpty())
        return false;
    const QByteArray frame = encodeFrame(arguments);
    // `readFrom` drops a connection announcing more than this, so an oversized list is refused
    // before connecting.
    if (frame.size() - 4 > MaximumFrameLength)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(frame);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool ApplicationInstanceChannel::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    // The server is made once and kept, so calling again after a failure tries again without
    // connecting the signal twice.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &ApplicationInstanceChannel::acceptConnection);
    }
    if (m_server->isListening())
        return true;
    if (m_server->listen(m_socketPath))
        return true;
    // Nobody answers on the file (a killed copy left it): remove it and try once more.
    QLocalSocket probe;
    // A socket file left behind makes `listen` fail just as a live copy does; only connecting
    // tells them apart. If something answers, its file must stay and this copy does not listen.
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

bool ApplicationInstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void ApplicationInstanceChannel::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Room for the largest frame with its header. With less, `bytesAvailable` could never
        // reach the size `readFrom` waits for.
        socket->setReadBufferSize(MaximumFrameLength + 4);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so the timer dies with it and never touches a deleted
        // socket.
        QTimer::singleShot(ConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before `readyRead` was connected, so look once right away.
        readFrom(socket);
    }
}

// Runs again for each batch of bytes and keeps no position between calls: until the frame is
// whole, everything stays in the socket's buffer.
void ApplicationInstanceChannel::readFrom(QLocalSocket* socket)
{
    if (socket->property("done").toBool()) {
        socket->readAll();
        return;
    }
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    // Peeked, not read, so the next call finds the header still in front if the payload is
    // incomplete.
    socket->peek(header, 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length == 0 || length > quint32(MaximumFrameLength)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(length) + 4)
        return;
    socket->skip(4);
    const QByteArray payload = socket->read(length);
    // Set before disconnecting, so bytes that follow the frame are thrown away rather than read as
    // a second one.
    socket->setProperty("done", true);
    socket->disconnectFromServer();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        // One element that is not a string rejects the whole list: `["a",1]` emits nothing, while
        // `[]` emits an empty list.
        if (!value.isString())
            return;
        arguments.append(value.toString());
    }
    Q_EMIT argumentsReceived(arguments);
}
