/*
 * Checks how lines turn from points, to points and a line mode into pairs of points, printed paths
 * and on-screen segments, and how connection lines take their points from the boxes they join. A
 * small helper builds free lines, while ConnectionLineTest puts boxes and lines into one container
 * so that changes to a box reach its lines. SharedTrunks holds a whole layer tree and paints it
 * with fills left out or all drawn, so that the two pictures can be compared pixel by pixel.
 * Painting changes a static setting and turns it on again afterwards.
 */
#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"

#include "layers/FillCoverage.h"
#include "layers/Layer.h"
#include "layers/Transaction.h"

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
    // The points come in pairs, one pair per segment: the from branch (0,0) to (50,0), the to
    // branch (100,50) to (50,50), then the trunk. The trunk stands at x 50, halfway between 0 and
    // 100, and ends at 51 because the bounds reach one past the outermost point.
    auto l = line({{0, 0}}, {{100, 50}}, 1);
    EXPECT_EQ(l->bounds(), QRectF(0, 0, 101, 51));
    EXPECT_EQ(l->linePointsForCurrentLineModeAndArrowIndexes(nullptr),
              (Points{{0, 0}, {50, 0}, {100, 50}, {50, 50}, {50, 0}, {50, 51}}));
    // Overlapping x ranges: the trunk stands in the middle of the bounds.
    auto overlapping = line({{0, 0}, {100, 0}}, {{40, 80}}, 1);
    // The bounds are 101 wide and 81 high here, hence 50.5 for the middle and 81 for the trunk's
    // end.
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
    // Each to point gets its own upright down to y 100, and the last pair is the horizontal line
    // from the from point to 81, the right edge of the bounds (80 + 1).
    EXPECT_EQ(points, (Points{{20, 0}, {20, 100}, {80, 0}, {80, 100}, {0, 100}, {81, 100}}));
    ASSERT_TRUE(arrows.has_value());
    // The index counts points, not segments: 5 is the second point of the third pair, (81,100),
    // while the from point itself is number 4.
    EXPECT_EQ(*arrows, DiagramLineObject::IndexSet{5});

    // Both L-shaped modes take a single from point. With two there are no points and no paths at
    // all, not a partial line.
    for (int mode : {4, 5}) {
        auto twoFrom = line({{0, 0}, {10, 0}}, {{5, 50}}, mode);
        EXPECT_TRUE(twoFrom->linePointsForCurrentLineModeAndArrowIndexes(nullptr).isEmpty()) << mode;
        EXPECT_TRUE(twoFrom->outputPaths().isEmpty()) << mode;
    }
    // A mode number that is not known gives an empty list as well.
    EXPECT_TRUE(line({{0, 0}}, {{5, 5}}, 9)->linePointsForCurrentLineModeAndArrowIndexes(nullptr).isEmpty());
}

TEST(LineObject, JoinedSegmentsPrintAsOnePath)
{
    // Mode 5: the branch ends where the vertical line starts.
    auto joined = line({{0, 100}}, {{50, 0}}, 5);
    EXPECT_EQ(joined->outputPaths().size(), 1);
    // One move and two line elements: the corner is shared, so the path is not interrupted there.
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
    // The to point (100,50) opens the second pair of points, so its arrow is the start arrow of
    // segment 1. Segment 0 belongs to the from side and must stay without one.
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

    // The line is asked for a new zoom factor without being displayed again; the width already
    // follows.
    l->layerForZoomFactor(0.01f);
    EXPECT_FLOAT_EQ(l->zoomedLineWidth(), 0.25f);
    l->discardLayerContents();
    EXPECT_TRUE(l->arrayForLineSegments().empty());
}

// Many family lines whose trunks share rows (as a wide tree chart routes them), crossed by the
// branches of others, a box over the trunks between them, and lines in other colours.
struct SharedTrunks
{
    SharedTrunks()
    {
        root->setFrame(QRectF(-100, -300, 1400, 700));
        for (int i = 0; i < 90; ++i) {
            // Most cross the whole view, branching far outside; every fifth branches in sight, and
            // the coloured ones (one not opaque) lie in sight.
            const double left = i % 5 == 0 ? 100 + i * 19.3 : -1500 + i * 13;
            auto l = line({{left, 100}}, {{2500 - i * 17.0, 0}, {2600, 0}}, 3);
            // The line built above is thrown away for these. Where both conditions hold, as for i
            // = 58, the opaque red wins, because the colour is chosen by the first condition
            // alone.
            if (i % 9 == 4 || i % 13 == 6) {
                l = line({{300 + i * 5.0, 100}}, {{700 + i * 3.0, 0}}, 3);
                l->setLineColor(i % 9 == 4 ? QColor(200, 30, 30) : QColor(0, 0, 200, 120));
            }
            if (i == 30) {
                auto cover = std::make_shared<DiagramBoxObject>();
                cover->setFrame(QRectF(500, 40, 120, 30));
                cover->setBackgroundColor(QColor(240, 200, 80));
                add(cover);
            }
            // Every third line a row down, half a point off the whole rows.
            if (i % 3 == 2)
                l->moveObjectByDelta(QPointF(0.5, -150.5));
            add(l);
            lines.push_back(l);
        }
    }
    // The order matters: the object joins the container first, then its layer is requested for a
    // zoom factor, and only then is the shared layer hung under the root and displayed. The cast
    // is unchecked, so the shared layer has to be a Layer.
    void add(const std::shared_ptr<BaseDiagramObject>& object)
    {
        container.addDiagramObject(object);
        object->layerForZoomFactor(1.0f);
        root->addSublayer(std::static_pointer_cast<Layer>(object->sharedLayer()));
        object->displayLayer();
    }
    // Renders the root into a fresh white image. The switch for leaving out fills is static, so it
    // is set before drawing and put back to on at the end, whatever was asked for; otherwise a
    // plain reference picture would affect later paints.
    QImage paint(const QTransform& transform, bool leaveOut) const
    {
        FillCoverage::setEnabled(leaveOut);
        QImage image(1400, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(transform);
        root->renderInContext(&painter);
        painter.end();
        FillCoverage::setEnabled(true);
        return image;
    }

    DiagramObjectsContainer container;
    // Initialised before the constructor body runs, which already needs it for the frame and the
    // sublayers.
    std::shared_ptr<Layer> root = Layer::layer();
    std::vector<std::shared_ptr<DiagramLineObject>> lines;
};

TEST(LineObject, SharedTrunksDrawTheSamePixelsWhenSettledFillsAreLeftOut)
{
    Transaction::setDisableActions(true);
    // The negative vertical scale turns the chart's upward y into image rows. With the first view
    // the root's left edge at -100 lands in column 0 and its top at 400 in row 0.
    const QTransform views[] = {
        QTransform(1, 0, 0, -1, 100, 400),            // whole points
        QTransform(1, 0, 0, -1, 100.25, 400.75),      // a quarter point off
        QTransform(2, 0, 0, -2, 150, 700),            // twice the pixels
        QTransform(0.73, 0, 0, -0.73, 80.3, 300.1),   // an odd zoom
    };
    // Each drawn once by a tree of its own, with and without leaving fills out.
    for (const QTransform& view : views) {
        SCOPED_TRACE(view.m11());
        // The counter keeps running across paints, so only the difference belongs to this picture.
        // It is checked for the two views at scale 1.
        const quint64 before = FillCoverage::fillsLeftOut();
        const QImage leftOut = SharedTrunks().paint(view, true);
        if (view.m11() == 1) {
            EXPECT_GT(FillCoverage::fillsLeftOut() - before, 20u);
        }
        // Zero means that no pixel may differ, not even slightly; the reference comes from a
        // second tree that has never been painted before.
        EXPECT_EQ(ChartTest::worstDifference(leftOut, SharedTrunks().paint(view, false)), 0);
        if (view.dx() == 100)
            ChartTest::saveArtifact(leftOut, QStringLiteral("shared-trunks.png"));
    }

    // Kept pixels redrawn as the view scrolls, and mended where one line changed colour.
    SharedTrunks kept;
    QTransform view = views[0];
    for (int paint = 0; paint < 3; ++paint)
        (void)kept.paint(view, true);
    // The shifts add up, in chart coordinates: the first moves the offset from (100,400) to
    // (107,397), the second to (93,397). The same tree is painted each time, against a new one
    // with every fill drawn.
    for (const QPointF shift : {QPointF(7, 3), QPointF(-14, 0)}) {
        view.translate(shift.x(), shift.y());
        EXPECT_EQ(ChartTest::worstDifference(kept.paint(view, true), SharedTrunks().paint(view, false)), 0) << shift.x();
    }
    kept.lines[20]->setLineColor(QColor(0, 120, 0));
    (void)kept.paint(view, true);
    SharedTrunks fresh;
    fresh.lines[20]->setLineColor(QColor(0, 120, 0));
    EXPECT_EQ(ChartTest::worstDifference(kept.paint(view, true), fresh.paint(view, false)), 0);
}

TEST(LineObject, ReplacingBeyondTheEndChangesNothing)
{
    auto l = line({{0, 0}}, {{10, 10}}, 1);
    // Index 1 is one past the only from point, so the call is ignored and does not append. The
    // move afterwards shows that the bounds still come from the two original points.
    l->replaceFromPointAtIndex(1, QPointF(5, 5));
    EXPECT_EQ(l->fromPoints(), Points{QPointF(0, 0)});
    l->moveObjectByDelta(QPointF(10, 0));
    EXPECT_EQ(l->bounds(), QRectF(10, 0, 11, 11));
}

// ---- Connection lines ----

struct ModeCase
{
    // The docking codes of the two ends and the line mode that must follow from them.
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
    // Both docking codes are set before configuring, since the configured mode 1 is replaced there
    // by one that suits the sides. A configured 0 is kept as it is, whatever the sides.
    l.setFromObjectConnectionPointMode(c.from);
    l.setToObjectConnectionPointMode(c.to);
    l.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(l.lineMode(), c.expected);
    configuration.configurations[QStringLiteral("diagramLineObject")].insert(QStringLiteral("lineMode"), 0);
    l.configureObjectWithDiagramObjectConfigurationFromGenerator(&configuration);
    EXPECT_EQ(l.lineMode(), 0);
}

// Codes 0 and 1 at both ends give mode 2, and 3 and 4 at both ends give 3. From 0 or 1 to 3 or 4
// gives 4, the reverse gives 5. The last two pairs fit none of these and keep the configured 1.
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
        // The line joins the container before it gets its ends, so it already has a host when the
        // boxes are set.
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
    // Between beginChanges and endChanges the line has its objects but no points yet.
    EXPECT_TRUE(family->fromPoints().isEmpty());
    container.endChanges();
    EXPECT_EQ(family->fromPoints(), (Points{child->dockingPointForConnectionLine(family.get(), 1)}));
    // The points lie 3 inside the left edge (200 + 3) and at half the height: 50 + 20 and -50 +
    // 20.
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
    // One to object is left, so the line stays and drops only the point of the removed box.
    EXPECT_TRUE(container.containsObject(l.get()));
    EXPECT_EQ(l->toObjects(), QList<BaseDiagramObject*>{father.get()});
    EXPECT_EQ(l->toPoints().size(), 1);
    // The child was the only from object, so the line leaves the container with it and is no
    // longer among the delegates. The test's own pointer keeps the line alive for the checks that
    // follow.
    container.removeDiagramObject(child.get());
    EXPECT_FALSE(container.containsObject(l.get()));
    EXPECT_EQ(l->hostObjectsContainer(), nullptr);
    EXPECT_TRUE(container.delegates().isEmpty());
    EXPECT_FALSE(l->editIsHandleAtIndexEnabled(0));
}
