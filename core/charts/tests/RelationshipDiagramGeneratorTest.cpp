/*
 * Builds charts of how two persons are related and checks the chain of steps, the places of the
 * boxes and the lines between them. The fixture stores a small family, with Ida as the start
 * person, and each test sets a target and builds into the same container. A build returns an error
 * or nothing, and on success the container holds the chart and lastPath the chain behind it. The
 * helpers read both, so they make sense only after a build. The last test asks for a path
 * directly, without any chart.
 */
#include "ChartTestSupport.h"

#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/RelationshipDiagramBox.h"
#include "charts/RelationshipDiagramGenerator.h"

#include <gtest/gtest.h>

namespace {

class RelationshipChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        ida = make("Ida", true, "1950");
        bert = make("Bert", false, "1953");
        vater = make("Vater", false, "1920");
        mutter = make("Mutter", true, "1922");
        mann = make("Mann", false, "1948");
        // Ida and Bert are children of Vater and Mutter; Mann is Ida's husband, as yet without
        // children. Every chain in the tests starts from this family.
        family(vater, mutter, {ida, bert});
        family(mann, ida);
        generator.setStartPerson(ida);
    }

    Person* make(const char* name, bool female, const char* year)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Weg"), female);
        p->setBirthDate(QString::fromLatin1(year));
        return p;
    }

    // Goes through all objects instead of stopping at the first hit, so that a second box for the
    // same person is reported. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value. The result is null for a person without a box.
    RelationshipDiagramBox* boxOf(Person* p) const
    {
        RelationshipDiagramBox* found = nullptr;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<RelationshipDiagramBox*>(o.get()); b && b->person() == p) {
                EXPECT_EQ(found, nullptr) << "two boxes of " << p->fullName().toStdString();
                found = b;
            }
        }
        return found;
    }
    QList<DiagramConnectionLineObject*> lines() const
    {
        QList<DiagramConnectionLineObject*> result;
        for (const auto& o : container.objects()) {
            if (auto* l = dynamic_cast<DiagramConnectionLineObject*>(o.get()))
                result.append(l);
        }
        return result;
    }
    // The steps of the last chain as codes: 0 goes to a parent, 1 to a partner, 2 to a child.
    // Bert, reached from Ida through a parent, gives 0, 2. There must have been a successful
    // build, as lastPath is read without a check.
    QList<qint32> jumps() const
    {
        QList<qint32> result;
        for (const auto& e : generator.lastPath()->pathElements)
            result.append(e.jumpType);
        return result;
    }

    Person *ida, *bert, *vater, *mutter, *mann;
    DiagramObjectsContainer container;
    RelationshipDiagramGenerator generator;
};

} // namespace

TEST_F(RelationshipChartTest, ErrorsForMissingSameAndUnrelatedPersons)
{
    // Only the start person is set so far, which counts as too little data and not as two
    // unrelated persons.
    const auto missing = generator.buildDiagramInObjectsContainer(&container);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->localizedDescription(), BaseDiagramGenerator::genericNotEnoughDataError().localizedDescription());

    generator.setTargetPerson(ida);
    const auto same = generator.buildDiagramInObjectsContainer(&container);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->domain(), QStringLiteral("Genorra_DiagramGenerator"));
    EXPECT_EQ(same->code(), 1001);
    EXPECT_EQ(same->localizedDescription(), QStringLiteral("Choose two different persons to see how they are related."));

    // A chart from before is removed with the failed build.
    generator.setTargetPerson(vater);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // A new person in no family, so no chain can reach him.
    generator.setTargetPerson(make("Fremd", false, "1900"));
    const auto unrelated = generator.buildDiagramInObjectsContainer(&container);
    ASSERT_TRUE(unrelated);
    EXPECT_EQ(unrelated->code(), 1001);
    EXPECT_EQ(unrelated->localizedDescription(), QStringLiteral("No relationship was found between these two persons."));
    EXPECT_TRUE(container.objects().empty());
    // Nothing but the language changes before the next build, so the message has to be looked up
    // again and not kept from the earlier failure.
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(generator.buildDiagramInObjectsContainer(&container)->localizedDescription(),
              QStringLiteral("Zwischen diesen beiden Personen wurde keine Verwandtschaft gefunden."));
}

TEST_F(RelationshipChartTest, FatherOneRowUpWithTheMotherBeside)
{
    generator.setTargetPerson(vater);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(jumps(), (QList<qint32>{0}));
    EXPECT_TRUE(generator.lastPath()->isBloodPath);
    // Rows are h + 30 apart and each box is centred in its row, with y growing upwards. With h =
    // 100, a box of height 60 in the start row lies at 20, and one of height 80 a row up at 130 +
    // 10 = 140.
    const double h = generator.largestBoxHeight();
    EXPECT_EQ(boxOf(ida)->frame().topLeft(), QPointF(0, (h - boxOf(ida)->frame().height()) / 2));
    EXPECT_EQ(boxOf(vater)->frame().x(), 0);
    EXPECT_EQ(boxOf(vater)->frame().y(), h + 30 + (h - boxOf(vater)->frame().height()) / 2);
    EXPECT_EQ(boxOf(mutter)->frame().x(), 250 + 30);
    EXPECT_EQ(boxOf(mutter)->frame().y(), h + 30 + (h - boxOf(mutter)->frame().height()) / 2);
    EXPECT_EQ(boxOf(ida)->frame().width(), 250);
    EXPECT_TRUE(boxOf(ida)->isRootPerson());
    // The flag marks the persons on the chain, not just the start person; the mother only stands
    // beside it.
    EXPECT_TRUE(boxOf(vater)->isRootPerson());
    EXPECT_FALSE(boxOf(mutter)->isRootPerson());
    EXPECT_EQ(boxOf(vater)->generation(), -1);
    // The boxes are linked as well: from the start box to the next on the chain, and from there to
    // the partner beside it.
    EXPECT_EQ(boxOf(ida)->subBox(), boxOf(vater));
    EXPECT_EQ(boxOf(vater)->relationBox(), boxOf(mutter));
    ASSERT_EQ(lines().size(), 1);
    auto* line = lines().first();
    EXPECT_EQ(line->fromObjects(), (QList<BaseDiagramObject*>{boxOf(ida)}));
    EXPECT_EQ(line->toObjects(), (QList<BaseDiagramObject*>{boxOf(vater), boxOf(mutter)}));
    EXPECT_EQ(line->fromObjectConnectionPointMode(), 4);
    EXPECT_EQ(line->toObjectConnectionPointMode(), 3);
    ASSERT_TRUE(line->toPointArrowIndexes().has_value());
    // The line ends at both parents, but the arrow points only at index 0, the father, through
    // whom the chain runs.
    EXPECT_EQ(*line->toPointArrowIndexes(), (std::set<qint64>{0}));
    EXPECT_FALSE(line->fromPointArrowIndexes().has_value());
    EXPECT_EQ(boxOf(vater)->kinshipString(), QStringLiteral("Father"));
    EXPECT_EQ(boxOf(mutter)->kinshipString(), QStringLiteral("Mother"));
}

TEST_F(RelationshipChartTest, BrotherAndPartnerOneColumnRight)
{
    generator.setTargetPerson(bert);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(jumps(), (QList<qint32>{0, 2}));
    EXPECT_EQ(generator.lastPath()->pathElements[1].relationPerson, mutter);
    // A column is one box width and a gap of 60. The mother, a row up, stands only half that gap
    // to the right, at 280.
    EXPECT_EQ(boxOf(bert)->frame().x(), 250 + 60);
    EXPECT_EQ(boxOf(bert)->frame().center().y(), boxOf(ida)->frame().center().y());
    EXPECT_EQ(boxOf(mutter)->frame().x(), 280);
    ASSERT_EQ(lines().size(), 1);
    auto* line = lines().first();
    // One line serves both children: the chain enters the parents at to index 0 and leaves to Bert
    // at from index 1, so each side has an arrow.
    EXPECT_EQ(line->fromObjects(), (QList<BaseDiagramObject*>{boxOf(ida), boxOf(bert)}));
    EXPECT_EQ(*line->toPointArrowIndexes(), (std::set<qint64>{0}));
    EXPECT_EQ(*line->fromPointArrowIndexes(), (std::set<qint64>{1}));
    EXPECT_EQ(boxOf(bert)->kinshipString(), QStringLiteral("Brother"));

    generator.setTargetPerson(mann);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(jumps(), (QList<qint32>{1}));
    EXPECT_FALSE(generator.lastPath()->isBloodPath);
    EXPECT_EQ(boxOf(mann)->frame().x(), 310);
    EXPECT_EQ(boxOf(mann)->frame().center().y(), boxOf(ida)->frame().center().y());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().first()->fromObjectConnectionPointMode(), 1);
    EXPECT_EQ(lines().first()->toObjectConnectionPointMode(), 0);
    // Two boxes and one line: the parents and Bert from the chart before are gone.
    EXPECT_EQ(container.objects().size(), 3u);
}

TEST_F(RelationshipChartTest, OwnChildStaysBelowAndTheShortestChainWins)
{
    Person* kind = make("Kind", false, "1975");
    family(mann, ida, {kind});
    generator.setTargetPerson(kind);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(jumps(), (QList<qint32>{2}));
    EXPECT_EQ(boxOf(kind)->frame().x(), 0);
    // Larger y is further up, so a child's box has the smaller value.
    EXPECT_LT(boxOf(kind)->frame().y(), boxOf(ida)->frame().y());
    // The other parent stands in the start person's row, half a gap right.
    EXPECT_EQ(boxOf(mann)->frame().x(), 280);
    EXPECT_EQ(boxOf(mann)->frame().center().y(), boxOf(ida)->frame().center().y());

    // Four steps through the ancestors, then two through partners once the husband remarries.
    Person* opa = make("Opa", false, "1890");
    Person* onkel = make("Onkel", false, "1925");
    Person* cousine = make("Cousine", true, "1952");
    family(opa, nullptr, {vater, onkel});
    family(onkel, nullptr, {cousine});
    generator.setTargetPerson(cousine);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // Ida, Vater, Opa, Onkel, Cousine: two steps up and two down.
    EXPECT_EQ(jumps(), (QList<qint32>{0, 0, 2, 2}));
    // With this marriage the cousin is Ida's husband's wife, two partner steps away, and the
    // shorter chain replaces the one by blood.
    family(mann, cousine);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(generator.lastPath()->level(), 2);
    EXPECT_EQ(jumps(), (QList<qint32>{1, 1}));
}

TEST_F(RelationshipChartTest, ALongLineIsSearchedWithoutDeepRecursion)
{
    // Ten thousand generations: a recursive walk would need as many stack frames.
    Person* child = ida;
    for (int i = 0; i < 10000; ++i) {
        // Each new person becomes the parent of the one before, starting above Ida, so the last
        // one stands ten thousand steps up from her.
        Person* parent = person(QStringLiteral("P%1").arg(i), QStringLiteral("Lang"), false);
        family(parent, nullptr, {child});
        child = parent;
    }
    // Bert is no child of the long line, so the way goes up to his father and down to Ida first.
    // That makes 2 + 10000 = 10002 steps.
    const auto path = generator.findShortestPathFromPerson(bert, child);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->level(), 10002);
    EXPECT_EQ(path->pathElements.first().toPerson, vater);
    EXPECT_EQ(path->pathElements[1].toPerson, ida);
    EXPECT_EQ(path->pathElements.last().toPerson, child);
}
