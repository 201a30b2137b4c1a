// The hosting service's upload on large inputs:
//   bench_hosting_upload [persons] [archive MB]        (default: 100000 1024)
// 1. The person index of a generated family package: seconds to build it, and its size.
// 2. An archive of that size POSTed to a local server that reads and drops the body (in a child
//    process, so that only the sender's memory is measured): seconds, and the sender's peak memory
//    above what it had before.
#include "BenchSupport.h"

#include "publishing/HostingService.h"
#include "publishing/ProgressPostRequest.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

long statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Figures taken on a busy machine say little without it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// All threads of the process.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The receiving end: reads one request, drops its body, answers "1".
int runSink()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    QEventLoop loop;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        auto header = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        QObject::connect(socket, &QTcpSocket::readyRead, &loop, [socket, header, remaining, &loop] {
            while (socket->bytesAvailable() > 0) {
                if (*remaining < 0) {
                    header->append(socket->read(4096));
                    const qsizetype end = header->indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    qint64 length = 0;
                    for (const QByteArray& line : header->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    *remaining = length - (header->size() - end - 4);
                } else {
                    *remaining -= socket->read(1 << 20).size();
                }
            }
            if (*remaining == 0) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1");
                socket->disconnectFromHost();
                *remaining = -2;
                QObject::connect(socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            }
        });
    });
    loop.exec();
    return 0;
}

class Delegate : public ProgressPostRequestDelegate
{
public:
    QEventLoop loop;
    bool ok = false;
    quint64 lastSent = 0;
    int progressReports = 0;
    void POSTRequestProgress(ProgressPostRequest*, quint64 sent, quint64, const QVariant&) override
    {
        lastSent = sent;
        ++progressReports;
    }
    void POSTRequestDidComplete(ProgressPostRequest*, const QByteArray& reply, const QVariant&) override
    {
        ok = reply.trimmed() == "1";
        loop.quit();
    }
    void POSTRequestError(ProgressPostRequest*, const Error& error, const QVariant&) override
    {
        std::printf("upload error: %s\n", qPrintable(error.localizedDescription()));
        loop.quit();
    }
    void POSTRequestDidTimeout(ProgressPostRequest*, const QVariant&) override
    {
        std::printf("upload timed out\n");
        loop.quit();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--sink") == 0)
        return runSink();
    const int persons = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const qint64 megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024;

    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    {
        auto controller = BenchSupport::generateAndReopenPublishingPackage(dir.path(), persons, persons / 8);
        ManagedObjectContext* context = controller->managedObjectContext();
        std::printf("load average %s\n", loadAverage().constData());
        // The first call reads the records; in the upload the site export before it has read them.
        const struct
        {
            const char* label;
            bool hideLiving;
        } runs[] = {{"freshly opened package", false}, {"records already read", false}, {"living left out", true}};
        QByteArray index;
        for (const auto& run : runs) {
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = cpuSeconds();
            const QByteArray text = HostingService::personInformation(context, run.hideLiving);
            std::printf("person index of %d persons, %-22s wall %.3f s, CPU %.3f s (%.1f MB)\n", persons, run.label,
                        BenchSupport::seconds(timer), cpuSeconds() - cpuBefore, double(text.size()) / 1e6);
            if (index.isEmpty())
                index = text;
            else if (!run.hideLiving)
                BenchSupport::check(text == index, "the same person index on the second call");
        }
        std::fflush(stdout);
    }

    // A sparse file: the content does not matter, only that every byte goes out.
    const QString archive = dir.filePath(QStringLiteral("Site.zip"));
    QFile file(archive);
    BenchSupport::check(file.open(QIODevice::WriteOnly) && file.resize(megabytes * 1024 * 1024), "archive file");
    file.close();

    QProcess sink;
    sink.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--sink")});
    BenchSupport::check(sink.waitForStarted() && sink.waitForReadyRead(10000), "receiving server");
    const int port = sink.readLine().trimmed().toInt();
    BenchSupport::check(port > 0, "receiving server port");

    resetPeakMemory();
    const long before = statusValue("VmRSS:");
    Delegate delegate;
    ProgressPostRequest request(&delegate, 300);
    QElapsedTimer timer;
    timer.start();
    BenchSupport::check(request.POSTRequestWithFile(QUrl(QStringLiteral("http://127.0.0.1:%1/uploadtree").arg(port)), archive,
                                                    QStringLiteral("bench")),
                        "start the upload");
    delegate.loop.exec();
    const double seconds = BenchSupport::seconds(timer);
    const long peak = statusValue("VmHWM:");
    BenchSupport::check(delegate.ok, "upload completed");
    std::printf("archive of %lld MB: uploaded in %.1f s (%.0f MB/s), %d progress reports, last %llu bytes; "
                "peak memory %.1f MB above the %.1f MB before\n",
                static_cast<long long>(megabytes), seconds, double(megabytes) / seconds, delegate.progressReports,
                static_cast<unsigned long long>(delegate.lastSent), double(peak - before) / 1024, double(before) / 1024);
    sink.waitForFinished(10000);
    return 0;
}
