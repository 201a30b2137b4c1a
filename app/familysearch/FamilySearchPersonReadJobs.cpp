/*
 * Turns person ids into request paths for reading one person, many persons or a relationship, and
 * turns the XML of person answers into dictionaries. A start() runs the base start first, then
 * checks its ids, since they become part of the path, and either fails the job or opens
 * connections. Answers come back through two methods: a cached one is only announced, while one
 * from the service leads to completion. The batch job opens several connections in one run and
 * uses the connection pointer to tell which of them have answered.
 */
#include "familysearch/FamilySearchPersonReadJobs.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "model/Person.h"

void FamilySearchPersonReadJob::setViewModesToAll()
{
    // Modes set earlier are dropped, so exactly the keys below are sent.
    m_viewModes.clear();
    for (const char* key : {"properties", "values", "events", "names", "genders", "characteristics", "families",
                            "children", "parents", "personas", "contributors"})
        m_viewModes.insert(QString::fromLatin1(key), QStringLiteral("all"));
}

void FamilySearchPersonReadJob::start()
{
    BaseFamilySearchJob::start();
    // Results of an earlier run must not be readable while this one waits.
    m_personDictionary.reset();
    m_cachedPersonDictionary.reset();
    QString function = QStringLiteral("familytree/v2/person");
    if (!m_refID.isEmpty()) {
        // The id is pasted into the path, so it is checked before any connection is opened. An
        // empty id skips this block and leaves the plain person path, even when persona reading is
        // switched on.
        if (!FamilySearchConnection::isValidID(m_refID)) {
            failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                                  QStringLiteral("The request names an invalid record.")));
            return;
        }
        function = (m_usePersona ? QStringLiteral("familytree/v2/persona/") : QStringLiteral("familytree/v2/person/")) + m_refID;
    }
    newConnection()->retrieveFunction(function, m_viewModes);
}

std::optional<QVariantMap> FamilySearchPersonReadJob::personFromDocument(const XmlDocument& document) const
{
    // The condition mirrors start(): without an id a person was requested, so the persona path
    // would find nothing.
    const QString path = m_usePersona && !m_refID.isEmpty() ? QStringLiteral("familytree/personas/persona")
                                                            : QStringLiteral("familytree/persons/person");
    const QList<const XmlNode*> nodes = document.nodesForPath(path);
    // An answer without a matching node is no failure: the job still completes, and the dictionary
    // stays empty.
    if (nodes.isEmpty())
        return std::nullopt;
    return FamilySearchCoordinator::personDictionaryFromPersonXMLNode(nodes.first());
}

void FamilySearchPersonReadJob::retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document,
                                                              FamilySearchConnection*)
{
    // Kept apart from the service's answer and without completing the job, which goes on waiting
    // for that answer.
    m_cachedPersonDictionary = personFromDocument(*document);
    callDidFoundResponseInCacheSelector();
}

void FamilySearchPersonReadJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                     FamilySearchConnection*)
{
    m_personDictionary = personFromDocument(*document);
    completed();
}

void FamilySearchPersonBatchReadJob::setRefIDsToQueryFromPersons(const QList<Person*>& persons)
{
    m_refIDs.clear();
    for (Person* person : persons) {
        const QVariant id = person ? person->value(QStringLiteral("familySearchID")) : QVariant();
        // Replaces the whole list. Null persons and persons without a stored id are left out, so
        // the list can be shorter than the one passed in.
        if (!id.isNull())
            m_refIDs.append(id.toString());
    }
}

void FamilySearchPersonBatchReadJob::addRefIDToQueryFromPerson(Person* person)
{
    // Adds to the list; a missing person, a null id and an empty id all end as an empty string
    // here and are skipped.
    const QString id = person ? person->value(QStringLiteral("familySearchID")).toString() : QString();
    if (!id.isEmpty())
        m_refIDs.append(id);
}

namespace {

std::optional<QVariantMap> firstWithID(const QList<QVariantMap>& list, const QString& refID)
{
    for (const QVariantMap& person : list) {
        if (person.value(QStringLiteral("id")).toString() == refID)
            return person;
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> FamilySearchPersonBatchReadJob::personDictionaryForFamilySearchID(const QString& refID) const
{
    return firstWithID(m_personDictionaries, refID);
}

std::optional<QVariantMap> FamilySearchPersonBatchReadJob::cachedPersonDictionaryForFamilySearchID(const QString& refID) const
{
    return firstWithID(m_cachedPersonDictionaries, refID);
}

void FamilySearchPersonBatchReadJob::start()
{
    BaseFamilySearchJob::start();
    m_personDictionaries.clear();
    m_cachedPersonDictionaries.clear();
    m_batches.clear();
    // The size of this set is compared with the number of batches, so connections of an earlier
    // run must not count.
    m_answered.clear();
    m_answeredFromCache.clear();
    m_cacheReported = false;

    // Each id once, in the order given.
    QStringList ids;
    // The set only answers "seen before?", the list keeps the order: A, B, A and an empty id
    // become A, B.
    QSet<QString> seen;
    for (const QString& id : std::as_const(m_refIDs)) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    if (ids.isEmpty()) {
        failedWithError(std::nullopt);
        return;
    }
    const int restriction = coordinator() ? coordinator()->restrictionForKey(QStringLiteral("person.max.ids")) : 0;
    // At least 1, because a step of 0 would keep the loop below from ending. Five ids with a limit
    // of 2 give batches of 2, 2 and 1.
    const int batchSize = restriction > 0 ? restriction : 1;
    for (qsizetype i = 0; i < ids.size(); i += batchSize)
        m_batches.append(ids.mid(i, batchSize));

    // All batches are listed before the first is sent, so the handlers compare with the final
    // count. While the flag is set, a cached answer arriving during the loop is stored but not
    // announced.
    m_sending = true;
    for (const QStringList& batch : std::as_const(m_batches)) {
        newConnection()->retrieveFunction(QStringLiteral("familytree/v2/person/") + batch.join(QLatin1Char(',')), m_viewModes);
        if (isFinished())
            return; // refused, or cancelled from a callback
    }
    m_sending = false;
    // Makes up for the announcement held back during the loop, if all cached answers came in by
    // then.
    if (!m_cacheReported && m_answeredFromCache.size() == m_batches.size()) {
        m_cacheReported = true;
        callDidFoundResponseInCacheSelector();
    }
}

void FamilySearchPersonBatchReadJob::cleanup()
{
    // Also resets the flag after start() has left its loop early.
    m_sending = false;
    BaseFamilySearchJob::cleanup();
}

void FamilySearchPersonBatchReadJob::retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document,
                                                                   FamilySearchConnection* connection)
{
    // A second answer on the same connection would list its persons twice.
    if (m_answeredFromCache.contains(connection))
        return;
    m_answeredFromCache.insert(connection);
    for (const XmlNode* node : document->nodesForPath(QStringLiteral("familytree/persons/person")))
        m_cachedPersonDictionaries.append(FamilySearchCoordinator::personDictionaryFromPersonXMLNode(node));
    // Reported once, when every batch had a cached answer (the last batches may still be sent).
    if (!m_sending && !m_cacheReported && m_answeredFromCache.size() == m_batches.size()) {
        m_cacheReported = true;
        callDidFoundResponseInCacheSelector();
    }
}

void FamilySearchPersonBatchReadJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                          FamilySearchConnection* connection)
{
    if (m_answered.contains(connection))
        return;
    m_answered.insert(connection);
    // Persons are appended as answers arrive, so their order can differ from that of the ids.
    for (const XmlNode* node : document->nodesForPath(QStringLiteral("familytree/persons/person")))
        m_personDictionaries.append(FamilySearchCoordinator::personDictionaryFromPersonXMLNode(node));
    if (m_answered.size() == m_batches.size())
        completed();
}

QString FamilySearchRelationReadJob::relationPathComponent(qint32 type)
{
    switch (type) {
    case 0: return QStringLiteral("spouse");
    case 1: return QStringLiteral("parent");
    case 2: return QStringLiteral("child");
    // The empty component makes start() fail the job instead of sending a malformed path.
    default: return {};
    }
}

void FamilySearchRelationReadJob::start()
{
    BaseFamilySearchJob::start();
    const QString first = FamilySearchSubjects::onlineID(m_relationPerson);
    const QString second = FamilySearchSubjects::onlineID(m_personToRelate);
    const QString relation = relationPathComponent(m_relationType);
    // An unlinked or deleted local person cannot be asked about.
    if (first.isEmpty() || second.isEmpty() || relation.isEmpty()) {
        failedWithError(std::nullopt);
        return;
    }
    if (!FamilySearchConnection::isValidID(first) || !FamilySearchConnection::isValidID(second)) {
        failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                              QStringLiteral("The request names an invalid record.")));
        return;
    }
    // With type 1 and the ids A and B the path ends in "person/A/parent/B".
    newConnection()->retrieveFunction(QStringLiteral("familytree/v2/person/%1/%2/%3").arg(first, relation, second));
}

void FamilySearchRelationReadJob::retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>&,
                                                                FamilySearchConnection*)
{
    callDidFoundResponseInCacheSelector();
}

void FamilySearchRelationReadJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*)
{
    // The document is not read; the job reports only that an answer arrived.
    completed();
}
