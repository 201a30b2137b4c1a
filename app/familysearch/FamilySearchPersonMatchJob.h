#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchSubject.h"

#include <QList>
#include <QVariantMap>

class Person;

// Asks which online persons may be the subject: for a linked person or an online id the service's
// matches of that record; for an unlinked person what the database knows of it and its nearest
// relatives, when that is more than three criteria. Online persons the user rejected as matches of
// the local person are dropped.
class FamilySearchPersonMatchJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;

    void setPersonToMatch(FamilySearchSubject subject) { m_person = std::move(subject); }
    [[nodiscard]] const FamilySearchSubject& personToMatch() const { return m_person; }
    void setIgnoreFamilySearchPersonIDsKnownAsBadMatches(bool ignore) { m_ignoreBadMatches = ignore; }

    [[nodiscard]] const QList<QVariantMap>& foundPersonDictionaries() const { return m_found; }
    [[nodiscard]] const QList<QVariantMap>& cachedFoundPersonDictionaries() const { return m_cachedFound; }
    [[nodiscard]] QList<QVariantMap> personDictionariesFromXMLDocument(const XmlDocument& document) const;

    // The query of an unlinked person and the number of criteria it holds.
    [[nodiscard]] static QVariantMap matchParametersForPerson(const Person* person, int* criteria);

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("match"); }
    [[nodiscard]] int contingentUsage() const override { return 1; }
    [[nodiscard]] bool wantsCachedDocuments() const override { return true; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    FamilySearchSubject m_person;
    QList<QVariantMap> m_found;
    QList<QVariantMap> m_cachedFound;
    bool m_ignoreBadMatches = true;
};
