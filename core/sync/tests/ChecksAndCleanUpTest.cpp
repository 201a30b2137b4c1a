/*
 * Tests what happens to records once a sync has run. One group calls
 * checkAfterSyncingWithClientContext, which may put a question to a delegate; the scripted
 * delegate supplies the answer and records what was asked. The other group runs cleanUp for one
 * entity and compares the number of removed records, or calls the merge and finishing steps
 * directly. Records are created first, and mirror gives those that need it a client counterpart.
 * Steps inside a test build on each other, so the expected counts depend on what earlier steps
 * left behind.
 */
#include "SyncTestSupport.h"

#include "model/Coordinate.h"
#include "model/FamilySearchKnownBadPersonMatch.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"

namespace {

class ChecksAfterSyncing : public SyncRulesTest
{
protected:
};

TEST_F(ChecksAfterSyncing, similarPersonsOfferedOnlyWhenAddedOnTheClientAndAlikeEnough)
{
    Person* added = person(QStringLiteral("Johann"), QStringLiteral("Meier"));
    // The flag marks the record as new on the client. Erika below is mirrored with false, and that
    // alone keeps her look-alike from being offered.
    mirror(added, true);
    // Seven look-alikes known only to the server; the sixth and seventh are never reached.
    for (int i = 0; i < 7; ++i)
        person(QStringLiteral("Johann"), QStringLiteral("Meier"));
    person(QStringLiteral("Johann"), QStringLiteral("Schmidt")); // shares a code, scores below 0.7

    // Declining moves the check on to the next look-alike, so the number of questions shows the
    // cap: five asked out of seven candidates.
    ScriptedDelegate declining([](const QVariantMap&) { return QStringLiteral("DontMerge"); });
    Error error;
    ASSERT_TRUE(added->checkAfterSyncingWithClientContext(client(), &error, &declining));
    EXPECT_EQ(declining.asked.size(), 5);
    // Five copies of one string, so this checks the kind of each question as well as their number.
    EXPECT_EQ(declining.types(), QStringList(5, QStringLiteral("MergeQuestion")));

    // A client person that was there before the last run is never offered.
    Person* old = person(QStringLiteral("Erika"), QStringLiteral("Brandt"), true);
    mirror(old, false);
    person(QStringLiteral("Erika"), QStringLiteral("Brandt"), true);
    ScriptedDelegate none;
    ASSERT_TRUE(old->checkAfterSyncingWithClientContext(client(), &error, &none));
    EXPECT_TRUE(none.asked.isEmpty());

    // "Merge" merges the client's person into the server's and ends the check.
    const qint64 before = liveCount("Person");
    ScriptedDelegate merging([](const QVariantMap&) { return QStringLiteral("Merge"); });
    // The declined offers left the added person alive and still new, so the same record can be
    // checked again. Six more candidates remain, yet only one question is asked.
    ASSERT_TRUE(added->checkAfterSyncingWithClientContext(client(), &error, &merging));
    EXPECT_EQ(merging.asked.size(), 1);
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(liveCount("Person"), before - 1);
}

TEST_F(ChecksAfterSyncing, failedMergeOfSimilarPersonsHandsItsErrorBack)
{
    Person* added = person(QStringLiteral("Johann"), QStringLiteral("Meier"));
    mirror(added, true);
    Person* server = person(QStringLiteral("Johann"), QStringLiteral("Meier"));
    event(added, Birth, QStringLiteral("1900"));
    event(server, Birth, QStringLiteral("1901")); // the merge asks about the birth date: that question fails
    ScriptedDelegate delegate([](const QVariantMap&) { return QStringLiteral("Merge"); });
    delegate.failWith = Error(QStringLiteral("DatabaseSyncManager"), 0, QStringLiteral("Unable to report Conflict."));
    // The first question, whether to merge, is still answered; the second one fails. The error
    // therefore arises inside the merge, and the check has to pass it on unchanged.
    delegate.failAfter = 1;
    Error error;
    EXPECT_FALSE(added->checkAfterSyncingWithClientContext(client(), &error, &delegate));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to report Conflict."));
}

TEST_F(ChecksAfterSyncing, familiesAddedOnBothSides)
{
    Person* man = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    Person* woman = person(QStringLiteral("Dora"), QStringLiteral("Berg"), true);
    // Both families have the same couple and no children, so their data is equal until a child is
    // added below.
    Family* serverFamily = family(man, woman);
    Family* clientFamily = family(man, woman);
    mirror(clientFamily, true);
    // Equal data: the client's copy is simply deleted after syncing.
    EXPECT_TRUE(clientFamily->shouldBeDeletedAfterSyncing(nullptr, client()));
    EXPECT_TRUE(serverFamily->shouldBeDeletedAfterSyncing(nullptr, client()));

    // Different data: the user is asked whether to merge.
    child(clientFamily, person(QStringLiteral("Eva"), QStringLiteral("Berg"), true));
    EXPECT_FALSE(clientFamily->shouldBeDeletedAfterSyncing(nullptr, client()));
    ScriptedDelegate merging([](const QVariantMap&) { return QStringLiteral("Merge"); });
    Error error;
    ASSERT_TRUE(clientFamily->checkAfterSyncingWithClientContext(client(), &error, &merging));
    ASSERT_EQ(merging.types(), QStringList{QStringLiteral("MergeQuestion")});
    EXPECT_TRUE(clientFamily->isDeleted());
    // The surviving server family has taken over Eva from the deleted one.
    EXPECT_EQ(serverFamily->childRelations().size(), 1);

    // "Both" is no valid answer for families. The check must fail with an error instead of picking
    // a side.
    ScriptedDelegate odd([](const QVariantMap&) { return QStringLiteral("Both"); });
    Family* another = family(man, woman);
    mirror(another, true);
    // Without a differing child this family would count as an equal copy and no question would
    // come up. The server family has Eva by now, this one has Fritz.
    child(another, person(QStringLiteral("Fritz"), QStringLiteral("Berg")));
    EXPECT_FALSE(another->checkAfterSyncingWithClientContext(client(), &error, &odd));
    EXPECT_EQ(error.domain(), QStringLiteral("Family"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("invalid result"));
}

TEST_F(ChecksAfterSyncing, familyMergeGivesAOneSidedPartnerWithoutAsking)
{
    Person* woman = person(QStringLiteral("Dora"), QStringLiteral("Berg"), true);
    Family* r = family(nullptr, woman);
    Family* o = family(person(QStringLiteral("Carl"), QStringLiteral("Berg")), woman);
    // Has no script, since a partner present on one side only is no conflict.
    ScriptedDelegate delegate;
    Error error;
    ASSERT_TRUE(r->mergeWithObject(o, &delegate, &error));
    // An ASSERT stops the test here, before the next line would dereference a null pointer.
    ASSERT_NE(r->man(), nullptr);
    EXPECT_EQ(r->man()->firstName(), QStringLiteral("Carl"));
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(ChecksAfterSyncing, duplicateChildRelationsAndTwoBirths)
{
    Person* kid = person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    Family* parents = family(person(QStringLiteral("Carl"), QStringLiteral("Berg")), nullptr);
    // The two relations join the same child and family but differ in the last argument, 0 against
    // 1, so they are not identical and the user has to select.
    ChildRelation* serverRelation = child(parents, kid, 0);
    ChildRelation* clientRelation = child(parents, kid, 1);
    mirror(clientRelation, true);
    ScriptedDelegate delegate([](const QVariantMap&) { return QStringLiteral("Client"); });
    Error error;
    ASSERT_TRUE(serverRelation->checkAfterSyncingWithClientContext(client(), &error, &delegate));
    ASSERT_EQ(delegate.types(), QStringList{QStringLiteral("Select")});
    // The answer decides which relation goes, not the object the check was called on: it ran on
    // the server's relation and deleted that one.
    EXPECT_TRUE(serverRelation->isDeleted());
    EXPECT_FALSE(clientRelation->isDeleted());

    // Identical relations go one at a time: one stays.
    child(parents, kid, 1);
    child(parents, kid, 1);
    EXPECT_EQ(cleanUp("ChildRelation"), 2);
    EXPECT_EQ(parents->childRelations().size(), 1);

    // Two births, one from each side: "SelectOrBoth"; "Both" keeps both.
    PersonEvent* serverBirth = event(kid, Birth, QStringLiteral("1900"));
    PersonEvent* clientBirth = event(kid, Birth, QStringLiteral("1901"));
    // The child was known before, only the birth is new on the client.
    auto* mirroredKid = mirror(kid, false);
    SyncedObject* mirroredBirth = mirror(clientBirth, true);
    // The client's birth is attached to the client's copy of the child, so that both sides show a
    // birth for the same person.
    mirroredBirth->setToOne(mirroredKid, QStringLiteral("person"));
    ScriptedDelegate both([](const QVariantMap&) { return QStringLiteral("Both"); });
    ASSERT_TRUE(serverBirth->checkAfterSyncingWithClientContext(client(), &error, &both));
    EXPECT_EQ(both.types(), QStringList{QStringLiteral("SelectOrBoth")});
    EXPECT_EQ(kid->events().size(), 2);
}

TEST_F(ChecksAfterSyncing, twoCitationsOfOneSource)
{
    auto* source = insert<Source>("Source");
    source->setValue(QStringLiteral("Parish book"), QStringLiteral("title"));
    Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    // Citations made here share source and person and differ at most in the page, so the page
    // alone decides whether two are equal.
    const auto cite = [&](const QString& page) {
        auto* c = insert<SourceRelation>("SourceRelation");
        c->setToOne(source, QStringLiteral("source"));
        c->setToOne(p, QStringLiteral("sourceContainer"));
        c->setValue(page, QStringLiteral("page"));
        return c;
    };
    SourceRelation* serverCitation = cite(QStringLiteral("p. 12"));
    SourceRelation* clientCitation = cite(QStringLiteral("p. 40"));
    // Pages are text: "p. 12" and "p. 40" are not the same citation.
    EXPECT_FALSE(serverCitation->hasEqualData(clientCitation));
    EXPECT_EQ(cleanUp("SourceRelation"), 0);

    mirror(clientCitation, true);
    ScriptedDelegate delegate([](const QVariantMap&) { return QStringLiteral("Server"); });
    Error error;
    ASSERT_TRUE(serverCitation->checkAfterSyncingWithClientContext(client(), &error, &delegate));
    ASSERT_EQ(delegate.asked.size(), 1);
    // The text shown to the user has to name the cited source, not just the differing pages.
    EXPECT_TRUE(delegate.asked.first().value(SyncedObject::DescriptionConflictInfoKey).toString().contains(QStringLiteral("Parish book")));
    EXPECT_TRUE(clientCitation->isDeleted());

    // Three identical citations become one.
    cite(QStringLiteral("p. 12"));
    cite(QStringLiteral("p. 12"));
    // The citation of "p. 40" was deleted by the check above, so the three for "p. 12" are all
    // that is left, and one survives.
    EXPECT_EQ(cleanUp("SourceRelation"), 2);
    EXPECT_EQ(p->toManyCount(QStringLiteral("sourceRelations")), 1);
}

class CleanUp : public SyncRulesTest
{
};

TEST_F(CleanUp, identicalRecordsGoOneAtATime)
{
    Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    event(p, Birth, QStringLiteral("1900"));
    event(p, Birth, QStringLiteral("1900"));
    // The same values on another person are no twin: each owner keeps its own.
    Person* other = person(QStringLiteral("Ida"), QStringLiteral("Berg"), true);
    event(other, Birth, QStringLiteral("1900"));
    event(other, Birth, QStringLiteral("1901"));
    // Only Eva's second birth goes. Ida's two differ in their dates, 1900 and 1901.
    EXPECT_EQ(cleanUp("PersonEvent"), 1);
    EXPECT_EQ(p->events().size(), 1);
    EXPECT_EQ(other->events().size(), 2);

    p->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("KW-1"));
    p->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("KW-1"));
    p->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("KW-2"));
    auto* orphan = insert<FamilySearchKnownBadPersonMatch>("FamilySearchKnownBadPersonMatch");
    orphan->setValue(QStringLiteral("KW-3"), QStringLiteral("familySearchID"));
    // One of the two KW-1 entries goes as a duplicate and KW-3 goes because it belongs to no
    // person. KW-1 and KW-2 stay with Eva.
    EXPECT_EQ(cleanUp("FamilySearchKnownBadPersonMatch"), 2);
    EXPECT_EQ(p->toManyCount(QStringLiteral("familySearchKnownBadPersonMatches")), 2);
}

TEST_F(CleanUp, unusedPlacesMediaAndLinks)
{
    Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    auto* place = insert<Place>("Place");
    place->setPlace(QStringLiteral("Bonn"));
    Coordinate* coordinate = place->createCoordinate();
    auto* used = insert<Place>("Place");
    // The reference from the event is what keeps this place, although it was given no name.
    event(p, Birth, QStringLiteral("1900"))->setAssignedPlace(used);
    EXPECT_EQ(cleanUp("Place"), 1);
    EXPECT_TRUE(place->isDeleted());
    EXPECT_TRUE(coordinate->isDeleted());
    EXPECT_FALSE(used->isDeleted());
    // A coordinate that lost its place goes too.
    auto* lost = insert<Coordinate>("Coordinate");
    // A count of one also shows that the coordinate of the unused place was already gone together
    // with its place.
    EXPECT_EQ(cleanUp("Coordinate"), 1);
    EXPECT_TRUE(lost->isDeleted());

    // Media: an orphan goes; a linked picture without thumbnail stays.
    auto* orphan = insert<MediaPicture>("MediaPicture");
    orphan->setValue(QStringLiteral("pic-1.jpg"), QStringLiteral("pictureFileIdentifier"));
    auto* noThumbnail = insert<MediaPicture>("MediaPicture");
    noThumbnail->setValue(QStringLiteral("pic-2.heic"), QStringLiteral("pictureFileIdentifier"));
    MediaRelation* link = p->addMedia(noThumbnail);
    // Cleaning up by the base entity reaches the MediaPicture records too.
    EXPECT_EQ(cleanUp("BaseMedia"), 1);
    EXPECT_TRUE(orphan->isDeleted());
    EXPECT_FALSE(noThumbnail->isDeleted());

    // Duplicate links of one record to one medium: the one with a picture region survives.
    auto* second = insert<MediaRelation>("MediaRelation");
    second->setToOne(p, QStringLiteral("mediaContainer"));
    second->setToOne(noThumbnail, QStringLiteral("baseMedia"));
    // The region assignment sets the two links apart, so the newer link wins over the one made
    // first.
    second->createMediaRelationAssignment();
    EXPECT_EQ(cleanUp("MediaRelation"), 1);
    EXPECT_TRUE(link->isDeleted());
    EXPECT_FALSE(second->isDeleted());
}

TEST_F(CleanUp, mediaOrderBecomesStrictAgain)
{
    const struct
    {
        const char* name;
        // Equal orders in a run are spread out while the first keeps its value. Three 2s before a
        // 3 share the gap of 1 in steps of a third: 2, 2.333, 2.667. With nothing higher after
        // them, three 5s go up in steps of 10: 5, 15, 25.
        QList<float> before;
        QList<double> after;
    } cases[] = {
        {"run_before_a_higher_value", {1, 2, 2, 2, 3}, {1, 2, 2 + 1.0 / 3, 2 + 2.0 / 3, 3}},
        {"run_at_the_end", {1, 5, 5, 5}, {1, 5, 15, 25}},
        {"distinct_orders_untouched", {1, 2, 4}, {1, 2, 4}},
    };
    for (const auto& c : cases) {
        // A person of its own for each case, so the orders of one case cannot mix with those of
        // another.
        Person* p = person(QString::fromLatin1(c.name), QStringLiteral("Berg"));
        QList<MediaRelation*> links;
        for (float order : c.before) {
            auto* media = insert<MediaPicture>("MediaPicture");
            MediaRelation* link = p->addMedia(media);
            link->setOrder(order);
            links.append(link);
        }
        Error error;
        ASSERT_TRUE(p->finishedSyncing(client(), &error));
        // The links are compared in the order they were added, so this also checks that links with
        // equal orders keep that sequence. The tolerance is there because thirds have no exact
        // binary form.
        for (qsizetype i = 0; i < links.size(); ++i)
            EXPECT_NEAR(links.at(i)->order(), c.after.at(i), 1e-4) << c.name << " #" << i;
    }
}

TEST_F(CleanUp, laterChangeDateWins)
{
    Person* r = person(QStringLiteral("A"), QStringLiteral("B"));
    Person* o = person(QStringLiteral("A"), QStringLiteral("B"));
    const QDateTime early(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime late(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    r->setValue(early, QStringLiteral("changeDate"));
    o->setValue(late, QStringLiteral("changeDate"));
    EXPECT_TRUE(r->mergeKey(QStringLiteral("changeDate"), o));
    EXPECT_EQ(r->changeDate(), late);
    o->setValue(early, QStringLiteral("changeDate"));
    // The result is true although r keeps its own later date, so it does not tell whether the
    // value changed. For firstName, below, it is false.
    EXPECT_TRUE(r->mergeKey(QStringLiteral("changeDate"), o));
    EXPECT_EQ(r->changeDate(), late);
    EXPECT_FALSE(r->mergeKey(QStringLiteral("firstName"), o));
}

} // namespace
