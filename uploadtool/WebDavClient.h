#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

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
        [[nodiscard]] bool succeeded() const { return status >= 200 && status < 300; }
    };

    // Largest answer body read; a longer one ends its request with an error. A PROPFIND answer
    // for one folder is far smaller.
    static constexpr qint64 MaxReplyBytes = 4 * 1024 * 1024;

    WebDavClient(const QUrl& base, const QString& user, const QByteArray& password, int timeoutMs = 60000);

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
    Result send(const QByteArray& verb, QNetworkRequest request, QIODevice* body);
    [[nodiscard]] QNetworkRequest request(const QUrl& url) const;

    QNetworkAccessManager m_manager;
    QUrl m_base;
    QByteArray m_authorization;
    int m_timeoutMs;
};
