// The family view's layout: rows by generation, parents over their child, children under the couple,
// partners and siblings beside, and no two cards of a row overlapping.
#include "FamilyViewTestSupport.h"

#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewDuplicatePlaceholderPerson.h"

#include "model/Family.h"
#include "model/Person.h"

#include <random>

namespace {

// Builds a card outside any generated tree and centres it on the given point, so a test can choose
// its edges freely: a width of 41.4 at x 0 spans -20.7 to 20.7. The caller has to hold the
// returned pointer for as long as it uses the raw one.
std::shared_ptr<PersonContextViewDuplicatePlaceholderPerson> looseCard(PersonContextView* view, qreal width, const QPointF& at)
{
    auto card = PersonContextViewDuplicatePlaceholderPerson::create(view, nullptr);
    card->setBounds(QRectF(0, 0, width, 80));
    card->setCardPosition(at);
    card->setHasBeenAligned(true);
    return card;
}

} // namespace

// Each block builds its own small family in the fixture's context and generates again, so people
// from earlier blocks don't appear unless they are related to the new root. Positions are card
// centres with the root at the origin, and y grows toward the ancestors: parents stand at s,
// children at -s.
TEST_F(FamilyViewTest, LayoutPlacesRelativesAsTheRulesSay)
{
    // Cards are 70 wide, so neighbours whose edges touch have centres exactly w apart, while s is
    // the step from one generation's row to the next.
    const int w = 70;
    const int s = 135;
    {
        SCOPED_TRACE("parents centred over their child, edges touching");
        Person* r = person(QStringLiteral("R1"));
        Person* f = person(QStringLiteral("F1"));
        Person* m = woman(QStringLiteral("M1"));
        family(f, m, {r});
        generate(r);
        EXPECT_EQ(at(r), QPointF(0, 0));
        // The couple's shared edge lies over the child: centres at -35 and 35, edges meeting at 0.
        // The integer division is exact only because w is even.
        EXPECT_EQ(at(f), QPointF(-w / 2, s));
        EXPECT_EQ(at(m), QPointF(w / 2, s));
    }
    {
        SCOPED_TRACE("three children under a lone parent");
        Person* r = person(QStringLiteral("R2"));
        Person* c1 = person(QStringLiteral("C1"), {}, false, QStringLiteral("1970"));
        Person* c2 = person(QStringLiteral("C2"), {}, false, QStringLiteral("1972"));
        Person* c3 = person(QStringLiteral("C3"), {}, false, QStringLiteral("1974"));
        // The children go in out of order, so the expected places can only come from their birth
        // years.
        family(r, nullptr, {c3, c1, c2});
        generate(r);
        EXPECT_EQ(at(c1), QPointF(-w, -s));
        EXPECT_EQ(at(c2), QPointF(0, -s));
        EXPECT_EQ(at(c3), QPointF(w, -s));
    }
    {
        SCOPED_TRACE("a wife's parents pushed clear of his parents");
        Person* r = person(QStringLiteral("R3"));
        Person* f = person(QStringLiteral("F3"));
        Person* m = woman(QStringLiteral("M3"));
        Person* wife = woman(QStringLiteral("W3"));
        Person* wf = person(QStringLiteral("WF3"));
        Person* wm = woman(QStringLiteral("WM3"));
        family(f, m, {r});
        family(wf, wm, {wife});
        family(r, wife);
        generate(r);
        // Next to the root at 70, the wife would have her parents at 35 and 105, and her father
        // would cover the root's mother at 35. Moving her side right by one card gives 140 for her
        // and 105 and 175 for them, so the mother's right edge and the father's left edge meet at
        // 70.
        EXPECT_EQ(at(wife), QPointF(2 * w, 0));
        EXPECT_EQ(at(wf), QPointF(1.5 * w, s));
        EXPECT_EQ(at(wm), QPointF(2.5 * w, s));
        // His own parents stay centred over him; only the wife's side gives way.
        EXPECT_EQ(at(f), QPointF(-w / 2, s));
    }
    {
        SCOPED_TRACE("wives right, the latest nearest; husbands left, the earliest nearest");
        Person* r = person(QStringLiteral("R4"));
        Person* w1 = woman(QStringLiteral("W41"));
        Person* w2 = woman(QStringLiteral("W42"));
        family(r, w1, {}, QStringLiteral("1970"));
        family(r, w2, {}, QStringLiteral("1980"));
        generate(r);
        EXPECT_EQ(at(w2), QPointF(w, 0));
        EXPECT_EQ(at(w1), QPointF(2 * w, 0));
        Person* h2 = person(QStringLiteral("H42"));
        family(h2, w1, {}, QStringLiteral("1990"));
        // The same marriage is now seen from the wife's side, where order turns round: the husband
        // of 1970 stands next to her and the one of 1990 beyond him. Offsets are taken from her
        // own card.
        generate(w1);
        EXPECT_EQ(at(r).x() - at(w1).x(), -w);
        EXPECT_EQ(at(h2).x() - at(w1).x(), -2 * w);
    }
    {
        SCOPED_TRACE("each family's children under its own node, so no lines cross");
        Person* r = person(QStringLiteral("R8"));
        Person* first = woman(QStringLiteral("W81"));
        Person* second = woman(QStringLiteral("W82"));
        // The first marriage's children are born first, yet its wife stands farther out.
        Person* a = person(QStringLiteral("A8"), {}, false, QStringLiteral("1972"));
        Person* b = woman(QStringLiteral("B8"), {}, QStringLiteral("1976"));
        Person* c = person(QStringLiteral("C8"), {}, false, QStringLiteral("1982"));
        Person* d = woman(QStringLiteral("D8"), {}, QStringLiteral("1985"));
        // Both lists run against birth order, so the order within a family has to come from the
        // dates, while the order of the families follows the wives.
        family(r, first, {b, a}, QStringLiteral("1970"));
        family(r, second, {d, c}, QStringLiteral("1980"));
        generate(r);
        ASSERT_LT(at(second).x(), at(first).x());
        // The nearer wife's children stand left of the farther wife's, each family by birth.
        EXPECT_LT(at(c).x(), at(d).x());
        EXPECT_LT(at(d).x(), at(a).x());
        EXPECT_LT(at(a).x(), at(b).x());
        // Every node's lines reach its own children without crossing another node's.
        struct Line
        {
            double from, to;
        };
        QList<Line> lines;
        for (const auto& node : m_view->connectionNodes())
            for (PersonContextViewBasePerson* child : node->childs())
                lines.append({node->frame().center().x(), child->cardPosition().x()});
        // One line for each of the four children; without this check an empty list would pass the
        // loops below.
        ASSERT_EQ(lines.size(), 4);
        for (const Line& one : lines)
            for (const Line& other : lines)
                EXPECT_FALSE((one.from < other.from && one.to > other.to) || (one.from > other.from && one.to < other.to));
    }
    {
        SCOPED_TRACE("a second child pushed clear of the first child's wife");
        Person* r = person(QStringLiteral("R5"));
        Person* c1 = person(QStringLiteral("C51"), {}, false, QStringLiteral("1970"));
        Person* c2 = person(QStringLiteral("C52"), {}, false, QStringLiteral("1975"));
        Person* d = woman(QStringLiteral("D5"));
        family(r, nullptr, {c1, c2});
        family(c1, d);
        generate(r);
        // The wife takes a place in the children's row, so three cards are centred under the
        // parent at -70, 0 and 70, instead of two at -35 and 35.
        EXPECT_EQ(at(c1), QPointF(-w, -s));
        EXPECT_EQ(at(d), QPointF(0, -s));
        EXPECT_EQ(at(c2), QPointF(w, -s));
        EXPECT_EQ(card(d)->cardFrame().right(), card(c2)->cardFrame().left());
    }
    {
        SCOPED_TRACE("siblings beside the root, older left");
        Person* r = person(QStringLiteral("R6"), {}, false, QStringLiteral("1950"));
        Person* older = person(QStringLiteral("O6"), {}, false, QStringLiteral("1940"));
        Person* younger = woman(QStringLiteral("Y6"), {}, QStringLiteral("1960"));
        Person* f = person(QStringLiteral("F6"));
        family(f, nullptr, {younger, r, older});
        generate(r);
        EXPECT_EQ(at(older), QPointF(-w, 0));
        EXPECT_EQ(at(younger), QPointF(w, 0));
        // A lone parent stands straight above the root, not over the middle of a couple.
        EXPECT_EQ(at(f), QPointF(0, s));
    }
    {
        SCOPED_TRACE("no relatives: the root stays, its frame is the tree's");
        Person* r = person(QStringLiteral("R7"));
        generate(r);
        EXPECT_EQ(at(r), QPointF(0, 0));
        EXPECT_EQ(m_view->requiredFrameForAllPersons(), QRectF(-35, -45, 70, 90));
        // A null root empties the tree, and the frame goes back to a null rectangle instead of
        // keeping the last one.
        generate(nullptr);
        EXPECT_TRUE(m_view->requiredFrameForAllPersons().isNull());
    }
}

TEST_F(FamilyViewTest, DistancesAreTruncatedTowardZero)
{
    // a.maxX 20.7 against b.minX 10: 10.7 to push right, and the mirror image to push left.
    auto fixed = looseCard(m_view.get(), 41.4, QPointF(0, 0));
    auto right = looseCard(m_view.get(), 20, QPointF(20, 0));
    auto left = looseCard(m_view.get(), 20, QPointF(-20, 0));
    EXPECT_EQ(m_view->distanceRequiredBetweenLeftPerson(fixed.get(), right.get(), true), 10);
    // The flag tells which way to push, and the result carries the sign. The overlap here is
    // -10.7, which rounding down would turn into -11.
    EXPECT_EQ(m_view->distanceRequiredBetweenLeftPerson(fixed.get(), left.get(), false), -10);
    // Clear cards are never pulled closer, and another row does not count.
    auto far = looseCard(m_view.get(), 20, QPointF(200, 0));
    auto above = looseCard(m_view.get(), 20, QPointF(20, 135));
    EXPECT_EQ(m_view->distanceRequiredBetweenLeftPerson(fixed.get(), far.get(), true), 0);
    EXPECT_EQ(m_view->distanceRequiredBetweenLeftPerson(fixed.get(), above.get(), true), 0);
}

TEST_F(FamilyViewTest, NoTwoCardsOfARowOverlapAroundAnyPersonOfAGeneratedTree)
{
    // A tree of about 2,000 persons: couples from a pool, children, remarriages, and some cousins who marry.
    std::mt19937 rng(11);
    QList<Person*> unmarriedMen;
    QList<Person*> unmarriedWomen;
    QList<Person*> all;
    int year = 1700;
    // The name uses the count before the append, so it is unique, and the newborn enters the
    // marriage pool at once.
    auto born = [&](bool female, int y) {
        Person* p = person(QStringLiteral("P%1").arg(all.size()), QStringLiteral("L%1").arg(all.size() % 37), female,
                           QString::number(y));
        all.append(p);
        (female ? unmarriedWomen : unmarriedMen).append(p);
        return p;
    };
    for (int i = 0; i < 60; ++i)
        born(i % 2 == 1, year);
    while (all.size() < 2000 && !unmarriedMen.isEmpty() && !unmarriedWomen.isEmpty()) {
        year += 1;
        // The count is fixed before the pass. Each round takes one man and one woman and otherwise
        // only adds people, so neither pool can run empty before a draw, which would give the
        // distribution an invalid range.
        const int couples = std::min<int>(std::min(unmarriedMen.size(), unmarriedWomen.size()), 20);
        for (int c = 0; c < couples && all.size() < 2000; ++c) {
            Person* man = unmarriedMen.takeAt(std::uniform_int_distribution<int>(0, int(unmarriedMen.size()) - 1)(rng));
            Person* wife = unmarriedWomen.takeAt(std::uniform_int_distribution<int>(0, int(unmarriedWomen.size()) - 1)(rng));
            QList<Person*> kids;
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            // Siblings get successive birth years, so their order in a row is never a tie.
            for (int k = 0; k < n; ++k)
                kids.append(born(std::uniform_int_distribution<int>(0, 1)(rng) == 1, year + 20 + k));
            family(man, wife, kids, QString::number(year + 18));
            // One in six marries again.
            if (std::uniform_int_distribution<int>(0, 5)(rng) == 0)
                unmarriedMen.append(man);
        }
    }
    // The loop also ends when a pool runs dry, and a small tree would prove little.
    ASSERT_GE(all.size(), 1500);
    m_view->setMaxParentLevel(3);
    m_view->setMaxChildLevel(3);
    for (Person* root : std::as_const(all)) {
        generate(root);
        QHash<int, QList<QRectF>> rows;
        // Cards are grouped by the whole part of their centre's y, one group for each generation's
        // row.
        for (const auto& c : m_view->persons())
            rows[int(c->cardPosition().y())].append(c->cardFrame());
        for (const QList<QRectF>& row : std::as_const(rows)) {
            for (qsizetype i = 0; i < row.size(); ++i) {
                for (qsizetype j = i + 1; j < row.size(); ++j) {
                    // Touching cards are allowed, since neighbours share an edge; only an overlap
                    // with both width and height fails. The first one ends the test and names the
                    // root that produced it.
                    const QRectF overlap = row.at(i).intersected(row.at(j));
                    ASSERT_FALSE(overlap.width() > 0 && overlap.height() > 0)
                        << root->fullName().toStdString() << " row " << row.at(i).y();
                }
            }
        }
    }
}
