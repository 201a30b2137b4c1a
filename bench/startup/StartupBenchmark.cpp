// Process start of `genorra` to its start window painted, under a real X server (xvfb-run): a first
// launch on an empty home folder (settings written, historical-events store built) and later
// launches on the same folder. Each run is a fresh process; the program creates the file named by
// GENORRA_STARTUP_MARKER once the start window has painted, and is then ended. The start window's
// news list is asked of a local server that takes the connection and never answers, so a window that
// waited for the network would show here.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

QTcpServer* silentNewsServer()
{
    static QTcpServer* server = [] {
        auto* s = new QTcpServer;
        // Without an event loop nobody ever accepts or answers: the kernel keeps the connection waiting.
        s->listen(QHostAddress(QStringLiteral("127.0.0.1")));
        return s;
    }();
    return server;
}

// Points the program's news list at the silent server (kept by later launches).
void writeNewsSetting(const QString& home)
{
    const QString folder = home + QStringLiteral("/config/Genorra");
    const QString path = folder + QStringLiteral("/Genorra.plist");
    if (QFile::exists(path))
        return;
    QDir().mkpath(folder);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>newsAndTutorialsURL</key><string>http://127.0.0.1:" +
               QByteArray::number(silentNewsServer()->serverPort()) + "/news.plist</string></dict></plist>\n");
}

// CPU time (user + system) the process has used so far, in milliseconds.
double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Milliseconds from starting the process to the marker; -1 when it never came. `cpuMs` receives the
// program's own CPU time up to then.
double launchOnce(const QString& home, double* cpuMs = nullptr)
{
    const QString marker = home + QStringLiteral("/painted");
    QFile::remove(marker);
    writeNewsSetting(home);
    QProcess genorra;
    genorra.setProcessEnvironment([&] {
        QProcessEnvironment env = BenchSupport::environmentForHome(home);
        env.insert(QStringLiteral("GENORRA_STARTUP_MARKER"), marker);
        return env;
    }());
    QElapsedTimer clock;
    clock.start();
    genorra.start(QStringLiteral(GENORRA_BINARY), {});
    double elapsed = -1;
    while (clock.elapsed() < 30000) {
        if (QFile::exists(marker)) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            if (cpuMs)
                *cpuMs = processCpuMs(genorra.processId());
            break;
        }
        if (genorra.state() == QProcess::NotRunning && clock.elapsed() > 1000)
            break;
        QThread::usleep(500);
    }
    genorra.terminate();
    if (!genorra.waitForFinished(5000)) {
        genorra.kill();
        genorra.waitForFinished();
    }
    return elapsed;
}

void BM_FirstLaunch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        state.ResumeTiming();
        double cpu = 0;
        const double ms = launchOnce(home.path(), &cpu);
        if (ms < 0) {
            state.SkipWithError("the start window never painted");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["program_cpu_ms"] = cpu;
    }
}

void BM_LaterLaunch(benchmark::State& state)
{
    QTemporaryDir home;
    if (launchOnce(home.path()) < 0) { // the first launch builds what later ones reuse
        state.SkipWithError("the start window never painted");
        return;
    }
    for (auto _ : state) {
        double cpu = 0;
        const double ms = launchOnce(home.path(), &cpu);
        if (ms < 0) {
            state.SkipWithError("the start window never painted");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["program_cpu_ms"] = cpu;
    }
}

BENCHMARK(BM_FirstLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaterLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
