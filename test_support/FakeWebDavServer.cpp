/*
 * Answers WebDAV requests from two tables in memory, m_collections for folders and m_files for
 * contents, both keyed by normalized path. handle() is installed as the fallback of the HTTP base,
 * so a route that a test adds goes before it. A request that gets there must pass the account
 * check; then the branch for its method compares the path with the tables, sets the status and
 * changes them where it succeeds. Tests can fill and inspect the same tables directly.
 */
#include "FakeWebDavServer.h"

#include <QUrl>

namespace TestSupport {

FakeWebDavServer::FakeWebDavServer(QObject* parent) : FakeHttpServer(parent)
{
    setFallback([this](const HttpRequest& request) { return handle(request); });
}

void FakeWebDavServer::setAccount(const QString& user, const QByteArray& password)
{
    m_user = user;
    m_password = password;
}

// "/a/b/" becomes "/a/b" and "/" becomes "", the root's key.
QString FakeWebDavServer::normalized(const QString& path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// "/a/b" gives "/a", and "/a" gives the root "". The root gives itself, so a loop upwards must
// stop at the empty path.
QString FakeWebDavServer::parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

void FakeWebDavServer::putFile(const QString& path, const QByteArray& data)
{
    const QString p = normalized(path);
    // Creates the missing folders on the way up, "/a/b" and "/a" for "/a/b/c.txt", where a PUT
    // request would be refused with 409.
    for (QString parent = parentOf(p); !parent.isEmpty(); parent = parentOf(parent))
        m_collections.insert(parent);
    m_files.insert(p, data);
}

QStringList FakeWebDavServer::pathsBelow(const QString& prefix) const
{
    // Comparing with a "/" added keeps "/ab" out of "/a". For the root this prefix is "/", which
    // takes in the whole tree.
    const QString p = normalized(prefix);
    QStringList paths;
    for (const QString& c : m_collections)
        if (c == p || c.startsWith(p + QLatin1Char('/')))
            paths.append(c);
    for (auto it = m_files.begin(); it != m_files.end(); ++it)
        if (it.key() == p || it.key().startsWith(p + QLatin1Char('/')))
            paths.append(it.key());
    paths.sort();
    return paths;
}

void FakeWebDavServer::removeTree(const QString& path)
{
    // Walks the list that pathsBelow() built, so the tables can shrink meanwhile.
    for (const QString& p : pathsBelow(path)) {
        m_collections.remove(p);
        m_files.remove(p);
    }
}

HttpReply FakeWebDavServer::handle(const HttpRequest& request)
{
    HttpReply reply;
    // Set before the account check, so refusals are delayed too.
    reply.delayMs = m_delayMs;
    // The whole header value is compared, so the scheme must be spelled "Basic" exactly.
    const QByteArray expected = "Basic " + (m_user.toUtf8() + ':' + m_password).toBase64();
    if (request.header("authorization") != expected) {
        reply.status = 401;
        reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"webdisk\"")));
        return reply;
    }
    const QString path = normalized(request.path);
    const bool exists = m_collections.contains(path) || m_files.contains(path);
    const QByteArray& method = request.method;
    if (method == "PROPFIND") {
        if (!exists) {
            reply.status = 404;
            return reply;
        }
        reply.status = 207;
        reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")));
        // Reports the requested path alone, whatever the Depth header says; children are not
        // listed. The href repeats the target as sent, still encoded.
        reply.body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>"
                     + request.target + "</D:href><D:propstat><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                       "</D:response></D:multistatus>";
    } else if (method == "MKCOL") {
        // Parents are not created: MKCOL of "/a/b" without "/a" is a 409.
        if (exists)
            reply.status = 405;
        else if (!m_collections.contains(parentOf(path)))
            reply.status = 409;
        else {
            m_collections.insert(path);
            reply.status = 201;
        }
    } else if (method == "PUT") {
        // Checked before the tables, so a failing PUT leaves an earlier file as it was.
        bool failing = false;
        for (const QString& suffix : m_failingPuts)
            failing = failing || path.endsWith(suffix);
        if (failing)
            reply.status = 500;
        else if (!m_collections.contains(parentOf(path)) || m_collections.contains(path))
            reply.status = 409;
        else {
            // Must be decided before the insert, after which the file exists either way.
            reply.status = m_files.contains(path) ? 204 : 201;
            m_files.insert(path, request.body);
        }
    } else if (method == "GET") {
        // A collection has no content here and gets 404; a found file keeps the default status
        // 200.
        if (m_files.contains(path))
            reply.body = m_files.value(path);
        else
            reply.status = 404;
    } else if (method == "DELETE") {
        if (!exists)
            reply.status = 404;
        else {
            removeTree(path);
            reply.status = 204;
        }
    } else if (method == "MOVE") {
        // The header may hold a full URL; only its path counts, decoded like request.path so that
        // it fits the keys.
        const QString target = normalized(QUrl::fromEncoded(request.header("destination")).path(QUrl::FullyDecoded));
        const bool targetExists = m_collections.contains(target) || m_files.contains(target);
        if (!exists)
            reply.status = 404;
        else if (targetExists && request.header("overwrite") == "F")
            reply.status = 412;
        else if (!m_collections.contains(parentOf(target)))
            reply.status = 409;
        else {
            // Cleared first, so that old entries below the target do not mix with the moved ones.
            removeTree(target);
            for (const QString& p : pathsBelow(path)) {
                // Moving "/a" to "/b" turns "/a/c.txt" into "/b/c.txt"; "/a" itself leaves an
                // empty rest and becomes "/b".
                const QString moved = target + p.mid(path.size());
                if (m_collections.remove(p))
                    m_collections.insert(moved);
                if (m_files.contains(p))
                    m_files.insert(moved, m_files.take(p));
            }
            reply.status = targetExists ? 204 : 201;
        }
    } else {
        reply.status = 405;
    }
    return reply;
}

} // namespace TestSupport

#include "moc_FakeWebDavServer.cpp"
