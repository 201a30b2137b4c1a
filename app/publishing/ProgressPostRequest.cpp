/*
 * Sends one HTTP POST at a time from a QIODevice and tells a delegate how it went. Starting a
 * request runs two timers: a repeating ticker that turns the stored byte count into progress
 * callbacks, and a single-shot time-out that a tick with new bytes starts afresh. A request ends
 * through replyFinished, timedOut or cancel; these copy the user info, call reset and only then
 * make the closing callback, so the object is free for a new request by that time. A non-null
 * m_reply marks a running request.
 */
#include "publishing/ProgressPostRequest.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>

const QString ProgressPostRequest::ErrorDomain = QStringLiteral("ProgressPostRequest");

ProgressPostRequest::ProgressPostRequest(ProgressPostRequestDelegate* delegate, double timeoutInterval, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_timeoutInterval(timeoutInterval)
{
    m_progressTicker.setInterval(ProgressTickMs);
    connect(&m_progressTicker, &QTimer::timeout, this, &ProgressPostRequest::progressTick);
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &ProgressPostRequest::timedOut);
}

ProgressPostRequest::~ProgressPostRequest()
{
    // abort() emits finished, so the disconnect has to come first: otherwise replyFinished would
    // run, and call the delegate, during destruction. It also ends the upload before m_body, the
    // device being read, is destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool ProgressPostRequest::isAcceptableURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1"));
}

void ProgressPostRequest::reset()
{
    m_progressTicker.stop();
    m_timeoutTimer.stop();
    m_userInfo.clear();
    // Does not abort; timedOut and cancel do that before they call this. deleteLater is needed
    // because replyFinished gets here from the reply's own signal.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    m_body.reset();
    m_dataSize = 0;
    m_bytesSent = 0;
    m_bytesWritten = 0;
}

bool ProgressPostRequest::POSTRequest(const QUrl& url, std::unique_ptr<QIODevice> body, qint64 size,
                                      const QString& separator, const QVariant& userInfo)
{
    if (m_reply)
        return false;
    reset();
    // An open device is not opened again. On refusal it is destroyed with the parameter.
    if (!isAcceptableURL(url) || !body || size < 0 || (!body->isOpen() && !body->open(QIODevice::ReadOnly)))
        return false;
    m_userInfo = userInfo;
    m_body = std::move(body);
    m_dataSize = quint64(size);

    QNetworkRequest request(url);
    // The service expects this header over the raw archive bytes.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=%1").arg(separator));
    request.setHeader(QNetworkRequest::ContentLengthHeader, size);
    // Keeps redirects on the scheme, host and port that passed isAcceptableURL.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_reply = m_manager.post(request, m_body.get());
    // Only stores the count; the delegate hears of it at the next tick.
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            m_bytesWritten = quint64(sent);
    });
    connect(m_reply, &QNetworkReply::finished, this, &ProgressPostRequest::replyFinished);
    m_progressTicker.start();
    if (m_timeoutInterval > 0)
        m_timeoutTimer.start(int(m_timeoutInterval * 1000));
    return true;
}

bool ProgressPostRequest::POSTRequest(const QUrl& url, const QByteArray& data, const QString& separator, const QVariant& userInfo)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    return POSTRequest(url, std::move(buffer), data.size(), separator, userInfo);
}

bool ProgressPostRequest::POSTRequestWithFile(const QUrl& url, const QString& path, const QString& separator,
                                              const QVariant& userInfo)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file->size();
    return POSTRequest(url, std::move(file), size, separator, userInfo);
}

void ProgressPostRequest::progressTick()
{
    // With no new bytes the time-out runs on. Example: 400 written and 0 sent reports 400; at the
    // next tick 400 <= 400 returns.
    if (!m_reply || m_bytesWritten <= m_bytesSent)
        return;
    // The time-out measures silence, not the whole upload.
    if (m_timeoutInterval > 0)
        m_timeoutTimer.start(int(m_timeoutInterval * 1000));
    m_bytesSent = m_bytesWritten;
    if (m_delegate)
        m_delegate->POSTRequestProgress(this, m_bytesSent, m_dataSize, m_userInfo);
}

void ProgressPostRequest::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    progressTick(); // the last bytes, before the answer
    // Everything the callbacks need is copied before reset() clears it. Without an HTTP answer the
    // attribute is invalid and status becomes 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray body = reply->readAll();
    const QVariant userInfo = m_userInfo;
    reset();
    if (!m_delegate)
        return;
    // A 404 gives code 404 and "HTTP 404"; a refused connection has status 0 and gives Qt's error
    // number and text.
    if (status < 200 || status > 299) {
        // A page "500 ..." is no success, whatever it says.
        const qint64 code = status != 0 ? status : qint64(networkError);
        m_delegate->POSTRequestError(this, Error(ErrorDomain, code, status != 0 ? QStringLiteral("HTTP %1").arg(status) : errorText),
                                     userInfo);
        return;
    }
    m_delegate->POSTRequestDidComplete(this, body, userInfo);
}

void ProgressPostRequest::timedOut()
{
    if (!m_reply)
        return;
    const QVariant userInfo = m_userInfo;
    // Disconnected first, or the abort would also report an error through replyFinished.
    m_reply->disconnect(this);
    m_reply->abort();
    reset();
    if (m_delegate)
        m_delegate->POSTRequestDidTimeout(this, userInfo);
}

void ProgressPostRequest::cancel()
{
    if (!m_reply)
        return;
    const QVariant userInfo = m_userInfo;
    m_reply->disconnect(this);
    m_reply->abort();
    reset();
    if (m_delegate)
        m_delegate->POSTRequestDidCancel(this, userInfo);
}
