// The ancestor chart of a late-generation person of the generated 100,000-person package: 13
// generations, 8,191 boxes with every ancestor slot filled. Measures the build, a rebuild after a
// spacing change, screen frames of the visible part (still and while panning), PDF and PNG export,
// and archiving, and prints the chart's size and the peak memory.
#include "BenchSupport.h"

#include "charts/AncestorDiagramBox.h"
#include "charts/AncestorDiagramGenerator.h"
#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"
#include "charts/ReportHourglassChart.h"
#include "charts/HourglassDiagramGenerator.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"

#include "layers/Layer.h"

#include "PngEncoder.h"
#include "VTCGContextCreationHelper.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace BenchSupport;

// Generates and reopens a family package, builds one large ancestor chart from it, and then times
// building, drawing, exporting and archiving charts. main() prepares the shared state in the g_
// variables before the benchmarks run, and these run in the order they are registered. They depend
// on each other: BM_Build replaces g_chart, the spacing benchmark changes it, and the ones after
// it measure what is left. BM_ReportHourglassDrawOnly likewise fills g_reportImages for the
// encoding benchmark. A run filtered to some benchmarks can therefore measure a different chart,
// or have no images to encode.
constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 200;
// The person counts as the first generation: 1 + 2 + 4 + ... + 4,096 = 2^13 - 1 = 8,191 boxes.
constexpr int kGenerations = 13;

// A plain pointer, so that main() can delete the directory last, after the controller that uses
// the package in it.
QTemporaryDir* g_dir = nullptr;
std::unique_ptr<CoreDataPackageController> g_controller;
Person* g_person = nullptr;
std::shared_ptr<DiagramObjectsContainer> g_chart;
std::unique_ptr<AncestorDiagramGenerator> g_generator;

// Reads the highest resident size the process has had so far, which never goes down again. The
// line "VmHWM:   2048 kB" is cut after its six-character key, trimmed and split at the blank,
// giving 2048. Returns -1 where the file or the line is missing.
long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Builds into whatever container g_chart holds at the moment: an empty one for a fresh build, a
// filled one for a rebuild.
void build()
{
    const auto error = g_generator->buildDiagramInObjectsContainer(g_chart.get());
    check(!error, "build", error);
}

// The chart view: a root layer holding every object's layer, drawn into a 1920 x 1080 frame.
struct ChartView
{
    // The layers are collected once, from the g_chart of that moment, so a view has to be made
    // after the chart it is to show.
    std::shared_ptr<Layer> root = Layer::layer();
    QRectF visible; // chart coordinates
    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    ChartView()
    {
        for (const auto& object : g_chart->objects())
            root->addSublayer(std::static_pointer_cast<Layer>(object->sharedLayer()));
    }
    // Shows what lies in `area`: visible objects get contents, the others drop them.
    void showArea(const QRectF& area)
    {
        // Kept for draw(), which takes its origin from it; showArea() has to come first.
        visible = area;
        for (const auto& object : g_chart->objects()) {
            if (object->boundsForZoomFactor(1.0f).intersects(area))
                object->displayLayer();
            else
                object->discardLayerContents();
        }
    }
    void draw()
    {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        // Chart y points up and image y down, so y is mirrored while the area is moved to the
        // origin. The area's lower edge, y = visible.y(), lands on row 1080 and its upper edge,
        // visible.y() + 1080, on row 0.
        painter.setTransform(QTransform(1, 0, 0, -1, -visible.x(), visible.y() + visible.height()));
        root->renderInContext(&painter);
    }
};

void BM_Build(benchmark::State& state)
{
    for (auto _ : state) {
        // A new container in every pass, so that no pass finds objects of the one before.
        g_chart = std::make_shared<DiagramObjectsContainer>();
        build();
    }
    state.counters["objects"] = double(g_chart->objects().size());
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RebuildAfterSpacingChange(benchmark::State& state)
{
    int spacing = 50;
    for (auto _ : state) {
        // The spacing grows from 60 to 100 over the five passes, so every rebuild has a real
        // change to work on. The generator and g_chart are shared, so the benchmarks after this
        // one see the chart at spacing 100.
        g_generator->setXSpacing(spacing += 10);
        build();
    }
}
BENCHMARK(BM_RebuildAfterSpacingChange)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScreenFrame(benchmark::State& state)
{
    for (const auto& object : g_chart->objects())
        object->layerForZoomFactor(1.0f);
    ChartView view;
    const QRectF b = g_chart->boundsForAllObjects();
    // A frame-sized area at the right edge of the chart, centred vertically: 540 is half of 1080.
    view.showArea(QRectF(b.right() - 1920, b.center().y() - 540, 1920, 1080));
    view.draw(); // the first frame draws the visible boxes' contents
    // The variable names a file to save the frame to, for looking at it. This stays outside the
    // timed loop.
    if (!qEnvironmentVariableIsEmpty("GENORRA_BENCH_FRAME"))
        view.frame.save(qEnvironmentVariable("GENORRA_BENCH_FRAME"));
    // The area does not change, so this times drawing alone, with the layers' contents already
    // made.
    for (auto _ : state)
        view.draw();
}
BENCHMARK(BM_ScreenFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_PanningFrame(benchmark::State& state)
{
    ChartView view;
    const QRectF b = g_chart->boundsForAllObjects();
    QRectF area(b.right() - 1920, b.center().y() - 540, 1920, 1080);
    for (auto _ : state) {
        // 60 pixels a frame: a brisk drag that keeps exposing new boxes.
        area.translate(0, 60);
        // Starts over at the other end once the whole frame has passed the chart. The 120 passes
        // cover 7,200 points in all.
        if (area.top() > b.bottom())
            area.moveTop(b.top());
        // Timed together with the drawing: making the contents of newly visible boxes and dropping
        // the others is part of what panning costs.
        view.showArea(area);
        view.draw();
    }
}
BENCHMARK(BM_PanningFrame)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_PDF(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = DiagramPDFRenderer(g_chart).generatePDFData().size();
    state.counters["pdf_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PDF)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PNG16384(benchmark::State& state)
{
    const QRectF b = g_chart->boundsForAllObjects();
    DiagramBitmapRenderer renderer(g_chart);
    // Scales the longer side to 16,384 pixels: a chart of 4,000 x 32,768 points gets the factor
    // 0.5 and an image of about 2,000 x 16,384.
    renderer.setScalingFactorForImage(float(16384.0 / std::max(b.width(), b.height())));
    QSize size;
    for (auto _ : state) {
        Error error;
        const QImage image = renderer.generateImage(&error);
        check(!image.isNull(), "bitmap");
        size = image.size();
        // Marks the pixels as used, so the compiler cannot treat the result as unneeded.
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}
BENCHMARK(BM_PNG16384)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Archive(benchmark::State& state)
{
    QByteArray data;
    // A failed archive becomes an empty array and shows up as 0 MB.
    for (auto _ : state)
        data = g_chart->data().value_or(QByteArray());
    state.counters["archive_MB"] = double(data.size()) / 1e6;
    // The archive must not change while archiving gets faster: compare this between builds.
    std::printf("archive SHA-256: %s\n", QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().constData());
}
// The printed checksum belongs to the chart the earlier benchmarks left behind, so it is only
// comparable between runs with the same selection of benchmarks.
BENCHMARK(BM_Archive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Unarchive(benchmark::State& state)
{
    // Archived once before the loop, so that only restoring is timed.
    const QByteArray data = g_chart->data().value_or(QByteArray());
    for (auto _ : state) {
        auto restored = DiagramObjectsContainer::containerFromData(data);
        check(restored != nullptr, "unarchive");
        benchmark::DoNotOptimize(restored.get());
    }
}
BENCHMARK(BM_Unarchive)->Unit(benchmark::kMillisecond)->Iterations(3);

// The report's hourglass chart (3 generations each way), built and rendered to PNG, for persons
// spread over the database: each report page and each person conflict of a sync waits for one.
QList<Person*> g_reportPersons;

// Wall time per chart, the calling thread's CPU time, and the whole process's: charts are drawn on
// a pool thread and the encoder's helpers work beside the caller.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    // Whole seconds plus billionths: 2 s and 500,000,000 ns give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}
double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

void BM_ReportHourglassChart(benchmark::State& state)
{
    qint64 charts = 0;
    qint64 bytes = 0;
    const double cpuStart = threadCpuSeconds();
    const double processCpuStart = processCpuSeconds();
    for (auto _ : state) {
        for (Person* person : std::as_const(g_reportPersons)) {
            bytes += ReportHourglassChart::pictureForPerson(person).png.size();
            ++charts;
        }
    }
    // The lower limit of 1 avoids a division by zero when there are no persons.
    state.counters["calling_thread_cpu_ms_per_chart"] =
        1000.0 * (threadCpuSeconds() - cpuStart) / double(std::max<qint64>(charts, 1));
    state.counters["process_cpu_ms_per_chart"] =
        1000.0 * (processCpuSeconds() - processCpuStart) / double(std::max<qint64>(charts, 1));
    // The inverted rate is the time per chart in seconds, printed with a unit prefix: 100 charts
    // in 5 s show as 50m, that is 50 ms. This flag also multiplies by the number of iterations,
    // while charts already counts over all of them, so the value relies on Iterations(1).
    state.counters["ms_per_chart"] = benchmark::Counter(double(charts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["charts"] = double(charts);
    state.counters["kB_per_png"] = double(bytes) / double(std::max<qint64>(charts, 1)) / 1000.0;
}
BENCHMARK(BM_ReportHourglassChart)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Its parts on the first charts (their bitmaps take 20 MB each): drawn into a fresh bitmap, and the
// drawn bitmaps encoded as PNG by the chart encoder on one thread, on its default threads, and by the
// general image writer.
std::vector<QImage> g_reportImages;

void BM_ReportHourglassDrawOnly(benchmark::State& state)
{
    std::vector<std::shared_ptr<DiagramObjectsContainer>> charts;
    // At most 16 charts, built before the loop so that only drawing is timed.
    for (Person* person : g_reportPersons.mid(0, 16))
        charts.push_back(ReportHourglassChart::chartForPerson(person));
    for (auto _ : state) {
        // Frees the bitmaps of the pass before. Those of the last pass stay for
        // BM_ReportHourglassEncodeOnly.
        g_reportImages.clear();
        for (const auto& chart : charts) {
            DiagramBitmapRenderer renderer(chart);
            renderer.setScalingFactorForImage(2.0f);
            g_reportImages.push_back(renderer.generateImage());
        }
    }
    state.counters["ms_per_chart"] = benchmark::Counter(double(charts.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // front() needs at least one image, so g_reportPersons must not be empty.
    state.counters["pixels_M"] = double(g_reportImages.front().width()) * g_reportImages.front().height() / 1e6;
}
BENCHMARK(BM_ReportHourglassDrawOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Drawing alone, as the PNG path draws: each person's chart once into one kept bitmap (no page
// faults, and mostly new texts, as for a report page), timed by the process's CPU clock (nothing
// else runs meanwhile) and the wall clock.
void BM_ReportHourglassDrawKeptBitmap(benchmark::State& state)
{
    std::vector<std::shared_ptr<DiagramObjectsContainer>> charts;
    for (Person* person : std::as_const(g_reportPersons))
        charts.push_back(ReportHourglassChart::chartForPerson(person));
    QImage image;
    double cpu = 0;
    double wall = 0;
    qint64 drawn = 0;
    // Set to check that a drawing change keeps every pixel.
    const bool hashPixels = !qEnvironmentVariableIsEmpty("GENORRA_BENCH_HASH");
    QCryptographicHash pixels(QCryptographicHash::Sha256);
    for (auto _ : state) {
        for (const auto& chart : charts) {
            DiagramBitmapRenderer renderer(chart);
            renderer.setScalingFactorForImage(2.0f);
            const QRectF bounds = chart->boundsForAllObjects();
            const QSize size(int(bounds.width() * 2), int(bounds.height() * 2));
            // The image starts out null, so the first chart allocates it; later ones do so only
            // when the size changes. Both this and the fill below come before the clocks start,
            // and the fill also touches the memory, which keeps page faults out of the measured
            // time.
            if (image.size() != size)
                image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QElapsedTimer timer;
            timer.start();
            // The clocks cover only the block below. The framework's own time also includes
            // clearing and hashing, so the two counters are the figures to read.
            const double cpuStart = processCpuSeconds();
            {
                // The block ends the painter before the clocks are read, so finishing its work is
                // measured and the pixels are complete when hashed.
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
                VTCGContextCreationHelper::beginPlattformContextWithCGContext(&painter);
                renderer.innerDrawImageWithObjectsBounds(bounds, &painter);
                VTCGContextCreationHelper::endPlattformContextWithCGContext(&painter);
            }
            cpu += processCpuSeconds() - cpuStart;
            wall += double(timer.nsecsElapsed()) / 1e9;
            ++drawn;
            if (hashPixels)
                pixels.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        }
    }
    if (hashPixels)
        std::printf("drawn pixels SHA-256: %s\n", pixels.result().toHex().constData());
    state.counters["cpu_ms_per_chart"] = 1000.0 * cpu / double(std::max<qint64>(drawn, 1));
    state.counters["wall_ms_per_chart"] = 1000.0 * wall / double(std::max<qint64>(drawn, 1));
    state.counters["charts"] = double(drawn);
}
BENCHMARK(BM_ReportHourglassDrawKeptBitmap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReportHourglassEncodeOnly(benchmark::State& state)
{
    // The argument chooses the encoder: 0 is Qt's image writer, any other value the number of
    // threads for the chart encoder.
    const int threads = int(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QImage& image : g_reportImages) {
            if (threads == 0) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter(&buffer, "png").write(image);
                bytes += png.size();
            } else {
                bytes += PngEncoder::encode(image, threads).size();
            }
        }
    }
    const double charts = double(g_reportImages.size());
    state.SetLabel(threads == 0 ? "image writer" : threads == 1 ? "chart encoder, 1 thread" : "chart encoder, default threads");
    state.counters["ms_per_chart"] = benchmark::Counter(charts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // The limit of 1 covers an empty g_reportImages, as when the drawing benchmark was not run.
    state.counters["kB_per_png"] = double(bytes) / std::max(charts, 1.0) / 1000.0;
}
BENCHMARK(BM_ReportHourglassEncodeOnly)->Arg(1)->Arg(PngEncoder::defaultThreadCount())->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same charts built only, with and without relation captions.
void BM_ReportHourglassBuildOnly(benchmark::State& state)
{
    qint64 charts = 0;
    for (auto _ : state) {
        for (Person* person : std::as_const(g_reportPersons)) {
            // A new container and generator for every person, so no chart profits from the one
            // before.
            DiagramObjectsContainer container;
            HourglassDiagramGenerator generator;
            generator.setShowKinships(state.range(0) != 0);
            generator.setPerson(person);
            generator.setParentGenerations(3);
            generator.setChildGenerations(3);
            generator.setDirection(2);
            (void)generator.buildDiagramInObjectsContainer(&container);
            // Prints the size once, for the first chart of the run with captions.
            if (charts == 0 && state.range(0) != 0)
                std::printf("report chart: %zu objects, %.0f x %.0f points\n", container.objects().size(),
                            container.boundsForAllObjects().width(), container.boundsForAllObjects().height());
            ++charts;
        }
    }
    // Here charts is the total over all passes, so the plain rate is used, without the iteration
    // factor. As UseRealTime() is not set, the time per chart is the main thread's CPU time, not
    // wall time.
    state.counters["ms_per_chart"] =
        benchmark::Counter(double(charts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ReportHourglassBuildOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QGuiApplication is constructed, which reads the variable. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_dir = new QTemporaryDir;
    g_controller = generateAndReopenFamilyPackage(g_dir->path(), kPersons, kFirstGeneration);
    const QList<ManagedObjectID> ids =
        g_controller->managedObjectContext()->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
    // Comes before ids.last(), which needs a list that is not empty.
    check(ids.size() == kPersons, "persons");
    g_person = static_cast<Person*>(g_controller->managedObjectContext()->objectWithID(ids.last()));
    // With 100,000 persons the step is 1,000: indices 1,000 to 99,000, which makes 99 persons.
    for (qsizetype i = 1000; i < ids.size(); i += ids.size() / 100)
        g_reportPersons.append(static_cast<Person*>(g_controller->managedObjectContext()->objectWithID(ids[i])));
    g_generator = std::make_unique<AncestorDiagramGenerator>();
    g_generator->setPerson(g_person);
    g_generator->setGenerations(kGenerations);
    g_generator->setShowPartners(false);
    // build() writes into this container, so it has to exist before the first call.
    g_chart = std::make_shared<DiagramObjectsContainer>();
    {
        // The first build loads the records it visits from the store.
        QElapsedTimer timer;
        timer.start();
        build();
        std::printf("cold build: %.2f s\n", seconds(timer));
    }
    int boxes = 0;
    // The cast picks out the person boxes; the chart's other objects are counted only in the
    // total.
    for (const auto& object : g_chart->objects())
        boxes += dynamic_cast<AncestorDiagramBox*>(object.get()) ? 1 : 0;
    const QRectF b = g_chart->boundsForAllObjects();
    std::printf("chart: %d boxes, %zu objects, %.0f x %.0f points\n", boxes, g_chart->objects().size(), b.width(),
                b.height());
    // The package, the first build and the lines above are done before the command line is parsed,
    // so they happen whatever benchmarks are selected.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.0f MB\n", double(peakResidentKilobytes()) / 1024.0);
    // Taken down from user to owner while the application object still exists: first the chart,
    // the person list and the generator, which work with the controller's persons, then the
    // controller, and last the directory, which removes its files.
    g_chart.reset();
    g_reportPersons.clear();
    g_generator.reset();
    g_controller.reset();
    delete g_dir;
    return 0;
}
