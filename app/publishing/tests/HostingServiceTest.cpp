/*
 * Drives upload requests, hosting commands and the person export against small servers inside the
 * test process. Client and servers share one thread and one event loop, so a reply, a progress
 * report or a time-out can arrive only while waitFor spins that loop. Between a start and the next
 * waitFor the request is therefore still open, and several checks rely on this. Callbacks end up
 * as strings in a RecordingDelegate, whose order is then compared; SlowSink stands in for a server
 * that reads slowly.
 */
#include "PublishingTestSupport.h"

#include "publishing/HostingService.h"
#include "publishing/ProgressPostRequest.h"

#include "FakeHttpServer.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "shell/MyDocument.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

using namespace Qt::StringLiterals;
using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Turns each callback into one string, so a whole run can be compared as a list, order included.
// The reply body is kept apart in reply, which an error or time-out leaves as it was; clearing
// events does not clear it either.
struct RecordingDelegate : ProgressPostRequestDelegate
{
    QStringList events;
    QByteArray reply;
    void POSTRequestProgress(ProgressPostRequest*, quint64 sent, quint64 total, const QVariant&) override
    {
        events.append(u"progress %1/%2"_s.arg(sent).arg(total));
    }
    void POSTRequestDidComplete(ProgressPostRequest*, const QByteArray& data, const QVariant& userInfo) override
    {
        reply = data;
        // A request started without user info gives "complete " with the trailing space, because
        // an invalid QVariant converts to an empty string.
        events.append(u"complete "_s + userInfo.toString());
    }
    void POSTRequestError(ProgressPostRequest*, const Error& error, const QVariant&) override
    {
        events.append(u"error %1"_s.arg(error.code()));
    }
    void POSTRequestDidTimeout(ProgressPostRequest*, const QVariant&) override { events.append(u"timeout"_s); }
    void POSTRequestDidCancel(ProgressPostRequest*, const QVariant&) override { events.append(u"cancel"_s); }
};

// Takes a request's bytes slowly, as a slow line would, then answers "1".
class SlowSink : public QObject
{
public:
    SlowSink(qint64 expected, qint64 perTick) : m_expected(expected), m_perTick(perTick)
    {
        // No port is given, so the system picks a free one; url() reads it back and is meaningful
        // only after this call.
        m_server.listen(QHostAddress::LocalHost);
        // A small window keeps few bytes in flight: otherwise the loopback buffers take megabytes at
        // once and the silence while they drain is the time-out's, not the sender's.
        const int window = 64 * 1024;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            // Qt would otherwise keep emptying the kernel buffer into its own between ticks, and
            // the sender would never feel the slow reader. With the cap, unread bytes stay in the
            // kernel, the window closes and the client has to wait.
            m_socket->setReadBufferSize(m_perTick);
            m_timer.start(50);
        });
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_socket)
                return;
            const QByteArray bytes = m_socket->read(m_perTick);
            // Count the body alone: answering and closing while header bytes' worth of body is still
            // unread makes the kernel reset the connection, and the client may lose the answer.
            if (m_headerEnd < 0) {
                // Header bytes are gathered over several ticks, since the blank line that ends
                // them may be split between two reads.
                m_header += bytes;
                m_headerEnd = m_header.indexOf("\r\n\r\n");
                if (m_headerEnd < 0)
                    return;
                // The read that completes the header usually carries the start of the body too.
                // With a 200-byte header including its blank line and 1000 bytes gathered, 800
                // count as body.
                m_received = m_header.size() - (m_headerEnd + 4);
                m_header.clear();
            } else {
                m_received += bytes.size();
            }
            if (m_received >= m_expected) {
                m_timer.stop();
                m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1");
                // Closes after the pending answer has been written, so the byte announced by
                // Content-Length still goes out.
                m_socket->disconnectFromHost();
            }
        });
    }
    [[nodiscard]] QUrl url() const { return QUrl(u"http://127.0.0.1:%1/slow"_s.arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    // Ticks every 50 ms from the first connection until the expected body is in; this interval and
    // m_perTick together set the speed.
    QTimer m_timer;
    qint64 m_expected;
    qint64 m_perTick;
    // Body bytes so far. Neither this nor m_headerEnd is reset, so one sink serves one request.
    qint64 m_received = 0;
    QByteArray m_header;
    // Stays -1 while the header is incomplete, and so also tells the timer handler which phase it
    // is in.
    qsizetype m_headerEnd = -1;
};

// Polls while running the event loop, which lets sockets and timers proceed. The condition is
// evaluated once more at the end, so it must have no side effects, and one that comes true during
// the last wait still counts.
bool waitFor(const std::function<bool()>& condition, int ms = TestSupport::HangGuardMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QTest::qWait(10);
    return condition();
}

} // namespace

TEST(ProgressPostRequestTest, OneRequestAtATimeWithProgressThenCompletion)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/up"_s, HttpReply::text(200, "1"));
    // Declared before the request that holds its address, so it is destroyed after it.
    RecordingDelegate delegate;
    ProgressPostRequest request(&delegate, 0);
    EXPECT_TRUE(request.isClosed());
    request.cancel(); // idle: nothing at all
    EXPECT_TRUE(delegate.events.isEmpty());

    ASSERT_TRUE(request.POSTRequest(server.url(u"/up"_s), QByteArray("0123456789"), u"SEP"_s, u"info"_s));
    EXPECT_FALSE(request.hasTimeoutTimer()) << "time-out 0 starts no timer";
    // The loop has not run since the first start, so that request is surely still open. The
    // refusal leaves no trace: one request reaches the server, with the first body.
    EXPECT_FALSE(request.POSTRequest(server.url(u"/up"_s), QByteArray("other"), u"SEP"_s)) << "a second start";
    ASSERT_TRUE(waitFor([&] { return request.isClosed(); }));
    EXPECT_EQ(delegate.events, (QStringList{u"progress 10/10"_s, u"complete info"_s}));
    EXPECT_EQ(delegate.reply, QByteArray("1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body, QByteArray("0123456789"));
    // The third argument is used purely as the boundary in the header; the body goes out as given,
    // without delimiters being added.
    EXPECT_EQ(server.requests().first().header("content-type"), QByteArray("multipart/form-data; boundary=SEP"));

    // An error page is an error, not a reply; plain HTTP elsewhere is refused.
    delegate.events.clear();
    server.route("POST", u"/up"_s, HttpReply::text(500, "1"));
    ASSERT_TRUE(request.POSTRequest(server.url(u"/up"_s), QByteArray("x"), u"SEP"_s));
    ASSERT_TRUE(waitFor([&] { return request.isClosed(); }));
    // Only the last event is checked, as progress may be reported before the status arrives.
    EXPECT_EQ(delegate.events.last(), u"error 500"_s);
    EXPECT_FALSE(request.POSTRequest(QUrl(u"http://example.org/up"_s), QByteArray("x"), u"SEP"_s));
}

TEST(ProgressPostRequestTest, TheTimeOutMeasuresSilence)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/slow"_s, HttpReply::text(200, "1"));
    HttpReply stall;
    stall.stall = true;
    server.route("POST", u"/stall"_s, stall);

    // Seconds of steady sending against a time-out of 1.2 s: it completes.
    const qint64 size = 24 * 1024 * 1024;
    // 24 MiB at 512 KiB per tick takes at least 48 ticks of 50 ms, about 2.4 s, twice the time-out
    // below. Changing the size, the step or the tick must keep that total above 1.2 s, while the
    // gaps between progress reports stay below it.
    SlowSink sink(size, 512 * 1024);
    RecordingDelegate delegate;
    ProgressPostRequest request(&delegate, 1.2);
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(request.POSTRequest(sink.url(), QByteArray(size, 'x'), u"S"_s));
    EXPECT_TRUE(request.hasTimeoutTimer());
    ASSERT_TRUE(waitFor([&] { return request.isClosed(); }));
    EXPECT_EQ(delegate.events.last(), u"complete "_s) << delegate.events.join(u',').toStdString();
    EXPECT_GT(took.elapsed(), 1200) << "longer than the time-out";
    // Completion is the last entry, so at least two other events came before it: progress is
    // reported along the way, not once at the end.
    EXPECT_GE(delegate.events.size(), 3) << delegate.events.join(u',').toStdString();

    // Nothing answers: the time-out ends it.
    delegate.events.clear();
    ProgressPostRequest stalled(&delegate, 0.6);
    ASSERT_TRUE(stalled.POSTRequest(server.url(u"/stall"_s), QByteArray("abc"), u"S"_s));
    ASSERT_TRUE(waitFor([&] { return stalled.isClosed(); }));
    EXPECT_EQ(delegate.events.last(), u"timeout"_s);

    delegate.events.clear();
    // The same object starts again after its time-out. No event loop runs before cancel(), so no
    // progress can slip in, and the exact list shows that cancelling reports and closes at once.
    ASSERT_TRUE(stalled.POSTRequest(server.url(u"/stall"_s), QByteArray("abc"), u"S"_s));
    stalled.cancel();
    EXPECT_TRUE(stalled.isClosed());
    EXPECT_EQ(delegate.events, QStringList{u"cancel"_s});
}

TEST(HostingServiceTest, EveryValueTravelsAsItWasTyped)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString base = server.url().toString();
    // Left unescaped, & would begin a new query item, # would cut off the rest as a fragment and +
    // could be read back as a space; é needs encoding as UTF-8.
    const QString password = u"p&w=1#+ é/?"_s;
    const QString tree = u"Ahnen & Co"_s;
    const QUrl url = HostingService::commandURL(base, u"createtree"_s,
                                                {{u"username"_s, u"member7"_s}, {u"password"_s, password}, {u"treename"_s, tree},
                                                 {u"public"_s, u"1"_s}, {u"viewpassword"_s, u"v&w"_s}});
    ASSERT_TRUE(url.isValid());
    HostingServiceConnection connection;
    QSignalSpy done(&connection, &HostingServiceConnection::runningChanged);
    bool succeeded = false;
    ASSERT_TRUE(connection.send(u"createtree"_s, url, [&](bool ok, const QByteArray&) { succeeded = ok; }));
    ASSERT_TRUE(waitFor([&] { return !connection.isRunning(); }));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest r = server.requests().first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, u"/createtree"_s);
    // Compares the decoded items as a list, so their order counts as well as their values.
    EXPECT_EQ(r.queryItems, (QList<QPair<QString, QString>>{{u"username"_s, u"member7"_s}, {u"password"_s, password},
                                                            {u"treename"_s, tree}, {u"public"_s, u"1"_s},
                                                            {u"viewpassword"_s, u"v&w"_s}}));
    EXPECT_FALSE(succeeded) << "404 is a failure";

    // No request without a safe base.
    EXPECT_FALSE(HostingService::commandURL(u"http://example.org"_s, u"checkuser"_s, {}).isValid());
    EXPECT_FALSE(connection.send(u"checkuser"_s, QUrl(), {}));

    // Leading white space is skipped and digits are read up to the first other character, so
    // "12abc" gives 12. Text without a leading number gives 0, which a caller cannot tell from a
    // real "0".
    const struct {
        const char* reply;
        qint64 number;
    } numbers[] = {{"1", 1}, {"  2\n", 2}, {"0", 0}, {"", 0}, {"<html>500</html>", 0}, {"12abc", 12}};
    for (const auto& n : numbers)
        EXPECT_EQ(HostingService::numberFromReply(n.reply), n.number) << n.reply;
    EXPECT_EQ(HostingService::publicAddress(u"https://h.example"_s, u"member7"_s, u"Größe"_s),
              u"https://h.example/member7/Gr%C3%B6%C3%9Fe/index.html"_s);
}

TEST_F(PublishingTest, PersonInformationIsByteExact)
{
    MyDocument* document = newDocument(u"Info"_s);
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    // An empty string means the value is not set at all, rather than set to empty.
    const auto add = [&](const QString& first, const QString& last, const QString& birth, const QString& birthPlace,
                         const QString& death) {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        p->setFirstName(first);
        p->setLastName(last);
        if (!birth.isEmpty())
            p->setBirthDate(birth);
        if (!birthPlace.isEmpty())
            p->setBirthPlace(birthPlace);
        if (!death.isEmpty())
            p->setDeathDate(death);
        return p;
    };
    add(u"Anna"_s, u"Lind\nqvist"_s, u"12.03.1850"_s, u"Uppsala"_s, u"01.02.1910"_s);
    // Has a birth place but no date of any kind, and is missing from the expected text.
    add(u"Ohne"_s, u"Datum"_s, {}, u"Bern"_s, {});
    // A date that cannot be parsed still keeps the person in the export: the place is written and
    // the birthDate line is left out.
    add(u"Unklar"_s, u"Datum"_s, u"irgendwann"_s, u"Köln"_s, {});
    Person* twice = add(u"Zwei"_s, u"Taufen"_s, u"05.06.1799"_s, u"Erste\r\nStadt"_s, {});
    // A second birth event: the person's first one names the place.
    PersonEvent* second = twice->createNewPersonEvent();
    second->setType(PersonEvent::eventTypeForKey(u"_PersonEvent_Birth"_s));
    second->setPlace(u"Zweite"_s);
    // Both births carry the same date, so the date cannot decide which of them counts as first.
    second->setDate(u"05.06.1799"_s);
    add(u"Lebt"_s, u"Noch"_s, u"01.01.1990"_s, {}, {});
    context->processPendingChanges();
    ASSERT_EQ(twice->birthPlace(), u"Erste\r\nStadt"_s);
    ASSERT_EQ(twice->birthDate(), u"05.06.1799"_s);

    // Fields end in a carriage return and a further one closes each record. Line breaks inside a
    // value become one space, "\r\n" included, and day-first dates turn round: 12.03.1850 becomes
    // 1850-03-12. The text is UTF-8, with ö written as two hex escapes; a hex digit directly after
    // such an escape would be taken into it.
    const std::string expected = "Anna\rLind qvist\rbirthPlace=Uppsala\rbirthDate=1850-03-12\rdeathDate=1910-02-01\r\r"
                                "Unklar\rDatum\rbirthPlace=K\xc3\xb6ln\r\r"
                                "Zwei\rTaufen\rbirthPlace=Erste Stadt\rbirthDate=1799-06-05\r\r"
                                "Lebt\rNoch\rbirthDate=1990-01-01\r\r";
    // Compared as std::string: a failure shows the text.
    EXPECT_EQ(HostingService::personInformation(context, false).toStdString(), expected);
    const QByteArray hidden = HostingService::personInformation(context, true);
    EXPECT_FALSE(hidden.contains("Lebt"));
    EXPECT_TRUE(hidden.startsWith("Anna\r"));

    // Saved and turned back into faults, the records are read from the store: the same text.
    ASSERT_TRUE(document->saveDocument());
    context->refreshAllRegisteredObjects();
    EXPECT_EQ(HostingService::personInformation(context, false).toStdString(), expected);
    EXPECT_EQ(HostingService::personInformation(context, true).toStdString(), hidden.toStdString());
}
