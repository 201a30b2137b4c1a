// The globe map's formulas, pins, lines, information sheet and place-name requests: no GL context.
#include "MapChartCamera.h"
#include "TestSupport.h"
#include "MapChartInformationSheet.h"
#include "MapChartPin.h"
#include "MapChartPlace.h"
#include "MapChartSettings.h"
#include "MapChartView.h"

#include "FakeHttpServer.h"

#include "foundation/UserDefaults.h"
#include "model/Coordinate.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"

#include <QHash>
#include <QMatrix4x4>
#include <QVector3D>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Checks the globe map without drawing it: the camera's formulas, the pins and lines made from
// family records, the information sheet and the place-name client. This class replaces the
// application's settings, which the camera functions change and the tests read back. The pins
// fixture opens a fresh database in a temporary folder; tests add records and call rebuilt to get
// a pin set from them. The places fixture runs a local HTTP server that answers with nextReply,
// and the client finds it through an address in the user defaults.
class FakeSettings : public MapChartSettings
{
public:
    QVariant settingForKey(const QString& key) const override { return values.value(key); }
    void setSetting(const QVariant& value, const QString& key) override
    {
        values.insert(key, value);
        ++writes[key];
    }
    ManagedObjectContext* managedObjectContext() const override { return context; }

    // A globe seen from distance 4 above 40 N, 0, with no year filter. Tests change single entries
    // here directly, without going through setSetting.
    QHash<QString, QVariant> values{
        {QStringLiteral("zoom"), 4.0},          {QStringLiteral("rotationX"), 220.0},
        {QStringLiteral("rotationY"), 270.0},   {QStringLiteral("showPlaces"), true},
        {QStringLiteral("placeNameCount"), 30}, {QStringLiteral("PinPrecision"), 1.0},
        {QStringLiteral("minYear"), 1500},      {QStringLiteral("maxYear"), 2100},
        {QStringLiteral("onlyShowEventsInTimeFrame"), false}};
    QHash<QString, int> writes;
    // Not owned. It stays null until the pins fixture points it at its package, and must be set
    // again when that package is replaced.
    ManagedObjectContext* context = nullptr;
};

float length(const GLEngineVertex& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// ---- Formulas ----

TEST(MapChartFormulas, SurfacePointsAndTheCentreOfTheView)
{
    // Distance 1 lies on the unit sphere, 6 at 1.01; the points keep their direction.
    EXPECT_NEAR(length(MapChartCamera::getScreenCoordinatesFromLongitude(37, 12, 1)), 1.0f, 1e-6);
    // The height above the unit sphere is (distance - 1) / 500, here 5 / 500 = 0.01.
    EXPECT_NEAR(length(MapChartCamera::getScreenCoordinatesFromLongitude(37, 12, 6)), 1.01f, 1e-6);
    // North lies at -y in the scene, so the globe is stored upside down. That is why a latitude
    // becomes a turn of latitude + 180 about x.
    const struct
    {
        float longitude, latitude;
        GLEngineVertex expected;
    } directions[] = {
        {-180, 0, {1, 0, 0}}, {-90, 0, {0, 0, 1}}, {0, 0, {-1, 0, 0}}, {90, 0, {0, 0, -1}}, {0, 90, {0, -1, 0}}, {0, -90, {0, 1, 0}},
    };
    for (const auto& d : directions) {
        const GLEngineVertex v = MapChartCamera::getScreenCoordinatesFromLongitude(d.longitude, d.latitude, 1);
        EXPECT_NEAR(v.x, d.expected.x, 1e-6) << d.longitude << " " << d.latitude;
        EXPECT_NEAR(v.y, d.expected.y, 1e-6) << d.longitude << " " << d.latitude;
        EXPECT_NEAR(v.z, d.expected.z, 1e-6) << d.longitude << " " << d.latitude;
    }
    // The default camera looks at 40 N, 0.
    EXPECT_FLOAT_EQ(MapChartCamera::latitudeForRotationX(220), 40);
    // The inverse of the turns used for focusing: 220 - 180 = 40 degrees north and 270 - 270 = 0
    // degrees east.
    EXPECT_FLOAT_EQ(MapChartCamera::longitudeForRotationY(270), 0);

    // The mesh is the unit sphere as a globe.
    const MapChartCamera globe;
    // The last argument is the number of columns in a full turn. Rows run from 0 to 30, from pole
    // to pole, so these samples include both ends.
    for (float i : {0.0f, 7.0f, 31.0f})
        for (float j : {0.0f, 11.0f, 30.0f})
            EXPECT_NEAR(length(globe.pointForI(i, j, 60)), 1.0f, 1e-5);
}

TEST(MapChartFormulas, TheFlatMapStandsUprightBeforeTheCamera)
{
    // Where the camera's turn puts a scene point: x right, y up, z towards the eye.
    const auto turned = [](const MapChartCamera& camera, const GLEngineVertex& v) {
        // QMatrix4x4::rotate multiplies from the right, so the point is turned about y first and
        // then about x. The other order would tilt the globe about the wrong axis.
        QMatrix4x4 turn;
        turn.rotate(camera.currentRotationX, 1, 0, 0);
        turn.rotate(camera.currentRotationY, 0, 1, 0);
        return turn.map(QVector3D(v.x, v.y, v.z));
    };
    // One centre in each hemisphere, one close to the date line and one exactly on it, where
    // wrapping the longitude matters.
    const struct
    {
        float latitude, longitude;
    } centres[] = {{40, 0}, {-33.9f, 151.2f}, {10, -170}, {0, 180}};
    for (const auto& centre : centres) {
        MapChartCamera camera;
        camera.currentRotationX = centre.latitude + 180;
        camera.currentRotationY = centre.longitude + 270 + 720; // turns are not normalised
        camera.currentDistance = 4;
        // The centre of the view is the same point on the globe and on the flat map.
        const GLEngineVertex onGlobe = camera.surfacePoint(centre.longitude, centre.latitude, 4);
        // 0 is the globe and 1 the flat map. onGlobe was taken before this line, so it still holds
        // the point on the sphere.
        camera.currentFlatChartStatus = 1;
        const QVector3D middle = turned(camera, camera.surfacePoint(centre.longitude, centre.latitude, 4));
        EXPECT_NEAR(middle.x(), 0, 1e-4);
        EXPECT_NEAR(middle.y(), 0, 1e-4);
        // The height for distance 4: 1 + (4 - 1) / 500 = 1.006.
        EXPECT_NEAR(middle.z(), 1.006, 1e-4);
        EXPECT_NEAR(turned(camera, onGlobe).z(), 1.006, 1e-4);
        // North up, east to the right, one radian per radian of longitude; all in one plane facing the eye.
        const QVector3D northEast = turned(camera, camera.surfacePoint(centre.longitude + 20, centre.latitude + 10, 4));
        // 20 degrees are about 0.349 and 10 degrees about 0.175, with no shrinking towards the
        // poles: both axes use the same scale at every centre.
        EXPECT_NEAR(northEast.x(), 20 * M_PI / 180, 1e-4);
        EXPECT_NEAR(northEast.y(), 10 * M_PI / 180, 1e-4);
        EXPECT_NEAR(northEast.z(), 1.006, 1e-4);
        // A place across the date line from the centre stands beside it, not half a world away.
        const QVector3D across = turned(camera, camera.surfacePoint(centre.longitude + 190 - 360, centre.latitude, 4));
        // 190 degrees east is 170 degrees west, so the point stands about 2.97 from the middle.
        // Only the distance is checked, so either side would do.
        EXPECT_NEAR(std::fabs(across.x()), 170 * M_PI / 180, 1e-3);
        // The mesh lies in the plane just behind the pins, north at its top row.
        for (float i : {0.0f, 17.0f, 44.0f, 75.0f}) {
            // Column 75 lies past the 60 of one turn and must still give an upright line.
            const QVector3D top = turned(camera, camera.pointForI(i, 0, 60));
            const QVector3D bottom = turned(camera, camera.pointForI(i, 30, 60));
            EXPECT_NEAR(top.z(), 1, 1e-4);
            // From row 0 to row 30 are 180 degrees of latitude, hence pi.
            EXPECT_NEAR(top.y() - bottom.y(), M_PI, 1e-4);
            EXPECT_NEAR(top.x(), bottom.x(), 1e-4);
        }
        const QVector3D west = turned(camera, camera.pointForI(10, 15, 60));
        const QVector3D east = turned(camera, camera.pointForI(11, 15, 60));
        // Columns count eastwards, and each is 360 / 60 = 6 degrees wide, about 0.105.
        EXPECT_NEAR(east.x() - west.x(), 2 * M_PI / 60, 1e-4);
    }
}

TEST(MapChartFormulas, FocusDragScrollAndPinch)
{
    const struct
    {
        double latitude, longitude, zoom;
        float rotationX, rotationY, zoomAfter;
    } focus[] = {
        {0, 0, 4.0, 180, 270, 1.5},
        {-33.9, 151.2, 2.5, 146.1f, 421.2f, 2.5},
        {-33.9, 151.2, 4.0, 146.1f, 421.2f, 1.5},
    };
    // The turns are latitude + 180 and longitude + 270, so 151.2 gives 421.2 and is not brought
    // back under 360. A camera at zoom 4 comes down to 1.5, while one at 2.5 keeps its distance.
    for (const auto& f : focus) {
        FakeSettings settings;
        settings.values[QStringLiteral("zoom")] = f.zoom;
        MapChartCamera::focusOn(settings, f.latitude, f.longitude);
        EXPECT_NEAR(settings.floatForKey(QStringLiteral("rotationX")), f.rotationX, 1e-4);
        EXPECT_NEAR(settings.floatForKey(QStringLiteral("rotationY")), f.rotationY, 1e-4);
        EXPECT_NEAR(settings.floatForKey(QStringLiteral("zoom")), f.zoomAfter, 1e-6);
    }

    FakeSettings settings;
    // The drags follow one another on the same settings, far past either end. The limits 90 and
    // 270 are the poles, as latitude + 180.
    for (float dy : {500.0f, -2000.0f, 3000.0f}) {
        MapChartCamera::mouseDragged(settings, 3, dy);
        const double x = settings.floatForKey(QStringLiteral("rotationX"));
        EXPECT_GE(x, 90);
        EXPECT_LE(x, 270);
    }
    // k = z (z - 1) / 10 = 1.2 at zoom 4: the horizontal drag turns the globe against the pointer.
    settings.values[QStringLiteral("rotationY")] = 270.0;
    MapChartCamera::mouseDragged(settings, 10, 0);
    // 270 - 10 * 1.2 = 258.
    EXPECT_NEAR(settings.floatForKey(QStringLiteral("rotationY")), 258, 1e-4);

    settings.values[QStringLiteral("zoom")] = 1.05;
    // A scroll this large would take the camera into the globe; it stops at the closest zoom,
    // 1.03.
    MapChartCamera::scrollWheel(settings, 0, 5000);
    EXPECT_FLOAT_EQ(float(settings.floatForKey(QStringLiteral("zoom"))), 1.03f);
    // The slider can set 6.03; the next scroll step brings it back to 6.
    settings.values[QStringLiteral("zoom")] = 6.03;
    MapChartCamera::scrollWheel(settings, 0, -1);
    EXPECT_FLOAT_EQ(float(settings.floatForKey(QStringLiteral("zoom"))), 6.0f);
    settings.values[QStringLiteral("zoom")] = 2.0;
    MapChartCamera::scrollWheel(settings, 0, 10);
    // A positive scroll brings the camera closer: ten units at zoom 2 take off 0.2.
    EXPECT_NEAR(settings.floatForKey(QStringLiteral("zoom")), 1.8, 1e-6);
    settings.values[QStringLiteral("zoom")] = 1.04;
    // Pinching ends at the same closest zoom as scrolling.
    MapChartCamera::magnify(settings, 100);
    EXPECT_FLOAT_EQ(float(settings.floatForKey(QStringLiteral("zoom"))), 1.03f);
}

TEST(MapChartFormulas, EasingAndTheFlatTransition)
{
    // A step that would overshoot lands on the target.
    EXPECT_FLOAT_EQ(MapChartCamera::easedValue(10, 0, 0.5f), 0);
    // The arguments are the current value, the target and the time step. The rate is 10 per
    // second: 0 + (10 - 0) * 10 * 0.02 = 2. By the same rule the half second above would go five
    // times the way, which is why it is cut off at the target.
    EXPECT_FLOAT_EQ(MapChartCamera::easedValue(0, 10, 0.02f), 2);
    MapChartCamera camera;
    camera.isFlatChart = true;
    for (int i = 0; i < 50; ++i)
        camera.step(0.02f, 220, 270, 4);
    // Fifty steps of 0.02 s make one second. The flat state closes 2 percent of the gap in each
    // step, so 1 - 0.98^50, about 0.63, is reached.
    EXPECT_NEAR(camera.currentFlatChartStatus, 0.63, 0.01);
    // The stars' extra turn grows by 1 per second.
    EXPECT_NEAR(camera.additionalStarRotation, 1.0, 1e-4);
    EXPECT_GT(camera.currentDistance, 4.0f); // still flying in from 1000
    for (int i = 0; i < 100; ++i)
        camera.step(0.02f, 220, 270, 4);
    // Three seconds in all: 1 - 0.98^150 is about 0.95. The distance eases ten times faster and
    // has already arrived.
    EXPECT_NEAR(camera.currentFlatChartStatus, 0.95, 0.01);
    EXPECT_NEAR(camera.currentDistance, 4.0f, 1e-4);
    camera.isFlatChart = false;
    for (int i = 0; i < 50; ++i)
        camera.step(0.02f, 220, 270, 4);
    // One second back towards the globe leaves 0.98^50, about 0.364, of the 0.95, just under the
    // bound.
    EXPECT_LT(camera.currentFlatChartStatus, 0.95 * 0.37);
}

// ---- Pins and lines ----

class MapChartPinsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the package is opened, so that the test reads and writes its own defaults and
        // not the user's.
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("map.gnrpkg"))));
        // open() returns an error, so false means that it worked.
        ASSERT_FALSE(m_package->open());
        settings.context = m_package->managedObjectContext();
    }

    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }

    Person* person(const QString& first)
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setFirstName(first);
        // All test persons share this last name; the sheet tests look for it in the text.
        p->setLastName(QStringLiteral("Berg"));
        return p;
    }
    // createPlaceForPlaceName alone gives a place without a coordinate, and such a place gets no
    // pin. The coordinate is added here by hand.
    Place* placeAt(const QString& name, double latitude, double longitude)
    {
        Place* p = Place::createPlaceForPlaceName(name, QString(), QString(), context());
        Coordinate* c = p->createCoordinate();
        c->setLatitude(latitude);
        c->setLongitude(longitude);
        return p;
    }
    // An empty date leaves the event undated and a null place leaves it unplaced; tests use both
    // to reach those cases. Without a key it is a birth.
    PersonEvent* event(Person* owner, const QString& date, Place* place, const char* key = "_PersonEvent_Birth")
    {
        PersonEvent* e = owner->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(QString::fromLatin1(key)));
        if (!date.isEmpty())
            e->setDate(date);
        if (place)
            e->setAssignedPlace(place);
        return e;
    }
    MapChartPinSet rebuilt()
    {
        // Settles the edits just made in the context before the pin set is built from it.
        context()->processPendingChanges();
        MapChartPinSet set;
        set.rebuild(context(), settings);
        return set;
    }

    // The order matters at the end of a test: members are destroyed from the last to the first, so
    // the settings go before the context they point to, and the package closes its file before the
    // folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    FakeSettings settings;
};

TEST_F(MapChartPinsTest, PinPrecisionJoinsNearbyEvents)
{
    Person* anna = person(QStringLiteral("Anna"));
    Place* vienna = placeAt(QStringLiteral("Wien"), 48.20, 16.37);
    Place* north = placeAt(QStringLiteral("Wien-Nord"), 48.21, 16.38);
    event(anna, QStringLiteral("1900"), vienna);
    event(anna, QStringLiteral("1910"), north);
    // 48.20 and 48.21 share a pin at "PinPrecision" 1 and at 0, whose floor is 0.02; the pin stands
    // where its first event (the newest) put it.
    for (double precision : {1.0, 0.0}) {
        settings.values[QStringLiteral("PinPrecision")] = precision;
        MapChartPinSet set = rebuilt();
        ASSERT_EQ(set.pins().size(), 1) << precision;
        // The event of 1910 comes before that of 1900, so the shared pin stands at Wien-Nord.
        EXPECT_EQ(set.pins().first()->coordinate(), north->coordinate());
        EXPECT_EQ(set.pins().first()->events().size(), 2);
    }
    MapChartPinSet set;
    // Latitude 48.23 is 0.03 away from Wien, beyond the floor of 0.02, while Wien-Nord at 0.01 is
    // within it.
    Coordinate* east = placeAt(QStringLiteral("Wien-Ost"), 48.23, 16.37)->coordinate();
    // With no pin near enough the call makes one and adds it, so the order of the calls decides
    // which pins exist.
    MapChartPin* viennaPin = set.pinNearCoordinate(vienna->coordinate(), 0.0f);
    EXPECT_NE(set.pinNearCoordinate(east, 0.0f), viennaPin);
    EXPECT_EQ(set.pinNearCoordinate(north->coordinate(), 0.0f), viennaPin);
    // The grid finds the earliest pin in list order, also across cell borders.
    set.clear();
    // A and B are 0.9 apart on each axis, over the limit of 0.6, and get two pins. C is 0.5 from A
    // and 0.4 from B, yet A wins because it came first. The axes are compared one by one: the
    // straight distance from C to A is about 0.71 and would not match.
    Coordinate* a = placeAt(QStringLiteral("A"), 10.0, 10.0)->coordinate();
    Coordinate* b = placeAt(QStringLiteral("B"), 10.9, 10.9)->coordinate();
    Coordinate* c = placeAt(QStringLiteral("C"), 10.5, 10.5)->coordinate();
    MapChartPin* pinA = set.pinNearCoordinate(a, 0.6f);
    MapChartPin* pinB = set.pinNearCoordinate(b, 0.6f);
    EXPECT_NE(pinA, pinB);
    EXPECT_EQ(set.pinNearCoordinate(c, 0.6f), pinA);
}

TEST_F(MapChartPinsTest, LinesJoinAPersonsPlacesInDateOrder)
{
    Person* anna = person(QStringLiteral("Anna"));
    Place* a = placeAt(QStringLiteral("A"), 50, 10);
    Place* b = placeAt(QStringLiteral("B"), 40, -5);
    // The records are made out of reading order, with the baptism unplaced, so the pin set has to
    // deal with the dates and the gap itself.
    event(anna, QStringLiteral("1900"), a, "_PersonEvent_Death");
    event(anna, QStringLiteral("1890"), nullptr, "_PersonEvent_Baptism");
    event(anna, QStringLiteral("1880"), b);
    MapChartPinSet set = rebuilt();
    ASSERT_EQ(set.pins().size(), 2);
    // Three events but only two places: the baptism gets no pin and no line of its own.
    ASSERT_EQ(set.connections().size(), 1);
    const MapChartPinConnection& line = *set.connections().first();
    // Lines run backwards in time, from the later place to the earlier one.
    EXPECT_EQ(line.pin1()->coordinate(), a->coordinate());
    EXPECT_EQ(line.pin2()->coordinate(), b->coordinate());
    // The year beside the later pin is that of the event just before in the list, placed or not.
    EXPECT_EQ(line.pin1Year(), 1890);
    EXPECT_EQ(line.pin2Year(), 1880);
    EXPECT_EQ(set.firstYearOfEvents(), 1880);
    // The range is taken from the years on the line, so the 1900 of the death does not enter it.
    EXPECT_EQ(set.lastYearOfEvents(), 1890);

    // Colours: green at the first year, orange-red at the last; the pulse runs along.
    std::vector<MapChartPinConnection::LineVertex> vertices;
    line.lineVertices(4, 1880, 1890, vertices);
    // The larger difference counts: 15 degrees of longitude against 10 of latitude. Fifteen
    // segments need 16 vertices.
    ASSERT_EQ(int(vertices.size()), 16); // max(15, 10) segments
    // The pulse changes the brightness b along the line, so only the ratios between the channels
    // are checked.
    const GLEngineColor& start = vertices.front().color;
    const GLEngineColor& end = vertices.back().color;
    // At pin 1 (1890, the last year) c = 1: (b, 0.3b, 0); at pin 2 (1880) c = 0: (0, b, 0.3b).
    EXPECT_NEAR(start.g, 0.3f * start.r, 1e-5);
    EXPECT_NEAR(start.b, 0, 1e-6);
    EXPECT_NEAR(end.r, 0, 1e-6);
    EXPECT_NEAR(end.b, 0.3f * end.g, 1e-5);
    // Lines use 1.1 times the camera's distance: 1 + 3.4 / 500 = 1.0068, a little above the 1.006
    // of a point at distance 4, so they do not sink into it.
    EXPECT_NEAR(length(vertices.front().position), 1.0f + (1.1f * 4 - 1) / 500, 1e-5);
}

TEST_F(MapChartPinsTest, FamilyEventsJoinBothPartnersFromStoredRecords)
{
    Person* carl = person(QStringLiteral("Carl"));
    Person* dora = person(QStringLiteral("Dora"));
    auto* couple = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), carl, dora, {}));
    ASSERT_TRUE(couple);
    FamilyEvent* wedding = couple->createNewFamilyEvent();
    wedding->setDate(QStringLiteral("1920"));
    wedding->setAssignedPlace(placeAt(QStringLiteral("W"), 10, 10));
    event(carl, QStringLiteral("1900"), placeAt(QStringLiteral("C"), 20, 20));
    event(dora, QStringLiteral("1902"), placeAt(QStringLiteral("D"), 30, 30));
    PersonEvent* gone = event(dora, QStringLiteral("1950"), placeAt(QStringLiteral("G"), 40, 40));
    // Saved before the refresh below, which is meant to bring the records back from the store.
    ASSERT_TRUE(context()->save());
    // The records come from the store again; a deletion not yet saved already counts.
    context()->refreshAllRegisteredObjects();
    context()->deleteObject(gone);
    MapChartPinSet set = rebuilt();
    // Wedding and two births. The deleted event was the only one at its place, so that pin is gone
    // too.
    EXPECT_EQ(set.pins().size(), 3);
    EXPECT_FALSE(set.pinForEvent(gone));
    // The wedding starts a line for each partner: to his birth and to hers.
    ASSERT_EQ(set.connections().size(), 2);
    MapChartPin* weddingPin = set.pinForEvent(wedding);
    ASSERT_TRUE(weddingPin);
    // A set, because the order in which the two partners' lines come is not part of the rule.
    QSet<int> years;
    for (const auto& line : set.connections()) {
        EXPECT_EQ(line->pin1(), weddingPin);
        EXPECT_EQ(line->pin1Year(), 1920);
        years.insert(line->pin2Year());
    }
    EXPECT_EQ(years, (QSet<int>{1900, 1902}));
}

TEST_F(MapChartPinsTest, ACoordinateAddedToAReopenedDatabaseKeepsEveryPin)
{
    Person* anna = person(QStringLiteral("Anna"));
    event(anna, QStringLiteral("1900"), placeAt(QStringLiteral("Bern"), 46.95, 7.45));
    // Lyon is made without the helper and so has no coordinate yet; the death cannot be shown at
    // first.
    PersonEvent* death = event(anna, QStringLiteral("1960"), Place::createPlaceForPlaceName(QStringLiteral("Lyon"), QString(), QString(), context()),
                               "_PersonEvent_Death");
    ASSERT_TRUE(context()->save());
    // Kept as text because the objects die with the package below. It is read after the save and
    // finds the same event in the reopened file.
    const QString deathID = death->objectID().URIRepresentation();
    // Opened again, as after an import: every record a fault.
    m_package.reset();
    // The old package is let go on the line before. Assignment alone would build the new one while
    // the old still held the file.
    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("map.gnrpkg"))));
    ASSERT_FALSE(m_package->open());
    // The settings still point to the context of the closed package until this line.
    settings.context = context();
    EXPECT_EQ(rebuilt().pins().size(), 1);
    // The user gives Lyon its coordinates in the place pane and opens the map before saving.
    auto* lyonDeath = dynamic_cast<PersonEvent*>(context()->objectForURIString(deathID));
    ASSERT_TRUE(lyonDeath);
    Coordinate* c = lyonDeath->assignedPlace()->createCoordinate();
    c->setLatitude(45.76);
    c->setLongitude(4.84);
    MapChartPinSet set = rebuilt();
    // Bern must stay although only Lyon's coordinate is new and unsaved; the second pin also
    // brings the line between birth and death.
    EXPECT_EQ(set.pins().size(), 2);
    EXPECT_TRUE(set.pinForEvent(lyonDeath));
    EXPECT_EQ(set.connections().size(), 1);
}

TEST_F(MapChartPinsTest, TimeFrameFilter)
{
    settings.values[QStringLiteral("onlyShowEventsInTimeFrame")] = true;
    settings.values[QStringLiteral("minYear")] = 1800;
    settings.values[QStringLiteral("maxYear")] = 1900;
    Person* anna = person(QStringLiteral("Anna"));
    // The upper year is a limit that is not included: with maxYear 1900 a day in March 1900 is
    // already out, and the last day of 1899 is the latest that counts.
    PersonEvent* out = event(anna, QStringLiteral("15 MAR 1900"), placeAt(QStringLiteral("A"), 50, 10));
    PersonEvent* in = event(anna, QStringLiteral("31 DEC 1899"), placeAt(QStringLiteral("B"), 10, 50));
    PersonEvent* undated = event(anna, QString(), placeAt(QStringLiteral("C"), -10, 50));
    MapChartPinSet set = rebuilt();
    EXPECT_FALSE(set.pinForEvent(out));
    EXPECT_TRUE(set.pinForEvent(in));
    // An event without a date cannot lie in the time frame, so the filter hides it.
    EXPECT_FALSE(set.pinForEvent(undated));
    settings.values[QStringLiteral("onlyShowEventsInTimeFrame")] = false;
    MapChartPinSet all = rebuilt();
    EXPECT_EQ(all.pins().size(), 3);
    // Undated ends keep the years 0 and 1.
    EXPECT_EQ(all.connections().size(), 2);
}

TEST(MapChartLines, SegmentsVisibilityAndEqualYears)
{
    // The arguments are latitude and longitude of one end, then of the other. One segment is drawn
    // per whole degree of the larger difference, and at least one. Longitudes are not wrapped: 170
    // to -170 counts 340, not 20. A difference of 20.5 is cut to 20.
    EXPECT_EQ(MapChartPinConnection::segmentCount(0, 170, 0, -170), 340);
    EXPECT_EQ(MapChartPinConnection::segmentCount(10, 10, 10, 10), 1);
    EXPECT_EQ(MapChartPinConnection::segmentCount(0, 0, 20.5f, 3), 20);
}

TEST_F(MapChartPinsTest, VisibilityAndEqualYears)
{
    Coordinate* a = placeAt(QStringLiteral("A"), 0, 0)->coordinate();
    Coordinate* b = placeAt(QStringLiteral("B"), 0, 0)->coordinate();
    MapChartPin pin1(a);
    MapChartPin pin2(b);
    // The line holds plain pointers, so both pins are declared before it and outlive it.
    MapChartPinConnection line(&pin1, &pin2);
    // 1 shows all lines, 2 only those with a focused or selected pin at one end, and 0 none.
    EXPECT_TRUE(line.isVisible(1));
    EXPECT_FALSE(line.isVisible(2));
    EXPECT_FALSE(line.isVisible(0));
    pin2.setFocused(true);
    EXPECT_TRUE(line.isVisible(2));
    // A line of length zero has two identical vertices; with first == last it runs green to red.
    std::vector<MapChartPinConnection::LineVertex> vertices;
    line.setPin1Year(1900);
    line.setPin2Year(1900);
    line.lineVertices(4, 1900, 1900, vertices);
    // Equal places give the minimum of one segment, which is two vertices.
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[0].position, vertices[1].position);
    // With first and last year equal there is no span to place 1900 in. The colour runs along the
    // line instead, so no red at the start and no blue at the end.
    EXPECT_NEAR(vertices[0].color.r, 0, 1e-6);
    EXPECT_NEAR(vertices[1].color.b, 0, 1e-6);
}

TEST_F(MapChartPinsTest, LineGeometryHoldsEveryLineInOrder)
{
    Person* anna = person(QStringLiteral("Anna"));
    event(anna, QStringLiteral("1900"), placeAt(QStringLiteral("A"), 50, 10));
    event(anna, QStringLiteral("1880"), placeAt(QStringLiteral("B"), 40, -5));
    Person* ben = person(QStringLiteral("Ben"));
    event(ben, QStringLiteral("1950"), placeAt(QStringLiteral("C"), -30, 100));
    event(ben, QStringLiteral("1920"), placeAt(QStringLiteral("D"), -33, 151));
    MapChartPinSet set = rebuilt();
    // One line for each person; Anna's places are not joined to Ben's.
    ASSERT_EQ(set.connections().size(), 2);
    const MapChartLineGeometry geometry = set.lineGeometry();
    // All lines share one vertex array. firsts says where a line begins in it and counts how many
    // vertices it has, both indexed like connections().
    ASSERT_EQ(geometry.firsts.size(), 2u);
    // Each line's range holds exactly its vertices: the static part of what the CPU computes.
    for (int i = 0; i < 2; ++i) {
        const MapChartPinConnection& line = *set.connections()[i];
        std::vector<MapChartPinConnection::LineVertex> vertices;
        line.lineVertices(4, set.firstYearOfEvents(), set.lastYearOfEvents(), vertices);
        ASSERT_EQ(geometry.counts[size_t(i)], int(vertices.size()));
        for (size_t k = 0; k < vertices.size(); ++k) {
            const auto& v = geometry.vertices[size_t(geometry.firsts[size_t(i)]) + k];
            // The geometry keeps longitude and latitude, not positions, so it stays valid when the
            // zoom changes; the height for 1.1 times the distance is added when drawing. Exact
            // equality is asked for, so both ways must do the same float arithmetic.
            EXPECT_EQ(MapChartCamera::getScreenCoordinatesFromLongitude(v.longitude, v.latitude, 1.1f * 4), vertices[k].position);
            // Only the step and the base colour are stored. The time goes in separately, so the
            // pulse moves without new vertices.
            const GLEngineColor c = MapChartPinConnection::pulsedColour(v.step, v.colour, line.time());
            EXPECT_EQ(c.r, vertices[k].color.r);
            EXPECT_EQ(c.a, vertices[k].color.a);
        }
    }
    EXPECT_EQ(geometry.vertices.size(), size_t(geometry.counts[0] + geometry.counts[1]));
    // Split among threads, the same vertices in the same places.
    const MapChartLineGeometry split = set.lineGeometry(3);
    // Three threads for two lines: the split must also hold when there are more threads than
    // lines.
    EXPECT_EQ(split.firsts, geometry.firsts);
    EXPECT_EQ(split.counts, geometry.counts);
    ASSERT_EQ(split.vertices.size(), geometry.vertices.size());
    // Compared byte by byte, which would include any padding in the vertex type. A new field that
    // leaves a gap could make this fail without a real difference.
    EXPECT_EQ(std::memcmp(split.vertices.data(), geometry.vertices.data(), split.vertices.size() * sizeof(split.vertices[0])), 0);

    // What each "showConnectionLines" value draws.
    std::vector<int> firsts, counts;
    set.visibleLineRanges(1, geometry, firsts, counts);
    EXPECT_EQ(firsts, geometry.firsts);
    set.visibleLineRanges(2, geometry, firsts, counts);
    // The same two vectors are used for all calls, so this also shows that old ranges are dropped
    // and not added to.
    EXPECT_TRUE(firsts.empty());
    // One selected end is enough to show the line, and here it is the second pin of the second
    // line.
    set.connections()[1]->pin2()->setSelected(true);
    set.visibleLineRanges(2, geometry, firsts, counts);
    EXPECT_EQ(firsts, std::vector<int>{geometry.firsts[1]});
    EXPECT_EQ(counts, std::vector<int>{geometry.counts[1]});
    set.visibleLineRanges(0, geometry, firsts, counts);
    EXPECT_TRUE(firsts.empty());
    // A new rebuild or year range needs a new upload.
    const int version = set.linesVersion();
    set.setLastYearOfEvents(2000);
    // The year range sets the colours stored in the vertices, so a new last year makes uploaded
    // lines out of date.
    EXPECT_NE(set.linesVersion(), version);
}

TEST_F(MapChartPinsTest, OnlyCoordinateChangesRebuild)
{
    Person* anna = person(QStringLiteral("Anna"));
    Place* a = placeAt(QStringLiteral("A"), 50, 10);
    PersonEvent* birth = event(anna, QStringLiteral("1900"), a);
    // Saved before listening, so that the first notification holds the latitude edit and not the
    // creation of the records.
    ASSERT_TRUE(context()->save());
    // Declared before the token, because the observer writes into it by reference.
    QList<QVariantMap> seen;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context(),
        [&](const Notification& n) { seen.append(n.userInfo); });
    a->coordinate()->setLatitude(51);
    context()->processPendingChanges();
    // Changes are gathered until processPendingChanges, which sends one notification for them.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(MapChartPinSet::changeNeedsRebuild(seen.last()));
    birth->setDate(QStringLiteral("1901"));
    context()->processPendingChanges();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(MapChartPinSet::changeNeedsRebuild(seen.last()));

    // The view hears its document: one rebuild for a coordinate edit, none for a date edit.
    MapChartView view;
    view.setSettings(&settings);
    // Without the timer the camera and the pins change only through the calls below.
    view.stopRendering();
    view.rebuild();
    // Setting up may rebuild by itself, so the checks count from here and not from zero.
    const int rebuilds = view.rebuildCount();
    ASSERT_EQ(view.pinSet().pins().size(), 1);
    a->coordinate()->setLongitude(11);
    a->coordinate()->setLatitude(52);
    context()->processPendingChanges();
    // Longitude and latitude were changed in two edits but settled together, which makes one
    // rebuild.
    EXPECT_EQ(view.rebuildCount(), rebuilds + 1);
    EXPECT_NEAR(view.pinSet().pins().first()->latitude(), 52, 1e-4);
    birth->setDate(QStringLiteral("1902"));
    context()->processPendingChanges();
    EXPECT_EQ(view.rebuildCount(), rebuilds + 1);
    // A focused pin is drawn last; an event without a pin leaves the camera where it was.
    view.focusOnEvent(birth);
    EXPECT_TRUE(view.pinSet().pins().last()->focused());
    // The view turned to the edited latitude: 52 + 180 = 232.
    EXPECT_NEAR(settings.floatForKey(QStringLiteral("rotationX")), 232, 1e-4);
    PersonEvent* nowhere = event(anna, QStringLiteral("1950"), nullptr);
    // Moved away from 232 first, so that any turn of the camera by the next call would show.
    settings.values[QStringLiteral("rotationX")] = 200.0;
    view.focusOnEvent(nowhere);
    EXPECT_EQ(settings.floatForKey(QStringLiteral("rotationX")), 200.0);
}

// ---- Information sheet ----

TEST_F(MapChartPinsTest, SheetTextListsTheTenEarliestUndatedFirst)
{
    Person* anna = person(QStringLiteral("Anna"));
    Place* a = placeAt(QStringLiteral("Ahlen"), 50, 10);
    event(anna, QString(), a, "_PersonEvent_Baptism");
    for (int year = 1801; year <= 1811; ++year)
        event(anna, QString::number(year), a, "_PersonEvent_Residence");
    MapChartPinSet set = rebuilt();
    ASSERT_EQ(set.pins().size(), 1);
    ASSERT_EQ(set.pins().first()->events().size(), 12);
    const QString text = MapChartInformationSheet::textForPin(*set.pins().first())->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("1801")));
    // The undated baptism takes one of the ten places, which leaves 1801 to 1809 and pushes out
    // 1810 and 1811.
    EXPECT_TRUE(text.contains(QStringLiteral("1809")));
    EXPECT_FALSE(text.contains(QStringLiteral("1810")));
    EXPECT_FALSE(text.contains(QStringLiteral("1811")));
    EXPECT_LT(text.indexOf(PersonEvent::localizedStringForEventKey(QStringLiteral("_PersonEvent_Baptism"))),
              text.indexOf(QStringLiteral("1801")));
    // Each entry repeats the person's name, so the count of names is the count of entries.
    EXPECT_EQ(text.count(QStringLiteral("Anna Berg")), 10);

    // A couple's event: the man, " & ", the woman on one line; a woman alone by herself.
    Person* carl = person(QStringLiteral("Carl"));
    Person* dora = person(QStringLiteral("Dora"));
    // The sex is set on the person as well as given by her place in the family, since the sheet
    // writes the man first.
    dora->setIsFemale(QVariant(true));
    auto* couple = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), carl, dora, {}));
    ASSERT_TRUE(couple);
    FamilyEvent* wedding = couple->createNewFamilyEvent();
    wedding->setDate(QStringLiteral("1850"));
    Coordinate* far = placeAt(QStringLiteral("Far"), -30, -60)->coordinate();
    // A pin can stand alone, without a pin set; the events are then added by hand.
    MapChartPin pin(far);
    pin.addEvent(wedding);
    EXPECT_TRUE(MapChartInformationSheet::textForPin(pin)->toPlainText().startsWith(QStringLiteral("Carl Berg & Dora Berg\n1850")));
    auto* widow = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), nullptr, dora, {}));
    ASSERT_TRUE(widow);
    FamilyEvent* second = widow->createNewFamilyEvent();
    MapChartPin herPin(far);
    herPin.addEvent(second);
    // With no man there is no name before hers and no " & ".
    EXPECT_TRUE(MapChartInformationSheet::textForPin(herPin)->toPlainText().startsWith(QStringLiteral("Dora Berg\n")));
}

TEST_F(MapChartPinsTest, SheetPickingFadingAndSliding)
{
    Coordinate* a = placeAt(QStringLiteral("A"), 0, 0)->coordinate();
    Coordinate* b = placeAt(QStringLiteral("B"), 10, 10)->coordinate();
    auto pinA = std::make_shared<MapChartPin>(a);
    auto pinB = std::make_shared<MapChartPin>(b);
    const QList<std::shared_ptr<MapChartPin>> pins{pinA, pinB};
    // A projector that puts pin A at (100, 100) and pin B at (300, 100); B lies on the far side.
    const GLEngineVertex va = pinA->position(4);
    // Read by reference in facing below, so the test can send B behind the globe and bring it back
    // without a new function.
    bool bFacing = true;
    // Knows pin A by exact equality with its position at zoom 4, the zoom given to the picking.
    // Another zoom would put both pins on B's spot.
    const auto project = [&](const GLEngineVertex& v) {
        return v == va ? GLEngineVertex{100, 100, 0.5f} : GLEngineVertex{300, 100, 0.5f};
    };
    const auto facing = [&](const GLEngineVertex& v) { return v == va || bFacing; };
    using Sheet = MapChartInformationSheet;
    // Minimum edges inside, maximum edges outside.
    EXPECT_TRUE(Sheet::isInHitRectangle(QPointF(100, 100), {95, 95, 0}));
    // The rectangle reaches 5 to each side of the first point: 95 still counts and 105 does not.
    EXPECT_FALSE(Sheet::isInHitRectangle(QPointF(100, 100), {105, 100, 0}));
    EXPECT_EQ(Sheet::objectAtCursorPosition(QPointF(102, 98), pins, {}, 4, project, facing).object, pinA);
    EXPECT_EQ(Sheet::objectAtCursorPosition(QPointF(200, 100), pins, {}, 4, project, facing).object, nullptr);
    bFacing = false;
    // The cursor is right on B's screen point, but a pin behind the globe cannot be picked.
    EXPECT_EQ(Sheet::objectAtCursorPosition(QPointF(300, 100), pins, {}, 4, project, facing).object, nullptr);
    bFacing = true;

    Sheet sheet;
    const auto pickAt = [&](double x) { return Sheet::objectAtCursorPosition(QPointF(x, 100), pins, {}, 4, project, facing); };
    sheet.check(0.02f, pickAt(100));
    EXPECT_TRUE(pinA->selected());
    // With the first call this makes 0.42 s, enough to fade in fully.
    for (int i = 0; i < 20; ++i)
        sheet.check(0.02f, pickAt(100));
    EXPECT_FLOAT_EQ(sheet.alpha(), 1.0f);
    // Taken now for comparison: the version must grow when the text changes to another pin's.
    const int version = sheet.textVersion();
    const GLEngineVertex before = sheet.currentPosition();
    // Straight to the other pin: new text, same opacity, the first pin unselected, a slide.
    sheet.check(0.02f, pickAt(300));
    EXPECT_EQ(sheet.currentObject(), pinB);
    EXPECT_GT(sheet.textVersion(), version);
    EXPECT_FLOAT_EQ(sheet.alpha(), 1.0f);
    EXPECT_FALSE(pinA->selected());
    EXPECT_TRUE(pinB->selected());
    const GLEngineVertex after = sheet.currentPosition();
    const GLEngineVertex target = pinB->position(4);
    // The sheet has moved towards B but is not there yet after one step; a jump would fail here.
    EXPECT_NE(after, target);
    EXPECT_LT(std::fabs(after.x - target.x), std::fabs(before.x - target.x));
    // Leaving: unselected at once, gone within half a second.
    sheet.check(0.1f, pickAt(600));
    EXPECT_FALSE(pinB->selected());
    // Fading out takes 2 per second: 0.1 s removes 0.2, and the four steps after it bring the
    // sheet to 0 after 0.5 s.
    EXPECT_NEAR(sheet.alpha(), 0.8f, 1e-6);
    for (int i = 0; i < 4; ++i)
        sheet.check(0.1f, pickAt(600));
    EXPECT_NEAR(sheet.alpha(), 0.0f, 1e-6);
}

TEST(MapChartSheet, PlacementKeepsInsideTheView)
{
    // The screen point's y counts from the bottom and the sheet's from the top: 600 - 590 + 20 =
    // 30 in the third case. The second would start at 790 - 100 = 690 and is held at 800 - 200 -
    // 10 = 590. The last would start at 600 and is held at 600 - 80 - 10 = 510.
    const QSizeF frame(800, 600);
    const QSizeF sheet(200, 80);
    const struct
    {
        GLEngineVertex screen;
        QPointF expected;
    } cases[] = {
        {{400, 300, 0}, {300, 320}},    // centred, 20 below
        {{790, 300, 0}, {590, 320}},    // right edge 10 inside
        {{2, 590, 0}, {5, 30}},         // left and top 5 inside
        {{400, 20, 0}, {300, 510}},     // bottom 10 inside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapChartInformationSheet::sheetOrigin(c.screen, sheet, frame), c.expected) << c.screen.x << " " << c.screen.y;
    }
}

// ---- Place names ----

class MapChartPlacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
        ASSERT_TRUE(server.listen());
        // nextReply is read when a request comes in, so a test sets it before it lets the client
        // ask.
        server.route("GET", QStringLiteral("/location/inbounds/*"), [this](const HttpRequest&) { return nextReply; });
    }
    // The address lies in defaults shared by the whole process. Left there, it would point the
    // next test to a server that is gone.
    void TearDown() override { UserDefaults::standardUserDefaults().setObject(QVariant(), MapChartPlacesClient::ServiceURLKey); }

    // Not part of SetUp, because one test needs a client that has no address at first.
    void useServer() { UserDefaults::standardUserDefaults().setObject(server.url().toString(), MapChartPlacesClient::ServiceURLKey); }
    static QByteArray reply(const QVariantList& cities)
    {
        return PropertyList::dataFromPropertyList(QVariantMap{{QStringLiteral("cities"), cities}}, PropertyList::Format::Xml).value_or(QByteArray());
    }
    // The coordinates are text, as the client must parse them. A population is written only if
    // given, which lets a test leave the key out.
    static QVariantMap city(const QString& name, const QString& latitude, const QString& longitude, const QVariant& population = {})
    {
        QVariantMap entry{{QStringLiteral("name"), name}, {QStringLiteral("latitude"), latitude}, {QStringLiteral("longitude"), longitude}};
        if (population.isValid())
            entry.insert(QStringLiteral("population"), population);
        return entry;
    }
    bool waitIdle(MapChartPlacesClient& client)
    {
        // Both states must end, since an update can be under way without an outstanding request.
        // False after the time limit, so a hang fails the test instead of stopping the run.
        return QTest::qWaitFor([&] { return !client.isCurrentlyUpdatingPlaces() && !client.hasOutstandingRequest(); }, TestSupport::HangGuardMs);
    }

    QTemporaryDir m_dir;
    FakeHttpServer server;
    HttpReply nextReply;
    FakeSettings settings;
};

TEST_F(MapChartPlacesTest, TheRequestBox)
{
    // The box is south;west;north;east around the centre, and half its width is (zoom - 1) * 40
    // degrees, at most 90. Zoom 1.5 gives 20: 52.5 and 12.5 become 32.5 to 72.5 and -7.5 to 32.5.
    // The turn 615 is longitude 345, written as -15, so the box runs from -105 to 75. Edges are
    // not cut at the poles, hence 130.
    const struct
    {
        float rotationX, rotationY, zoom;
        const char* path;
    } cases[] = {
        {220, 270, 4.0f, "/location/inbounds/-50;-90;130;90/30"},
        {220, 615, 4.0f, "/location/inbounds/-50;-105;130;75/30"},
        {220, 270, 1.25f, "/location/inbounds/30;-10;50;10/30"},
        {232.5f, 282.5f, 1.5f, "/location/inbounds/32.5;-7.5;72.5;32.5/30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapChartPlacesClient::inboundsPath(c.rotationX, c.rotationY, c.zoom, 30).toStdString(), c.path);
    // At the closest zoom the box is 2.4 degrees wide each way (1.2 in single precision).
    const QStringList closest = MapChartPlacesClient::inboundsPath(220, 270, 1.03f, 30).section(QLatin1Char('/'), 3, 3).split(QLatin1Char(';'));
    // Half the width is (1.03 - 1) * 40 = 1.2 degrees. The path begins with a slash, so field 0 is
    // empty and the box is field 3.
    ASSERT_EQ(closest.size(), 4);
    EXPECT_NEAR(closest[2].toDouble() - closest[0].toDouble(), 2.4, 1e-4);
    EXPECT_NEAR(closest[3].toDouble() - closest[1].toDouble(), 2.4, 1e-4);
}

TEST_F(MapChartPlacesTest, RepliesReplaceTheTownsAndKeepRepeatedOnes)
{
    MapChartPlacesClient client(&settings);
    // Two spellings at once: a decimal comma in the latitude, and a population given as a number
    // or as text.
    client.applyReply(reply({city(QStringLiteral("Lyon"), QStringLiteral("45,76"), QStringLiteral("4.84"), 513275),
                             city(QStringLiteral("Genf"), QStringLiteral("46.2"), QStringLiteral("6.15"), QStringLiteral("201818"))}));
    ASSERT_EQ(client.places().size(), 2);
    // Kept across the next reply, to show that the repeated town is the same object and not a new
    // one of the same name.
    const auto lyon = client.places().value(QStringLiteral("Lyon"));
    EXPECT_NEAR(lyon->latitude(), 45.76f, 1e-4);
    EXPECT_EQ(client.places().value(QStringLiteral("Genf"))->population(), 201818);
    // Half a second is enough to fade a new town in.
    client.handle(0.5f);
    EXPECT_FLOAT_EQ(lyon->alpha(), 1.0f);
    // Lyon again (elsewhere), Genf gone, Bern new, and an entry without coordinates left out.
    client.applyReply(reply({city(QStringLiteral("Lyon"), QStringLiteral("0"), QStringLiteral("0")),
                             city(QStringLiteral("Bern"), QStringLiteral("46.95"), QStringLiteral("7.45")),
                             QVariantMap{{QStringLiteral("name"), QStringLiteral("Nowhere")}}}));
    EXPECT_EQ(client.places().keys(), (QStringList{QStringLiteral("Bern"), QStringLiteral("Lyon")}));
    // A repeated town keeps its object, and with it its opacity and its first coordinates. A new
    // object would start fading in again with each reply.
    EXPECT_EQ(client.places().value(QStringLiteral("Lyon")), lyon);
    EXPECT_FLOAT_EQ(lyon->alpha(), 1.0f);
    EXPECT_NEAR(lyon->latitude(), 45.76f, 1e-4);
    EXPECT_EQ(client.places().value(QStringLiteral("Bern"))->population(), 0);
    // Unreadable gives none.
    client.applyReply("not a property list");
    EXPECT_TRUE(client.places().isEmpty());
}

TEST_F(MapChartPlacesTest, RequestsGoToTheServiceOneAtATime)
{
    MapChartPlacesClient client(&settings);
    // Milliseconds, held still unless the test adds to them, so the pause after a movement does
    // not depend on the machine's speed.
    qint64 now = 1000;
    client.setClock([&] { return now; });
    // No address: nothing is sent.
    client.updatePlaces();
    EXPECT_FALSE(client.isCurrentlyUpdatingPlaces());
    // Gives a request sent by mistake the time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());

    useServer();
    nextReply = HttpReply::text(200, reply({city(QStringLiteral("Lyon"), QStringLiteral("45.76"), QStringLiteral("4.84"))}),
                                "application/xml");
    client.updatePlaces();
    // True as soon as updatePlaces returns, before any answer.
    EXPECT_TRUE(client.isCurrentlyUpdatingPlaces());
    ASSERT_TRUE(waitIdle(client));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().path.endsWith(QStringLiteral("/location/inbounds/-50;-90;130;90/30")));
    EXPECT_EQ(client.places().size(), 1);

    // A movement starts a request only 0.1 s later, and only one while it is outstanding.
    nextReply.delayMs = 300;
    settings.values[QStringLiteral("rotationY")] = 280.0;
    // The arguments 220, 270, 4 differ from the settings, where the turn is now 280; that
    // difference counts as movement. It is only noted here, and no request starts yet.
    client.updatePlacesIfNecessary(220, 270, 4);
    EXPECT_TRUE(client.hasBeenMoved());
    EXPECT_FALSE(client.hasOutstandingRequest());
    // Just over the 100 ms pause.
    now += 101;
    client.updatePlacesIfNecessary(220, 280, 4);
    EXPECT_TRUE(client.hasOutstandingRequest());
    settings.values[QStringLiteral("rotationY")] = 290.0;
    client.updatePlacesIfNecessary(220, 280, 4);
    now += 500;
    client.updatePlacesIfNecessary(220, 290, 4);
    // The answer to the last request is still on its way, so the new movement stays noted and is
    // not lost.
    EXPECT_TRUE(client.hasBeenMoved());
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(server.requests().size(), 2);
    // The noted movement starts its request at the first call after the line is free.
    client.updatePlacesIfNecessary(220, 290, 4);
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(server.requests().size(), 3);
    // The box follows the newest turn, 290: longitude 20, so from -70 to 110.
    EXPECT_TRUE(server.requests().last().path.endsWith(QStringLiteral("/location/inbounds/-50;-70;130;110/30")));

    // With "showPlaces" off a movement asks nothing.
    settings.values[QStringLiteral("showPlaces")] = false;
    settings.values[QStringLiteral("rotationY")] = 300.0;
    now += 500;
    client.updatePlacesIfNecessary(220, 290, 4);
    now += 500;
    // Enough time has passed and the arguments match the settings, so with places shown this call
    // would send a request.
    client.updatePlacesIfNecessary(220, 300, 4);
    EXPECT_FALSE(client.hasOutstandingRequest());
}

TEST_F(MapChartPlacesTest, FailuresAndLateBytes)
{
    MapChartPlacesClient client(&settings);
    useServer();
    nextReply = HttpReply::text(200, reply({city(QStringLiteral("Lyon"), QStringLiteral("45.76"), QStringLiteral("4.84"))}),
                                "application/xml");
    client.updatePlaces();
    ASSERT_TRUE(waitIdle(client));
    ASSERT_EQ(client.places().size(), 1);
    // A broken transfer changes nothing.
    nextReply = HttpReply();
    // The connection breaks off before an answer. Unlike an unreadable reply, which empties the
    // list, this keeps the towns.
    nextReply.reset = true;
    client.updatePlaces();
    ASSERT_TRUE(waitIdle(client));
    EXPECT_EQ(client.places().size(), 1);
    // A plain-HTTP address elsewhere is refused without a request.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://example.org"), MapChartPlacesClient::ServiceURLKey);
    // Counted here so that the checks below do not depend on how often the client asked before.
    const qsizetype sent = server.requests().size();
    client.updatePlaces();
    EXPECT_FALSE(client.hasOutstandingRequest());
    EXPECT_FALSE(client.isCurrentlyUpdatingPlaces());

    // A stopped request's bytes never reach the next reply.
    useServer();
    nextReply = HttpReply::text(200, reply({city(QStringLiteral("Late"), QStringLiteral("1"), QStringLiteral("1"))}),
                                "application/xml");
    nextReply.delayMs = 200;
    client.updatePlaces();
    // The server has the request and answers it later; the client gives it up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == sent + 1; }, TestSupport::HangGuardMs));
    // Given up while the answer waits out its 200 ms.
    client.stop();
    nextReply = HttpReply::text(200, reply({city(QStringLiteral("Bern"), QStringLiteral("46.95"), QStringLiteral("7.45"))}),
                                "application/xml");
    // Longer than the first delay on purpose: the late answer falls due while this request is
    // still open, when mixing the two would show.
    nextReply.delayMs = 400;
    client.updatePlaces();
    ASSERT_TRUE(waitIdle(client));
    // Leaves time for stray bytes to do harm before the towns are checked.
    QTest::qWait(300);
    EXPECT_EQ(client.places().keys(), QStringList{QStringLiteral("Bern")});
    // One request for the reply given up and one for Bern; neither was sent twice.
    EXPECT_EQ(server.requests().size(), sent + 2);
}
