// The world map: its geometry (projection, zoom limits, fitting, clamping), the help text, the pins
// following their places, bubbles in the person pane and none in the place pane, and a golden image.
#include "EditingTestSupport.h"

#include "editing/EditPersonPane.h"
#include "editing/EditPlacePane.h"
#include "editing/SharedSubView_Map.h"
#include "editing/SharedSubView_MapView.h"
#include "editing/SharedSubView_MapViewPin.h"

#include "panes/BubbleLayer.h"
#include "panes/ButtonLayer.h"
#include "panes/TextLayers.h"

#include "layers/AnimationClock.h"
#include "model/Coordinate.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Event type numbers, handed to event() as its second argument.
constexpr int kBirth = 5;
constexpr int kDeath = 6;

class MapTest : public EditingTest
{
protected:
    // Layer values read right after a call are then already the final ones, so most tests need no
    // clock. The test of the falling pin turns this off again for itself.
    void SetUp() override
    {
        EditingTest::SetUp();
        AnimationClock::setAnimationsFinishInstantly(true);
    }
    // The clock settings are static and would leak into the next test. The view is destroyed
    // before the base class tears down, because as a member it would otherwise live on until the
    // fixture's destructor, after the places it shows were taken care of.
    void TearDown() override
    {
        AnimationClock::setAnimationsFinishInstantly(false);
        AnimationClock::setUsesManualTime(false);
        view.reset();
        EditingTest::TearDown();
    }
    Place* placeAt(const QString& name, double latitude, double longitude)
    {
        Place* p = place(name);
        Coordinate* c = p->createCoordinate();
        c->setLatitude(latitude);
        c->setLongitude(longitude);
        return p;
    }
    // The fixture owns the view. A second call in the same test destroys the previous view, and
    // with it the pins and layers obtained from it.
    SharedSubView_MapView* makeView(int width = 800, int height = 600)
    {
        view = std::make_unique<SharedSubView_MapView>();
        view->resize(width, height);
        return view.get();
    }
    // Where a map point shows in the view (y up).
    QPointF inView(const QPointF& mapPoint) const
    {
        return view->rootLayer()->convertPointFromLayer(mapPoint, view->mapTiledLayer());
    }
    int shownPins() const
    {
        int n = 0;
        // Places without a usable coordinate still have an entry in placePins(), only a hidden
        // one, so the size of that list is not the number of pins on the map.
        for (const auto& pin : view->placePins())
            n += pin->hidden() ? 0 : 1;
        return n;
    }

    std::unique_ptr<SharedSubView_MapView> view;
};

TEST_F(MapTest, ProjectionZoomLimitsAndTheViewTransform)
{
    // The map is 5120 by 2560 points with its origin at the south-west corner: x = 2560 +
    // longitude / 360 * 5120 and y = 1280 + latitude / 180 * 2560. For (-45, -90) that gives x =
    // 2560 - 1280 = 1280 and y = 1280 - 640 = 640. The last case rounds its quotients to float
    // before scaling, as a double quotient would differ in the low digits.
    const struct
    {
        double latitude, longitude;
        QPointF expected;
    } cases[] = {{0, 0, {2560, 1280}}, {90, 180, {5120, 2560}}, {-90, -180, {0, 0}}, {-45, -90, {1280, 640}},
                 {48.137, 11.575, {2560 + double(float(11.575 / 360.0)) * 5120, 1280 + double(float(48.137 / 180.0)) * 2560}}};
    for (const auto& c : cases)
        EXPECT_EQ(SharedSubView_MapView::pointOnMapForLatitude(c.latitude, c.longitude), c.expected)
            << c.latitude << " " << c.longitude;

    makeView();
    view->showPlaces({placeAt(QStringLiteral("Munich"), 48.137, 11.575)});
    // A map point p shows at V/2 + s·(p − focus).
    view->setScale(1.5f);
    view->setFocusedPoint(QPointF(2700, 1900));
    // This point lies 50 right of and 50 above the focus, so at scale 1.5 it shows 75 off the
    // centre (400, 300), at (475, 375).
    const QPointF p(2750, 1950);
    const QPointF shown = inView(p);
    EXPECT_NEAR(shown.x(), 400 + 1.5 * 50, 1e-6);
    EXPECT_NEAR(shown.y(), 300 + 1.5 * 50, 1e-6);

    // A full button step would go past the upper limit, so the scale stops at exactly 2 and a
    // further click changes nothing.
    view->setScale(1.9f);
    view->zoomInButtonClicked();
    EXPECT_FLOAT_EQ(view->scale(), 2.0f);
    view->zoomInButtonClicked();
    EXPECT_FLOAT_EQ(view->scale(), 2.0f);
    view->setScale(0.05f);
    EXPECT_GE(view->scale(), 0.1f);
    // The map always covers the view: 600 high needs at least 600/2560.
    EXPECT_FLOAT_EQ(view->scale(), float(600.0 / 2560.0));
    // Scrolling adds 0.01 to the scale per unit, here from 0.234375 to 0.334375.
    view->scrollBy(10);
    EXPECT_NEAR(view->scale(), 600.0 / 2560.0 + 0.1, 1e-6);

    // Wider than 10240 points: the scale stays above 2 so that the map still covers the view.
    makeView(10300, 600);
    view->showPlaces({placeAt(QStringLiteral("Quito"), -0.18, -78.47)});
    // 10300 / 5120 is about 2.012. Covering the view takes precedence over the limit of 2, so the
    // request for 3 ends there.
    view->setScale(3.0f);
    EXPECT_FLOAT_EQ(view->scale(), float(10300.0 / 5120.0));
}

TEST_F(MapTest, FittingOnePinTwoPinsAndTheEdges)
{
    makeView();
    Place* munich = placeAt(QStringLiteral("Munich"), 48.137, 11.575);
    view->showPlaces({munich});
    ASSERT_EQ(shownPins(), 1);
    // A single pin is shown at scale 1 with the focus right on it. Munich lies at about (2725,
    // 1965), far enough from the borders that an 800 by 600 view needs no clamping.
    const QPointF pin = view->placePins().front()->position();
    EXPECT_EQ(pin, view->pointOnTiledLayerForCoordinate(munich->coordinate()));
    EXPECT_FLOAT_EQ(view->scale(), 1.0f);
    EXPECT_EQ(view->focusedPoint(), pin);
    EXPECT_EQ(view->noPlacesTextLayer(), nullptr);
    EXPECT_EQ(view->mapTiledLayer()->opacity(), 1.0);
    EXPECT_TRUE(view->zoomInButton()->enabled());

    // At the map's edge the visible area stays on the map.
    view->showPlaces({placeAt(QStringLiteral("Edge"), 89, 179.9)});
    // The pin itself is at about (5119, 2546). At scale 1 the view reaches 400 points sideways and
    // 300 up from the focus, so the focus is pulled back to (4720, 2260).
    EXPECT_EQ(view->focusedPoint(), QPointF(5120 - 400, 2560 - 300));

    // Two far places: 0.85 of the scale at which their box fills the view, at least 0.1.
    Place* sydney = placeAt(QStringLiteral("Sydney"), -33.86, 151.21);
    view->showPlaces({munich, sydney});
    const QPointF a = view->pointOnTiledLayerForCoordinate(munich->coordinate());
    const QPointF b = view->pointOnTiledLayerForCoordinate(sydney->coordinate());
    // The box gets 10 extra points in each direction. Here it is about 1996 by 1176, so the width
    // decides: 800 / 1996 = 0.401, times 0.85 gives about 0.341.
    const float boxWidth = float(std::abs(b.x() - a.x()) + 10);
    const float boxHeight = float(std::abs(b.y() - a.y()) + 10);
    EXPECT_FLOAT_EQ(view->scale(), std::max(0.1f, 0.85f * std::min(800.0f / boxWidth, 600.0f / boxHeight)));
    // The small view lets the lower limit of 0.1 show. The box is about 4513 wide, which would
    // give 0.85 * 300 / 4513 = 0.057, while covering the view needs only 200 / 2560 = 0.078. In
    // the 800 by 600 view the covering rule would have decided instead.
    makeView(300, 200);
    Place* alaska = placeAt(QStringLiteral("Nome"), 64.5, -165.4);
    Place* chile = placeAt(QStringLiteral("Punta Arenas"), -53.16, -70.9);
    view->showPlaces({alaska, sydney, chile});
    EXPECT_FLOAT_EQ(view->scale(), 0.1f);
}

TEST_F(MapTest, WithoutPinsTheHelpTextShowsAndTheMapIsInert)
{
    makeView();
    // A latitude or longitude of exactly 0 counts as not set, so these two places get a hidden pin
    // just like the one without a coordinate.
    Place* equator = placeAt(QStringLiteral("Equator"), 0.0, 30.0);
    Place* meridian = placeAt(QStringLiteral("Greenwich"), 51.48, 0.0);
    Place* none = place(QStringLiteral("Nowhere"));
    view->showPlaces({equator, meridian, none});
    EXPECT_EQ(view->placePins().size(), 3u);
    EXPECT_EQ(shownPins(), 0);
    ASSERT_NE(view->noPlacesTextLayer(), nullptr);
    // The text is centred in the view: 80 + 640 + 80 = 800 across and 230 + 140 + 230 = 600 down.
    EXPECT_EQ(view->noPlacesTextLayer()->frame(), QRectF(80, 230, 640, 140));
    EXPECT_EQ(view->mapTiledLayer()->opacity(), 0.5);
    EXPECT_FLOAT_EQ(view->scale(), 1.0f);
    EXPECT_EQ(view->focusedPoint(), QPointF(1280, 2560 / double(1.3f)));
    EXPECT_FALSE(view->zoomInButton()->enabled());
    EXPECT_FALSE(view->zoomOutButton()->enabled());
    // The calls go straight to the view and bypass the disabled buttons, so the methods themselves
    // have to ignore input while no pin shows.
    view->dragBy(100, 50);
    view->scrollBy(20);
    view->zoomInButtonClicked();
    EXPECT_EQ(view->focusedPoint(), QPointF(1280, 2560 / double(1.3f)));
    EXPECT_FLOAT_EQ(view->scale(), 1.0f);

    // A coordinate that becomes usable brings the pin; removing the last one brings the text back.
    equator->coordinate()->setLatitude(-1.28);
    settle();
    EXPECT_EQ(shownPins(), 1);
    EXPECT_EQ(view->noPlacesTextLayer(), nullptr);
    EXPECT_EQ(view->mapTiledLayer()->opacity(), 1.0);
    view->dragBy(100, 0);
    // Dragging to the right moves the map along with the pointer, so the focus goes left: at scale
    // 1, 100 view points are 100 map points.
    EXPECT_NEAR(view->focusedPoint().x(), SharedSubView_MapView::pointOnMapForLatitude(-1.28, 30).x() - 100, 1e-3);
    equator->removeCoordinate();
    settle();
    EXPECT_EQ(shownPins(), 0);
    EXPECT_NE(view->noPlacesTextLayer(), nullptr);
    // Two places at the same point: two pins on top of each other.
    Place* twin = placeAt(QStringLiteral("Twin"), 51.48, 7.0);
    // With a longitude other than 0 this place becomes usable, and it now has the same coordinate
    // as the twin.
    meridian->coordinate()->setLongitude(7.0);
    view->showPlaces({meridian, twin});
    ASSERT_EQ(shownPins(), 2);
    EXPECT_EQ(view->placePins()[0]->position(), view->placePins()[1]->position());
}

TEST_F(MapTest, APinFallsIntoPlaceOnTheDrivenClock)
{
    // Animations have to run for this test, but on a time set by hand, so that the values in
    // between can be checked without waiting.
    AnimationClock::setAnimationsFinishInstantly(false);
    AnimationClock::setUsesManualTime(true);
    AnimationClock::setManualTime(100.0);
    makeView();
    view->show();
    Place* lima = place(QStringLiteral("Lima"));
    // The place is shown before it has a coordinate, so its pin arrives later through an edit and
    // not with the first display.
    view->showPlaces({lima});
    settle();
    Coordinate* c = lima->createCoordinate();
    c->setLatitude(-12.05);
    c->setLongitude(-77.04);
    EXPECT_EQ(shownPins(), 0) << "the pin waits for the whole edit";
    settle();
    ASSERT_EQ(shownPins(), 1);
    CALayerResponder* pin = view->placePins().front()->pinLayer();
    // The layer's own position is the final one from the start. Only the presentation values move,
    // beginning 200 points higher and fully transparent.
    const QPointF at = pin->position();
    EXPECT_EQ(pin->presentationValueForKeyPath(QStringLiteral("position")).toPointF(), QPointF(at.x(), at.y() + 200));
    EXPECT_EQ(pin->presentationValueForKeyPath(QStringLiteral("opacity")).toDouble(), 0.0);
    // Only bounds are checked midway, which leaves the easing curve free. After 1.1 seconds in
    // total the fall must be over.
    AnimationClock::advanceTime(0.5);
    const QPointF halfway = pin->presentationValueForKeyPath(QStringLiteral("position")).toPointF();
    EXPECT_GT(halfway.y(), at.y());
    EXPECT_LT(halfway.y(), at.y() + 200);
    AnimationClock::advanceTime(0.6);
    EXPECT_EQ(pin->presentationValueForKeyPath(QStringLiteral("position")).toPointF(), at);
    EXPECT_EQ(pin->presentationValueForKeyPath(QStringLiteral("opacity")).toDouble(), 1.0);
}

TEST_F(MapTest, ThePersonPaneMapFollowsThePersonAndOpensBubbles)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    birth->setAssignedPlace(placeAt(QStringLiteral("Munich"), 48.137, 11.575));
    startUndoHistory();
    open(anna);
    auto* map = subView<SharedSubView_Map>("SharedSubView_Map");
    ASSERT_NE(map, nullptr);
    SharedSubView_MapView* mapView = map->mapView();
    ASSERT_NE(mapView, nullptr);
    mapView->resize(600, 400);
    ASSERT_EQ(mapView->placePins().size(), 1u);
    // Kept to compare identity: the date edit must leave the same pin object in place, not build
    // an equal new one.
    const SharedSubView_MapViewPin* before = mapView->placePins().front().get();

    // A date edit leaves pins and view alone.
    const QPointF focus = mapView->focusedPoint();
    birth->setDate(QStringLiteral("1901"));
    settle();
    EXPECT_EQ(mapView->placePins().front().get(), before);
    EXPECT_EQ(mapView->focusedPoint(), focus);

    // A new event at a new place adds a pin and refits.
    PersonEvent* death = event(anna, kDeath, QStringLiteral("1980"));
    death->setAssignedPlace(placeAt(QStringLiteral("Sydney"), -33.86, 151.21));
    settle();
    ASSERT_EQ(mapView->placePins().size(), 2u);
    EXPECT_NE(mapView->focusedPoint(), focus);
    // By the fitting rule for several pins, Munich and Sydney in a 600 by 400 view come to a scale
    // of about 0.26.
    EXPECT_LT(mapView->scale(), 1.0f);

    // Hovering glows once; a click opens the bubble with the events there; a click beside closes it.
    SharedSubView_MapViewPin* munich = nullptr;
    // The pin is looked up by its place, so the test doesn't depend on the order of the pins.
    for (const auto& pin : mapView->placePins())
        if (pin->place() == birth->assignedPlace())
            munich = pin.get();
    ASSERT_NE(munich, nullptr);
    munich->setCurrentlyHovered(true);
    EXPECT_EQ(munich->pinLayer()->transform(), QTransform::fromScale(0.4, 0.4));
    EXPECT_EQ(munich->pinLayer()->shadowRadius(), 24.0);
    // Repeating the same hover state must not scale the pin again: it stays at 0.4 and later
    // returns to its resting 0.25.
    munich->setCurrentlyHovered(true);
    EXPECT_EQ(munich->pinLayer()->transform(), QTransform::fromScale(0.4, 0.4));
    munich->setCurrentlyHovered(false);
    EXPECT_EQ(munich->pinLayer()->transform(), QTransform::fromScale(0.25, 0.25));
    EXPECT_EQ(munich->pinLayer()->shadowOpacity(), 0.0);

    ASSERT_TRUE(mapView->clickPin(munich));
    ASSERT_NE(mapView->pinBubble(), nullptr);
    // One button per event at the place. The death belongs to Sydney, so Munich's bubble has only
    // the birth.
    EXPECT_EQ(mapView->pinBubble()->buttons().size(), 1u);
    EXPECT_NE(mapView->pinBubble()->superlayer(), nullptr);
    mapView->clickPin(nullptr);
    EXPECT_EQ(mapView->pinBubble(), nullptr);
}

TEST_F(MapTest, ThePlacePaneMapHasOnePinWithoutBubbles)
{
    Place* munich = placeAt(QStringLiteral("Munich"), 48.137, 11.575);
    startUndoHistory();
    open(munich);
    auto* map = subView<SharedSubView_Map>("SharedSubView_Map");
    ASSERT_NE(map, nullptr);
    SharedSubView_MapView* mapView = map->mapView();
    ASSERT_EQ(mapView->placePins().size(), 1u);
    SharedSubView_MapViewPin* pin = mapView->placePins().front().get();
    EXPECT_FALSE(pin->hidden());
    // The pin is visible, yet the click reports false and opens nothing.
    EXPECT_FALSE(mapView->clickPin(pin));
    EXPECT_EQ(mapView->pinBubble(), nullptr);
}

TEST_F(MapTest, ThreePinsLookAsBefore)
{
    makeView(400, 300);
    view->showPlaces({placeAt(QStringLiteral("Munich"), 48.137, 11.575), placeAt(QStringLiteral("Rome"), 41.9, 12.5),
                      placeAt(QStringLiteral("Paris"), 48.85, 2.35)});
    ASSERT_EQ(shownPins(), 3);
    // Twice the pixels with a device pixel ratio of 2: the 400 by 300 view is drawn into 800 by
    // 600 pixels. The fill is needed because a new QImage holds uninitialised pixels.
    QImage shot(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::white);
    view->render(&shot);
    ASSERT_FALSE(SharedSubView_MapView::mapImageForLevel(0).isNull()) << "the world map picture is not built in";
    const QString golden = QStringLiteral(GENORRA_SOURCE_DIR "/app/editing/tests/data/golden/map-three-pins.png");
    // With the variable set, the new picture replaces the golden image first and is then compared
    // with itself.
    if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS"))
        shot.save(golden);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the test program to the build directory, recognised by its CMakeCache.txt. At
    // the file system root cdUp() returns false, which ends the loop.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    // Saved before the comparison, so a failing run still leaves its picture to look at.
    shot.save(dir.filePath(QStringLiteral("test-artifacts/editing-map-three-pins.png")));
    QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "missing golden; run with GENORRA_UPDATE_GOLDENS=1";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = shot.convertToFormat(QImage::Format_ARGB32);
    // The sizes must match before the loop, which reads both images at the same positions.
    ASSERT_EQ(actual.size(), expected.size());
    // The largest difference in a single colour channel of any pixel. A difference of 24 out of
    // 255 passes, which leaves room for small rendering differences, but one pixel that is off by
    // 25 fails the test. Alpha is not compared.
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 24);
}

} // namespace
