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
    QString id;
    QString requestedId; // set when the person was merged online into `id`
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
    // The next `count` requests (all when -1) meet `fault`.
    void setFault(Fault fault, int count = -1);
    void setSlowMs(int ms) { m_slowMs = ms; }

    // One person element, as the service writes it.
    [[nodiscard]] QByteArray personsReply(const QStringList& ids, const QString& element = QStringLiteral("person")) const;
    [[nodiscard]] static QByteArray statusReply(int status, const QStringList& messages, bool withNamespace);

private:
    TestSupport::HttpReply answer(const TestSupport::HttpRequest& request);
    [[nodiscard]] TestSupport::HttpReply xml(const QByteArray& body, int httpStatus = 200) const;

    TestSupport::FakeHttpServer m_server;
    QMap<QString, FakeOnlinePerson> m_persons;
    QMap<QString, QString> m_identityProperties;
    QMap<QString, QString> m_familyTreeProperties;
    QSet<QString> m_omitted;
    bool m_namespace = true;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    int m_slowMs = 2000;
};
