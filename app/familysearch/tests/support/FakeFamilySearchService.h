#pragma once

#include "FakeHttpServer.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// An online person as the fake service renders it.
struct FakeOnlinePerson
{
    struct Event
    {
        QString type;          // "Birth", "Death", ...
        QString date;          // normalized date text
        QString originalDate;  // original date text
        QString place;
        QString id;
    };
    struct Name
    {
        QString id;
        QString given, other, family;
        QString contributor;
    };
    QString id;
    QString requestedId; // set when the person was merged online into `id`
    QStringList mergedIds; // earlier ids that now answer with this person
    QList<Name> addedNames; // written after the main name
    QString version = QStringLiteral("1");
    QStringList givenNames;
    QString familyName;
    QString gender; // "Male", "Female" or empty
    QList<Event> events;
    QStringList personaIds;
    QList<QStringList> familiesAsParent; // [manId, womanId, childIds...]
    QList<QStringList> parents;          // [manId, womanId]
};

// The FamilySearch family tree for tests: an HTTP/1.1 service on 127.0.0.1 with the properties, person,
// persona, batch and relation reads, a log of every request, and the service's faults on demand.
class FakeFamilySearchService : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        Throttle,        // status 503 in the XML
        Html500,         // an HTML error page with HTTP 500
        Http500Status200, // HTTP 500 with a good XML body
        Status404,       // statusCode 404 with two messages
        Slow,            // answers after slowMs
        Reset,           // closes the connection without answer
        Truncated,       // announces the whole body, sends half
        Empty,           // HTTP 200 with no body
    };

    explicit FakeFamilySearchService(QObject* parent = nullptr);

    [[nodiscard]] bool start(quint16 port = 0);
    // The base URL the coordinator is given: "http://127.0.0.1:<port>".
    [[nodiscard]] QString baseURL() const;
    [[nodiscard]] TestSupport::FakeHttpServer& server() { return m_server; }
    [[nodiscard]] QList<TestSupport::HttpRequest> requests() const { return m_server.requests(); }

    void addPerson(const FakeOnlinePerson& person) { m_persons.insert(person.id, person); }
    void setProperties(const QMap<QString, QString>& identity, const QMap<QString, QString>& familyTree);
    // Replies with or without a default namespace.
    void setUsesNamespace(bool uses) { m_namespace = uses; }
    // Ids a batch read leaves out of its reply.
    void setOmittedIds(const QSet<QString>& ids) { m_omitted = ids; }
    // The next `count` requests (all when -1) meet `fault`; with a path part, only requests whose path
    // contains it count, so that a test can aim at one request among several in flight.
    void setFault(Fault fault, int count = -1, const QString& onlyPathsContaining = {});
    void setSlowMs(int ms) { m_slowMs = ms; }

    // Login: the developer key the service knows; with sessions required every family-tree request
    // but the properties needs a granted session (else 401).
    void setDeveloperKey(const QString& key) { m_developerKey = key; }
    void setRequiresSession(bool required) { m_requiresSession = required; }
    // Identity properties pointing at this service's own token and sign-in pages.
    [[nodiscard]] QMap<QString, QString> loginProperties() const;
    // Why the last token request was refused (empty when none was).
    [[nodiscard]] const QString& lastLoginProblem() const { return m_lastLoginProblem; }
    // The sessions granted so far: access token -> secret.
    [[nodiscard]] const QMap<QString, QString>& sessions() const { return m_sessions; }
    // Contributors "familytree/v2/contributor" lists, in order; the own person "familytree/v2/person"
    // answers with.
    void setContributors(const QList<QPair<QString, QString>>& idsAndNames) { m_contributors = idsAndNames; }
    void setOwnPersonId(const QString& id) { m_ownPersonId = id; }
    // Persons "familytree/v2/search" finds, paged by "search.max.page.results" (all at once when 0).
    void setSearchResults(const QStringList& ids) { m_searchResults = ids; }
    // Persons "familytree/v2/match" answers with, with their scores.
    void setMatches(const QStringList& ids) { m_matches = ids; }

    // Writes: the person as it now stands, and the relationships written ("P spouse R", "C parent P").
    [[nodiscard]] FakeOnlinePerson person(const QString& id) const { return m_persons.value(id); }
    [[nodiscard]] const QStringList& relationships() const { return m_relationships; }
    // Bodies of the POST requests, in order.
    [[nodiscard]] QList<QByteArray> postedBodies() const;

    // One person element, as the service writes it.
    [[nodiscard]] QByteArray personsReply(const QStringList& ids, const QString& element = QStringLiteral("person")) const;
    [[nodiscard]] static QByteArray statusReply(int status, const QStringList& messages, bool withNamespace);

private:
    TestSupport::HttpReply answer(const TestSupport::HttpRequest& request);
    [[nodiscard]] TestSupport::HttpReply xml(const QByteArray& body, int httpStatus = 200) const;

    TestSupport::HttpReply login(const TestSupport::HttpRequest& request, const QString& step);
    [[nodiscard]] bool hasSession(const TestSupport::HttpRequest& request) const;
    TestSupport::HttpReply search(const TestSupport::HttpRequest& request);
    TestSupport::HttpReply write(const TestSupport::HttpRequest& request, const QStringList& steps);
    [[nodiscard]] QString sessionContributor() const;
    TestSupport::HttpReply resultsReply(const QString& list, const QString& element, const QStringList& ids,
                                        const QString& contextId) const;

    TestSupport::FakeHttpServer m_server;
    QString m_developerKey;
    bool m_requiresSession = false;
    QString m_lastLoginProblem;
    QSet<QString> m_nonces;
    struct RequestToken
    {
        QString secret;
        QString callback;
        QString verifier;
    };
    QMap<QString, RequestToken> m_requestTokens;
    QMap<QString, QString> m_sessions;
    int m_tokenCounter = 0;
    QList<QPair<QString, QString>> m_contributors;
    QString m_ownPersonId;
    QStringList m_searchResults;
    QStringList m_matches;
    QStringList m_relationships;
    int m_writeCounter = 0;
    QMap<QString, FakeOnlinePerson> m_persons;
    QMap<QString, QString> m_identityProperties;
    QMap<QString, QString> m_familyTreeProperties;
    QSet<QString> m_omitted;
    bool m_namespace = true;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    QString m_faultPath;
    int m_slowMs = 2000;
};
