/*
 * Turns the filled fields into a search request and gathers the hits of successive pages in
 * m_found. start() clears the state of the last search and asks for the first page; each later
 * request repeats the fields and adds the number of hits so far and the context id from the latest
 * reply. Cached replies go to a list of their own. Both network outcomes end in pageCompleted or
 * pageFailed, which treat the queued first page differently from later ones.
 */
#include "familysearch/FamilySearchSearchPersonsJob.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "foundation/StringTables.h"

const QString FamilySearchSearchPersonsJob::ErrorDomain = QStringLiteral("FamilySearchSearchPersons");

void FamilySearchSearchPersonsJob::start()
{
    BaseFamilySearchJob::start();
    m_hasMorePotentialResults = false;
    m_found.clear();
    m_cachedFound.clear();
    m_currentSearchContextID.clear();
    m_firstPage = true;
    queryMoreResults();
}

void FamilySearchSearchPersonsJob::queryMoreResults()
{
    dropConnections();
    QVariantMap parameters;
    bool enough = false;
    // Empty fields are left out of the request. Parents' names are sent but do not count as
    // enough: a father's name alone ends in NotEnoughInformationError, while adding a family name
    // lets the search run.
    auto add = [&](const char* key, const QString& value, bool counts) {
        if (value.isEmpty())
            return;
        parameters.insert(QString::fromLatin1(key), value);
        enough = enough || counts;
    };
    add("givenName", firstNameToSearch, true);
    add("familyName", lastNameToSearch, true);
    add("birthPlace", birthPlaceToSearch, true);
    add("birthDate", birthDateToSearch, true);
    add("deathDate", deathDateToSearch, true);
    add("deathPlace", deathPlaceToSearch, true);
    add("father.givenName", fatherFirstNameToSearch, false);
    add("father.familyName", fatherLastNameToSearch, false);
    add("mother.givenName", motherFirstNameToSearch, false);
    add("mother.familyName", motherLastNameToSearch, false);
    // The index counts from zero, so the hits so far give the next start: 0 at first, 15 after a
    // page of 15.
    parameters.insert(QStringLiteral("startIndex"), QString::number(m_found.size()));
    if (!m_currentSearchContextID.isEmpty())
        parameters.insert(QStringLiteral("contextId"), m_currentSearchContextID);
    if (!enough) {
        pageFailed(Error(ErrorDomain, NotEnoughInformationError,
                         StringTables::localizedString(QStringLiteral("_FamilySearchSearchPersonsConnections_NotEnoughInformation"),
                                                       QStringLiteral("Localizable"))));
        return;
    }
    newConnection()->retrieveFunction(QStringLiteral("familytree/v2/search"), parameters);
}

QList<QVariantMap> FamilySearchSearchPersonsJob::buildPersonDictionariesFromXMLDocument(const XmlDocument& document)
{
    QList<QVariantMap> results;
    for (const XmlNode* node : document.nodesForPath(QStringLiteral("familytree/searches/search"))) {
        if (auto person = FamilySearchCoordinator::personDictionaryFromSearchXMLNode(node))
            results.append(*person);
    }
    return results;
}

void FamilySearchSearchPersonsJob::retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document,
                                                                 FamilySearchConnection*)
{
    // An empty context id means the first page, so older hits are left out. m_found stays
    // untouched, or the network reply would add the same page twice: with 15 found and 15 cached,
    // 30 are shown while m_found still has 15.
    m_cachedFound = m_currentSearchContextID.isEmpty() ? QList<QVariantMap>() : m_found;
    m_cachedFound += buildPersonDictionariesFromXMLDocument(*document);
    callDidFoundResponseInCacheSelector();
}

void FamilySearchSearchPersonsJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                        FamilySearchConnection*)
{
    const QList<QVariantMap> page = buildPersonDictionariesFromXMLDocument(*document);
    // Has to come before the new context id is stored below, since the empty id is what marks a
    // reply that starts the list afresh.
    if (m_currentSearchContextID.isEmpty())
        m_found.clear();
    m_found += page;
    const QStringList contexts = document->valuesForPath(QStringLiteral("familytree/searches/contextId"));
    if (!contexts.isEmpty() && !contexts.last().trimmed().isEmpty())
        m_currentSearchContextID = contexts.last().trimmed();
    // A full page may be followed by more; while the page size is unknown no page counts as full.
    const int pageSize = coordinator() ? coordinator()->restrictionForKey(QStringLiteral("search.max.page.results")) : 0;
    // With a page size of 15, 15 hits offer another page and 7 do not. If the last page happens to
    // be full, one more request is offered and may bring nothing.
    m_hasMorePotentialResults = pageSize > 0 && page.size() == pageSize;
    pageCompleted();
}

void FamilySearchSearchPersonsJob::connectionDidFail(FamilySearchConnection*, const Error& error)
{
    pageFailed(error);
}

void FamilySearchSearchPersonsJob::pageCompleted()
{
    if (m_firstPage) {
        // Cleared before completed(), so that a listener asking for the next page from there
        // already gets the handling for later pages.
        m_firstPage = false;
        completed();
        return;
    }
    // Later pages run outside the queue: report directly.
    dropConnections();
    callDidCompleteSelector();
}

void FamilySearchSearchPersonsJob::pageFailed(const std::optional<Error>& error)
{
    m_hasMorePotentialResults = false;
    // The flag stays set until a first page succeeds, so isFinished() keeps a job that has already
    // ended from being failed a second time.
    if (m_firstPage && !isFinished()) {
        failedWithError(error);
        return;
    }
    dropConnections();
    // Asked to slow down on a later page, the search goes back into the queue and starts again from
    // the first page after a pause; the results shown so far stay until it completes.
    if (requeueDueToThrottling(error))
        return;
    callDidFailSelectorWithError(error);
}
