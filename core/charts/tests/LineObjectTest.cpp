#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"

#include <gtest/gtest.h>

namespace {

using Points = QList<QPointF>;

std::shared_ptr<DiagramLineObject> line(const Points& from, const Points& to, int mode)
{
    auto l = std::make_shared<DiagramLineObject>();
    l->setFromPoints(from);
    l->setToPoints(to);
    l->setLineMode(mode);
    return l;
}

} // namespace

TEST(LineObject, AngledLineBranchesToATrunkBetweenTheGroups)
{
    auto l = line({{0, 0}}, {{100, 50}}, 1);
    EXPECT_EQ(l->bounds(), QRectF(0, 0, 101, 51));
    EXPECT_EQ(l->linePointsForCurrentLineModeAndArrowIndexes(nullptr),
              (Points{{0, 0}, {50, 0}, {100, 50}, {50, 50}, {50, 0}, {50, 51}}));
    // Overlapping x ranges: the trunk stands in the middle of the bounds.
    auto overlapping = line({{0, 0}, {100, 0}}, {{40, 80}}, 1);
    EXPECT_EQ(overlapping->linePointsForCurrentLineModeAndArrowIndexes(nullptr).last(), QPointF(50.5, 81));
    // Two points or less of height: one straight segment.
    auto flat = line({{0, 0}}, {{100, 1}}, 1);
    EXPECT_EQ(flat->linePointsForCurrentLineModeAndArrowIndexes(nullptr), (Points{{0, 0}, {100, 1}}));
}

TEST(LineObject, LShapedModesCarryTheFromArrowAtTheFarEnd)
{
    auto l = line({{0, 100}}, {{20, 0}, {80, 0}}, 4);
    l->setHasArrowAtFromPointIndex(0);
    std::optional<DiagramLineObject::IndexSet> arrows;
    const Points points = l->linePointsForCurrentLineModeAndArrowIndexes(&arrows);
    EXPECT_EQ(points, (Points{{20, 0}, {20, 100}, {80, 0}, {80, 100}, {0, 100}, {81, 100}}));
    ASSERT_TRUE(arrows.has_value());
    EXPECT_EQ(*arrows, DiagramLineObject::IndexSet{5});

    for (int mode : {4, 5}) {
        auto twoFrom = line({{0, 0}, {10, 0}}, {{5, 50}}, mode);
        EXPECT_TRUE(twoFrom->linePointsForCurrentLineModeAndArrowIndexes(nullptr).isEmpty()) << mode;
        EXPECT_TRUE(twoFrom->outputPaths().isEmpty()) << mode;
    }
    EXPECT_TRUE(line({{0, 0}}, {{5, 5}}, 9)->linePointsForCurrentLineModeAndArrowIndexes(nullptr).isEmpty());
}

TEST(LineObject, JoinedSegmentsPrintAsOnePath)
{
    // Mode 5: the branch ends where the vertical line starts.
    auto joined = line({{0, 100}}, {{50, 0}}, 5);
    EXPECT_EQ(joined->outputPaths().size(), 1);
    EXPECT_EQ(joined->outputPaths().first().elementCount(), 3);
    // Mode 1: branches and trunk are separate strokes.
    EXPECT_EQ(line({{0, 0}}, {{100, 50}}, 1)->outputPaths().size(), 3);
}

TEST(LineObject, OnScreenSegmentsArrowsAndWidth)
{
    DiagramObjectsContainer container;
    auto l = line({{0, 0}}, {{100, 50}}, 1);
    l->setHasArrowAtToPointIndex(0);
    container.addDiagramObject(l);
    l->layerForZoomFactor(1.0f);
    l->displayLayer();
    ASSERT_EQ(l->arrayForLineSegments().size(), 3u);
    EXPECT_FLOAT_EQ(l->arrayForLineSegments()[1]->startArrowSize(), 12.5f);
    EXPECT_NE(l->arrayForLineSegments()[1]->startArrow(), nullptr);
    EXPECT_EQ(l->arrayForLineSegments()[0]->startArrow(), nullptr);

    // A short segment: the arrowhead shrinks to its length.
    auto shortLine = line({{0, 0}}, {{4, 0}}, 0);
    shortLine->setHasArrowAtToPointIndex(0);
    container.addDiagramObject(shortLine);
    shortLine->layerForZoomFactor(1.0f);
    shortLine->displayLayer();
    const auto& segment = shortLine->arrayForLineSegments().front();
    EXPECT_LE(segment->endArrowSize(), segment->bounds().width());

    l->layerForZoomFactor(0.01f);
    EXPECT_FLOAT_EQ(l->zoomedLineWidth(), 0.25f);
    l->discardLayerContents();
    EXPECT_TRUE(l->arrayForLineSegments().empty());
}

TEST(LineObject, ReplacingBeyondTheEndChangesNothing)
{
    auto l = line({{0, 0}}, {{10, 10}}, 1);
    l->replaceFromPointAtIndex(1, QPointF(5, 5));
    EXPECT_EQ(l->fromPoints(), Points{QPointF(0, 0)});
    l->moveObjectByDelta(QPointF(10, 0));
    EXPECT_EQ(l->bounds(), QRectF(10, 0, 11, 11));
}

// ---- Connection lines ----

struct ModeCase
{
    int from, to, expected;
};

class ConnectionLineModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(ConnectionLineModes, FollowTheDockingSides)
{
    const ModeCase c = GetParam();
    ChartTest::StubConfiguration configuration;
    configuration.configurations.insert(QStringLiteral("diagramLineObject"), {{QStringLiteral("lineMode"), 1}});
    DiagramConnectionLineObject l;
    l.setFromObjectConnectionPointMode(c.from);
    l.setToObjectConnectionPointMode(c.to);
    l.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(l.lineMode(), c.expected);
    configuration.configurations[QStringLiteral("diagramLineObject")].insert(QStringLiteral("lineMode"), 0);
    l.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(l.lineMode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectionLineModes,
                         ::testing::Values(ModeCase{0, 1, 2}, ModeCase{1, 0, 2}, ModeCase{1, 3, 4}, ModeCase{0, 4, 4},
                                           ModeCase{2, 1, 5}, ModeCase{4, 0, 5}, ModeCase{3, 4, 3}, ModeCase{4, 3, 3},
                                           ModeCase{100, 100, 1}, ModeCase{7, 8, 1}));

class ConnectionLineTest : public ::testing::Test
{
protected:
    std::shared_ptr<DiagramBoxObject> box(const QRectF& frame)
    {
        auto b = std::make_shared<DiagramBoxObject>();
        b->setFrame(frame);
        container.addDiagramObject(b);
        return b;
    }
    std::shared_ptr<DiagramConnectionLineObject> connect(const QList<BaseDiagramObject*>& from,
                                                         const QList<BaseDiagramObject*>& to)
    {
        auto l = std::make_shared<DiagramConnectionLineObject>();
        container.addDiagramObject(l);
        l->setFromObjects(from);
        l->setToObjects(to);
        return l;
    }
    DiagramObjectsContainer container;
};

TEST_F(ConnectionLineTest, DocksWhenTheTransactionEndsAndFollowsItsBoxesOnly)
{
    container.beginChanges();
    auto child = box(QRectF(0, 0, 100, 40));
    auto father = box(QRectF(200, 50, 100, 40));
    auto mother = box(QRectF(200, -50, 100, 40));
    auto other = box(QRectF(0, 300, 100, 40));
    auto family = connect({child.get()}, {father.get(), mother.get()});
    auto unrelated = connect({other.get()}, {child.get()});
    EXPECT_TRUE(family->fromPoints().isEmpty());
    container.endChanges();
    EXPECT_EQ(family->fromPoints(), (Points{child->dockingPointForConnectionLine(family.get(), 1)}));
    EXPECT_EQ(family->toPoints(), (Points{{203, 70}, {203, -30}}));
    EXPECT_EQ(container.delegates().size(), 2);

    const Points unrelatedBefore = unrelated->toPoints();
    father->moveObjectByDelta(QPointF(0, 100));
    EXPECT_EQ(family->toPoints().first(), QPointF(203, 170));
    EXPECT_EQ(unrelated->toPoints(), unrelatedBefore);
    EXPECT_EQ(unrelated->fromPoints().size(), 1);
}

TEST_F(ConnectionLineTest, LosingAnEndShortensOrRemovesTheLine)
{
    auto child = box(QRectF(0, 0, 100, 40));
    auto father = box(QRectF(200, 50, 100, 40));
    auto mother = box(QRectF(200, -50, 100, 40));
    auto l = connect({child.get()}, {father.get(), mother.get()});
    container.removeDiagramObject(mother.get());
    EXPECT_TRUE(container.containsObject(l.get()));
    EXPECT_EQ(l->toObjects(), QList<BaseDiagramObject*>{father.get()});
    EXPECT_EQ(l->toPoints().size(), 1);
    container.removeDiagramObject(child.get());
    EXPECT_FALSE(container.containsObject(l.get()));
    EXPECT_EQ(l->hostObjectsContainer(), nullptr);
    EXPECT_TRUE(container.delegates().isEmpty());
    EXPECT_FALSE(l->editIsHandleAtIndexEnabled(0));
}
