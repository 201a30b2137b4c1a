/*
 * Checks how a person's birth and death values follow the events attached to that person, and how
 * events judge their own emptiness, order, temple data and icons. An edit to an event's kind, date
 * or owner has to reach the dates cached on the person, and setting a birth date on the person has
 * to create, empty or remove the event behind it. Later tests cover ages and projected dates,
 * which depend on a maximum age held in the defaults, and the rebuild that parses all dates again.
 * The icon test works on process-wide defaults and a static cache, so it clears both first.
 */
#include "model/DateParser.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "RecordsTestSupport.h"

namespace {

// Kinds are resolved from their keys once, at static initialisation, so the tests don't rely on
// the numbers behind them.
const int kBirth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
const int kDeath = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
const int kResidence = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Residence"));
const int kChristening = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening"));

class PersonEventsTest : public RecordsTest
{
protected:
    // The kind is set before the date, so by the time the date arrives the event already counts as
    // a birth, a death or another kind.
    PersonEvent* addEvent(Person* person, int type, const QString& date)
    {
        PersonEvent* event = person->createNewPersonEvent();
        event->setType(type);
        event->setDate(date);
        return event;
    }
};

TEST_F(PersonEventsTest, BirthCacheFollowsDateEdits)
{
    auto* person = insert<Person>("Person");
    int announced = 0;
    // The observer watches the person, while the edits below are made on the event, so the count
    // shows that a change travels from the event to its owner.
    const ObserverToken token =
        person->observeValueForKey(QStringLiteral("birthDate"), [&](ManagedObject*, const QString&) { ++announced; });
    PersonEvent* birth = addEvent(person, kBirth, QStringLiteral("12 MAR 1900"));
    EXPECT_EQ(person->birthDate(), QStringLiteral("12 MAR 1900"));
    // The cached date must equal what the parser makes of the same text, so text and date can't
    // drift apart.
    EXPECT_EQ(person->birthDateAsDate(), DateParser::dateFromString(QStringLiteral("12 MAR 1900")));
    EXPECT_TRUE(person->birthDateAsDate().isValid());
    EXPECT_GT(announced, 0);

    birth->setValue(QStringLiteral("1901"), QStringLiteral("date")); // key-value access reaches the setter
    EXPECT_EQ(person->birthDate(), QStringLiteral("1901"));
    EXPECT_EQ(birth->dateAsDate(), person->birthDateAsDate());
    // A birth edit must leave the death side untouched.
    EXPECT_TRUE(person->deathDate().isNull());

    // The same date again changes nothing, so nothing is announced.
    announced = 0;
    birth->setDate(QStringLiteral("1901"));
    EXPECT_EQ(announced, 0);
    // A real change after the silent one shows that the observer was still listening when the
    // count stayed at zero.
    birth->setDate(QStringLiteral("1902"));
    EXPECT_GT(announced, 0);
}

TEST_F(PersonEventsTest, ChangingOneOfTwoBirthsAwayRederivesFromTheOther)
{
    auto* person = insert<Person>("Person");
    PersonEvent* second = addEvent(person, kBirth, QStringLiteral("1880"));
    PersonEvent* first = addEvent(person, kBirth, QStringLiteral("1881"));
    EXPECT_EQ(person->birthDate(), QStringLiteral("1881")); // the one set last
    // Once the 1881 event is no longer a birth, the person must look through the remaining events
    // and fall back to 1880, not just drop the cached value.
    first->setType(kResidence);
    EXPECT_EQ(person->birthDate(), QStringLiteral("1880"));
    EXPECT_EQ(person->birthDateAsDate(), second->dateAsDate());

    // With no birth left, the text becomes null and the parsed date invalid.
    person->removePersonEvent(second);
    EXPECT_TRUE(person->birthDate().isNull());
    EXPECT_FALSE(person->birthDateAsDate().isValid());
}

TEST_F(PersonEventsTest, DeathKindChangeAndAttachingToAnotherPerson)
{
    auto* person = insert<Person>("Person");
    PersonEvent* event = addEvent(person, kResidence, QStringLiteral("1950"));
    EXPECT_TRUE(person->deathDate().isNull());
    // The date was set while the event was a residence, so changing the kind alone has to carry
    // 1950 over to the person.
    event->setType(kDeath);
    EXPECT_EQ(person->deathDate(), QStringLiteral("1950"));

    auto* other = insert<Person>("Person");
    // The owner is changed through key-value access, and the new owner must pick up the death date
    // without any further edit to the event.
    event->setValue(other->variant(), QStringLiteral("person"));
    EXPECT_EQ(other->deathDate(), QStringLiteral("1950"));
}

TEST_F(PersonEventsTest, DirectBirthDateSetterCreatesAndRemovesTheEvent)
{
    auto* person = insert<Person>("Person");
    // A null date on a person without a birth event must not create one.
    person->setBirthDate(QString());
    EXPECT_TRUE(person->events().isEmpty());
    person->setBirthDate(QStringLiteral("1900"));
    ASSERT_EQ(person->events().size(), 1);
    EXPECT_EQ(person->events().first()->type(), kBirth);
    // Empty and null differ here: an empty text blanks the date but keeps the event, while the
    // null below removes it.
    person->setBirthDate(QString(QLatin1String("")));
    ASSERT_EQ(person->events().size(), 1); // emptied, still there
    person->setBirthDate(QString());
    EXPECT_TRUE(person->events().isEmpty());
    // Counting the live records shows that the event was deleted and not just detached from the
    // person.
    EXPECT_EQ(liveCount("PersonEvent"), 0);

    // No birth event exists at this point, so setting the place can't rely on one being there.
    person->setBirthPlace(QStringLiteral("Berlin"));
    EXPECT_EQ(person->birthPlace(), QStringLiteral("Berlin"));
}

TEST_F(PersonEventsTest, DeathWithoutDataIsNotEmpty)
{
    auto* person = insert<Person>("Person");
    PersonEvent* death = person->createNewPersonEvent();
    death->setType(kDeath);
    // The kind alone already states that the person died, so a death counts as filled without a
    // date or place. A residence in the same state is empty.
    EXPECT_FALSE(death->isEmpty());
    PersonEvent* residence = person->createNewPersonEvent();
    residence->setType(kResidence);
    EXPECT_TRUE(residence->isEmpty());
    // A cause doesn't make a residence count as filled, but an agency does.
    residence->setValue(QStringLiteral("a cause"), QStringLiteral("cause"));
    EXPECT_TRUE(residence->isEmpty());
    residence->setValue(QStringLiteral("agency"), QStringLiteral("agency"));
    EXPECT_FALSE(residence->isEmpty());
}

TEST_F(PersonEventsTest, AgesProjectionsAndLiving)
{
    auto* person = insert<Person>("Person");
    // Without any dates the age is unknown, given as -1, and the person counts as living.
    EXPECT_EQ(person->getPersonsAge(), -1);
    EXPECT_TRUE(person->isLiving());

    // The birth is computed from today's date, so the expected age of 100 holds on whatever day
    // the test runs.
    const QDate hundredYearsAgo = QDate::currentDate().addYears(-100);
    person->setBirthDate(hundredYearsAgo.toString(QStringLiteral("dd.MM.yyyy")));
    ASSERT_TRUE(person->birthDateAsDate().isValid());
    bool capped = false;
    // With a maximum age of 90 in force, the age of 100 is cut to 90 and the flag is set. A person
    // past the limit no longer counts as living.
    EXPECT_EQ(person->getPersonsAge(&capped), 90);
    EXPECT_TRUE(capped);
    EXPECT_FALSE(person->isLiving());
    // This getter needs both events and there is no death, so it gives -1 where the other getter
    // still returns an age.
    EXPECT_EQ(person->getPersonAgeIfBirthAndDeathEventPresent(), -1);

    // A maximum of 0 switches the limit off: the age is 100 again, the flag is reset to false and
    // the person counts as living. The tolerance allows for a fractional age.
    setDefault(QStringLiteral("maxPersonAge"), 0);
    EXPECT_NEAR(person->getPersonsAge(&capped), 100, 0.1);
    EXPECT_FALSE(capped);
    EXPECT_TRUE(person->isLiving());

    auto* dead = insert<Person>("Person");
    // The limit has to be back at 90 before the projection, which subtracts it from the death
    // date: 1950 less 90 gives 1860, with day and month kept.
    setDefault(QStringLiteral("maxPersonAge"), 90);
    dead->setDeathDate(QStringLiteral("15.06.1950"));
    bool projected = false;
    const QDateTime birth = dead->projectedBirthDateAsDate(&projected);
    EXPECT_TRUE(projected);
    // The value is turned into local time before the day is taken, since the same moment can fall
    // on another day in another time zone.
    EXPECT_EQ(birth.toLocalTime().date(), QDate(1860, 6, 15));
    EXPECT_FALSE(dead->isLiving());
}

TEST_F(PersonEventsTest, NaturalSortingOrderPutsKindBeforeDate)
{
    auto* person = insert<Person>("Person");
    PersonEvent* birth = addEvent(person, kBirth, QStringLiteral("1900"));
    // The christening is dated fifty years before the birth on purpose: it must still sort after
    // it, because the kind weighs more than the date.
    PersonEvent* christening = addEvent(person, kChristening, QStringLiteral("1850"));
    EXPECT_LT(birth->naturalSortingOrder(), christening->naturalSortingOrder());
    EXPECT_NEAR(birth->naturalSortingOrder(), 89.9f, 0.1f);
    PersonEvent* undated = addEvent(person, kResidence, QString());
    // An exact comparison works here because 500 has an exact float representation, unlike the
    // value checked with a tolerance above.
    EXPECT_EQ(undated->naturalSortingOrder(), 500.0f);
}

TEST_F(PersonEventsTest, DateCacheRebuildReparsesEveryEvent)
{
    auto* person = insert<Person>("Person");
    PersonEvent* birth = addEvent(person, kBirth, QStringLiteral("1900"));
    // Stale caches, as a format change would leave them.
    birth->setPrimitiveValue(QVariant(), QStringLiteral("cached_dateAsDate"));
    // Primitive writes put nil straight into both caches while the date text stays, so the rebuild
    // has only the text to work from.
    person->setPrimitiveValue(QVariant(), QStringLiteral("cached_birthDateAsDate"));
    m_controller->forceUpdateDatabaseDateCache();
    EXPECT_TRUE(birth->hasValidDate());
    EXPECT_EQ(person->birthDateAsDate(), birth->dateAsDate());
}

} // namespace

namespace {

TEST_F(PersonEventsTest, LdsTemplesAndStatuses)
{
    // The lookup accepts the code in lower case.
    EXPECT_EQ(Event::ldsTempleNameForTempleCode(QStringLiteral("slake")), QStringLiteral("Salt Lake Temple"));
    // The number of temples is fixed here, so adding or removing a code means changing this count
    // too.
    EXPECT_EQ(Event::ldsTempleCodes().size(), 152);
    auto* person = insert<Person>("Person");
    PersonEvent* sealing = person->createNewPersonEvent();
    sealing->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_LDSChildSealing")));
    // A code that isn't in the list can be stored through key-value access, and its index then
    // reads as -1.
    sealing->setValue(QStringLiteral("NOPE"), QStringLiteral("ldsTempleCode"));
    EXPECT_EQ(sealing->templeCodeIndex(), -1);
    sealing->setTempleCodeIndex(0);
    EXPECT_EQ(sealing->value(QStringLiteral("ldsTempleCode")).toString(), QStringLiteral("ABA"));
    // A temple code is enough to make the event count as filled.
    EXPECT_FALSE(sealing->isEmpty());
    // Index -1 means no temple, so it clears the stored code to nil.
    sealing->setTempleCodeIndex(-1);
    EXPECT_TRUE(sealing->value(QStringLiteral("ldsTempleCode")).isNull());
    // A child sealing doesn't take this status: the stored number is -1 and the key reads back as
    // null.
    sealing->setLDSStatusKey(QStringLiteral("_LDSEventStatus_Infant"));
    EXPECT_EQ(sealing->value(QStringLiteral("ldsStatus")).toInt(), -1);
    EXPECT_TRUE(sealing->ldsStatusKey().isNull());
}

TEST_F(PersonEventsTest, StandardEventIconsAreWrittenOnceAndCached)
{
    // The stored list and the static cache are both dropped first, since either could still hold
    // icons from earlier use in the same process.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("eventInfosV2"));
    Event::resetEventIconCache();
    Event::addStandardEventInfos();
    EXPECT_EQ(UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("eventInfosV2")).size(), 9);
    EXPECT_FALSE(Event::iconForEventKey(QStringLiteral("_PersonEvent_Birth")).isNull());
    // A kind without a standard icon gives a null icon, not a substitute.
    EXPECT_TRUE(Event::iconForEventKey(QStringLiteral("_PersonEvent_Will")).isNull());
    auto* person = insert<Person>("Person");
    PersonEvent* event = person->createNewPersonEvent();
    event->setType(kDeath);
    EXPECT_FALSE(event->icon().isNull());
}

} // namespace
