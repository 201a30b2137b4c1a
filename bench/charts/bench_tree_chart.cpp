// Tree charts of realistic family networks (bench/common) of 10,000 and 100,000 persons: the build
// with its layout, overlaps (counted, must be 0), line crossings between neighbouring rows, the chart's
// size, and one visible 1920 x 1080 frame (repeated, and scrolled a little since the last). Also the
// relationship search between two persons far apart in the 100,000-person network.
#include "BenchSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/RelationshipDiagramGenerator.h"
#include "charts/TreeDiagramBox.h"
#include "charts/TreeDiagramGenerator.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"

#include "layers/FillCoverage.h"
#include "layers/Layer.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <deque>
#include <map>

namespace {

using namespace BenchSupport;

// One generated network per size, kept for the whole run so that several benchmarks can share it.
struct Network
{
    // Declared first and therefore destroyed last: the chart is released while the controller
    // still exists.
    std::unique_ptr<CoreDataPackageController> controller;
    Person* start = nullptr;
    std::shared_ptr<DiagramObjectsContainer> chart;
};

QTemporaryDir* g_dir = nullptr;
// A std::map keeps its elements in place, so a Network& held by a benchmark stays valid when
// another size is added.
std::map<int, Network> g_networks;

Network& network(int persons)
{
    Network& n = g_networks[persons];
    // The controller doubles as the mark that this size is ready; operator[] has just created an
    // empty entry if the size is new.
    if (n.controller)
        return n;
    // The size is part of the name, so network-10000 and network-100000 lie side by side in the
    // same directory.
    const QUrl url = QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("network-%1.gnrpkg").arg(persons)));
    QString startId;
    {
        CoreDataPackageController writer(url);
        const auto created = writer.open();
        check(!created, "create", created);
        // 10,000 persons get 20 founders and 100,000 get 200. Below 500 persons the division gives
        // 0, and first() needs at least one founder.
        const QList<Person*> founders = generateRealisticFamilyNetwork(writer.managedObjectContext(), persons, persons / 500);
        // Kept as a string because the start person must be looked up again in the context of the
        // reopened package.
        startId = founders.first()->objectID().URIRepresentation();
        const auto saved = writer.save();
        check(!saved, "save", saved);
        const auto closed = writer.close();
        check(!closed, "close", closed);
    }
    n.controller = std::make_unique<CoreDataPackageController>(url);
    const auto reopened = n.controller->open();
    check(!reopened, "reopen", reopened);
    n.start = static_cast<Person*>(n.controller->managedObjectContext()->objectForURIString(startId));
    check(n.start != nullptr, "start person");
    return n;
}

QList<TreeDiagramBox*> boxesOf(const DiagramObjectsContainer& chart)
{
    QList<TreeDiagramBox*> boxes;
    for (const auto& o : chart.objects()) {
        if (auto* b = dynamic_cast<TreeDiagramBox*>(o.get()))
            boxes.append(b);
    }
    return boxes;
}

// Pairs of boxes closer than the gaps (30 across, 40 between rows).
long overlaps(const QList<TreeDiagramBox*>& boxes)
{
    QList<QRectF> frames;
    for (const TreeDiagramBox* b : boxes)
        frames.append(b->frame());
    // Sorted by left edge, so the inner loop can stop at the first box too far right: all boxes
    // after it start at least as far right.
    std::sort(frames.begin(), frames.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    long count = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // With a right edge at 100, a box starting at 129 is still compared and one starting at
        // 130 ends the loop.
        for (qsizetype j = i + 1; j < frames.size() && frames[j].left() < frames[i].right() + 30; ++j) {
            // Both directions are tested, as the order by left edge says nothing about which box
            // is higher. A bottom at 100 and a top at 140 are apart; a top at 139 counts as an
            // overlap.
            const bool apartY = frames[i].bottom() + 40 <= frames[j].top() || frames[j].bottom() + 40 <= frames[i].top();
            count += apartY ? 0 : 1;
        }
    }
    return count;
}

// Counts the pairs in v[lo, hi) whose later value is smaller, by merge sort, in n log n steps
// instead of comparing every pair. The range is left sorted, and scratch must be at least as long
// as v.
long long inversions(std::vector<double>& v, std::vector<double>& scratch, size_t lo, size_t hi)
{
    if (hi - lo < 2)
        return 0;
    const size_t mid = (lo + hi) / 2;
    long long n = inversions(v, scratch, lo, mid) + inversions(v, scratch, mid, hi);
    size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        // Both halves are sorted, so a smaller right value passes all mid - i values still waiting
        // on the left. Halves {1, 4} and {2, 3}: 2 passes 4, then 3 passes 4, giving 2. Equal
        // values take the other branch and add nothing.
        if (v[j] < v[i]) {
            n += static_cast<long long>(mid - i);
            scratch[k++] = v[j++];
        } else {
            scratch[k++] = v[i++];
        }
    }
    while (i < mid)
        scratch[k++] = v[i++];
    while (j < hi)
        scratch[k++] = v[j++];
    std::copy(scratch.begin() + long(lo), scratch.begin() + long(hi), v.begin() + long(lo));
    return n;
}

// Crossings of the parent-to-child edges between each pair of neighbouring rows.
long long crossings(const QList<TreeDiagramBox*>& boxes)
{
    // Parents belong to one row when the bottom edges of their boxes are exactly equal. A child
    // with two parent boxes adds two edges.
    std::map<double, std::vector<std::pair<double, double>>> byRow; // parent row -> (parent x, child x)
    for (const TreeDiagramBox* child : boxes) {
        for (const TreeDiagramBox* parent : child->parentBoxes())
            byRow[parent->frame().bottom()].push_back({parent->frame().center().x(), child->frame().center().x()});
    }
    long long total = 0;
    for (auto& [row, edges] : byRow) {
        // Sorts by parent x, then child x, so edges from the same parent are already in order and
        // do not count as crossing. Edges (0, 5), (0, 9), (10, 7) give child positions 5, 9, 7,
        // which is one crossing.
        std::sort(edges.begin(), edges.end());
        std::vector<double> xs, scratch(edges.size());
        for (const auto& e : edges)
            xs.push_back(e.second);
        total += inversions(xs, scratch, 0, xs.size());
    }
    return total;
}

// Starts from a new generator and an empty container and replaces the network's chart, which
// outlives the generator.
void buildTree(Network& n)
{
    TreeDiagramGenerator generator;
    generator.setPerson(n.start);
    n.chart = std::make_shared<DiagramObjectsContainer>();
    const auto error = generator.buildDiagramInObjectsContainer(n.chart.get());
    check(!error, "tree build", error);
}

void BM_TreeBuild(benchmark::State& state)
{
    // Generating, saving and reopening the network happens here on first use, outside the timed
    // loop.
    Network& n = network(int(state.range(0)));
    for (auto _ : state)
        buildTree(n);
    // The counters describe the chart of the last iteration and are worked out after timing has
    // ended, so the checks cost no measured time.
    const auto boxes = boxesOf(*n.chart);
    const QRectF b = n.chart->boundsForAllObjects();
    state.counters["boxes"] = double(boxes.size());
    state.counters["objects"] = double(n.chart->objects().size());
    state.counters["overlaps"] = double(overlaps(boxes));
    state.counters["crossings"] = double(crossings(boxes));
    state.counters["width"] = b.width();
    state.counters["height"] = b.height();
}
BENCHMARK(BM_TreeBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// CPU time used by all threads of the process, in milliseconds: 2 s and 500,000,000 ns give 2500.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// One visible 1920 x 1080 frame of the 100,000-person chart, painted as a chart view paints: the
// same frame again (nothing changed), or the view scrolled by a few points since the last frame, so
// that what is kept of the last frame no longer fits and every layer in sight is visited. The
// scrolled frame is also painted with every line fill drawn, for comparison; the frames painted
// both ways are compared pixel for pixel.
void treeFrame(benchmark::State& state, bool scrolling, bool everyFill)
{
    Network& n = network(100000);
    // The chart left by BM_TreeBuild is used if there is one; otherwise it is built here, so the
    // frame benchmarks can also run alone.
    if (!n.chart)
        buildTree(n);
    auto root = Layer::layer();
    for (const auto& object : n.chart->objects()) {
        object->layerForZoomFactor(1.0f);
        root->addSublayer(std::static_pointer_cast<Layer>(object->sharedLayer()));
    }
    const QRectF centre = n.chart->boundsForAllObjects();
    const QRectF visible(centre.center().x() - 960, centre.center().y() - 540, 1920, 1080);
    // The margin of 200 is wider than the largest shift below (63 across, 18 up or down), so
    // whatever scrolls into sight already has its contents.
    const QRectF reach = visible.adjusted(-200, -200, 200, 200);
    for (const auto& object : n.chart->objects()) {
        if (object->boundsForZoomFactor(1.0f).intersects(reach))
            object->displayLayer();
        else
            object->discardLayerContents();
    }
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // Back and forth by 7 points, up and down by 3.
    const auto shiftAt = [scrolling](int step) {
        // Steps 0 to 9 move x from 0 to 63, steps 10 to 19 from 0 to -63, and y runs through 0, 3,
        // up to 18 every seven steps. Two steps in a row always differ in x, so no scrolled frame
        // repeats the one before.
        return scrolling ? QPointF((step % 20 < 10 ? 7 : -7) * (step % 10), 3 * (step % 7)) : QPointF();
    };
    const auto drawAt = [&](QPointF shift) {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        // Moves the window by the shift and flips the y axis, so that larger chart y values are
        // painted higher in the image.
        painter.setTransform(QTransform(1, 0, 0, -1, -(visible.x() + shift.x()), visible.y() + shift.y() + visible.height()));
        root->renderInContext(&painter);
    };
    int step = 0;
    // This switch is not tied to the chart or the painter, so it has to be turned on again before
    // leaving.
    FillCoverage::setEnabled(!everyFill);
    // Two untimed frames come first, so the timed ones begin at step 2 with a previous frame to
    // build on.
    drawAt(shiftAt(step++));
    drawAt(shiftAt(step++));
    // Limited to one of the three variants so that the others do not overwrite the picture.
    if (!qEnvironmentVariableIsEmpty("GENORRA_BENCH_FRAME") && scrolling && !everyFill)
        frame.save(qEnvironmentVariable("GENORRA_BENCH_FRAME"));
    // The counter keeps running across frames, so the difference over the loop is divided by the
    // iterations.
    const quint64 cutBefore = FillCoverage::fillsLeftOut();
    const double cpuStart = processCpuMs();
    for (auto _ : state)
        drawAt(shiftAt(step++));
    // Every thread's CPU: the raster engine may spread large fills over its own.
    state.counters["process_cpu_ms"] = (processCpuMs() - cpuStart) / double(state.iterations());
    state.counters["fills_cut_per_frame"] = double(FillCoverage::fillsLeftOut() - cutBefore) / double(state.iterations());
    state.counters["layers"] = double(root->sublayers().size());
    if (scrolling && !everyFill) {
        // Each frame drawn leaving settled fills out, and again, after a move away, drawing them all.
        long differing = 0;
        // Compares seven positions, k = 1, 4, 7, 10, 13, 16 and 19, which cover shifts to both
        // sides.
        for (int k = 1; k < 20; k += 3) {
            FillCoverage::setEnabled(true);
            // Drawing the neighbouring position first makes the frame at k a scrolled one, not a
            // repeat of the frame before it.
            drawAt(shiftAt(k + 1));
            drawAt(shiftAt(k));
            // Copied because the same image is painted over for the second version.
            const QImage cut = frame.copy();
            FillCoverage::setEnabled(false);
            drawAt(shiftAt(k + 1));
            drawAt(shiftAt(k));
            // Pixels are 32 bits wide in this format, so they can be compared as QRgb. A pixel
            // that differs at several positions is counted once for each.
            for (int y = 0; y < frame.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(cut.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < frame.width(); ++x)
                    differing += a[x] != b[x] ? 1 : 0;
            }
        }
        state.counters["pixels_differing_from_every_fill"] = double(differing);
    }
    // Back on for the benchmarks that run afterwards, whichever way this one was called.
    FillCoverage::setEnabled(true);
}

void BM_TreeFrame(benchmark::State& state)
{
    treeFrame(state, false, false);
}
BENCHMARK(BM_TreeFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_TreeFrameScrolled(benchmark::State& state)
{
    treeFrame(state, true, false);
}
BENCHMARK(BM_TreeFrameScrolled)->Unit(benchmark::kMillisecond)->Iterations(60);

// The baseline for BM_TreeFrameScrolled: the same sequence of shifts with the switch off.
void BM_TreeFrameScrolledEveryFill(benchmark::State& state)
{
    treeFrame(state, true, true);
}
BENCHMARK(BM_TreeFrameScrolledEveryFill)->Unit(benchmark::kMillisecond)->Iterations(60);

// The farthest person from the start (breadth first over parents, children and partners).
Person* farthestPerson(Person* start, int* distance)
{
    // Holds the distance of each person found and also serves as the record of who has been seen.
    QHash<Person*, int> level{{start, 0}};
    std::deque<Person*> queue{start};
    Person* last = start;
    // The queue releases persons in order of rising distance, so the last one taken out is among
    // the farthest. A start person without relatives comes back as the result, with distance 0.
    while (!queue.empty()) {
        Person* p = queue.front();
        queue.pop_front();
        last = p;
        QList<Person*> next;
        for (Family* f : p->familiesWithPersonAsChild())
            next += f->allParentsInFamily();
        for (Family* f : p->familiesWithPersonAsParent()) {
            next += f->allChildsInFamily();
            if (Person* partner = f->partnerForPerson(p))
                next.append(partner);
        }
        for (Person* q : std::as_const(next)) {
            // The first time a person is found is along a shortest way, so later finds are
            // ignored; this also ends the walk where relations form loops. Null entries are
            // skipped.
            if (q && !level.contains(q)) {
                level.insert(q, level.value(p) + 1);
                queue.push_back(q);
            }
        }
    }
    *distance = level.value(last);
    return last;
}

void BM_RelationshipSearch(benchmark::State& state)
{
    Network& n = network(100000);
    int distance = 0;
    // Found before the timed loop, so this walk over the network is not part of the measurement.
    Person* target = farthestPerson(n.start, &distance);
    RelationshipDiagramGenerator generator;
    // The search below gets both persons as arguments; they are set here for the chart built at
    // the end.
    generator.setStartPerson(n.start);
    generator.setTargetPerson(target);
    qsizetype steps = 0;
    for (auto _ : state) {
        const auto path = generator.findShortestPathFromPerson(n.start, target);
        // The target was reached from the start through family relations, so a search without a
        // result stops being a valid measurement.
        check(path.has_value(), "relationship path");
        steps = path->level();
    }
    // Shown next to bfs_distance so that the length of the path found can be compared with that of
    // the plain walk.
    state.counters["steps"] = double(steps);
    state.counters["bfs_distance"] = distance;
    // The chart is built once and timed by hand, apart from the search time of the loop.
    auto chart = std::make_shared<DiagramObjectsContainer>();
    QElapsedTimer timer;
    timer.start();
    const auto error = generator.buildDiagramInObjectsContainer(chart.get());
    check(!error, "relationship chart", error);
    state.counters["chart_build_ms"] = seconds(timer) * 1000;
}
BENCHMARK(BM_RelationshipSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Starts empty; network() writes a package into it when a benchmark first asks for that size.
    g_dir = new QTemporaryDir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Releases charts and controllers while the package files and the application object still
    // exist.
    g_networks.clear();
    delete g_dir;
    return 0;
}
