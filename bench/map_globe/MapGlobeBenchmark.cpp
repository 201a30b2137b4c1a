// The globe map on the generated 100,000-person package, births and deaths on 2,000 places with
// coordinates:
// - rebuilding the pins and lines (median of 5);
// - the line geometry, built once per rebuild and uploaded once (time, vertices, bytes);
// - the CPU work of one frame: the camera step, picking under a pointer that rests on the globe,
//   the lines' clocks and their draw ranges (median and 99th percentile of 200 frames), with the
//   number of line vertices the GPU draws;
// - with a display: the whole frame drawn by the GL driver (llvmpipe under xvfb-run), median of 30;
// - an event-list keystroke: the filter of the searchable list for each prefix of a name.
#include "BenchSupport.h"

#include "MapChartCamera.h"
#include "MapChartInformationSheet.h"
#include "MapChartPin.h"
#include "MapChartSettings.h"
#include "MapChartView.h"
#include "GLEngineCamera.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "MapChartPane.h"
#include "panes/FunctionPaneContainerView.h"
#include "editing/ListSubViewSupport.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMatrix4x4>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using namespace BenchSupport;

class Settings : public MapChartSettings
{
public:
    QVariant settingForKey(const QString& key) const override { return values.value(key); }
    void setSetting(const QVariant& value, const QString& key) override { values.insert(key, value); }
    ManagedObjectContext* managedObjectContext() const override { return context; }

    QHash<QString, QVariant> values{
        {QStringLiteral("zoom"), 4.0},          {QStringLiteral("rotationX"), 220.0},
        {QStringLiteral("rotationY"), 270.0},   {QStringLiteral("showPlaces"), false},
        {QStringLiteral("showStars"), true},    {QStringLiteral("showLights"), false},
        {QStringLiteral("showConnectionLines"), 1}, {QStringLiteral("placeNameCount"), 30},
        {QStringLiteral("PinPrecision"), 1.0},  {QStringLiteral("minYear"), 1500},
        {QStringLiteral("maxYear"), 2100},      {QStringLiteral("onlyShowEventsInTimeFrame"), false}};
    ManagedObjectContext* context = nullptr;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// CPU time of this thread: under load the wall time also counts the waits for a core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of every thread (the software GL driver draws on several).
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (display)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    GLEngineView::setUpApplicationDefaults();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int persons = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    auto controller = generateAndReopenFamilyPackage(dir.path(), persons, 2000);
    QElapsedTimer timer;
    timer.start();
    addCoordinatePlacesToBirthsAndDeaths(*controller, 2000);
    std::printf("placed births and deaths on 2,000 places in %.1f s\n", seconds(timer));
    // Reopened, so that the records come from the store as in use.
    const QUrl url = controller->url();
    controller.reset();
    controller = std::make_unique<CoreDataPackageController>(url);
    check(!controller->open(), "reopen");
    ManagedObjectContext* context = controller->managedObjectContext();
    context->setUndoManager(nullptr);

    Settings settings;
    settings.context = context;
    MapChartPinSet pins;
    std::printf("load average before: %.2f\n", loadAverage());
    std::vector<double> rebuilds;
    std::vector<double> rebuildsCpu;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        const double cpu = threadCpuMs();
        pins.rebuild(context, settings);
        rebuilds.push_back(msSince(timer));
        rebuildsCpu.push_back(threadCpuMs() - cpu);
    }
    std::printf("rebuild: median %.1f ms wall, %.1f ms CPU (first %.1f ms wall, %.1f ms CPU), %lld pins, %lld lines\n",
                percentile(rebuilds, 0.5), percentile(rebuildsCpu, 0.5), rebuilds.front(), rebuildsCpu.front(),
                qlonglong(pins.pins().size()), qlonglong(pins.connections().size()));

    // One frame's CPU work at the default camera, the pointer resting in the middle of the globe.
    MapChartCamera camera;
    camera.currentRotationX = 220;
    camera.currentRotationY = 270;
    camera.currentDistance = 4;
    QMatrix4x4 projection;
    projection.perspective(45, 800.0f / 600.0f, 0.01f, 20);
    const std::array<int, 4> viewport{0, 0, 800, 600};
    MapChartInformationSheet sheet;
    timer.restart();
    double cpu = threadCpuMs();
    const MapChartLineGeometry geometry = pins.lineGeometry();
    std::printf("line geometry (once per rebuild): %.1f ms wall, %.1f ms CPU, %zu vertices, %.1f MB\n", msSince(timer),
                threadCpuMs() - cpu, geometry.vertices.size(),
                double(geometry.vertices.size() * sizeof(MapChartPinConnection::StaticVertex)) / 1e6);
    std::vector<int> firsts;
    std::vector<int> counts;
    std::vector<double> frames;
    std::vector<double> framesCpu;
    size_t vertexCount = 0;
    for (int frame = 0; frame < 200; ++frame) {
        timer.restart();
        cpu = threadCpuMs();
        camera.step(0.02f, 220, 270 + frame * 0.05f, 4);
        QMatrix4x4 modelView;
        modelView.translate(0, 0, -camera.currentDistance);
        modelView.rotate(camera.currentRotationX, 1, 0, 0);
        modelView.rotate(camera.currentRotationY, 0, 1, 0);
        const QVector3D centre = modelView.map(QVector3D());
        const auto pick = MapChartInformationSheet::objectAtCursorPosition(
            QPointF(400, 300), pins.pins(), {}, camera.currentDistance,
            [&](const GLEngineVertex& v) { return GLEngineProjection::project(v, modelView, projection, viewport); },
            [&](const GLEngineVertex& v) {
                const QVector3D eye = modelView.map(QVector3D(v.x, v.y, v.z));
                return QVector3D::dotProduct(eye - centre, -eye) > 0;
            });
        sheet.check(0.02f, pick);
        for (const auto& line : pins.connections())
            line->handle(0.02f);
        pins.visibleLineRanges(1, geometry, firsts, counts);
        vertexCount = 0;
        for (int count : counts)
            vertexCount += size_t(count);
        frames.push_back(msSince(timer));
        framesCpu.push_back(threadCpuMs() - cpu);
    }
    std::printf("frame CPU work (step, picking, line clocks and ranges): median %.2f ms wall, %.2f ms CPU, p99 %.2f ms wall, "
                "%.2f ms CPU, %zu line vertices drawn from the buffer\n",
                percentile(frames, 0.5), percentile(framesCpu, 0.5), percentile(frames, 0.99), percentile(framesCpu, 0.99),
                vertexCount);

    if (display) {
        MapChartView view;
        view.setSettings(&settings);
        view.resize(800, 600);
        view.rebuild();
        view.stopRendering();
        view.show();
        check(QTest::qWaitForWindowExposed(&view), "show the view");
        for (int i = 0; i < 300; ++i)
            view.handle(0.02f);
        std::vector<double> drawn;
        std::vector<double> drawnCpu;
        for (int i = 0; i < 31; ++i) {
            view.handle(0.02f);
            timer.restart();
            const double cpuBefore = processCpuMs();
            view.update();
            const QImage image = view.grabFramebuffer();
            if (i > 0) { // the first one uploads the textures and the lines
                drawn.push_back(msSince(timer));
                drawnCpu.push_back(processCpuMs() - cpuBefore);
            }
        }
        std::printf("whole frame drawn by the GL driver at 800 x 600: median %.1f ms wall, %.1f ms CPU (all threads), "
                    "p99 %.1f ms wall\n",
                    percentile(drawn, 0.5), percentile(drawnCpu, 0.5), percentile(drawn, 0.99));
    } else {
        std::printf("no display: the GL frame time is measured under xvfb-run\n");
    }

    // The event list as the pane has it: events with coordinates, oldest first, searched in their
    // folded descriptions for each prefix of a name.
    PreferenceSavingArrayController events;
    events.addColumn(QStringLiteral("objectDescription"), QString());
    events.setManagedObjectContext(context);
    events.setEntityName(QStringLiteral("Event"));
    events.setFetchPredicate(Predicate::predicateWithFormat(QStringLiteral("assignedPlace.coordinate != NULL")));
    events.setSortDescriptors({SortDescriptor(QStringLiteral("dateAsDate"), true)});
    timer.restart();
    events.fetch();
    std::printf("event list: %lld events fetched in %.1f ms\n", qlonglong(events.arrangedObjects().size()), msSince(timer));
    ListSubViewWordSearch search(&events, QStringLiteral("Event"), MapChartPane_EventList::eventSearchTexts(), nullptr);
    search.setMatchesWholeText(true);
    timer.restart();
    search.index()->build();
    std::printf("event-list search index (read in idle slices after opening): %.1f ms\n", msSince(timer));
    std::vector<double> keystrokes;
    std::vector<double> keystrokesCpu;
    const QString typed = QStringLiteral("town 17");
    for (int length = 1; length <= typed.size(); ++length) {
        timer.restart();
        cpu = threadCpuMs();
        search.setText(typed.left(length));
        keystrokes.push_back(msSince(timer));
        keystrokesCpu.push_back(threadCpuMs() - cpu);
    }
    std::printf("event-list keystroke: first %.1f ms, median %.1f ms wall, %.1f ms CPU, worst %.1f ms wall, %.1f ms CPU, "
                "%lld rows for \"%s\"\n",
                keystrokes.front(), percentile(keystrokes, 0.5), percentile(keystrokesCpu, 0.5), percentile(keystrokes, 1.0),
                percentile(keystrokesCpu, 1.0),
                qlonglong(events.arrangedObjects().size()), qPrintable(typed));
    // The same rows as the store's own search.
    PreferenceSavingArrayController reference;
    reference.setManagedObjectContext(context);
    reference.setEntityName(QStringLiteral("Event"));
    reference.setFetchPredicate(Predicate::predicateWithFormat(
        QStringLiteral("objectDescription CONTAINS[cd] %@ AND assignedPlace.coordinate != NULL"), {typed}));
    reference.fetch();
    check(reference.arrangedObjects().size() == events.arrangedObjects().size(), "the same rows as the store's search");
    std::printf("load average after: %.2f\n", loadAverage());
    return 0;
}
