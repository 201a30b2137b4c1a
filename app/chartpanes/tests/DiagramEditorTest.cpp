/*
 * Drives the chart editor the way a user does and checks the chart, the selection, the undo stack
 * and the database afterwards. Each test builds a small chart, opens it in an editor window and
 * sends mouse or key events, or calls the editor's actions directly. Positions are taken from the
 * objects' layers and turned into window coordinates, so clicks land correctly at the current
 * zoom. Undo and redo replace the chart with new objects, so tests that go on after them fetch the
 * container from the view again.
 */
#include "ChartPanesTestSupport.h"

#include "chartpanes/ChartSavePanel.h"
#include "chartpanes/DiagramEditView.h"
#include "chartpanes/DiagramEditViewInspector.h"
#include "chartpanes/DiagramEditWindowController.h"

#include "panes/TextLayers.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramTextObject.h"
#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "layers/AnimationClock.h"
#include "objectstore/FetchRequest.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ChartPanesTest;

namespace {

// Lists the objects in container order, so an index here is the object's place in the chart. The
// pointers are borrowed and stay valid only while something keeps the objects alive.
QList<BaseDiagramObject*> raw(const DiagramObjectsContainer& container)
{
    QList<BaseDiagramObject*> list;
    for (const auto& o : container.objects())
        list.append(o.get());
    return list;
}

} // namespace

// Adds an editor window to the fixture. The editor may delete itself when its window closes, so it
// is held by a QPointer, which turns null at that moment.
class DiagramEditorTest : public ChartPaneFixture
{
protected:
    void SetUp() override
    {
        ChartPaneFixture::SetUp();
        // Lets the checks read final positions without waiting for animations; TearDown switches
        // it back because the setting is global.
        AnimationClock::setAnimationsFinishInstantly(true);
    }
    void TearDown() override
    {
        // After a test that closed the window the pointer is null and the delete does nothing. The
        // editor was given the database context, so it has to go before the base TearDown destroys
        // the package.
        delete m_editor.data();
        settle();
        AnimationClock::setAnimationsFinishInstantly(false);
        ChartPaneFixture::TearDown();
    }

    DiagramEditWindowController* openEditor(std::shared_ptr<DiagramObjectsContainer> container, ManagedObject* savedChart = nullptr)
    {
        // The container is shared: a test that passes its own pointer keeps its share and can go
        // on reading the chart the editor works on. A null savedChart means the chart has no
        // record yet.
        m_editor = new DiagramEditWindowController(std::move(container), context(), savedChart, nullptr);
        m_editor->window()->resize(1000, 700);
        // The window must be shown before any mouse event, as a widget's windowHandle() is null
        // until its native window exists.
        m_editor->showWindow();
        settle();
        return m_editor;
    }
    DiagramEditView* view() const { return m_editor->editView(); }

    // The centre of an object's layer in window coordinates.
    QPoint windowPointOf(BaseDiagramObject* object) const
    {
        Layer* layer = object->usedLayer();
        const QRectF r = layer->convertRectToLayer(layer->bounds(), view()->rootLayer());
        // Layer coordinates run upwards and widget coordinates downwards, so y is flipped: in a
        // view 600 high, a centre at y = 150 becomes 450. mapTo() then adds the view's offset
        // within the window.
        return view()->mapTo(view()->window(), QPoint(int(r.center().x()), int(view()->height() - r.center().y())));
    }
    QPoint windowPointOfView(const QPointF& viewPoint) const
    {
        return view()->mapTo(view()->window(), QPoint(int(viewPoint.x()), int(view()->height() - viewPoint.y())));
    }
    void click(const QPoint& windowPoint, Qt::KeyboardModifiers modifiers = {})
    {
        // The event goes to the native window rather than to the view, so Qt picks the widget
        // under the point as it would for a real click.
        QTest::mouseClick(view()->window()->windowHandle(), Qt::LeftButton, modifiers, windowPoint);
        settle();
    }
    // `afterEachMove` runs while the button is still down, after every step of the drag.
    void drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = {},
              const std::function<void()>& afterEachMove = {})
    {
        // Press, moves and release go to the same window; a press without its release would leave
        // the view in the middle of a drag.
        QWindow* w = view()->window()->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, modifiers, from);
        const int steps = 5;
        for (int i = 1; i <= steps; ++i) {
            // Five equal steps that end exactly on the target: for a drag of 40 pixels the offsets
            // are 8, 16, 24, 32 and 40.
            const QPoint p = from + (to - from) * i / steps;
            // No button changes during a move, so the button is NoButton, while the buttons
            // argument reports the left one as still held.
            QMouseEvent move(QEvent::MouseMove, p, view()->window()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(w, &move);
            if (afterEachMove) {
                // Runs pending events first, so that the callback also sees effects the move has
                // only queued.
                QCoreApplication::processEvents();
                afterEachMove();
            }
        }
        QTest::mouseRelease(w, Qt::LeftButton, modifiers, to);
        settle();
    }

    QPointer<DiagramEditWindowController> m_editor;
};

// Covers the selection rules in turn: a plain click replaces the selection, a Shift click adds an
// unselected box or removes a selected one, and a drag on a selected box moves the whole group.
TEST_F(DiagramEditorTest, ClicksShiftClicksAndDragsChangeTheSelectionAndMoveAllSelected)
{
    auto container = rowOfBoxes(3, QSizeF(120, 80));
    const QList<BaseDiagramObject*> boxes = raw(*container);
    openEditor(container);
    ASSERT_EQ(view()->objectsContainer(), container.get());
    // The Delete item follows the selection: disabled while nothing is selected, enabled after the
    // first click.
    EXPECT_FALSE(m_editor->deleteToolbarItem()->isEnabled());

    click(windowPointOf(boxes[0]));
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[0]}));
    EXPECT_TRUE(m_editor->deleteToolbarItem()->isEnabled());
    click(windowPointOf(boxes[1]), Qt::ShiftModifier);
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[0], boxes[1]}));
    // The box is already selected, so this Shift click takes it out and leaves only the second
    // one.
    click(windowPointOf(boxes[0]), Qt::ShiftModifier);
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[1]}));
    click(windowPointOf(boxes[2]));
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[2]}));

    // Handles: four per box, 20 × 20 at the box's handle points at any zoom.
    view()->selectAll();
    ASSERT_EQ(view()->handleLayers().size(), 12u);
    for (float zoom : {0.5f, 1.0f, 1.7f}) {
        view()->setZoomFactor(zoom, false);
        for (const auto& handle : view()->handleLayers()) {
            EXPECT_EQ(handle->bounds().size(), QSizeF(20, 20));
            const QPointF p = handle->diagramObject()->editPositionOfHandleAtIndex(handle->index());
            // Handles are placed in zoomed coordinates but keep their size: a handle point at x =
            // 120 sits at 60 for zoom 0.5 and at 204 for zoom 1.7.
            EXPECT_NEAR(handle->position().x(), p.x() * zoom, 1e-3);
            EXPECT_NEAR(handle->position().y(), p.y() * zoom, 1e-3);
        }
    }
    // The loop left the zoom at 1.7; fitting the chart again brings the boxes back into view, so
    // that the drag below can hit them.
    m_editor->sizeToFit();
    settle();

    // Dragging one of three selected boxes moves all three; the view does not scroll meanwhile.
    QList<QPointF> before;
    for (BaseDiagramObject* b : boxes)
        before.append(b->bounds().topLeft());
    const QRectF visible = view()->currentViewRect();
    const QPoint start = windowPointOf(boxes[1]);
    int moves = 0;
    drag(start, start + QPoint(40, 0), {}, [&] {
        ++moves;
        EXPECT_EQ(view()->currentViewRect(), visible) << "scrolled at step " << moves;
    });
    // Proves that the callback ran at each step; without it, the scroll check would also pass if
    // it had never been called.
    EXPECT_EQ(moves, 5);
    const float zoom = view()->zoomFactor();
    for (int i = 0; i < 3; ++i) {
        // The pointer moves in window pixels and the boxes in chart units, so the distance is
        // divided by the zoom: 40 pixels at zoom 0.5 are 80 units. One unit of tolerance is
        // allowed.
        EXPECT_NEAR(boxes[i]->bounds().x() - before[i].x(), 40 / zoom, 1.0) << i;
        EXPECT_NEAR(boxes[i]->bounds().y(), before[i].y(), 1.0) << i;
    }
    // Pressing on a member of the selection must not reduce it to that box, and the release must
    // clear the drag and lock states checked below.
    EXPECT_EQ(view()->selectedObjects().size(), 3);
    EXPECT_FALSE(view()->beginDraggingCalled());
    EXPECT_FALSE(view()->currentViewIsLocked());
}

TEST_F(DiagramEditorTest, RubberBandSelectsWhatItTouchesReplacingOrExtending)
{
    auto container = rowOfBoxes(3, QSizeF(120, 80));
    const QList<BaseDiagramObject*> boxes = raw(*container);
    openEditor(container);
    // Selects the third box first, so the band without Shift has something to replace; the result
    // must not contain it.
    click(windowPointOf(boxes[2]));
    // From below the first box to the middle of the second: touches the first two.
    const QPoint a = windowPointOf(boxes[0]) + QPoint(0, 120);
    // The band ends in the middle of the second box, which it covers only in part: touching is
    // enough, enclosing is not required.
    const QPoint b = windowPointOf(boxes[1]);
    drag(a, b);
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[0], boxes[1]}));
    // The band's layer exists only during the drag and is gone once the button is released.
    EXPECT_EQ(view()->selectionRectLayer(), nullptr);
    // With Shift the band extends the selection.
    drag(windowPointOf(boxes[2]) + QPoint(-20, 120), windowPointOf(boxes[2]), Qt::ShiftModifier);
    // The second band passes over the third box only, so the first two can be in the list only
    // because Shift kept them.
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({boxes[0], boxes[1], boxes[2]}));
    // A click on the background clears it.
    click(windowPointOf(boxes[0]) + QPoint(0, 120));
    EXPECT_TRUE(view()->selectedObjects().isEmpty());

    // The band's dashes march while it exists and its timer ends with it.
    DiagramEditViewRectSelectionLayer band;
    EXPECT_TRUE(band.isTimerRunning());
    // Called directly, so the test need not wait for the timer to take a step.
    band.advancePhase();
    EXPECT_EQ(band.currentPhase(), 1);
    band.removeFromSuperlayerAndStop();
    EXPECT_FALSE(band.isTimerRunning());
}

// Moving to the front means one above the highest of the other objects, and moving to the back one
// below the lowest. The moved objects themselves are left out of that comparison.
TEST_F(DiagramEditorTest, StackingOrder)
{
    auto container = rowOfBoxes(3, QSizeF(50, 50));
    const QList<BaseDiagramObject*> boxes = raw(*container);
    boxes[0]->setZPosition(5);
    boxes[1]->setZPosition(2);
    boxes[2]->setZPosition(9);
    openEditor(container);
    // The others are at 5 and 9, so the front is 9 + 1 = 10.
    view()->bringObjectsToFront({boxes[1]});
    EXPECT_FLOAT_EQ(boxes[1]->zPosition(), 10);
    // The box's own 10 does not count; the lowest of the others is 5, so the back is 5 - 1 = 4 and
    // the others keep their positions.
    view()->sendObjectsToBack({boxes[1]});
    EXPECT_FLOAT_EQ(boxes[1]->zPosition(), 4);
    EXPECT_FLOAT_EQ(boxes[0]->zPosition(), 5);
    EXPECT_FLOAT_EQ(boxes[2]->zPosition(), 9);
    // An empty list is allowed and changes nothing.
    view()->bringObjectsToFront({});
    EXPECT_FLOAT_EQ(boxes[1]->zPosition(), 4);

    auto lone = rowOfBoxes(1, QSizeF(50, 50));
    lone->objects().front()->setZPosition(3);
    view()->setObjectsContainer(lone);
    // With no other object to compare with, neither call has a position to derive, so the box
    // stays at 3.
    view()->bringObjectsToFront({lone->objects().front().get()});
    view()->sendObjectsToBack({lone->objects().front().get()});
    EXPECT_FLOAT_EQ(lone->objects().front()->zPosition(), 3);
}

TEST_F(DiagramEditorTest, PagesBehindTheChartAreNumberedOnlyWhenThereAreSeveral)
{
    auto container = rowOfBoxes(1, QSizeF(100, 100));
    PrintSettings settings;
    settings.paperSize = QSizeF(300, 400);
    // The printable area is the paper less 20 on each side: 300 - 40 = 260 wide and 400 - 40 = 360
    // high.
    settings.imageablePageBounds = QRectF(20, 20, 260, 360);
    container->setPrintInfo(settings);
    openEditor(container);
    ASSERT_EQ(container->requiredPagesCount(), 1);
    ASSERT_EQ(view()->pagesLayer().size(), 1u);
    // A page number of -1 marks a single page, whose number label stays hidden.
    EXPECT_EQ(view()->pagesLayer()[0]->pageNumber(), -1);
    EXPECT_TRUE(view()->pagesLayer()[0]->pageNumberTextLayer()->isHidden());

    // Spread the chart over several pages.
    container->setPrintToMultiplePages(true);
    // The chart now reaches from (0, 0) to (600, 800), well beyond the 260 × 360 of one page.
    addBox(*container, QRectF(500, 700, 100, 100), Qt::red);
    container->objectDidChange(container->objects().back().get());
    view()->updatePages();
    const int n = container->requiredPagesCount();
    // Only a lower bound is checked, as the exact count depends on how the container lays out its
    // pages; the layers must then match that count.
    ASSERT_GE(n, 2);
    ASSERT_EQ(view()->pagesLayer().size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto& page = view()->pagesLayer()[std::size_t(i)];
        EXPECT_EQ(page->pageNumber(), i + 1);
        // The number's font size is a tenth of the page layer's height, cut to a whole number and
        // capped at 50: a height of 187 gives 18, a height of 600 gives 50.
        EXPECT_EQ(page->pageNumberFontSize(), std::min(50, int(std::trunc(page->frame().height() / 10))));
        const QRectF r = container->rectOfPageAtIndex(i);
        const float z = view()->zoomFactor();
        // The container gives page rectangles in chart units, while the layers are already scaled,
        // hence the factor z.
        EXPECT_NEAR(page->frame().width(), r.width() * z, 1e-3);
    }
    // Back to one page drops the surplus layers.
    container->setPrintToMultiplePages(false);
    view()->updatePages();
    EXPECT_EQ(view()->pagesLayer().size(), 1u);
}

TEST_F(DiagramEditorTest, NewTextAndLineDeleteKeyAndZoomSlider)
{
    auto container = rowOfBoxes(2, QSizeF(100, 60));
    openEditor(container);
    // Read before the insertion, because the new text box is placed around this point: a centre of
    // (300, 200) gives a frame from (250, 150) to (350, 250).
    const QPointF centre = view()->centerOfCurrentViewRectInObjectSpace();
    m_editor->addTextObject();
    // New objects are appended, so the one just added is last; the cast gives null if it is of
    // another type.
    auto* text = dynamic_cast<DiagramTextObject*>(container->objects().back().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->frame(), QRectF(centre.x() - 50, centre.y() - 50, 100, 100));
    // The new text must lie above the objects already there, or a box could hide it.
    for (const auto& o : container->objects()) {
        if (o.get() != text) {
            EXPECT_GT(text->zPosition(), o->zPosition());
        }
    }
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({text}));

    m_editor->addLineObject();
    auto* line = dynamic_cast<DiagramLineObject*>(container->objects().back().get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(view()->selectedObjects(), QList<BaseDiagramObject*>({line}));

    // Any key but Delete and Backspace does nothing.
    QTest::keyClick(view(), Qt::Key_A);
    // Two boxes, the text and the line make four. The line is still selected from its insertion,
    // so Backspace below removes just that one.
    EXPECT_EQ(container->objects().size(), 4u);
    QTest::keyClick(view(), Qt::Key_Backspace);
    EXPECT_EQ(container->objects().size(), 3u);
    EXPECT_TRUE(view()->selectedObjects().isEmpty());
    // Handles point to their objects, so they must go together with the deleted line.
    EXPECT_TRUE(view()->handleLayers().empty());
    EXPECT_FALSE(m_editor->deleteToolbarItem()->isEnabled());

    // The slider drives the zoom, the zoom moves the slider, within 0.02–2.0.
    m_editor->zoomSlider()->setValue(1500);
    m_editor->zoomSliderChanged();
    EXPECT_FLOAT_EQ(view()->zoomFactor(), 1.5f);
    // A step far beyond the upper limit; the zoom must stop at 2.0 and the slider must show the
    // value after limiting.
    view()->magnify(10.0);
    EXPECT_LE(view()->zoomFactor(), 2.0f);
    EXPECT_EQ(m_editor->zoomSlider()->value(), int(std::lround(view()->zoomFactor() * 1000)));
    view()->magnify(-0.999);
    EXPECT_GE(view()->zoomFactor(), 0.02f);
}

TEST_F(DiagramEditorTest, EveryStepUndoesToTheOriginalArchiveAndRedoesToTheEditedOne)
{
    auto container = rowOfBoxes(3, QSizeF(120, 80));
    openEditor(container);
    // A copy of the archive's bytes, taken before the first edit, since the edits change the
    // container itself.
    const QByteArray original = *container->data();

    // Move, add text, send to back, delete.
    view()->selectAll();
    const QPoint start = windowPointOf(container->objects()[0].get());
    drag(start, start + QPoint(30, -20));
    m_editor->addTextObject();
    // Acts on the new text, which its insertion left selected.
    m_editor->sendToBack();
    // The click selects a single box, so the delete that follows removes only that one. Selecting
    // is not an undo step.
    click(windowPointOf(view()->objectsContainer()->objects()[1].get()));
    m_editor->deleteSelectedObjects();
    // Four edits, four steps: the drag counts once although it consists of five moves. ASSERT
    // stops here if the count is off, as the loops below would then prove little.
    ASSERT_EQ(m_editor->undoStack()->count(), 4);
    const QByteArray edited = *view()->objectsContainer()->data();
    EXPECT_NE(edited, original);

    while (m_editor->undoStack()->canUndo())
        m_editor->undoStack()->undo();
    EXPECT_EQ(*view()->objectsContainer()->data(), original);
    // Undo gives the view another container; the editor must hold the same one, or later edits and
    // saving would work on different charts.
    EXPECT_EQ(view()->objectsContainer(), m_editor->container().get());
    while (m_editor->undoStack()->canRedo())
        m_editor->undoStack()->redo();
    EXPECT_EQ(*view()->objectsContainer()->data(), edited);
}

// Undo and redo put back a chart of new objects; the selected ones that exist on both sides of the
// step stay selected, the others drop out.
TEST_F(DiagramEditorTest, UndoAndRedoKeepTheSelectedObjectsThatStillExist)
{
    auto container = rowOfBoxes(3, QSizeF(120, 80));
    openEditor(container);
    // The first and last boxes, with a gap between them, so that keeping the wrong places or a
    // whole range would show.
    view()->setSelectedObjects({container->objects()[0].get(), container->objects()[2].get()});
    const QPoint start = windowPointOf(container->objects()[0].get());
    drag(start, start + QPoint(30, -20));
    ASSERT_EQ(m_editor->undoStack()->count(), 1);
    // Undo replaces the objects, so the selection is compared by place in the current chart and
    // not by pointer. A selected object that is no longer in the chart gives -1 and fails the
    // comparison. Sorting removes the influence of the selection order.
    const auto selectedPlaces = [this] {
        QList<int> places;
        const QList<BaseDiagramObject*> objects = raw(*view()->objectsContainer());
        for (BaseDiagramObject* o : view()->selectedObjects())
            places.append(int(objects.indexOf(o)));
        std::sort(places.begin(), places.end());
        return places;
    };
    m_editor->undoStack()->undo();
    // Confirms that the step really swapped the container; otherwise the kept selection would
    // prove nothing.
    EXPECT_NE(view()->objectsContainer(), container.get());
    EXPECT_EQ(selectedPlaces(), QList<int>({0, 2}));
    EXPECT_EQ(view()->handleLayers().empty(), false);
    m_editor->undoStack()->redo();
    EXPECT_EQ(selectedPlaces(), QList<int>({0, 2}));

    // A new text box selected with a box: undoing its insertion keeps only the box.
    m_editor->addTextObject();
    // Read again from the view, because the boxes known before the undo no longer belong to the
    // shown chart.
    const QList<BaseDiagramObject*> now = raw(*view()->objectsContainer());
    // Place 1 is a box and place 3 the new text. Undoing the insertion leaves places 0 to 2, so
    // only 1 can stay selected.
    view()->setSelectedObjects({now[1], now.back()});
    m_editor->undoStack()->undo();
    EXPECT_EQ(selectedPlaces(), QList<int>({1}));
    EXPECT_EQ(view()->handleLayers().empty(), false);
    // Nothing selected stays nothing selected.
    view()->flushSelectedObjects();
    // The text comes back, but unlike its first insertion the redo does not select it.
    m_editor->undoStack()->redo();
    EXPECT_TRUE(view()->selectedObjects().isEmpty());
}

// A change made elsewhere (another panel over the same object, the chart's own settings) shows in the
// panel's controls at once.
TEST_F(DiagramEditorTest, InspectorControlsFollowChangesMadeElsewhere)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto line = std::make_shared<DiagramLineObject>();
    line->addFromPoint(QPointF(0, 100));
    line->addToPoint(QPointF(200, 150));
    line->setLineWidth(1.0f);
    container->addDiagramObject(line);
    openEditor(container);
    DiagramEditViewInspector* inspector = m_editor->inspector();

    auto* multiple = inspector->findChild<QCheckBox*>(QStringLiteral("printToMultiplePages"));
    ASSERT_NE(multiple, nullptr);
    // The test flips whatever state it finds, so it does not depend on the default.
    const bool was = multiple->isChecked();
    container->setPrintToMultiplePages(!was);
    // There is no settle() before the check: the box has to follow within the setter's call.
    EXPECT_EQ(multiple->isChecked(), !was);

    view()->setSelectedObjects({line.get()});
    auto* width = inspector->findChild<QDoubleSpinBox*>(QStringLiteral("lineWidth"));
    ASSERT_NE(width, nullptr);
    EXPECT_DOUBLE_EQ(width->value(), 1.0);
    // A second panel over the same line, created by its class name and outside the inspector. It
    // has no parent, so the unique_ptr deletes it.
    std::unique_ptr<BaseDiagramEditViewInspectorView> other(BaseDiagramEditViewInspectorView::create(
        QStringLiteral("DiagramEditViewInspectorLineObjectView"),
        std::make_unique<DiagramEditViewInspectorProxy>(QList<BaseDiagramObject*>{line.get()}), nullptr));
    ASSERT_NE(other, nullptr);
    other->setValue(4.5, QStringLiteral("lineWidth"));
    EXPECT_FLOAT_EQ(line->lineWidth(), 4.5f);
    // The change was made through the other panel, so the inspector's field can show 4.5 only by
    // following the line itself.
    EXPECT_DOUBLE_EQ(width->value(), 4.5);
    // And back the other way: this panel's change reaches the other one.
    inspector->currentView()->setValue(2.0, QStringLiteral("lineWidth"));
    auto* otherWidth = other->findChild<QDoubleSpinBox*>(QStringLiteral("lineWidth"));
    ASSERT_NE(otherWidth, nullptr);
    EXPECT_DOUBLE_EQ(otherWidth->value(), 2.0);
}

TEST_F(DiagramEditorTest, InspectorFollowsTheSelection)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto a = std::make_shared<DiagramTextObject>();
    a->setFrame(QRectF(0, 0, 100, 50));
    a->setText(QStringLiteral("A"));
    a->setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    auto b = std::make_shared<DiagramTextObject>();
    b->setFrame(QRectF(150, 0, 100, 50));
    // The boxes differ in family and size, so the checks can tell whose font the panel shows and
    // that both are changed later.
    b->setFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    auto line = std::make_shared<DiagramLineObject>();
    line->addFromPoint(QPointF(0, 100));
    line->addToPoint(QPointF(200, 150));
    container->addDiagramObject(a);
    container->addDiagramObject(b);
    container->addDiagramObject(line);
    openEditor(container);
    DiagramEditViewInspector* inspector = m_editor->inspector();

    // Nothing selected: the chart's own panel.
    ASSERT_NE(inspector->currentView(), nullptr);
    EXPECT_EQ(inspector->currentView()->objectName(), QStringLiteral("DiagramEditViewInspectorObjectsContainerView"));
    // With an empty selection the panel's proxy stands for the container instead of a list of
    // objects.
    EXPECT_EQ(inspector->currentView()->proxy()->container(), container.get());

    // Two text boxes: the text panel with the first box's values; the font panel starts with its font;
    // a font change reaches both, as one undo step.
    view()->setSelectedObjects({a.get(), b.get()});
    ASSERT_NE(inspector->currentView(), nullptr);
    EXPECT_EQ(inspector->currentView()->objectName(), QStringLiteral("DiagramEditViewInspectorTextObjectView"));
    EXPECT_EQ(inspector->currentView()->proxy()->valueForKey(QStringLiteral("text")).toString(), QStringLiteral("A"));
    EXPECT_EQ(inspector->fontPanel()->currentFont().family(), a->font()->family());
    // The count is compared before and after, so earlier steps do not matter; two boxes changed
    // together must add one step, not two.
    const int steps = m_editor->undoStack()->count();
    inspector->fontPanel()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 16));
    settle();
    EXPECT_EQ(a->font()->family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(b->font()->family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(m_editor->undoStack()->count(), steps + 1);

    // Text and line: no panel.
    view()->flushSelectedObjects();
    view()->setSelectedObjects({a.get(), line.get()});
    // No panel fits both types, so the current view is null; code that uses it has to check for
    // that.
    EXPECT_EQ(inspector->currentView(), nullptr);
    // A font change without a font panel only beeps.
    view()->flushSelectedObjects();
    view()->setSelectedObjects({line.get()});
    ASSERT_NE(inspector->currentView(), nullptr);
    EXPECT_EQ(inspector->currentView()->objectName(), QStringLiteral("DiagramEditViewInspectorLineObjectView"));
    inspector->currentView()->setValue(3.5, QStringLiteral("lineWidth"));
    EXPECT_FLOAT_EQ(line->lineWidth(), 3.5f);
    QImage shot(m_editor->window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    m_editor->window()->render(&shot);
    // The name has no folder, so the picture goes to
    // test-artifacts/chartpanes/chart-editor-line-selected.png.
    saveArtifact(shot, QStringLiteral("chart-editor-line-selected"));
}

// Follows the three answers to the save question when a window closes, then reopens the stored
// chart and saves it again. The editor survives only a cancel; after the other two it deletes
// itself, which settle() completes and the QPointer shows.
TEST_F(DiagramEditorTest, ClosingAsksDiscardKeepsTheDatabaseCancelKeepsTheWindowSaveStoresTheName)
{
    // Counts anew at each call, so the same lambda serves before and after saving.
    auto countCharts = [this] {
        FetchRequest request(QStringLiteral("SavedChart"));
        return context()->countForFetchRequest(request);
    };
    openEditor(rowOfBoxes(2, QSizeF(80, 80)));
    // Cancel keeps the window.
    m_editor->window()->close();
    // close() does not close the window at once but puts up the sheet; a chart without a record is
    // asked about even when nothing was edited.
    ASSERT_NE(m_editor->saveSheet(), nullptr);
    m_editor->saveSheet()->cancelChanges();
    settle();
    // Has to be an ASSERT, because the next line uses the editor.
    ASSERT_FALSE(m_editor.isNull());
    EXPECT_TRUE(m_editor->window()->isVisible());
    // Discard closes without touching the database.
    m_editor->window()->close();
    m_editor->saveSheet()->discardChanges();
    settle();
    EXPECT_TRUE(m_editor.isNull());
    EXPECT_EQ(countCharts(), 0);

    // Save stores a new chart under the typed name.
    openEditor(rowOfBoxes(2, QSizeF(80, 80)));
    m_editor->window()->close();
    m_editor->saveSheet()->saveNameField()->setText(QStringLiteral("Grandparents"));
    m_editor->saveSheet()->saveChanges();
    settle();
    EXPECT_TRUE(m_editor.isNull());
    ASSERT_EQ(countCharts(), 1);
    FetchRequest request(QStringLiteral("SavedChart"));
    // value(0) gives nullptr for an empty list instead of failing, and the ASSERT below catches
    // that.
    ManagedObject* stored = context()->executeFetchRequest(request).value(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->value(QStringLiteral("title")).toString(), QStringLiteral("Grandparents"));

    // Reopened from its record, edited and saved again: the same record, the new name.
    auto reopened = SavedChart_ArchiveAndThumbnail::objectsContainerFromData(stored);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->objects().size(), 2u);
    // Passing the record ties the editor to it: saving then updates this record, and the count
    // stays at 1.
    openEditor(reopened, stored);
    m_editor->addTextObject();
    // Archive and picture are taken before closing, since the editor and its container are not
    // available afterwards.
    const QByteArray edited = *m_editor->container()->data();
    const QImage editedPicture = DiagramBitmapRenderer(m_editor->container()).generateImage();
    m_editor->window()->close();
    // The sheet starts with the record's present title, so saving without typing would keep the
    // name.
    EXPECT_EQ(m_editor->saveSheet()->saveNameField()->text(), QStringLiteral("Grandparents"));
    m_editor->saveSheet()->saveNameField()->setText(QStringLiteral("Grandparents, annotated"));
    m_editor->saveSheet()->saveChanges();
    settle();
    EXPECT_EQ(countCharts(), 1);
    EXPECT_EQ(stored->value(QStringLiteral("title")).toString(), QStringLiteral("Grandparents, annotated"));
    // Stored and read back, the chart is the same archive and draws the same pixels.
    auto again = SavedChart_ArchiveAndThumbnail::objectsContainerFromData(stored);
    ASSERT_NE(again, nullptr);
    // The two stored boxes and the text added in the second session.
    EXPECT_EQ(again->objects().size(), 3u);
    EXPECT_EQ(*again->data(), edited);
    const QImage reopenedPicture = DiagramBitmapRenderer(again).generateImage();
    // Two null images compare equal, so a failed rendering must be ruled out before the
    // comparison.
    ASSERT_FALSE(editedPicture.isNull());
    // QImage comparison also takes the format into account, so both are brought to the same one
    // and only the pixels decide.
    EXPECT_EQ(reopenedPicture.convertToFormat(QImage::Format_ARGB32), editedPicture.convertToFormat(QImage::Format_ARGB32));
}
