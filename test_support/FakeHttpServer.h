#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace TestSupport {

// One request as the server read it. Header names are lower-cased.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the request target as sent: path and query, still encoded
    QString path;      // decoded path
    QUrlQuery query;   // the query as sent (values decoded with QUrlQuery's rules)
    QList<QPair<QString, QString>> queryItems; // fully decoded, in order
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// What the server answers. A reply with `stall` never answers; `reset` closes the connection
// without a reply; `truncate` announces the whole body but sends only its first half; `noLength`
// announces no length at all.
struct HttpReply
{
    int status = 200;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool stall = false;
    bool reset = false;
    bool truncate = false;
    bool noLength = false; // no Content-Length: the body ends when the connection closes
    // Chunked transfer: `body` as one chunk, then `streamBytes` bytes of `streamPattern` repeated,
    // written only as fast as the client reads (so a client that stops reading stops the server).
    bool chunked = false;
    qint64 streamBytes = 0;
    QByteArray streamPattern;
    // With a length announced, the body goes out one byte every `trickleMs`.
    int trickleMs = 0;

    static HttpReply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: routes of method and path to canned or computed
// replies, a log of every request it got. One request per connection ("Connection: close").
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 at a free port (or `port`).
    [[nodiscard]] bool listen(quint16 port = 0);
    void close();
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] QUrl url(const QString& path = {}) const;

    // A route: `method` ("GET", "POST"; "*" for any) and `path`; a path ending in "*" matches every
    // path that starts with what precedes it. Later routes win over earlier ones.
    void route(const QByteArray& method, const QString& path, const HttpReply& reply);
    void route(const QByteArray& method, const QString& path, Handler handler);
    // Answer for requests no route matches; 404 by default.
    void setFallback(Handler handler);

    [[nodiscard]] QList<HttpRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Largest request accepted (headers and body); larger requests get 413.
    void setMaximumRequestSize(qint64 bytes) { m_maxRequestSize = bytes; }
    // Body bytes handed to the operating system by chunked and trickled replies so far.
    [[nodiscard]] qint64 streamedBytes() const { return m_streamedBytes; }

Q_SIGNALS:
    void requestReceived(const TestSupport::HttpRequest& request);
    // A reply was handed to the operating system (written and the connection closed).
    void replySent();

private:
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequest& request);
    void send(QTcpSocket* socket, const HttpReply& reply);
    void sendChunked(QTcpSocket* socket, const HttpReply& reply);
    void sendTrickled(QTcpSocket* socket, const HttpReply& reply);

    QTcpServer* m_server = nullptr; // child
    QList<Route> m_routes;
    Handler m_fallback;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    qint64 m_maxRequestSize = 64 * 1024 * 1024;
    qint64 m_streamedBytes = 0;
};

} // namespace TestSupport
