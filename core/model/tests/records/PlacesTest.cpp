#include "model/Coordinate.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include "RecordsTestSupport.h"

#include <cmath>

namespace {

class PlacesTest : public RecordsTest
{
protected:
    PersonEvent* newEvent()
    {
        if (!m_person)
            m_person = insert<Person>("Person");
        return m_person->createNewPersonEvent();
    }
    Person* m_person = nullptr;
};

TEST_F(PlacesTest, EventsWithTheSameTripleShareOnePlaceAndNilDiffersFromEmpty)
{
    PersonEvent* a = newEvent();
    PersonEvent* b = newEvent();
    PersonEvent* c = newEvent();
    a->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"));
    b->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"));
    ASSERT_NE(a->assignedPlace(), nullptr);
    EXPECT_EQ(a->assignedPlace(), b->assignedPlace());
    EXPECT_EQ(a->assignedPlace()->objectsCount(), 2);

    c->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(QLatin1String("")),
                                                             QStringLiteral("USA"));
    ASSERT_NE(c->assignedPlace(), nullptr);
    EXPECT_NE(c->assignedPlace(), a->assignedPlace());
    EXPECT_EQ(liveCount("Place"), 2);

    // Found again after a save, through the store.
    ASSERT_FALSE(m_controller->save());
    EXPECT_EQ(Place::findPlaceForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"), context()),
              a->assignedPlace());
}

TEST_F(PlacesTest, MovingTheLastEventAwayDeletesThePlace)
{
    PersonEvent* a = newEvent();
    PersonEvent* b = newEvent();
    a->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Berlin"));
    b->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Berlin"));
    Place* berlin = a->assignedPlace();
    ASSERT_NE(berlin, nullptr);
    EXPECT_TRUE(berlin->state().isNull());
    EXPECT_TRUE(berlin->country().isNull());

    // Shared: the edit moves the event to a new place and keeps the old one.
    a->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Berlin, Germany"));
    EXPECT_NE(a->assignedPlace(), berlin);
    EXPECT_FALSE(berlin->isDeleted());

    // Only user: renamed in place.
    Place* moved = a->assignedPlace();
    a->setCountry(QStringLiteral("Deutschland"));
    EXPECT_EQ(a->assignedPlace(), moved);
    EXPECT_EQ(moved->locationString(), QStringLiteral("Berlin, Deutschland"));

    // The last event leaves: the place goes.
    b->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Berlin, Deutschland"));
    EXPECT_EQ(b->assignedPlace(), moved);
    EXPECT_TRUE(berlin->isDeleted());
    EXPECT_EQ(liveCount("Place"), 1);

    a->setPlaceComponentsFromCommaSeparatedString(QString(QLatin1String("")));
    EXPECT_EQ(a->assignedPlace(), nullptr);
    EXPECT_FALSE(moved->isDeleted());
    // Clearing one component keeps the others.
    b->setPlace(QString());
    EXPECT_EQ(b->assignedPlace(), moved);
    EXPECT_EQ(moved->locationString(), QStringLiteral("Deutschland"));
    b->setPlaceComponentsFromCommaSeparatedString(QString());
    EXPECT_TRUE(moved->isDeleted());
    EXPECT_EQ(liveCount("Place"), 0);
    ASSERT_FALSE(m_controller->save());
}

TEST_F(PlacesTest, DeletingThePlaceOfAnEventIsUndoable)
{
    context()->undoManager()->setGroupsByEvent(false);
    PersonEvent* event = newEvent();
    context()->processPendingChanges();
    context()->undoManager()->beginUndoGrouping();
    event->setPlace(QStringLiteral("Rom"));
    context()->processPendingChanges();
    context()->undoManager()->endUndoGrouping();
    context()->undoManager()->beginUndoGrouping();
    event->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Rom, Italien"));
    event->setPlaceComponentsFromCommaSeparatedString(QString());
    context()->processPendingChanges();
    context()->undoManager()->endUndoGrouping();
    EXPECT_EQ(liveCount("Place"), 0);
    context()->undo();
    ASSERT_NE(event->assignedPlace(), nullptr);
    EXPECT_EQ(event->locationString(), QStringLiteral("Rom"));
    EXPECT_EQ(liveCount("Place"), 1);
}

TEST_F(PlacesTest, CommaSeparatedPlaceText)
{
    PersonEvent* event = newEvent();
    event->setPlaceComponentsFromCommaSeparatedString(QStringLiteral(" Springfield , Sangamon,Illinois, USA\n"));
    EXPECT_EQ(event->place(), QStringLiteral("Springfield"));
    EXPECT_EQ(event->state(), QStringLiteral("Sangamon, Illinois"));
    EXPECT_EQ(event->country(), QStringLiteral("USA"));
}

TEST_F(PlacesTest, LocationStringTrimsAndSkipsEmptyParts)
{
    auto* place = insert<Place>("Place");
    place->setPlace(QStringLiteral("  Hamburg \n"));
    place->setState(QString(QLatin1String("")));
    place->setCountry(QStringLiteral("Germany"));
    EXPECT_EQ(place->locationString(), QStringLiteral("Hamburg, Germany"));
    auto* empty = insert<Place>("Place");
    EXPECT_TRUE(empty->locationString().isNull());
}

struct SplitCase
{
    const char* name;
    double value;
    const char* degrees;
    const char* minutes;
    const char* seconds;
};

constexpr SplitCase kSplits[] = {
    {"berlin", 52.5167, "52", "31", ""},
    {"half_degree", 0.5, "", "30", ""},
    {"sydney_south_rounds_up", -33.8688, "33", "52", "8"},
    {"quarter", 0.25, "", "15", ""},
    {"zero", 0.0, "", "", ""},
    {"typed_minus_2_35", -2.35, "2", "21", ""},
    // 53.0667 is 53 deg 4 min 0.12 s; as read in single precision it stays that.
    {"typed_53_0667_single", double(53.0667f), "53", "4", ""},
    {"shown_53_066667_single", double(53.066667f), "53", "4", ""},
    {"seconds_carry_into_minutes", 10.0 + 59.0 / 60 + 59.7 / 3600, "11", "", ""},
    {"half_second_rounds_up", 1.0 + 0.5 / 3600, "1", "", "1"},
    {"not_a_number", std::nan(""), "", "", ""},
};

class CoordinateSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(CoordinateSplit, RoundsToWholeSeconds)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(Coordinate::degreesFromFloat(c.value), QString::fromUtf8(c.degrees));
    EXPECT_EQ(Coordinate::minutesFromFloat(c.value), QString::fromUtf8(c.minutes));
    EXPECT_EQ(Coordinate::secondsFromFloat(c.value), QString::fromUtf8(c.seconds));
    EXPECT_EQ(Coordinate::negativeFromFloat(c.value), c.value < 0);
}

INSTANTIATE_TEST_SUITE_P(Coordinate, CoordinateSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlacesTest, CoordinateReadsBackInDegreesMinutesSeconds)
{
    auto* place = insert<Place>("Place");
    Coordinate* coordinate = place->createCoordinate();
    ASSERT_NE(coordinate, nullptr);
    EXPECT_EQ(place->createCoordinate(), coordinate);
    int latitudeChanges = 0;
    const ObserverToken token = coordinate->observeValueForKey(QStringLiteral("latitude"),
                                                               [&](ManagedObject*, const QString&) { ++latitudeChanges; });
    coordinate->setLatitude(-33.8688);
    coordinate->setLongitude(0.25);
    EXPECT_GT(latitudeChanges, 0);
    EXPECT_EQ(coordinate->value(QStringLiteral("latitudeDegrees")).toString(), QStringLiteral("33"));
    EXPECT_EQ(coordinate->value(QStringLiteral("latitudeMinutes")).toString(), QStringLiteral("52"));
    EXPECT_EQ(coordinate->value(QStringLiteral("latitudeSeconds")).toString(), QStringLiteral("8"));
    EXPECT_TRUE(coordinate->value(QStringLiteral("latitudeIsSouth")).toBool());
    EXPECT_FALSE(coordinate->value(QStringLiteral("longitudeIsWest")).toBool());
    EXPECT_NEAR(coordinate->latitude(), -33.868889, 1e-6);
    EXPECT_NEAR(coordinate->value(QStringLiteral("longitude")).toDouble(), 0.25, 1e-9);

    const int before = latitudeChanges;
    coordinate->setValue(false, QStringLiteral("latitudeIsSouth"));
    EXPECT_GT(latitudeChanges, before);
    EXPECT_GT(coordinate->latitude(), 0);

    // Saved and read back from the store.
    ASSERT_FALSE(m_controller->save());
    context()->refreshObject(coordinate, false);
    EXPECT_NEAR(coordinate->latitude(), 33.868889, 1e-6);

    EXPECT_FALSE(coordinate->equalToCoordinate(coordinate, 0.0f));
    EXPECT_TRUE(coordinate->equalToCoordinate(coordinate, 0.001f));
    EXPECT_TRUE(place->hasCoordinate());
    place->removeCoordinate();
    EXPECT_FALSE(place->hasCoordinate());
    EXPECT_TRUE(coordinate->isDeleted());
}

TEST_F(PlacesTest, CoordinateStoredAgainIsUnchanged)
{
    auto* place = insert<Place>("Place");
    Coordinate* coordinate = place->createCoordinate();
    for (const double typed : {53.0667, -2.35, 51.5074, -0.1278, 89.99999, -179.99986}) {
        SCOPED_TRACE(typed);
        coordinate->setLatitude(typed);
        const double first = coordinate->latitude();
        EXPECT_NEAR(first, typed, 0.5 / 3600);
        ASSERT_FALSE(m_controller->save());
        // Read back and written again, through single precision as the fields read it, many times.
        for (int round = 0; round < 5; ++round) {
            coordinate->setLatitude(double(float(coordinate->latitude())));
            coordinate->setLatitude(coordinate->latitude());
        }
        EXPECT_EQ(QString::number(coordinate->latitude(), 'f', 6), QString::number(first, 'f', 6));
        EXPECT_FALSE(context()->hasChanges());
    }
}

TEST_F(PlacesTest, UnreadableCoordinateTextReadsAsZero)
{
    auto* coordinate = insert<Coordinate>("Coordinate");
    coordinate->setValue(QStringLiteral("x"), QStringLiteral("latitudeDegrees"));
    coordinate->setValue(QStringLiteral("30"), QStringLiteral("latitudeMinutes"));
    EXPECT_DOUBLE_EQ(coordinate->latitude(), 0.5);
}

TEST_F(PlacesTest, UserReadableCoordinates)
{
    EXPECT_TRUE(Coordinate::userReadableLongitude(0.0f).isNull());
    EXPECT_EQ(Coordinate::userReadableLongitude(-0.5f), QStringLiteral("0° 30' 0\" W"));
    EXPECT_EQ(Coordinate::userReadableLatitude(52.5167f), QStringLiteral("52° 31' 0\" N"));
}

TEST_F(PlacesTest, LocationSimilarity)
{
    const QString berlin = QStringLiteral("Berlin, Germany");
    EXPECT_FLOAT_EQ(Place::similarityOfLocationString1(berlin, berlin), 1.0f);
    EXPECT_LT(Place::similarityOfLocationString1(QStringLiteral("Berlin"), QStringLiteral("Madrid")), 1.0f);
    EXPECT_FLOAT_EQ(Place::similarityOfLocationString1(QString(), QString()), 0.0f);
}

} // namespace
