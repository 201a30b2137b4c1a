#pragma once

#include "foundation/Error.h"
#include "xml/XmlDocument.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <stop_token>

class FamilySearchQueryCache;
class FamilySearchConnection;
class QNetworkAccessManager;

// What a connection asks of the coordinator.
class FamilySearchCredentialsDelegate
{
public:
    virtual ~FamilySearchCredentialsDelegate() = default;
    [[nodiscard]] virtual QString baseURL() const = 0;
    // The access token of the session, and its secret; empty before login.
    [[nodiscard]] virtual QString sessionID() const = 0;
    [[nodiscard]] virtual QString sessionSecret() const = 0;
    [[nodiscard]] virtual QNetworkAccessManager* networkAccessManager() const = 0;
    [[nodiscard]] virtual int requestTimeoutMs() const = 0;
};

// Receives one connection's reply. Replies come as XML documents unless wantsXMLDocuments() is false
// (the token requests, which read the body as text).
class FamilySearchConnectionDataDelegate
{
public:
    virtual ~FamilySearchConnectionDataDelegate() = default;
    [[nodiscard]] virtual bool wantsXMLDocuments() const { return true; }
    // Whether the early answer from the cache is wanted.
    [[nodiscard]] virtual bool wantsCachedDocuments() const { return false; }
    virtual void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) {}
    virtual void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) {}
    virtual void retrievedString(const QString&, FamilySearchConnection*) {}
    virtual void connectionDidFail(FamilySearchConnection*, const Error&) = 0;
};

// Carries one request to the FamilySearch family tree and hands the reply to the job that made it.
// Every key and value of the query is percent-encoded once, so no value can change the request;
// only HTTPS is spoken (plain HTTP to this computer only, for tests), redirects stay on the host,
// and replies over 16 MiB fail: bytes are counted as they arrive, with or without a length and in
// chunks or not, and the network is read no further ahead than that. A whole reply ends within a
// deadline scaled to its size. Replies are parsed on a worker
// thread that a cancel stops. Errors and log lines never hold the request's URL.
class FamilySearchConnection : public QObject
{
    Q_OBJECT
public:
    static const QString ErrorDomain;   // "FamilySearchConnection"
    static const QString UserAgent;     // "Genorra/v6.x (Vantoro Software GmbH)"
    static const QString TransportErrorDomain; // "FamilySearchTransport": network failures
    static constexpr qint64 MaximumReplySize = 16 * 1024 * 1024;
    // How far the network layer may read ahead of us.
    static constexpr qint64 ReadAheadBytes = 256 * 1024;
    // A reply that trickles in, each byte before the wait for the next one ends, is given up once it
    // took the request's time-out plus its size (announced or received) at this slowest rate.
    static constexpr qint64 SlowestReplyBytesPerSecond = 32 * 1024;

    enum Code : qint64 {
        ReplyNotXMLError = -1100,   // empty, cut off or not XML, with a status that is no HTTP error
        ReplyTooLargeError = -1101,
        RequestRefusedError = -1102, // a function, id or URL that may not be sent
    };

    // Both delegates are held weakly: owner objects that go away are never called.
    FamilySearchConnection(QObject* credentialsOwner, FamilySearchCredentialsDelegate* credentialsDelegate,
                           FamilySearchConnectionDataDelegate* dataDelegate, FamilySearchQueryCache* queryCache,
                           QObject* parent = nullptr);
    ~FamilySearchConnection() override;

    void setHTTPBodyForPost(const QByteArray& body) { m_httpBodyForPost = body; }

    // Forms and sends the request: `function` is a path below the base URL, or a whole https URL.
    // Parameters go out in key order. A refused request fails at once through the data delegate.
    void retrieveFunction(const QString& function, const QVariantMap& withParameters = {});
    // The parameters in key order, each key and value percent-encoded once.
    [[nodiscard]] static QString queryStringForParameters(const QVariantMap& parameters);
    // Ids enter paths only as letters, digits and "-".
    [[nodiscard]] static bool isValidID(const QString& id);

    // The service status of a reply: the first "statusCode" of the root "familytree" other than 200,
    // else 0.
    [[nodiscard]] static int checkForErrorInXMLDocument(const XmlDocument& document);

    // Forgets both delegates and drops the request; nothing is reported afterwards.
    void cancelIfActive();

    [[nodiscard]] const QString& queryURLWithoutSessionID() const { return m_queryURLWithoutSessionID; }
    [[nodiscard]] bool isActive() const { return m_reply != nullptr || m_parse != nullptr; }

private:
    struct Parsed
    {
        std::shared_ptr<const XmlDocument> document;
        Error error;
    };

    void replyFinished();
    // Sets the deadline for the whole reply from what is known of its size.
    void updateReplyDeadline(QNetworkReply* reply);
    void replyDeadlinePassed();
    // Takes what the reply holds; false once the reply broke the cap (the failure is then reported).
    bool takeReplyData(QNetworkReply* reply);
    void documentParsed(const Parsed& parsed, int httpStatus, bool cutOff);
    void fail(const Error& error);
    [[nodiscard]] static bool isAllowedURL(const QUrl& url);
    [[nodiscard]] static QString transportErrorText(QNetworkReply::NetworkError code);

    QPointer<QNetworkReply> m_reply;
    // The reply being read on a worker thread; the GUI never waits for a large or hostile reply.
    QFutureWatcher<Parsed>* m_parse = nullptr;
    std::stop_source m_parseStop;
    FamilySearchConnectionDataDelegate* m_dataDelegate = nullptr;
    QPointer<QObject> m_credentialsOwner;
    FamilySearchCredentialsDelegate* m_credentialsDelegate = nullptr;
    FamilySearchQueryCache* m_queryCache = nullptr; // owned by the coordinator, which outlives its jobs
    QByteArray m_data;
    QElapsedTimer m_replyClock;
    QTimer* m_replyDeadline = nullptr;
    int m_requestTimeoutMs = 0;
    QString m_queryURLWithoutSessionID;
    QByteArray m_httpBodyForPost;
    bool m_tooLarge = false;
};
