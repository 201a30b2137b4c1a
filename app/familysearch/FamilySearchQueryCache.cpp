#include "familysearch/FamilySearchQueryCache.h"

FamilySearchQueryCache::FamilySearchQueryCache(qint64 maximumBytes)
{
    m_urlCache.setMaxCost(qMax<qint64>(1, maximumBytes));
}

std::shared_ptr<const XmlDocument> FamilySearchQueryCache::cachedDocumentForURLString(const QString& urlString)
{
    const std::shared_ptr<const XmlDocument>* document = m_urlCache.object(urlString);
    return document ? *document : nullptr;
}

void FamilySearchQueryCache::setDocument(std::shared_ptr<const XmlDocument> document, qint64 replyBytes,
                                         const QString& forURLString)
{
    if (!document) {
        m_urlCache.remove(forURLString);
        return;
    }
    m_urlCache.insert(forURLString, new std::shared_ptr<const XmlDocument>(std::move(document)),
                      qMax<qint64>(1, replyBytes));
}
