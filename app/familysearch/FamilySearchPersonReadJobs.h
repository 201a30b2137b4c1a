/*
 * Declares jobs that are set up through setters, run by start() and read through getters once they
 * report back. The person jobs keep cached and fresh results in separate members, so a caller can
 * show the cached ones first and replace them on completion. The relationship job holds no result
 * of its own and speaks through completion or failure alone.
 */
#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchSubject.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class Person;

// Reads one online person, one persona, or (without id) the logged-in user's own person.
class FamilySearchPersonReadJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;

    void setFamilySearchID(const QString& refID) { m_refID = refID; }
    [[nodiscard]] const QString& familySearchID() const { return m_refID; }
    // Replaces the whole map, which is sent along with the request.
    void setViewModes(const QVariantMap& viewModes) { m_viewModes = viewModes; }
    void setViewModesToAll();
    [[nodiscard]] const QVariantMap& viewModes() const { return m_viewModes; }
    // Read when the request is built and again when the answer is parsed, so it must not change in
    // between; the same holds for the id.
    void setUsePersonaRead(bool usePersona) { m_usePersona = usePersona; }

    // Empty until the service has answered, and also after an answer that held no person, so
    // completion alone does not prove that there is one.
    [[nodiscard]] const std::optional<QVariantMap>& personDictionary() const { return m_personDictionary; }
    [[nodiscard]] const std::optional<QVariantMap>& cachedPersonDictionary() const { return m_cachedPersonDictionary; }

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("read"); }
    [[nodiscard]] bool wantsCachedDocuments() const override { return true; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection*) override;

private:
    [[nodiscard]] std::optional<QVariantMap> personFromDocument(const XmlDocument& document) const;

    QString m_refID;
    std::optional<QVariantMap> m_personDictionary;
    std::optional<QVariantMap> m_cachedPersonDictionary;
    bool m_usePersona = false;
    QVariantMap m_viewModes;
};

// Reads many online persons by id, in batches of the service's "person.max.ids" (one id per batch
// while that is unknown). Each id is asked once; the job completes once every batch has answered,
// whether or not the service returned every person.
class FamilySearchPersonBatchReadJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;

    // Takes the id unchecked; start() later skips empty and repeated ones, while refIDs() still
    // returns them.
    void addRefIDToQuery(const QString& refID) { m_refIDs.append(refID); }
    void setRefIDsToQuery(const QStringList& refIDs) { m_refIDs = refIDs; }
    void setRefIDsToQueryFromPersons(const QList<Person*>& persons);
    void addRefIDToQueryFromPerson(Person* person);
    [[nodiscard]] const QStringList& refIDs() const { return m_refIDs; }
    void setViewModes(const QVariantMap& viewModes) { m_viewModes = viewModes; }

    // May be shorter than the list of ids and in another order, so look persons up by id rather
    // than by position.
    [[nodiscard]] const QList<QVariantMap>& personDictionaries() const { return m_personDictionaries; }
    [[nodiscard]] const QList<QVariantMap>& cachedPersonDictionaries() const { return m_cachedPersonDictionaries; }
    // Searches the list from the front and gives nothing for an id the service did not return or
    // has not returned yet.
    [[nodiscard]] std::optional<QVariantMap> personDictionaryForFamilySearchID(const QString& refID) const;
    [[nodiscard]] std::optional<QVariantMap> cachedPersonDictionaryForFamilySearchID(const QString& refID) const;

    // The ids of each batch of the current run, in order.
    [[nodiscard]] const QList<QStringList>& batches() const { return m_batches; }

    void start() override;
    void cleanup() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("read"); }
    // Counts requests, not persons: five ids in batches of two use 3. The batches are made in
    // start(), so the value is 0 before the first run.
    [[nodiscard]] int contingentUsage() const override { return int(m_batches.size()); }
    [[nodiscard]] bool wantsCachedDocuments() const override { return true; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection* connection) override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document, FamilySearchConnection* connection) override;

private:
    QStringList m_refIDs;
    QVariantMap m_viewModes;
    QList<QVariantMap> m_personDictionaries;
    QList<QVariantMap> m_cachedPersonDictionaries;
    // Complete before the first request goes out, because its size decides when the job is done.
    QList<QStringList> m_batches;
    // The pointers serve as keys only; they are neither owned nor dereferenced through this set.
    QSet<FamilySearchConnection*> m_answered;
    QSet<FamilySearchConnection*> m_answeredFromCache;
    // Keeps the cache announcement to one per run, as both start() and the cache handler can make
    // it.
    bool m_cacheReported = false;
    // True while start() is still handing out batches.
    bool m_sending = false;
};

// Asks whether the service knows a relationship between two persons: 0 spouse, 1 parent, 2 child.
class FamilySearchRelationReadJob : public BaseFamilySearchJob
{
    Q_OBJECT
public:
    using BaseFamilySearchJob::BaseFamilySearchJob;
    // The subject is only stored here; its online id is looked up in start(), which fails when
    // there is none.
    void setRelationPerson(FamilySearchSubject subject) { m_relationPerson = std::move(subject); }
    void setPersonToRelate(FamilySearchSubject subject) { m_personToRelate = std::move(subject); }
    // Not checked here: a value outside 0 to 2 makes start() fail the job.
    void setRelationType(qint32 type) { m_relationType = type; }

    // "person/A/spouse/B" and so on; empty for another type.
    [[nodiscard]] static QString relationPathComponent(qint32 type);

    void start() override;
    [[nodiscard]] QString jobTypeIdentifierForContingents() const override { return QStringLiteral("relationshipRead"); }
    [[nodiscard]] bool wantsCachedDocuments() const override { return true; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) override;
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) override;

private:
    FamilySearchSubject m_relationPerson;
    FamilySearchSubject m_personToRelate;
    qint32 m_relationType = 0;
};
