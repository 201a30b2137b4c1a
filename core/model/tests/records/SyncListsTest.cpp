/*
 * Checks which property changes the context logs as ModificationChange records when persons,
 * events, families, places and rejected matches are edited. Each check passes an edit to logOf,
 * which returns the pairs of entity and property logged while it ran. Apart from the last test the
 * expected sets are exact, so an extra entry fails just as a missing one does. The fixture first
 * stores a server database ID and asserts that the context then requires logging.
 */
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include "RecordsTestSupport.h"

#include <functional>
#include <set>

namespace {

using Logged = std::set<std::pair<QString, QString>>; // (entity, property)

class SyncListsTest : public RecordsTest
{
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the next line could use a controller that is null or not open.
        if (HasFatalFailure())
            return;
        m_controller->setMetadataValue(QStringLiteral("SERVER-DB"), coreDataPackageController_MetadataSyncServerDatabaseIDKey);
        ASSERT_TRUE(context()->loggingRequired());
    }
    // The attribute and relation changes one edit logs.
    template <typename F>
    Logged logOf(F&& edit)
    {
        // Changes left over from preparing the test are processed before the index is read;
        // otherwise they could be logged above it and pass for part of the edit.
        context()->processPendingChanges();
        const quint64 before = context()->lastChangeIndex();
        edit();
        context()->processPendingChanges();
        FetchRequest request(QStringLiteral("ModificationChange"));
        // The comparison is strict: with a last index of 12 before the edit, only changes from 13
        // on are fetched.
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("index > %@"), {QVariant::fromValue(before)}));
        Logged logged;
        for (ManagedObject* change : context()->executeFetchRequest(request)) {
            // The entity of the change record decides which key is read: attributeName if it has
            // such an attribute, otherwise relationName.
            const QString key = change->entity()->attributeNamed(QStringLiteral("attributeName"))
                ? change->value(QStringLiteral("attributeName")).toString()
                : change->value(QStringLiteral("relationName")).toString();
            // The set keeps neither order, repeats nor the object concerned, so firstName changed
            // on two persons leaves one entry.
            logged.insert({change->value(QStringLiteral("objectEntityName")).toString(), key});
        }
        return logged;
    }
    static std::pair<QString, QString> entry(const char* entity, const char* key)
    {
        return {QString::fromUtf8(entity), QString::fromUtf8(key)};
    }
};

TEST_F(SyncListsTest, PersonLogsNamePartsAndFlagsButNoDerivedValues)
{
    auto* person = insert<Person>("Person");
    EXPECT_EQ(logOf([&] { person->setFirstName(QStringLiteral("Anna")); }), (Logged{entry("Person", "firstName")}));
    // Four calls, one entry: the Kekule number, the soundex values and the cached full name must
    // stay out of the log even when a logged flag changes along with them.
    EXPECT_EQ(logOf([&] {
                  person->setIsBookmarked(true);
                  person->setKekule(7);
                  person->updateAllSoundexValues();
                  person->updateCachedFullName();
              }),
              (Logged{entry("Person", "isBookmarked")}));
    EXPECT_EQ(logOf([&] { person->setValue(true, QStringLiteral("isPrivate")); }), (Logged{entry("Person", "isPrivate")}));
}

TEST_F(SyncListsTest, EventLogsItsAttributesAndPlaceButNotTheCaches)
{
    auto* person = insert<Person>("Person");
    PersonEvent* event = person->createNewPersonEvent();
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    EXPECT_EQ(logOf([&] { event->setType(birth); }), (Logged{entry("PersonEvent", "type")}));
    EXPECT_EQ(logOf([&] { event->setDate(QStringLiteral("1900")); }), (Logged{entry("PersonEvent", "date")}));
    // One call logs two entries, the event's link to its place and the text on the Place itself.
    EXPECT_EQ(logOf([&] { event->setPlace(QStringLiteral("Berlin")); }),
              (Logged{entry("PersonEvent", "assignedPlace"), entry("Place", "place")}));
    EXPECT_EQ(logOf([&] { event->setValue(QStringLiteral("x"), QStringLiteral("cause")); }),
              (Logged{entry("PersonEvent", "cause")}));
}

TEST_F(SyncListsTest, FamilyLogsPartnersAndBookmarkButNotTheMarriageCache)
{
    auto* family = insert<Family>("Family");
    auto* man = insert<Person>("Person");
    // Only the family's side of the link is expected; an entry for the man would fail the test.
    EXPECT_EQ(logOf([&] { family->setToOne(man, QStringLiteral("man")); }), (Logged{entry("Family", "man")}));
    EXPECT_EQ(logOf([&] { family->setIsBookmarked(true); }), (Logged{entry("Family", "isBookmarked")}));
    // Created outside logOf, so whatever the insertion logs stays below the index that the next
    // check starts from.
    FamilyEvent* marriage = family->createNewFamilyEvent();
    EXPECT_EQ(logOf([&] { marriage->setDate(QStringLiteral("1900")); }), (Logged{entry("FamilyEvent", "date")}));
    // The family gives the date set on the event, although the exact set above has no Family
    // entry.
    EXPECT_EQ(family->marriageDate(), QStringLiteral("1900"));
}

TEST_F(SyncListsTest, PlaceLogsTextsAndCoordinateButNotItsEvents)
{
    auto* place = insert<Place>("Place");
    EXPECT_EQ(logOf([&] {
                  place->setState(QStringLiteral("Bayern"));
                  place->setCountry(QStringLiteral("Germany"));
              }),
              (Logged{entry("Place", "state"), entry("Place", "country")}));
    EXPECT_EQ(logOf([&] { place->createCoordinate(); }), (Logged{entry("Place", "coordinate")}));
}

// A rejected match is stamped when it is made, by any inserter, and the stamp travels with it.
TEST_F(SyncListsTest, KnownBadMatchIsStampedAndLoggedOnInsertion)
{
    auto* person = insert<Person>("Person");
    // One second of slack lets a stamp without milliseconds pass: at 10:00:05.700 the bound is
    // 10:00:04.700, so a stamp cut to 10:00:05 is still late enough.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The general insertion and the person's own method must pass the same checks, so the stamp
    // cannot depend on going through the person.
    const QList<std::function<ManagedObject*()>> inserters{
        [&] { return context()->insertNewObjectForEntityForName(QStringLiteral("FamilySearchKnownBadPersonMatch")); },
        [&] { return person->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("KWCB-123")); }};
    for (const auto& inserter : inserters) {
        ManagedObject* match = nullptr;
        const Logged logged = logOf([&] { match = inserter(); });
        ASSERT_NE(match, nullptr);
        // Only membership is tested, so other properties logged by the insertion do not matter.
        EXPECT_TRUE(logged.count(entry("FamilySearchKnownBadPersonMatch", "creationDate")));
        const QDateTime stamp = match->value(QStringLiteral("creationDate")).toDateTime();
        EXPECT_TRUE(stamp.isValid());
        EXPECT_GE(stamp, before);
    }
}

} // namespace
