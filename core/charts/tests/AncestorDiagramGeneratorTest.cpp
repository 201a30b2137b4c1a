/*
 * Builds ancestor charts from a small family network and checks the boxes, frames and lines that
 * end up in the container. The fixture creates the persons; a test sets options on the shared
 * generator, builds into the shared container and looks objects up by person or class. Later
 * builds in one test go into the same container, so frames have to be read again after them. A
 * build returns an optional error, which is why success is asserted with ASSERT_FALSE.
 */
#include "ChartTestSupport.h"

#include "charts/AncestorDiagramBox.h"
#include "charts/AncestorDiagramGenerator.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"

#include <gtest/gtest.h>

namespace {

// Counts the container's notifications. The container gets a plain pointer to it, so it has to be
// removed again before it goes out of scope.
class RecordingDelegate : public DiagramObjectsContainerDelegateProtocol
{
public:
    void objectsPropertiesDidChange(const DiagramObjectSet&) override { ++passes; }
    void objectWillBeDeleted(BaseDiagramObject*) override { ++deletions; }
    int passes = 0;
    int deletions = 0;
};

// Paul has natural parents, four grandparents and, on two lines, the same great-grandfather; a
// foster couple forms his second parent family. Members are destroyed in reverse order, so the
// generator goes before the container it filled.
class AncestorChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        paul = born(person(QStringLiteral("Paul"), QStringLiteral("Kern"), false), "1950");
        karl = born(person(QStringLiteral("Karl"), QStringLiteral("Kern"), false), "1920");
        eva = born(person(QStringLiteral("Eva"), QStringLiteral("Alt"), true), "1925");
        hans = born(person(QStringLiteral("Hans"), QStringLiteral("Kern"), false), "1890");
        hilde = born(person(QStringLiteral("Hilde"), QStringLiteral("Ruf"), true), "1892");
        max = born(person(QStringLiteral("Max"), QStringLiteral("Alt"), false), "1895");
        maria = born(person(QStringLiteral("Maria"), QStringLiteral("Berg"), true), "1898");
        gustav = born(person(QStringLiteral("Gustav"), QStringLiteral("Kern"), false), "1860");
        family(karl, eva, {paul});
        family(hans, hilde, {karl});
        family(max, maria, {eva});
        // Pedigree collapse: Gustav is Hans's father and Maria's father.
        family(gustav, nullptr, {hans, maria});
        adam = born(person(QStringLiteral("Adam"), QStringLiteral("Pflege"), false), "1915");
        alma = born(person(QStringLiteral("Alma"), QStringLiteral("Pflege"), true), "1918");
        Family* foster = family(adam, alma, {paul});
        // Relation type 1 marks the link that a blood-only build skips, so Adam and Alma get boxes
        // just when that option is off.
        foster->childRelationForChild(paul)->setRelationType(1);
        solo = person(QStringLiteral("Solo"), QStringLiteral("Allein"), true);
    }

    static Person* born(Person* p, const char* year)
    {
        p->setBirthDate(QString::fromLatin1(year));
        return p;
    }

    // Kept out of SetUp so that other tests see Paul without partner trees. Wanda's family is
    // created before Xenia's, and the partner boxes are expected in that order. Xenia has one
    // known parent, Wanda two.
    void addPartners()
    {
        wanda = born(person(QStringLiteral("Wanda"), QStringLiteral("West"), true), "1952");
        xenia = born(person(QStringLiteral("Xenia"), QStringLiteral("Ost"), true), "1955");
        Person* w1 = born(person(QStringLiteral("Walter"), QStringLiteral("West"), false), "1925");
        Person* w2 = born(person(QStringLiteral("Wilma"), QStringLiteral("Nord"), true), "1927");
        Person* x1 = born(person(QStringLiteral("Xaver"), QStringLiteral("Ost"), false), "1926");
        family(w1, w2, {wanda});
        family(x1, nullptr, {xenia});
        Family* first = family(paul, wanda);
        first->createNewFamilyEvent()->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        family(paul, xenia);
    }

    QList<AncestorDiagramBox*> boxesOf(Person* p) const
    {
        QList<AncestorDiagramBox*> boxes;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<AncestorDiagramBox*>(o.get()); b && b->person() == p)
                boxes.append(b);
        }
        return boxes;
    }
    // For persons expected once. A wrong number is recorded without ending the test, since ASSERT
    // macros cannot be used in a function that returns a value; value(0) gives null for an empty
    // list.
    AncestorDiagramBox* boxOf(Person* p) const
    {
        const auto boxes = boxesOf(p);
        EXPECT_EQ(boxes.size(), 1) << p->fullName().toStdString();
        return boxes.value(0);
    }
    int count(const char* className) const
    {
        int n = 0;
        for (const auto& o : container.objects())
            n += o->diagramClassName() == QLatin1String(className) ? 1 : 0;
        return n;
    }
    // Plain pointers in container order, so comparing two lists checks both the identity and the
    // order of the objects.
    QList<BaseDiagramObject*> objectList() const
    {
        QList<BaseDiagramObject*> list;
        for (const auto& o : container.objects())
            list.append(o.get());
        return list;
    }

    Person *paul, *karl, *eva, *hans, *hilde, *max, *maria, *gustav, *adam, *alma, *solo;
    Person* wanda = nullptr;
    Person* xenia = nullptr;
    DiagramObjectsContainer container;
    AncestorDiagramGenerator generator;
};

} // namespace

TEST_F(AncestorChartTest, APersonAloneIsOneBoxWithoutLines)
{
    generator.setPerson(solo);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    container.centerAllObjects();
    ASSERT_EQ(container.objects().size(), 1u);
    EXPECT_EQ(generator.rootBox()->frame().center(), QPointF(0, 0));
    EXPECT_TRUE(generator.rootBox()->isRootPerson());
    EXPECT_EQ(generator.rootObject(), generator.rootBox());
}

TEST_F(AncestorChartTest, GenerationsLimitTheDepth)
{
    generator.setPerson(paul);
    generator.setOnlyEvaluateBloodRelationships(true);
    generator.setGenerations(1);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(count("AncestorDiagramBox"), 1);
    // The limit counts Paul's own generation: 1 gives his box alone, 2 gives 1 + 2 = 3 boxes, with
    // one line serving both parents. The number stored in a box runs one lower, so Karl has 1.
    generator.setGenerations(2);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(count("AncestorDiagramBox"), 3);
    EXPECT_EQ(count("DiagramConnectionLineObject"), 1);
    EXPECT_EQ(boxOf(karl)->generation(), 1);
}

TEST_F(AncestorChartTest, ParentsStandBesideTheirChildCentredOnIt)
{
    generator.setPerson(paul);
    generator.setOnlyEvaluateBloodRelationships(true);
    generator.setGenerations(2);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const QRectF child = boxOf(paul)->frame();
    const QRectF father = boxOf(karl)->frame();
    const QRectF mother = boxOf(eva)->frame();
    // A box is 200 wide and the default horizontal spacing is 50, so the parents start 250 to the
    // right of the child's left edge.
    EXPECT_EQ(father.x(), child.x() + 200 + 50);
    EXPECT_EQ(mother.x(), father.x());
    EXPECT_GT(father.y(), mother.y()); // above, in a y-up chart
    // With y pointing up, y is the lower edge of a box and y + height the upper one. The gap has
    // to be 10, less one unit of slack.
    EXPECT_GE(father.y() - (mother.y() + mother.height()), 10 - 1);
    EXPECT_NEAR((father.y() + father.height() + mother.y()) / 2, child.center().y(), 1.0);
    EXPECT_EQ(boxOf(karl)->relativeFamily(), karl->familiesWithPersonAsParent().first());
    EXPECT_EQ(boxOf(eva)->relativeFamily(), nullptr);

    generator.setDirection(3);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The frames above are copies from the previous layout, so they are read anew. In direction 3
    // the parents stand above the child, father left and mother right.
    const QRectF c3 = boxOf(paul)->frame();
    const QRectF f3 = boxOf(karl)->frame();
    const QRectF m3 = boxOf(eva)->frame();
    EXPECT_LT(f3.x() + f3.width(), m3.x());
    EXPECT_GT(f3.y(), c3.y() + c3.height());
    EXPECT_NEAR((f3.x() + f3.width() + m3.x()) / 2, c3.center().x(), 1.0);
    auto* line = container.findDiagramObjectOfClass<DiagramConnectionLineObject>(
        DiagramConnectionLineObject::comparisonInfoFor({boxOf(paul)}, {boxOf(karl), boxOf(eva)}));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fromObjectConnectionPointMode(), 4);
    EXPECT_EQ(line->toObjectConnectionPointMode(), 3);
    EXPECT_EQ(line->lineMode(), 3);
}

TEST_F(AncestorChartTest, CollapseAdoptionAndPedigreeRanges)
{
    generator.setPerson(paul);
    generator.setOnlyEvaluateBloodRelationships(true);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // One box per line of descent: Gustav is reached through Hans and through Maria.
    EXPECT_EQ(boxesOf(gustav).size(), 2);
    EXPECT_TRUE(boxesOf(adam).isEmpty());
    EXPECT_EQ(boxOf(paul)->subBoxes().size(), 2);
    // The skipped adoption still counts: the natural parents share the first half.
    EXPECT_FLOAT_EQ(boxOf(karl)->pedigreeRangeMaximum(), 0.25f);
    // Two parent families split the range 0 to 1 into halves, and a half is split again between
    // father and mother: Karl ends at 0.25, where Eva starts, and Eva ends at 0.5.
    EXPECT_FLOAT_EQ(boxOf(eva)->pedigreeRangeMinimum(), 0.25f);
    EXPECT_FLOAT_EQ(boxOf(eva)->pedigreeRangeMaximum(), 0.5f);

    generator.setOnlyEvaluateBloodRelationships(false);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(boxOf(paul)->subBoxes().size(), 4);
    for (AncestorDiagramBox* parent : boxOf(paul)->subBoxes()) {
        EXPECT_GE(parent->pedigreeRangeMinimum(), 0.0f);
        EXPECT_LE(parent->pedigreeRangeMaximum(), 1.0f);
        EXPECT_LT(parent->pedigreeRangeMinimum(), parent->pedigreeRangeMaximum());
    }
    // The natural family comes first and takes the first half.
    EXPECT_FLOAT_EQ(boxOf(karl)->pedigreeRangeMaximum(), 0.25f);
    EXPECT_FLOAT_EQ(boxOf(adam)->pedigreeRangeMinimum(), 0.5f);
}

TEST_F(AncestorChartTest, PartnerTreesStackBelowTheRootTree)
{
    addPartners();
    generator.setPerson(paul);
    generator.setOnlyEvaluateBloodRelationships(true);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    ASSERT_EQ(generator.partnerBoxes().size(), 2);
    AncestorDiagramBox* root = generator.rootBox();
    AncestorDiagramBox* first = generator.partnerBoxes()[0];
    AncestorDiagramBox* second = generator.partnerBoxes()[1];
    EXPECT_EQ(first->person(), wanda);
    EXPECT_TRUE(first->isRootPerson());
    EXPECT_EQ(first->frame().x(), root->frame().x());
    // Nothing more to clear at any generation, and each tree lies below the earlier ones.
    EXPECT_EQ(generator.requiredSpacingForBox1(first, root), 0);
    EXPECT_EQ(generator.requiredSpacingForBox1(second, root), 0);
    // Clearing the root tree is not enough, since the two partner trees could still overlap each
    // other.
    EXPECT_EQ(generator.requiredSpacingForBox1(second, first), 0);
    EXPECT_LT(first->frame().y(), root->frame().y());
    EXPECT_LT(second->frame().y(), first->frame().y());
    // One line fans out from the root to both partners, so the lookup names all three boxes as its
    // ends.
    auto* partnerLine = container.findDiagramObjectOfClass<DiagramConnectionLineObject>(
        DiagramConnectionLineObject::comparisonInfoFor({root}, {first, second}));
    ASSERT_NE(partnerLine, nullptr);
    EXPECT_EQ(partnerLine->lineMode(), 0);
    EXPECT_EQ(partnerLine->fromObjectConnectionPointMode(), 100);
}

TEST_F(AncestorChartTest, ContoursGiveWhatThePairwiseRecursionGives)
{
    addPartners();
    generator.setPerson(paul);
    for (int direction : {0, 1, 2, 3}) {
        generator.setDirection(direction);
        generator.setYSpacing(7 + direction);
        ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
        QList<AncestorDiagramBox*> boxes;
        for (const auto& o : container.objects()) {
            if (auto* b = dynamic_cast<AncestorDiagramBox*>(o.get()))
                boxes.append(b);
        }
        // Paul's tree has 11 boxes with the foster couple and Gustav twice, Wanda's 3 and Xenia's
        // 2, 16 together. Losing one fails here, and the indices used below are known to exist.
        ASSERT_GT(boxes.size(), 15);
        // Shift a few subtrees so that pairs overlap in every way.
        boxes[3]->moveBoxAndSubBoxesBy(QPointF(-37.5, 13.25));
        boxes[5]->moveBoxAndSubBoxesBy(QPointF(12, -140));
        // Goes through ordered pairs, a box with itself included, which makes 16 times 16 = 256
        // comparisons per direction.
        for (AncestorDiagramBox* a : boxes) {
            for (AncestorDiagramBox* b : boxes) {
                ASSERT_EQ(generator.requiredSpacingFromContoursForBox1(a, b), generator.requiredSpacingForBox1(a, b))
                    << "direction " << direction;
            }
        }
    }
}

TEST_F(AncestorChartTest, RebuildsKeepTheirObjects)
{
    generator.setPerson(paul);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    const auto first = objectList();
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(objectList(), first);
    generator.setXSpacing(80);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(objectList(), first);
    // 200 for the box plus the new spacing of 80.
    EXPECT_EQ(boxOf(karl)->frame().x() - boxOf(paul)->frame().x(), 280);

    RecordingDelegate delegate;
    container.addDelegate(&delegate);
    generator.setGenerations(2);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The shorter chart has dropped objects, so pointers in first may no longer be valid; from
    // here on just its size is used.
    EXPECT_LT(container.objects().size(), first.size());
    // Objects dropped by a rebuild are not announced as deletions, though the change itself is
    // reported.
    EXPECT_EQ(delegate.deletions, 0);
    EXPECT_GE(delegate.passes, 1);
    container.removeDelegate(&delegate);
}

TEST_F(AncestorChartTest, WithoutAPersonTheBuildFailsAndEmptiesTheChart)
{
    generator.setPerson(paul);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The chart has to hold something first, or its being empty at the end would prove nothing.
    ASSERT_FALSE(container.objects().empty());
    generator.setPerson(nullptr);
    // The outer transaction shows whether the failing build leaves one of its own open: the count
    // has to be back at 1 afterwards.
    container.beginChanges();
    const auto error = generator.buildDiagramInObjectsContainer(&container);
    EXPECT_EQ(container.beginTransactionCount(), 1);
    container.endChanges();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("Genorra_DiagramGenerator"));
    EXPECT_EQ(error->code(), 1001);
    EXPECT_TRUE(container.objects().empty());
    const QString english = error->localizedDescription();
    // The English text was fetched before this switch; the second error is made after it, so its
    // text is the German one.
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    const QString german = BaseDiagramGenerator::genericNotEnoughDataError().localizedDescription();
    EXPECT_FALSE(english.isEmpty());
    EXPECT_FALSE(german.isEmpty());
    EXPECT_NE(english, german);
}

TEST_F(AncestorChartTest, ConfigurationsMergeOnlyWhatTheyKnow)
{
    const auto defaults = generator.diagramObjectConfigurationDictionaries();
    EXPECT_EQ(generator.allDiagramObjectConfigurationKeys(),
              (QSet<QString>{QStringLiteral("diagramPersonObject"), QStringLiteral("diagramLineObject")}));
    // Two kinds of unknown entries: a group this generator does not have, and an unknown setting
    // in a known group. Both are dropped without adding a key.
    generator.mergeObjectConfigurationToCurrent(BaseDiagramGenerator::ConfigurationDictionaries{
        {QStringLiteral("fanDiagramPersonObject"), {{QStringLiteral("showNotes"), true}}},
        {QStringLiteral("diagramPersonObject"), {{QStringLiteral("noSuchSetting"), 1}}},
    });
    EXPECT_EQ(generator.diagramObjectConfigurationDictionaries(), defaults);
    generator.mergeObjectConfigurationToCurrent(BaseDiagramGenerator::ConfigurationDictionaries{
        {QStringLiteral("diagramPersonObject"), {{QStringLiteral("showNotes"), true}}}});
    EXPECT_TRUE(generator.diagramObjectConfigurationForKey(QStringLiteral("diagramPersonObject"))
                    .value(QStringLiteral("showNotes"))
                    .toBool());
    EXPECT_EQ(generator.diagramObjectConfigurationForKey(QStringLiteral("diagramPersonObject")).size(),
              defaults.value(QStringLiteral("diagramPersonObject")).size());
    generator.restoreDiagramObjectConfigurationDefaults();
    EXPECT_EQ(generator.diagramObjectConfigurationDictionaries(), defaults);
}

TEST_F(AncestorChartTest, RelationLabelsOnlyWhenAsked)
{
    generator.setPerson(paul);
    generator.setGenerations(2);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // Labels are on by default. The analyser then stays available after the build, and a labelled
    // box gets a bottom padding of 16.
    EXPECT_NE(generator.kinshipAnalyser(), nullptr);
    EXPECT_EQ(boxOf(karl)->kinshipString(), QStringLiteral("Father"));
    EXPECT_EQ(boxOf(karl)->bottomPadding(), 16);

    generator.setShowKinships(false);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(generator.kinshipAnalyser(), nullptr);
    EXPECT_TRUE(generator.localizedKinshipStringForPerson(karl).isEmpty());
    // Boxes are kept across rebuilds, so the label from the first build has to be cleared from
    // Karl's box.
    EXPECT_TRUE(boxOf(karl)->kinshipString().isNull());
}

TEST(BaseDiagramGenerator, BatchesRenewEverySixtyFifthStep)
{
    AncestorDiagramGenerator generator;
    int released = 0;
    generator.setBatchReleaseHook([&released] { ++released; });
    generator.startNewAutoreleasePoolDrainingSessionWithThreshold(generator.autoreleasePoolDrainingThreshold());
    for (int i = 0; i < 64; ++i)
        generator.drainAutoreleasePoolIfNecessary();
    // A batch takes 64 steps; the 65th goes over the threshold and releases it.
    EXPECT_EQ(generator.batchReleaseCount(), 0);
    generator.drainAutoreleasePoolIfNecessary();
    EXPECT_EQ(generator.batchReleaseCount(), 1);
    // Counting starts again after a release, so the second one comes 65 steps later, at step 130.
    for (int i = 0; i < 65; ++i)
        generator.drainAutoreleasePoolIfNecessary();
    EXPECT_EQ(generator.batchReleaseCount(), 2);
    generator.endAutoreleasePoolDrainingSession();
    // Two renewals plus the release that ends the session; the hook runs for both kinds.
    EXPECT_EQ(released, 3);

    DiagramObjectsContainer container;
    BaseDiagramGenerator base;
    const auto error = base.buildDiagramInObjectsContainer(&container);
    // An error with code 0 is still an error: the filled optional reports the failure, not the
    // code.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("called buildDiagramInObjectsContainer to base class"));
    EXPECT_EQ(error->code(), 0);
}
