// The pane container view, its sub-views and their frames, driven as a user would.
#include "GridTestSupport.h"
#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/MyImagePopUpButton.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A complete pane with its container view inside a shown host widget, ready for a test to drive.
// Tests read the live parts through view and the stored values through pane. The view is a child
// of host, and host is declared after pane, so at the end the view goes away while its controller
// still exists.
class ContainerWorld
{
public:
    // Without a list of available parts, the open ones are the available ones. The extra defaults
    // go in last, so they can replace either list.
    ContainerWorld(int style, QSize size, const QStringList& open, const QStringList& available = {},
                   const QVariantMap& defaults = {})
    {
        registerGridTestParts();
        // Values are saved under savingName in the shared user defaults. A new number for each
        // instance keeps the layout saved by one world from turning up in another.
        static int counter = 0;
        pane.style = style;
        pane.savingName = QStringLiteral("ContainerWorld%1").arg(++counter);
        pane.classDefaults.insert(QStringLiteral("openFunctionPaneNames"), open);
        pane.classDefaults.insert(QStringLiteral("availableFunctionPaneNames"), available.isEmpty() ? open : available);
        pane.classDefaults.insert(defaults);
        host.resize(size);
        view = new FunctionPaneContainerView(QRectF(QPointF(0, 0), QSizeF(size)), &host);
        // The style, the saving name and the class defaults must be in place before the view gets
        // its controller, as the parts are built from them.
        view->setFunctionPaneController(&pane);
        host.show();
        // Lets the first layout pass run, so tests can check frames right after construction.
        QCoreApplication::processEvents();
    }

    BaseFunctionPaneContainerSubViewController* part(const char* name) const
    {
        return view->functionPaneSubViewControllerWithName(QString::fromLatin1(name));
    }
    QStringList openNames() const { return pane.valueForKey(QStringLiteral("openFunctionPaneNames")).toStringList(); }

    GridTestPane pane;
    QWidget host;
    FunctionPaneContainerView* view = nullptr;
};

QString names(const QList<BaseFunctionPaneContainerSubViewController*>& list)
{
    QStringList out;
    for (auto* c : list)
        out.append(c->className());
    return out.join(QLatin1Char(','));
}

// Hands the event straight to the container, without focus or shortcut handling by Qt. The result
// tells whether the container consumed the key.
bool sendKey(FunctionPaneContainerView* view, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    return view->handleEvent(&event);
}

// A mouse event at a point of `widget`, with its global position.
QMouseEvent mouse(QEvent::Type type, QWidget* widget, QPointF local, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // In a release event Qt no longer lists the released button among those held down.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, local, widget->mapToGlobal(local), Qt::LeftButton, buttons, modifiers);
}

// Carries out deletions put off with deleteLater(), which processEvents() by itself leaves pending
// here, and then handles the remaining events.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(PaneContainerView, OpenCloseAndResetFromThePopUp)
{
    // No class is registered for NoSuchPart; it must show up as a disabled entry instead of
    // vanishing from the menu.
    ContainerWorld world(0, {600, 400}, {QStringLiteral("GridPartA")},
                         {QStringLiteral("GridPartA"), QStringLiteral("GridPartB"), QStringLiteral("NoSuchPart")});
    ButtonBar bar;
    bar.resize(600, 32);
    bar.beginPopulating();
    world.view->populateBottomButtonBar(&bar);
    bar.endPopulating();
    ASSERT_NE(world.view->availableSubViewsPopUp(), nullptr);
    QMenu* menu = world.view->availableSubViewsMenu();
    ASSERT_NE(menu, nullptr);
    // Looks the action up afresh on each call, so no pointer is kept across a rebuild of the menu.
    // Texts are trimmed before comparing, and a missing entry gives null.
    auto action = [&](const QString& text) -> QAction* {
        for (QAction* a : world.view->availableSubViewsMenu()->actions())
            if (a->text().trimmed() == text)
                return a;
        return nullptr;
    };
    ASSERT_NE(action(QStringLiteral("PANE CLASS NOT FOUND")), nullptr);
    EXPECT_FALSE(action(QStringLiteral("PANE CLASS NOT FOUND"))->isEnabled());
    EXPECT_TRUE(action(QStringLiteral("Events"))->isChecked());
    EXPECT_EQ(action(QStringLiteral("Events"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));

    action(QStringLiteral("Notes"))->trigger();
    EXPECT_EQ(world.openNames(), (QStringList{QStringLiteral("GridPartA"), QStringLiteral("GridPartB")}));
    ASSERT_NE(world.part("GridPartB"), nullptr);
    EXPECT_TRUE(action(QStringLiteral("Notes"))->isChecked());

    action(QStringLiteral("Events"))->trigger();
    settle();
    EXPECT_EQ(world.openNames(), QStringList{QStringLiteral("GridPartB")});
    EXPECT_EQ(world.part("GridPartA"), nullptr);
    EXPECT_TRUE(world.view->layoutGridRootNode()->isLeaf());

    // The standard is the class default list, which holds GridPartA alone, so GridPartB has to
    // close and GridPartA to open again.
    action(QStringLiteral("Reset to Standard Layout"))->trigger();
    settle();
    EXPECT_EQ(world.openNames(), QStringList{QStringLiteral("GridPartA")});
    EXPECT_EQ(names(world.view->subViewControllers()), QStringLiteral("GridPartA"));

    // Opening an open part and closing a closed one only log.
    LogCapture log;
    world.view->openFunctionPaneWithName(QStringLiteral("GridPartA"), false);
    world.view->closeFunctionPaneWithName(QStringLiteral("GridPartB"));
    EXPECT_EQ(log.count(QStringLiteral("Trying to open pane which is already open: GridPartA")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Trying to close pane which is not open: GridPartB")), 1);
}

TEST(PaneContainerView, FallbackPlacementAndFrame)
{
    // The largest area is wider than high: split side by side, the new part on the right.
    {
        ContainerWorld world(1, {600, 400}, {QStringLiteral("GridPartA")});
        world.view->openFunctionPaneWithName(QStringLiteral("GridPartB"), false);
        auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(world.view->layoutGridRootNode().get());
        ASSERT_FALSE(world.view->layoutGridRootNode()->isLeaf());
        EXPECT_TRUE(split->isVertical());
        EXPECT_GT(world.part("GridPartB")->containerFrame().x(), world.part("GridPartA")->containerFrame().x());
        // Condensed: no margins, the frame is the grid's union.
        EXPECT_EQ(world.view->geometry(), QRect(0, 0, 600, 400));
    }
    // Higher than wide: one above the other, the new part below.
    {
        ContainerWorld world(1, {400, 600}, {QStringLiteral("GridPartA")});
        world.view->openFunctionPaneWithName(QStringLiteral("GridPartB"), false);
        auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(world.view->layoutGridRootNode().get());
        EXPECT_FALSE(split->isVertical());
        EXPECT_GT(world.part("GridPartB")->containerFrame().y(), world.part("GridPartA")->containerFrame().y());
    }
    // Tabbed: the grid starts 6 points in and the frame is the union plus 10.
    {
        ContainerWorld world(0, {600, 400}, {QStringLiteral("GridPartA")});
        // 6 points are left free on every side: 600 - 12 = 588 and 400 - 12 = 388. The frame is
        // then 588 + 10 = 598 by 388 + 10 = 398.
        EXPECT_EQ(world.view->layoutGridRootNode()->rect(), QRectF(6, 6, 588, 388));
        EXPECT_EQ(world.view->geometry(), QRect(0, 0, 598, 398));
    }
    // A grid wider than the visible area gives up 11 points of height for the scroll bar.
    {
        ContainerWorld world(1, {300, 250}, {QStringLiteral("GridPartA")});
        world.view->openFunctionPaneWithName(QStringLiteral("GridPartB"), false);
        world.part("GridPartA")->setValue(QStringLiteral("{250, 100}"), QStringLiteral("minFrameSize"));
        world.part("GridPartB")->setValue(QStringLiteral("{250, 100}"), QStringLiteral("minFrameSize"));
        // Both parts report their new minimum after both values are set. Side by side they need
        // 250 + 250 = 500 points, more than the 300 that are visible, and the height left is 250 -
        // 11 = 239.
        world.part("GridPartB")->minOrMaxFrameSizeHaveBeenChanged();
        world.part("GridPartA")->minOrMaxFrameSizeHaveBeenChanged();
        EXPECT_EQ(world.view->geometry().width(), 500);
        EXPECT_EQ(world.view->geometry().height(), 239);
    }
}

TEST(PaneContainerView, ReleaseWithoutDragSavesPaths)
{
    ContainerWorld world(0, {600, 400}, {QStringLiteral("GridPartA"), QStringLiteral("GridPartB")});
    auto* b = world.part("GridPartB");
    // GridPartB got its place without a path being saved; the click below is what saves one.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey(b->globalKeyForKey(QStringLiteral("layoutGridPath"))).isValid());
    // The point lies in the 6 point margin around the grid, so the container itself gets the click
    // and not a part.
    QTest::mouseClick(world.view, Qt::LeftButton, {}, QPoint(2, 2));
    // Rebuilt parts without a path are placed before the first layout pass, on an area of no size:
    // one above the other.
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(b->globalKeyForKey(QStringLiteral("layoutGridPath"))).toString(),
              QStringLiteral("R;0.5;H"));
}

TEST(PaneContainerView, KeyboardNavigation)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(1, QStringLiteral("keyboardPaneNavigationEnabled"));
    // Read by the parts as they are created: bar buttons one and three enabled, two disabled. It
    // is cleared once the world is built, so the setting does not carry over to parts made later.
    GridTestPart::nextButtons() = {true, false, true};
    ContainerWorld world(1, {900, 300},
                         {QStringLiteral("GridPartA"), QStringLiteral("GridPartB"), QStringLiteral("GridPartC")},
                         {QStringLiteral("GridPartA"), QStringLiteral("GridPartD"), QStringLiteral("GridPartB"),
                          QStringLiteral("GridPartC")});
    GridTestPart::nextButtons().clear();
    const QList<BaseFunctionPaneContainerSubViewController*> order = world.view->subViewControllers();
    ASSERT_EQ(order.size(), 3);

    // Only three parts have shortcuts: Ctrl+5 is not consumed, Ctrl+3 brings the third to the front.
    EXPECT_FALSE(sendKey(world.view, QEvent::KeyPress, Qt::Key_5, Qt::ControlModifier));
    EXPECT_TRUE(sendKey(world.view, QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier));

    // Ctrl and Alt held: the overlay starts on the part with the keyboard, Tab cycles in display order.
    EXPECT_TRUE(sendKey(world.view, QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier));
    QList<BaseFunctionPaneContainerSubViewController*> visited{world.view->focusedController()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sendKey(world.view, QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier));
        visited.append(world.view->focusedController());
    }
    // The overlay may start on any of the three, so the expected cycle is counted from there. With
    // start 2 it is 2, 0, 1, 2: the third Tab is back at the beginning.
    const qsizetype start = order.indexOf(visited.first());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(visited[i], order[(start + i) % 3]) << i;

    // A digit presses the numbered bar button of the focused part; the disabled one has no number.
    auto* focused = static_cast<GridTestPart*>(world.view->focusedController());
    // Pressing the digit also ends the navigation, which is why the focused part was fetched
    // beforehand: focusedController() is null afterwards. The number 2 belongs to the third
    // button, as the disabled second is skipped.
    EXPECT_TRUE(sendKey(world.view, QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(focused->pressed, QList<int>{2});
    EXPECT_EQ(world.view->focusedController(), nullptr);

    // Releasing the keys ends the navigation.
    EXPECT_TRUE(sendKey(world.view, QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier));
    // Navigation was started again just above, since the digit had ended it. Letting go of Alt
    // alone is enough to end it, with Ctrl still down.
    EXPECT_TRUE(sendKey(world.view, QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(world.view->focusedController(), nullptr);

    // Switched off, nothing is consumed.
    defaults.setObject(0, QStringLiteral("keyboardPaneNavigationEnabled"));
    EXPECT_FALSE(sendKey(world.view, QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier));
    EXPECT_FALSE(sendKey(world.view, QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier));
}

TEST(PaneContainerView, TabRunsThroughTheSubViewsInReadingOrderAndRound)
{
    ContainerWorld world(1, {900, 300},
                         {QStringLiteral("GridPartA"), QStringLiteral("GridPartB"), QStringLiteral("GridPartC")});
    const QList<BaseFunctionPaneContainerSubViewController*> order = world.view->subViewControllers();
    ASSERT_EQ(order.size(), 3);
    // A control outside the pane, after it in the window's chain: Tab must not leave the pane for it.
    auto* outside = new QLineEdit(&world.host);
    outside->setObjectName(QStringLiteral("outside"));
    outside->show();
    // Called now that the outside field has joined the window's focus chain, so the parts are
    // linked into a ring of their own.
    world.view->buildKeyViews();
    world.host.activateWindow();
    // Keyboard focus needs an active window; without one the focus checks below would have no
    // widget to report.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&world.host, TestSupport::HangGuardMs));

    const auto keyView = [&](int i) { return order[i]->firstKeyView(); };
    keyView(0)->setFocus();
    QList<QWidget*> forward{QApplication::focusWidget()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.append(QApplication::focusWidget());
    }
    EXPECT_EQ(forward, (QList<QWidget*>{keyView(0), keyView(1), keyView(2), keyView(0)}));

    QList<QWidget*> backward;
    for (int i = 0; i < 3; ++i) {
        // Shift+Tab arrives in Qt as the Backtab key. The walk starts where the forward one ended,
        // on the first part, so the first step wraps to the third.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.append(QApplication::focusWidget());
    }
    EXPECT_EQ(backward, (QList<QWidget*>{keyView(2), keyView(1), keyView(0)}));
}

TEST(SubViewController, RectanglesKeysAndDigits)
{
    registerGridTestParts();
    // GridPartA under a second name, one that contains an underscore like the saving keys do.
    SubViewClass::registerClass<GridPartA>(QStringLiteral("EditPersonPane_Events"));
    GridTestPart::nextButtons() = {true, false, true};
    ContainerWorld world(0, {400, 300}, {QStringLiteral("EditPersonPane_Events")});
    GridTestPart::nextButtons().clear();
    // Changed after construction: keys are put together when asked for, so the ones below start
    // with this name.
    world.pane.savingName = QStringLiteral("EditPersonPaneV6");
    auto* part = static_cast<GridTestPart*>(world.part("EditPersonPane_Events"));
    ASSERT_NE(part, nullptr);
    part->setContainerFrame(QRectF(0, 0, 400, 300));
    // Coordinates count from the bottom here. The bar takes y 6 to 26, the content starts above
    // it, and 30 points at the top go to the tab (24) and its margin (6): 300 - 26 - 30 = 244.
    EXPECT_EQ(part->contentRect(), QRectF(6, 26, 388, 244));
    EXPECT_EQ(part->view()->rectForBottomBarWithStyle(0), QRectF(6, 6, 388, 20));
    // The same bar as a widget, counted from the top: 300 - 6 - 20 = 274.
    EXPECT_EQ(part->bottomButtonBar()->geometry(), QRect(6, 274, 388, 20));

    EXPECT_EQ(part->globalKeyForKey(QStringLiteral("layoutGridPath")),
              QStringLiteral("EditPersonPaneV6_EditPersonPane_Events_layoutGridPath"));
    // The class default key has no saving name in front. Resetting copies its value to the user
    // default key that does.
    world.pane.classDefaults.insert(QStringLiteral("EditPersonPane_Events_layoutGridPath"), QStringLiteral("L;0.4;V"));
    part->resetLayoutGridPath();
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("EditPersonPaneV6_EditPersonPane_Events_layoutGridPath")),
              QVariant(QStringLiteral("L;0.4;V")));

    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    EXPECT_TRUE(part->handleEvent(&two));
    // With {true, false, true} the buttons are numbered 1, none and 2. So 3 and 0 match no button
    // and are left unconsumed.
    EXPECT_FALSE(part->handleEvent(&three));
    EXPECT_FALSE(part->handleEvent(&zero));
    EXPECT_EQ(part->pressed, QList<int>{2});

    // Without bar items the content takes the bar's place.
    ContainerWorld plain(0, {400, 300}, {QStringLiteral("GridPartB")});
    auto* b = plain.part("GridPartB");
    b->setContainerFrame(QRectF(0, 0, 400, 300));
    EXPECT_EQ(b->bottomButtonBar(), nullptr);
    // 20 points higher than with a bar, 300 - 6 - 30 = 264, and starting at the margin.
    EXPECT_EQ(b->contentRect(), QRectF(6, 6, 388, 264));
    SubViewClass::unregisterClass(QStringLiteral("EditPersonPane_Events"));
}

TEST(SubViewFrame, TabsOfLoneAndStackedParts)
{
    ContainerWorld world(0, {600, 400}, {QStringLiteral("GridPartA")});
    auto* a = world.part("GridPartA");
    a->setContainerFrame(QRectF(0, 0, 400, 300));
    // A lone tab keeps 50 points clear beyond the 6 point margin on both sides: 6 + 50 = 56 and
    // 400 - 56 = 344. It sits at the top, below another 6 points.
    const QRectF lone = a->view()->rectForTopBarWithStyle(0);
    EXPECT_EQ(lone.x(), 56);
    EXPECT_EQ(lone.x() + lone.width(), 344);
    EXPECT_EQ(lone.y(), 300 - 24 - 6);

    ContainerWorld stacked(0, {600, 400}, {QStringLiteral("GridPartA"), QStringLiteral("GridPartB"), QStringLiteral("GridPartC")});
    auto* leaf = stacked.part("GridPartA")->layoutGridLeafNode();
    leaf->addSubViewController(stacked.part("GridPartB"));
    leaf->addSubViewController(stacked.part("GridPartC"));
    // The first two collapsed their own emptied areas away only through the container; here all three share one.
    for (auto* c : leaf->subViewControllers())
        c->setContainerFrame(QRectF(0, 0, 400, 300));
    const QRectF second = stacked.part("GridPartB")->view()->rectForTopBarWithStyle(0);
    // Each tab's share is (400 - 12 - 30 - 8) / 3 = 116.67. The second starts at 6 + 116.67 + 4 =
    // 126.67, cut to 126, and its width matches the share plus 30, rounded. Neighbouring tabs
    // therefore overlap.
    EXPECT_EQ(second.width(), 147);
    EXPECT_EQ(second.x(), std::floor(6 + (400 - 12 - 30 - 8) / 3.0f + 4));
}

TEST(SubViewFrame, MovingByTheTopBar)
{
    UserDefaults::standardUserDefaults().setObject(true, QStringLiteral("panePositionsEditable"));
    // Two parts stacked in the root area, C in front: both paths lead into the same area.
    ContainerWorld world(0, {800, 600}, {QStringLiteral("GridPartA"), QStringLiteral("GridPartC")}, {},
                         {{QStringLiteral("GridPartA_layoutGridPath"), QStringLiteral("L;0.5;V")},
                          {QStringLiteral("GridPartC_layoutGridPath"), QStringLiteral("L;0.5;V;F")}});
    auto* a = world.part("GridPartA");
    auto* c = world.part("GridPartC");
    ASSERT_TRUE(world.view->layoutGridRootNode()->isLeaf());
    FunctionPaneLayoutGridLeafNode* leaf = a->layoutGridLeafNode();
    ASSERT_EQ(leaf, c->layoutGridLeafNode());
    EXPECT_EQ(leaf->frontmostController(), c);

    // Drag C's tab out to the right edge: the area splits at the pointer, C alone in the new part.
    FunctionPaneSubViewContainerView* frame = c->view();
    // The clickable rectangle counts from the bottom, so it is turned into widget coordinates
    // before an event can use it.
    const QPointF grip = frame->toWidgetRect(frame->clickableRectForTopBarWithStyle(0)).center();
    auto press = mouse(QEvent::MouseButtonPress, frame, grip);
    frame->mouseDown(&press, false);
    auto move1 = mouse(QEvent::MouseMove, frame, grip + QPointF(5, 5));
    frame->mouseDragged(&move1);
    EXPECT_TRUE(frame->isMoving());
    // Mouse events are relative to the frame, while the target is a point of the container, near
    // its right edge at x 760 of 800.
    const QPointF right = frame->mapFrom(world.view, QPointF(760, 300));
    auto move2 = mouse(QEvent::MouseMove, frame, right);
    frame->mouseDragged(&move2);
    auto release = mouse(QEvent::MouseButtonRelease, frame, right);
    frame->mouseUp(&release);
    EXPECT_FALSE(frame->isMoving());
    auto* root = static_cast<FunctionPaneLayoutGridSplitNode*>(world.view->layoutGridRootNode().get());
    ASSERT_FALSE(world.view->layoutGridRootNode()->isLeaf());
    EXPECT_TRUE(root->isVertical());
    EXPECT_EQ(c->layoutGridLeafNode(), root->secondSubNode().get());
    EXPECT_EQ(a->layoutGridLeafNode(), root->firstSubNode().get());

    // With Shift held, C joins A's area as a tab; the emptied area collapses.
    const QPointF grip2 = frame->toWidgetRect(frame->clickableRectForTopBarWithStyle(0)).center();
    auto press2 = mouse(QEvent::MouseButtonPress, frame, grip2);
    frame->mouseDown(&press2, false);
    auto start = mouse(QEvent::MouseMove, frame, grip2 + QPointF(2, 2), Qt::ShiftModifier);
    frame->mouseDragged(&start);
    // At x 60 the pointer is within A's area on the left. Once the two share the whole width it is
    // also in the left half of the tabs, which puts C first.
    const QPointF intoA = frame->mapFrom(world.view, QPointF(60, 300));
    auto join = mouse(QEvent::MouseMove, frame, intoA, Qt::ShiftModifier);
    frame->mouseDragged(&join);
    EXPECT_EQ(c->layoutGridLeafNode(), a->layoutGridLeafNode());
    EXPECT_TRUE(world.view->layoutGridRootNode()->isLeaf());
    // Still moving with Shift: the pointer's slot orders the tabs (left half: first).
    EXPECT_EQ(c->layoutGridLeafNode()->subViewControllers().indexOf(c), 0);
    auto done = mouse(QEvent::MouseButtonRelease, frame, intoA, Qt::ShiftModifier);
    frame->mouseUp(&done);
    EXPECT_EQ(a->layoutGridLeafNode()->frontmostController(), c);
    // The root area needs no steps to reach it, so the saved path is empty.
    EXPECT_EQ(c->valueForKey(QStringLiteral("layoutGridPath")).toString(), QString());
}

TEST(SubViewFrame, ShiftDuringAMoveActsAtOnceWhileTheKeyboardIsInAField)
{
    UserDefaults::standardUserDefaults().setObject(true, QStringLiteral("panePositionsEditable"));
    ContainerWorld world(0, {800, 600}, {QStringLiteral("GridPartA"), QStringLiteral("GridPartC")}, {},
                         {{QStringLiteral("GridPartA_layoutGridPath"), QStringLiteral("L;0.5;V")},
                          {QStringLiteral("GridPartC_layoutGridPath"), QStringLiteral("R;0.5;V")}});
    auto* a = world.part("GridPartA");
    auto* c = world.part("GridPartC");
    ASSERT_NE(a->layoutGridLeafNode(), c->layoutGridLeafNode());
    // The keyboard is in a text field, as while typing in a pane.
    QWidget other;
    // The field is in a window of its own, so the key events sent to it are not addressed to the
    // pane. The move can notice Shift only by watching keys meant for other widgets.
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, TestSupport::HangGuardMs));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // C is dragged over A's area without Shift: it splits A's area.
    FunctionPaneSubViewContainerView* frame = c->view();
    const QPointF grip = frame->toWidgetRect(frame->clickableRectForTopBarWithStyle(0)).center();
    auto press = mouse(QEvent::MouseButtonPress, frame, grip);
    frame->mouseDown(&press, false);
    auto move1 = mouse(QEvent::MouseMove, frame, grip + QPointF(5, 5));
    frame->mouseDragged(&move1);
    const QPointF intoA = frame->mapFrom(world.view, QPointF(60, 300));
    auto move2 = mouse(QEvent::MouseMove, frame, intoA);
    frame->mouseDragged(&move2);
    ASSERT_TRUE(frame->isMoving());
    EXPECT_NE(c->layoutGridLeafNode(), a->layoutGridLeafNode());

    // Shift pressed, the mouse still: C joins A's area as a tab at once; released, it splits again.
    QTest::keyPress(field, Qt::Key_Shift);
    // No mouse event was sent since the last drag, so the move must apply the key to the pointer
    // position it already knows.
    EXPECT_EQ(c->layoutGridLeafNode(), a->layoutGridLeafNode());
    QTest::keyRelease(field, Qt::Key_Shift);
    EXPECT_NE(c->layoutGridLeafNode(), a->layoutGridLeafNode());
    EXPECT_EQ(field->text(), QString()) << "the key was also typed into the field";
    auto release = mouse(QEvent::MouseButtonRelease, frame, intoA);
    frame->mouseUp(&release);
    EXPECT_FALSE(frame->isMoving());
    // After the move Shift is the field's again.
    QTest::keyPress(field, Qt::Key_Shift);
    QTest::keyRelease(field, Qt::Key_Shift);
    // With the move over, the same keys must leave the layout alone.
    EXPECT_EQ(c->layoutGridLeafNode() == a->layoutGridLeafNode(), false);
}

namespace {

// Takes any plain text and keeps it in dropped, so a test can see which part received it.
class DropPart : public GridTestPart
{
public:
    using GridTestPart::GridTestPart;
    QStringList typesForRecievingDrop() const override { return {QStringLiteral("text/plain")}; }
    bool validateDrop(const QMimeData* data) override { return data->hasText(); }
    bool acceptDrop(const QMimeData* data) override
    {
        dropped = data->text();
        return true;
    }
    QString dropped;
};

} // namespace

TEST(SubViewFrame, OnlyTheFrontOfAStackTakesDrops)
{
    registerGridTestParts();
    SubViewClass drop;
    drop.name = QStringLiteral("DropPartOne");
    // Builds a part named as it is registered and gives ownership to the caller. The name is set
    // before the part is initialised.
    drop.create = [](FunctionPaneContainerView* view) -> std::unique_ptr<BaseFunctionPaneContainerSubViewController> {
        auto c = std::make_unique<DropPart>(view);
        c->setClassName(QStringLiteral("DropPartOne"));
        c->initWithFunctionPaneContainerView();
        return c;
    };
    SubViewClass::registerClass(drop);
    drop.name = QStringLiteral("DropPartTwo");
    drop.create = [](FunctionPaneContainerView* view) -> std::unique_ptr<BaseFunctionPaneContainerSubViewController> {
        auto c = std::make_unique<DropPart>(view);
        c->setClassName(QStringLiteral("DropPartTwo"));
        c->initWithFunctionPaneContainerView();
        return c;
    };
    SubViewClass::registerClass(drop);
    ContainerWorld world(0, {600, 400}, {QStringLiteral("DropPartOne")});
    auto* one = static_cast<DropPart*>(world.part("DropPartOne"));
    // Opened in an area of its own, then moved by hand into the first part's area. It leaves its
    // old leaf before joining the new one, so it is in one leaf at a time.
    auto* two = static_cast<DropPart*>(world.view->addFunctionPaneWithName(QStringLiteral("DropPartTwo"), false, false));
    two->layoutGridLeafNode()->removeSubViewController(two);
    one->layoutGridLeafNode()->addSubViewController(two);
    one->layoutGridLeafNode()->makeFrontmostController(two);

    QMimeData data;
    data.setText(QStringLiteral("Anna"));
    // The events go straight to each frame, as if the pointer had reached it, so the hidden part
    // must refuse by itself.
    QDragEnterEvent behind(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(one->view(), &behind);
    EXPECT_FALSE(behind.isAccepted());
    EXPECT_FALSE(one->view()->isDropAnimationRunning());
    QDragEnterEvent front(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(two->view(), &front);
    EXPECT_TRUE(front.isAccepted());
    EXPECT_TRUE(two->view()->isDropAnimationRunning());
    QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(two->view(), &dropEvent);
    EXPECT_EQ(two->dropped, QStringLiteral("Anna"));
    EXPECT_TRUE(one->dropped.isEmpty());
    EXPECT_FALSE(two->view()->isDropAnimationRunning());
    SubViewClass::unregisterClass(QStringLiteral("DropPartOne"));
    SubViewClass::unregisterClass(QStringLiteral("DropPartTwo"));
}
