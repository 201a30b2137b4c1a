// The family view's rebuild: which cards exist, their levels, generations and pedigree ranges, card
// reuse, coalesced rebuilds and the settings.
#include "FamilyViewTestSupport.h"
#include "TestSupport.h"

#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewDuplicatePlaceholderPerson.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QTest>

#include <functional>

namespace {

// One row of the table below: the card found for person must have this level and generation and
// cover min to max of the pedigree range. The name only labels a failure.
struct Expected
{
    const char* name;
    Person* person;
    qint32 level;
    qint32 generation;
    float min;
    float max;
};

int placeholdersFor(const PersonContextView& view, const PersonContextViewBasePerson* card)
{
    int n = 0;
    for (const auto& c : view.persons()) {
        auto* p = dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(c.get());
        if (p && p->placeholderForPerson() == card)
            ++n;
    }
    return n;
}

} // namespace

// One tree holds the special cases together: a father and a child who each belong to two families,
// a sister who is also a partner, and one generation more than the view shows upwards. The years
// given to the families of one person decide the order of the partners.
TEST_F(FamilyViewTest, GenerationSetsLevelsGenerationsAndPedigreeRanges)
{
    Person* gggf = person(QStringLiteral("Great3"));
    Person* ggf = person(QStringLiteral("Great2"));
    Person* gf = person(QStringLiteral("Grandfather"));
    Person* gm = woman(QStringLiteral("Grandmother"));
    Person* f = person(QStringLiteral("Father"));
    Person* m = woman(QStringLiteral("Mother"));
    Person* m2 = woman(QStringLiteral("Stepmother"));
    Person* r = person(QStringLiteral("Root"), {}, false, QStringLiteral("1950"));
    Person* s1 = person(QStringLiteral("Elder"), {}, false, QStringLiteral("1948"));
    Person* s2 = woman(QStringLiteral("Younger"), {}, QStringLiteral("1955"));
    Person* sisterInLaw = woman(QStringLiteral("ElderWife"));
    Person* nephew = person(QStringLiteral("Nephew"));
    Person* w1 = woman(QStringLiteral("FirstWife"));
    Person* w2 = woman(QStringLiteral("SecondWife"));
    Person* wf = person(QStringLiteral("WifesFather"));
    Person* c1 = person(QStringLiteral("Child1"), {}, false, QStringLiteral("1972"));
    Person* c2 = woman(QStringLiteral("Child2"), {}, QStringLiteral("1982"));
    Person* gc = person(QStringLiteral("Grandchild"), {}, false, QStringLiteral("2000"));
    family(gggf, nullptr, {ggf});
    family(ggf, nullptr, {gf});
    family(gf, gm, {f});
    family(f, m, {s1, r, s2});
    family(f, m2, {r});
    family(s1, sisterInLaw, {nephew});
    family(wf, nullptr, {w1});
    family(r, w1, {c1}, QStringLiteral("1970"));
    family(r, w2, {c1, c2}, QStringLiteral("1980"));
    family(r, s2, {}); // a partner who is also a sister
    family(c1, nullptr, {gc});
    generate(r);

    // The root's three partner families, the sister's included, share his range equally. The
    // second wife gets 0 to 1/3, the first wife 1/3 to 2/3. The children split the range of their
    // family, so Child1 ends at 1/6.
    const float third = 1.0f / 3.0f;
    // Upwards, the root's two parent families get 0 to 0.5 and 0.5 to 1, and in each the man takes
    // the lower half and the woman the upper. The father keeps the range of the first family, 0 to
    // 0.25, and does not get 0.5 to 0.75 as well. Generations count from 6 at the root; brothers
    // and sisters share his 6 although their level is -1.
    const Expected table[] = {
        {"root", r, 0, 6, 0.0f, 1.0f},
        {"father in two families", f, 1, 7, 0.0f, 0.25f},
        {"mother, first family", m, 1, 7, 0.25f, 0.5f},
        {"mother, second family", m2, 1, 7, 0.75f, 1.0f},
        {"grandfather", gf, 2, 8, 0.0f, 0.125f},
        {"grandmother", gm, 2, 8, 0.125f, 0.25f},
        {"great-grandfather", ggf, 3, 9, 0.0f, 0.0625f},
        {"elder brother", s1, -1, 6, 0.0f, 1.0f},
        {"younger sister", s2, -1, 6, 0.0f, 1.0f},
        {"second wife (latest first)", w2, 0, 6, 0.0f, third},
        {"first wife", w1, 0, 6, third, 2 * third},
        {"first wife's father", wf, 1, 7, third, 0.5f},
        {"child in two families", c1, -1, 5, 0.0f, third / 2},
        {"second child", c2, -1, 5, third / 2, third},
        {"grandchild", gc, -2, 4, 0.0f, third / 2},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        PersonContextViewBasePerson* c = card(e.person);
        // A person who is not shown has no card, so the test must stop here before the pointer is
        // used.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->level(), e.level);
        EXPECT_EQ(c->generation(), e.generation);
        // Thirds have no exact float value, hence the tolerance.
        EXPECT_NEAR(c->pedigreeRangeMin(), e.min, 1e-6);
        EXPECT_NEAR(c->pedigreeRangeMax(), e.max, 1e-6);
    }
    // Great-grandparents shown but not expanded; siblings without their families.
    EXPECT_EQ(card(gggf), nullptr);
    EXPECT_EQ(card(nephew), nullptr);
    EXPECT_EQ(card(sisterInLaw), nullptr);
    // One card each for the father of two families and the child of two families.
    EXPECT_EQ(placeholdersFor(*m_view, card(f)), 0);
    EXPECT_EQ(placeholdersFor(*m_view, card(c1)), 0);
    int nodesWithC1 = 0;
    // Child1 has a single card, and the nodes of both marriages list it. A rebuild that kept only
    // one link would leave him without a line to one of the couples.
    for (const auto& node : m_view->connectionNodes())
        nodesWithC1 += node->childs().contains(card(c1)) ? 1 : 0;
    EXPECT_EQ(nodesWithC1, 2);
    // The sister met again as a partner: a grey stand-in, not expanded, last of his partners.
    EXPECT_EQ(placeholdersFor(*m_view, card(s2)), 1);
    const QList<PersonContextViewBasePerson*> partners = card(r)->subPartners();
    // The size is settled first because at() needs a valid index. The marriage of 1980 comes
    // before that of 1970, and the family without a year ends the list.
    ASSERT_EQ(partners.size(), 3);
    EXPECT_EQ(partners.at(0), card(w2));
    EXPECT_EQ(partners.at(1), card(w1));
    EXPECT_NE(dynamic_cast<PersonContextViewDuplicatePlaceholderPerson*>(partners.at(2)), nullptr);
    EXPECT_TRUE(partners.at(2)->subParents().isEmpty());

    // A woman's families run from the earliest marriage.
    Person* h2 = person(QStringLiteral("LaterHusband"));
    family(h2, w1, {}, QStringLiteral("1990"));
    generate(w1);
    const QList<PersonContextViewBasePerson*> husbands = card(w1)->subPartners();
    // She married the root in 1970 and the other man in 1990, so the root comes first. For a man
    // the order is the reverse, as seen above.
    ASSERT_EQ(husbands.size(), 2);
    EXPECT_EQ(husbands.at(0), card(r));
    EXPECT_EQ(husbands.at(1), card(h2));

    // Depth limits: children stay at 0, and three parent levels end at the great-grandparents.
    m_view->setMaxChildLevel(0);
    // This also moves the root back from the wife. With the child limit at 0, the children at
    // level -1 still get cards, and the grandchild at level -2 drops out.
    generate(r);
    EXPECT_NE(card(c1), nullptr);
    EXPECT_NE(card(c2), nullptr);
    EXPECT_EQ(card(gc), nullptr);
    m_view->setMaxParentLevel(2);
    // The parent limit includes its own level: 2 keeps the grandfather at level 2 and drops his
    // father at level 3.
    generate(r);
    EXPECT_NE(card(gf), nullptr);
    EXPECT_EQ(card(ggf), nullptr);
}

TEST_F(FamilyViewTest, RebuildsAreCoalescedAndReuseCards)
{
    Person* a = person(QStringLiteral("Anna"));
    Person* b = person(QStringLiteral("Bert"));
    Person* c = person(QStringLiteral("Carl"));
    Person* father = person(QStringLiteral("Father"));
    family(father, nullptr, {a, c});
    family(a, nullptr, {b});

    // Three requests within 0.01 s: one rebuild, around the last.
    const int before = m_view->generateCount();
    m_view->generateForRootPerson(a);
    // Each request names another root, so the root found afterwards tells which of them won.
    m_view->generateForRootPerson(b);
    m_view->generateForRootPerson(c);
    // The wait ends as soon as the rebuild has run. The guard time only keeps a rebuild that never
    // comes from blocking the test, and then the expectation fails.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isGeneratePending(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(m_view->generateCount(), before + 1);
    ASSERT_NE(m_view->rootPerson(), nullptr);
    EXPECT_EQ(m_view->rootPerson(), card(c));

    // Re-rooting keeps the cards both layouts share, and the new root keeps its place.
    PersonContextViewBasePerson* fatherCard = card(father);
    // Both pointers are taken before the rebuild; equal addresses afterwards show that the same
    // card objects are still in use.
    PersonContextViewBasePerson* annaCard = card(a);
    ASSERT_NE(fatherCard, nullptr);
    const QPointF fatherPlace = fatherCard->position();
    generate(father);
    EXPECT_EQ(card(father), fatherCard);
    EXPECT_EQ(card(a), annaCard);
    // The kept place is rounded to whole points, so a root at 17.5 ends at 18. The old place was
    // copied before the rebuild because the card itself may move.
    EXPECT_EQ(fatherCard->position(), QPointF(std::round(fatherPlace.x()), std::round(fatherPlace.y())));
    EXPECT_TRUE(fatherCard->isRootPerson());
    EXPECT_FALSE(card(c)->isRootPerson());
    // Every card shows, at its place.
    for (const auto& shown : m_view->persons()) {
        EXPECT_FALSE(shown->isHidden());
        // The first is where the layer stands, the second the place the layout chose. They would
        // differ if a rebuild worked out a place without applying it.
        EXPECT_EQ(shown->position(), shown->cardPosition());
    }

    // A root deleted before the timer fires: an empty view.
    m_view->generateForRootPerson(b);
    // The request is already waiting with this person as its root, so the rebuild has to cope with
    // a root that is gone by the time it runs.
    context()->deleteObject(b);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isGeneratePending(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(m_view->rootPerson(), nullptr);
    EXPECT_TRUE(m_view->persons().isEmpty());
    // The list of cards and the layer tree are separate: a layer left behind here would go on
    // being drawn without a card in the list.
    EXPECT_TRUE(m_view->personContainerLayer()->sublayers().empty());
}

TEST_F(FamilyViewTest, NewCardsAppearOnlyAtTheirPlaces)
{
    Person* root = person(QStringLiteral("Root"), {}, false, QStringLiteral("1950"));
    Person* father = person(QStringLiteral("Father"));
    family(father, nullptr, {root});
    generate(root);
    AnimationClockManual manual;
    // Moves the clock on after the first build, so that the animations looked up below belong to
    // the second one.
    AnimationClock::advanceTime(5);
    // A younger brother: the root slides left under their father, the brother appears.
    Person* brother = person(QStringLiteral("Brother"), {}, false, QStringLiteral("1955"));
    family(father, nullptr, {brother});
    generate(father);
    PersonContextViewBasePerson* newCard = card(brother);
    ASSERT_NE(newCard, nullptr);
    // A new card has no earlier place to slide from, so it stands at its final place at once and
    // only its scale is animated. The root's card existed before and therefore slides.
    EXPECT_EQ(newCard->animationForKey(QStringLiteral("position")), nullptr);
    EXPECT_NE(newCard->animationForKey(QStringLiteral("scale")), nullptr);
    EXPECT_EQ(newCard->position(), newCard->cardPosition());
    EXPECT_FALSE(newCard->isHidden());
    EXPECT_NE(card(root)->animationForKey(QStringLiteral("position")), nullptr);
    // Two cards 70 wide centred under the father have their middles 35 to each side of him, the
    // elder on the left. The y axis points up, so the row below has a negative offset. The
    // position already holds the end of the slide while the animation is still present.
    EXPECT_EQ(card(root)->position(), card(father)->position() + QPointF(-35, -135));
}

TEST_F(FamilyViewTest, SettingsRebuildAndWidthIsEven)
{
    Person* root = person(QStringLiteral("Root"));
    generate(root);
    // Pairs a setter call with whether it must ask for a rebuild; the name labels a failure.
    struct Setting
    {
        const char* name;
        std::function<void(PersonContextView&)> set;
        bool rebuilds;
    };
    // Apart from the extent and band rows, each setter gets the value it already has, so the
    // rebuild must be requested even when nothing changes.
    const Setting settings[] = {
        {"personXWidth", [](PersonContextView& v) { v.setPersonXWidth(v.personXWidth()); }, true},
        {"personYSpacing", [](PersonContextView& v) { v.setPersonYSpacing(v.personYSpacing()); }, true},
        {"maxParentLevel", [](PersonContextView& v) { v.setMaxParentLevel(v.maxParentLevel()); }, true},
        {"maxChildLevel", [](PersonContextView& v) { v.setMaxChildLevel(v.maxChildLevel()); }, true},
        {"showPersonPictures", [](PersonContextView& v) { v.setShowPersonPictures(v.showPersonPictures()); }, true},
        {"showPersonBirthDates", [](PersonContextView& v) { v.setShowPersonBirthDates(v.showPersonBirthDates()); }, true},
        {"showPersonDeathDates", [](PersonContextView& v) { v.setShowPersonDeathDates(v.showPersonDeathDates()); }, true},
        {"showPersonKinships", [](PersonContextView& v) { v.setShowPersonKinships(v.showPersonKinships()); }, true},
        {"extentTree", [](PersonContextView& v) { v.setExtentTreeWithFamilySearchIfAvailable(1); }, true},
        {"coloringMode", [](PersonContextView& v) { v.setColoringMode(v.coloringMode()); }, true},
        {"generationBandMode", [](PersonContextView& v) { v.setGenerationBandMode(1); }, false},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        const int before = m_view->generateCount();
        s.set(*m_view);
        // This is only meaningful if nothing was waiting before the setter ran; the flush at the
        // end of the previous row sees to that.
        EXPECT_EQ(m_view->isGeneratePending(), s.rebuilds);
        // Runs a waiting rebuild without the timer. With none waiting it must do nothing, which
        // the band row checks through the unchanged count.
        m_view->flushPendingGenerate();
        EXPECT_EQ(m_view->generateCount(), before + (s.rebuilds ? 1 : 0));
        EXPECT_EQ(m_view->rootPerson(), card(root));
    }

    // Odd widths go to the even number nearer zero: 71 gives 70, and -3 gives -2 rather than -4.
    // Even widths stay.
    const std::pair<int, int> widths[] = {{75, 74}, {71, 70}, {-3, -2}, {80, 80}};
    for (const auto& [given, stored] : widths) {
        m_view->setPersonXWidth(given);
        EXPECT_EQ(m_view->personXWidth(), stored) << given;
    }
    m_view->setPersonXWidth(90);
    m_view->flushPendingGenerate();
    EXPECT_EQ(card(root)->bounds().width(), 90);
}
