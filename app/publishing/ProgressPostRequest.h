#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <memory>

class ProgressPostRequest;
class QIODevice;
class QNetworkReply;

// What a ProgressPostRequest tells its owner; every callback is optional.
class ProgressPostRequestDelegate
{
public:
    virtual ~ProgressPostRequestDelegate() = default;
    virtual void POSTRequestProgress(ProgressPostRequest*, quint64 sent, quint64 total, const QVariant& userInfo)
    {
        (void)sent, (void)total, (void)userInfo;
    }
    virtual void POSTRequestDidComplete(ProgressPostRequest*, const QByteArray& reply, const QVariant& userInfo)
    {
        (void)reply, (void)userInfo;
    }
    virtual void POSTRequestError(ProgressPostRequest*, const Error& error, const QVariant& userInfo)
    {
        (void)error, (void)userInfo;
    }
    virtual void POSTRequestDidTimeout(ProgressPostRequest*, const QVariant& userInfo) { (void)userInfo; }
    virtual void POSTRequestDidCancel(ProgressPostRequest*, const QVariant& userInfo) { (void)userInfo; }
};

// One HTTP POST of a body the caller built, with the count of body bytes sent reported every
// 0.5 s, an inactivity time-out, and cancel. The body streams from its device; counts are 64-bit.
// A reply whose HTTP status is not 2xx is an error, not a completion.
class ProgressPostRequest : public QObject
{
    Q_OBJECT
public:
    static const QString ErrorDomain; // "ProgressPostRequest"
    static constexpr int ProgressTickMs = 500;

    // `timeoutInterval` in seconds; 0 or less: none.
    ProgressPostRequest(ProgressPostRequestDelegate* delegate, double timeoutInterval, QObject* parent = nullptr);
    ~ProgressPostRequest() override;

    // False when a request runs, the address is not HTTPS (or plain HTTP to the loopback address), or
    // the body cannot be read. The device is taken over; `size` is its length.
    bool POSTRequest(const QUrl& url, std::unique_ptr<QIODevice> body, qint64 size, const QString& separator,
                     const QVariant& userInfo = {});
    bool POSTRequest(const QUrl& url, const QByteArray& data, const QString& separator, const QVariant& userInfo = {});
    // The body read from a file while it is sent.
    bool POSTRequestWithFile(const QUrl& url, const QString& path, const QString& separator, const QVariant& userInfo = {});
    void cancel();

    [[nodiscard]] bool isClosed() const { return m_reply == nullptr; }
    [[nodiscard]] bool hasTimeoutTimer() const { return m_timeoutTimer.isActive(); }
    [[nodiscard]] quint64 bytesSent() const { return m_bytesSent; }
    [[nodiscard]] quint64 dataSize() const { return m_dataSize; }

    // HTTPS, or plain HTTP to 127.0.0.1 / ::1 (tests).
    [[nodiscard]] static bool isAcceptableURL(const QUrl& url);

private:
    void progressTick();
    void replyFinished();
    void timedOut();
    void reset();

    ProgressPostRequestDelegate* m_delegate;
    double m_timeoutInterval;
    QVariant m_userInfo;
    quint64 m_dataSize = 0;
    quint64 m_bytesSent = 0;
    quint64 m_bytesWritten = 0; // as the network layer reports them
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QIODevice> m_body;
    QTimer m_progressTicker;
    QTimer m_timeoutTimer;
};
