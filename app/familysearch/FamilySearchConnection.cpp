/*
 * Builds one request to the service, sends it and reports the outcome to the data delegate.
 * retrieveFunction() forms the URL, may hand over a cached document first, and starts the reply.
 * The body gathers in m_data under the size cap until replyFinished() delivers it as text or gives
 * it to a pool thread, after which documentParsed() judges the parsed result. Failures go through
 * fail(). The stored delegate pointers are cleared before a final report goes out, so a request
 * reports its end at most once, while the early cached answer comes on top of that.
 */
#include "familysearch/FamilySearchConnection.h"

#include "familysearch/FamilySearchQueryCache.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>
#include <QThreadPool>
#include <QRegularExpression>
#include <QUrl>

#include <limits>
#include <new>

// In this domain positive codes are HTTP or service statuses and negative ones come from the Code
// enum, so the two cannot collide.
const QString FamilySearchConnection::ErrorDomain = QStringLiteral("FamilySearchConnection");
// Codes in this domain are QNetworkReply::NetworkError values, so they must not be compared with
// those of ErrorDomain.
const QString FamilySearchConnection::TransportErrorDomain = QStringLiteral("FamilySearchTransport");
const QString FamilySearchConnection::UserAgent = QStringLiteral("Genorra/v6.x (Vantoro Software GmbH)");

// The credentials interface is no QObject and cannot be tracked by a QPointer, so its QObject
// owner is passed beside it. m_credentialsDelegate may be used only while m_credentialsOwner is
// not null.
FamilySearchConnection::FamilySearchConnection(QObject* credentialsOwner,
                                               FamilySearchCredentialsDelegate* credentialsDelegate,
                                               FamilySearchConnectionDataDelegate* dataDelegate,
                                               FamilySearchQueryCache* queryCache, QObject* parent)
    : QObject(parent), m_dataDelegate(dataDelegate), m_credentialsOwner(credentialsOwner),
      m_credentialsDelegate(credentialsDelegate), m_queryCache(queryCache)
{
}

FamilySearchConnection::~FamilySearchConnection()
{
    // The reply belongs to the network access manager, not to this object, so it would run on if
    // it were not aborted here. A parse under way is told to stop but not waited for: the worker
    // captures nothing of this object.
    cancelIfActive();
}

bool FamilySearchConnection::isValidID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+$"));
    return pattern.match(id).hasMatch();
}

// Encoding keys and values separately keeps "&" and "=" inside a value from splitting it. For b =
// "x y" and a = "1&2" the result is "a=1%262&b=x%20y", since QVariantMap iterates in key order;
// that fixed order also gives equal parameters the same cache key.
QString FamilySearchConnection::queryStringForParameters(const QVariantMap& parameters)
{
    QStringList items;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString())));
    }
    return items.join(QLatin1Char('&'));
}

// User info in the URL is refused whatever the scheme. Over plain HTTP the host must be a literal
// loopback address: QHostAddress does not resolve names, so "localhost" is refused too.
bool FamilySearchConnection::isAllowedURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Sessions travel only encrypted; plain HTTP serves the local fake service.
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

int FamilySearchConnection::checkForErrorInXMLDocument(const XmlDocument& document)
{
    // The root's status, then those of status elements directly inside it, in document order.
    QStringList codes = document.valuesForPath(QStringLiteral("familytree/@statusCode"));
    if (document.rootElement() && document.rootElement()->name() == QLatin1String("familytree"))
        codes += document.rootElement()->valuesForPath(QStringLiteral("familytree/@statusCode"));
    // Values that are not numbers are skipped. With "200", "abc" and "503" in the list the result
    // is 503.
    for (const QString& value : std::as_const(codes)) {
        bool ok = false;
        const int status = value.trimmed().toInt(&ok);
        if (ok && status != 200)
            return status;
    }
    return 0;
}

// The text depends on the code alone. QNetworkReply's own error string can contain the URL, and
// with it the session, so it must not be used here.
QString FamilySearchConnection::transportErrorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("The server refused the connection.");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("The server closed the connection.");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("The server could not be found.");
    // Qt ends a request whose transfer time-out has passed by aborting it, which can arrive as a
    // cancelled operation. Our own aborts never get here, because the signals are disconnected
    // first.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("The server did not answer in time.");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("A secure connection to the server failed.");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return QStringLiteral("The server redirected the request elsewhere.");
    default: return QStringLiteral("The connection to the server failed.");
    }
}

void FamilySearchConnection::retrieveFunction(const QString& function, const QVariantMap& withParameters)
{
    // A second call while a reply is running, or one after a cancel, returns without any report to
    // the delegate.
    if (m_reply || !m_credentialsOwner || !m_credentialsDelegate)
        return;
    FamilySearchCredentialsDelegate* credentials = m_credentialsDelegate;

    QString base;
    if (function.startsWith(QLatin1String("http"))) {
        base = function;
    } else {
        // Paths are built by our jobs from checked ids; anything else (a "..", a "?") is refused.
        static const QRegularExpression path(QStringLiteral("^[A-Za-z0-9_,-]+(/[A-Za-z0-9_,-]+)*$"));
        if (!path.match(function).hasMatch()) {
            fail(Error(ErrorDomain, RequestRefusedError, QStringLiteral("The request names an invalid record.")));
            return;
        }
        QString root = credentials->baseURL();
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        base = root + QLatin1Char('/') + function;
    }
    const QString query = queryStringForParameters(withParameters);
    const QChar separator = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    // This address without the session is the key for the cache, so an entry can be found again
    // after a new login. The session is added only to the copy below.
    m_queryURLWithoutSessionID = query.isEmpty() ? base : base + separator + query;

    QString full = m_queryURLWithoutSessionID;
    if (!credentials->sessionID().isEmpty()) {
        // The session needs "?" only if nothing opened the query yet. "person/K1" becomes
        // "person/K1?sessionId=...", while "person/K1?a=1" continues with "&sessionId=...".
        full += (query.isEmpty() && !base.contains(QLatin1Char('?'))) ? QLatin1Char('?') : QLatin1Char('&');
        full += QStringLiteral("sessionId=") + QString::fromLatin1(QUrl::toPercentEncoding(credentials->sessionID()));
        if (!credentials->sessionSecret().isEmpty())
            full += QStringLiteral("&oauth_token_secret=")
                    + QString::fromLatin1(QUrl::toPercentEncoding(credentials->sessionSecret()));
    }
    // Strict parsing makes a malformed address an invalid QUrl, which isAllowedURL() then refuses.
    // The check runs on the complete URL, so an empty base URL is caught here as well: it leaves
    // no host.
    const QUrl url = QUrl::fromEncoded(full.toUtf8(), QUrl::StrictMode);
    if (!isAllowedURL(url) || !credentials->networkAccessManager()) {
        fail(Error(ErrorDomain, RequestRefusedError, QStringLiteral("The FamilySearch address is not a secure address.")));
        return;
    }

    // Early answer: a fast, maybe older reply from the cache; the network answers afterwards.
    // Writes neither read nor fill the cache: it answers reads.
    if (!m_httpBodyForPost.isNull())
        m_queryCache = nullptr;
    if (m_queryCache && m_dataDelegate && m_dataDelegate->wantsXMLDocuments() && m_dataDelegate->wantsCachedDocuments()) {
        if (auto cached = m_queryCache->cachedDocumentForURLString(m_queryURLWithoutSessionID)) {
            m_dataDelegate->retrievedXMLDocumentFromCache(cached, this);
            // The callback may have called cancelIfActive() or destroyed the credentials' owner.
            // The local credentials pointer would then be stale, so both are checked before it is
            // used again below.
            if (!m_dataDelegate || !m_credentialsOwner)
                return; // cancelled from inside the callback
        }
    }

    QNetworkRequest request(url);
    // Qt's own cache is bypassed in both directions, leaving m_queryCache as the only source of
    // older replies.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The URL carries the session, so a redirect is followed only to the same scheme, host and
    // port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_requestTimeoutMs = credentials->requestTimeoutMs();
    // This time-out bounds the silence between bytes and starts anew with each one that arrives.
    // The total time is bounded by m_replyDeadline.
    request.setTransferTimeout(m_requestTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
    m_data.clear();
    m_tooLarge = false;
    // A body that is empty but not null is still posted; only a null one makes this a read.
    if (!m_httpBodyForPost.isNull()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/xml"));
        m_reply = credentials->networkAccessManager()->post(request, m_httpBodyForPost);
    } else {
        m_reply = credentials->networkAccessManager()->get(request);
    }
    // Without a bound the network thread reads a chunked reply whole, whatever we take. A request
    // with a body is handed to that thread only from the event loop, and a bound set before then
    // never reaches it: it is set again once the request is on its way.
    m_reply->setReadBufferSize(ReadAheadBytes);
    // The reply is the context of the queued call, so the call is dropped if the reply is deleted
    // before it runs.
    QMetaObject::invokeMethod(m_reply, [reply = m_reply.data()] { reply->setReadBufferSize(ReadAheadBytes); },
                              Qt::QueuedConnection);
    // A chunked reply announces no length, so its deadline can grow only with the bytes taken; it
    // is set anew after each successful take.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (m_reply && takeReplyData(m_reply))
            updateReplyDeadline(m_reply);
    });
    // The headers bring the announced length, often before any of the body, and with it the final
    // allowance.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply)
            updateReplyDeadline(m_reply);
    });
    connect(m_reply, &QNetworkReply::finished, this, &FamilySearchConnection::replyFinished);
    // updateReplyDeadline() subtracts the time elapsed on this clock, so it has to run before the
    // first call.
    m_replyClock.start();
    if (!m_replyDeadline) {
        m_replyDeadline = new QTimer(this);
        m_replyDeadline->setSingleShot(true);
        connect(m_replyDeadline, &QTimer::timeout, this, &FamilySearchConnection::replyDeadlinePassed);
    }
    updateReplyDeadline(m_reply);
}

// The allowance is counted from the start of the request, not from now. With a time-out of 30 000
// ms and 1 MiB announced it is 30 000 + 1 048 576 * 1000 / 32 768 = 62 000 ms; if 10 000 ms have
// passed, the timer gets 52 000. At the 16 MiB cap the size adds at most 512 000 ms.
void FamilySearchConnection::updateReplyDeadline(QNetworkReply* reply)
{
    // The size is what the server announced, or what came so far when that is more; the cap
    // bounds both, so the longest wait is known from the start.
    qint64 size = qMax<qint64>(m_data.size(), 0);
    bool announced = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if (announced && length > size)
        size = length;
    size = qMin(size, MaximumReplySize);
    const qint64 allowedMs = qint64(qMax(m_requestTimeoutMs, 1)) + size * 1000 / SlowestReplyBytesPerSecond;
    const qint64 leftMs = qMax<qint64>(allowedMs - m_replyClock.elapsed(), 0);
    // Starting a running timer replaces its earlier deadline. A remainder of 0 fires at the next
    // turn of the event loop.
    m_replyDeadline->start(int(qMin<qint64>(leftMs, std::numeric_limits<int>::max())));
}

void FamilySearchConnection::replyDeadlinePassed()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // The member is cleared and the signals are cut before abort(), which emits "finished"
    // synchronously and would otherwise enter replyFinished() in the middle of this method.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_data.clear();
    const Error error(TransportErrorDomain, QNetworkReply::TimeoutError, transportErrorText(QNetworkReply::TimeoutError));
    qWarning("ERROR %s", qPrintable(error.toString()));
    fail(error);
}

// The extra byte of room is what tells a full reply from one that is too large: exactly 16 777 216
// bytes pass, and the next byte fails. On false the delegate has already been told and the reply
// dropped, so the caller has to return at once.
bool FamilySearchConnection::takeReplyData(QNetworkReply* reply)
{
    // Never more than one byte past the cap in memory, however the body arrives.
    while (reply->bytesAvailable() > 0) {
        const qint64 room = MaximumReplySize + 1 - m_data.size();
        const QByteArray piece = reply->read(qMin<qint64>(qMax<qint64>(room, 1), 64 * 1024));
        if (piece.isEmpty())
            break;
        m_data += piece;
        if (m_data.size() > MaximumReplySize) {
            m_tooLarge = true;
            if (m_reply == reply)
                m_reply = nullptr;
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            m_data.clear();
            m_data.squeeze();
            fail(Error(ErrorDomain, ReplyTooLargeError, QStringLiteral("The FamilySearch reply is too large.")));
            return false;
        }
    }
    return true;
}

void FamilySearchConnection::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Bytes may have arrived since the last readyRead; they are taken before the reply is judged,
    // and can still break the cap.
    if (!takeReplyData(reply))
        return;
    // With m_reply cleared, a cancel from a delegate no longer aborts this reply. It is deleted
    // later because its own signal is still being delivered.
    m_reply = nullptr;
    reply->deleteLater();
    if (m_replyDeadline)
        m_replyDeadline->stop();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = statusAttribute.isValid() ? statusAttribute.toInt() : 0;

    // No HTTP answer at all: a transport failure. Its text never holds the URL (it carries the session).
    if (httpStatus == 0 || (reply->error() != QNetworkReply::NoError && m_data.isEmpty() && httpStatus < 400)) {
        const Error error(TransportErrorDomain, reply->error(), transportErrorText(reply->error()));
        qWarning("ERROR %s", qPrintable(error.toString()));
        fail(error);
        return;
    }
    // An HTTP error without a body passes the test above and is reported with its status; a 200
    // that broke off before its first byte was a transport failure.
    FamilySearchConnectionDataDelegate* delegate = m_dataDelegate;
    if (!delegate)
        return;
    if (!delegate->wantsXMLDocuments()) {
        // A refusal is a failure, not a reply to read.
        if (httpStatus >= 400) {
            fail(Error(ErrorDomain, httpStatus, QStringLiteral("FamilySearch refused the request.")));
            return;
        }
        const QString text = QString::fromUtf8(m_data);
        // The text is copied out beforehand because this clears m_data and both delegate pointers;
        // the local delegate still receives the call.
        cancelIfActive();
        delegate->retrievedString(text, this);
        return;
    }
    // Qt sets an error for HTTP statuses from 400 up as well, so only below that does an error
    // mean a broken transfer. A 200 whose connection closed halfway counts as cut off even if the
    // part received happens to parse.
    const bool cutOff = reply->error() != QNetworkReply::NoError && httpStatus < 400;
    const QByteArray data = m_data;
    m_data.clear();
    // The promise is shared between this method and the worker, so it stays valid even if this
    // connection is destroyed first. QPromise itself can only be moved, and the shared pointer
    // keeps the worker's lambda copyable.
    auto promise = std::make_shared<QPromise<Parsed>>();
    // A stop request cannot be taken back, so each parse gets a fresh source.
    m_parseStop = std::stop_source();
    m_parse = new QFutureWatcher<Parsed>(this);
    // Connected before setFuture() so that the end cannot be missed. m_parse is cleared first,
    // which keeps a cancel during documentParsed() away from this watcher; it is deleted later
    // since it is the sender.
    connect(m_parse, &QFutureWatcherBase::finished, this, [this, httpStatus, cutOff] {
        QFutureWatcher<Parsed>* watcher = m_parse;
        m_parse = nullptr;
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            documentParsed(watcher->future().result(), httpStatus, cutOff);
    });
    m_parse->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, data, stop = m_parseStop.get_token()] {
        Parsed parsed;
        try {
            parsed.document = XmlDocument::fromData(data, &parsed.error, stop);
        } catch (const std::bad_alloc&) {
            // An exception must not leave a pool thread: it would end the program.
            parsed.document.reset();
            parsed.error = Error(XmlDocument::ErrorDomain, XmlDocument::NotReadableError,
                                 QStringLiteral("the reply needs more memory than there is"));
        }
        promise->addResult(parsed);
        promise->finish();
    });
}

// Runs on this object's thread after the worker has ended. The order matters: an unusable body is
// sorted out first, then a foreign root, then the service's own status, and only a document that
// passes all three is cached as a reply.
void FamilySearchConnection::documentParsed(const Parsed& parsed, int httpStatus, bool cutOff)
{
    FamilySearchConnectionDataDelegate* delegate = m_dataDelegate;
    if (!delegate)
        return;
    const std::shared_ptr<const XmlDocument>& document = parsed.document;
    if (!document || cutOff) {
        // An empty, cut-off or non-XML body is a failure, not a reply without records.
        const qint64 code = httpStatus >= 400 ? qint64(httpStatus) : qint64(ReplyNotXMLError);
        if (m_queryCache && m_credentialsOwner)
            m_queryCache->setDocument({}, m_queryURLWithoutSessionID);
        fail(Error(ErrorDomain, code, QStringLiteral("FamilySearch sent a reply that could not be read.")));
        return;
    }
    const QString root = document->rootElement()->name();
    if (root != QLatin1String("familytree") && root != QLatin1String("identity")) {
        // Well-formed, but not the service's (an error page of a proxy, say).
        const qint64 code = httpStatus >= 400 ? qint64(httpStatus) : qint64(ReplyNotXMLError);
        if (m_queryCache && m_credentialsOwner)
            m_queryCache->setDocument({}, m_queryURLWithoutSessionID);
        fail(Error(ErrorDomain, code, QStringLiteral("FamilySearch sent a reply that could not be read.")));
        return;
    }
    const int status = checkForErrorInXMLDocument(*document);
    if (status != 0) {
        QStringList messages = document->valuesForPath(QStringLiteral("familytree/@statusMessage"));
        if (const XmlNode* top = document->rootElement())
            messages += top->valuesForPath(QStringLiteral("familytree/@statusMessage"));
        // The last message found is used, or an empty text when there is none. The cache is left
        // as it was, unlike after an unreadable reply.
        fail(Error(ErrorDomain, status, messages.isEmpty() ? QString() : messages.last()));
        return;
    }
    if (m_queryCache && m_credentialsOwner)
        m_queryCache->setDocument(document, m_queryURLWithoutSessionID);
    // Cleared before the call, so that a cancel or failure from inside the callback cannot report
    // a second time.
    m_dataDelegate = nullptr;
    m_credentialsDelegate = nullptr;
    delegate->retrievedXMLDocument(document, this);
}

// The delegate is saved first because cancelIfActive() forgets it. After a cancel it is already
// null, and the failure goes unreported.
void FamilySearchConnection::fail(const Error& error)
{
    FamilySearchConnectionDataDelegate* delegate = m_dataDelegate;
    cancelIfActive();
    if (delegate)
        delegate->connectionDidFail(this, error);
}

void FamilySearchConnection::cancelIfActive()
{
    m_dataDelegate = nullptr;
    m_credentialsDelegate = nullptr;
    if (m_replyDeadline)
        m_replyDeadline->stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        // Aborting reports "finished" at once; nobody may hear it.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Deleting the watcher does not wait for the worker, which holds its own share of the promise
    // and of the data. The stop token only asks it to end early.
    if (QFutureWatcher<Parsed>* watcher = std::exchange(m_parse, nullptr)) {
        // The worker stops within moments and frees its thread; its result is dropped unheard.
        m_parseStop.request_stop();
        watcher->disconnect(this);
        watcher->deleteLater();
    }
    m_data.clear();
}
