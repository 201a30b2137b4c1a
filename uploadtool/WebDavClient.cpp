/*
 * Gives WebDAV verbs as blocking calls. Each verb builds its address with urlFor() and its headers
 * with request(), then hands both to send(), which turns a local event loop until the reply
 * finishes or is stopped. Outcomes come back in a Result. A request stopped by a deadline sets
 * m_stoppedAnswering for good, so later calls on that object fail without network traffic; whoever
 * still wants to reach the server, to tidy up for instance, needs a fresh client.
 */
#include "WebDavClient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>

#include <limits>

WebDavClient::WebDavClient(const QUrl& base, const QString& user, const QByteArray& password, int timeoutMs)
    : m_base(base), m_timeoutMs(timeoutMs)
{
    m_authorization = "Basic " + (user.toUtf8() + ':' + password).toBase64();
}

bool WebDavClient::isAcceptableBase(const QUrl& base)
{
    // User info inside the address is refused, so the one login in use is the pair given to the
    // constructor.
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // The loopback test compares literal addresses: "localhost" over plain HTTP is refused.
    return scheme == QLatin1String("http") && (base.host() == QLatin1String("127.0.0.1") || base.host() == QLatin1String("::1"));
}

QUrl WebDavClient::urlFor(const QStringList& segments, bool collection) const
{
    QByteArray encoded = m_base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (encoded.endsWith('/'))
        encoded.chop(1);
    // Escapes "/", "?", "#" and "%" too, so a segment stays one path level whatever its name
    // holds.
    for (const QString& segment : segments)
        encoded += '/' + QUrl::toPercentEncoding(segment);
    if (collection || segments.isEmpty())
        encoded += '/';
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QNetworkRequest WebDavClient::request(const QUrl& url) const
{
    QNetworkRequest r(url);
    r.setRawHeader("Authorization", m_authorization);
    // Redirects are followed only to the same scheme, host and port, which keeps the Authorization
    // header from going elsewhere.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    r.setTransferTimeout(m_timeoutMs);
    return r;
}

WebDavClient::Result WebDavClient::send(const QByteArray& verb, QNetworkRequest request, QIODevice* body, qint64 bodySize)
{
    Result result;
    if (!isAcceptableBase(m_base)) {
        result.errorString = QStringLiteral("the web disk address must use HTTPS");
        return result;
    }
    // Cancel is tested before the deadlines, so a cancelled run reports itself as cancelled even
    // when its time has also run out.
    if (m_cancel && m_cancel->load()) {
        result.cancelled = true;
        result.errorString = QStringLiteral("the upload was cancelled");
        return result;
    }
    if (m_stoppedAnswering) {
        result.timedOut = true;
        result.errorString = QStringLiteral("the web disk stopped answering");
        return result;
    }
    if (m_overallDeadline.hasExpired()) {
        result.timedOut = true;
        m_stoppedAnswering = true;
        result.errorString = QStringLiteral("the upload did not finish in the time its size allows");
        qWarning("%s", qUtf8Printable(result.errorString));
        return result;
    }
    // The body is read while the loop below runs. As send() returns only after the reply has
    // ended, callers can keep the file or buffer on their stack.
    QNetworkReply* reply = m_manager.sendCustomRequest(request, verb, body);
    // Only the status matters to the caller; bodies are read as they come and dropped, so a
    // server that keeps sending cannot fill memory. Past the cap the request is given up. The
    // bound on what the network thread reads ahead reaches it only once a request with a body
    // has been handed over from the event loop, so it is set again then.
    constexpr qint64 readAhead = 64 * 1024;
    reply->setReadBufferSize(readAhead);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(readAhead); }, Qt::QueuedConnection);
    qint64 received = 0;
    bool tooLarge = false;
    bool timedOut = false;
    bool cancelled = false;
    const auto drain = [&] {
        while (reply->bytesAvailable() > 0) {
            char chunk[16 * 1024];
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            received += n;
        }
        // The flag is set before abort(), which ends the loop, and also keeps a further readyRead
        // from aborting twice. Exactly 4 MiB still passes.
        if (received > MaxReplyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    // Context object of the connections below: they end with it when send() returns, so no lambda
    // runs on locals that are gone.
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The time-out per read restarts with every byte; this one does not.
    const qint64 ownDeadline = m_deadlineMs + bodySize * 1000 / SlowestUploadBytesPerSecond;
    // A timer that runs forever reports -1 remaining, which would look like the shorter limit,
    // hence isForever(). Example: a 1 MiB upload gets 120000 + 1048576 * 1000 / 16384 = 184000 ms;
    // with 90 s left overall, it gets the 90 s.
    const bool overallFirst = !m_overallDeadline.isForever() && m_overallDeadline.remainingTime() < ownDeadline;
    const qint64 deadline = overallFirst ? qMax<qint64>(0, m_overallDeadline.remainingTime()) : ownDeadline;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // QTimer takes an int, so a huge upload's deadline is clamped instead of wrapping to a
    // negative one.
    deadlineTimer.start(int(qMin<qint64>(deadline, std::numeric_limits<int>::max())));
    QTimer cancelPoll;
    if (m_cancel) {
        // The flag is a bare atomic that sends no signal, so it is looked at every 100 ms.
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (m_cancel->load() && !cancelled) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(100);
    }
    // A reply that has already finished will not emit finished() again, and the loop would wait
    // for it in vain.
    if (!reply->isFinished())
        loop.exec();
    deadlineTimer.stop();
    cancelPoll.stop();
    // In the stopped cases status stays 0 even if a 2xx header had arrived, so succeeded() is
    // false.
    if (cancelled) {
        result.cancelled = true;
        result.errorString = QStringLiteral("the upload was cancelled");
    } else if (tooLarge || timedOut) {
        result.timedOut = timedOut;
        // An answer over the cap ends just its own request; only a passed deadline blocks the
        // later ones.
        m_stoppedAnswering = timedOut;
        result.errorString = tooLarge ? QStringLiteral("the web disk's answer was larger than %1 MB; the request was stopped")
                                            .arg(MaxReplyBytes / (1024 * 1024))
                      : overallFirst ? QStringLiteral("the upload did not finish in the time its size allows; "
                                                      "the request was stopped")
                                      : QStringLiteral("the web disk did not finish answering within %1 seconds; "
                                                       "the request was stopped")
                                            .arg((deadline + 999) / 1000);
        // Standard output carries only the progress tokens; the reason goes to the log.
        qWarning("%s", qUtf8Printable(result.errorString));
    } else {
        // An HTTP error such as 404 is told by its status alone; errorString is filled when no
        // status came at all.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError && result.status == 0)
            result.errorString = reply->errorString();
    }
    reply->deleteLater();
    return result;
}

WebDavClient::Result WebDavClient::propfind(const QStringList& segments, int depth)
{
    QNetworkRequest r = request(urlFor(segments, true));
    r.setRawHeader("Depth", QByteArray::number(depth));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml; charset=utf-8"));
    QBuffer body;
    body.setData(R"(<?xml version="1.0" encoding="utf-8"?><propfind xmlns="DAV:"><prop><resourcetype/></prop></propfind>)");
    body.open(QIODevice::ReadOnly);
    return send("PROPFIND", r, &body);
}

WebDavClient::Result WebDavClient::makeCollection(const QStringList& segments)
{
    // A server refuses to make a folder whose parent is missing, so callers create them from the
    // top down.
    return send("MKCOL", request(urlFor(segments, true)), nullptr);
}

WebDavClient::Result WebDavClient::remove(const QStringList& segments, bool collection)
{
    return send("DELETE", request(urlFor(segments, collection)), nullptr);
}

WebDavClient::Result WebDavClient::put(const QStringList& segments, const QString& localFile)
{
    QFile file(localFile);
    // Nothing is sent for a file that cannot be opened. The Result has status 0 and no timedOut,
    // so the caller can go on with the next file.
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.errorString = file.errorString();
        return result;
    }
    QNetworkRequest r = request(urlFor(segments));
    r.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    // The size lengthens the deadline, so a large file is not cut off by the base one.
    return send("PUT", r, &file, file.size());
}

WebDavClient::Result WebDavClient::move(const QStringList& from, const QStringList& to, bool overwrite)
{
    QNetworkRequest r = request(urlFor(from, true));
    r.setRawHeader("Destination", urlFor(to, true).toEncoded());
    // With "F" the server refuses the move when the destination exists, instead of replacing it.
    r.setRawHeader("Overwrite", overwrite ? "T" : "F");
    return send("MOVE", r, nullptr);
}
