// The timeline of every person of the generated 100,000-person package (build, rebuild, one visible
// 1920 x 1080 frame) and every statistic code on the realistic 100,000-person network of
// bench/common.
#include "BenchSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/StatisticsDiagramGenerator.h"
#include "charts/TimelineDiagramGenerator.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "layers/Layer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;

QTemporaryDir* g_dir = nullptr;
// The timeline benchmarks read g_package and the statistics read g_network; the two are separate
// files in g_dir.
std::unique_ptr<CoreDataPackageController> g_package;
std::unique_ptr<CoreDataPackageController> g_network;
// BM_TimelineBuild fills this and g_chart, and the rebuild and frame benchmarks go on using them,
// so the build has to run first in the same process. Registration order takes care of that.
std::unique_ptr<TimelineDiagramGenerator> g_timeline;
std::shared_ptr<DiagramObjectsContainer> g_chart;

void buildTimeline()
{
    const auto error = g_timeline->buildDiagramInObjectsContainer(g_chart.get());
    check(!error, "timeline", error);
}

void BM_TimelineBuild(benchmark::State& state)
{
    for (auto _ : state) {
        // Generator and container are both new in each iteration, so nothing is reused from the
        // previous build. Releasing the old pair counts towards the measured time.
        g_timeline = std::make_unique<TimelineDiagramGenerator>();
        g_timeline->setManagedObjectContext(g_package->managedObjectContext());
        g_chart = std::make_shared<DiagramObjectsContainer>();
        buildTimeline();
    }
    state.counters["objects"] = double(g_chart->objects().size());
}
BENCHMARK(BM_TimelineBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TimelineRebuild(benchmark::State& state)
{
    // Same generator and same container with no setting changed, unlike the build above.
    for (auto _ : state)
        buildTimeline();
}
BENCHMARK(BM_TimelineRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TimelineFrame(benchmark::State& state)
{
    // The layer tree and the contents of the visible layers are prepared once, outside the timed
    // loop, which then measures painting alone.
    auto root = Layer::layer();
    for (const auto& object : g_chart->objects()) {
        object->layerForZoomFactor(1.0f);
        root->addSublayer(std::static_pointer_cast<Layer>(object->sharedLayer()));
    }
    const QRectF all = g_chart->boundsForAllObjects();
    // A window 1920 wide, centred across the chart (960 to either side) and starting at its
    // smallest y.
    const QRectF visible(all.center().x() - 960, all.top(), 1920, 1080);
    for (const auto& object : g_chart->objects()) {
        // Objects outside the window give up their contents, so just the visible part of the chart
        // holds any.
        if (object->boundsForZoomFactor(1.0f).intersects(visible))
            object->displayLayer();
        else
            object->discardLayerContents();
    }
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    auto draw = [&] {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        // Flips the y axis, as chart coordinates grow upwards and image rows downwards: y =
        // visible.y() lands on row 1080, the bottom edge, and y = visible.y() + 1080 on row 0.
        painter.setTransform(QTransform(1, 0, 0, -1, -visible.x(), visible.y() + visible.height()));
        root->renderInContext(&painter);
    };
    // An untimed first frame, so that one-time work is not measured; it is also the picture saved
    // below.
    draw();
    if (!qEnvironmentVariableIsEmpty("GENORRA_BENCH_FRAME"))
        frame.save(qEnvironmentVariable("GENORRA_BENCH_FRAME"));
    for (auto _ : state)
        draw();
}
BENCHMARK(BM_TimelineFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_Statistic(benchmark::State& state)
{
    StatisticsDiagramGenerator generator;
    generator.setManagedObjectContext(g_network->managedObjectContext());
    // The code comes from the Arg list at the registration, where each entry becomes a run of its
    // own.
    generator.setType(qint32(state.range(0)));
    for (auto _ : state) {
        // A new container for each iteration, while the generator is kept so that its values can
        // be read after the loop.
        DiagramObjectsContainer chart;
        (void)generator.buildDiagramInObjectsContainer(&chart);
    }
    state.counters["buckets"] = double(generator.values().size());
    state.counters["largest"] = generator.largestValue();
}
// A new statistic code needs its own Arg here to be measured; the 22 listed run twice each.
BENCHMARK(BM_Statistic)
    ->ArgName("type")
    ->Arg(0)->Arg(1)->Arg(10)->Arg(20)->Arg(21)->Arg(25)->Arg(26)->Arg(27)->Arg(30)->Arg(31)->Arg(40)->Arg(41)
    ->Arg(42)->Arg(50)->Arg(60)->Arg(71)->Arg(72)->Arg(100)->Arg(101)->Arg(102)->Arg(103)->Arg(104)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object exists, since Qt reads it while constructing that object.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_dir = new QTemporaryDir;
    g_package = generateAndReopenFamilyPackage(g_dir->path(), kPersons, 200);
    const QUrl url = QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("network.gnrpkg")));
    {
        // Closed and destroyed before g_network opens the same file, so the statistics read the
        // saved package and not the objects the writer had in memory.
        CoreDataPackageController writer(url);
        const auto created = writer.open();
        check(!created, "create", created);
        (void)generateRealisticFamilyNetwork(writer.managedObjectContext(), kPersons, 200);
        const auto saved = writer.save();
        check(!saved, "save", saved);
        const auto closed = writer.close();
        check(!closed, "close", closed);
    }
    g_network = std::make_unique<CoreDataPackageController>(url);
    const auto reopened = g_network->open();
    check(!reopened, "reopen", reopened);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Chart and generator are released before the controllers they drew their data from, and the
    // directory is removed after both packages are let go.
    g_chart.reset();
    g_timeline.reset();
    g_network.reset();
    g_package.reset();
    delete g_dir;
    return 0;
}
