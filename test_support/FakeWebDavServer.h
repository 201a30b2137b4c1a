#pragma once

#include "FakeHttpServer.h"

#include <QMap>
#include <QSet>

namespace TestSupport {

// A WebDAV server in memory on 127.0.0.1 (PROPFIND, MKCOL, PUT, GET, DELETE, MOVE) with one Basic
// account, paths whose PUT fails, and the request log of its HTTP base. Paths are decoded and kept
// without a trailing "/"; the root is "".
class FakeWebDavServer : public FakeHttpServer
{
    Q_OBJECT
public:
    explicit FakeWebDavServer(QObject* parent = nullptr);

    void setAccount(const QString& user, const QByteArray& password);
    // PUT to a decoded path ending in this text answers 500.
    void failPutAt(const QString& pathSuffix) { m_failingPuts.insert(pathSuffix); }
    // Every request waits this long before it is answered.
    void setDelayMs(int ms) { m_delayMs = ms; }

    [[nodiscard]] bool isCollection(const QString& path) const { return m_collections.contains(path); }
    [[nodiscard]] bool hasFile(const QString& path) const { return m_files.contains(path); }
    [[nodiscard]] QByteArray file(const QString& path) const { return m_files.value(path); }
    void putFile(const QString& path, const QByteArray& data);
    // Every collection and file path below `prefix` (itself included), sorted.
    [[nodiscard]] QStringList pathsBelow(const QString& prefix) const;

private:
    HttpReply handle(const HttpRequest& request);
    void removeTree(const QString& path);
    [[nodiscard]] static QString normalized(const QString& path);
    [[nodiscard]] static QString parentOf(const QString& path);

    QString m_user;
    QByteArray m_password;
    QSet<QString> m_collections{QString()};
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_failingPuts;
    int m_delayMs = 0;
};

} // namespace TestSupport
