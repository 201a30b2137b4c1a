/*
 * Tests the upload at three levels: the built program as a child process, SiteUploader called in
 * this process, and WebDavClient alone against servers that answer without end or very slowly.
 * Most tests talk to a fake server on the loopback address, and one publishes to a real lighttpd.
 * The fake servers answer from this program's event loop, so whatever waits for a client has to
 * keep that loop turning: runTool() does it for a child, and send() does it for calls made in
 * process. The fixture's temporary folder holds the local sites and the settings that carry the
 * server's address to the child.
 */
#include "FakeWebDavServer.h"
#include "SiteUploader.h"
#include "WebDavClient.h"

#include "foundation/UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include "TestSupport.h"

using namespace Qt::StringLiterals;
using TestSupport::FakeWebDavServer;

namespace {

// Holds ";" and "%", the two characters that escapeField() rewrites. The password goes to the
// server as it is, so neither may be changed on the way.
const QByteArray kPassword = "s3cret;%pw";

// What one run of the program left behind. An exitCode of -1 means that it crashed or was still
// running when runTool() gave up; no ExitCode has that value.
struct Outcome
{
    int exitCode = -1;
    QByteArray output;
    QByteArray cmdline; // of the child while the server held a request
};

// Gives each test its own temporary folder and its own server with the account member7, so that no
// published file or setting carries over from one test to the next.
class SiteUploadToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
        // valid folder and a listening server.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen());
        m_server.setAccount(u"member7"_s, kPassword);
        QDir().mkpath(m_dir.filePath(u"config/Genorra"_s));
        setAddress(m_server.url(u"/"_s).toString());
    }

    // Stores the web disk address where the child looks for it: the folder lies below the one that
    // runTool() passes as XDG_CONFIG_HOME. Call it before runTool(), since the program reads its
    // settings anew in each run.
    void setAddress(const QString& address)
    {
        UserDefaults& d = UserDefaults::standardUserDefaults();
        // The defaults object is reached through a static call and does not belong to the fixture,
        // so it is pointed at this test's folder before each write.
        d.setStorageFolderForTesting(m_dir.filePath(u"config/Genorra"_s));
        d.setObject(address, SiteUploader::WebDiskAddressKey);
        // The child is another process and sees only what has left this one, so the value is
        // written out now.
        d.synchronize();
    }

    // Builds a local site folder from a map of relative path to content and returns its path. The
    // name is that of the local folder, not of the published site. An empty map gives an empty
    // folder.
    QString site(const QString& name, const QMap<QString, QByteArray>& files)
    {
        const QString folder = m_dir.filePath(u"sites/"_s + name);
        QDir().mkpath(folder);
        for (auto it = files.begin(); it != files.end(); ++it) {
            // Makes the folder each file lies in: for "a/b.html" that is "a" below the site
            // folder.
            QDir().mkpath(QFileInfo(QDir(folder).filePath(it.key())).path());
            QFile f(QDir(folder).filePath(it.key()));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        return folder;
    }

    // The built program, with the event loop running so that the server answers.
    Outcome runTool(const QStringList& arguments, const QByteArray& input = {})
    {
        Outcome outcome;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
        process.setProcessEnvironment(env);
        // The child is blocked on its first request while this runs, so its /proc entry still
        // exists. The first command line read is kept; later requests leave it alone.
        QObject::connect(&m_server, &TestSupport::FakeHttpServer::requestReceived, &process, [&] {
            if (outcome.cmdline.isEmpty()) {
                QFile cmdline(u"/proc/%1/cmdline"_s.arg(process.processId()));
                if (cmdline.open(QIODevice::ReadOnly))
                    outcome.cmdline = cmdline.readAll();
            }
        });
        QEventLoop loop;
        // Connected before start(), so that a program that ends at once is not missed.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Ends the wait after a minute if the program hangs. It is then still running, which gives
        // the exit code -1 below, and the QProcess destructor kills it.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(SITE_UPLOAD_TOOL), arguments);
        process.write(input);
        // In its four-argument form the program reads standard input to the end, so without the
        // close it would wait for more password for ever.
        process.closeWriteChannel();
        loop.exec();
        outcome.exitCode = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                               ? process.exitCode()
                               : -1;
        outcome.output = process.readAllStandardOutput();
        return outcome;
    }

    QTemporaryDir m_dir;
    FakeWebDavServer m_server;
};

} // namespace

// Each case fails one of the checks at the start of run(): the number of arguments, the fourth
// one, or the site name. They come before the settings are read and before a client exists, so
// neither a token nor a request may appear.
TEST_F(SiteUploadToolTest, BadArgumentsAndNamesEndBeforeAnyRequest)
{
    const QString folder = site(u"plain"_s, {{u"index.html"_s, "x"}});
    // The fourth case puts the password itself where "-" belongs. It is refused although the
    // password is right, since a password in an argument can be seen in the process list.
    const QList<QStringList> cases{
        {},
        {folder},
        {folder, u"Site"_s, u"member7"_s},
        {folder, u"Site"_s, u"member7"_s, QString::fromLatin1(kPassword)},
        {folder, u"Site"_s, u"member7"_s, u"-"_s, u"extra"_s},
        {folder, u""_s, u"member7"_s, u"-"_s},
        {folder, u"."_s, u"member7"_s, u"-"_s},
        {folder, u".."_s, u"member7"_s, u"-"_s},
        {folder, u"a/b"_s, u"member7"_s, u"-"_s},
        {folder, u"a\\b"_s, u"member7"_s, u"-"_s},
        {folder, u"tab\there"_s, u"member7"_s, u"-"_s},
    };
    for (const QStringList& args : cases) {
        const Outcome o = runTool(args, kPassword);
        EXPECT_EQ(o.exitCode, 1) << args.join(u'|').toStdString();
        EXPECT_TRUE(o.output.isEmpty()) << args.join(u'|').toStdString();
    }
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// Covers the ways a run ends before its first token: ACCOUNT is written only after the opening
// PROPFIND was answered with 207, so a refused login leaves the output empty.
TEST_F(SiteUploadToolTest, RefusedAccountsAndAMissingServer)
{
    const QString folder = site(u"plain"_s, {{u"index.html"_s, "x"}});
    Outcome o = runTool({folder, u"Site"_s, u"member7"_s, u"-"_s}, "wrong");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.output.isEmpty());
    // Two arguments and no stored account.
    o = runTool({folder, u"Site"_s});
    // No account name is stored in the test's settings, so the password stays unset and run()
    // returns before it builds a client.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.output.isEmpty());
    // The opening check comes before the first MKCOL, so a refused account leaves no folder on the
    // server.
    EXPECT_TRUE(m_server.pathsBelow(u"/Web"_s).isEmpty());

    // Listening briefly and closing again yields a port number on which nothing answers. The
    // connection is refused, status stays 0, and the run ends as Unreachable.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    setAddress(u"http://127.0.0.1:%1/"_s.arg(port));
    o = runTool({folder, u"Site"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 4);
    // Plain HTTP to another host would carry the password in the clear.
    setAddress(u"http://example.org/"_s);
    // isAcceptableBase() turns the address down before a client is made, so this needs no network
    // and sends nothing.
    o = runTool({folder, u"Site"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 4);
}

TEST_F(SiteUploadToolTest, PublishesWithTokensAndKeepsThePasswordOffTheCommandLine)
{
    // The delay keeps the child waiting on its requests, which leaves time to read its command
    // line while it is alive.
    m_server.setDelayMs(150);
    const QString one = site(u"one"_s, {{u"index.html"_s, "<html>1</html>"}});
    // Two things are trimmed here: the account is cut at "@" to member7, the name the server
    // knows, and the single newline after the password is dropped. If either stayed, the login
    // would fail with exit code 2.
    Outcome o = runTool({one, u"Site"_s, u"member7@example.org"_s, u"-"_s}, kPassword + '\n');
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, QByteArray("ACCOUNTmember7;FILE0/1;"));
    EXPECT_EQ(m_server.file(u"/Web/Sites/Site/index.html"_s), QByteArray("<html>1</html>"));
    // An empty command line would pass the next check without proving anything, so it must have
    // been read first.
    ASSERT_FALSE(o.cmdline.isEmpty());
    EXPECT_FALSE(o.cmdline.contains("s3cret"));
    EXPECT_FALSE(o.output.contains("s3cret"));
    m_server.setDelayMs(0);

    // A site without entries writes no FILE token, but its staging folder is still made and moved
    // into place, so the published folder exists.
    const QString empty = site(u"empty"_s, {});
    o = runTool({empty, u"Empty"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, QByteArray("ACCOUNTmember7;"));
    EXPECT_TRUE(m_server.isCollection(u"/Web/Sites/Empty"_s));

    // Folders before their contents; the last token is N - 1.
    const QString nested = site(u"nested"_s, {{u"a/b.html"_s, "b"}, {u"index.html"_s, "i"}});
    // Space, "&", "#", "é" and "%" each have to be percent-encoded in the request addresses. An
    // unescaped "#" would cut off the rest of the path.
    o = runTool({nested, u"Ahnen & Co #1 é%"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 0);
    // Two files give three tokens because the folder counts as an entry: a, a/b.html, index.html.
    EXPECT_EQ(o.output, QByteArray("ACCOUNTmember7;FILE0/3;FILE1/3;FILE2/3;"));
    EXPECT_EQ(m_server.file(u"/Web/Sites/Ahnen & Co #1 é%/a/b.html"_s), QByteArray("b"));
    EXPECT_TRUE(m_server.isCollection(u"/Web/Sites/Ahnen & Co #1 é%"_s));
}

// One upload out of two fails. index.html arrives in the staging folder, but since photo.jpg does
// not, no move is made and the staging folder is deleted.
TEST_F(SiteUploadToolTest, ReplacesTheOldSiteOnlyWhenEveryFileArrived)
{
    m_server.putFile(u"/Web/Sites/Site/old.html"_s, "old");
    m_server.putFile(u"/Web/Sites/Site/index.html"_s, "old index");
    const QString folder = site(u"new"_s, {{u"index.html"_s, "new index"}, {u"photo.jpg"_s, "jpg"}});
    // A link to a file outside the site is not uploaded.
    QFile secret(m_dir.filePath(u"secret.txt"_s));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), QDir(folder).filePath(u"link.txt"_s)));

    // Snapshot of the published tree. The comparison at the end fails if an old file is missing or
    // if a staging folder is left behind.
    const QStringList before = m_server.pathsBelow(u"/Web/Sites"_s);
    m_server.failPutAt(u"/photo.jpg"_s); // in the staging folder, whatever its name
    Outcome o = runTool({folder, u"Site"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 3);
    // The warning names the place where the file would have been published, not the staging folder
    // with its random name.
    EXPECT_TRUE(o.output.contains("WARNING File not successfull: /Web/Sites/Site/photo.jpg;")) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains("WARNING Skipped link: link.txt;")) << o.output.toStdString();
    EXPECT_EQ(m_server.pathsBelow(u"/Web/Sites"_s), before);
    EXPECT_EQ(m_server.file(u"/Web/Sites/Site/index.html"_s), QByteArray("old index"));
}

// A successful run replaces the whole folder: the old site is moved aside, the new one takes its
// name, and the old one is deleted. Files that only the old site had must therefore be gone.
TEST_F(SiteUploadToolTest, RepublishingRemovesWhatTheNewSiteLacks)
{
    m_server.putFile(u"/Web/Sites/Site/old.html"_s, "old");
    const QString folder = site(u"new"_s, {{u"index.html"_s, "new index"}});
    QFile secret(m_dir.filePath(u"secret.txt"_s));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), QDir(folder).filePath(u"link.txt"_s)));
    const Outcome o = runTool({folder, u"Site"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 0);
    // Warnings about links come before the first FILE token, and links are not counted: one file
    // is left, hence "/1".
    EXPECT_EQ(o.output, QByteArray("ACCOUNTmember7;WARNING Skipped link: link.txt;FILE0/1;"));
    // The full list also shows that neither the staging folder nor the ".old" one remains.
    EXPECT_EQ(m_server.pathsBelow(u"/Web/Sites"_s),
              (QStringList{u"/Web/Sites"_s, u"/Web/Sites/Site"_s, u"/Web/Sites/Site/index.html"_s}));
}

// Calls run() in this process with a provider that returns the password from the table, so no
// keyring is involved. The input device may be null because the two-argument form does not read
// it.
TEST_F(SiteUploadToolTest, TheStoredAccountInProcess)
{
    const QString folder = site(u"one"_s, {{u"index.html"_s, "1"}});
    // Both failing rows end with 2, by different ways: "wrong" is refused by the server, while a
    // missing password ends the run before any request.
    const struct {
        std::optional<QByteArray> stored;
        int exitCode;
    } cases[] = {{kPassword, 0}, {QByteArray("wrong"), 2}, {std::nullopt, 2}};
    for (const auto& c : cases) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        SiteUploader uploader(&out, nullptr, [&] {
            return SiteUploader::Settings{m_server.url(u"/"_s), u"member7"_s, c.stored};
        });
        EXPECT_EQ(uploader.run({folder, u"Stored"_s}), c.exitCode);
        // Output appears exactly when the run succeeds here, since both refusals come before the
        // ACCOUNT token.
        EXPECT_EQ(out.data().isEmpty(), c.exitCode != 0);
    }
    // "%" has to be replaced before ";". The other way round, the "%" of "%3B" would be escaped
    // again, giving "%253B".
    EXPECT_EQ(SiteUploader::escapeField(u"a;b%c"_s), QByteArray("a%3Bb%25c"));
}

// A server whose answer announces 1 GB and keeps sending: the client stops at its cap with an
// error instead of taking the body into memory.
TEST(WebDavClientTest, AnEndlessAnswerEndsAtTheCapWithAnError)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Counts the bytes handed to the socket, which is more than the client has read: some still
    // wait in buffers.
    qint64 sent = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        const QByteArray chunk(256 * 1024, 'x');
        // Keeps about 1 MiB queued and is called again whenever bytes have left. Without that
        // bound the loop would queue data in this process without ever giving the client a turn.
        const auto more = [socket, chunk, &sent] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(chunk);
                sent += chunk.size();
            }
        };
        QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, more] {
            // The request's body may arrive after its headers, so the property makes sure that the
            // answer is started only once.
            if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
                          "Content-Length: 1073741824\r\n\r\n");
            more();
        });
    });
    WebDavClient dav(QUrl(u"http://127.0.0.1:%1/"_s.arg(server.serverPort())), u"member7"_s, kPassword, 20000);
    const WebDavClient::Result result = dav.propfind({}, 0);
    EXPECT_FALSE(result.succeeded());
    // The server did send 207, but a request stopped at the cap reports status 0, so a cut-off
    // answer cannot pass for a good one.
    EXPECT_NE(result.status, 207);
    EXPECT_TRUE(result.errorString.contains(u"larger than 4 MB"_s)) << result.errorString.toStdString();
    // More than 4 MiB must have been sent, which shows that the cap was reached. The upper bound
    // leaves room for socket buffers yet stays far below the announced 1 GiB.
    EXPECT_GT(sent, WebDavClient::MaxReplyBytes);
    EXPECT_LT(sent, 64 * 1024 * 1024);
}

// The same through chunked transfer, where no length tells the network layer when to stop: the
// client still stops at its cap, and the server gets to send little more than that.
TEST(WebDavClientTest, AnEndlessChunkedAnswerEndsAtTheCap)
{
    TestSupport::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    TestSupport::HttpReply endless;
    endless.status = 207;
    endless.headers.append({QByteArray("Content-Type"), QByteArray("application/xml")});
    endless.body = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\">";
    // 1 << 30 is 1 GiB, far above both the cap and the upper bound checked below, so the server
    // cannot simply run out of data.
    endless.streamBytes = qint64(1) << 30;
    endless.streamPattern = "<response><href>/x</href></response>";
    server.route("*", u"/*"_s, endless);
    WebDavClient dav(server.url(u"/"_s), u"member7"_s, kPassword, 20000);
    const WebDavClient::Result result = dav.propfind({}, 0);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.errorString.contains(u"larger than 4 MB"_s)) << result.errorString.toStdString();
    EXPECT_GT(server.streamedBytes(), WebDavClient::MaxReplyBytes);
    EXPECT_LT(server.streamedBytes(), 32 * 1024 * 1024);
}

// A server that sends one byte at a time, each well within the wait for the next one, still meets
// the request's deadline; the run then ends as unreachable without waiting out every later request.
TEST(WebDavClientTest, ATricklingServerMeetsTheDeadline)
{
    TestSupport::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    TestSupport::HttpReply trickle;
    trickle.status = 207;
    // A thousand bytes at 200 ms each would take 200 s. Each gap is well below the 1000 ms wait
    // per read, so only the 1500 ms deadline can end the request.
    trickle.body = QByteArray(1000, 'x');
    trickle.trickleMs = 200;
    server.route("*", u"/*"_s, trickle);
    WebDavClient dav(server.url(u"/"_s), u"member7"_s, kPassword, 1000);
    dav.setDeadlineMs(1500);
    const WebDavClient::Result first = dav.propfind({}, 0);
    EXPECT_FALSE(first.succeeded());
    EXPECT_TRUE(first.timedOut);
    // The message rounds up to whole seconds: (1500 + 999) / 1000 = 2.
    EXPECT_TRUE(first.errorString.contains(u"did not finish answering within 2 seconds"_s)) << first.errorString.toStdString();
    EXPECT_GT(server.streamedBytes(), 3); // bytes did come, each before the per-read time-out
    const qsizetype requests = server.requests().size();
    // The client remembers the missed deadline, so this call returns timedOut at once and the
    // server's request count does not move.
    const WebDavClient::Result next = dav.makeCollection({u"Web"_s});
    EXPECT_TRUE(next.timedOut);
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(SiteUploadToolTest, ATricklingServerEndsTheRunWithinItsDeadline)
{
    // Entries are uploaded in order of name, so b.html is the one that is tried, though it is not
    // listed first here.
    const QString folder = site(u"plain"_s, {{u"index.html"_s, "x"}, {u"b.html"_s, "b"}, {u"c.html"_s, "c"}});
    // Answers every request at once, except uploads, which trickle.
    TestSupport::HttpReply trickle;
    trickle.status = 201;
    trickle.body = QByteArray(1000, 'x');
    trickle.trickleMs = 200;
    m_server.route("PUT", u"/*"_s, trickle);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    SiteUploader uploader(&out, nullptr, [&] {
        return SiteUploader::Settings{m_server.url(u"/"_s), u"member7"_s, kPassword};
    });
    uploader.setTimeoutMs(1000);
    // Here the deadline of the single request decides: the whole run would have 1500 + (3 + 7) *
    // 5000 = 51500 ms, as three bytes add nothing.
    uploader.setDeadlineMs(1500);
    EXPECT_EQ(uploader.run({folder, u"Site"_s}), SiteUploader::Unreachable);
    // One file was tried; the run stopped there and took its staging folder away.
    EXPECT_EQ(out.data(), QByteArray("ACCOUNTmember7;FILE0/3;WARNING File not successfull: /Web/Sites/Site/b.html;"));
    // The client that missed its deadline refuses further requests, so the staging folder is
    // removed through a second one. The parent folder made by the run stays.
    EXPECT_EQ(m_server.pathsBelow(u"/Web/Sites"_s), QStringList{u"/Web/Sites"_s});
}

// Every upload answered just within its own deadline: the run as a whole still ends in the time
// its size allows, leaves the published site alone and takes its staging folder away.
TEST_F(SiteUploadToolTest, AServerAnsweringEachRequestJustInTimeEndsTheRunInTimeForItsSize)
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 5; ++i)
        files.insert(u"page%1.html"_s.arg(i), "x");
    const QString folder = site(u"slow"_s, files);
    TestSupport::HttpReply slow;
    slow.status = 201;
    slow.body = QByteArray(5, 'x');
    slow.trickleMs = 200; // a second for each upload, within its deadline of 1.5 s
    m_server.route("PUT", u"/*"_s, slow);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    SiteUploader uploader(&out, nullptr, [&] {
        return SiteUploader::Settings{m_server.url(u"/"_s), u"member7"_s, kPassword};
    });
    uploader.setTimeoutMs(1000);
    uploader.setDeadlineMs(1500);
    uploader.setRequestAllowanceMs(100); // 1.5 s + 12 requests × 0.1 s for the run
    // The run has about 2.7 s. On an idle machine page0 is done after one second and page1 after
    // two, and page2 is cut off, so FILE2/5 is the last token.
    EXPECT_EQ(uploader.run({folder, u"Site"_s}), SiteUploader::Unreachable);
    // Ended by the run's deadline: each upload takes a second, and the last ones never began (a busy
    // machine only makes each upload slower).
    EXPECT_TRUE(out.data().startsWith("ACCOUNTmember7;FILE0/5;FILE1/5;")) << out.data().constData();
    EXPECT_FALSE(out.data().contains("FILE4/5")) << out.data().constData();
    EXPECT_EQ(m_server.pathsBelow(u"/Web/Sites"_s), QStringList{u"/Web/Sites"_s});

    // With the time the requests need, the same server is waited for.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    SiteUploader patient(&again, nullptr, [&] {
        return SiteUploader::Settings{m_server.url(u"/"_s), u"member7"_s, kPassword};
    });
    patient.setTimeoutMs(1000);
    patient.setDeadlineMs(1500);
    // Now the run has 1.5 s + 12 * 1.5 s = 19.5 s for uploads that take about five.
    patient.setRequestAllowanceMs(1500);
    EXPECT_EQ(patient.run({folder, u"Site"_s}), SiteUploader::Succeeded);
}

// One publish against a real WebDAV server: Debian's lighttpd with mod_webdav on a loopback port.
TEST_F(SiteUploadToolTest, PublishesToLighttpd)
{
    const QString lighttpd = QStandardPaths::findExecutable(u"lighttpd"_s, {u"/usr/sbin"_s, u"/usr/bin"_s});
    if (lighttpd.isEmpty() || !QFile::exists(u"/usr/lib/lighttpd/mod_webdav.so"_s))
        GTEST_SKIP() << "lighttpd with mod_webdav is not installed";
    // Asks the system for a free port and releases it, since the number has to be written into
    // lighttpd's configuration.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString root = m_dir.filePath(u"davroot"_s);
    QDir().mkpath(root);
    QFile users(m_dir.filePath(u"users"_s));
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    // One "name:password" line, as the plain backend reads it.
    users.write("member7:" + kPassword + "\n");
    users.close();
    QFile conf(m_dir.filePath(u"lighttpd.conf"_s));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(u"server.document-root = \"%1\"\nserver.port = %2\nserver.bind = \"127.0.0.1\"\n"
               "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n"
               "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"%3\"\n"
               "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"webdisk\", \"require\" => \"valid-user\"))\n"
               "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\nserver.errorlog = \"%4\"\n"_s
                   .arg(root)
                   .arg(port)
                   .arg(users.fileName(), m_dir.filePath(u"error.log"_s))
                   .toUtf8());
    conf.close();
    QProcess server;
    // With -D lighttpd stays in the foreground, so this QProcess is the server itself and
    // terminate() below reaches it.
    server.start(lighttpd, {u"-D"_s, u"-f"_s, conf.fileName()});
    ASSERT_TRUE(server.waitForStarted());
    bool up = false;
    // A started process need not be listening yet. Up to 50 tries, each with at most 100 ms to
    // connect and 100 ms of sleep, allow about ten seconds.
    for (int i = 0; i < 50 && !up; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        up = socket.waitForConnected(100);
        if (!up)
            QThread::msleep(100);
    }
    ASSERT_TRUE(up) << "lighttpd did not start";
    setAddress(u"http://127.0.0.1:%1/"_s.arg(port));

    const QString first = site(u"first"_s, {{u"index.html"_s, "one"}, {u"old.html"_s, "old"}, {u"css/site.css"_s, "c"}});
    Outcome o = runTool({first, u"Ahnen & Co"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    const QString published = root + u"/Web/Sites/Ahnen & Co"_s;
    EXPECT_TRUE(QFile::exists(published + u"/css/site.css"_s));
    // The second site lacks old.html and the css folder, so the checks below can tell a replaced
    // site from a merged one.
    const QString second = site(u"second"_s, {{u"index.html"_s, "two"}});
    o = runTool({second, u"Ahnen & Co"_s, u"member7"_s, u"-"_s}, kPassword);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    QFile index(published + u"/index.html"_s);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(published + u"/old.html"_s));
    // Staging names begin with a dot, so hidden entries are listed too; otherwise a leftover would
    // go unnoticed.
    EXPECT_EQ(QDir(root + u"/Web/Sites"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Ahnen & Co"_s});
    server.terminate();
    // Waits until the server has ended before the temporary folder with its files is removed.
    server.waitForFinished(5000);
}
