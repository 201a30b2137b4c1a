// Hostile replies against the online-tree client and the web disk client:
//   bench_network_replies [reply MB] [entity reply KB]        (default: 1024 2048)
// 1. A reply declaring a large entity that one attribute references a thousand times, in UTF-8,
//    UTF-16 and UTF-32, read by the XML reader: milliseconds and the peak memory it added.
//    Floods of attributes, nodes and namespace declarations, refused by the reader's caps: milliseconds.
// 2. A chunked reply of `reply MB` from a server in a child process that sends as fast as it is
//    read: to an online-tree read and an online-tree write (cap 16 MB), and to a WebDAV PROPFIND
//    (cap 4 MB). Milliseconds to the failure, the peak memory added, the longest time the main
//    thread did not turn, and how much the server got to send.
#include "BenchSupport.h"

#include "WebDavClient.h"

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchCoordinatorSeams.h"
#include "xml/XmlDocument.h"
#include "xml/tests/XmlFloods.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Peak memory above the resident size when the measurement began, in MB.
class PeakMemory
{
public:
    // The peak is reset before the resident size is read, so what VmHWM shows later belongs to the
    // time after construction. Build the input first and make this object last, or the cost of
    // building it counts as added.
    PeakMemory()
    {
        BenchSupport::resetPeakMemory();
        m_base = BenchSupport::processStatusKiB("VmRSS:");
    }
    // VmHWM is the process's highest resident size and VmRSS its current one, both in KiB. A base
    // of 51200 and a later peak of 71680 give 20.0 MB.
    [[nodiscard]] double addedMB() const { return double(BenchSupport::processStatusKiB("VmHWM:") - m_base) / 1024.0; }
    // The whole process's peak since then, in MB.
    [[nodiscard]] static double peakMB() { return double(BenchSupport::processStatusKiB("VmHWM:")) / 1024.0; }

private:
    long m_base = 0;
};

// The longest gap between two turns of the main thread's event loop while it lives.
class Stalls
{
public:
    // The timer fires every 5 ms at best, so a loop that is never blocked still shows a gap of
    // about that length.
    Stalls()
    {
        m_since.start();
        // restart() returns the milliseconds since the last tick and starts counting anew, so each
        // tick measures exactly one gap.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_since.restart());
        });
        m_timer.start(5);
    }
    // The gap still open counts too: if the loop has been blocked for 300 ms and no tick has come
    // since, the answer is at least 300.
    [[nodiscard]] qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The child: answers every request with a chunked body of `megabytes`, as fast as it is read, and
// reports on standard error how much it sent when the client hung up.
int serve(qint64 megabytes)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    // The parent learns the port from this first line. Standard output is a pipe there and so is
    // buffered; without the flush the line would stay in this process while exec() runs, and the
    // parent would give up waiting.
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        // The handlers below outlive this one, so what they need for the connection is held in
        // shared pointers copied into them.
        auto request = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(megabytes * 1024 * 1024);
        auto sent = std::make_shared<qint64>(0);
        // Tops up the socket's queue. The readyRead handler calls it once to start the body, and
        // bytesWritten calls it again whenever some of the queue has drained.
        const auto more = [socket, remaining, sent] {
            static const QByteArray piece = [] {
                QByteArray block;
                while (block.size() < 64 * 1024)
                    block += "<person id=\"KWQS-BBQ\"><name>Anna</name></person>";
                // A chunk is its size in hexadecimal, a line break, the data and another line
                // break. The person element has 48 bytes, so 1366 of them pass 64 KB: 65568 bytes,
                // announced as 10020, and 65577 bytes with the framing.
                return QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
            }();
            // Queueing stops at 1 MB unsent, so a slow reader holds the server back instead of
            // filling the child's memory.
            while (*remaining > 0 && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(piece);
                *remaining -= piece.size();
                *sent += piece.size();
            }
            // The empty chunk ends the body. disconnectFromHost() still sends what is queued, but
            // the state is no longer connected, so later bytesWritten signals can't add a second
            // end. The root element is never closed, so even a full reply is not well-formed XML.
            if (*remaining <= 0 && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
        // The count holds whole pieces handed to the socket, framing included and the opening
        // element left out. Up to about 1 MB of it may still have been queued when the client hung
        // up.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, sent] {
            std::fprintf(stderr, "sent %lld\n", static_cast<long long>(*sent));
            socket->deleteLater();
        });
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, request, more] {
            *request += socket->readAll();
            const qsizetype end = request->indexOf("\r\n\r\n");
            // A request can arrive in several parts, so nothing is sent until the blank line that
            // ends its headers. The property keeps a request body that arrives afterwards from
            // starting a second reply.
            if (end < 0 || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            const bool dav = request->startsWith("PROPFIND");
            socket->write(QByteArray(dav ? "HTTP/1.1 207 Multi-Status\r\n" : "HTTP/1.1 200 OK\r\n")
                          + "Content-Type: application/xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            // The opening root element goes out as a chunk of its own, so the repeated person
            // elements stand inside the root the client expects.
            const QByteArray head = dav ? QByteArray("<multistatus xmlns=\"DAV:\">")
                                        : QByteArray("<familytree statusCode=\"200\"><persons>");
            socket->write(QByteArray::number(head.size(), 16) + "\r\n" + head + "\r\n");
            more();
        });
    });
    return QCoreApplication::exec();
}

class ReadJob : public BaseFamilySearchJob
{
public:
    // Null means a read. Anything else, even an empty body that is not null, is handed to the
    // connection as a post, so set it before start().
    QByteArray body;
    using BaseFamilySearchJob::BaseFamilySearchJob;
    void start() override
    {
        BaseFamilySearchJob::start();
        FamilySearchConnection* connection = newConnection();
        if (!body.isNull())
            connection->setHTTPBodyForPost(body);
        connection->retrieveFunction(QStringLiteral("familytree/v2/person/BIG"));
    }
    // The document is not looked at: its arrival alone completes the job.
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>&, FamilySearchConnection*) override { completed(); }
};

// Records how the job ended; main polls the flag while it turns the event loop.
class Ending : public QObject, public FamilySearchJobDelegate
{
public:
    bool ended = false;
    std::optional<Error> error;
    void familySearchJobCompleted(BaseFamilySearchJob*) override { ended = true; }
    void familySearchJobFailed(BaseFamilySearchJob*, const std::optional<Error>& e) override
    {
        ended = true;
        error = e;
    }
};

void entityReplies(qint64 kilobytes)
{
    std::printf("entity reply of %lld KB, a thousand references in one attribute:\n", static_cast<long long>(kilobytes));
    const struct {
        const char* name;
        QStringConverter::Encoding encoding;
        int bytesPerChar;
    } encodings[] = {{"UTF-8", QStringConverter::Utf8, 1}, {"UTF-16", QStringConverter::Utf16LE, 2}, {"UTF-32", QStringConverter::Utf32LE, 4}};
    for (const auto& e : encodings) {
        // Sizes the entity so each encoding gives about the same number of bytes: at 2048 KB that
        // is 2088960 characters in UTF-8, 1040384 in UTF-16 and 516096 in UTF-32. The 8192 leaves
        // room for the markup and the 3000 characters of references. At 32 KB or less the UTF-32
        // entity comes out empty.
        const qint64 entityChars = kilobytes * 1024 / e.bytesPerChar - 8192;
        QString text = QStringLiteral("<!DOCTYPE familytree [<!ENTITY a \"") + QString(entityChars, QLatin1Char('x'))
                       + QStringLiteral("\">]><familytree statusCode=\"200\" statusMessage=\"");
        for (int i = 0; i < 1000; ++i)
            text += QStringLiteral("&a;");
        text += QStringLiteral("\"/>");
        // The text has no XML declaration, so the byte order mark is what tells the reader the
        // encoding.
        QStringEncoder encoder(e.encoding, QStringConverter::Flag::WriteBom);
        const QByteArray data = encoder.encode(text);
        // The source text is given up before the base is taken, leaving only the encoded reply in
        // memory while the reader is measured.
        text.clear();
        text.squeeze();
        const PeakMemory peak;
        QElapsedTimer timer;
        timer.start();
        Error error;
        const auto document = XmlDocument::fromData(data, &error);
        std::printf("  %-6s %6.2f MB: %s in %lld ms, peak +%.1f MB (process %.1f MB) (%s)\n", e.name,
                    double(data.size()) / 1048576.0, document ? "READ" : "refused", static_cast<long long>(timer.elapsed()),
                    peak.addedMB(), PeakMemory::peakMB(), qPrintable(error.localizedDescription()));
    }
}

// Replies built to make the XML reader slow, each refused by a cap: how long the refusal takes.
void floodReplies()
{
    std::printf("floods refused by the XML reader's caps:\n");
    using XmlFloods::repeated;
    // Counts built from MaximumNodes go just past the cap. In "x<b/>" the text and the element are
    // a node each, so half the cap plus one is enough: with a cap of 1000, 501 repeats would make
    // 1002 nodes.
    const struct {
        const char* name;
        QByteArray data;
    } floods[] = {
        {"200,000 attributes", XmlFloods::elementWithAttributes(200'000)},
        {"comments", repeated("<!---->", XmlDocument::MaximumNodes + 1)},
        {"instructions", repeated("<?a?>", XmlDocument::MaximumNodes + 1)},
        {"text between elements", repeated("x<b/>", XmlDocument::MaximumNodes / 2 + 1)},
        {"1,500,000 elements", repeated("<b c=\"1\"/>", 1'500'000)},
        {"62,500 namespaces", XmlFloods::manyNamespaces()},
    };
    for (const auto& f : floods) {
        const PeakMemory peak;
        QElapsedTimer timer;
        timer.start();
        Error error;
        const auto document = XmlDocument::fromData(f.data, &error);
        std::printf("  %-22s %6.2f MB: %s in %lld ms, peak +%.1f MB\n", f.name, double(f.data.size()) / 1048576.0,
                    document ? "READ" : "refused", static_cast<long long>(timer.elapsed()), peak.addedMB());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The same program is also the server: started with "serve" and a size, it never reaches the
    // measurements.
    if (args.value(1) == QLatin1String("serve"))
        return serve(args.value(2).toLongLong());
    const qint64 replyMB = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    const qint64 entityKB = args.size() > 2 ? args.at(2).toLongLong() : 2048;

    entityReplies(entityKB);
    floodReplies();

    QProcess child;
    // The port comes on standard output and the "sent" lines on standard error, so the two must
    // not be merged.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), QString::number(replyMB)});
    if (!child.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const int port = child.readLine().trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Gives the child up to two seconds to see the hang-up and report it. Each closed connection
    // writes a line, and the last one is taken.
    const auto sentByServer = [&] {
        child.waitForReadyRead(2000);
        const QList<QByteArray> lines = child.readAllStandardError().trimmed().split('\n');
        return lines.isEmpty() ? QByteArray("?") : lines.last();
    };
    std::printf("chunked reply of %lld MB:\n", static_cast<long long>(replyMB));

    FamilySearchCoordinatorSeams seams;
    seams.baseURLs = {base};
    seams.requestTimeoutMs = 60000;
    FamilySearchCoordinator coordinator(nullptr, seams);
    // The null body makes the read and the other the write; the printed label uses the same test.
    for (const QByteArray& body : {QByteArray(), QByteArray("<familytree/>")}) {
        Ending ending;
        auto job = std::make_shared<ReadJob>(&ending);
        job->body = body;
        const PeakMemory peak;
        qint64 elapsed = 0;
        qint64 stalled = 0;
        {
            // Stalls gets a scope of its own, so the later wait for the server's report is not
            // taken for a stall.
            const Stalls stalls;
            QElapsedTimer timer;
            timer.start();
            coordinator.addJobToQueAndStartWhenReady(job);
            // Turning the loop by hand lets the network and the stall timer run while the flag is
            // polled. The limit of 120 s is twice the request timeout, so the request can time out
            // first.
            while (!ending.ended && timer.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            elapsed = timer.elapsed();
            stalled = stalls.longestMs();
        }
        // Read before the printf, whose arguments include the wait for the child.
        const double added = peak.addedMB();
        const double process = PeakMemory::peakMB();
        std::printf("  online tree %-5s: %s in %lld ms, peak +%.1f MB (process %.1f MB), main thread still for at most "
                    "%lld ms; server %s\n",
                    body.isNull() ? "read" : "write",
                    ending.error ? qPrintable(ending.error->localizedDescription()) : "no failure",
                    static_cast<long long>(elapsed), added, process, static_cast<long long>(stalled),
                    sentByServer().constData());
    }
    {
        WebDavClient dav(QUrl(base + QLatin1Char('/')), QStringLiteral("member"), "password", 60000);
        const PeakMemory peak;
        QElapsedTimer timer;
        timer.start();
        // The result comes back from the call itself, so no delegate or polling is needed here,
        // and no stall is printed.
        const WebDavClient::Result result = dav.propfind({}, 0);
        const qint64 elapsed = timer.elapsed();
        const double added = peak.addedMB();
        const double process = PeakMemory::peakMB();
        std::printf("  web disk PROPFIND: %s in %lld ms, peak +%.1f MB (process %.1f MB); server %s\n",
                    qPrintable(result.errorString), static_cast<long long>(elapsed), added, process,
                    sentByServer().constData());
    }
    // The server's event loop has no end of its own, so it is killed and then waited for before
    // the QProcess goes away.
    child.kill();
    child.waitForFinished(5000);
    return 0;
}
