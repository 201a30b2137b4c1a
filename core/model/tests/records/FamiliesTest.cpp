/*
 * Builds small families out of events, partners and children, and checks the values the family
 * record and its members derive from them. Marriage state is driven by a table of event lists, run
 * once per row. The remaining tests edit one family or person step by step, so an expectation
 * depends on the edits above it and the steps can't be reordered freely. Records come from the
 * insert helper of the shared fixture and are linked through the model's own calls, so relations
 * and cached values change along the way.
 */
#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"

#include "RecordsTestSupport.h"

namespace {

// The kinds are looked up by key, so no number is fixed here. They must stay above the case table,
// which copies them during static initialisation in order of definition.
const int kMarriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
const int kDivorced = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Divorced"));
const int kAnnuled = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Annuled"));

struct MarriageCase
{
    const char* name;
    // The events are created in the order given here, which need not be the order of their dates.
    std::vector<std::pair<int, const char*>> events; // kind, date ("" for undated)
    bool married;
    bool divorced;
};

// The latest dated event decides: 1900 married, 1910 divorced, 1920 married again reads as
// married. An undated divorce still ends the marriage of 1900, but an undated marriage doesn't
// undo the divorce of 1910. An annulment leaves both flags false.
const MarriageCase kMarriageCases[] = {
    {"none", {}, false, false},
    {"marriage", {{kMarriage, "1900"}}, true, false},
    {"remarried", {{kMarriage, "1900"}, {kDivorced, "1910"}, {kMarriage, "1920"}}, true, false},
    {"divorced", {{kMarriage, "1900"}, {kDivorced, "1910"}}, false, true},
    {"undated_divorce", {{kMarriage, "1900"}, {kDivorced, ""}}, false, true},
    {"annulment", {{kMarriage, "1900"}, {kAnnuled, "1901"}}, false, false},
    {"undated_marriage_then_divorce", {{kDivorced, "1910"}, {kMarriage, ""}}, false, true},
};

class MarriageState : public RecordsTest, public ::testing::WithParamInterface<MarriageCase>
{
};

TEST_P(MarriageState, IsMarriedAndIsDivorced)
{
    auto* family = insert<Family>("Family");
    for (const auto& [kind, date] : GetParam().events) {
        FamilyEvent* event = family->createNewFamilyEvent();
        event->setType(kind);
        // An undated row passes an empty string that is not null, because fromUtf8("") gives a
        // non-null QString.
        event->setDate(QString::fromUtf8(date));
    }
    EXPECT_EQ(family->isMarried(), GetParam().married);
    EXPECT_EQ(family->isDivorced(), GetParam().divorced);
}

INSTANTIATE_TEST_SUITE_P(Family, MarriageState, ::testing::ValuesIn(kMarriageCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FamiliesTest : public RecordsTest
{
protected:
    // Without a birth argument the birth date setter is not called at all, which is how the tests
    // get an undated person.
    Person* person(const char* first, const char* birth = nullptr)
    {
        auto* p = insert<Person>("Person");
        p->setFirstName(QString::fromUtf8(first));
        if (birth)
            p->setBirthDate(QString::fromUtf8(birth));
        return p;
    }
};

TEST_F(FamiliesTest, MarriageCacheFollowsEventsAndKinds)
{
    auto* family = insert<Family>("Family");
    int announced = 0;
    // The watched key is isMarried, although the test edits only events, so a count above zero
    // shows that event edits are announced on the family.
    const ObserverToken token =
        family->observeValueForKey(QStringLiteral("isMarried"), [&](ManagedObject*, const QString&) { ++announced; });
    FamilyEvent* first = family->createNewFamilyEvent(); // a new family event is a marriage
    first->setDate(QStringLiteral("1900"));
    FamilyEvent* second = family->createNewFamilyEvent();
    second->setDate(QStringLiteral("1920"));
    // With two marriages the later one, 1920, gives the date.
    EXPECT_EQ(family->marriageDate(), QStringLiteral("1920"));
    EXPECT_GT(announced, 0);
    // Turning the 1920 event into a divorce leaves 1900 as the one marriage date. Removing that
    // event too must clear both the text and the parsed date.
    second->setType(kDivorced);
    EXPECT_EQ(family->marriageDate(), QStringLiteral("1900"));
    family->removeFamilyEvent(first);
    EXPECT_TRUE(family->marriageDate().isNull());
    EXPECT_FALSE(family->marriageDateAsDate().isValid());
}

TEST_F(FamiliesTest, MembersNamesAndRepresentative)
{
    auto* family = insert<Family>("Family");
    // QString treats null and empty as equal, so either result passes here.
    EXPECT_EQ(family->familyName(), QString(QLatin1String("")));
    EXPECT_EQ(family->representativePerson(), nullptr);
    EXPECT_TRUE(family->isEmpty());

    // The younger child is added first, so picking Bert (1900) over Carl (1905) can't come from
    // the order of adding.
    Person* later = person("Carl", "1905");
    Person* earlier = person("Bert", "1900");
    family->addChildToFamily(later);
    family->addChildToFamily(earlier);
    EXPECT_EQ(family->representativePerson(), earlier);
    Person* undated = person("Zora");
    family->addChildToFamily(undated);
    // A child without a birth date goes ahead of the dated ones.
    EXPECT_EQ(family->representativePerson(), undated);
    EXPECT_TRUE(family->isChildInFamily(earlier));
    EXPECT_EQ(family->allChildsInFamily().size(), 3);

    Person* woman = person("Anna");
    family->setToOne(woman, QStringLiteral("woman"));
    EXPECT_EQ(family->familyName(), QStringLiteral("Anna"));
    // A partner outranks the children as representative, even the undated child chosen before.
    EXPECT_EQ(family->representativePerson(), woman);
    EXPECT_FALSE(family->isEmpty()); // a partner and children
    // A child has no partner in this family, and the woman has none until the man is set below.
    EXPECT_EQ(family->partnerForPerson(earlier), nullptr);
    EXPECT_EQ(family->partnerForPerson(woman), nullptr);

    Person* man = person("Hans");
    family->setToOne(man, QStringLiteral("man"));
    EXPECT_EQ(family->familyName(), QStringLiteral("Hans / Anna"));
    EXPECT_EQ(family->partnerForPerson(woman), man);
    // The man comes first although the woman was set before him.
    EXPECT_EQ(family->allPersonsInFamily().first(), man);
    EXPECT_EQ(earlier->representativeMother(), woman);
    EXPECT_EQ(earlier->representativeFather(), man);
    EXPECT_EQ(man->familiesWithPersonAsParent(), QList<Family*>{family});
    EXPECT_EQ(earlier->familiesWithPersonAsChild(), QList<Family*>{family});
}

TEST_F(FamiliesTest, ChildRelationKinds)
{
    auto* family = insert<Family>("Family");
    Person* child = person("Kim");
    ChildRelation* relation = family->addChildToFamily(child);
    ASSERT_NE(relation, nullptr);
    // A new relation starts as type 0, the biological kind, which is why the parents in the test
    // above are found without setting a type.
    EXPECT_EQ(relation->relationType(), 0);
    EXPECT_EQ(relation->localizedRelationTypeString(), QStringLiteral("Biological"));
    relation->setRelationType(1);
    EXPECT_EQ(relation->localizedRelationTypeString(), QStringLiteral("Adopted"));
    // Only biological relations name the representative parents.
    family->setToOne(person("Mia"), QStringLiteral("woman"));
    EXPECT_EQ(child->representativeMother(), nullptr);
    EXPECT_TRUE(child->hasMother());
    // Writing nil falls back to type 0 and stores a real value, so the mother counts as
    // representative again.
    relation->setValue(QVariant(), QStringLiteral("type"));
    EXPECT_EQ(relation->relationType(), 0);
    EXPECT_FALSE(relation->modelValue(QStringLiteral("type")).isNull());
    EXPECT_NE(child->representativeMother(), nullptr);
    EXPECT_TRUE(ChildRelation::localizedRelationTypeString(3).isNull());
}

TEST_F(FamiliesTest, MarriedNameEntriesComeAndGoWithTheName)
{
    Person* woman = person("Anna");
    woman->setMarriedName(QStringLiteral("Berg"));
    ASSERT_EQ(woman->additionalNames().size(), 1);
    AdditionalName* entry = woman->additionalNames().first();
    EXPECT_EQ(entry->type(), AdditionalName::MarriedNameType);
    EXPECT_EQ(woman->fullNameWithMarriedName(), QStringLiteral("Anna (Berg)"));

    // An empty text clears the married name just as a missing one would: the entry is deleted, not
    // kept with an empty name, and the getter returns null.
    woman->setMarriedName(QString(QLatin1String("")));
    EXPECT_TRUE(woman->additionalNames().isEmpty());
    EXPECT_TRUE(entry->isDeleted());
    EXPECT_TRUE(woman->marriedName().isNull());
}

TEST_F(FamiliesTest, SearchStringsAndEarliestPartner)
{
    auto* family = insert<Family>("Family");
    Person* man = person("Hans", "1880");
    Person* woman = person("Anna", "1880");
    family->setToOne(man, QStringLiteral("man"));
    family->setToOne(woman, QStringLiteral("woman"));
    // Kim has no birth date and so adds nothing to the date string, in which the year shared by
    // both partners appears once.
    family->addChildToFamily(person("Kim"));
    // The text is compared whole, which fixes the order man, woman, child as well as the spacing.
    EXPECT_EQ(family->stringForSearching(), QStringLiteral("Hans AnnaKim"));
    EXPECT_EQ(family->dateStringForSearching(), QStringLiteral("1880"));
    EXPECT_EQ(family->eariestDateOfManAndWoman(), woman->birthDateAsDate());
    EXPECT_EQ(family->objectDescription(), QStringLiteral("Family Hans / Anna"));
}

} // namespace
