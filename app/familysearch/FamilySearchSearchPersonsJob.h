/*
 * Holds the search fields as public members to be filled before start(), and exposes the hits, the
 * cached hits and whether another page may follow. Every page request reads the fields again, so
 * they must stay unchanged between pages; otherwise the start index and context id would belong to
 * a different search.
 */
#pragma once

#include "familysearch/BaseFamilySearchJob.h"

#include <QList>
#include <QVariantMap>

// Searches the online family tree page by page. The queue runs the first page; the search pane asks
// for further pages with queryMoreResults on the finished job.
class FamilySearchSearchPersonsJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    static const QString ErrorDomain; // "FamilySearchSearchPersons"
    static constexpr qint64 NotEnoughInformationError = 10;

    using BaseFamilySearchJob::BaseFamilySearchJob;

    QString firstNameToSearch, lastNameToSearch;
    QString birthPlaceToSearch, birthDateToSearch;
    QString deathPlaceToSearch, deathDateToSearch;
    QString fatherFirstNameToSearch, fatherLastNameToSearch;
    QString motherFirstNameToSearch, motherLastNameToSearch;

    // A reference to the live list, which grows with each page and is emptied by start(); copy it
    // to keep the hits.
    [[nodiscard]] const QList<QVariantMap>& foundPersonSearchDictionaries() const { return m_found; }
    // From the second page on this also contains the earlier network hits, so it can be shown as
    // it is.
    [[nodiscard]] const QList<QVariantMap>& cachedFoundPersonSearchDictionaries() const { return m_cachedFound; }
    [[nodiscard]] bool hasMorePotentialResults() const { return m_hasMorePotentialResults; }
    [[nodiscard]] const QString& currentSearchContextID() const { return m_currentSearchContextID; }

    void start() override;
    // The next page (the first one from start).
    void queryMoreResults();
    [[nodiscard]] static QList<QVariantMap> buildPersonDictionariesFromXMLDocument(const XmlDocument& document);

    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("search"); }
    [[nodiscard]] bool wantsCachedDocuments() const override { return true; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;
    void connectionDidFail(FamilySearchConnection* connection, const Error& error) override;

private:
    void pageFailed(const std::optional<Error>& error);
    void pageCompleted();

    // Empty until a reply supplies an id; the reply handlers take that to mean the first page.
    QString m_currentSearchContextID;
    bool m_hasMorePotentialResults = false;
    QList<QVariantMap> m_found;
    QList<QVariantMap> m_cachedFound;
    bool m_firstPage = true;
};
