/*
 * Checks how place texts are split into name, state and country, how events come to share one
 * place record, and how coordinates are kept in degrees, minutes and seconds. An event given a
 * text first looks for a place that already matches; it then moves to that place, changes its own,
 * or gets a new one, and a place that loses its last event is deleted. Many tests count the live
 * places, since a needless twin is the typical failure. Parsing and coordinate splitting are
 * static and run from tables without a database, while the record tests also save and read back,
 * so that searches and rounding are checked against stored data.
 */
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
    // All events of a test belong to one person, who is created on the first call. The events then
    // differ in nothing but what the test gives them.
    PersonEvent* newEvent()
    {
        if (!m_person)
            m_person = insert<Person>("Person");
        return m_person->createNewPersonEvent();
    }
    // Null until the first event is asked for. The test framework builds a new fixture object per
    // test, so no person is carried over from one test to the next.
    Person* m_person = nullptr;
};

TEST_F(PlacesTest, EventsWithTheSameTripleShareOnePlaceAndEmptyMatchesNil)
{
    PersonEvent* a = newEvent();
    PersonEvent* b = newEvent();
    PersonEvent* c = newEvent();
    // The arguments are place name, state and country; the state is missing here, not empty.
    a->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"));
    b->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"));
    ASSERT_NE(a->assignedPlace(), nullptr);
    EXPECT_EQ(a->assignedPlace(), b->assignedPlace());
    // The count is the number of events using the place, which later decides whether an edit may
    // change it or has to move away from it.
    EXPECT_EQ(a->assignedPlace()->objectsCount(), 2);

    // An empty state is no state: the same place, not a twin of it.
    c->checkAssignedPlaceAndReassignIfNeccessaryForPlaceName(QStringLiteral("Springfield"), QString(QLatin1String("")),
                                                             QStringLiteral("USA"));
    EXPECT_EQ(c->assignedPlace(), a->assignedPlace());
    EXPECT_EQ(liveCount("Place"), 1);

    // Found again after a save, through the store; the exact search still tells nil from empty.
    ASSERT_FALSE(m_controller->save());
    EXPECT_EQ(Place::findPlaceForPlaceName(QStringLiteral("Springfield"), QString(), QStringLiteral("USA"), context()),
              a->assignedPlace());
    // The exact search finds nothing for an empty state because the stored state is nil. The
    // search by same parts, used below with the same arguments, treats the two as equal.
    EXPECT_EQ(Place::findPlaceForPlaceName(QStringLiteral("Springfield"), QString(QLatin1String("")), QStringLiteral("USA"),
                                           context()),
              nullptr);
    EXPECT_EQ(Place::findPlaceWithSameParts(QStringLiteral("Springfield"), QString(QLatin1String("")), QStringLiteral("USA"),
                                            context()),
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
    // A text with a single part fills the name and leaves state and country null.
    EXPECT_TRUE(berlin->state().isNull());
    EXPECT_TRUE(berlin->country().isNull());

    // Shared: the edit moves the event to a new place and keeps the old one.
    a->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Berlin, Germany"));
    EXPECT_NE(a->assignedPlace(), berlin);
    EXPECT_FALSE(berlin->isDeleted());

    // Only user: renamed in place.
    Place* moved = a->assignedPlace();
    // This event is the only one using the place, so the record itself is changed and the pointer
    // stays the same. Had another event shared it, the edit would have changed that event's place
    // too.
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
    // The place survives the first event leaving because the second still uses it.
    EXPECT_FALSE(moved->isDeleted());
    // Clearing one component keeps the others.
    b->setPlace(QString());
    EXPECT_EQ(b->assignedPlace(), moved);
    // With the name cleared, the location text is the country alone, without a leading comma.
    EXPECT_EQ(moved->locationString(), QStringLiteral("Deutschland"));
    // A null text detaches the event just as the empty one did above, and now no user is left, so
    // the place is deleted.
    b->setPlaceComponentsFromCommaSeparatedString(QString());
    EXPECT_TRUE(moved->isDeleted());
    EXPECT_EQ(liveCount("Place"), 0);
    // Saving at the end shows that the store accepts the deletions.
    ASSERT_FALSE(m_controller->save());
}

TEST_F(PlacesTest, DeletingThePlaceOfAnEventIsUndoable)
{
    // Grouping is done by hand, so that one undo takes back exactly the edits between a begin and
    // an end.
    context()->undoManager()->setGroupsByEvent(false);
    PersonEvent* event = newEvent();
    // Pending changes are processed before a group is opened or closed. Otherwise creating the
    // person could slip into the first group, or an edit could be registered outside the group it
    // belongs to.
    context()->processPendingChanges();
    context()->undoManager()->beginUndoGrouping();
    event->setPlace(QStringLiteral("Rom"));
    context()->processPendingChanges();
    context()->undoManager()->endUndoGrouping();
    context()->undoManager()->beginUndoGrouping();
    // Two edits go into the second group, a change of the place and then its removal. One undo
    // must take back both, so the expected text is "Rom" and not "Rom, Italien".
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

// How a place text reads, and the text written back for those parts: "~" is an absent part, "" an
// empty one that was given.
struct PlaceTextCase
{
    const char* text;
    const char* place;
    const char* state;
    const char* country;
    const char* written; // the text made from the parts; null: the text itself
};

// Parts are counted from the right: the last is the country, the one before it the state, and
// whatever is left stays in the name with its commas. "Newark, Essex, New Jersey, USA" thus has
// the name "Newark, Essex". With two parts the second is the country and the state is absent. In
// the older form a double comma marks the end of the name, so "London,,,England" has an absent
// state, whereas "Paris,, France" has one that was given as empty.
constexpr PlaceTextCase kPlaceTexts[] = {
    {"Paris", "Paris", "~", "~", nullptr},
    {"London, England", "London", "~", "England", nullptr},
    {"Lutterworth, Leicestershire, England", "Lutterworth", "Leicestershire", "England", nullptr},
    {"Newark, Essex, New Jersey, USA", "Newark, Essex", "New Jersey", "USA", nullptr},
    {"Boston, Suffolk, Middlesex, Massachusetts, USA", "Boston, Suffolk, Middlesex", "Massachusetts", "USA", nullptr},
    {" Springfield , Sangamon,Illinois, USA\n", "Springfield, Sangamon", "Illinois", "USA",
     "Springfield, Sangamon, Illinois, USA"},
    // Empty parts keep their places.
    {"Paris,, France", "Paris", "", "France", nullptr},
    {", Kent, England", "", "Kent", "England", nullptr},
    {", England", "", "~", "England", nullptr},
    {"Munich, Bavaria,", "Munich", "Bavaria", "", nullptr},
    {"Newark, Essex,, USA", "Newark, Essex", "~", "USA", nullptr},
    {"Newark, Essex,,", "Newark, Essex", "~", "~", nullptr},
    // The older written form "place,,state,country".
    {"London,,,England", "London", "~", "England", "London, England"},
    {"Paris,,,", "Paris", "~", "~", "Paris"},
    {"Boston, Suffolk,,Massachusetts,USA", "Boston, Suffolk", "Massachusetts", "USA",
     "Boston, Suffolk, Massachusetts, USA"},
    {",,Bavaria,Germany", "~", "Bavaria", "Germany", ", Bavaria, Germany"},
    {",,,England", "~", "~", "England", ", England"},
    {" , ,, ", "~", "~", "~", ""},
};

// Turns a table entry into the expected part: "~" into a null QString and "" into an empty one
// that is not null.
QString part(const char* text)
{
    return qstrcmp(text, "~") == 0 ? QString() : QString::fromUtf8(text);
}

// No record fixture is needed, because reading and writing a place text takes no context.
class PlaceText : public ::testing::TestWithParam<PlaceTextCase>
{
};

TEST_P(PlaceText, ReadsIntoPartsAndIsWrittenBackToTheSameParts)
{
    const PlaceTextCase& c = GetParam();
    const Place::Components read = Place::componentsFromText(QString::fromUtf8(c.text));
    const std::pair<QString, const char*> parts[] = {{read.place, c.place}, {read.state, c.state}, {read.country, c.country}};
    for (const auto& [got, want] : parts) {
        EXPECT_EQ(got, part(want));
        // QString counts null and empty as equal, so whether a part is absent or given as empty
        // needs a check of its own.
        EXPECT_EQ(got.isNull(), part(want).isNull()) << want;
    }
    const QString written = Place::textFromComponents(read.place, read.state, read.country);
    EXPECT_EQ(written, QString::fromUtf8(c.written ? c.written : c.text).trimmed());
    // What is written reads back into the same parts (an empty part as it was given).
    const Place::Components again = Place::componentsFromText(written);
    // These comparisons ignore the difference between null and empty, and they have to:
    // ",,Bavaria,Germany" has no name, is written as ", Bavaria, Germany", and reads back with an
    // empty name.
    EXPECT_EQ(again.place, read.place);
    EXPECT_EQ(again.state, read.state);
    EXPECT_EQ(again.country, read.country);
}

// Without a name generator the rows are numbered, so adding a row in the middle changes the names
// of those after it.
INSTANTIATE_TEST_SUITE_P(Places, PlaceText, ::testing::ValuesIn(kPlaceTexts));

TEST_F(PlacesTest, TypedPlaceTextFindsTheExistingPlaceInAnyShape)
{
    auto* luton = insert<Place>("Place");
    luton->setPlace(QStringLiteral("Luton"));
    luton->setState(QStringLiteral("Bedfordshire"));
    luton->setCountry(QStringLiteral("England"));
    // Stored flat by an older family pane, and split the old way by an older event pane.
    auto* flat = insert<Place>("Place");
    flat->setPlace(QStringLiteral("Lutterworth, Leicestershire, England"));
    // The county sits in the state here, whereas reading the same text today puts it in the name:
    // "Boston, Suffolk" with the state "Massachusetts". The search must find the place in spite of
    // the different split.
    auto* oldSplit = insert<Place>("Place");
    oldSplit->setPlace(QStringLiteral("Boston"));
    oldSplit->setState(QStringLiteral("Suffolk, Massachusetts"));
    oldSplit->setCountry(QStringLiteral("USA"));
    // Two identical places make the bare name ambiguous, so a search for "Bedford" must not pick
    // either.
    for (const char* name : {"Bedford", "Bedford"}) {
        auto* twin = insert<Place>("Place");
        twin->setPlace(QString::fromUtf8(name));
        twin->setCountry(QStringLiteral("England"));
    }
    ASSERT_FALSE(m_controller->save());

    // A name alone may stand for a single fuller place, but "Luton, England" gives a country and
    // skips the state, and that matches nothing.
    const std::pair<const char*, Place*> cases[] = {
        {"Luton, Bedfordshire, England", luton},
        {"Luton", luton}, // the one place of that name
        {"Lutterworth, Leicestershire, England", flat},
        {"Boston, Suffolk, Massachusetts, USA", oldSplit},
        {"Bedford", nullptr}, // two places of that name: neither is meant
        {"Luton, England", nullptr},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(Place::findPlaceForComponents(Place::componentsFromText(QString::fromUtf8(text)), context()), want) << text;

    PersonEvent* event = newEvent();
    event->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Lutterworth, Leicestershire, England"));
    // The event takes the flat place as it is, although its own text would split into three parts.
    EXPECT_EQ(event->assignedPlace(), flat);
    // Nothing stored is rewritten by finding it.
    EXPECT_EQ(flat->place(), QStringLiteral("Lutterworth, Leicestershire, England"));
    EXPECT_TRUE(flat->state().isNull());
    PersonEvent* other = newEvent();
    other->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Luton"));
    EXPECT_EQ(other->assignedPlace(), luton);
    // The five are the three places with their own names and the two twins; neither event added
    // another.
    EXPECT_EQ(liveCount("Place"), 5);
}

// A typed text that is the start of one place's text as the lists show it, up to one of its commas,
// means that place; a start that two places share, or one that ends inside a part, means none.
TEST_F(PlacesTest, TheStartOfOnePlacesTextFindsThatPlace)
{
    // Fills in all three parts, so these places have no null components.
    const auto make = [this](const char* place, const char* state, const char* country) {
        auto* p = insert<Place>("Place");
        p->setPlace(QString::fromUtf8(place));
        p->setState(QString::fromUtf8(state));
        p->setCountry(QString::fromUtf8(country));
        return p;
    };
    // The name itself holds a comma, so a start of the text can end at a comma within the name as
    // well as at one between the parts.
    Place* hilltown = make("Hilltown, North County", "Ohio", "USA");
    Place* lakesideOhio = make("Lakeside", "Ohio", "USA");
    // This second Lakeside is what makes the bare name ambiguous; with "Ohio" added it is clear
    // again.
    make("Lakeside", "Ontario", "Canada");
    ASSERT_FALSE(m_controller->save());

    const std::pair<const char*, Place*> cases[] = {
        {"Hilltown, North County, Ohio", hilltown},
        {"Hilltown, North County", hilltown},
        {"Hilltown", hilltown},
        {"Hilltown, North County, Ohio, USA", hilltown},
        {"Hilltown, North", nullptr},        // ends inside a part
        {"Hilltown, North County, Oh", nullptr},
        {"Lakeside", nullptr},               // two places start so
        {"Lakeside, Ohio", lakesideOhio},
        {"Hilltown, South County", nullptr},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(Place::findPlaceForText(QString::fromUtf8(text), context()), want) << text;
    // Read as written (a file's text), a start is no place.
    EXPECT_EQ(Place::findPlaceForText(QStringLiteral("Hilltown, North County, Ohio"), context(), Place::TextReading::AsWritten), nullptr);

    PersonEvent* event = newEvent();
    // Setting the text on an event uses the typed reading, so the shortened text leads to the full
    // place and no new one is made.
    event->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Hilltown, North County, Ohio"));
    EXPECT_EQ(event->assignedPlace(), hilltown);
    EXPECT_EQ(liveCount("Place"), 3);
}

TEST_F(PlacesTest, TheTextOfTheEventsOwnPlaceChangesNothing)
{
    // A place with a comma in its name, used by this event only: setting the text the user sees
    // must neither split nor rename it.
    PersonEvent* event = newEvent();
    event->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Newark, Essex, New Jersey, USA"));
    Place* newark = event->assignedPlace();
    ASSERT_NE(newark, nullptr);
    // Saving first clears the list of changes, so anything reported inside the loop was caused by
    // setting the text.
    ASSERT_FALSE(m_controller->save());
    // The three texts are two that the place itself gives and the older form with the double
    // comma. All must be recognised as the place already assigned.
    for (const QString& text : {newark->locationString(), newark->placeText(), QStringLiteral("Newark, Essex,,New Jersey,USA")}) {
        event->setPlaceComponentsFromCommaSeparatedString(text);
        EXPECT_EQ(event->assignedPlace(), newark);
        EXPECT_EQ(newark->place(), QStringLiteral("Newark, Essex"));
        EXPECT_EQ(newark->state(), QStringLiteral("New Jersey"));
        // Equal values must not even be written again, or merely confirming a text would leave the
        // document with unsaved changes.
        EXPECT_FALSE(context()->hasChanges()) << text.toStdString();
    }
}

TEST_F(PlacesTest, LocationStringTrimsAndSkipsEmptyParts)
{
    auto* place = insert<Place>("Place");
    // White space around a part is dropped in the location text, and the empty state below adds no
    // stray comma.
    place->setPlace(QStringLiteral("  Hamburg \n"));
    place->setState(QString(QLatin1String("")));
    place->setCountry(QStringLiteral("Germany"));
    EXPECT_EQ(place->locationString(), QStringLiteral("Hamburg, Germany"));
    auto* empty = insert<Place>("Place");
    // A place without any parts gives null, not an empty text.
    EXPECT_TRUE(empty->locationString().isNull());
}

// One coordinate in decimal degrees with the three texts it should split into. A part that is zero
// is expected as an empty text.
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
    // The three texts carry no sign, so the direction is asked for separately. Zero and
    // not-a-number compare as not negative.
    EXPECT_EQ(Coordinate::negativeFromFloat(c.value), c.value < 0);
}

INSTANTIATE_TEST_SUITE_P(Coordinate, CoordinateSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlacesTest, CoordinateReadsBackInDegreesMinutesSeconds)
{
    auto* place = insert<Place>("Place");
    Coordinate* coordinate = place->createCoordinate();
    ASSERT_NE(coordinate, nullptr);
    // A place has at most one coordinate: asking again returns the existing record.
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
    // What comes back is the rounded value, not the one that was set: 33 + 52/60 + 8/3600 is
    // 33.868889. A quarter of a degree is exactly 15 minutes, so the longitude can be held to a
    // much tighter tolerance.
    EXPECT_NEAR(coordinate->latitude(), -33.868889, 1e-6);
    EXPECT_NEAR(coordinate->value(QStringLiteral("longitude")).toDouble(), 0.25, 1e-9);

    const int before = latitudeChanges;
    // The sign is kept apart from the numbers, so flipping this flag alone turns the latitude
    // positive and must be announced as a change of latitude.
    coordinate->setValue(false, QStringLiteral("latitudeIsSouth"));
    EXPECT_GT(latitudeChanges, before);
    EXPECT_GT(coordinate->latitude(), 0);

    // Saved and read back from the store.
    ASSERT_FALSE(m_controller->save());
    // Refreshing without merging drops the values in memory, so the next read has to come from the
    // store.
    context()->refreshObject(coordinate, false);
    EXPECT_NEAR(coordinate->latitude(), 33.868889, 1e-6);

    // The tolerance is a strict bound: with 0 a coordinate doesn't even equal itself.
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
    // The last two values sit close to a whole degree. 89.99999 is 59 minutes 59.964 seconds past
    // 89 and rounds up to 90, while 179.99986 comes to 59.496 seconds and stays at 179 degrees 59
    // minutes 59 seconds.
    for (const double typed : {53.0667, -2.35, 51.5074, -0.1278, 89.99999, -179.99986}) {
        SCOPED_TRACE(typed);
        coordinate->setLatitude(typed);
        const double first = coordinate->latitude();
        // Rounding to whole seconds moves a value by at most half a second, which is 0.5/3600 of a
        // degree.
        EXPECT_NEAR(first, typed, 0.5 / 3600);
        ASSERT_FALSE(m_controller->save());
        // Read back and written again, through single precision as the fields read it, many times.
        for (int round = 0; round < 5; ++round) {
            // Single precision shifts the value slightly, and rounding must bring it back to the
            // same second. If it didn't, a coordinate would wander a little with every pass
            // through the fields.
            coordinate->setLatitude(double(float(coordinate->latitude())));
            coordinate->setLatitude(coordinate->latitude());
        }
        EXPECT_EQ(QString::number(coordinate->latitude(), 'f', 6), QString::number(first, 'f', 6));
        // Since the parts come out the same, writing them again must not mark the record as
        // changed after the save.
        EXPECT_FALSE(context()->hasChanges());
    }
}

TEST_F(PlacesTest, UnreadableCoordinateTextReadsAsZero)
{
    auto* coordinate = insert<Coordinate>("Coordinate");
    // Degrees that can't be read count as 0 and don't spoil the rest: 30 minutes still give 0.5.
    coordinate->setValue(QStringLiteral("x"), QStringLiteral("latitudeDegrees"));
    coordinate->setValue(QStringLiteral("30"), QStringLiteral("latitudeMinutes"));
    EXPECT_DOUBLE_EQ(coordinate->latitude(), 0.5);
}

TEST_F(PlacesTest, UserReadableCoordinates)
{
    // A longitude of exactly zero has no readable form and gives null.
    EXPECT_TRUE(Coordinate::userReadableLongitude(0.0f).isNull());
    // Zero parts are written out as 0 here, unlike the split functions, which return them as empty
    // texts. The sign becomes the letter for the direction.
    EXPECT_EQ(Coordinate::userReadableLongitude(-0.5f), QStringLiteral("0° 30' 0\" W"));
    EXPECT_EQ(Coordinate::userReadableLatitude(52.5167f), QStringLiteral("52° 31' 0\" N"));
}

TEST_F(PlacesTest, LocationSimilarity)
{
    const QString berlin = QStringLiteral("Berlin, Germany");
    EXPECT_FLOAT_EQ(Place::similarityOfLocationString1(berlin, berlin), 1.0f);
    EXPECT_LT(Place::similarityOfLocationString1(QStringLiteral("Berlin"), QStringLiteral("Madrid")), 1.0f);
    // Two missing locations are not counted as alike: the result is 0, although equal texts give
    // 1.
    EXPECT_FLOAT_EQ(Place::similarityOfLocationString1(QString(), QString()), 0.0f);
}

} // namespace
