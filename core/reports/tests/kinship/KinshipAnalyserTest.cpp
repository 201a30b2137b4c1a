/*
 * Builds one family before each test and checks which relatives KinshipAnalyser files under which
 * string key, seen from Paul and from other members. An analysis yields a dictionary from key to
 * persons, which can carry detail objects and can be turned round into one from person to keys.
 * Numbers after # in a key count generations or distance from 0, and the tests of limits look at
 * the first number past the end. Later tests turn single lines and analyses off, or add new
 * families to try partner events.
 */
#include "KinshipFixture.h"

#include "reports/KinshipLocalizer.h"

namespace {

// Absent and empty are different results: for a person without relatives, father is present and
// empty while uncle#0 does not exist at all. A test has to say which of the two it expects.
struct Expect
{
    const char* key;
    const char* names; // "-": key absent; "": present and empty
};

} // namespace

class KinshipAnalyserTest : public KinshipDatabaseTest
{
protected:
    void SetUp() override
    {
        // The override replaces the base version, so that has to be called by hand, and before
        // buildFamily() adds its persons.
        KinshipDatabaseTest::SetUp();
        buildFamily();
    }

    // A failure names its key and the loop goes on, so one wrong set does not hide the next. Keys
    // left out of the list are not checked.
    void expectAll(const KinshipDict& d, std::initializer_list<Expect> expectations)
    {
        for (const Expect& e : expectations)
            EXPECT_EQ(names(d, QLatin1String(e.key)), e.names) << e.key;
    }
};

TEST_F(KinshipAnalyserTest, FullAnalysisOfTheFixtureFamily)
{
    const KinshipAnalyser analyser;
    const auto d = analyser.kinshipDictOfPerson((*this)["Paul"], true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root, (*this)["Paul"]);
    // The last number present shows the default limit of each walk: grandfathers end at #6,
    // grandsons at #7, nieces at #5 and uncles at #2, and the next number is absent. Cousin keys
    // have two numbers, first the distance of the uncle or aunt, then the generations below the
    // cousin. Noah under #0#2 is thus a grandson of Chris, who stands under #0#0, and Olga under
    // #1#0 is a child of a grandparent's sibling.
    expectAll(*d, {
        {"father", "Karl"},
        {"mother", "Eva"},
        {"adopt_father", ""},
        {"step_mother", ""},
        {"sons", "Jan,Kai"},
        {"daughters", "Jana"},
        {"adopt_daughters", "Ida"},
        {"step_sons", "Sven"},
        {"brothers", "Felix"},
        {"sisters", "Sara"},
        {"half_brothers", "Tim,Ulf"}, // Tim is also adopted into Paul's family: half is stronger
        {"half_sisters", ""},
        {"adopt_brothers", ""},
        {"adopt_sisters", "Alma"},
        {"adopt_half_sisters", "Anna"},
        {"step_sisters", "Stella"},
        {"wifes", "Wanda"},
        {"ex_wifes", "Xenia"},
        {"female_partners", "Petra"},
        {"husbands", ""},
        {"grandfathers#0", "Hans,Max"},
        {"grandmothers#0", "Hilde,Maria"},
        {"grandfathers#1", "Gustav"},
        {"grandmothers#1", "Grete"},
        {"grandfathers#6", ""},
        {"grandfathers#7", "-"},
        {"grandsons#0", "Leo"},
        {"grandsons#1", "Moritz"},
        {"granddaughters#7", ""},
        {"grandsons#8", "-"},
        {"nephews#0", ""},
        {"nieces#0", "Nina"},
        {"nephews#1", "Noah"},
        {"nieces#5", ""},
        {"nephews#6", "-"},
        {"uncle#0", "Adam,Heinz"},
        {"aunt#0", "Klara,Lena"},
        {"uncle#1", "Otto"},
        {"aunt#1", ""},
        {"uncle#2", ""},
        {"uncle#3", "-"},
        {"sonsOfUncleAndAunt#0#0", "Chris"},
        {"daughtersOfUncleAndAunt#0#0", ""},
        {"daughtersOfUncleAndAunt#0#1", "Nina"},
        {"sonsOfUncleAndAunt#0#2", "Noah"},
        {"sonsOfUncleAndAunt#0#4", ""},
        {"sonsOfUncleAndAunt#0#5", "-"},
        {"daughtersOfUncleAndAunt#1#0", "Olga"},
        {"sonsOfUncleAndAunt#2#0", "-"},
        {"father_in_law", "Walter,Xaver"},
        {"mother_in_law", "Wilma"},
        {"brother_in_law", "Chris,Willi"},
        {"sister_in_law", ""},
        {"son_in_law", ""},
        {"daughter_in_law", "Julia,Karin"},
        {"grandsons_in_law#0", ""},
        {"granddaughters_in_law#0", "Lara"},
        {"granddaughters_in_law#1", "-"},
        {"grandfathers_in_law#0", "Wolf"},
        {"grandmothers_in_law#0", ""},
        {"grandfathers_in_law#1", "-"},
        {"uncle_in_law#0", "Bernd"},
        {"aunt_in_law#1", ""},
        {"uncle_in_law#2", "-"},
    });

    // A path has one letter for each step from Paul. Chris is mis: father, sister, son. Noah
    // continues this as misds, with Chris's daughter Nina and her son. The mother is f, a brother
    // b, a wife w and a husband h, so Bernd, the husband of the father's sister, is mih. Half and
    // former relations use the plain letters: the half brother Tim is b and the former wife Xenia
    // is w.
    const struct
    {
        const char* key;
        const char* person;
        const char* path;
    } paths[] = {
        {"father", "Karl", "m"},
        {"half_brothers", "Tim", "b"},
        {"ex_wifes", "Xenia", "w"},
        {"grandfathers#1", "Gustav", "mmm"},
        {"grandmothers#0", "Maria", "ff"},
        {"uncle#0", "Heinz", "mb"},
        {"aunt#0", "Lena", "fi"},
        {"uncle#1", "Otto", "mmb"},
        {"sonsOfUncleAndAunt#0#0", "Chris", "mis"},
        {"sonsOfUncleAndAunt#0#2", "Noah", "misds"},
        {"daughtersOfUncleAndAunt#1#0", "Olga", "mmbd"},
        {"nieces#0", "Nina", "id"},
        {"nephews#1", "Noah", "ids"},
        {"grandsons#1", "Moritz", "sss"},
        {"father_in_law", "Walter", "wm"},
        {"father_in_law", "Xaver", "wm"},
        {"brother_in_law", "Willi", "wb"},
        {"brother_in_law", "Chris", "ih"},
        {"daughter_in_law", "Karin", "sw"},
        {"granddaughters_in_law#0", "Lara", "ssw"},
        {"grandfathers_in_law#0", "Wolf", "wmm"},
        {"uncle_in_law#0", "Bernd", "mih"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(path(*d, QLatin1String(p.key), (*this)[p.person]), p.path) << p.key << ' ' << p.person;

    // Every relative filed has its detail object.
    for (auto it = d->relations.cbegin(); it != d->relations.cend(); ++it)
        for (const Person* p : it.value())
            EXPECT_NE(d->infos->value(it.key()).value(p->objectIDString()), nullptr) << it.key().toStdString();
}

TEST_F(KinshipAnalyserTest, PersonKeyedDictionaryHoldsEveryRelationOfARelative)
{
    KinshipAnalyser analyser;
    const auto d = analyser.kinshipDictOfPerson((*this)["Paul"], true);
    ASSERT_TRUE(d);
    // Turns the dictionary round: each relative's object ID leads to a list with one entry for
    // every key the relative was filed under.
    const KinshipPersonKeyDict byPerson = analyser.convertToPersonKeyKinshipDict(*d);
    EXPECT_EQ(byPerson.root, (*this)["Paul"]);

    // Joins the keys in stored order without sorting them, so the comparisons below check the
    // order too. On the way it checks that each detail object belongs to the person asked for.
    const auto keysOf = [&](const char* name) {
        QStringList keys;
        for (const auto& entry : byPerson.persons.value((*this)[name]->objectIDString())) {
            keys.append(entry->kinshipKey());
            EXPECT_NE(entry->personDataObject(), nullptr);
            // An ASSERT cannot be used in a lambda that returns a value, so the null case is kept
            // from the dereference by hand.
            if (entry->personDataObject()) {
                EXPECT_EQ(entry->personDataObject()->person(), (*this)[name]);
            }
        }
        return keys.join(u' ').toStdString();
    };
    // In key order, whatever the process's hash order.
    EXPECT_EQ(keysOf("Chris"), "brother_in_law sonsOfUncleAndAunt#0#0");
    // Nina is the daughter of Paul's sister Sara and of his cousin Chris, so she has one entry for
    // each line.
    EXPECT_EQ(keysOf("Nina"), "daughtersOfUncleAndAunt#0#1 nieces#0");
    EXPECT_EQ(keysOf("Karl"), "father");
    // Paul is the root of the analysis and gets no entry of his own.
    EXPECT_FALSE(byPerson.persons.contains((*this)["Paul"]->objectIDString()));
    EXPECT_FALSE(byPerson.persons.contains((*this)["Peter"]->objectIDString()));
    EXPECT_FALSE(byPerson.persons.contains((*this)["Hugo"]->objectIDString())); // a half brother's son

    // Without details the entries carry no detail object.
    const auto plain = analyser.kinshipDictOfPerson((*this)["Paul"], false);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->infos);
    const auto entries = analyser.convertToPersonKeyKinshipDict(*plain).persons.value((*this)["Chris"]->objectIDString());
    // Both entries of Chris have to be there without details as well; over an empty list the loop
    // would check nothing.
    ASSERT_EQ(entries.size(), 2);
    for (const auto& entry : entries)
        EXPECT_EQ(entry->personDataObject(), nullptr);
}

// Sara married her cousin Chris: their daughter Nina descends from Hans and Hilde on both lines, and
// the walk down from her great-aunt Klara, who is also her grandmother, comes back to her. She is in
// none of her own relation sets, details or person-keyed entries (what chart captions read).
TEST_F(KinshipAnalyserTest, APersonReachedThroughTwoLinesIsNoRelativeOfTheirOwn)
{
    Person* nina = (*this)["Nina"];
    const QString ninaID = nina->objectIDString();
    KinshipAnalyser analyser;
    const auto d = analyser.kinshipDictOfPerson(nina, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->root, nina);
    // Chris's keys are collected in the same pass, because Nina's absence alone would not show
    // whether the second line was walked or just cut off.
    QStringList chrisKeys;
    for (auto it = d->relations.cbegin(); it != d->relations.cend(); ++it) {
        EXPECT_FALSE(it.value().contains(nina)) << it.key().toStdString();
        EXPECT_FALSE(d->infos->value(it.key()).contains(ninaID)) << it.key().toStdString();
        if (it.value().contains((*this)["Chris"]))
            chrisKeys.append(it.key());
    }
    // The line through the great-aunt was walked: her father is also her cousin once removed.
    chrisKeys.sort();
    // The count and father are fixed here, while the name of the second key is left open.
    EXPECT_EQ(chrisKeys.size(), 2) << chrisKeys.join(u' ').toStdString();
    EXPECT_TRUE(chrisKeys.contains(QStringLiteral("father")));
    EXPECT_FALSE(analyser.convertToPersonKeyKinshipDict(*d).persons.contains(ninaID));

    // A key whose only member was the person is empty, and goes with the unused keys.
    analyser.setClearUnusedKeys(true);
    const auto cleared = analyser.kinshipDictOfPerson(nina, false);
    ASSERT_TRUE(cleared);
    for (auto it = cleared->relations.cbegin(); it != cleared->relations.cend(); ++it)
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
}

TEST_F(KinshipAnalyserTest, LinesAndPrecedenceSeenFromOtherMembers)
{
    const KinshipAnalyser analyser;
    // Natural child of one family and adopted child of another: a parent in both stays natural.
    const auto tim = analyser.kinshipDictOfPerson((*this)["Tim"], false);
    // Tim is the natural son of Karl and Tina and is adopted by Karl and Eva. Karl could stand
    // under father and adopt_father; the natural relation wins and adopt_father stays empty, while
    // Eva remains as adoptive mother.
    expectAll(*tim, {{"father", "Karl"}, {"mother", "Tina"}, {"adopt_father", ""}, {"adopt_mother", "Eva"}});

    // A step child: the family's natural, adopted and step children.
    const auto stella = analyser.kinshipDictOfPerson((*this)["Stella"], false);
    // The key follows the other child's place in the shared family: Paul and Sara are natural
    // children and become step siblings, but Tim and Alma are adopted there and stand under the
    // adopted keys.
    expectAll(*stella, {
        {"father", "Rolf"},
        {"step_father", "Karl"},
        {"step_mother", "Eva"},
        {"step_brothers", "Paul"},
        {"step_sisters", "Sara"},
        {"adopt_brothers", "Tim"},
        {"adopt_sisters", "Alma"},
        {"nephews#0", ""}, // step siblings bring no nephews
        {"nieces#0", ""},
    });

    // An adopted child sees the family's step children as adopted siblings.
    const auto alma = analyser.kinshipDictOfPerson((*this)["Alma"], false);
    // Alma's own adoption decides the key here, so the natural children Sara and Paul, the step
    // child Stella and the adopted Tim all end up under the adopted keys.
    expectAll(*alma, {{"adopt_sisters", "Sara,Stella"}, {"adopt_brothers", "Paul,Tim"}, {"adopt_father", "Karl"}});

    // The half brother's child is no nephew, while the parent's half brother is an uncle.
    const auto ulf = analyser.kinshipDictOfPerson((*this)["Ulf"], false);
    // Keys depend on who is asked: Anna is an adopted half sister for Paul but an adopted sister
    // for Ulf.
    expectAll(*ulf, {{"half_brothers", "Felix,Paul,Tim"}, {"half_sisters", "Sara"}, {"adopt_sisters", "Anna"}});

    // Blood line off: natural families bring nobody, adoptive and step ones still do.
    KinshipAnalyser noBlood;
    noBlood.setTrackingBloodLine(false);
    const auto paul = noBlood.kinshipDictOfPerson((*this)["Paul"], false);
    // Stella is missing although step lines are still on, because Paul reaches her through the
    // family he is a natural child of. Ida and Sven stay, since their own relation to Paul is
    // adopted or step. With no father found, uncle#0 is absent and not empty.
    expectAll(*paul, {
        {"father", ""},
        {"sons", ""},
        {"adopt_daughters", "Ida"},
        {"step_sons", "Sven"},
        {"brothers", ""},
        {"half_brothers", ""},
        {"step_sisters", ""},
        {"grandfathers#0", ""},
        {"uncle#0", "-"},
    });

    // Step and adopted lines off.
    KinshipAnalyser bloodOnly;
    bloodOnly.setTrackingStepLine(false);
    bloodOnly.setTrackingAdoptLine(false);
    const auto blood = bloodOnly.kinshipDictOfPerson((*this)["Paul"], false);
    // The two switches leave different traces: without the step line its keys are absent, while
    // without the adopted line its keys stay as empty sets. Compared with the full analysis, Adam
    // drops out of uncle#0 and Willi out of brother_in_law.
    expectAll(*blood, {
        {"step_sons", "-"},
        {"step_sisters", "-"},
        {"adopt_daughters", ""},
        {"adopt_sisters", ""},
        {"uncle#0", "Heinz"}, // the adopted uncle needs the adopted line
        {"brother_in_law", "Chris"}, // so does the wife's adopted brother
        {"daughter_in_law", "Julia,Karin"},
    });
}

TEST_F(KinshipAnalyserTest, WalksStopAtTheirBounds)
{
    KinshipAnalyser analyser;
    // A depth is the last number kept, not a count: 0 still leaves grandfathers#0, and the 3 below
    // leaves nephews#3 but no nephews#4.
    analyser.setDepthOfGrandparents(0);
    analyser.setDepthOfGrandchildren(0);
    analyser.setDepthOfNephewsAndNieces(3);
    analyser.setDepthOfSiblingsOfUnclesAndAunts(1);
    // Both in-law limits are larger than this family needs, 5 and 2, although the sets end after
    // #0. This shows that these walks end when nobody is found and not just at their limit.
    analyser.setDepthOfInLawGrandchildren(5);
    analyser.setDepthOfInLawGrandparents(2);
    analyser.setTrackingExInLawLine(false);
    const auto d = analyser.kinshipDictOfPerson((*this)["Paul"], true);
    expectAll(*d, {
        {"grandfathers#0", "Hans,Max"},
        {"grandfathers#1", "-"},
        // Width 1 comes from the grandparents of depth 0; width 2 would need depth 1.
        {"uncle#1", "Otto"},
        {"uncle#2", "-"},
        {"grandsons#0", "Leo"},
        {"grandsons#1", "-"},
        {"nephews#3", ""},
        {"nieces#3", ""},
        {"nephews#4", "-"},
        {"sonsOfUncleAndAunt#0#1", ""},
        {"daughtersOfUncleAndAunt#0#1", "Nina"},
        {"sonsOfUncleAndAunt#0#2", "-"},
        // Spouses of grandchildren stop at the first depth without grandchildren.
        {"granddaughters_in_law#0", "Lara"},
        {"grandsons_in_law#1", "-"},
        // In-law grandparents stop at the first empty depth.
        {"grandfathers_in_law#0", "Wolf"},
        {"grandfathers_in_law#1", "-"},
        // Without the former in-law line the divorced wife's father and son's ex-wife drop out.
        {"father_in_law", "Walter"},
        {"daughter_in_law", "Julia"},
    });
}

TEST_F(KinshipAnalyserTest, SwitchesDecideWhichAnalysesRun)
{
    KinshipAnalyser noParents;
    noParents.setAnalyseParents(false);
    const auto a = noParents.kinshipDictOfPerson((*this)["Paul"], false);
    // All of these are reached through a parent, so one switch removes grandparents, uncles,
    // cousins and uncles by marriage together.
    for (const char* key : {"father", "grandfathers#0", "uncle#0", "sonsOfUncleAndAunt#0#0", "uncle_in_law#0"})
        EXPECT_EQ(names(*a, QLatin1String(key)), "-") << key;
    // Parents-in-law are found through Paul's partners, so Walter and Xaver stay when his own
    // parents are left out.
    EXPECT_EQ(names(*a, QStringLiteral("father_in_law")), "Walter,Xaver");

    KinshipAnalyser noInLaws;
    noInLaws.setTrackingInLawLine(false);
    const auto b = noInLaws.kinshipDictOfPerson((*this)["Paul"], false);
    // Looking at each key that was produced, and not at a fixed list, also catches in-law keys
    // with numbers.
    for (auto it = b->relations.cbegin(); it != b->relations.cend(); ++it)
        EXPECT_FALSE(it.key().contains(QLatin1String("_in_law"))) << it.key().toStdString();

    // Children-in-law still come when partners and siblings are off.
    KinshipAnalyser childrenOnly;
    childrenOnly.setAnalysePartners(false);
    childrenOnly.setAnalyseBrothersAndSisters(false);
    const auto c = childrenOnly.kinshipDictOfPerson((*this)["Paul"], false);
    // Uncles and aunts by marriage and the grand keys belong to analyses that are still on, so the
    // loop leaves them out. What remains must be exactly the two keys for children-in-law, with no
    // father_in_law or brother_in_law among them.
    QStringList inLawKeys;
    for (auto it = c->relations.cbegin(); it != c->relations.cend(); ++it)
        if (it.key().contains(QLatin1String("_in_law")) && !it.key().startsWith(QLatin1String("uncle_in_law")) &&
            !it.key().startsWith(QLatin1String("aunt_in_law")) && !it.key().startsWith(QLatin1String("grand")))
            inLawKeys.append(it.key());
    inLawKeys.sort();
    EXPECT_EQ(inLawKeys, QStringList({QStringLiteral("daughter_in_law"), QStringLiteral("son_in_law")}));

    // A person without relatives: only the empty sets, or nothing with clearUnusedKeys.
    Person* loner = person("Loner", Unknown);
    KinshipAnalyser analyser;
    const auto lonely = analyser.kinshipDictOfPerson(loner, true);
    EXPECT_EQ(names(*lonely, QStringLiteral("father")), "");
    // The last numbers within the default limits, grandsons#7 and nieces#5, exist even with nobody
    // in them, whereas uncle#0 is absent for a person without parents.
    EXPECT_EQ(names(*lonely, QStringLiteral("grandsons#7")), "");
    EXPECT_EQ(names(*lonely, QStringLiteral("nieces#5")), "");
    EXPECT_EQ(names(*lonely, QStringLiteral("uncle#0")), "-");
    analyser.setClearUnusedKeys(true);
    const auto cleared = analyser.kinshipDictOfPerson(loner, true);
    EXPECT_TRUE(cleared->relations.isEmpty());
    // Details were asked for, so the object is there even when all keys were cleared; a run
    // without details leaves the pointer null.
    ASSERT_TRUE(cleared->infos);
    EXPECT_TRUE(cleared->infos->isEmpty());
    // No person gives a null result and not an empty dictionary, so a caller has to test the
    // pointer before using it.
    EXPECT_FALSE(analyser.kinshipDictOfPerson(nullptr, true));
}

TEST_F(KinshipAnalyserTest, PartnersAreCurrentOrFormerByTheirDatedEvents)
{
    // Each row gives the events of one couple, the partner's sex and the key expected. Between
    // marriage and divorce the later date decides, not the place in the list: in remarried the
    // divorce of 1985 stands first, but the marriage of 1990 is later, so the result is wifes. A
    // null date means an undated event, and an undated divorce still ends the marriage of 1980.
    // With an engagement alone, or no event, spouse or partner stays open and the combined keys
    // are used.
    const struct
    {
        const char* name;
        std::initializer_list<Union> events;
        Sex sex;
        const char* key;
    } cases[] = {
        {"dated_divorce", {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Divorced", "1985"}}, Female, "ex_wifes"},
        {"remarried", {{"_FamilyEvent_Divorced", "1985"}, {"_FamilyEvent_Marriage", "1990"}, {"_FamilyEvent_Marriage", "1970"}},
         Female, "wifes"},
        {"undated_divorce_counts", {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Divorced", nullptr}}, Male, "ex_husbands"},
        {"two_marriages_one_undated", {{"_FamilyEvent_Marriage", nullptr}, {"_FamilyEvent_Marriage", "1990"},
                                       {"_FamilyEvent_Divorced", "1985"}}, Male, "husbands"},
        {"partnership_last", {{"_FamilyEvent_Separation", "1990"}, {"_FamilyEvent_Partnership", "1995"},
                              {"_FamilyEvent_Partnership", "1980"}}, Female, "female_partners"},
        {"separated", {{"_FamilyEvent_Partnership", "1980"}, {"_FamilyEvent_Separation", "1990"}}, Male, "ex_male_partners"},
        {"separation_ignored_when_married", {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Separation", "1990"}},
         Female, "wifes"},
        {"engagement_only", {{"_FamilyEvent_Engagement", "1980"}}, Female, "female_partners_or_wifes"},
        {"no_events", {}, Male, "male_partners_or_husbands"},
        {"annulment_keeps_current", {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Annuled", "1981"}}, Female, "wifes"},
        {"divorce_filing_keeps_current", {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Divorce_Filing", "1981"}},
         Female, "wifes"},
        {"unknown_gender_is_male", {{"_FamilyEvent_Marriage", "1980"}}, Unknown, "husbands"},
    };
    const KinshipAnalyser analyser;
    for (const auto& c : cases) {
        // A new Self for each row keeps the partners of earlier rows out of the sets.
        Person* self = person("Self", Male);
        Person* partner = person(c.name, c.sex);
        family(self, partner, {}, c.events);
        const KinshipRelations found = analyser.partnersForPerson(self, nullptr);
        // All ten partner keys come back for each row, empty ones included, so the loop below also
        // checks that the partner is in none of the other nine.
        EXPECT_EQ(found.size(), 10) << c.name;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            EXPECT_EQ(it.value().contains(partner), it.key() == QLatin1String(c.key)) << c.name << ' ' << it.key().toStdString();
    }
    // A person whose only partner stands under a partnership has no parents-in-law.
    Person* self = person("Self", Female);
    Person* partner = person("Partner", Male);
    // The partner gets a father on purpose: father_in_law is then absent because of the
    // partnership and not because there is nobody to find.
    family(person("PartnersFather", Male), nullptr, {{partner, 0}});
    family(partner, self, {}, {{"_FamilyEvent_Partnership", "2000"}});
    // This runs the whole analysis, since partnersForPerson alone returns no parents-in-law.
    const auto d = analyser.kinshipDictOfPerson(self, false);
    EXPECT_EQ(names(*d, QStringLiteral("male_partners")), "Partner");
    EXPECT_EQ(names(*d, QStringLiteral("father_in_law")), "-");
}
