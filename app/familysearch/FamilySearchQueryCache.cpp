/*
 * Keeps parsed documents in a QCache that weighs each entry by its memory use and hands them out
 * as shared pointers.
 */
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

void FamilySearchQueryCache::setDocument(std::shared_ptr<const XmlDocument> document, const QString& forURLString)
{
    // An older answer never outlives a newer one that could not be kept.
    m_urlCache.remove(forURLString);
    if (!document)
        return;
    const qint64 cost = qMax<qint64>(1, document->memoryUsage() + forURLString.size() * 2);
    if (cost > m_urlCache.maxCost())
        return;
    // The cache owns only this heap-allocated shared_ptr, so evicting an entry leaves the document
    // alive for callers that still hold it.
    m_urlCache.insert(forURLString, new std::shared_ptr<const XmlDocument>(std::move(document)), cost);
}
