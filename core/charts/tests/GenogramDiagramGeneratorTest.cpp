/*
 * Builds genogram charts from small families and checks which boxes and lines appear, where they
 * stand, and how a box measures, docks and draws itself. A test makes persons, links them into
 * families, sets the root person on the generator and calls build(), which fills the fixture's
 * container. The lookup helpers then read boxes and lines back out of that container. Generator
 * settings and container objects carry over from one build to the next within a test, so a second
 * build starts from what the first one left.
 */
#include "ChartTestSupport.h"

#include "charts/CommonColorsHelper.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/GenogramDiagramGenerator.h"
#include "charts/GenogramDiagramPersonObject.h"

#include <gtest/gtest.h>

namespace {

class GenogramChartTest : public ChartTest::DatabaseFixture
{
protected:
    // The colour cache is reset after the standard colours are set, so that a colour cached
    // earlier cannot reach the drawings. Kinship captions are off for all tests here.
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        CommonColorsHelper::resetColorCache();
        generator.setShowKinships(false);
    }

    // Without a born text the birth date stays unset, which the ordering tests need for their
    // undated persons.
    Person* make(const char* name, bool female, const char* born = nullptr)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Lind"), female);
        if (born)
            p->setBirthDate(QString::fromLatin1(born));
        return p;
    }

    // Matches by person pointer, not by name, and skips the connection lines, for which the cast
    // gives null.
    QList<GenogramDiagramPersonObject*> boxesOf(Person* p) const
    {
        QList<GenogramDiagramPersonObject*> found;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<GenogramDiagramPersonObject*>(o.get()); b && b->person() == p)
                found.append(b);
        }
        return found;
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A wrong count
    // is therefore reported and the test goes on: with no box value(0) gives null, with several
    // the first one.
    GenogramDiagramPersonObject* boxOf(Person* p) const
    {
        const auto found = boxesOf(p);
        EXPECT_EQ(found.size(), 1) << p->fullName().toStdString();
        return found.value(0);
    }
    int boxCount() const
    {
        int n = 0;
        for (const auto& o : container.objects())
            n += dynamic_cast<GenogramDiagramPersonObject*>(o.get()) ? 1 : 0;
        return n;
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
    // The ASSERT leaves only this method, so the calling test carries on after a failed build.
    void build()
    {
        const auto error = generator.buildDiagramInObjectsContainer(&container);
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }

    DiagramObjectsContainer container;
    GenogramDiagramGenerator generator;
};

TEST_F(GenogramChartTest, NoPersonIsAnErrorAndAPersonWithoutParentsIsOneBoxAtTheOrigin)
{
    ASSERT_TRUE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(container.objects().empty());

    Person* alone = make("Alone", false);
    generator.setPerson(alone);
    build();
    ASSERT_EQ(container.objects().size(), 1u);
    GenogramDiagramPersonObject* box = boxOf(alone);
    EXPECT_EQ(box->frame(), QRectF(0, 0, 100, 100)) << "no events: 100 x 100";
    EXPECT_TRUE(box->isRootPerson());
    EXPECT_EQ(generator.rootObject(), box);
}

// Ida is the root. From left to right the expected row is Bert (1953), Zoe, Ida, Carl (1945), Emil
// (undated), so birth dates run from late to early and the missing date comes last.
TEST_F(GenogramChartTest, SiblingsOrderedByBirthAroundThePersonAndParentsCentredAbove)
{
    Person* ida = make("Ida", true, "12 JAN 1950");
    Person* twin = make("Zoe", true, "12 JAN 1950");
    Person* bert = make("Bert", false, "3 MAR 1953");
    Person* carl = make("Carl", false, "1 JUN 1945");
    Person* undated = make("Emil", false);
    Person* vater = make("Vater", false, "1920");
    Person* mutter = make("Mutter", true, "1922");
    Person* opa = make("Opa", false, "1890");
    Person* oma = make("Oma", true, "1892");
    Person* onkel = make("Onkel", false, "1915"); // older: right of the father
    family(vater, mutter, {ida, twin, bert, carl, undated});
    family(opa, oma, {vater, onkel});
    generator.setPerson(ida);

    generator.setGenerations(1);
    build();
    EXPECT_EQ(boxCount(), 7) << "generations 1: the person, four siblings and two parents";
    EXPECT_TRUE(boxesOf(opa).isEmpty());
    EXPECT_TRUE(boxesOf(onkel).isEmpty());
    EXPECT_EQ(lines().size(), 1);

    generator.setGenerations(10);
    build();
    // Five children, two parents, two grandparents and the uncle make ten.
    EXPECT_EQ(boxCount(), 10);
    const QRectF own = boxOf(ida)->frame();
    EXPECT_EQ(own.topLeft(), QPointF(0, 0));
    const double gap = generator.xSpacing();
    // Row from left: youngest, ..., twin, the person, next older, undated.
    EXPECT_EQ(boxOf(twin)->frame().right() + gap, own.left()) << "a twin stands on the left";
    EXPECT_EQ(boxOf(bert)->frame().right() + gap, boxOf(twin)->frame().left());
    EXPECT_EQ(boxOf(carl)->frame().left(), own.right() + gap);
    EXPECT_EQ(boxOf(undated)->frame().left(), boxOf(carl)->frame().right() + gap);
    for (Person* sibling : {twin, bert, carl, undated})
        EXPECT_EQ(boxOf(sibling)->frame().y(), 0);

    // Ancestors lie at larger y values. A row is as high as the tallest box plus the spacing, so
    // the parents stand at one row and the grandparents at two.
    const double row = generator.largestHeightOfBoxes() + generator.ySpacing();
    const QRectF father = boxOf(vater)->frame();
    const QRectF mother = boxOf(mutter)->frame();
    EXPECT_EQ(father.y(), row);
    EXPECT_EQ(mother.y(), row);
    EXPECT_GE(mother.left(), father.right() + gap) << "parents do not overlap";
    // Onkel stands between the parents, so the centre is taken from the father's left edge to the
    // mother's right edge and the uncle's width counts in it.
    EXPECT_NEAR((father.left() + mother.right()) / 2, own.center().x(), 1.0) << "parents centred over the person";
    EXPECT_EQ(boxOf(opa)->frame().y(), 2 * row);
    EXPECT_EQ(boxOf(onkel)->frame().y(), row) << "the father's brother shares his row";
    EXPECT_GE(boxOf(onkel)->frame().left(), father.right() + gap);
    EXPECT_GE(mother.left(), boxOf(onkel)->frame().right() + gap) << "the uncle pushes the mother right";

    EXPECT_EQ(boxOf(vater)->generation(), 1);
    // The father's range ends at 0.5, exactly where the mother's begins.
    EXPECT_FLOAT_EQ(boxOf(vater)->pedigreeRangeMaximum(), 0.5f);
    EXPECT_FLOAT_EQ(boxOf(mutter)->pedigreeRangeMinimum(), 0.5f);
}

// With no date of the person's own to sort around, no dated sibling goes to the left. From the
// person to the right the order is 1960, 1950, 1940.
TEST_F(GenogramChartTest, WithoutTheOwnBirthDateDatedSiblingsStandRightLatestNearest)
{
    Person* own = make("Own", false);
    Person* early = make("Early", false, "1940");
    Person* late = make("Late", true, "1960");
    Person* middle = make("Middle", true, "1950");
    family(make("Father", false), nullptr, {own, early, late, middle});
    generator.setPerson(own);
    build();
    const double right = boxOf(own)->frame().right();
    EXPECT_GT(boxOf(late)->frame().left(), right);
    EXPECT_LT(boxOf(late)->frame().left(), boxOf(middle)->frame().left());
    EXPECT_LT(boxOf(middle)->frame().left(), boxOf(early)->frame().left());
}

TEST_F(GenogramChartTest, AFatherOfTwoFamiliesGetsOneBoxAndTheSecondLineOnlyTheMother)
{
    Person* child = make("Kind", false, "1980");
    Person* father = make("Vater", false, "1950");
    Person* mother = make("Mutter", true, "1952");
    Person* stepmother = make("Stiefmutter", true, "1955");
    family(father, mother, {child});
    family(father, stepmother, {child});
    generator.setPerson(child);
    build();
    ASSERT_EQ(boxesOf(father).size(), 1);
    const auto all = lines();
    ASSERT_EQ(all.size(), 2);
    // The order of the two lines is left open, so both target lists are searched. The father is
    // already reached by the line to him and the mother, and the stepmother's line leads to her
    // alone.
    QList<QList<BaseDiagramObject*>> targets{all[0]->toObjects(), all[1]->toObjects()};
    EXPECT_TRUE(targets.contains(QList<BaseDiagramObject*>{boxOf(father), boxOf(mother)}));
    EXPECT_TRUE(targets.contains(QList<BaseDiagramObject*>{boxOf(stepmother)}));
    // The line leaves the child at mode 4, the edge with the larger y, and meets the parents at
    // mode 3, the edge with the smaller y; the docking test below shows both with numbers.
    EXPECT_EQ(all[0]->fromObjectConnectionPointMode(), 4);
    EXPECT_EQ(all[0]->toObjectConnectionPointMode(), 3);

    // A rebuild reuses boxes and lines.
    const auto before = container.objects();
    // Equality compares the pointers in order, so a newly made box with the same content would
    // fail. The copy also keeps the old objects alive, so a new one cannot turn up at a freed
    // address.
    build();
    EXPECT_EQ(container.objects(), before);
}

TEST_F(GenogramChartTest, BoxSizeDockingAndNameCut)
{
    Person* p = make("Nora", true);
    event(p, "_PersonEvent_Birth", QStringLiteral("12 JAN 1880"), QStringLiteral("Wien"));
    generator.setPerson(p);
    build();
    GenogramDiagramPersonObject* box = boxOf(p);
    // A single event widens the box from the 100 of an empty one to 250.
    EXPECT_EQ(box->frame().width(), 250);
    EXPECT_GE(box->frame().height(), 100);

    box->setFrame(QRectF(10, 20, 250, 100));
    // Lower and upper edge at the symbol's centre, not the frame's, and not rounded.
    DiagramConnectionLineObject line;
    const double lw = line.lineWidth();
    // The symbol's centre lies 50 from the left edge: 10 + 50 = 60, where the frame's centre would
    // be 10 + 125 = 135. Both docking points lie one line width inside the frame, at 20 + lw and
    // 120 - lw.
    EXPECT_EQ(box->dockingPointForConnectionLine(&line, 3), QPointF(60, 20 + lw));
    EXPECT_EQ(box->dockingPointForConnectionLine(&line, 4), QPointF(60, 120 - lw));

    box->setFullName(QStringLiteral("Maximiliane Konstanze Friederike Leopoldine Wilhelmine Antonia von und zu Hohenberg-Waldstein"));
    EXPECT_EQ(box->nameRectangle().height(), 75) << "a tall name is cut at 75";
    EXPECT_EQ(box->nameRectangle().width(), 80);
}

TEST_F(GenogramChartTest, GoldenSymbolsWithPanels)
{
    Person* woman = make("Anna", true);
    event(woman, "_PersonEvent_Birth", QStringLiteral("12 JAN 1880"), QStringLiteral("Wien"));
    event(woman, "_PersonEvent_Death", QStringLiteral("3 MAR 1950"));
    Person* man = make("Karl", false);
    event(man, "_PersonEvent_Birth", QStringLiteral("1 FEB 1878"));
    family(man, woman);
    for (Person* p : {woman, man}) {
        generator.setPerson(p);
        build();
        GenogramDiagramPersonObject* box = boxOf(p);
        // Moving the box to the origin while keeping its size makes the picture independent of
        // where the layout put it.
        box->setFrame(QRectF(QPointF(0, 0), box->frame().size()));
        const QString name = p == woman ? QStringLiteral("genogram-woman.png") : QStringLiteral("genogram-man.png");
        EXPECT_TRUE(ChartTest::matchesGolden(ChartTest::renderForOutput(*box, 2.0), name, 24)) << name.toStdString();
    }
}

} // namespace
