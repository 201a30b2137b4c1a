/*
 * Checks the view geometry functions against exact numbers, then drives a real chart view inside a
 * small host widget with simulated mouse and wheel input. In the fixture tests a container goes to
 * the view, pending work settles, an action follows, and the view rect, scrollers, popup or tool
 * tip are read back. Chart space counts y upward while Qt's mouse positions count it downward, so
 * points are flipped on the way between them. The view rect is in zoomed points, and its size
 * leaves room for both scrollers whether they show or not.
 */
#include "ChartPanesTestSupport.h"

#include "chartpanes/DiagramViewGeometry.h"

#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"

#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "panes/tests/ShownTextCost.h"

#include <cstdio>

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace DiagramViewGeometry;

namespace {

// The two axes are decided separately. Where the view fits the area it is pushed back inside by
// the shortest way; where it is larger it is centred on the area, so its origin may lie outside.
TEST(DiagramViewGeometry, ClampsOrCentresPerAxis)
{
    struct Case
    {
        const char* name;
        QRectF view, area, expected;
    };
    // In the last case the area's centre is (30, 10), and half of 400 taken from each gives (-170,
    // -190). In the fourth only x is centred, (200 - 300) / 2 = -50, while y stays clamped at 0.
    // At equal widths both rules agree on 0.
    const Case cases[] = {
        {"inside stays", {10, 10, 50, 50}, {0, 0, 200, 200}, {10, 10, 50, 50}},
        {"left of the area moves right", {-30, 10, 50, 50}, {0, 0, 200, 200}, {0, 10, 50, 50}},
        {"past the right edge moves left", {180, 170, 50, 50}, {0, 0, 200, 200}, {150, 150, 50, 50}},
        {"wider than the area is centred", {0, 0, 300, 50}, {0, 0, 200, 200}, {-50, 0, 300, 50}},
        {"as wide as the area is centred", {40, 0, 200, 50}, {0, 0, 200, 200}, {0, 0, 200, 50}},
        {"both axes centred", {7, 9, 400, 400}, {-20, -20, 100, 60}, {-170, -190, 400, 400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampedOrCentredViewRect(c.view, c.area), c.expected) << c.name;
}

TEST(DiagramViewGeometry, ScrollersAndTheirValues)
{
    // The knob is view length over area length, 100 / 400. The value is the offset over the free
    // travel of 400 - 100 = 300, so x 150 gives 0.5.
    const QRectF area(0, 0, 400, 400);
    // Knob a quarter, value halfway; the vertical value counts from the top.
    EXPECT_EQ(horizontalScroller({150, 0, 100, 100}, area), (ScrollerState{0.25, 0.5, true}));
    // With y counted upward, 300 is the highest place the view can take and so has value 0; y 0 is
    // the bottom and has value 1.
    EXPECT_EQ(verticalScroller({0, 300, 100, 100}, area), (ScrollerState{0.25, 0.0, true}));
    EXPECT_EQ(verticalScroller({0, 0, 100, 100}, area), (ScrollerState{0.25, 1.0, true}));
    // With no travel left the offset cannot be divided by it; the result is a full knob, value 0
    // and a disabled scroller.
    EXPECT_EQ(horizontalScroller({0, 0, 400, 100}, area), (ScrollerState{1.0, 0.0, false}));
    // Values map back to the view rect.
    EXPECT_EQ(viewRectForHorizontalValue({0, 0, 100, 100}, area, 0.5).x(), 150);
    // The inverse of the vertical case above: value 0 means the top, so y is the whole travel of
    // 300.
    EXPECT_EQ(viewRectForVerticalValue({0, 0, 100, 100}, area, 0.0).y(), 300);
    // Page steps move by the knob, line steps by a two-hundredth of the zoom.
    EXPECT_DOUBLE_EQ(scrollerValueAfter(ScrollerPart::IncrementPage, 0.5, 0.25, 1.0f), 0.75);
    // At zoom 2 a line step is 2 / 200 = 0.01, so 0.5 drops to 0.49. The knob part leaves the
    // value as it is, because dragging has already set it.
    EXPECT_DOUBLE_EQ(scrollerValueAfter(ScrollerPart::DecrementLine, 0.5, 0.25, 2.0f), 0.49);
    EXPECT_DOUBLE_EQ(scrollerValueAfter(ScrollerPart::Knob, 0.3, 0.25, 1.0f), 0.3);
}

TEST(DiagramViewGeometry, FitZoomAndClamping)
{
    // An area ten times the view's width and not taller gives 0.1 × 0.99.
    EXPECT_FLOAT_EQ(fitZoomFactor({400, 300}, {0, 0, 4000, 300}, 0, 2.0f, 0.02f), 0.099f);
    // With 11 as the fourth argument the tenfold width no longer forces the zoom down: the result
    // matches the height's ratio, 300 / 300 × 0.99.
    EXPECT_FLOAT_EQ(fitZoomFactor({400, 300}, {0, 0, 4000, 300}, 11, 2.0f, 0.02f), 0.99f);
    // The small area would allow 300 / 100 × 0.99 = 2.97, which the maximum cuts to 2. In the next
    // case 400 / 400000 is far below the minimum, which lifts it to 0.02.
    EXPECT_FLOAT_EQ(fitZoomFactor({400, 300}, {0, 0, 100, 100}, 0, 2.0f, 0.02f), 2.0f);
    EXPECT_FLOAT_EQ(fitZoomFactor({400, 300}, {0, 0, 400000, 300}, 0, 2.0f, 0.02f), 0.02f);
    EXPECT_FLOAT_EQ(fitZoomFactor({400, 300}, {0, 0, 800, 300}, 10, 0.1f, 0.5f), 0.1f) << "the maximum wins";
    // Zooming keeps the centre.
    const QRectF zoomed = viewRectZoomedAboutCentre({100, 100, 200, 100}, 1.0f, 2.0f);
    // The centre (200, 150) at zoom 1 is the same chart point as (400, 300) at zoom 2, because the
    // rect is measured in zoomed points.
    EXPECT_EQ(zoomed.center(), QPointF(400, 300));
    // The wheel keeps V inside A.
    EXPECT_EQ(viewRectPannedByWheel({0, 0, 100, 100}, {0, 0, 400, 400}, 50, -30), QRectF(0, 0, 100, 100));
    // A positive x delta moves the rect left and a positive y delta moves it up. Here 100 + 500
    // overshoots on both axes and stops at 400 - 100 = 300; above, 0 - 50 and 0 - 30 both stop at
    // 0.
    EXPECT_EQ(viewRectPannedByWheel({100, 100, 100, 100}, {0, 0, 400, 400}, -500, 500), QRectF(300, 300, 100, 100));
}

// Gives the wheel a zoom range of 0.5 to 1.5 and records the callbacks. The object pointers are
// kept for comparison and do not keep the objects alive.
class BoundedDelegate : public DiagramViewDelegateProtocol
{
public:
    std::optional<float> minimumZoomFactor() override { return 0.5f; }
    std::optional<float> maximumZoomFactor() override { return 1.5f; }
    void zoomFactorChanged() override { ++zoomChanges; }
    void diagramObjectHasBeenClicked(BaseDiagramObject* object) override { clicked = object; }
    void mouseHasEnteredDiagramObject(BaseDiagramObject* object) override { entered = object; }
    int zoomChanges = 0;
    BaseDiagramObject* clicked = nullptr;
    BaseDiagramObject* entered = nullptr;
};

// A chart view in a 400 × 300 host, as a pane places it.
class DiagramViewFixture : public ::testing::Test
{
protected:
    // The host must be shown, since a child widget reports itself visible only when its parents
    // are, and the scroller tests ask for that.
    void SetUp() override
    {
        m_host.resize(400, 300);
        m_view = new DiagramView(QRectF(0, 0, 400, 300), &m_host);
        m_view->setDelegate(&m_delegate);
        m_host.show();
        ChartPanesTest::settle();
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the view lets go of the container while the
        // delegate is still alive.
        m_view->setObjectsContainer(nullptr);
    }
    void show(std::shared_ptr<DiagramObjectsContainer> container)
    {
        // The fixture keeps its own reference, because openBubble() takes the object to point at
        // from it.
        m_container = std::move(container);
        m_view->setObjectsContainer(m_container);
        ChartPanesTest::settle();
    }
    // Shows the container at zoom 1 and rests the pointer on the middle of the view, where `object` is.
    void restPointerOnMiddle(std::shared_ptr<DiagramObjectsContainer> container, BaseDiagramObject* object)
    {
        show(std::move(container));
        m_view->setZoomFactor(1.0f, false);
        ChartPanesTest::settle();
        const QPointF middle(m_view->width() / 2.0, m_view->height() / 2.0);
        ASSERT_EQ(m_view->diagramObjectAtPoint(middle), object);
        // diagramObjectAtPoint() takes y from the bottom edge and the mouse event from the top
        // edge, hence the subtraction from the height.
        QTest::mouseMove(m_view, QPoint(int(middle.x()), int(m_view->height() - middle.y())));
    }
    void wheel(QPoint angle, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(100, 100);
        // The pixel delta is left empty, so the angle alone drives the view; 120 is one notch of
        // an ordinary wheel. sendEvent() delivers at once, so the zoom can be read right after the
        // call.
        QWheelEvent event(at, m_view->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view, &event);
    }
    std::shared_ptr<BubbleLayer> openBubble()
    {
        auto bubble = BubbleLayer::layer();
        bubble->setMessageString(QStringLiteral("Anna"));
        // The bubble points at the container's first object, so show() must have run with a
        // container that is not empty.
        m_view->presentPopup(bubble, m_container->objects().front().get());
        return bubble;
    }

    // Declared first and so destroyed last; as the parent widget it deletes the view.
    QWidget m_host;
    DiagramView* m_view = nullptr;
    BoundedDelegate m_delegate;
    std::shared_ptr<DiagramObjectsContainer> m_container;
};

TEST_F(DiagramViewFixture, SmallChartIsCentredWithoutScrollers)
{
    show(ChartPanesTest::rowOfBoxes(2, {50, 40}));
    const QRectF v = m_view->currentViewRect();
    const QRectF a = m_view->currentScrollArea();
    EXPECT_EQ(v.center(), a.center());
    EXPECT_FALSE(m_view->isVerticalScrollerShown());
    EXPECT_FALSE(m_view->isHorizontalScrollerShown());
    EXPECT_FALSE(m_view->verticalScroller()->isVisible());
    for (const ScrollerState& s : {m_view->verticalScrollerState(), m_view->horizontalScrollerState()})
        EXPECT_EQ(s, (ScrollerState{1.0, 0.0, false}));
    EXPECT_FALSE(m_view->horizontalScroller()->isEnabled());
    // The view rect keeps 11 points for each hidden scroller.
    EXPECT_EQ(v.size(), QSizeF(389, 289));
}

// The box is 1,000 points tall against a view rect of 289, but just 100 wide against 389, so one
// scroller is needed.
TEST_F(DiagramViewFixture, VerticalScrollerTakesElevenPointsAndGivesThemBack)
{
    auto tall = std::make_shared<DiagramObjectsContainer>();
    auto box = ChartPanesTest::addBox(*tall, QRectF(0, 0, 100, 1000), Qt::red);
    show(tall);
    EXPECT_TRUE(m_view->isVerticalScrollerShown());
    EXPECT_FALSE(m_view->isHorizontalScrollerShown());
    EXPECT_EQ(m_view->geometry(), QRect(0, 0, 389, 300));
    EXPECT_TRUE(m_view->verticalScroller()->isVisible());
    EXPECT_EQ(m_view->verticalScroller()->geometry(), QRect(389, 0, 11, 300));
    EXPECT_TRUE(m_view->verticalScroller()->isEnabled());
    // The 11 points were already set aside while the scroller was hidden, so showing it narrows
    // the widget without changing the rect.
    EXPECT_EQ(m_view->currentViewRect().size(), QSizeF(389, 289)) << "the view rect keeps its size";

    // The host grows: the view follows and keeps the scroller's strip.
    m_host.resize(500, 400);
    ChartPanesTest::settle();
    EXPECT_EQ(m_view->geometry(), QRect(0, 0, 489, 400));
    EXPECT_EQ(m_view->verticalScroller()->geometry(), QRect(489, 0, 11, 400));

    // The container is not handed over again: the view has to notice the new frame by itself and
    // drop the scroller.
    box->setFrame(QRectF(0, 0, 100, 100));
    ChartPanesTest::settle();
    EXPECT_FALSE(m_view->isVerticalScrollerShown());
    EXPECT_FALSE(m_view->verticalScroller()->isVisible());
    EXPECT_EQ(m_view->geometry(), QRect(0, 0, 500, 400));
}

TEST_F(DiagramViewFixture, WheelZoomStaysInTheDelegatesRangeButDirectZoomDoesNot)
{
    show(ChartPanesTest::rowOfBoxes(3, {80, 40}));
    // Many more notches than the range needs, so the result shows the limit and not the size of a
    // step.
    for (int i = 0; i < 40; ++i)
        wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), 1.5f);
    for (int i = 0; i < 80; ++i)
        wheel(QPoint(0, -120), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), 0.5f);
    m_view->setZoomFactor(5.0f, false);
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), 5.0f);
    // Taken after the last accepted zoom, so that a refused value which still notified the
    // delegate would show.
    const int changes = m_delegate.zoomChanges;
    // A zoom of 0 or less would make the next zoom divide by it.
    m_view->setZoomFactor(0.0f, false);
    m_view->setZoomFactor(-1.0f, false);
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), 5.0f);
    EXPECT_EQ(m_delegate.zoomChanges, changes);
    // Without bounds from the delegate the wheel is not clamped, but still never reaches 0.
    DiagramViewDelegateProtocol unbounded;
    m_view->setDelegate(&unbounded);
    m_view->setZoomFactor(0.02f, false);
    wheel(QPoint(0, -240), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), 0.02f);
    // The local delegate ends with this test body, while the view lives on into TearDown(), so the
    // longer-lived one goes back in.
    m_view->setDelegate(&m_delegate);
}

TEST_F(DiagramViewFixture, FitAndZoomKeepTheCentre)
{
    show(ChartPanesTest::rowOfBoxes(40, {90, 40}));
    // The fit lands near 0.096, below the delegate's minimum of 0.5: like a direct zoom, fitting
    // takes its limits from its arguments. The factor 0.99 leaves the chart at about 385 of 389
    // points, so no scroller appears.
    m_view->setZoomFactorToFitWithMaxZoomFactor(2.0f, 0.02f, 0);
    // 40 boxes of 90 with 39 gaps of 10, plus 20 on each side: 4,030 points into 389.
    EXPECT_FLOAT_EQ(m_view->zoomFactor(), float(389.0f / 4030.0f) * 0.99f);
    EXPECT_FALSE(m_view->isHorizontalScrollerShown());
    const QPointF centre = m_view->centerOfCurrentViewRectInObjectSpace();
    m_view->setZoomFactor(1.0f, false);
    EXPECT_NEAR(m_view->centerOfCurrentViewRectInObjectSpace().x(), centre.x(), 0.5);
    EXPECT_TRUE(m_view->isHorizontalScrollerShown());
}

TEST_F(DiagramViewFixture, ZoomScrollAndResizeCloseThePopup)
{
    show(ChartPanesTest::rowOfBoxes(30, {90, 40}));
    m_view->setZoomFactor(1.0f, false);
    // Each action must really change something to count: the zoom goes from 1 to 0.8, and at 0.8
    // the row of 30 boxes is still far wider than the view, so it can scroll.
    const std::function<void()> actions[] = {
        [&] { m_view->setZoomFactor(0.8f, false); },
        [&] { wheel(QPoint(0, -120), Qt::NoModifier); },
        [&] { m_view->horizontalScrollerChanged(ScrollerPart::IncrementPage); },
        [&] { m_host.resize(m_host.width() + 20, m_host.height()); },
    };
    int index = 0;
    for (const auto& action : actions) {
        openBubble();
        ASSERT_NE(m_view->currentPopup(), nullptr);
        action();
        ChartPanesTest::settle();
        EXPECT_EQ(m_view->currentPopup(), nullptr) << "action " << index;
        ++index;
    }
}

TEST_F(DiagramViewFixture, DraggingAChartThatFitsLeavesItCentred)
{
    show(ChartPanesTest::rowOfBoxes(2, {50, 40}));
    const QRectF before = m_view->currentViewRect();
    // The drag covers 100 by 50 points in five moves. A chart smaller than the view has nowhere to
    // go, so the rect must end exactly where it began.
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(5, 5));
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(m_view, QPoint(5 + 20 * i, 5 + 10 * i));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(105, 55));
    EXPECT_EQ(m_view->currentViewRect(), before);

    // A chart larger than the view pans with the drag, against the pointer.
    show(ChartPanesTest::rowOfBoxes(30, {90, 40}));
    m_view->setZoomFactor(1.0f, false);
    const double x = m_view->currentViewRect().x();
    // The row is 40 points tall and centred in the view, so a press 5 points from the top edge
    // meets no box. Moving the pointer 50 to the left moves the rect 50 to the right.
    QTest::mousePress(m_view, Qt::LeftButton, {}, QPoint(200, 5));
    QTest::mouseMove(m_view, QPoint(150, 5));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_DOUBLE_EQ(m_view->currentViewRect().x(), x + 50);
}

TEST_F(DiagramViewFixture, ClicksAndHoverReachTheDelegateAndOnlyVisibleLayersHoldContents)
{
    auto container = ChartPanesTest::rowOfBoxes(30, {90, 40});
    show(container);
    m_view->setZoomFactor(1.0f, false);
    ChartPanesTest::settle();
    int withContents = 0;
    // Layers well outside the view must hold no contents, or a large chart would keep a picture
    // for each of its boxes. The limit of 8 leaves room for a few just past the edges.
    for (const auto& object : container->objects())
        withContents += object->layerCurrentlyHasContents() ? 1 : 0;
    EXPECT_GT(withContents, 0);
    EXPECT_LT(withContents, 8) << "400 points show at most five boxes of 100";

    // The object under the middle of the view.
    const QPointF middle(m_view->width() / 2.0, m_view->height() / 2.0);
    // The boxes are 10 points apart, so the middle could fall into a gap; the view is asked first
    // and the mouse is then sent to the same point.
    BaseDiagramObject* object = m_view->diagramObjectAtPoint(middle);
    ASSERT_NE(object, nullptr);
    QTest::mouseMove(m_view, QPoint(int(middle.x()), int(m_view->height() - middle.y())));
    EXPECT_EQ(m_delegate.entered, object);
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(int(middle.x()), int(m_view->height() - middle.y())));
    EXPECT_EQ(m_delegate.clicked, object);
}

// What a box may shorten (a long name, a wrapped relation, the note of a repeated person) is whole in
// the tooltip of the box under the pointer.
TEST_F(DiagramViewFixture, ThePersonBoxUnderThePointerGivesItsWholeTextAsTooltip)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto box = std::make_shared<DiagramPersonObject>();
    container->addDiagramObject(box);
    box->setFrame(QRectF(0, 0, 200, 60));
    box->setFullName(QStringLiteral("Anna Berger"));
    box->setKinshipString(QStringLiteral("Fifth Great-Grandmother, Sixth Great-Grandmother"));
    box->setReferenceNote(QStringLiteral("Shown in full as child of Karl Berger"));
    ASSERT_NO_FATAL_FAILURE(restPointerOnMiddle(container, box.get()));
    EXPECT_EQ(m_view->toolTip(), QStringLiteral("Anna Berger\nFifth Great-Grandmother, Sixth Great-Grandmother\n"
                                                "Shown in full as child of Karl Berger"));
    // The box is 200 by 60 in the middle of the view, so the corner is clear of it and the tool
    // tip must be emptied, not left over.
    QTest::mouseMove(m_view, QPoint(2, 2));
    EXPECT_TRUE(m_view->toolTip().isEmpty());
}

// A name is record text: its tool tip shows it as written, markup and all, and stays cheap however
// deeply that markup nests; what reorders text is gone.
TEST_F(DiagramViewFixture, ABoxTooltipShowsANameOfNestedTablesAsTextAtOnce)
{
    const QString name = ShownTextCost::nestedTablesName(30);
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto box = std::make_shared<DiagramPersonObject>();
    container->addDiagramObject(box);
    box->setFrame(QRectF(0, 0, 200, 60));
    // U+202E would turn the following text right to left and \a is a control character. Both must
    // be gone from the tool tip, while the space and the name between them stay.
    box->setFullName(name + QStringLiteral("\u202E Anna\a"));
    ASSERT_NO_FATAL_FAILURE(restPointerOnMiddle(container, box.get()));
    const QString tip = m_view->toolTip();
    // Stops here if the tip would be read as markup, so that the timing below is taken on plain
    // text. The message is cut to 80 characters because the name is long.
    ASSERT_TRUE(ShownTextCost::showsAsText(tip, name + QStringLiteral(" Anna"))) << tip.left(80).toStdString();
    const qint64 ms = ShownTextCost::toolTipMs(tip, m_view);
    std::printf("chart box tool tip of 30 nested tables: %lld ms\n", static_cast<long long>(ms));
}

TEST_F(DiagramViewFixture, ErrorBadgeShowsAndGoes)
{
    show(ChartPanesTest::rowOfBoxes(1, {50, 40}));
    m_view->presentErrorBadgeWithError(Error(QStringLiteral("Test"), 1, QStringLiteral("Not enough data")));
    ASSERT_NE(m_view->errorBadgeLayer(), nullptr);
    EXPECT_EQ(m_view->errorBadgeLayer()->superlayer(), m_view->rootLayer());
    // An empty optional is the way to take the badge away again.
    m_view->presentErrorBadgeWithError(std::nullopt);
    EXPECT_EQ(m_view->errorBadgeLayer(), nullptr);
}

} // namespace
