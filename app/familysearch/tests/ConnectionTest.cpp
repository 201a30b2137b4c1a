/*
 * Sends raw request jobs through a FamilySearchCoordinator to a fake service and checks both ends:
 * what the service received and which callbacks the job's delegate heard. The fixture starts the
 * service, puts one person in it and builds the coordinator on its address; run() queues a job and
 * spins the event loop until the delegate holds enough callbacks. The delegate's list grows until
 * a test clears it, so the awaited count is a running total. Replies stay in the cache within a
 * test, so asking for the same thing again gives a cache callback before the network's completion.
 */
#include "FamilySearchTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class ConnectionTest : public ::testing::Test
{
protected:
    // The service has to be up first, because the coordinator is built from its base URL. If
    // start() fails, the ASSERT leaves SetUp() at once, m_coordinator stays null and gtest skips
    // the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start());
        FakeOnlinePerson person;
        person.id = QStringLiteral("ABC");
        person.givenNames = {QStringLiteral("Anna")};
        person.familyName = QStringLiteral("Berg");
        m_service.addPerson(person);
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_service.baseURL()));
    }

    // Queues a request job and waits for its end.
    std::shared_ptr<RawRequestJob> run(const QString& function, const QVariantMap& parameters = {},
                                       RecordingDelegate* delegate = nullptr, int callbacks = 1)
    {
        auto job = std::make_shared<RawRequestJob>(delegate ? delegate : &m_delegate);
        job->function = function;
        job->parameters = parameters;
        m_coordinator->addJobToQueAndStartWhenReady(job);
        // The count covers all callbacks recorded since the list was last cleared, not just this
        // job's. Two failing runs without a clear in between pass 1 and then 2; with 1 again, the
        // second wait would end at once on the first run's entry.
        EXPECT_TRUE((delegate ? delegate : &m_delegate)->waitFor(callbacks)) << function.toStdString();
        return job;
    }

    // Members are destroyed from the bottom up: the delegate goes first, then the coordinator, and
    // the service stays until both are gone.
    FakeFamilySearchService m_service;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
    RecordingDelegate m_delegate;
};

TEST_F(ConnectionTest, RequestsOnTheWire)
{
    run(QStringLiteral("familytree/v2/person/ABC"), {{QStringLiteral("names"), QStringLiteral("all")}});
    ASSERT_EQ(m_service.requests().size(), 1);
    auto request = m_service.requests().last();
    EXPECT_EQ(request.target, QByteArray("/familytree/v2/person/ABC?names=all"));
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Genorra/v6.x (Vantoro Software GmbH)"));

    m_coordinator->setSession(QStringLiteral("AT"), QStringLiteral("AS"));
    m_delegate.calls.clear();
    // Two callbacks, as the first run left a reply in the cache: "cache" comes at once and
    // "completed" follows from the network. Waiting for one would look at the service's requests
    // before the second had arrived.
    run(QStringLiteral("familytree/v2/person/ABC"), {{QStringLiteral("names"), QStringLiteral("all")}}, nullptr, 2);
    EXPECT_EQ(m_service.requests().last().target,
              QByteArray("/familytree/v2/person/ABC?names=all&sessionId=AT&oauth_token_secret=AS"));
    m_delegate.calls.clear();
    run(QStringLiteral("familytree/v2/person/ABC"));
    EXPECT_EQ(m_service.requests().last().target, QByteArray("/familytree/v2/person/ABC?sessionId=AT&oauth_token_secret=AS"));

    // A POST carries its body as XML.
    m_delegate.calls.clear();
    // Built by hand, since run() has no way to pass a body. The cache is off because the same path
    // without parameters was just fetched: a cache callback would end waitFor(1) before the POST
    // had arrived.
    auto job = std::make_shared<RawRequestJob>(&m_delegate);
    job->function = QStringLiteral("familytree/v2/person/ABC");
    job->body = "<familytree/>";
    job->wantsCache = false;
    m_coordinator->addJobToQueAndStartWhenReady(job);
    ASSERT_TRUE(m_delegate.waitFor(1));
    request = m_service.requests().last();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/xml"));
    EXPECT_EQ(request.body, QByteArray("<familytree/>"));
}

TEST_F(ConnectionTest, ValuesArriveAsSentAndNeverRewriteTheRequest)
{
    m_coordinator->setSession(QStringLiteral("A&T"), QStringLiteral("S=#"));
    // The characters &, =, #, ? and + have a meaning of their own in a URL or its query. Left
    // unescaped, the first & would end the value after "Anna " and start another item, and the
    // count of four below would fail.
    const QString nasty = QStringLiteral("Anna & Maria=x#frag?q+1 é");
    run(QStringLiteral("familytree/v2/search"), {{QStringLiteral("givenName"), nasty}, {QStringLiteral("a b"), QStringLiteral("c")}});
    ASSERT_EQ(m_service.requests().size(), 1);
    const auto items = m_service.requests().last().queryItems;
    ASSERT_EQ(items.size(), 4);
    // QVariantMap keeps its keys sorted, so "a b" comes before "givenName" although it was given
    // second. The session pair follows the job's own parameters.
    EXPECT_EQ(items.at(0), qMakePair(QStringLiteral("a b"), QStringLiteral("c")));
    EXPECT_EQ(items.at(1), qMakePair(QStringLiteral("givenName"), nasty));
    EXPECT_EQ(items.at(2), qMakePair(QStringLiteral("sessionId"), QStringLiteral("A&T")));
    EXPECT_EQ(items.at(3), qMakePair(QStringLiteral("oauth_token_secret"), QStringLiteral("S=#")));
}

TEST_F(ConnectionTest, UnsafeRequestsNeverLeave)
{
    EXPECT_FALSE(FamilySearchConnection::isValidID(QStringLiteral("A/../B")));
    EXPECT_TRUE(FamilySearchConnection::isValidID(QStringLiteral("KWQS-BBQ")));
    run(QStringLiteral("familytree/v2/person/A/../B"));
    run(QStringLiteral("familytree/v2/person/A?x=1"), {}, nullptr, 2);
    EXPECT_TRUE(m_service.requests().isEmpty());
    ASSERT_TRUE(m_delegate.lastError);
    EXPECT_EQ(m_delegate.lastError->code(), FamilySearchConnection::RequestRefusedError);

    // Plain HTTP to another host is refused: sessions travel only encrypted.
    FamilySearchCoordinator plain(nullptr, seamsFor(QStringLiteral("http://familysearch.example.org")));
    RecordingDelegate delegate;
    auto job = std::make_shared<RawRequestJob>(&delegate);
    job->function = QStringLiteral("familytree/v2/person/ABC");
    plain.addJobToQueAndStartWhenReady(job);
    ASSERT_EQ(delegate.calls, QStringList({QStringLiteral("failed")}));
    EXPECT_EQ(delegate.lastError->code(), FamilySearchConnection::RequestRefusedError);
}

TEST_F(ConnectionTest, CacheAnswersFirstThenTheNetwork)
{
    const QVariantMap names{{QStringLiteral("names"), QStringLiteral("all")}};
    run(QStringLiteral("familytree/v2/person/ABC"), names);
    EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("completed")}));

    m_delegate.calls.clear();
    auto job = std::make_shared<RawRequestJob>(&m_delegate);
    job->function = QStringLiteral("familytree/v2/person/ABC");
    job->parameters = names;
    m_coordinator->addJobToQueAndStartWhenReady(job);
    // Inside the call, before the network answered.
    EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("cache")}));
    ASSERT_TRUE(job->cached);
    EXPECT_EQ(job->cached->nodesForPath(QStringLiteral("familytree/persons/person")).size(), 1);
    ASSERT_TRUE(m_delegate.waitFor(2));
    EXPECT_EQ(m_delegate.calls.last(), QStringLiteral("completed"));

    // The session is not part of the key.
    m_coordinator->setSession(QStringLiteral("AT"), QStringLiteral("AS"));
    m_delegate.calls.clear();
    run(QStringLiteral("familytree/v2/person/ABC"), names, nullptr, 2);
    EXPECT_EQ(m_delegate.calls.first(), QStringLiteral("cache"));
}

TEST_F(ConnectionTest, RepliesAndTheirFailures)
{
    using Fault = FakeFamilySearchService::Fault;
    // A code of -1 and a null message mean that the field isn't compared. In a row with success
    // set, domain, code and message are ignored altogether.
    struct Case { const char* name; Fault fault; bool success; const char* domain; qint64 code; const char* message; };
    const Case cases[] = {
        {"status 404", Fault::Status404, false, "FamilySearchConnection", 404, "No such person"},
        {"HTTP 500, status 200", Fault::Http500Status200, true, "", 0, ""},
        {"HTML 500", Fault::Html500, false, "FamilySearchConnection", 500, nullptr},
        {"empty", Fault::Empty, false, "FamilySearchConnection", FamilySearchConnection::ReplyNotXMLError, nullptr},
        {"cut off", Fault::Truncated, false, "FamilySearchConnection", FamilySearchConnection::ReplyNotXMLError, nullptr},
        {"reset", Fault::Reset, false, "FamilySearchTransport", -1, nullptr},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const bool withNamespace : {true, false}) {
            m_service.setUsesNamespace(withNamespace);
            // The network layer sends a request once more after a reset; both meet the fault.
            m_service.setFault(c.fault, -1);
            // A fresh path each round, so no earlier reply is in the cache.
            const QString function = QStringLiteral("familytree/v2/person/ABC");
            // Six cases with and without the namespace make 12 rounds, numbered 1 to 12. The
            // number goes into the query and so into the cache key.
            const QVariantMap parameters{{QStringLiteral("round"), QString::number(++round)}};
            m_delegate.calls.clear();
            m_delegate.lastError.reset();
            run(function, parameters);
            m_service.setFault(FakeFamilySearchService::Fault::None);
            if (c.success) {
                EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("completed")})) << c.name;
                continue;
            }
            ASSERT_EQ(m_delegate.calls, QStringList({QStringLiteral("failed")})) << c.name;
            ASSERT_TRUE(m_delegate.lastError) << c.name;
            EXPECT_EQ(m_delegate.lastError->domain(), QString::fromLatin1(c.domain)) << c.name;
            if (c.code != -1) {
                EXPECT_EQ(m_delegate.lastError->code(), c.code) << c.name;
            }
            if (c.message) {
                EXPECT_EQ(m_delegate.lastError->localizedDescription(), QString::fromLatin1(c.message)) << c.name;
            }
            // A failed reply is not cached.
            m_delegate.calls.clear();
            // Same parameters, hence the same cache key. Had the failed reply been stored, "cache"
            // would be recorded first and the list would not be exactly "completed".
            run(function, parameters);
            EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("completed")})) << c.name;
        }
    }
}

TEST_F(ConnectionTest, ThrottledReplyIsAskedAgainSilently)
{
    m_service.setFault(FakeFamilySearchService::Fault::Throttle, 1);
    auto job = std::make_shared<RawRequestJob>(&m_delegate);
    job->function = QStringLiteral("familytree/v2/person/ABC");
    job->type = QStringLiteral("read");
    m_coordinator->addJobToQueAndStartWhenReady(job);
    ASSERT_TRUE(m_delegate.waitFor(1, TestSupport::HangGuardMs));
    EXPECT_EQ(m_delegate.calls, QStringList({QStringLiteral("completed")})); // the 503 was never heard
    EXPECT_EQ(m_service.requests().size(), 2);
    // The job carries the type "read" so that its requests are charged there. Two charges leaving
    // 18 means the contingent starts at 20: the repeat costs as much as the first try.
    EXPECT_EQ(m_coordinator->availableContingentsForJobType(QStringLiteral("read")), 18); // charged twice
}

TEST_F(ConnectionTest, CancelAfterTheBodyArrivedReportsNothing)
{
    auto job = std::make_shared<RawRequestJob>(&m_delegate);
    job->function = QStringLiteral("familytree/v2/person/ABC");
    // The job is the connection's context, so the lambda runs on the test's thread. Sleeping there
    // holds up the event loop that would read the reply, and cancel() comes before that loop gets
    // another turn.
    QObject::connect(&m_service.server(), &TestSupport::FakeHttpServer::replySent, job.get(), [&job] {
        QThread::msleep(50); // the reply lies in the socket, unread
        job->cancel();
    });
    m_coordinator->addJobToQueAndStartWhenReady(job);
    // A callback that must not come can't be waited for, so the event loop simply runs for 300 ms
    // to give a wrong one its chance.
    QTest::qWait(300);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
}

TEST_F(ConnectionTest, DelegateOrCoordinatorGoneMidRequestHearsNothing)
{
    m_service.setSlowMs(200);
    m_service.setFault(FakeFamilySearchService::Fault::Slow);
    {
        auto delegate = std::make_unique<RecordingDelegate>();
        auto job = std::make_shared<RawRequestJob>(delegate.get());
        job->function = QStringLiteral("familytree/v2/person/ABC");
        m_coordinator->addJobToQueAndStartWhenReady(job);
        // The delegate dies while the reply is still held back for 200 ms. The job must finish all
        // the same and leave the running list.
        delegate.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_coordinator->runningJobs().isEmpty(); }, TestSupport::HangGuardMs))
            << m_coordinator->runningJobs().size() << " " << m_service.requests().size(); // it ended, telling nobody
    }
    {
        auto job = std::make_shared<RawRequestJob>(&m_delegate);
        job->function = QStringLiteral("familytree/v2/person/ABC");
        job->wantsCache = false; // the first block's reply is in the cache
        m_coordinator->addJobToQueAndStartWhenReady(job);
        m_coordinator.reset();
        QTest::qWait(400);
        EXPECT_TRUE(m_delegate.calls.isEmpty());
    }
}

TEST_F(ConnectionTest, FailedRequestsLogNoSecrets)
{
    // The message handler is a plain function pointer, so its lambda can't capture; it reaches the
    // list because that is static. The list also outlives a run of the test, hence the clear() for
    // repeated runs.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        messages.append(text);
    });
    m_coordinator->setSession(QStringLiteral("TOKEN123"), QStringLiteral("SECRET456"));
    m_service.setFault(FakeFamilySearchService::Fault::Reset);
    run(QStringLiteral("familytree/v2/person/ABC"));
    m_service.server().close();
    // With the server closed this request can't connect, a different failure from the reset before
    // it. The path is new, so no cached reply answers it, and the 2 includes the callback of the
    // run before.
    run(QStringLiteral("familytree/v2/person/XYZ"), {}, nullptr, 2);
    // Put back before the assertions: a failing ASSERT returns from the test, and the handler
    // would go on swallowing the messages of later tests.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(m_delegate.lastError);
    EXPECT_FALSE(m_delegate.lastError->localizedDescription().contains(QStringLiteral("TOKEN123")));
    // With no message at all, the loop below would pass without having checked anything.
    EXPECT_FALSE(messages.isEmpty());
    for (const QString& message : std::as_const(messages)) {
        EXPECT_FALSE(message.contains(QStringLiteral("TOKEN123"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("SECRET456"))) << message.toStdString();
    }
}

} // namespace
