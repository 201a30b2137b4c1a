/*
 * Asks the service for online records that match one person. start() sends the online id when the
 * subject has one; otherwise it gathers names, dates and places of the local person, a partner and
 * the parents, and sends them if they give enough criteria. Cached and fresh answers go through
 * the same parser but are stored apart, each before its callback is made. Subjects that cannot be
 * asked about fail before a connection is created.
 */
#include "familysearch/FamilySearchPersonMatchJob.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "model/Family.h"
#include "model/Person.h"

namespace {

// The six keys of one person under `prefix` ("" for the subject itself); absent values stay out.
void addPersonValues(QVariantMap& parameters, const Person* person, const QString& prefix, bool withNames, int* criteria)
{
    auto set = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            parameters.insert(prefix + QString::fromLatin1(key), value);
    };
    if (withNames) {
        set("givenName", person->firstName());
        set("familyName", person->lastName());
    }
    const QString values[] = {FamilySearchCoordinator::normalizedDateStringFromDate(person->birthDateAsDate()),
                              person->birthPlace(),
                              FamilySearchCoordinator::normalizedDateStringFromDate(person->deathDateAsDate()),
                              person->deathPlace()};
    // Runs parallel to values: the order of both arrays must match, or dates and places go out
    // under the wrong keys.
    const char* keys[] = {"birthDate", "birthPlace", "deathDate", "deathPlace"};
    for (int i = 0; i < 4; ++i) {
        set(keys[i], values[i]);
        // Names are never counted, and relatives pass null here because the caller counts each of
        // them as one, however much is known.
        if (criteria && !values[i].isEmpty())
            ++*criteria;
    }
}

} // namespace

QVariantMap FamilySearchPersonMatchJob::matchParametersForPerson(const Person* person, int* criteria)
{
    int count = 0;
    QVariantMap parameters;
    if (!person) {
        // Written for a missing person too, so the caller never reads an old count.
        if (criteria)
            *criteria = 0;
        return parameters;
    }
    addPersonValues(parameters, person, QString(), true, &count);
    // Sent whatever else is known, and not counted as a criterion.
    parameters.insert(QStringLiteral("gender"), person->isFemale() ? QStringLiteral("Female") : QStringLiteral("Male"));

    for (Family* family : person->familiesWithPersonAsParent()) {
        if (Person* partner = family->partnerForPerson(person)) {
            // The prefix gives keys such as "spouse.birthDate". The first family with a partner
            // ends the loop, so one partner at most is sent.
            addPersonValues(parameters, partner, QStringLiteral("spouse."), true, nullptr);
            ++count; // the partner counts even without any value
            break;
        }
    }
    for (Family* family : person->familiesWithPersonAsChild()) {
        Person* man = family->man();
        Person* woman = family->woman();
        if (man) {
            addPersonValues(parameters, man, QStringLiteral("father."), true, nullptr);
            ++count;
        }
        if (woman) {
            addPersonValues(parameters, woman, QStringLiteral("mother."), true, nullptr);
            ++count;
            if (man)
                break;
        }
    }
    if (criteria)
        *criteria = count;
    return parameters;
}

void FamilySearchPersonMatchJob::start()
{
    BaseFamilySearchJob::start();
    const bool isID = FamilySearchSubjects::isOnlineID(m_person);
    Person* local = FamilySearchSubjects::localPerson(m_person);
    if (!isID && !local) {
        failedWithError(std::nullopt); // nobody, or a person deleted meanwhile
        return;
    }
    // Covers both an online subject and a local person that is linked to an online record; it is
    // empty for an unlinked local person.
    const QString id = FamilySearchSubjects::onlineID(m_person);
    if (!id.isEmpty()) {
        // The id becomes part of the request path, so it is checked before it is appended.
        if (!FamilySearchConnection::isValidID(id)) {
            failedWithError(Error(FamilySearchConnection::ErrorDomain, FamilySearchConnection::RequestRefusedError,
                                  QStringLiteral("The request names an invalid record.")));
            return;
        }
        newConnection()->retrieveFunction(QStringLiteral("familytree/v2/match/") + id);
        return;
    }
    // An online subject without an id has no local data to fall back on. Past this point local is
    // not null, because the first check has ruled that out.
    if (isID) {
        failedWithError(std::nullopt);
        return;
    }
    int criteria = 0;
    const QVariantMap parameters = matchParametersForPerson(local, &criteria);
    // Four criteria are the minimum. A birth date, a birth place and a partner make 3 and are
    // refused; a known father as well makes 4 and the request goes out.
    if (criteria <= 3) {
        failedWithError(std::nullopt); // too little to ask for; nothing sent, nothing charged
        return;
    }
    newConnection()->retrieveFunction(QStringLiteral("familytree/v2/match"), parameters);
}

QList<QVariantMap> FamilySearchPersonMatchJob::personDictionariesFromXMLDocument(const XmlDocument& document) const
{
    // Matches marked as bad are recorded on the local person, so an online subject has no such
    // filter. A null pointer here turns the filter off.
    Person* local = m_ignoreBadMatches && !FamilySearchSubjects::isOnlineID(m_person)
                        ? FamilySearchSubjects::localPerson(m_person)
                        : nullptr;
    QList<QVariantMap> matches;
    for (const XmlNode* node : document.nodesForPath(QStringLiteral("familytree/matches/match"))) {
        // An entry that yields no person is left out without failing the rest of the answer.
        auto person = FamilySearchCoordinator::personDictionaryFromSearchXMLNode(node);
        if (!person)
            continue;
        if (local && local->isFamilySearchIDBadMatch(person->value(QStringLiteral("id")).toString()))
            continue;
        matches.append(*person);
    }
    return matches;
}

void FamilySearchPersonMatchJob::retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& document,
                                                               FamilySearchConnection*)
{
    // Kept apart from m_found, and completed() is not called: the cached answer is only a preview.
    m_cachedFound = personDictionariesFromXMLDocument(*document);
    callDidFoundResponseInCacheSelector();
}

void FamilySearchPersonMatchJob::retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& document,
                                                      FamilySearchConnection*)
{
    // Must be stored before completed(), since the delegate may read the result, or let go of the
    // job, during that call.
    m_found = personDictionariesFromXMLDocument(*document);
    completed();
}
