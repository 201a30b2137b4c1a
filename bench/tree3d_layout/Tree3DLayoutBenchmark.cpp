// The 3D tree's graph and layout on the generated 100,000-person family network (spouses from
// outside, remarriages). No GL is needed. Prints:
// - the rebuild of every box (median of 3, wall and main-thread CPU time);
// - five-level reveals of 100 sample persons on the main thread (median and worst);
// - the tree of the sample person with the smallest neighbourhood of at least 5,000 boxes, laid
//   out on a layout thread;
// - every tree of the package (reveal all) on the layout thread, in boxes per second, with the time
//   of each pass (where the time goes);
// - while the thread works, how long the main thread waits for the two engine locks, which is
//   how long a frame would stall, with the worst wait traced to its holder, and the longest hold
//   of each section with its page faults and involuntary switches;
// - the peak memory of the process.
#include "BenchSupport.h"

#include "VirtualTree_3DView.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <ctime>
#include <vector>

namespace {

class Settings : public VirtualTree_3DViewSettings
{
public:
    int integerForKey(const QString& key) const override { return key == QLatin1String("boxModel") ? 3 : 0; }
    double floatForKey(const QString& key) const override
    {
        return key == QLatin1String("connectionsThickness") ? 100 : 0;
    }
    bool boolForKey(const QString&) const override { return false; }
    ManagedObjectContext* managedObjectContext() const override { return context; }
    ManagedObjectContext* context = nullptr;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    return QStringLiteral("?");
}

QList<VirtualTree_Person*> boxesOf(const VirtualTree_3DView& view)
{
    QList<VirtualTree_Person*> boxes;
    for (const GLEngineMeshObjectPtr& object : view.meshObjects())
        if (auto* box = dynamic_cast<VirtualTree_Person*>(object.get()))
            boxes.append(box);
    return boxes;
}

void markOnly(const QList<VirtualTree_Person*>& boxes, const QSet<VirtualTree_Person*>& marked)
{
    for (VirtualTree_Person* box : boxes)
        box->setShouldBeAlignedAndMadeVisible(marked.contains(box));
}

// Times the three passes of every tree it lays out (written by the layout thread, read once it ended).
class TimedView : public VirtualTree_3DView
{
public:
    void alignForBox(VirtualTree_Person* box) override
    {
        QElapsedTimer timer;
        timer.start();
        alignParentsForBox(box);
        parents += ms(timer);
        timer.restart();
        alignMarriagesForBox(box);
        marriages += ms(timer);
        timer.restart();
        alignChildrenForBox(box);
        children += ms(timer);
    }
    double parents = 0, marriages = 0, children = 0;
};

// Waits the main thread has for both engine locks, taken as a frame takes them, every half
// millisecond until `done`. The worst one is traced: which section held the locks when it began, how
// many holds passed before the main thread got them, and whether the main thread itself was
// descheduled or faulting meanwhile.
struct LockWaits
{
    std::vector<double> waits;
    double worstMs = 0;
    const char* worstHolder = nullptr;
    long long worstHoldsPassed = 0;
    double worstCpuMs = 0;
    long worstInvoluntarySwitches = 0;
    long worstMinorFaults = 0;
    // From the end of the last hold to the main thread having the locks.
    double worstAfterLastHoldMs = 0;
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

LockWaits probeLocks(VirtualTree_3DView& view, const std::atomic<bool>& done)
{
    LockWaits result;
    result.waits.reserve(1 << 16);
    while (!done) {
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const VirtualTree_3DView::HoldInProgress holder = view.holdInProgress();
        const double cpuStart = threadCpuMs();
        QElapsedTimer wait;
        wait.start();
        {
            const std::unique_lock handle = view.lockForFrame(view.handleLock());
            const std::unique_lock draw = view.lockForFrame(view.drawLock());
            const double waited = ms(wait);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
            const qint64 lastEndNs = view.holdInProgress().lastEndNs;
            const double cpu = threadCpuMs() - cpuStart;
            const long long holdsPassed = view.holdInProgress().serial - holder.serial;
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            result.waits.push_back(waited);
            if (waited > result.worstMs) {
                result.worstMs = waited;
                result.worstHolder = holder.section;
                result.worstHoldsPassed = holdsPassed;
                result.worstCpuMs = cpu;
                result.worstInvoluntarySwitches = after.ru_nivcsw - before.ru_nivcsw;
                result.worstMinorFaults = after.ru_minflt - before.ru_minflt;
                result.worstAfterLastHoldMs = lastEndNs > 0 ? double(nowNs - lastEndNs) / 1e6 : -1;
            }
        }
        QCoreApplication::processEvents();
        QThread::usleep(500);
    }
    return result;
}

// The sections of the layout that held the engine locks longest (timed by the holder itself, so a
// wait of the main thread can be traced to its cause).
void printHolds(const VirtualTree_3DView& view)
{
    const std::vector<VirtualTree_3DView::LockHold> holds = view.lockHolds();
    for (size_t i = 0; i < holds.size() && i < 3; ++i)
        std::printf("    hold of the engine locks, %s: %lld holds, longest %.2f ms (%.2f ms of it on the CPU, %ld minor "
                    "and %ld major page faults, %ld involuntary switches), total %.0f ms with %ld minor faults\n",
                    holds[i].section, holds[i].holds, holds[i].longestMs, holds[i].longestCpuMs,
                    holds[i].longestMinorFaults, holds[i].longestMajorFaults, holds[i].longestInvoluntarySwitches,
                    holds[i].totalMs, holds[i].totalMinorFaults);
}

void printWaits(const char* what, const LockWaits& probes)
{
    const std::vector<double>& waits = probes.waits;
    const auto over = std::count_if(waits.begin(), waits.end(), [](double w) { return w > 2.0; });
    std::printf("  lock waits of the main thread during %s: %zu probes, p99 %.2f ms, worst %.2f ms, over 2 ms %lld "
                "(target: none)\n",
                what, waits.size(), percentile(waits, 0.99), probes.worstMs, static_cast<long long>(over));
    std::printf("    the worst wait began during %s, %lld holds began before the main thread had the locks; the main "
                "thread meanwhile: %.2f ms on the CPU, %ld involuntary switches, %ld minor page faults; it had the locks %.2f ms "
                "after the last hold ended\n",
                probes.worstHolder ? probes.worstHolder : "no hold", probes.worstHoldsPassed, probes.worstCpuMs,
                probes.worstInvoluntarySwitches, probes.worstMinorFaults, probes.worstAfterLastHoldMs);
}

std::atomic<long long> g_outsideMaps{0};

// The layout logs every box that falls outside its spacing maps; counted here, not printed.
void countOutsideMaps(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("Beyond")))
        ++g_outsideMaps;
    else if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(countOutsideMaps);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int persons = argc > 1 ? std::atoi(argv[1]) : 100000;
    QApplication app(argc, argv);

    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    std::unique_ptr<CoreDataPackageController> package =
        BenchSupport::generateAndReopenNetworkPackage(dir.path(), persons, std::max(2, persons / 500), {});
    Settings settings;
    settings.context = package->managedObjectContext();
    TimedView view;
    view.setSettings(&settings);
    view.setParentsDistance(8);
    view.setChildsDistance(10);
    view.frameTimer()->stopTimer();

    // Rebuild.
    std::vector<double> rebuilds;
    std::vector<double> rebuildCpu;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        view.rebuild();
        rebuilds.push_back(ms(timer));
        rebuildCpu.push_back(threadCpuMs() - cpuStart);
    }

    const QList<VirtualTree_Person*> boxes = boxesOf(view);
    std::printf("tree3d_layout: %lld persons, %lld boxes, %lld nodes, %lld trees (the largest: see below)\n",
                static_cast<long long>(persons), static_cast<long long>(boxes.size()),
                static_cast<long long>(view.nodes().size()), static_cast<long long>(view.startBoxes().size()));
    std::printf("  rebuild of every box: median %.0f ms of 3 (target 1,000 ms), main thread CPU median %.0f ms\n",
                percentile(rebuilds, 0.5), percentile(rebuildCpu, 0.5));

    // Five-level reveals on the main thread.
    std::vector<VirtualTree_Person*> samples;
    for (int i = 0; i < 100; ++i)
        samples.push_back(boxes[qsizetype(i) * boxes.size() / 100]);
    std::vector<double> reveals;
    qsizetype revealed = 0;
    for (VirtualTree_Person* sample : samples) {
        QElapsedTimer timer;
        timer.start();
        view.revealSubTreeForBox(sample, 5);
        reveals.push_back(ms(timer));
        QSet<VirtualTree_Person*> shown;
        view.setShouldBeAlignedAndMadeVisibleForBox(sample, 5, shown);
        revealed += shown.size();
    }
    std::printf("  five-level reveal, 100 persons (%.0f boxes on average): median %.2f ms, worst %.2f ms "
                "(targets 20 and 50 ms)\n",
                double(revealed) / 100.0, percentile(reveals, 0.5), *std::max_element(reveals.begin(), reveals.end()));

    // The smallest neighbourhood of at least 5,000 boxes among the samples.
    QSet<VirtualTree_Person*> best;
    VirtualTree_Person* bestBox = nullptr;
    int bestLevel = 0;
    for (VirtualTree_Person* sample : samples) {
        for (int level = 1; level <= 200; ++level) {
            QSet<VirtualTree_Person*> shown;
            view.setShouldBeAlignedAndMadeVisibleForBox(sample, level, shown);
            if (shown.size() >= 5000) {
                if (!bestBox || shown.size() < best.size()) {
                    best = shown;
                    bestBox = sample;
                    bestLevel = level;
                }
                break;
            }
            if (bestBox && shown.size() >= best.size())
                break;
        }
    }
    if (bestBox) {
        view.resetTargetPositions();
        markOnly(boxes, best);
        std::atomic<bool> done{false};
        QElapsedTimer timer;
        timer.start();
        double layoutMs = 0;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            view.alignForBox(bestBox);
            layoutMs = ms(timer);
            done = true;
        }));
        thread->setStackSize(4145152);
        view.setLockHoldTiming(true);
        thread->start();
        const LockWaits waits = probeLocks(view, done);
        thread->wait();
        std::printf("  a neighbourhood of %lld boxes (%d levels) laid out on a thread: %.0f ms (target 1,000 ms)\n",
                    static_cast<long long>(best.size()), bestLevel, layoutMs);
        printWaits("that layout", waits);
        printHolds(view);
        view.setLockHoldTiming(false);
    } else {
        std::printf("  no sample person has a neighbourhood of 5,000 boxes\n");
    }

    // Every tree on the layout thread, its passes timed one by one.
    {
        std::atomic<bool> done{false};
        view.setAlignmentNotifications({}, [&done] { done = true; });
        view.parents = view.marriages = view.children = 0;
        view.setLockHoldTiming(true);
        QElapsedTimer timer;
        timer.start();
        view.revealAllTrees();
        const LockWaits waits = probeLocks(view, done);
        const double all = ms(timer);
        view.setAlignmentNotifications({}, {});
        std::printf("  reveal all, every tree on the thread: %.0f ms, %.0f boxes per second (target 10,000 ms)\n", all,
                    double(boxes.size()) / (all / 1000.0));
        printWaits("reveal all", waits);
        printHolds(view);
        view.setLockHoldTiming(false);
        qsizetype largest = 0;
        for (VirtualTree_Person* start : view.startBoxes()) {
            QSet<VirtualTree_Person*> tree;
            view.setShouldBeAlignedAndMadeVisibleForBox(start, 1 << 20, tree);
            largest = std::max(largest, tree.size());
        }
        std::printf("  where the time goes: parents pass %.0f ms, marriages pass %.0f ms, children pass %.0f ms, "
                    "measuring and shifting the trees %.0f ms; the largest tree holds %lld boxes\n",
                    view.parents, view.marriages, view.children, all - view.parents - view.marriages - view.children,
                    static_cast<long long>(largest));
    }
    std::printf("  boxes logged outside the spacing maps: %lld\n", g_outsideMaps.load());
    std::printf("  peak memory: %s\n", qPrintable(peakMemory()));
    return 0;
}
