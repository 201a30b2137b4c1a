/*
 * Listens on the loopback address, gathers each connection's bytes until a whole request is there,
 * and plays back the reply that a route or the fallback gives for it. The bytes wait in m_buffers,
 * keyed by socket; an entry goes away once its request is complete or too large, and later data
 * from that client is ignored. A complete request is logged and announced before its handler runs,
 * then send() picks the plain, chunked or trickled way of writing. Socket signals and timers drive
 * all this, so the thread that owns the server must run an event loop.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace TestSupport {

namespace {

// Fills in for a reply without a `reason` of its own. Codes not listed, such as 207 or 401, go out
// as "Status", which does no harm because HTTP clients go by the number.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

HttpReply HttpReply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    m_fallback = [](const HttpRequest&) { return HttpReply::text(404, "not found"); };
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void FakeHttpServer::close()
{
    // Stops listening only; connections already accepted are children of this object and still get
    // their replies.
    m_server->close();
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeHttpServer::url(const QString& path) const
{
    // The port goes in first, so an escape in `path` such as "%20" is not taken for a place
    // marker. `path` brings its own leading "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, const HttpReply& reply)
{
    route(method, path, [reply](const HttpRequest&) { return reply; });
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // answer() takes the first match, so putting new routes in front lets them win. An older route
    // with the same method and path stays in the list, shadowed.
    m_routes.prepend({method, path, std::move(handler)});
}

void FakeHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void FakeHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The entry marks a socket whose request is still being read; onReadyRead() ignores
        // sockets without one.
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    if (buffer.size() > m_maxRequestSize) {
        // `buffer` refers into the hash and must not be used after this removal.
        m_buffers.remove(socket);
        send(socket, HttpReply::text(413, "too large"));
        return;
    }
    // Headers may arrive in pieces; without the blank line, wait for the next readyRead.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequest request;
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() takes off. value() yields an
    // empty array for a missing part, so a malformed request line does not run out of range.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0. The 4 is the blank line's "\r\n\r\n": with
    // headerEnd 100 and length 5, the request is complete at 109 bytes.
    const qint64 length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    m_buffers.remove(socket);

    // The target has no scheme or host, so a fixed one is put before it to let QUrl take it apart.
    const QUrl url = QUrl::fromEncoded(QByteArray("http://127.0.0.1") + request.target);
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    // Split while still encoded, so that an escaped "&" or "=" stays inside its item: "a=1%262&b"
    // gives ("a", "1&2") and ("b", ""). A "+" stays a plus.
    const QByteArray rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& item : rawQuery.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        request.queryItems.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                                   QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    answer(socket, request);
}

void FakeHttpServer::answer(QTcpSocket* socket, const HttpRequest& request)
{
    // Copied rather than referred to, so a handler may add routes or change the fallback while it
    // runs.
    Handler handler = m_fallback;
    for (const Route& r : std::as_const(m_routes)) {
        if (r.method != "*" && r.method != request.method)
            continue;
        const bool matches = r.path.endsWith(QLatin1Char('*'))
                                 ? request.path.startsWith(r.path.chopped(1))
                                 : request.path == r.path;
        if (matches) {
            handler = r.handler;
            break;
        }
    }
    const HttpReply reply = handler(request);
    if (reply.stall)
        return;
    if (reply.delayMs > 0) {
        // The client may leave during the delay, which deletes the socket; the guard then turns
        // null and nothing is sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                send(guard, reply);
        });
        return;
    }
    send(socket, reply);
}

void FakeHttpServer::send(QTcpSocket* socket, const HttpReply& reply)
{
    // Comes before any writing, so the client sees no byte of a reply. replySent() is not emitted
    // here.
    if (reply.reset) {
        socket->abort();
        return;
    }
    // Chunked wins over trickled when both are set. Neither of these ways looks at `truncate` or
    // `noLength`.
    if (reply.chunked || reply.streamBytes > 0)
        return sendChunked(socket, reply);
    if (reply.trickleMs > 0)
        return sendTrickled(socket, reply);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                     + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
    for (const auto& h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!reply.noLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The length above is that of the whole body: for 7 bytes it announces 7 and sends 3, so the
    // client sees the connection end too early.
    out += reply.truncate ? reply.body.left(reply.body.size() / 2) : reply.body;
    socket->write(out);
    socket->flush();
    // Closes only after the pending bytes are written, unlike abort().
    socket->disconnectFromHost();
    Q_EMIT replySent();
}

void FakeHttpServer::sendChunked(QTcpSocket* socket, const HttpReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
    for (const auto& h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    socket->write(head);
    // The size is in hexadecimal: 26 bytes are announced as "1a". Empty data would come out as
    // "0", the end marker of the whole transfer, which is why an empty body is skipped below.
    const auto chunk = [](const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; };
    if (!reply.body.isEmpty()) {
        socket->write(chunk(reply.body));
        m_streamedBytes += reply.body.size();
    }
    // The pattern repeated to a block of at least 64 KiB, sent a block at a time.
    const QByteArray pattern = reply.streamPattern.isEmpty() ? QByteArray("x") : reply.streamPattern;
    // Whole repeats only, so the pattern runs on unbroken from block to block: a 3-byte pattern
    // gives 65538 bytes.
    QByteArray block;
    while (block.size() < 64 * 1024)
        block += pattern;
    // Shared because the connection keeps its own copy of `more`; that copy and the direct call
    // below must count down the same number.
    auto remaining = std::make_shared<qint64>(reply.streamBytes);
    QPointer<QTcpSocket> guard(socket);
    const auto more = [this, guard, block, remaining, chunk] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState || guard->property("fakeHttpEnded").toBool())
            return;
        // Stops at 256 KiB of unsent data; bytesWritten calls `more` again once the client has
        // taken some. The last piece is cut to fit: 100000 bytes of "x" go out as 65536 and 34464.
        while (*remaining > 0 && guard->bytesToWrite() < 256 * 1024) {
            const QByteArray piece = block.left(qsizetype(qMin<qint64>(block.size(), *remaining)));
            guard->write(chunk(piece));
            *remaining -= piece.size();
            m_streamedBytes += piece.size();
        }
        if (*remaining == 0) {
            // Set before the end marker is written, since its bytes raise bytesWritten again and
            // the marker must go out once.
            guard->setProperty("fakeHttpEnded", true);
            guard->write("0\r\n\r\n");
            guard->disconnectFromHost();
            Q_EMIT replySent();
        }
    };
    connect(socket, &QIODevice::bytesWritten, socket, more);
    more();
}

void FakeHttpServer::sendTrickled(QTcpSocket* socket, const HttpReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
    for (const auto& h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    // A child of the socket, so it ends with it and the lambda's bare pointers stay valid whenever
    // it runs.
    auto* timer = new QTimer(socket);
    timer->setInterval(reply.trickleMs);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, body = reply.body] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        if (*sent < body.size()) {
            socket->write(body.mid(*sent, 1));
            ++*sent;
            ++m_streamedBytes;
        }
        // Checked in the same tick as the last byte: 3 bytes at 20 ms end after about 60 ms. An
        // empty body closes at the first tick.
        if (*sent == body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            Q_EMIT replySent();
        }
    });
    timer->start();
}

} // namespace TestSupport

#include "moc_FakeHttpServer.cpp"
