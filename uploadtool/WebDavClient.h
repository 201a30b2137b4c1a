#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

class QIODevice;

// A blocking WebDAV client for one account: each call returns when its request has ended. Paths
// are lists of segments below the base address, each percent-encoded on its own. Credentials go
// only to an HTTPS address or to the loopback address (tests).
class WebDavClient
{
public:
    struct Result
    {
        int status = 0;       // HTTP status; 0 when no answer came
        QString errorString;  // the network error, when there was one
        bool timedOut = false;  // the request outlived its deadline and was stopped
        bool cancelled = false; // stopped because the run was cancelled
        [[nodiscard]] bool succeeded() const { return status >= 200 && status < 300; }
    };

    // Largest answer body read; a longer one ends its request with an error. A PROPFIND answer
    // for one folder is far smaller.
    static constexpr qint64 MaxReplyBytes = 4 * 1024 * 1024;
    // Every request ends within its deadline, however slowly the server keeps sending: the
    // base, plus for an upload the time its file takes at this slowest acceptable rate.
    static constexpr int DefaultDeadlineMs = 120000;
    static constexpr qint64 SlowestUploadBytesPerSecond = 16 * 1024;

    // `timeoutMs` bounds each wait for the next byte; the deadline bounds the whole request.
    WebDavClient(const QUrl& base, const QString& user, const QByteArray& password, int timeoutMs = 60000);

    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // A deadline for all requests together: none ends later, and none starts after it.
    void setOverallDeadline(QDeadlineTimer deadline) { m_overallDeadline = deadline; }
    // A request in flight stops soon after the flag turns true.
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

    // HTTPS, or plain HTTP to 127.0.0.1 / ::1.
    [[nodiscard]] static bool isAcceptableBase(const QUrl& base);
    [[nodiscard]] QUrl urlFor(const QStringList& segments, bool collection = false) const;

    [[nodiscard]] Result propfind(const QStringList& segments, int depth);
    [[nodiscard]] Result makeCollection(const QStringList& segments);
    [[nodiscard]] Result remove(const QStringList& segments, bool collection);
    // Streams the file; never reads it into memory whole.
    [[nodiscard]] Result put(const QStringList& segments, const QString& localFile);
    [[nodiscard]] Result move(const QStringList& from, const QStringList& to, bool overwrite);

private:
    Result send(const QByteArray& verb, QNetworkRequest request, QIODevice* body, qint64 bodySize = 0);
    [[nodiscard]] QNetworkRequest request(const QUrl& url) const;

    QNetworkAccessManager m_manager;
    QUrl m_base;
    QByteArray m_authorization;
    int m_timeoutMs;
    int m_deadlineMs = DefaultDeadlineMs;
    QDeadlineTimer m_overallDeadline{QDeadlineTimer::Forever};
    bool m_stoppedAnswering = false; // a request outlived its deadline: later ones fail at once
    const std::atomic<bool>* m_cancel = nullptr;
};
