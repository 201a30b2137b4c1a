// The largest descendant chart of a founder in a realistic family network of 100,000 persons
// (generations of marriages, remarriages, half siblings, adopted and step children, now and then a
// marriage between relatives). Measures the build into a new chart and the rebuild of an existing
// one, and prints the box count and the time per 10,000 boxes.
#include "BenchSupport.h"

#include "charts/DescendantDiagramBox.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DiagramObjectsContainer.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"

#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace BenchSupport;

// With kFounders below this averages 500 persons per founder, though single charts differ widely,
// which is why main searches for the largest.
constexpr int kPersons = 100000;
constexpr int kFounders = 200;

QTemporaryDir* g_dir = nullptr;
std::unique_ptr<CoreDataPackageController> g_controller;
// Points to an object looked up through g_controller's context, so it must not be used once that
// controller is reset.
Person* g_founder = nullptr;
std::shared_ptr<DiagramObjectsContainer> g_chart;
// Counted once in main before the benchmarks run; both benchmarks scale their time by it.
int g_boxes = 0;

// Boxes of a person's descendant chart, counted along every line (what the chart shows, give or
// take couples of two descendants); remembered per person.
double chartSize(Person* person, QHash<Person*, double>& sizes)
{
    // A person reached along several lines is computed once, but the stored size is added for
    // every line that leads there. Without this, marriages between relatives would make the walk
    // repeat whole branches.
    if (const auto it = sizes.constFind(person); it != sizes.constEnd())
        return it.value();
    // A person with one partner and two children who have no families of their own gives 1 + 1 + 1
    // + 1 = 4.
    double size = 1;
    for (Family* family : person->familiesWithPersonAsParent()) {
        size += family->partnerForPerson(person) ? 1 : 0;
        for (Person* child : family->allChildsInFamily())
            size += chartSize(child, sizes);
    }
    // Stored after the recursion has finished, so the walk relies on no person being their own
    // descendant.
    sizes.insert(person, size);
    return size;
}

void build(DescendantDiagramGenerator& generator, DiagramObjectsContainer* chart)
{
    const auto error = generator.buildDiagramInObjectsContainer(chart);
    check(!error, "build", error);
}

void BM_DescendantBuild(benchmark::State& state)
{
    // One generator serves all iterations; what starts empty each time is the container.
    DescendantDiagramGenerator generator;
    generator.setPerson(g_founder);
    for (auto _ : state) {
        // Replacing the pointer also releases the chart of the previous iteration, and that falls
        // inside the timed loop. The last chart stays in g_chart for the rebuild.
        g_chart = std::make_shared<DiagramObjectsContainer>();
        build(generator, g_chart.get());
    }
    state.counters["boxes"] = g_boxes;
    // The value is the number of 10,000-box units built, and the inverted rate turns units per
    // second into seconds per unit. Three builds of 20,000 boxes are 6 units; if they take 12 s,
    // the counter shows 2.
    state.counters["s_per_10000_boxes"] = benchmark::Counter(double(state.iterations()) * g_boxes / 10000.0,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                              benchmark::Counter::kIs1000);
}
BENCHMARK(BM_DescendantBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pane's rebuild after a setting changed: every object is found again and reused.
void BM_DescendantRebuild(benchmark::State& state)
{
    // This generator is new, so anything reused from the earlier build has to come from g_chart,
    // which main has already filled even when the build benchmark is filtered out.
    DescendantDiagramGenerator generator;
    generator.setPerson(g_founder);
    // The spacing goes 50, 60, 50 over the three iterations, so no iteration repeats the setting
    // of the one before.
    int spacing = 50;
    for (auto _ : state) {
        generator.setXSpacing(spacing);
        spacing = spacing == 50 ? 60 : 50;
        build(generator, g_chart.get());
    }
    state.counters["s_per_10000_boxes"] = benchmark::Counter(double(state.iterations()) * g_boxes / 10000.0,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                              benchmark::Counter::kIs1000);
}
BENCHMARK(BM_DescendantRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QGuiApplication is constructed, because that is when Qt picks its
    // platform plugin. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_dir = new QTemporaryDir;
    const QUrl url = QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("network.gnrpkg")));
    QList<QString> founderIds;
    {
        // The writer lives in its own block so that it is gone before the package is opened again.
        // Founders leave the block as URI strings, since the Person pointers belong to the
        // writer's context.
        CoreDataPackageController writer(url);
        const auto created = writer.open();
        check(!created, "create", created);
        for (Person* founder : generateRealisticFamilyNetwork(writer.managedObjectContext(), kPersons, kFounders))
            founderIds.append(founder->objectID().URIRepresentation());
        const auto saved = writer.save();
        check(!saved, "save", saved);
        const auto closed = writer.close();
        check(!closed, "close", closed);
    }
    g_controller = std::make_unique<CoreDataPackageController>(url);
    const auto reopened = g_controller->open();
    check(!reopened, "reopen", reopened);
    ManagedObjectContext* context = g_controller->managedObjectContext();

    // Shared by all founders, so descendants common to two of them are walked once.
    QHash<Person*, double> sizes;
    double largest = 0;
    for (const QString& id : std::as_const(founderIds)) {
        auto* founder = static_cast<Person*>(context->objectForURIString(id));
        check(founder != nullptr, "founder");
        const double size = chartSize(founder, sizes);
        // Any founder counts at least 1 and so beats the initial 0; of equally large charts the
        // first one stays.
        if (size > largest) {
            largest = size;
            g_founder = founder;
        }
    }
    g_chart = std::make_shared<DiagramObjectsContainer>();
    {
        // Timed by hand as the first build into an empty container; chartSize has already walked
        // the persons by then.
        DescendantDiagramGenerator generator;
        generator.setPerson(g_founder);
        QElapsedTimer timer;
        timer.start();
        build(generator, g_chart.get());
        std::printf("cold build: %.2f s\n", seconds(timer));
    }
    // The container also holds objects that are not boxes, so the cast picks out what is counted.
    for (const auto& object : g_chart->objects())
        g_boxes += dynamic_cast<DescendantDiagramBox*>(object.get()) ? 1 : 0;
    const QRectF b = g_chart->boundsForAllObjects();
    std::printf("largest founder chart: %d boxes (estimate %.0f), %zu objects, %.0f x %.0f points\n", g_boxes, largest,
                g_chart->objects().size(), b.width(), b.height());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The chart goes before the controller whose persons it was built from, and the directory with
    // the package file goes last.
    g_chart.reset();
    g_controller.reset();
    delete g_dir;
    return 0;
}
