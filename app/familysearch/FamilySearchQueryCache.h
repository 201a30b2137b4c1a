#pragma once

#include "xml/XmlDocument.h"

#include <QByteArray>
#include <QCache>
#include <QString>

#include <memory>

// Good XML replies by request URL (without the session), so panes can show a record at once and
// refresh it when the network answers. Keeps the reply bytes, least recently used first out, under a
// bound in bytes.
class FamilySearchQueryCache
{
public:
    explicit FamilySearchQueryCache(qint64 maximumBytes = 32 * 1024 * 1024);

    // The document stored for the URL, or null.
    [[nodiscard]] std::shared_ptr<const XmlDocument> cachedDocumentForURLString(const QString& urlString);
    // Stores or replaces the reply; empty bytes remove the entry.
    void setDocument(const QByteArray& replyBytes, const QString& forURLString);

    [[nodiscard]] qint64 totalBytes() const { return m_urlCache.totalCost(); }
    [[nodiscard]] qint64 maximumBytes() const { return m_urlCache.maxCost(); }
    [[nodiscard]] bool contains(const QString& urlString) const { return m_urlCache.contains(urlString); }

private:
    QCache<QString, QByteArray> m_urlCache;
};
