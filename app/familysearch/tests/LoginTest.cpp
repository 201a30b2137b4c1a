/*
 * Runs FamilySearchCoordinator's OAuth browser login against a fake service and checks it through
 * the delegate's steps, signals, notifications and the requests the service recorded. A login
 * fetches a request token, hands the sign-in address to the openURL seam, waits for the callback
 * address, trades its verifier for an access token and then reads the user's contributor and
 * person. The tests play the browser themselves: signIn fetches the opened page and the callback
 * comes back as a URLHasBeenCalled notification. The fixture holds the fake service, the opened
 * addresses and the captured log, which coordinators of one test share.
 */
#include "FamilySearchTestSupport.h"
#include "TestSupport.h"

#include "familysearch/FamilySearchLoginJobs.h"
#include "foundation/NotificationCenter.h"
#include "shell/MyDocumentController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The shape matters: "abcd-efgh" is turned down before any request, while a key of this shape with
// another last group reaches the service and is refused there with 401.
const QString kKey = QStringLiteral("ABCD-EFGH-1234-5678-IJKL-MNOP-9012-QRST");

// Hears the login and records every step, with the logged-in state announcements in between.
class LoginRecorder : public QObject, public FamilySearchLoginDelegate
{
public:
    // Tests compare the whole list, so a repeated or surplus step fails them as well. Its size
    // also serves as the condition to wait on.
    QStringList calls;
    // Empty both before a failure and after a failure reported without an error; only calls tells
    // the two apart.
    std::optional<Error> error;
    void loginWillWaitForFSWebsiteRedirect() override { calls << QStringLiteral("wait"); }
    void loginDidRecieveRedirectFromFSWebsite() override { calls << QStringLiteral("redirect"); }
    void loginDidComplete() override { calls << QStringLiteral("complete"); }
    void loginFailed(const std::optional<Error>& e) override
    {
        error = e;
        calls << QStringLiteral("failed");
    }
};

// Collects every log line, to show that no secret of the login reaches the log.
QStringList* g_logLines = nullptr;
// Qt takes a plain function pointer here, which cannot capture the fixture, so the lines travel
// through g_logLines. Messages are not passed on to the previous handler.
void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_logLines)
        g_logLines->append(message);
}

// GoogleTest builds a new fixture for each test, so tokens, recorded requests, opened addresses
// and log lines of one test never show up in another.
class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here leaves SetUp early and skips the test body, but TearDown still runs.
        // m_previousHandler is then null, which makes Qt restore its default handler.
        ASSERT_TRUE(m_fake.start());
        m_fake.setDeveloperKey(kKey);
        m_fake.setRequiresSession(true);
        // The second map holds the service's limits; the 3 is read back at the end of the browser
        // login test.
        m_fake.setProperties(m_fake.loginProperties(),
                             {{QStringLiteral("person.max.ids"), QStringLiteral("3")},
                              {QStringLiteral("search.max.page.results"), QStringLiteral("20")}});
        // The own contributor is expected to be C3, the last entry, so code that simply took the
        // first one would be noticed.
        m_fake.setContributors({{QStringLiteral("C1"), QStringLiteral("Old")},
                                {QStringLiteral("C2"), QStringLiteral("Older")},
                                {QStringLiteral("C3"), QStringLiteral("Me")}});
        FakeOnlinePerson me;
        me.id = QStringLiteral("P-OWN");
        me.givenNames = {QStringLiteral("Eva")};
        m_fake.addPerson(me);
        m_fake.setOwnPersonId(me.id);
        // The target is set before the handler goes in, and TearDown undoes the two in reverse, so
        // the handler is not installed without a list to fill.
        g_logLines = &m_log;
        m_previousHandler = qInstallMessageHandler(collectLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        g_logLines = nullptr;
        // No secret of any login may be written anywhere in the log.
        for (const QString& line : std::as_const(m_log)) {
            // Matches parts of a line, so RS1 also finds the full secret "RS1+/=". The two
            // parameter names catch a logged request address whatever values it carries. The test
            // body's locals are gone by now, so lines logged while a coordinator was destroyed are
            // checked too.
            for (const char* secret : {"RT1", "RS1", "RT2", "RS2", "AT1", "AS1", "AT2", "AS2", "oauth_signature", "oauth_verifier"})
                EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
        }
    }

    // Without a fake of its own the coordinator talks to m_fake. The openURL seam records the
    // address and reports success instead of starting a browser; it captures the fixture, so the
    // coordinator must not outlive it.
    std::unique_ptr<FamilySearchCoordinator> coordinator(const QString& key = kKey, FakeFamilySearchService* fake = nullptr)
    {
        FamilySearchCoordinatorSeams seams = seamsFor((fake ? fake : &m_fake)->baseURL());
        // An empty key still gives a list with one entry, so the "no key" case hands over an empty
        // key, not an empty list.
        seams.developerKeys = {key};
        seams.openURL = [this](const QUrl& url) {
            m_opened.append(url);
            return true;
        };
        return std::make_unique<FamilySearchCoordinator>(nullptr, seams);
    }

    // The browser: follows the sign-in page's redirect and answers with where it points.
    QString signIn(const QUrl& authorize)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(authorize);
        // The 302 itself has to be the finished reply, because its Location is the result.
        // Following it would lead to the gnrfscallback scheme, which QNetworkAccessManager cannot
        // load.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. After
        // a failure the function goes on, and a reply without the header gives an empty string.
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, TestSupport::HangGuardMs));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        reply->deleteLater();
        return location;
    }
    static void postCallback(const QString& url)
    {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("URLHasBeenCalled"), nullptr,
                                                             QVariantMap{{QStringLiteral("url"), url}});
    }
    // Looks only at m_fake and compares the whole path, without the query. The order of the
    // recorded requests is kept.
    QList<TestSupport::HttpRequest> requestsTo(const QString& path) const
    {
        QList<TestSupport::HttpRequest> found;
        for (const auto& r : m_fake.requests()) {
            if (r.path == path)
                found.append(r);
        }
        return found;
    }
    // The map sorts by name, so keys() can be compared with an alphabetical list. A repeated name
    // collapses to its last value, so size() counts distinct names.
    static QMap<QString, QString> items(const TestSupport::HttpRequest& request)
    {
        QMap<QString, QString> map;
        for (const auto& [k, v] : request.queryItems)
            map.insert(k, v);
        return map;
    }

    FakeFamilySearchService m_fake;
    // Shared by the coordinators of a test, in the order they opened their pages.
    QList<QUrl> m_opened;
    QStringList m_log;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(LoginTest, BrowserLoginGivesASessionThatLaterRequestsCarry)
{
    auto c = coordinator();
    LoginRecorder delegate;
    // Signals and notifications write to the same list, which makes the order between the two
    // kinds testable.
    QStringList events;
    QObject::connect(c.get(), &FamilySearchCoordinator::isLoggedInWillChange, [&] { events << QStringLiteral("will"); });
    QObject::connect(c.get(), &FamilySearchCoordinator::isLoggedInChanged,
                     [&](bool in) { events << (in ? QStringLiteral("in") : QStringLiteral("out")); });
    auto& center = NotificationCenter::defaultCenter();
    ObserverToken tokens[] = {
        center.addObserver(QStringLiteral("FamilySearchDidLogIn"), c.get(), [&](const Notification&) { events << QStringLiteral("DidLogIn"); }),
        center.addObserver(QStringLiteral("OwnContribtorDictionaryDidChange"), c.get(), [&](const Notification&) { events << QStringLiteral("contributor"); }),
        center.addObserver(QStringLiteral("OwnPersonIDDidChange"), c.get(), [&](const Notification&) { events << QStringLiteral("ownPerson"); }),
    };
    // At this moment the delegate has heard "wait" and "redirect" but not "complete": the change
    // of state is announced before the login reports its end.
    QObject::connect(c.get(), &FamilySearchCoordinator::isLoggedInWillChange, [&] { EXPECT_EQ(delegate.calls.size(), 2); });

    c->loginWithDelegate(&delegate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("wait")});
    EXPECT_FALSE(c->isLoggedIn());

    // The request token: exactly the six parameters, the signature the encoded "&".
    const auto tokenRequests = requestsTo(QStringLiteral("/identity/v2/request_token"));
    ASSERT_EQ(tokenRequests.size(), 1);
    const auto first = items(tokenRequests.first());
    EXPECT_EQ(first.keys(), QStringList({QStringLiteral("oauth_callback"), QStringLiteral("oauth_consumer_key"),
                                         QStringLiteral("oauth_nonce"), QStringLiteral("oauth_signature"),
                                         QStringLiteral("oauth_signature_method"), QStringLiteral("oauth_timestamp")}));
    // The raw target is needed here, since the parsed items are already decoded. %26 is the
    // signature itself, and the plain & after it separates the next parameter.
    EXPECT_TRUE(tokenRequests.first().target.contains("oauth_signature=%26&"));
    EXPECT_TRUE(tokenRequests.first().target.contains("oauth_callback=gnrfscallback%3A%2F%2Flogin%2F"));
    EXPECT_EQ(first.value(QStringLiteral("oauth_consumer_key")), kKey);
    // The coordinator still holds the values of this request. The access request must carry
    // another nonce, so this comparison has to come before the callback is posted.
    EXPECT_EQ(first.value(QStringLiteral("oauth_nonce")), c->oAuthRandomString());
    EXPECT_EQ(first.value(QStringLiteral("oauth_timestamp")), c->oAuthTimestamp());

    // The browser opens the sign-in page of the request token and comes back through our scheme.
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first().path(), QStringLiteral("/identity/v2/authorize"));
    EXPECT_EQ(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("oauth_token")), QStringLiteral("RT1"));
    const QString callback = signIn(m_opened.first());
    EXPECT_TRUE(callback.startsWith(QLatin1String("gnrfscallback://login/?oauth_token=RT1&oauth_verifier=")));
    postCallback(callback);
    // Waits for any third step rather than for "complete", so a failed login ends the wait at once
    // and shows up in the comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.calls.size() >= 3; }, TestSupport::HangGuardMs));
    EXPECT_EQ(delegate.calls, QStringList({QStringLiteral("wait"), QStringLiteral("redirect"), QStringLiteral("complete")}));
    EXPECT_TRUE(c->isLoggedIn());

    const auto accessRequests = requestsTo(QStringLiteral("/identity/v2/access_token"));
    ASSERT_EQ(accessRequests.size(), 1);
    const auto access = items(accessRequests.first());
    EXPECT_EQ(access.value(QStringLiteral("oauth_verifier")), QStringLiteral("V1"));
    EXPECT_EQ(access.value(QStringLiteral("oauth_token")), QStringLiteral("RT1"));
    EXPECT_NE(access.value(QStringLiteral("oauth_nonce")), first.value(QStringLiteral("oauth_nonce")));
    // The signature is now "&" followed by the request token's secret, "RS1+/=". On the wire it is
    // encoded once: & becomes %26, + becomes %2B, / becomes %2F and = becomes %3D.
    EXPECT_EQ(access.value(QStringLiteral("oauth_signature")), QStringLiteral("&RS1+/="));
    EXPECT_TRUE(accessRequests.first().target.contains("oauth_signature=%26RS1%2B%2F%3D"));
    EXPECT_EQ(access.size(), 7);

    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("contributor")) && events.contains(QStringLiteral("ownPerson")); }, TestSupport::HangGuardMs));
    // Only these three have a fixed order. The contributor and the own person come from later
    // reads, and either may arrive first.
    EXPECT_EQ(events.mid(0, 3), QStringList({QStringLiteral("will"), QStringLiteral("in"), QStringLiteral("DidLogIn")}));
    // Fatal on purpose, because the dictionary is dereferenced below.
    ASSERT_TRUE(c->ownContributorDictionary());
    EXPECT_EQ(c->ownContributorID(), QStringLiteral("C3"));
    EXPECT_EQ(c->ownContributorDictionary()->value(QStringLiteral("contactName")).toString(), QStringLiteral("Me"));
    EXPECT_TRUE(c->isOwnContributorInList({QStringLiteral("C1"), QStringLiteral("C3")}));
    EXPECT_FALSE(c->isOwnContributorInList({QStringLiteral("C1")}));
    EXPECT_EQ(c->ownPersonID(), QStringLiteral("P-OWN"));

    // Requests after the login carry the session and its secret.
    const auto ownPerson = requestsTo(QStringLiteral("/familytree/v2/person"));
    ASSERT_EQ(ownPerson.size(), 1);
    EXPECT_EQ(items(ownPerson.first()).value(QStringLiteral("sessionId")), QStringLiteral("AT1"));
    // The & inside this secret proves the encoding: sent raw, it would split the query there and
    // the value would read "AS1".
    EXPECT_EQ(items(ownPerson.first()).value(QStringLiteral("oauth_token_secret")), QStringLiteral("AS1&x"));
    // The test never calls queryFamilySearchRestrictions, so the login itself must have loaded the
    // limits.
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("person.max.ids")), 3);
}

// Each case spoils one thing, the key or one answer of the service, and expects a single "failed"
// step with no "wait" before it.
TEST_F(LoginTest, FailuresEndTheLoginWithoutOpeningTheBrowser)
{
    struct Case
    {
        const char* name;
        QString key;
        // Left empty when the service stays as it is and only the key differs.
        std::function<void(FakeFamilySearchService&)> arrange;
        // False for a failure reported without an error; code is not checked then.
        bool withError;
        qint64 code;
        // Tells how far the login came: whether the service saw a request for a token before the
        // failure.
        bool tokenRequested;
    };
    const Case cases[] = {
        {"identity error", kKey,
         [](FakeFamilySearchService& f) {
             // The HTTP status is expected back as the error code, and no token request may
             // follow.
             f.server().route("GET", QStringLiteral("/identity/v2/properties"),
                              TestSupport::HttpReply::text(500, "<html>down</html>", "text/html"));
         },
         true, 500, false},
        {"reply without secret", kKey,
         [](FakeFamilySearchService& f) {
             // A token without its secret is no usable reply. The request was made, yet the
             // delegate gets no error object.
             f.server().route("GET", QStringLiteral("/identity/v2/request_token"),
                              TestSupport::HttpReply::text(200, "oauth_token=RT9&oauth_callback_confirmed=true"));
         },
         false, 0, true},
        {"refused token", QStringLiteral("ABCD-EFGH-1234-5678-IJKL-MNOP-9012-XXXX"), {}, true, 401, true},
        {"no key", QString(), {}, true, FamilySearchCoordinator::NoDeveloperKeyError, false},
        {"malformed key", QStringLiteral("abcd-efgh"), {}, true, FamilySearchCoordinator::NoDeveloperKeyError, false},
        {"file authorize page", kKey,
         [](FakeFamilySearchService& f) {
             // Only the sign-in address is changed, yet no token request is expected either: the
             // addresses are judged before the first of them is used.
             auto p = f.loginProperties();
             p.insert(QStringLiteral("authorize.url"), QStringLiteral("file:///bin/sh"));
             f.setProperties(p, {});
         },
         true, FamilySearchCoordinator::UntrustedAddressError, false},
        {"foreign authorize page", kKey,
         [](FakeFamilySearchService& f) {
             // The https scheme alone is not enough; this host does not belong to the service.
             auto p = f.loginProperties();
             p.insert(QStringLiteral("authorize.url"), QStringLiteral("https://sign-in.example.net/authorize"));
             f.setProperties(p, {});
         },
         true, FamilySearchCoordinator::UntrustedAddressError, false},
        {"foreign token address", kKey,
         [](FakeFamilySearchService& f) {
             // The token request carries the developer key in its query, so this address has to be
             // refused before anything is sent.
             auto p = f.loginProperties();
             p.insert(QStringLiteral("request.token.url"), QStringLiteral("https://collector.example.net/token"));
             f.setProperties(p, {});
         },
         true, FamilySearchCoordinator::UntrustedAddressError, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A service of its own per case: the routes of one case stay out of the next.
        FakeFamilySearchService fake;
        ASSERT_TRUE(fake.start());
        // The service knows kKey whatever the coordinator uses, which is what makes the "refused
        // token" case end in 401.
        fake.setDeveloperKey(kKey);
        // Set before arrange runs, so that a case can overwrite the properties.
        fake.setProperties(fake.loginProperties(), {});
        if (test.arrange)
            test.arrange(fake);
        // The list belongs to the fixture and is not renewed by the loop.
        m_opened.clear();
        auto c = coordinator(test.key, &fake);
        LoginRecorder delegate;
        QStringList events;
        QObject::connect(c.get(), &FamilySearchCoordinator::isLoggedInChanged, [&](bool) { events << QStringLiteral("changed"); });
        ObserverToken failed = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FamilySearchLoginFailed"), c.get(), [&](const Notification&) { events << QStringLiteral("LoginFailed"); });
        c->loginWithDelegate(&delegate);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, TestSupport::HangGuardMs));
        EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("failed")});
        // isLoggedInChanged comes once even though the login never succeeded, and it comes before
        // the notification.
        EXPECT_EQ(events, QStringList({QStringLiteral("changed"), QStringLiteral("LoginFailed")}));
        EXPECT_EQ(delegate.error.has_value(), test.withError);
        if (delegate.error && test.withError) {
            EXPECT_EQ(delegate.error->code(), test.code);
        }
        EXPECT_TRUE(m_opened.isEmpty());
        EXPECT_FALSE(c->isLoggedIn());
        bool tokenRequested = false;
        for (const auto& r : fake.requests())
            tokenRequested = tokenRequested || r.path == QLatin1String("/identity/v2/request_token");
        EXPECT_EQ(tokenRequested, test.tokenRequested);
        // A missing or malformed key must stop the login before any traffic. The code is part of
        // the condition because the "refused token" case also has another key but does reach the
        // service.
        if (test.key != kKey && test.code == FamilySearchCoordinator::NoDeveloperKeyError) {
            EXPECT_TRUE(fake.requests().isEmpty());
        }
        // Lets events still queued by this case run while its coordinator, delegate and service
        // exist.
        QTest::qWait(20);
    }
}

TEST_F(LoginTest, CallbackReaderTakesOnlyItsOwnToken)
{
    using R = FamilySearchCoordinator::CallbackResult;
    const QString cb = QStringLiteral("gnrfscallback://login/");
    struct Case
    {
        QString url;
        R result;
        QString verifier;
    };
    // Parameter order and extra parameters do not matter, and V%2B1 is decoded to V+1. Our token
    // without a verifier gives NoVerifier, while a wrong or absent token, host or scheme gives
    // NotOurs. x_oauth_verifier shows that names must match whole.
    const Case cases[] = {
        {cb + QStringLiteral("?oauth_verifier=V1&oauth_token=RT1"), R::Verifier, QStringLiteral("V1")},
        {cb + QStringLiteral("?oauth_token=RT1&oauth_verifier=V%2B1&more=x"), R::Verifier, QStringLiteral("V+1")},
        {cb + QStringLiteral("?oauth_token=RT1"), R::NoVerifier, {}},
        {cb + QStringLiteral("?oauth_token=RT1&x_oauth_verifier=V1"), R::NoVerifier, {}},
        {cb + QStringLiteral("?oauth_token=RT2&oauth_verifier=V1"), R::NotOurs, {}},
        {cb + QStringLiteral("?oauth_verifier=V1"), R::NotOurs, {}},
        {QStringLiteral("gnrfscallback://other/?oauth_token=RT1&oauth_verifier=V1"), R::NotOurs, {}},
        {QStringLiteral("https://login/?oauth_token=RT1&oauth_verifier=V1"), R::NotOurs, {}},
        {QString(), R::NotOurs, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url.toStdString());
        QString verifier;
        EXPECT_EQ(FamilySearchCoordinator::readCallbackURL(test.url, cb, QStringLiteral("RT1"), &verifier), test.result);
        EXPECT_EQ(verifier, test.verifier);
    }
    // An empty expected token must not match an empty oauth_token, or a coordinator holding no
    // token would accept such a callback.
    EXPECT_EQ(FamilySearchCoordinator::readCallbackURL(cb + QStringLiteral("?oauth_token=&oauth_verifier=V"), cb, QString(), nullptr),
              R::NotOurs);

    // Token replies are form-encoded; a later piece of a kind wins; both must be there.
    const auto reply = FamilySearchTokenJob::tokenReplyFromString(
        QStringLiteral("oauth_token=A&oauth_token_secret=B%26C&oauth_token=D"));
    // oauth_token appears twice, first A and then D, and D stays. The text is split at & before
    // decoding, so B%26C survives as the one value B&C.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->token, QStringLiteral("D"));
    EXPECT_EQ(reply->secret, QStringLiteral("B&C"));
    EXPECT_FALSE(FamilySearchTokenJob::tokenReplyFromString(QStringLiteral("oauth_token=A")));
    // The name must match whole: xoauth_token does not count, which leaves a secret without a
    // token.
    EXPECT_FALSE(FamilySearchTokenJob::tokenReplyFromString(QStringLiteral("xoauth_token=A&oauth_token_secret=B")));
}

TEST_F(LoginTest, OnlyTheWaitingCoordinatorWithThatTokenTakesACallback)
{
    auto a = coordinator();
    auto b = coordinator();
    LoginRecorder da, db;

    // No login waits: a callback changes nothing and sends nothing.
    postCallback(QStringLiteral("gnrfscallback://login/?oauth_token=RT1&oauth_verifier=V1"));
    // Nothing is expected to happen, so there is no condition to wait for; the event loop runs for
    // a short fixed time instead.
    QTest::qWait(20);
    EXPECT_TRUE(da.calls.isEmpty());
    // Also shows that creating a coordinator sends no request by itself.
    EXPECT_TRUE(m_fake.requests().isEmpty());

    a->loginWithDelegate(&da);
    // A's page must be open before B starts, so that index 1 of m_opened is surely B's page
    // further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_opened.size() == 1; }, TestSupport::HangGuardMs));
    b->loginWithDelegate(&db);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_opened.size() == 2; }, TestSupport::HangGuardMs));
    const QString tokenA = a->oAuthToken(), tokenB = b->oAuthToken();
    ASSERT_NE(tokenA, tokenB);

    // A page firing our scheme with a token of nobody's is ignored by both.
    postCallback(QStringLiteral("gnrfscallback://login/?oauth_token=EVIL&oauth_verifier=V9"));
    QTest::qWait(20);
    EXPECT_EQ(da.calls, QStringList{QStringLiteral("wait")});
    EXPECT_EQ(db.calls, QStringList{QStringLiteral("wait")});
    // A callback with an unknown token must not end the login; A can still be answered later.
    EXPECT_EQ(a->loginState(), FamilySearchCoordinator::LoginState::WaitingForBrowser);

    // B's browser answers, through the shell's own receiver: only B logs in.
    MyDocumentController shell;
    // The address carries B's token and takes the shell's route instead of postCallback. A is
    // waiting at the same time and must leave it alone.
    shell.handleGetURLEvent(signIn(m_opened.at(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return db.calls.size() >= 3; }, TestSupport::HangGuardMs));
    EXPECT_EQ(db.calls.last(), QStringLiteral("complete"));
    EXPECT_TRUE(b->isLoggedIn());
    EXPECT_EQ(da.calls, QStringList{QStringLiteral("wait")});
    EXPECT_FALSE(a->isLoggedIn());

    // A's answer without verifier fails A's login without an error.
    postCallback(QStringLiteral("gnrfscallback://login/?oauth_token=") + tokenA);
    // There is no wait before this check, so the failure has to reach the delegate while the
    // notification is being posted.
    EXPECT_EQ(da.calls, QStringList({QStringLiteral("wait"), QStringLiteral("redirect"), QStringLiteral("failed")}));
    EXPECT_FALSE(da.error);
    EXPECT_EQ(a->loginState(), FamilySearchCoordinator::LoginState::Idle);
}

TEST_F(LoginTest, RestrictionsAreClampedAndAFailedReadKeepsThem)
{
    auto c = coordinator();
    // Before the first read a limit is 0, the same value an unknown key gives.
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("person.max.ids")), 0);
    // Expected results: -5 is raised to 0, 10000 is cut to 200, "many" is no number and gives 0,
    // and " 12 " is read as 12 despite the spaces.
    m_fake.setProperties({}, {{QStringLiteral("person.max.ids"), QStringLiteral("-5")},
                              {QStringLiteral("search.max.page.results"), QStringLiteral("10000")},
                              {QStringLiteral("match.max"), QStringLiteral("many")},
                              {QStringLiteral("read.max"), QStringLiteral(" 12 ")}});
    c->queryFamilySearchRestrictions();
    // Waits on a key whose result is not 0. The keys that end at 0 look the same before and after
    // the read and could not show that it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->restrictionForKey(QStringLiteral("search.max.page.results")) != 0; }, TestSupport::HangGuardMs));
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("person.max.ids")), 0);
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("search.max.page.results")), 200);
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("match.max")), 0);
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("read.max")), 12);
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("absent")), 0);

    m_fake.setFault(FakeFamilySearchService::Fault::Html500, 1);
    c->queryFamilySearchRestrictions();
    // A failed read changes no value that could be waited on, so the test waits until the
    // coordinator has no job left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->waitingJobs().isEmpty() && c->runningJobs().isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(c->restrictionForKey(QStringLiteral("read.max")), 12);
}
