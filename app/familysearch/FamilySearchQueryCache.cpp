#include "familysearch/FamilySearchQueryCache.h"

FamilySearchQueryCache::FamilySearchQueryCache(qint64 maximumBytes)
{
    m_urlCache.setMaxCost(qMax<qint64>(1, maximumBytes));
}

std::shared_ptr<const XmlDocument> FamilySearchQueryCache::cachedDocumentForURLString(const QString& urlString)
{
    const QByteArray* bytes = m_urlCache.object(urlString);
    if (!bytes)
        return nullptr;
    return XmlDocument::fromData(*bytes);
}

void FamilySearchQueryCache::setDocument(const QByteArray& replyBytes, const QString& forURLString)
{
    if (replyBytes.isEmpty()) {
        m_urlCache.remove(forURLString);
        return;
    }
    m_urlCache.insert(forURLString, new QByteArray(replyBytes), qMax<qint64>(1, replyBytes.size()));
}
