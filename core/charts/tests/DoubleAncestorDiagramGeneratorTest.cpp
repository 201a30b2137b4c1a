/*
 * Lays out small families with the double ancestor generator and pins the resulting geometry,
 * links, captions and saved data. Persons and families go into the test database, setPerson picks
 * the start person, and buildDiagramInObjectsContainer fills the container, which the fixture's
 * helpers then search by dynamic_cast for boxes and lines. Several tests build repeatedly with one
 * generator and one container, so a later build also has to replace what an earlier one left.
 * Coordinates grow to the right and upward: the father's ancestors lie at negative x, the mother's
 * at positive x, and the sibling row stands below the first parents at y 0.
 */
#include "ChartTestSupport.h"

#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DoubleAncestorDiagramBox.h"
#include "charts/DoubleAncestorDiagramGenerator.h"

#include <gtest/gtest.h>

namespace {

// Four generations whose two sides differ: Vater has both parents and a grandfather, Mutter has a
// father alone. That way pairs and lone parents are both laid out by the same tree.
class DoubleAncestorChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        ida = make("Ida", true, "1950");
        anna = make("Anna", true, "1948");
        bert = make("Bert", false, "1953");
        vater = make("Vater", false, "1920");
        mutter = make("Mutter", true, "1922");
        opa = make("Opa", false, "1890");
        oma = make("Oma", true, "1892");
        urgrossvater = make("Urgrossvater", false, "1860");
        grossvater = make("Grossvater", false, "1895");
        // The children are handed over out of birth order (1950, 1953, 1948), so a row sorted by
        // birth date cannot come from insertion order.
        family(vater, mutter, {ida, bert, anna});
        family(opa, oma, {vater});
        family(urgrossvater, nullptr, {opa});
        family(grossvater, nullptr, {mutter});
    }

    Person* make(const char* name, bool female, const char* year)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Hof"), female);
        p->setBirthDate(QString::fromLatin1(year));
        return p;
    }

    QList<DoubleAncestorDiagramBox*> allBoxes() const
    {
        QList<DoubleAncestorDiagramBox*> boxes;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<DoubleAncestorDiagramBox*>(o.get()))
                boxes.append(b);
        }
        return boxes;
    }
    // Returns a list because one person may own several boxes, as happens when the data contains a
    // loop.
    QList<DoubleAncestorDiagramBox*> boxesOf(Person* p) const
    {
        QList<DoubleAncestorDiagramBox*> boxes;
        for (DoubleAncestorDiagramBox* b : allBoxes()) {
            if (b->person() == p)
                boxes.append(b);
        }
        return boxes;
    }
    // Expects exactly one box. A missing or second one is recorded as a failure without stopping
    // the test, and value(0) gives null on an empty list. For people who may appear twice, use
    // boxesOf.
    DoubleAncestorDiagramBox* boxOf(Person* p) const
    {
        const auto boxes = boxesOf(p);
        EXPECT_EQ(boxes.size(), 1) << p->fullName().toStdString();
        return boxes.value(0);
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
    // Compares the whole target list including its order, so {vater, mutter} would not find a line
    // stored as {mutter, vater}. Returns null when nothing matches, hence the ASSERT_NE before
    // callers dereference it.
    DiagramConnectionLineObject* lineTo(const QList<BaseDiagramObject*>& to) const
    {
        for (DiagramConnectionLineObject* l : lines()) {
            if (l->toObjects() == to)
                return l;
        }
        return nullptr;
    }
    // Starts j behind i so that a box is not tested against itself and a pair is tested once.
    // QRectF::intersects is false for frames that merely share an edge, so touching boxes pass.
    static void expectNoOverlaps(const QList<DoubleAncestorDiagramBox*>& boxes)
    {
        for (qsizetype i = 0; i < boxes.size(); ++i)
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i]->frame().intersects(boxes[j]->frame()))
                    << boxes[i]->fullName().toStdString() << " / " << boxes[j]->fullName().toStdString();
    }

    Person *ida, *anna, *bert, *vater, *mutter, *opa, *oma, *urgrossvater, *grossvater;
    // Members are destroyed in reverse order: the generator first, then the container, and the
    // base fixture last.
    DiagramObjectsContainer container;
    DoubleAncestorDiagramGenerator generator;
};

} // namespace

TEST_F(DoubleAncestorChartTest, SiblingRowBetweenTheParentsAndTreesToBothSides)
{
    generator.setPerson(ida);
    // The build returns an optional error, so false means success. The heights and boxes read
    // below exist only after it.
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const qreal h = generator.largestBoxHeight();
    ASSERT_GT(h, 0);
    // The start person first, then the others by birth date.
    ASSERT_EQ(generator.childrenBoxes(), (QList<DoubleAncestorDiagramBox*>{boxOf(ida), boxOf(anna), boxOf(bert)}));
    EXPECT_EQ(generator.rootBox(), boxOf(ida));
    EXPECT_TRUE(boxOf(ida)->isRootPerson());
    EXPECT_FALSE(boxOf(anna)->isRootPerson());
    // The parents stand at y 0, and the row lies two box heights and 10 below that. With a largest
    // height of 80 it would be at -170.
    const qreal rowY = -2 * h - 10;
    // A slot is 250 wide, 200 for the box and 50 for the gap, and the row is centred on 0: three
    // slots give -250, 0 and 250.
    for (auto [p, x] : {std::pair{ida, -250.0}, std::pair{anna, 0.0}, std::pair{bert, 250.0}}) {
        EXPECT_EQ(boxOf(p)->frame().x(), x);
        EXPECT_EQ(boxOf(p)->frame().y(), rowY);
        EXPECT_EQ(boxOf(p)->frame().width(), 200);
        EXPECT_EQ(boxOf(p)->zPosition(), 10);
    }
    // Half the row plus 100 gives the parents' distance from the middle: 3 * 250 / 2 + 100 = 475.
    // Further generations step outward by 250, hence 725 and 975.
    EXPECT_EQ(boxOf(vater)->frame().x(), -475);
    EXPECT_EQ(boxOf(mutter)->frame().x(), 475);
    EXPECT_EQ(boxOf(vater)->frame().y(), 0);
    EXPECT_EQ(boxOf(mutter)->frame().y(), 0);
    EXPECT_EQ(boxOf(opa)->frame().x(), -725);
    EXPECT_EQ(boxOf(oma)->frame().x(), -725);
    EXPECT_EQ(boxOf(urgrossvater)->frame().x(), -975);
    EXPECT_EQ(boxOf(grossvater)->frame().x(), 725);
    // A lone parent has no partner to be paired with and so stays level with the child.
    EXPECT_EQ(boxOf(grossvater)->frame().y(), boxOf(mutter)->frame().y());
    // Opa above Oma, the pair centred on the father, 10 apart.
    EXPECT_EQ(boxOf(opa)->frame().y() - (boxOf(oma)->frame().y() + boxOf(oma)->frame().height()), 10);
    // Halfway between the top edge of the upper box and the bottom edge of the lower one, which
    // still holds if the two differ in height.
    const qreal pairMiddle = (boxOf(opa)->frame().y() + boxOf(opa)->frame().height() + boxOf(oma)->frame().y()) / 2;
    EXPECT_NEAR(pairMiddle, boxOf(vater)->frame().center().y(), 0.5);
    expectNoOverlaps(allBoxes());

    EXPECT_EQ(generator.parentBoxArrays(), (QList<QList<DoubleAncestorDiagramBox*>>{{boxOf(vater), boxOf(mutter)}}));
    EXPECT_EQ(boxOf(vater)->ancestorBoxes(), (QList<DoubleAncestorDiagramBox*>{boxOf(opa), boxOf(oma)}));
    EXPECT_TRUE(boxOf(ida)->ancestorBoxes().isEmpty());

    // Pedigree ranges: father's side the lower half, the man of each family the first slot.
    EXPECT_EQ(boxOf(vater)->pedigreeRangeMaximum(), 0.5f);
    EXPECT_EQ(boxOf(mutter)->pedigreeRangeMinimum(), 0.5f);
    EXPECT_EQ(boxOf(opa)->pedigreeRangeMinimum(), 0.0f);
    EXPECT_EQ(boxOf(opa)->pedigreeRangeMaximum(), 0.25f);
    EXPECT_EQ(boxOf(oma)->pedigreeRangeMinimum(), 0.25f);
    // A lone parent takes over the child's whole range instead of half of it: Grossvater has
    // Mutter's 0.5 to 1, and Urgrossvater ends at Opa's 0.25. Halving 1 is exact in binary, so the
    // floats can be compared for equality.
    EXPECT_EQ(boxOf(grossvater)->pedigreeRangeMinimum(), 0.5f);
    EXPECT_EQ(boxOf(grossvater)->pedigreeRangeMaximum(), 1.0f);
    EXPECT_EQ(boxOf(urgrossvater)->pedigreeRangeMaximum(), 0.25f);

    // One line from the whole row up to both parents; ancestor lines dock on the facing sides.
    auto* parentLine = lineTo({boxOf(vater), boxOf(mutter)});
    ASSERT_NE(parentLine, nullptr);
    EXPECT_EQ(parentLine->fromObjects(), (QList<BaseDiagramObject*>{boxOf(ida), boxOf(anna), boxOf(bert)}));
    EXPECT_EQ(parentLine->fromObjectConnectionPointMode(), 4);
    EXPECT_EQ(parentLine->toObjectConnectionPointMode(), 3);
    auto* left = lineTo({boxOf(opa), boxOf(oma)});
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->fromObjects(), (QList<BaseDiagramObject*>{boxOf(vater)}));
    EXPECT_EQ(left->fromObjectConnectionPointMode(), 0);
    EXPECT_EQ(left->toObjectConnectionPointMode(), 1);
    auto* right = lineTo({boxOf(grossvater)});
    ASSERT_NE(right, nullptr);
    // Mirror image of the father's side, where the line leaves by mode 0 and arrives by mode 1.
    EXPECT_EQ(right->fromObjectConnectionPointMode(), 1);
    EXPECT_EQ(right->toObjectConnectionPointMode(), 0);
    // One from the row to the parents, then one each from Vater, Opa and Mutter to their own
    // parents. Oma has none and gets no line.
    EXPECT_EQ(lines().size(), 4);

    // A rebuild reuses every object.
    QList<BaseDiagramObject*> before;
    // Addresses are gathered in container order, so the later comparison fails on a replaced
    // object as well as on a changed order.
    for (const auto& o : container.objects())
        before.append(o.get());
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    QList<BaseDiagramObject*> after;
    for (const auto& o : container.objects())
        after.append(o.get());
    EXPECT_EQ(after, before);
}

TEST_F(DoubleAncestorChartTest, LimitsMissingParentsAndNoPerson)
{
    // Generations 1: parents without grandparents.
    generator.setPerson(ida);
    generator.setGenerations(1);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(boxesOf(opa).size(), 0);
    EXPECT_EQ(boxesOf(grossvater).size(), 0);
    EXPECT_EQ(boxesOf(vater).size(), 1);
    EXPECT_EQ(boxesOf(mutter).size(), 1);
    // What remains is the line from the row to the parents.
    EXPECT_EQ(lines().size(), 1);

    // No parent families: the person alone at x = 0, lowered below where parents would stand.
    Person* solo = make("Solo", true, "1970");
    // Same generator and container as before: the boxes of Ida's family must be gone after this
    // build. The limit of 100 far exceeds the data, so the tree ends where the families do.
    generator.setPerson(solo);
    generator.setGenerations(100);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    ASSERT_EQ(allBoxes().size(), 1);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(generator.parentBoxArrays().isEmpty());
    EXPECT_EQ(boxOf(solo)->frame().x(), 0);
    EXPECT_EQ(boxOf(solo)->frame().y(), -2 * generator.largestBoxHeight() - 10);

    // A father without a mother: a placeholder, and a line to the father alone.
    Person* kind = make("Kind", false, "1990");
    Person* allein = make("Allein", false, "1960");
    family(allein, nullptr, {kind});
    generator.setPerson(kind);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    ASSERT_EQ(generator.parentBoxArrays().size(), 1);
    // The null keeps the father at index 0 and the mother at index 1. Code that walks these arrays
    // has to check for it.
    EXPECT_EQ(generator.parentBoxArrays().first(), (QList<DoubleAncestorDiagramBox*>{boxOf(allein), nullptr}));
    EXPECT_EQ(boxOf(kind)->frame().x(), 0);
    // One child in the row: 250 / 2 + 100 = 225. The father keeps his side although nobody stands
    // opposite.
    EXPECT_EQ(boxOf(allein)->frame().x(), -225);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().first()->toObjects(), (QList<BaseDiagramObject*>{boxOf(allein)}));

    // A family without parents adds no pair but its children join the row.
    Person* findel = make("Findel", false, "1991");
    // Kind now belongs to two families, yet he is counted once: the row holds him and Findel.
    family(nullptr, nullptr, {kind, findel});
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(generator.parentBoxArrays().size(), 1);
    EXPECT_EQ(generator.childrenBoxes().size(), 2);

    // No person: the error and an empty chart.
    generator.setPerson(nullptr);
    const auto error = generator.buildDiagramInObjectsContainer(&container);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1001);
    // The container was full from the previous build, so a failed build clears it rather than
    // leaving the old chart standing.
    EXPECT_TRUE(container.objects().empty());
    EXPECT_EQ(generator.rootBox(), nullptr);
}

// Gives Ida two parent families, each with ancestors on both sides, and checks that the second set
// is stacked over the first with no more distance than needed.
TEST_F(DoubleAncestorChartTest, SecondParentFamilyStandsAboveClearOfTheFirst)
{
    // An adoptive family with trees of its own, deeper on the mother's side.
    Person* adoptivvater = make("Adoptivvater", false, "1918");
    Person* adoptivmutter = make("Adoptivmutter", true, "1919");
    Person* av1 = make("AV-Vater", false, "1880");
    Person* av2 = make("AV-Mutter", true, "1882");
    Person* am1 = make("AM-Vater", false, "1881");
    Person* am2 = make("AM-Mutter", true, "1883");
    Person* am3 = make("AM-Grossvater", false, "1850");
    Person* am4 = make("AM-Grossmutter", true, "1852");
    Person* adoptivbruder = make("Adoptivbruder", false, "1949");
    Family* adoptive = family(adoptivvater, adoptivmutter, {ida, adoptivbruder});
    // The relation type belongs to the link between one child and one family, so this touches Ida
    // alone and leaves Adoptivbruder's link as created.
    adoptive->childRelationForChild(ida)->setRelationType(1);
    family(av1, av2, {adoptivvater});
    family(am1, am2, {adoptivmutter});
    family(am3, am4, {am1});

    generator.setPerson(ida);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // Stops the test here if a family is missing, since both entries are indexed next.
    ASSERT_EQ(generator.parentBoxArrays().size(), 2);
    const auto& first = generator.parentBoxArrays()[0];
    const auto& second = generator.parentBoxArrays()[1];
    EXPECT_EQ(first, (QList<DoubleAncestorDiagramBox*>{boxOf(vater), boxOf(mutter)}));
    EXPECT_EQ(second, (QList<DoubleAncestorDiagramBox*>{boxOf(adoptivvater), boxOf(adoptivmutter)}));
    // Four in the row, so both pairs stand at ±(4 * 250 / 2 + 100).
    EXPECT_EQ(generator.childrenBoxes().size(), 4);
    // Both families use the same columns, so nothing but height keeps their trees apart.
    EXPECT_EQ(boxOf(adoptivvater)->frame().x(), -600);
    EXPECT_EQ(boxOf(vater)->frame().x(), -600);
    EXPECT_EQ(boxOf(adoptivmutter)->frame().x(), 600);
    EXPECT_GT(boxOf(adoptivvater)->frame().y(), boxOf(vater)->frame().y());

    // In every column they share, the second family's trees stand at least ySpacing (less the
    // truncation) above the first's, and exactly so in the tightest column.
    QSet<DoubleAncestorDiagramBox*> lower, upper;
    for (DoubleAncestorDiagramBox* b : first)
        lower += b->collectAllAncestorBoxes();
    for (DoubleAncestorDiagramBox* b : second)
        upper += b->collectAllAncestorBoxes();
    // Starts far above a real gap. If the two sets shared no column, the value would stay at 1e9
    // and the upper limit below would fail.
    double tightest = 1e9;
    for (DoubleAncestorDiagramBox* a : upper) {
        for (DoubleAncestorDiagramBox* b : lower) {
            // Columns are 250 apart and boxes 200 wide, so a smaller difference in x than 200
            // means the same column. The gap runs from the lower box's top edge to the upper box's
            // bottom edge and turns negative on overlap.
            if (std::abs(a->frame().x() - b->frame().x()) < 200)
                tightest = std::min(tightest, a->frame().y() - (b->frame().y() + b->frame().height()));
        }
    }
    EXPECT_GT(tightest, 9);
    EXPECT_LT(tightest, 11);
    expectNoOverlaps(allBoxes());

    // The sibling who is a child of both families would get a box in each: here Ida's row holds
    // the biological siblings, then the adoptive brother.
    EXPECT_EQ(generator.childrenBoxes().last(), boxOf(adoptivbruder));
}

// Checks the contour and column methods against the plain ones that compare boxes pair by pair. A
// change to either form has to keep the results identical, not just close.
TEST_F(DoubleAncestorChartTest, SpacingAndCollisionEqualTheirPairwiseForms)
{
    Person* p2 = make("Zweitvater", false, "1921");
    Person* z1 = make("Z-Vater", false, "1890");
    Person* z2 = make("Z-Mutter", true, "1891");
    family(z1, z2, {p2});
    // Vater gets a second parent family that shares Oma with the first. Oma may therefore have
    // more than one box here, and boxOf(oma) is avoided.
    Family* second = family(p2, oma, {vater});
    second->childRelationForChild(vater)->setRelationType(2);
    generator.setPerson(ida);
    // Differs from the 10 expected elsewhere, so both forms have to use the configured spacing to
    // agree.
    generator.setYSpacing(7);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    QList<DoubleAncestorDiagramBox*> boxes = allBoxes();
    // The base tree has nine boxes; more than ten shows that the second family's people were
    // added.
    ASSERT_GT(boxes.size(), 10);
    expectNoOverlaps(boxes);
    // Shift subtrees so that pairs overlap in every way.
    boxOf(opa)->moveBoxAndSubBoxesBy(QPointF(-37.5, 13.25));
    // Mutter goes from 475 to -425, only 50 away from Vater at -475, so the two trees now share
    // columns. The fractions bring in coordinates that are not whole numbers.
    boxOf(mutter)->moveBoxAndSubBoxesBy(QPointF(-900, -40.5));
    // Runs through ordered pairs, including a box with itself, because the spacing for (a, b) need
    // not equal that for (b, a).
    for (DoubleAncestorDiagramBox* a : boxes) {
        for (DoubleAncestorDiagramBox* b : boxes) {
            ASSERT_EQ(generator.requiredAncestorSpacingFromContoursForBox1(a, b),
                      generator.requiredAncestorSpacingForBox1(a, b));
        }
    }
    const QList<DoubleAncestorDiagramBox*> fathers(boxOf(vater)->collectAllAncestorBoxes().cbegin(),
                                                   boxOf(vater)->collectAllAncestorBoxes().cend());
    const QList<DoubleAncestorDiagramBox*> mothers(boxOf(mutter)->collectAllAncestorBoxes().cbegin(),
                                                   boxOf(mutter)->collectAllAncestorBoxes().cend());
    for (bool up : {true, false}) {
        EXPECT_EQ(generator.collideBoxesByColumns(fathers, mothers, up), generator.collideBoxes(fathers, mothers, up));
        EXPECT_EQ(generator.collideBoxesByColumns(mothers, fathers, up), generator.collideBoxes(mothers, fathers, up));
        // Without this the comparisons above could pass with zero on both sides.
        EXPECT_NE(generator.collideBoxes(mothers, fathers, up), 0);
    }
}

TEST_F(DoubleAncestorChartTest, ALoopInTheDataEndsAndCaptionsNameTheRelation)
{
    // Corrupt data: Opa is his own grandfather.
    family(opa, nullptr, {urgrossvater});
    generator.setPerson(ida);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The walk goes Vater, Opa, Urgrossvater and Opa again, then stops. The repeated person is
    // still shown once more, while his parents are not followed a second time.
    EXPECT_EQ(boxesOf(opa).size(), 2);
    EXPECT_EQ(boxesOf(urgrossvater).size(), 1);

    EXPECT_EQ(boxOf(vater)->kinshipString(), QStringLiteral("Father"));
    EXPECT_EQ(boxOf(anna)->kinshipString(), QStringLiteral("Sister"));
    EXPECT_EQ(boxOf(grossvater)->kinshipString(), QStringLiteral("Grandfather"));
    // The start person has no relation to name. isNull is stricter than isEmpty: an empty but
    // non-null string would fail.
    EXPECT_TRUE(boxOf(ida)->kinshipString().isNull());
    // The language is set through StringTables, not on the generator, and the captions are read
    // after another build.
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(boxOf(vater)->kinshipString(), QStringLiteral("Vater"));
    EXPECT_EQ(boxOf(anna)->kinshipString(), QStringLiteral("Schwester"));
    // The previous build gave Vater a caption, so null here shows that it is not carried over.
    generator.setShowKinships(false);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(boxOf(vater)->kinshipString().isNull());
}

// Writes the chart to data and reads it back, then compares the objects one by one in container
// order.
TEST_F(DoubleAncestorChartTest, SavedChartKeepsItsBoxes)
{
    generator.setPerson(ida);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const auto data = container.data();
    ASSERT_TRUE(data.has_value());
    Error error;
    const auto restored = DiagramObjectsContainer::containerFromData(*data, &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
    // The sizes must agree before the loop indexes both containers with the same i.
    ASSERT_EQ(restored->objects().size(), container.objects().size());
    for (std::size_t i = 0; i < container.objects().size(); ++i) {
        EXPECT_EQ(restored->objects()[i]->diagramClassName(), container.objects()[i]->diagramClassName());
        EXPECT_EQ(restored->objects()[i]->bounds(), container.objects()[i]->bounds());
    }
    // The class name alone could match on a wrong type; the cast proves that a real box was
    // created. It also pins a box as the first object.
    EXPECT_TRUE(dynamic_cast<DoubleAncestorDiagramBox*>(restored->objects().front().get()));
}
