#pragma once

#include "xml/XmlDocument.h"

#include <QByteArray>
#include <QCache>
#include <QString>

#include <memory>

// Good XML replies by request URL (without the session), so panes can show a record at once and
// refresh it when the network answers. Keeps the read documents, least recently used first out,
// under a bound on the memory they hold (not on the reply bytes, which a parsed document outgrows
// several times), so a cache hit never parses again.
class FamilySearchQueryCache
{
public:
    explicit FamilySearchQueryCache(qint64 maximumBytes = 32 * 1024 * 1024);

    // The document stored for the URL, or null.
    [[nodiscard]] std::shared_ptr<const XmlDocument> cachedDocumentForURLString(const QString& urlString);
    // Stores or replaces the document; null removes the entry. A document larger than the whole
    // bound is not kept.
    void setDocument(std::shared_ptr<const XmlDocument> document, const QString& forURLString);

    [[nodiscard]] qint64 totalBytes() const { return m_urlCache.totalCost(); }
    [[nodiscard]] qint64 maximumBytes() const { return m_urlCache.maxCost(); }
    [[nodiscard]] bool contains(const QString& urlString) const { return m_urlCache.contains(urlString); }

private:
    QCache<QString, std::shared_ptr<const XmlDocument>> m_urlCache;
};
