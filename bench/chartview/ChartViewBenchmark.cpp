// The chart view at 1280 × 800 points, offscreen raster, on heap pedigrees (person i's parents are
// 2i + 1 and 2i + 2):
//  (a) person 0's ancestor chart over 10,000 persons at 14 generations (10,000 boxes): 300 drag steps
//      at zoom 1 and at the fitting zoom; each step is the mouse event plus a paint of the view;
//  (b) Ctrl + wheel from the fitting zoom to 1.0 in 40 steps, each with its paint;
//  (c) 100,000 persons, the ancestor pane with its defaults (1,023 boxes): 20 persons picked, from
//      the selection to the first painted frame of the window.
// Prints p50, p95 and the maximum in milliseconds.
#include "BenchSupport.h"

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"
#include "chartpanes/DiagramView.h"

#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"

#include "charts/AncestorDiagramGenerator.h"
#include "charts/BaseDiagramObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    // All three are taken from the samples themselves, in milliseconds, with no interpolation
    // between neighbours.
    double p50, p95, max;
};

// Takes the list by value because it sorts it; the caller's samples keep the order in which they
// were measured. At least one sample is needed, since the last element is read.
Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    // Nearest rank: adding 0.5 before the cut to size_t rounds to the closest index. With 300
    // samples p95 is index 284 (0.95 * 299 + 0.5 = 284.55); with 20 samples it is index 18, the
    // second largest.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void report(const char* what, const std::vector<double>& ms)
{
    const Figures f = figures(ms);
    std::printf("%-58s n=%3zu  p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, ms.size(), f.p50, f.p95, f.max);
    // Without the flush a line could sit in the buffer for the whole of the next measurement when
    // the output goes to a pipe.
    std::fflush(stdout);
}

// Renders synchronously into the caller's image, so a timer around this call covers the whole
// drawing without waiting for the event loop. The canvas is reused between frames to keep its
// allocation out of the figures.
void paint(QWidget& widget, QImage& canvas)
{
    QPainter painter(&canvas);
    widget.render(&painter);
}

double msSince(const QElapsedTimer& timer)
{
    // Nanoseconds keep the fraction of a millisecond, which elapsed() would cut off.
    return double(timer.nsecsElapsed()) / 1e6;
}

// 300 drag steps of 6 points across and 3 down, turning back at every 50th.
std::vector<double> dragSteps(DiagramView& view, QImage& canvas)
{
    std::vector<double> ms;
    QPointF at(640, 400);
    // The press comes before any timer starts; it only opens the drag that the moves continue.
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    for (int i = 0; i < 300; ++i) {
        // The pointer goes out for 50 steps and back for the next 50, from (640, 400) to (940,
        // 550) at the farthest, so it stays inside the 1280 x 800 view. Six such runs end where
        // they began, and the next pass can start from the same point.
        const double direction = (i / 50) % 2 == 0 ? 1.0 : -1.0;
        at += QPointF(6 * direction, 3 * direction);
        QElapsedTimer timer;
        timer.start();
        // As in Qt's own move events, no button caused the event, but the left one is listed as
        // held.
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        paint(view, canvas);
        ms.push_back(msSince(timer));
    }
    // The held buttons are given as they are after the event, hence none. The release ends this
    // drag, so that the next pass begins with a press of its own.
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    return ms;
}

// Zoom limits for the view under test. They match the limits chartView() passes when it asks for
// the fitting zoom; change both together.
class Bounds : public DiagramViewDelegateProtocol
{
public:
    std::optional<float> minimumZoomFactor() override { return 0.02f; }
    std::optional<float> maximumZoomFactor() override { return 2.0f; }
};

void chartView(const QString& folder)
{
    auto package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(folder + QStringLiteral("/pedigree10k.gnrpkg")));
    // open() hands back an error, so an empty result is success and is negated for check().
    BenchSupport::check(!package->open(), "open package");
    const QList<Person*> people = BenchSupport::generateHeapPedigree(package->managedObjectContext(), 10000);

    auto container = std::make_shared<DiagramObjectsContainer>();
    AncestorDiagramGenerator generator;
    generator.setPerson(people.first());
    // Fourteen generations have room for 2^14 - 1 = 16,383 persons, enough for all 10,000;
    // thirteen would stop at 8,191.
    generator.setGenerations(14);
    generator.setShowPartners(false);
    generator.setShowKinships(false);
    QElapsedTimer build;
    build.start();
    BenchSupport::check(!generator.buildDiagramInObjectsContainer(container.get()), "build the ancestor chart");
    container->centerAllObjects();
    // Counting the boxes by class name shows in the output whether the chart really has the size
    // the figures are meant for.
    int boxes = 0;
    for (const auto& object : container->objects())
        boxes += object->diagramClassName() == QLatin1String("AncestorDiagramBox") ? 1 : 0;
    // The build time is read here, so it also includes the centring and the short counting loop.
    std::printf("ancestor chart: %d boxes, %zu objects, built in %.0f ms\n", boxes, container->objects().size(), msSince(build));

    QWidget host;
    host.resize(1280, 800);
    // The host is the parent and deletes the view.
    auto* view = new DiagramView(QRectF(0, 0, 1280, 800), &host);
    Bounds bounds;
    view->setDelegate(&bounds);
    host.show();
    // Delivers the events of show() now, so that they do not fall into the first timed frame.
    QCoreApplication::processEvents();
    QImage canvas(QSize(1280, 800), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer first;
    // The first frame covers handing over the chart and setting the zoom as well as the painting.
    first.start();
    view->setObjectsContainer(container);
    view->setZoomFactor(1.0f, false);
    paint(*view, canvas);
    std::printf("first frame at zoom 1: %.1f ms\n", msSince(first));
    // One warm-up pass, so that layers drawn once are measured as a user meets them when panning back.
    (void)dragSteps(*view, canvas);
    report("(a) drag step at zoom 1 (event + paint)", dragSteps(*view, canvas));

    view->setZoomFactorToFitWithMaxZoomFactor(2.0f, 0.02f, 0);
    // The view works out the fitting zoom from the chart, so it is read back for the output and
    // for the wheel steps below.
    const float fit = view->zoomFactor();
    // Painted once outside the timer, so that the first drag step does not carry the cost of the
    // change of zoom.
    paint(*view, canvas);
    std::printf("fitting zoom %.4f\n", double(fit));
    report("(a) drag step at the fitting zoom (event + paint)", dragSteps(*view, canvas));

    std::vector<double> wheel;
    // Zoom to gain per wheel event. From a fitting zoom of 0.2 it is 0.8 / 40 = 0.02, which makes
    // an angle of 0.02 / 0.05 * 120 = 48.
    const double step = (1.0 - double(fit)) / 40.0;
    for (int i = 0; i < 40; ++i) {
        // A notch of 120 zooms by 0.05 with Ctrl.
        const QPoint angle(0, int(std::lround(step / 0.05 * 120.0)));
        const QPointF at(640, 400);
        QElapsedTimer timer;
        timer.start();
        // The pixel delta is left empty, so the angle alone carries the amount.
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &event);
        paint(*view, canvas);
        wheel.push_back(msSince(timer));
    }
    // The angle is rounded to a whole number, so the end can miss 1.0 slightly: from 0.03 the
    // angle is 58.2, sent as 58, and forty steps end near 0.997.
    std::printf("zoom after the wheel: %.3f\n", double(view->zoomFactor()));
    report("(b) Ctrl+wheel step from fit to 1.0 (event + paint)", wheel);
    // Takes the chart off the view while the delegate and the package still exist; bounds is
    // declared after host and so is destroyed before the view.
    view->setObjectsContainer(nullptr);
}

void paneSelection(const QString& folder)
{
    // Declared before the window and the controller, so it is destroyed after them and the persons
    // outlive the panes that show them.
    auto package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(folder + QStringLiteral("/pedigree100k.gnrpkg")));
    BenchSupport::check(!package->open(), "open package");
    QElapsedTimer generate;
    generate.start();
    const QList<Person*> people = BenchSupport::generateHeapPedigree(package->managedObjectContext(), 100000);
    std::printf("100,000-person pedigree generated in %.1f s\n", msSince(generate) / 1000.0);

    PathPaneContainerWindow window;
    PathPaneContainerController controller;
    window.resize(1280, 800);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    controller.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&controller);
    window.show();
    QCoreApplication::processEvents();
    auto description = FunctionPaneDescription::create(QStringLiteral("AncestorDiagramPane"), package->managedObjectContext());
    // The starting person travels in the description's attributes, so it has to be set before the
    // description is handed to the controller.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), people.first()->variant());
    controller.appendFunctionPaneWithFunctionPaneDescription(description);
    QCoreApplication::processEvents();
    // The cast gives null if another kind of pane is current; the check then ends the run before
    // the pane is used.
    auto* pane = dynamic_cast<BasePersonSelectDiagramFunctionPaneController*>(controller.currentPaneController());
    BenchSupport::check(pane != nullptr, "open the ancestor pane");
    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    // 37 and 60 share no factor, so the twenty picks (0, 37, 14, 51 and so on) are all different.
    // The highest possible index, 59, has its tenth generation of ancestors end at 61 * 1024 - 2 =
    // 62,462, still inside the 100,000 persons.
    for (int i = 0; i < 20; ++i) {
        // Persons with ten full generations above them.
        Person* person = people[(i * 37) % 60];
        QElapsedTimer timer;
        timer.start();
        // No events are processed between the selection and the paint, so the time holds just what
        // these two calls do themselves.
        pane->personListDidSelectPerson(person);
        paint(window, canvas);
        ms.push_back(msSince(timer));
    }
    size_t objects = pane->objectsContainer()->objects().size();
    std::printf("last chart: %zu objects\n", objects);
    report("(c) person picked to first painted frame (100,000 persons)", ms);
    // Flushes the panes and delivers the posted events while window, controller and package are
    // all still alive.
    controller.flushAllPanes();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // A platform chosen by the caller is respected. The variable has to be set before QApplication
    // is constructed, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    // Settings and temporary files are redirected before anything is written or registered, so
    // that the setBool() below lands in the benchmark's own folder and not in the user's settings.
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    Paths::setTemporaryRootForTesting(dir.path());
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("alwaysSizeToFitCharts"));
    AppRegistration::registerAll();
    chartView(dir.path());
    paneSelection(dir.path());
    return 0;
}
