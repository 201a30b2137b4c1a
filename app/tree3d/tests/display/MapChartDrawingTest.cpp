// The globe as drawn, read back from GL, and the map pane: needs a display with OpenGL
// (xvfb-run gives Mesa's software renderer).
#include "MapChartPane.h"
#include "MapChartView.h"
#include "TestSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/UserDefaults.h"
#include "model/Coordinate.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"

#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The offscreen platform has no OpenGL widgets: under a display, use it. Before the application.
const bool platformChosen = [] {
    // Under another platform the variable is left alone and the drawing tests skip themselves.
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    GLEngineView::setUpApplicationDefaults();
    return true;
}();

// In a fixture the skip comes after SetUp() has run, and TearDown() still follows. Both therefore
// have to work without OpenGL too.
#define SKIP_WITHOUT_DISPLAY()                                   \
    if (QGuiApplication::platformName() != QLatin1String("xcb")) \
    GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)"

QString artifactsFolder()
{
    const QString folder = QDir::current().filePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(folder);
    return folder;
}

// Keeps the settings in memory for a view without a pane. The tests write into the values
// directly, which notifies nobody, so a change shows only because the view asks again while
// stepping or drawing.
class FakeSettings : public MapChartSettings
{
public:
    // A key that is not in the table gives an invalid QVariant, which converts to 0 or false.
    QVariant settingForKey(const QString& key) const override { return values.value(key); }
    void setSetting(const QVariant& value, const QString& key) override { values.insert(key, value); }
    ManagedObjectContext* managedObjectContext() const override { return context; }

    // The rotations are offset angles: 220 is latitude 40 plus 180, and 270 stands for longitude
    // 0. Tests that never call focusOn() rely on this starting view.
    QHash<QString, QVariant> values{
        {QStringLiteral("zoom"), 2.5},          {QStringLiteral("rotationX"), 220.0},
        {QStringLiteral("rotationY"), 270.0},   {QStringLiteral("showPlaces"), false},
        {QStringLiteral("showStars"), false},   {QStringLiteral("showLights"), false},
        {QStringLiteral("showConnectionLines"), 1}, {QStringLiteral("placeNameCount"), 30},
        {QStringLiteral("PinPrecision"), 1.0},  {QStringLiteral("minYear"), 1500},
        {QStringLiteral("maxYear"), 2100},      {QStringLiteral("onlyShowEventsInTimeFrame"), false}};
    // Not owned: it belongs to the fixture's package.
    ManagedObjectContext* context = nullptr;
};

// North-west red, north-east green, south-west blue, south-east yellow.
QImage quadrantMap()
{
    // One pixel is 0.9 degrees, so column 200 is the prime meridian and row 100 the equator. Four
    // plain colours make a mirrored, flipped or shifted map visible from single pixels.
    QImage map(400, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            map.setPixelColor(x, y, y < 100 ? (x < 200 ? Qt::red : Qt::green) : (x < 200 ? Qt::blue : Qt::yellow));
    return map;
}

enum class Quadrant { NorthWest, NorthEast, SouthWest, SouthEast, None };

Quadrant quadrantOf(const QColor& c)
{
    // The limit of 160 allows for shading and filtering. A dimmed yellow of (200, 190, 30) is
    // still SouthEast, while a blend at a border such as (128, 128, 0) matches nothing and gives
    // None, as do black and white.
    const bool r = c.red() > 160, g = c.green() > 160, b = c.blue() > 160;
    if (r && g && !b)
        return Quadrant::SouthEast;
    if (r && !g && !b)
        return Quadrant::NorthWest;
    if (!r && g && !b)
        return Quadrant::NorthEast;
    if (!r && !g && b)
        return Quadrant::SouthWest;
    return Quadrant::None;
}

// Drives a bare view with no pane around it. Time moves only when a test calls settle(), so
// pictures do not depend on how fast the machine is.
class MapChartDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Moves the preferences into the temporary folder before the package is opened, so a test
        // run neither reads nor changes the user's own.
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("map.gnrpkg"))));
        // False is the good result here: the context is taken from the package straight
        // afterwards.
        ASSERT_FALSE(m_package->open());
        settings.context = m_package->managedObjectContext();
    }

    // A view of the quadrant map, its timer stopped so that the test steps it.
    std::unique_ptr<MapChartView> makeView()
    {
        auto view = std::make_unique<MapChartView>();
        view->setGlobeImage(quadrantMap());
        // The view works on the fixture's settings object, so it must not outlive the fixture; the
        // tests hold it in a local pointer.
        view->setSettings(&settings);
        view->resize(400, 300);
        view->stopRendering();
        return view;
    }
    // Each step is 0.02 seconds of animation, so the default 300 steps pass 6 seconds without any
    // real waiting. Nothing is drawn here.
    static void settle(MapChartView& view, int steps = 300)
    {
        for (int i = 0; i < steps; ++i)
            view.handle(0.02f);
    }
    // Draws without moving the animation on. Two calls in a row show the same moment, which the
    // comparison of the two ways of drawing lines depends on.
    static QImage frame(MapChartView& view)
    {
        view.update();
        return view.grabFramebuffer();
    }

    // Members are destroyed from the last to the first, so the package is gone before its folder
    // is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    FakeSettings settings;
};

TEST_F(MapChartDrawingTest, TheGlobeFacesTheStoredRotation)
{
    SKIP_WITHOUT_DISPLAY();
    std::unique_ptr<MapChartView> view = makeView();
    // Counted before show(): handing over the image is enough to create the textures, with no
    // frame drawn yet.
    EXPECT_EQ(view->globeTextures().size(), 200u);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), TestSupport::HangGuardMs));
    // The camera flies in from 1000: far away nothing but black.
    QImage image = frame(*view);
    // No step has been taken yet, so this is the very start of the flight.
    EXPECT_EQ(quadrantOf(image.pixelColor(image.width() / 2, image.height() / 2)), Quadrant::None);

    // The points keep clear of the quadrant borders. Latitude 40, longitude 10 falls on column 200
    // + 10 / 0.9 = 211 and row 50 / 0.9 = 55 of the map, which is green.
    const struct
    {
        double latitude, longitude;
        Quadrant expected;
    } cases[] = {
        {40, 10, Quadrant::NorthEast},
        {40, -10, Quadrant::NorthWest},
        {-30, -100, Quadrant::SouthWest},
        {-30, 100, Quadrant::SouthEast},
    };
    for (const auto& c : cases) {
        // This only writes the target into the settings; the camera travels there during settle().
        // Each case starts where the one before ended, so the last one has to cross from 100 W to
        // 100 E in 300 steps.
        MapChartCamera::focusOn(settings, c.latitude, c.longitude);
        settle(*view);
        image = frame(*view);
        EXPECT_EQ(quadrantOf(image.pixelColor(image.width() / 2, image.height() / 2)), c.expected)
            << c.latitude << " " << c.longitude;
    }
    // The default camera (40 N, 0) looks at the line between the two northern quadrants.
    settings.values[QStringLiteral("rotationX")] = 220.0;
    // One more than the default 270 puts the centre at 1 E, so that the centre itself does not lie
    // on the border. Both rotations are set again because focusOn() changed them in the loop.
    settings.values[QStringLiteral("rotationY")] = 271.0;
    settle(*view);
    image = frame(*view);
    image.save(artifactsFolder() + QStringLiteral("/globe_quadrants.png"));
    // One degree of longitude is about 3 points there; lon 0 runs 3 points left of the centre.
    const qreal ratio = view->devicePixelRatioF();
    // Three points right of the centre is about 2 E, ten points left of it about 2 W, so the two
    // samples enclose the meridian closely.
    EXPECT_EQ(quadrantOf(image.pixelColor(image.width() / 2 + int(3 * ratio), image.height() / 2)), Quadrant::NorthEast);
    EXPECT_EQ(quadrantOf(image.pixelColor(image.width() / 2 - int(10 * ratio), image.height() / 2)), Quadrant::NorthWest);

    // Flat: the map lies in the plane, still with its quadrants in place.
    view->setIsFlatChart(true);
    // 500 steps, or 10 seconds of animation, leave time for the unrolling. The status moves
    // towards 1 in steps, hence a limit instead of an exact comparison.
    settle(*view, 500);
    image = frame(*view);
    image.save(artifactsFolder() + QStringLiteral("/globe_flat.png"));
    EXPECT_GT(view->camera().currentFlatChartStatus, 0.99f);
}

TEST_F(MapChartDrawingTest, PinsStarsSheetAndExport)
{
    SKIP_WITHOUT_DISPLAY();
    ManagedObjectContext* context = settings.context;
    auto* anna = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    anna->setFirstName(QStringLiteral("Anna"));
    anna->setLastName(QStringLiteral("Müller"));
    // The context owns what is created here; the plain pointers stay usable as long as the package
    // is open.
    const auto placeAt = [&](const QString& name, double latitude, double longitude) {
        Place* p = Place::createPlaceForPlaceName(name, QString(), QString(), context);
        Coordinate* c = p->createCoordinate();
        c->setLatitude(latitude);
        c->setLongitude(longitude);
        return p;
    };
    PersonEvent* birth = anna->createNewPersonEvent();
    birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    birth->setDate(QStringLiteral("12 MAR 1890"));
    birth->setAssignedPlace(placeAt(QStringLiteral("Bern"), 46.95, 7.45));
    PersonEvent* death = anna->createNewPersonEvent();
    death->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death")));
    death->setDate(QStringLiteral("1960"));
    death->setAssignedPlace(placeAt(QStringLiteral("Lyon"), 45.76, 4.84));
    // The new objects and their relations are processed before the view collects its pins from
    // them.
    context->processPendingChanges();

    std::unique_ptr<MapChartView> view = makeView();
    // On the quadrant map of makeView() a red pin could be mistaken for red ground; on black any
    // bright pixel comes from something drawn over the globe.
    QImage blackEarth(400, 200, QImage::Format_ARGB32);
    blackEarth.fill(Qt::black); // shows pins, lines and the sheet clearly
    view->setGlobeImage(blackEarth);
    // Called by hand, so that the pins can be counted before the view is ever shown.
    view->rebuild();
    ASSERT_EQ(view->pinSet().pins().size(), 2);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), TestSupport::HangGuardMs));
    view->focusOnEvent(birth);
    settle(*view);
    QImage image = frame(*view);
    const qreal ratio = view->devicePixelRatioF();
    // The focused pin sits at the centre; the other at its projected point.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    // Only red is checked for the focused pin; the other pin must be low in green as well, which
    // tells it from white.
    EXPECT_GT(centre.red(), 200);
    MapChartPin* lyon = view->pinSet().pinForEvent(death);
    ASSERT_TRUE(lyon);
    // Taken after settle(), because both the pin's position and its projection depend on where the
    // camera stands. The result is in points with y from the bottom, while image rows run from the
    // top: in a view 300 high, y 100 is row 200, or row 400 at ratio 2.
    const GLEngineVertex s = view->screenCoordinatesForVertex(lyon->position(view->currentDistance()));
    const QColor pin = image.pixelColor(int(s.x * ratio), int((view->height() - s.y) * ratio));
    EXPECT_GT(pin.red(), 200);
    EXPECT_LT(pin.green(), 120);

    // Hovering the pin brings the sheet; it stays inside the view.
    const QPointF over(s.x, view->height() - s.y);
    // Sent straight to the view instead of moving the real pointer. It carries no button, so it
    // counts as hovering and not as a drag; its position is in widget points with y downwards.
    QMouseEvent move(QEvent::MouseMove, over, view->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    // 0.6 seconds of animation, enough for the sheet to become fully opaque, as the exact alpha
    // below demands.
    settle(*view, 30);
    ASSERT_EQ(view->informationSheet().currentObject().get(), lyon);
    EXPECT_FLOAT_EQ(view->informationSheet().alpha(), 1.0f);
    image = frame(*view);
    image.save(artifactsFolder() + QStringLiteral("/globe_sheet@%1x.png").arg(ratio));
    EXPECT_TRUE(view->informationSheet().text()->toPlainText().contains(QStringLiteral("Anna Müller")));

    // Stars only when asked for: the top right corner (away from the sheet) is black without them.
    const auto litPixelsInCorner = [&](const QImage& picture) {
        // Counts pixels brighter than grey 40 in the last fifth of the width and first fifth of
        // the height: 80 by 60 pixels for a 400 by 300 image.
        int lit = 0;
        for (int y = 0; y < picture.height() / 5; ++y)
            for (int x = picture.width() * 4 / 5; x < picture.width(); ++x)
                lit += qGray(picture.pixel(x, y)) > 40 ? 1 : 0;
        return lit;
    };
    EXPECT_EQ(litPixelsInCorner(image), 0);
    settings.values[QStringLiteral("showStars")] = true;
    // Neither a step nor a rebuild comes between the setting and the frame, so the setting has to
    // be read while drawing.
    image = frame(*view);
    image.save(artifactsFolder() + QStringLiteral("/globe_stars@%1x.png").arg(ratio));
    EXPECT_GT(litPixelsInCorner(image), 0);

    // The export shows the textured globe.
    view->setGlobeImage(quadrantMap());
    MapChartCamera::focusOn(settings, 40, 10);
    settle(*view);
    // The size is in pixels whatever the ratio of the display, so the centre is (400, 300) on a
    // high-resolution screen too.
    const QImage exported = view->imageWithSize(800, 600);
    ASSERT_FALSE(exported.isNull());
    exported.save(artifactsFolder() + QStringLiteral("/globe_export.png"));
    EXPECT_EQ(quadrantOf(exported.pixelColor(400, 300)), Quadrant::NorthEast);
}

TEST_F(MapChartDrawingTest, LinesShowTheirYearColoursAndPulse)
{
    SKIP_WITHOUT_DISPLAY();
    ManagedObjectContext* context = settings.context;
    auto* anna = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    const auto eventAt = [&](const QString& date, double latitude, double longitude) {
        // The date doubles as the place name, which gives each event a place of its own.
        Place* p = Place::createPlaceForPlaceName(date, QString(), QString(), context);
        Coordinate* c = p->createCoordinate();
        c->setLatitude(latitude);
        c->setLongitude(longitude);
        PersonEvent* event = anna->createNewPersonEvent();
        event->setDate(date);
        event->setAssignedPlace(p);
    };
    // A long line across the view, green at the earlier end and orange-red at the later one.
    eventAt(QStringLiteral("1890"), 40, -20);
    // Both ends lie at 40 N, 20 degrees to either side of longitude 0. The default camera looks at
    // 40 N, 0, so the middle of the line comes to the centre without any focusing.
    eventAt(QStringLiteral("1960"), 40, 20);
    context->processPendingChanges();

    std::unique_ptr<MapChartView> view = makeView();
    QImage blackEarth(400, 200, QImage::Format_ARGB32);
    blackEarth.fill(Qt::black);
    view->setGlobeImage(blackEarth);
    view->rebuild();
    // Two located events of one person make two pins and a single connection.
    ASSERT_EQ(view->pinSet().connections().size(), 1);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), TestSupport::HangGuardMs));
    const qreal ratio = view->devicePixelRatioF();
    // A reference into the pin set, used again near the end of the test; a rebuild in between
    // could leave it dangling.
    const MapChartPinConnection& line = *view->pinSet().connections().front();
    // The buffer drawn by the shader gives the picture of the lines computed one by one, at two
    // moments of the pulse.
    const auto differingPixels = [](const QImage& a, const QImage& b) {
        // Reads both images at the same coordinates, so they must be of equal size. A pixel counts
        // once if any channel is off by more than 2, which lets rounding differences between
        // shader and CPU pass.
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                differing += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                                     || std::abs(qBlue(p) - qBlue(q)) > 2
                                 ? 1
                                 : 0;
            }
        return differing;
    };
    // The first round brings the camera to rest; the second adds 7 steps, or 0.14 seconds, so only
    // the pulse has moved on.
    for (int steps : {300, 7}) {
        settle(*view, steps);
        const QImage shaded = frame(*view);
        // Switched back right after the second frame, because the next round and the export below
        // are meant to draw from the buffer.
        view->setDrawsLinesFromBuffer(false);
        const QImage oneByOne = frame(*view);
        view->setDrawsLinesFromBuffer(true);
        shaded.save(artifactsFolder() + QStringLiteral("/globe_line@%1x.png").arg(ratio));
        EXPECT_EQ(differingPixels(shaded, oneByOne), 0) << "after " << steps << " steps";
        // The line is there: its middle, at the centre of the view, is lit.
        EXPECT_GT(qGray(shaded.pixel(shaded.width() / 2, shaded.height() / 2)), 40);
    }
    // The exported picture (another context sharing the view's) draws the buffer too.
    const QImage exported = view->imageWithSize(800, 600);
    ASSERT_FALSE(exported.isNull());
    EXPECT_GT(qGray(exported.pixel(400, 300)), 40);
    // Only lines at a selected or focused pin: none here.
    settings.values[QStringLiteral("showConnectionLines")] = 2;
    // With the value 2 a line needs a selected or focused pin at one end. No rebuild is called, so
    // the choice is made at drawing time.
    const QImage none = frame(*view);
    // The limit used below is 128 pixels at ratio 1 and 512 at ratio 2. Two pins 6 points wide
    // fill at most 72 pixels at ratio 1, which leaves room for smoothed edges but not for a line.
    int lit = 0;
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            lit += qGray(none.pixel(x, y)) > 40 ? 1 : 0;
    // The two pins (6 points wide) and nothing else.
    EXPECT_LT(lit, int(2 * 8 * 8 * ratio * ratio));
    // Focusing one end brings the line back and also turns the camera to that pin, so the view has
    // to settle again.
    view->focusOnPin(line.pin2());
    settle(*view);
    const QImage focused = frame(*view);
    focused.save(artifactsFolder() + QStringLiteral("/globe_line_focused@%1x.png").arg(ratio));
    lit = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            lit += qGray(focused.pixel(x, y)) > 40 ? 1 : 0;
    // The same limit from the other side: more light than the two pins can give must come from the
    // line.
    EXPECT_GT(lit, int(2 * 8 * 8 * ratio * ratio));
}

// ---- The pane ----

class MapChartPaneTest : public ::testing::Test
{
protected:
    // Once for the whole suite: openMap() asks for its pane by class name, so the classes have to
    // be registered before the first test.
    static void SetUpTestSuite() { AppRegistration::registerAll(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        // Without animation, floating widgets do not need extra waiting before a test can go on.
        d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
        // A fixed, roomy screen makes the placing of floating widgets independent of the real
        // display. The setting is static, so TearDown() takes it back.
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("map.gnrpkg"))));
        ASSERT_FALSE(m_package->open());
        m_window.resize(1100, 700);
        auto* central = new QWidget;
        m_window.setCentralWidget(central);
        // The controller puts its view into the central widget before the window is told about the
        // controller and shown.
        m_controller.addAsSubViewToContainerView(central);
        m_window.setPathPaneContainerController(&m_controller);
        m_window.show();
        settle();
    }
    // The order matters: the panes go first, the event loop then lets pending deletions run, and
    // closed floating widgets are released. Only after that does the package close, since panes
    // and widgets may still point at its objects.
    void TearDown() override
    {
        m_controller.flushAllPanes();
        settle();
        BaseFloatingWidget::releaseClosedWidgets();
        BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
        m_package.reset();
    }
    // Runs the real event loop for at least 50 milliseconds, so that posted events, layouts and
    // short timers get through. Unlike the settle() of the drawing fixture it does not step the
    // globe by hand.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Creates one person with one birth. The place is named after the family, so "Berg" gives
    // "Bergstadt" and different surnames give different places. A latitude of NaN leaves the place
    // without a coordinate; longitude is then ignored.
    PersonEvent* eventOf(const QString& first, const QString& last, const QString& date, double latitude, double longitude)
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        p->setLastName(last);
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
        e->setDate(date);
        Place* place = Place::createPlaceForPlaceName(last + QStringLiteral("stadt"), QString(), QString(), context());
        if (!std::isnan(latitude)) {
            Coordinate* c = place->createCoordinate();
            c->setLatitude(latitude);
            c->setLongitude(longitude);
        }
        e->setAssignedPlace(place);
        return e;
    }
    // Processes the pending changes first, so events made before the call are there when the pane
    // opens. The result is null if the current pane is of another class, which is why the tests
    // assert on it.
    MapChartPane* openMap()
    {
        context()->processPendingChanges();
        m_controller.appendFunctionPaneWithFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("MapChartPane"), context()));
        settle();
        return dynamic_cast<MapChartPane*>(m_controller.currentPaneController());
    }
    // Reads the arranged objects, that is, the events after searching and sorting, in the order of
    // the table.
    QStringList rows(MapChartPane_EventList* list) const
    {
        QStringList names;
        for (const QVariant& object : list->eventsController()->arrangedObjects())
            names.append(dynamic_cast<BaseObject*>(ManagedObject::fromVariant(object))->objectDescription());
        return names;
    }

    // Destruction runs backwards: the controller goes before the window that shows its view, and
    // the temporary folder goes last.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

TEST_F(MapChartPaneTest, SliderSettingsAndRebuilds)
{
    SKIP_WITHOUT_DISPLAY();
    // The year 1890 is the one the time frame below first shuts out and then lets in again.
    eventOf(QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("1890"), 46.95, 7.45);
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    MapChartView* view = pane->mapChartView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pane->eventList());
    EXPECT_EQ(view->pinSet().pins().size(), 1);
    QSlider* slider = pane->zoomSlider();
    ASSERT_TRUE(slider);
    // Zoom 4 puts the slider at 2.03.
    EXPECT_EQ(slider->value(), 203);
    // The slider runs against the zoom: its value is 100 × (6.03 - zoom), so zoom 4 gives 203. The
    // minimum is therefore the farthest view, 6.03, and the maximum the closest, 1.03.
    slider->setValue(slider->minimum());
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 6.03, 1e-9);
    slider->setValue(slider->maximum());
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 1.03, 1e-9);
    // The other direction: a changed setting moves the slider, and the value is stored under the
    // key with the pane's prefix.
    pane->setValue(4.0, QStringLiteral("zoom"));
    EXPECT_EQ(slider->value(), 203);
    EXPECT_EQ(UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("MapChartPaneV2_zoom")), 4.0);

    // The time frame rebuilds the map at once and shades the rows the map leaves out.
    const int rebuilds = view->rebuildCount();
    pane->setValue(true, QStringLiteral("onlyShowEventsInTimeFrame"));
    pane->setValue(1880, QStringLiteral("maxYear"));
    // Two settings changed, so two rebuilds, both done by the time setValue() returns. With 1880
    // as the last year the event of 1890 loses its pin, but its row stays in the list, shaded.
    EXPECT_EQ(view->rebuildCount(), rebuilds + 2);
    EXPECT_TRUE(view->pinSet().pins().isEmpty());
    EXPECT_TRUE(pane->eventList()->eventsTableView()->isRowShaded(0));
    pane->setValue(1900, QStringLiteral("maxYear"));
    EXPECT_EQ(view->pinSet().pins().size(), 1);
    EXPECT_FALSE(pane->eventList()->eventsTableView()->isRowShaded(0));

    // The keyboard turns and zooms the globe.
    view->setFocus();
    // Taken before the key press, as only the direction of the turn is checked: Right lowers
    // rotationY, and Plus lowers the zoom, which means closer.
    const double rotationY = pane->valueForKey(QStringLiteral("rotationY")).toDouble();
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_LT(pane->valueForKey(QStringLiteral("rotationY")).toDouble(), rotationY);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_LT(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 4.0);
    // The slider holds whole numbers, so the expected value goes through the pane's own
    // conversion.
    EXPECT_EQ(slider->value(), MapChartPane::sliderValueForZoom(pane->valueForKey(QStringLiteral("zoom")).toDouble()));

    // The flat switch follows the setting; the view starts as a globe.
    EXPECT_FALSE(view->isFlatChart());
    pane->setValue(true, QStringLiteral("isFlatChart"));
    EXPECT_TRUE(view->isFlatChart());
    // The picture is saved for looking at; nothing is checked on it.
    QImage shot = m_window.grab().toImage();
    shot.save(artifactsFolder() + QStringLiteral("/map_pane.png"));
}

TEST_F(MapChartPaneTest, LocatedEventsShowTheirMarkersOnTheGlobeAndTheUprightFlatMap)
{
    SKIP_WITHOUT_DISPLAY();
    // Bern becomes the centre of the view; Berlin, to its north-east, shows whether the directions
    // are right.
    PersonEvent* bern = eventOf(QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("1890"), 46.95, 7.45);
    PersonEvent* berlin = eventOf(QStringLiteral("Ben"), QStringLiteral("Brandt"), QStringLiteral("1900"), 52.5, 13.4);
    // The window comes up only after the pane is in place: the sub-views are made once it shows.
    m_window.hide();
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window, TestSupport::HangGuardMs));
    settle();
    MapChartView* view = pane->mapChartView();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->pinSet().pins().size(), 2);
    view->stopRendering(); // stepped here, frame by frame
    QImage black(400, 200, QImage::Format_ARGB32);
    black.fill(Qt::black);
    // Black ground again, so that the pins are the bright spots until the quadrant map is set
    // further down.
    view->setGlobeImage(black);
    const qreal ratio = view->devicePixelRatioF();
    // Hides the fixture's settle() from here on: this one steps the globe and does not run the
    // event loop.
    const auto settle = [view](int steps) {
        for (int i = 0; i < steps; ++i)
            view->handle(0.02f);
    };
    const auto frame = [view] {
        view->update();
        return view->grabFramebuffer();
    };
    // Red must be high and clearly above blue, which rules out white and grey: 255 is not above
    // 255 + 60. Green is left open, so orange passes too.
    const auto isPin = [](const QColor& c) { return c.red() > 200 && c.red() > c.blue() + 60; };
    // The position is asked for with the whole camera and not just its distance, because the pin
    // moves as the globe turns into the flat map.
    const auto pinPixel = [&](const QImage& image, MapChartPin* pin) {
        const GLEngineVertex s = view->screenCoordinatesForVertex(pin->position(view->camera()));
        return image.pixelColor(int(s.x * ratio), int((view->height() - s.y) * ratio));
    };

    // Choosing the event turns the globe to its marker, in the middle of the view; the other shows too.
    PreferenceSavingArrayController* events = pane->eventList()->eventsController();
    // The selection goes through the list's controller, the way a user's choice does, and not to
    // the view directly.
    events->setSelectedObjects({bern->variant()});
    settle(300);
    QImage image = frame();
    image.save(artifactsFolder() + QStringLiteral("/map_pane_globe_pins@%1x.png").arg(ratio));
    EXPECT_TRUE(isPin(image.pixelColor(image.width() / 2, image.height() / 2)));
    // The plain pointer is used again after the switch to the flat map, so the test relies on the
    // switch keeping the existing pins.
    MapChartPin* berlinPin = view->pinSet().pinForEvent(berlin);
    ASSERT_TRUE(berlinPin);
    EXPECT_TRUE(isPin(pinPixel(image, berlinPin)));

    // The flat map stands upright: north up, east to the right, the markers on it.
    QTest::mouseClick(pane->flatChartSegmentedControl()->button(1), Qt::LeftButton);
    // 600 steps, 12 seconds of animation. The limit of 0.999 is strict because single pins are
    // looked up on the flat map next.
    settle(600);
    ASSERT_GT(view->camera().currentFlatChartStatus, 0.999f);
    image = frame();
    image.save(artifactsFolder() + QStringLiteral("/map_pane_flat_pins@%1x.png").arg(ratio));
    EXPECT_TRUE(isPin(image.pixelColor(image.width() / 2, image.height() / 2)));
    EXPECT_TRUE(isPin(pinPixel(image, berlinPin)));
    // Berlin lies north-east of Bern: up and to the right.
    const GLEngineVertex b = view->screenCoordinatesForVertex(berlinPin->position(view->camera()));
    // Five points of margin, so that a rounding difference cannot pass for a direction.
    EXPECT_GT(b.x, view->width() / 2.0 + 5);
    EXPECT_GT(b.y, view->height() / 2.0 + 5); // y from the bottom

    // The whole map from far away: its quadrants where they belong.
    view->setGlobeImage(quadrantMap());
    // The slider's minimum is zoom 6.03, the farthest, where all four quadrants come into view.
    pane->zoomSlider()->setValue(pane->zoomSlider()->minimum());
    settle(300);
    image = frame();
    image.save(artifactsFolder() + QStringLiteral("/map_pane_flat_world@%1x.png").arg(ratio));
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    // The centre is still Bern at 7.45 E, so the meridian runs a little to the left of it; 60
    // points to either side reach clearly past it.
    const int dx = int(60 * ratio);
    // North of the centre (47 N) and on either side of the meridian just west of it.
    EXPECT_EQ(quadrantOf(image.pixelColor(cx - dx, cy - int(20 * ratio))), Quadrant::NorthWest);
    EXPECT_EQ(quadrantOf(image.pixelColor(cx + dx, cy - int(20 * ratio))), Quadrant::NorthEast);
    // surfacePoint() takes the longitude first, unlike focusOn(). The southern points are
    // projected and not guessed from the centre, because the equator lies some way below it.
    const GLEngineVertex southWest = view->screenCoordinatesForVertex(view->camera().surfacePoint(-60, -40, view->currentDistance()));
    const GLEngineVertex southEast = view->screenCoordinatesForVertex(view->camera().surfacePoint(60, -40, view->currentDistance()));
    // y counts from the bottom, so less than half the height means the lower part of the view.
    // This fails if the map is upside down.
    EXPECT_LT(southWest.y, view->height() / 2.0);
    EXPECT_EQ(quadrantOf(image.pixelColor(int(southWest.x * ratio), int((view->height() - southWest.y) * ratio))), Quadrant::SouthWest);
    EXPECT_EQ(quadrantOf(image.pixelColor(int(southEast.x * ratio), int((view->height() - southEast.y) * ratio))), Quadrant::SouthEast);
}

TEST_F(MapChartPaneTest, BothZoomButtonsZoom)
{
    SKIP_WITHOUT_DISPLAY();
    eventOf(QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("1890"), 46.95, 7.45);
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    QToolButton* in = pane->zoomInButton();
    QToolButton* out = pane->zoomOutButton();
    ASSERT_TRUE(in && out);
    EXPECT_TRUE(in->isVisible() && out->isVisible());
    // A text that still begins with an underscore would be a key like _PersonEvent_Birth instead
    // of words for the user.
    EXPECT_FALSE(in->toolTip().startsWith(QLatin1Char('_')));
    const double start = pane->valueForKey(QStringLiteral("zoom")).toDouble();
    QTest::mouseClick(in, Qt::LeftButton);
    const double closer = pane->valueForKey(QStringLiteral("zoom")).toDouble();
    EXPECT_LT(closer, start);
    // Besides the setting, the slider has to follow a click on a button.
    EXPECT_EQ(pane->zoomSlider()->value(), MapChartPane::sliderValueForZoom(closer));
    QTest::mouseClick(out, Qt::LeftButton);
    // The first click out undoes the click in; the second has to go beyond the starting zoom.
    QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_GT(pane->valueForKey(QStringLiteral("zoom")).toDouble(), start);
    // At the ends the buttons stop: never past the farthest or the closest zoom.
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(out, Qt::LeftButton);
    // 40 clicks are more than the range needs, so the surplus ones must leave the zoom at the end
    // value, the same one the slider's minimum gives.
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 6.03, 1e-9);
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(in, Qt::LeftButton);
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 1.03, 1e-9);
}

TEST_F(MapChartPaneTest, FlatSwitchShowsWhatTheViewShows)
{
    SKIP_WITHOUT_DISPLAY();
    // A flat map stored from an earlier session: the view still opens as a globe.
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("MapChartPaneV2_isFlatChart"));
    // Follows the stored value above, which has to be in the defaults before openMap() creates the
    // pane.
    eventOf(QStringLiteral("Anna"), QStringLiteral("Berg"), QStringLiteral("1890"), 46.95, 7.45);
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    MapChartView* view = pane->mapChartView();
    ASSERT_TRUE(view);
    QButtonGroup* control = pane->flatChartSegmentedControl();
    ASSERT_TRUE(control);
    ASSERT_EQ(control->buttons().size(), 2);
    EXPECT_FALSE(view->isFlatChart());
    // Button 0 is the globe and button 1 the flat map. The switch has to agree with the view here,
    // not with the stored 1.
    EXPECT_EQ(control->checkedId(), 0);
    EXPECT_FALSE(control->button(0)->text().startsWith(QLatin1Char('_')));
    EXPECT_FALSE(control->button(1)->text().startsWith(QLatin1Char('_')));
    EXPECT_TRUE(control->button(1)->isVisible());

    // Choosing the flat map reaches the view although the stored value does not change.
    QTest::mouseClick(control->button(1), Qt::LeftButton);
    // The stored value is already 1, so a view that listened only for changes of the setting would
    // stay a globe.
    EXPECT_TRUE(view->isFlatChart());
    EXPECT_EQ(control->checkedId(), 1);
    EXPECT_TRUE(pane->valueForKey(QStringLiteral("isFlatChart")).toBool());

    QTest::mouseClick(control->button(0), Qt::LeftButton);
    EXPECT_FALSE(view->isFlatChart());
    EXPECT_FALSE(pane->valueForKey(QStringLiteral("isFlatChart")).toBool());
    // Back on the globe the setting does change, and it reaches the stored defaults.
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("MapChartPaneV2_isFlatChart")), 0);

    // A change of the setting from elsewhere moves the switch with the view.
    pane->setValue(true, QStringLiteral("isFlatChart"));
    EXPECT_TRUE(view->isFlatChart());
    EXPECT_EQ(control->checkedId(), 1);
}

TEST_F(MapChartPaneTest, SearchSelectAndEdit)
{
    SKIP_WITHOUT_DISPLAY();
    eventOf(QStringLiteral("Anna"), QStringLiteral("Müller"), QStringLiteral("1890"), 46.95, 7.45);
    PersonEvent* ben = eventOf(QStringLiteral("Ben"), QStringLiteral("Schmidt"), QStringLiteral("1900"), 52.5, 13.4);
    // The per cent sign and the quotes have a meaning in search patterns and quoted strings, so
    // this name shows that the text is taken literally.
    eventOf(QStringLiteral("Cora"), QStringLiteral("100% \"Wahr\""), QStringLiteral("1910"), 48.1, 11.6);
    // Has coordinates and is listed; only the time frame set further down takes its pin away.
    PersonEvent* pinless = eventOf(QStringLiteral("Dora"), QStringLiteral("Ohne"), QStringLiteral("1920"), 10, 10);
    // NaN gives a place without a coordinate, so of the five events four are listed.
    eventOf(QStringLiteral("Emil"), QStringLiteral("Nirgends"), QStringLiteral("1930"), std::nan(""), 0);
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    MapChartPane_EventList* list = pane->eventList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->searchField());
    // Only events with coordinates, oldest first.
    ASSERT_EQ(rows(list).size(), 4);
    EXPECT_TRUE(rows(list).first().contains(QStringLiteral("Müller")));

    // Lower case and without the umlaut, the text must still find "Müller".
    list->searchField()->setText(QStringLiteral("muller"));
    EXPECT_EQ(rows(list).size(), 1);
    list->searchField()->setText(QStringLiteral("100% \"w"));
    ASSERT_EQ(rows(list).size(), 1);
    EXPECT_TRUE(rows(list).first().contains(QStringLiteral("Cora")));
    // As a wildcard the sign would match all four rows; as a plain character it finds only Cora's.
    list->searchField()->setText(QStringLiteral("%"));
    EXPECT_EQ(rows(list).size(), 1);
    // The text is one phrase, blanks included: the same words in another order are not found.
    list->searchField()->setText(QStringLiteral("anna muller"));
    EXPECT_EQ(rows(list).size(), 1);
    list->searchField()->setText(QStringLiteral("muller anna"));
    EXPECT_EQ(rows(list).size(), 0);
    // A renamed person is found under the new name.
    ASSERT_TRUE(context()->save());
    // Saved just before, so the rename is a change to a stored person and not part of a new one.
    // The search must see the new name without the pane being opened again.
    ben->person()->setLastName(QStringLiteral("Schmitz"));
    context()->processPendingChanges();
    list->searchField()->setText(QStringLiteral("schmitz"));
    EXPECT_EQ(rows(list).size(), 1);
    // Empty text lifts the filter: four rows again, still without the event that has no
    // coordinate.
    list->searchField()->setText(QString());
    EXPECT_EQ(rows(list).size(), 4);

    // Choosing an event turns the globe to its pin; one the map left out leaves the camera still.
    MapChartView* view = pane->mapChartView();
    PreferenceSavingArrayController* events = list->eventsController();
    // Row 1 is the second oldest event, Ben's of 1900 at latitude 52.5, so rotationX becomes 52.5
    // + 180 = 232.5. Choosing it also brings the zoom to 1.5.
    events->setSelectionIndexes({1});
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("rotationX")).toDouble(), 52.5 + 180, 1e-3);
    EXPECT_NEAR(pane->valueForKey(QStringLiteral("zoom")).toDouble(), 1.5, 1e-9);
    EXPECT_TRUE(view->currentFocusedPin());
    EXPECT_TRUE(list->editButton()->isEnabled());
    pane->setValue(true, QStringLiteral("onlyShowEventsInTimeFrame"));
    // 1915 keeps Ben's event of 1900 and shuts out Dora's of 1920, which stays in the list without
    // a pin.
    pane->setValue(1915, QStringLiteral("maxYear"));
    const double rotationX = pane->valueForKey(QStringLiteral("rotationX")).toDouble();
    events->setSelectedObjects({pinless->variant()});
    // Compared exactly and not with a tolerance: without a pin to turn to, the setting must not be
    // written at all.
    EXPECT_EQ(pane->valueForKey(QStringLiteral("rotationX")).toDouble(), rotationX);

    // A double click opens the event's edit pane.
    QTableView* table = list->eventsTableView();
    // The row is looked up, so the test does not depend on the sort order. The cell's rectangle is
    // in viewport coordinates, hence the click goes to the viewport and not to the table.
    const int row = events->rowOfObject(pinless->variant());
    const QRect cell = table->visualRect(events->index(row, 1));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    ASSERT_TRUE(m_controller.currentPaneController());
    EXPECT_NE(m_controller.currentPaneController(), pane);
    // The class is compared by name through the meta object, so the edit pane's header is not
    // needed here.
    EXPECT_EQ(QString::fromLatin1(m_controller.currentPaneController()->metaObject()->className()),
              QStringLiteral("EditPersonEventPane"));
}

TEST_F(MapChartPaneTest, LongDescriptionsMakeTallerRows)
{
    SKIP_WITHOUT_DISPLAY();
    eventOf(QStringLiteral("Anna Maria Theresia Walburga Amalia Christina"),
            QStringLiteral("von Habsburg-Lothringen zu Österreich und Ungarn"), QStringLiteral("1890"), 48.2, 16.37);
    eventOf(QStringLiteral("Ben"), QStringLiteral("Berg"), QStringLiteral("1900"), 52.5, 13.4);
    MapChartPane* pane = openMap();
    ASSERT_TRUE(pane);
    MapChartPane_EventTableView* table = pane->eventList()->eventsTableView();
    ASSERT_TRUE(table);
    // Row heights are measured only after the event loop has run and the table has its final
    // column widths.
    settle();
    const int tall = table->rowHeight(0);
    EXPECT_GT(tall, table->rowHeight(1));
    EXPECT_GE(table->rowHeight(1), 16);
    // At 2000 pixels the long description fits on fewer lines, so the row must shrink again. This
    // shows that heights follow the column width and are not fixed when the table is filled.
    table->horizontalHeader()->resizeSection(1, 2000);
    settle();
    EXPECT_LT(table->rowHeight(0), tall);
}

} // namespace
