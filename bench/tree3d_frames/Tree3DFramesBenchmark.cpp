// The 3D tree turning by key speed: a 1280 × 800 view over a laid-out tree of about 5,000 boxes and
// their tubes from the generated family package, 600 frames. Without a display it runs itself again
// under xvfb-run (OpenGL needs one; there it is Mesa's software renderer).
// Prints what each frame drew after culling (objects and triangle corners at the levels of detail
// drawn), and, in milliseconds, median and 99th percentile of:
// - the CPU work of a frame on the main thread: the frame step, culling, the pick and the draw
//   submission (with a software renderer this includes the driver's share on this thread);
// - the frame step and the pick alone (no GL);
// - over 200 more frames with the GL draw calls timed (every one, or every nth where reading the
//   thread's clock is slow): the thread's CPU time inside the draw
//   calls (where a software renderer transforms, lights and sets up the triangles) and the frame
//   CPU outside them, which is this program's own share (step, culling, pick, matrices, colours and
//   the driver's state calls); the clock reads' own cost is taken out;
// - the frame CPU over 200 frames with every mesh in full detail (level of detail off), for the
//   gain of the coarser meshes far away;
// - the frame CPU again over 200 frames with the figures' meshes gone (tubes only), which separates
//   the renderer's work on the figures' triangles from everything else;
// - the frame drawn until the GL work of the view is finished (median and p99);
// - the whole frame with the window's composition, as throughput: the wall time of all 600 frames
//   divided by 600. Composition runs in the window's own context and overlaps the next frame, so a
//   single frame cannot be timed alone; over many frames nothing can hide.
// It also draws one frame with the level of detail on and off, saves both pictures in
// test-artifacts/ (tree3d_frames_detail_on.png, tree3d_frames_detail_off.png) and counts the pixels
// that differ.
// With the argument --unshared the models draw every triangle's own corners instead of each
// distinct vertex once, and with --apart every object sets up and undoes its meshes' arrays itself
// instead of keeping a mesh bound from one object to the next, for comparison.
#include "BenchSupport.h"

#include "GLEngineGL.h"
#include "GLEngineMesh.h"
#include "GLEngineMeshData.h"
#include "VirtualTree_3DView.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QOpenGLFunctions_2_1>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

class Settings : public VirtualTree_3DViewSettings
{
public:
    int integerForKey(const QString& key) const override
    {
        if (key == QLatin1String("boxModel"))
            return boxModel;
        if (key == QLatin1String("personColor"))
            return 6;
        return 0;
    }
    double floatForKey(const QString& key) const override
    {
        if (key == QLatin1String("connectionsThickness"))
            return 100;
        return 0;
    }
    bool boolForKey(const QString&) const override { return false; }
    ManagedObjectContext* managedObjectContext() const override { return context; }
    ManagedObjectContext* context = nullptr;
    int boxModel = 3;
};

// Draws a frame when asked. A repaint of the widget may be put off until the window's last picture
// has been shown, and a frame left undrawn would count as a cheap one.
class FrameView : public VirtualTree_3DView
{
public:
    void drawFrameNow()
    {
        makeCurrent();
        paintGL();
        doneCurrent();
        update(); // the window shows it
    }
    // The frame as drawn (no step between two of these).
    QImage frameNow() { return grabFramebuffer(); }
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What one read of the thread's CPU clock costs, so that timing the draw calls does not count
// against the frame's own share.
double clockReadMs()
{
    const int reads = 20000;
    const double start = threadCpuMs();
    double sink = 0;
    for (int i = 0; i < reads; ++i)
        sink += threadCpuMs();
    return (threadCpuMs() - start - (sink < 0 ? 1 : 0)) / (reads + 1);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    bool unshared = false, apart = false;
    for (int i = 1; i < argc; ++i) {
        unshared = unshared || std::strcmp(argv[i], "--unshared") == 0;
        apart = apart || std::strcmp(argv[i], "--apart") == 0;
    }
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !std::getenv("GENORRA_BENCH_NO_XVFB")) {
        setenv("GENORRA_BENCH_NO_XVFB", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::fprintf(stderr, "tree3d_frames: no display and no xvfb-run\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    GLEngineView::setUpApplicationDefaults();
    GLEngineView::setFadesEnabled(false);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    std::unique_ptr<CoreDataPackageController> package =
        BenchSupport::generateAndReopenNetworkPackage(dir.path(), 5000, 20, BenchSupport::NetworkOptions{});
    Settings settings;
    settings.context = package->managedObjectContext();

    FrameView view;
    view.setSettings(&settings);
    view.setSharesIdenticalVertices(!unshared);
    view.setKeepsMeshesBound(!apart);
    view.setParentsDistance(8);
    view.setChildsDistance(10);
    view.resize(1280, 800);
    view.show();
    QEventLoop wait;
    QTimer::singleShot(2000, &wait, &QEventLoop::quit);
    wait.exec();
    view.frameTimer()->stopTimer();

    QElapsedTimer layout;
    layout.start();
    view.rebuild();
    bool done = false;
    view.setAlignmentNotifications({}, [&] { done = true; });
    view.revealAllTrees();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double layoutSeconds = BenchSupport::seconds(layout);
    qsizetype boxes = 0;
    for (const GLEngineMeshObjectPtr& object : view.meshObjects())
        boxes += dynamic_cast<VirtualTree_Person*>(object.get()) ? 1 : 0;
    // Everything in view once the boxes have arrived.
    view.setTargetDistance(300);
    for (int i = 0; i < 200; ++i)
        view.handle(0.05f);

    // Turning by key speed: the left arrow held for a while.
    for (int i = 0; i < 4; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(&view, &press);
    }
    view.setFocus();

    std::vector<double> cpu, stepAndPick, whole, drawnObjects, drawnCorners, insideDraws, outsideDraws;
    const QPointF centre(640, 400);
    const double clockRead = clockReadMs();
    // One draw call in so many is timed: reading the thread's clock is a system call (microseconds
    // on some virtual machines), and timing every call would weigh on the frame. Where a read is
    // cheap every call is timed.
    const int sampling = std::clamp(int(std::lround(clockRead / 0.00025)), 1, 16);
    auto runFrames = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            GLEngineDrawCallClock::resetThread();
            QElapsedTimer wall;
            wall.start();
            const double cpuStart = threadCpuMs();
            const double stepStart = threadCpuMs();
            view.handle(0.02f);
            (void)view.pickBoxAtPoint(centre);
            stepAndPick.push_back(threadCpuMs() - stepStart);
            view.drawFrameNow();
            const double frameCpu = threadCpuMs() - cpuStart;
            cpu.push_back(frameCpu);
            if (GLEngineDrawCallClock::isEnabled()) {
                // Each timed call took about one clock read too (half of each of its two), and stood
                // for `sampling` calls; all reads cost the frame two each.
                const double timed = double(GLEngineDrawCallClock::threadTimedDrawCalls());
                const double inside = std::max(
                    0.0, double(GLEngineDrawCallClock::threadNanoseconds()) / 1e6 - timed * sampling * clockRead);
                insideDraws.push_back(inside);
                outsideDraws.push_back(std::max(0.0, frameCpu - inside - 2 * timed * clockRead));
            }
            view.makeCurrent();
            if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
                gl->glFinish();
            view.doneCurrent();
            whole.push_back(double(wall.nsecsElapsed()) / 1e6);
            drawnObjects.push_back(double(view.lastDrawnCounts().objects));
            drawnCorners.push_back(double(view.lastDrawnCounts().corners));
            QCoreApplication::processEvents();
        }
    };
    QElapsedTimer all;
    all.start();
    runFrames(600);
    const double perFrame = double(all.nsecsElapsed()) / 1e6 / 600.0;
    const std::vector<double> allCpu = cpu, allCorners = drawnCorners, allStepAndPick = stepAndPick, allWhole = whole,
                              allObjects = drawnObjects;

    // What the renderer has to transform, light and fog each frame (culling aside): with a software
    // renderer that vertex work runs on this thread and is most of the frame's CPU.
    long long visible = 0, corners = 0, distinct = 0;
    for (const GLEngineMeshObjectPtr& object : view.meshObjects()) {
        if (!object->visible())
            continue;
        ++visible;
        for (const GLEngineMeshPtr& mesh : object->meshs())
            if (mesh->meshData()) {
                corners += mesh->meshData()->drawnVertexCount();
                distinct += mesh->meshData()->vertexCount();
            }
    }
    // Whose the frame CPU is: the same turning with the draw calls timed.
    cpu.clear();
    GLEngineDrawCallClock::setEnabled(true, sampling);
    runFrames(200);
    GLEngineDrawCallClock::setEnabled(false);
    const std::vector<double> timedCpu = cpu;

    // What the coarser meshes far away save: every mesh in full detail.
    cpu.clear();
    drawnCorners.clear();
    view.setDetailTolerance(0);
    runFrames(200);
    const std::vector<double> fullDetailCpu = cpu, fullDetailCorners = drawnCorners;

    // The same frame with and without the coarser meshes, as pictures.
    const QImage fullDetail = view.frameNow();
    view.setDetailTolerance(GLEngineMeshView::DefaultDetailTolerance);
    const QImage withLevels = view.frameNow();
    QDir().mkpath(QStringLiteral("test-artifacts"));
    const bool saved = fullDetail.save(QStringLiteral("test-artifacts/tree3d_frames_detail_off.png"))
        && withLevels.save(QStringLiteral("test-artifacts/tree3d_frames_detail_on.png"));
    long long differing = 0, differingMuch = 0, drawnPixels = 0;
    int worst = 0;
    if (fullDetail.size() == withLevels.size()) {
        for (int y = 0; y < fullDetail.height(); ++y) {
            const QColor background = fullDetail.pixelColor(0, y);
            for (int x = 0; x < fullDetail.width(); ++x) {
                const QColor a = fullDetail.pixelColor(x, y), b = withLevels.pixelColor(x, y);
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
                worst = std::max(worst, d);
                differing += d > 8 ? 1 : 0;
                differingMuch += d > 32 ? 1 : 0;
                drawnPixels += std::abs(a.red() - background.red()) + std::abs(a.green() - background.green())
                        + std::abs(a.blue() - background.blue())
                    > 30;
            }
        }
    }

    // Where the frame's CPU goes: the same turning with the figures' meshes gone (a model that does
    // not exist), so their draw calls and the renderer's work on their triangles are skipped while
    // everything else (tubes, step, culling, pick, each box's matrix and colour) stays.
    settings.boxModel = 6;
    view.resetObjectMeshs();
    cpu.clear();
    drawnCorners.clear();
    runFrames(200);
    const std::vector<double> withoutFiguresCpu = cpu, withoutFiguresCorners = drawnCorners;
    cpu = allCpu;
    drawnCorners = allCorners;
    stepAndPick = allStepAndPick;
    whole = allWhole;
    drawnObjects = allObjects;

    const QString renderer = [&] {
        view.makeCurrent();
        QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
        const QString name = gl ? QString::fromLatin1(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER))) : QString();
        view.doneCurrent();
        return name;
    }();
    std::printf("tree3d_frames: %lld person boxes, %lld objects, layout %.2f s, renderer %s\n", (long long)boxes,
                (long long)view.meshObjects().size(), layoutSeconds, qPrintable(renderer));
    std::printf("  scene (%s, %s): %lld visible objects, %lld triangle corners, %lld distinct vertices to transform "
                "and light (one draw call per mesh)\n",
                unshared ? "every triangle's own corners" : "shared vertices",
                apart ? "each object binds its meshes" : "meshes kept bound between objects", visible, corners, distinct);
    std::printf("  drawn per frame after culling (levels of detail within %.2f px): median %.0f objects and %.0f "
                "triangle corners, fewest %.0f and %.0f; in full detail median %.0f corners\n",
                double(GLEngineMeshView::DefaultDetailTolerance), percentile(drawnObjects, 0.5),
                percentile(drawnCorners, 0.5), percentile(drawnObjects, 0.0), percentile(drawnCorners, 0.0),
                percentile(fullDetailCorners, 0.5));
    std::printf("  frame CPU on the main thread (step, culling, pick, draw): median %.2f ms, p99 %.2f ms (target p99 4 ms)\n",
                percentile(cpu, 0.5), percentile(cpu, 0.99));
    std::printf("  frame step and pick alone: median %.2f ms, p99 %.2f ms\n", percentile(stepAndPick, 0.5),
                percentile(stepAndPick, 0.99));
    std::printf("  over 200 frames with one GL draw call in %d timed (frame CPU there median %.2f ms, p99 %.2f ms; "
                "a clock read %.2f us, taken out):\n",
                sampling, percentile(timedCpu, 0.5), percentile(timedCpu, 0.99), clockRead * 1e3);
    std::printf("    frame CPU inside the GL draw calls (the driver's vertex work): median %.2f ms, p99 %.2f ms\n",
                percentile(insideDraws, 0.5), percentile(insideDraws, 0.99));
    std::printf("    frame CPU outside the GL draw calls (ours: step, culling, pick, matrices, colours, state): "
                "median %.2f ms, p99 %.2f ms\n",
                percentile(outsideDraws, 0.5), percentile(outsideDraws, 0.99));
    std::printf("  frame CPU with every mesh in full detail (level of detail off): median %.2f ms, p99 %.2f ms\n",
                percentile(fullDetailCpu, 0.5), percentile(fullDetailCpu, 0.99));
    std::printf("  one frame with and without the level of detail (%s): %lld pixels differ by more than 8 of 255 and "
                "%lld by more than 32 (the frame has %lld drawn pixels); worst difference %d\n",
                saved ? "test-artifacts/tree3d_frames_detail_on.png and _off.png" : "pictures not saved", differing,
                differingMuch, drawnPixels, worst);
    std::printf("  frame CPU with the figures' draw calls skipped (tubes only, %.0f triangle corners): median %.2f ms, "
                "p99 %.2f ms; the rest of the frame CPU is the renderer's work on the figures' triangles\n",
                percentile(withoutFiguresCorners, 0.5), percentile(withoutFiguresCpu, 0.5),
                percentile(withoutFiguresCpu, 0.99));
    std::printf("  frame until the view's GL work finished: median %.2f ms, p99 %.2f ms\n", percentile(whole, 0.5),
                percentile(whole, 0.99));
    std::printf("  whole frame with the window's composition, over 600 frames: %.2f ms per frame, %.1f frames a second\n",
                perFrame, 1000.0 / perFrame);
    return 0;
}
