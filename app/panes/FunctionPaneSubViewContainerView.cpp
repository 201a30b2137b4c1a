/*
 * Draws the frame around one pane, with its tab or bar, background, shadow, title and close
 * button, and lets the user drag that pane to another place in the layout grid. Rectangles are
 * computed with y pointing up and pass through toWidgetRect before painting, while points from
 * events pass through toYUp before hit tests. A press in the top bar arms a drag, mouseDragged
 * then rearranges the leaves of the grid on each move, and mouseUp settles the pane and saves the
 * layout. During a move the same routine also runs when Shift changes, since Shift decides between
 * splitting an area and joining it as a tab. Drops from outside take a separate path, in which a
 * timer animates an overlay until the drag leaves or the drop lands.
 */
#include "panes/FunctionPaneSubViewContainerView.h"

#include "panes/AppImages.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/Drawing_Additions.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/GeometryText.h"
#include "panes/String_Additions.h"

#include "VTColorsHelper.h"
#include "foundation/UserDefaults.h"
#include "layers/ShadowBlur.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

#include <cmath>

namespace {

QColor blended(const QColor& a, const QColor& b, double f)
{
    return VTColorsHelper::plattformColor(a, b, float(f));
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QFont boldSystemFont(int size)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(size);
    return font;
}

// The left and lower limits count as inside, the right and upper ones do not, so two rectangles
// that share an edge never both claim a point. With x = 0 and width 10, a point at 0 hits and one
// at 10 misses.
bool pointInRect(const QPointF& p, const QRectF& r)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

} // namespace

// The overlay lies above the pane's contents, so it lets mouse events through to what is beneath,
// paints no background of its own and takes no focus. The drawing itself comes from the callback,
// which may be empty.
OverlayView::OverlayView(QWidget* parent, Painter painter) : QWidget(parent), m_painter(std::move(painter))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void OverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_painter)
        m_painter(&painter);
}

FunctionPaneSubViewContainerView::FunctionPaneSubViewContainerView(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
    // Without tracking, Qt sends move events only while a button is held, and the hover state of
    // the top bar would not follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
}

FunctionPaneSubViewContainerView::~FunctionPaneSubViewContainerView()
{
    // Cleared before the animation is stopped, so that stopDropAnimation does not call
    // dropAnimationEnded on the controller during destruction.
    m_controller = nullptr;
    stopDropAnimation();
}

void FunctionPaneSubViewContainerView::setController(BaseFunctionPaneContainerSubViewController* controller)
{
    m_controller = controller;
    // Whether drops are accepted at all is settled here, once per controller; a list of types that
    // changes later has no effect until setController runs again.
    setAcceptDrops(controller && !controller->typesForRecievingDrop().isEmpty());
}

int FunctionPaneSubViewContainerView::paneStyle() const
{
    // Without a controller the style falls back to 0, the tabbed look.
    return m_controller ? m_controller->functionPaneContainerViewStyle() : 0;
}

bool FunctionPaneSubViewContainerView::isFrontmost() const
{
    if (!m_controller)
        return false;
    FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode();
    // A controller that is in no leaf counts as frontmost. This happens during a drag, between
    // leaving one leaf and entering the next.
    return !leaf || leaf->frontmostController() == m_controller.data();
}

bool FunctionPaneSubViewContainerView::isTabbed() const
{
    FunctionPaneLayoutGridLeafNode* leaf = m_controller ? m_controller->layoutGridLeafNode() : nullptr;
    return leaf && leaf->count() > 1;
}

bool FunctionPaneSubViewContainerView::classCanClose() const
{
    if (!m_controller)
        return false;
    const SubViewClass* c = SubViewClass::classNamed(m_controller->className());
    // The hook registered for the controller's class decides. If the class is not registered, or
    // is registered without a hook, the static default of the base controller answers instead.
    return c && c->canClose ? c->canClose() : BaseFunctionPaneContainerSubViewController::canClose();
}

bool FunctionPaneSubViewContainerView::classCanBeMoved() const
{
    if (!m_controller)
        return false;
    const SubViewClass* c = SubViewClass::classNamed(m_controller->className());
    // Same lookup as in classCanClose. The answer is asked for at the press, at the start of a
    // drag and again at each step of it.
    return c && c->canBeMoved ? c->canBeMoved() : BaseFunctionPaneContainerSubViewController::canBeMoved();
}

bool FunctionPaneSubViewContainerView::paneShowsSubViewsPopUp() const
{
    BaseFunctionPaneController* pane = m_controller ? m_controller->functionPane() : nullptr;
    return pane && pane->showAvailableSubViewsPopUpButtonIfAvailable();
}

bool FunctionPaneSubViewContainerView::windowIsMain() const
{
    return isActiveWindow();
}

// Rectangles (y-up, frame coordinates)

QRectF FunctionPaneSubViewContainerView::rectForTopBarWithStyle(int style) const
{
    // n is the number of tabs sharing the width and p the slot of this one. A controller the leaf
    // does not list gives index -1, which is raised to slot 0.
    int n = 1, p = 0;
    if (m_controller) {
        if (FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode()) {
            n = std::max(1, leaf->count());
            p = std::max(0, int(leaf->subViewControllers().indexOf(m_controller.data())));
        }
    }
    // A pane being moved inside a shared leaf always shows its tab in the second of two slots,
    // whatever the leaf's real count, because its frame is then its own and not the full area.
    if (m_isMoving && n > 1) {
        n = 2;
        p = 1;
    }
    const float W = float(width()), H = float(height());
    const float m = m_controller ? float(m_controller->marginsForContent()) : 0.0f;
    float i = 0, o = 0, h = 23;
    // In style 0 neighbouring tabs overlap by o = 30. With W = 400, no margin and two tabs, s =
    // (400 - 30 - 8) / 2 = 181, so the tabs start at 4 and 185 and are 211 wide: the first ends at
    // 215, the second at 396. A single tab is indented by an eighth on both sides: i = 50, s =
    // 270, giving x = 50 and width 300.
    if (style == 0) {
        i = 4;
        o = 30;
        h = 24;
        if (n == 1)
            i = float(int(W * 0.125f));
    }
    const float s = (W - 2 * m - o - 2 * i) / float(n);
    // The bar hangs from the upper edge, which in y-up coordinates is H less the margin. Rounding
    // x down and the width up keeps fractions from opening gaps between neighbours.
    return {std::floor(m + float(p) * s + i), std::round(H - h - m), std::ceil(o + s), h};
}

QRectF FunctionPaneSubViewContainerView::clickableRectForTopBarWithStyle(int style) const
{
    // The sloped ends of a tab do not take presses. Two tabs at 4 to 215 and 185 to 396 become 24
    // to 195 and 205 to 376, so a press in the overlap cannot belong to both.
    const QRectF t = rectForTopBarWithStyle(style);
    if (style == 0)
        return {t.x() + 20, t.y(), t.width() - 40, t.height()};
    return t;
}

QRectF FunctionPaneSubViewContainerView::rectForCloseButtonWithStyle(int style) const
{
    const QRectF t = rectForTopBarWithStyle(style);
    // This square lies within the clickable part of the bar, which is why mouseDown has to test it
    // before the bar.
    return {t.x() + 24, t.y() + 7, 13, 13};
}

QRectF FunctionPaneSubViewContainerView::rectForContentWithStyle(int style) const
{
    const double m = m_controller ? m_controller->marginsForContent() : 0;
    QRectF r(m, m, width() - 2 * m, height() - 2 * m);
    if (m_controller && m_controller->showHeaderTab())
        r.setHeight(r.height() - rectForTopBarWithStyle(style).height());
    return r;
}

QRectF FunctionPaneSubViewContainerView::rectForResizeWithStyle(int) const
{
    const double m = m_controller ? m_controller->marginsForContent() : 0;
    // Lower right corner inside the margin; y-up, so y = m is at the bottom. The style makes no
    // difference here.
    return {width() - 12 - m, m, 12, 12};
}

QRectF FunctionPaneSubViewContainerView::rectForBottomBarWithStyle(int) const
{
    const double m = m_controller ? m_controller->marginsForContent() : 0;
    return {m, m, width() - 2 * m, 20};
}

QRectF FunctionPaneSubViewContainerView::trackingRectForTopBar() const
{
    const QRectF t = rectForTopBarWithStyle(paneStyle());
    // Cutting 15 from each end is half of the 30 by which tabs overlap, so hover areas meet
    // without overlapping: tabs at 4 to 215 and 185 to 396 give 19 to 200 and 200 to 381.
    return {t.x() + 15, t.y(), t.width() - 30, t.height()};
}

QRectF FunctionPaneSubViewContainerView::toWidgetRect(const QRectF& r) const
{
    // The upper edge of the y-up rectangle, y + height, becomes the widget's y. In a view 300
    // high, y = 276 with height 24 turns into y = 0. Applying the same conversion twice gives the
    // rectangle back.
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

QPointF FunctionPaneSubViewContainerView::toYUp(const QPointF& p) const
{
    return {p.x(), height() - p.y()};
}

// Pressing and moving

void FunctionPaneSubViewContainerView::setMouseInTopBar(bool inside)
{
    // Mouse moves call this constantly; leaving early when nothing changed avoids a repaint for
    // each of them, and a real change repaints just the bar.
    if (m_mouseInTopBar == inside)
        return;
    m_mouseInTopBar = inside;
    update(toWidgetRect(rectForTopBarWithStyle(paneStyle())).toAlignedRect());
}

// Handles a press for this pane, and passes it to the leaf when it hits nothing here. With
// isRedirect set, the close button is skipped and the press is not handed on again, which keeps
// siblings from sending it round in circles.
void FunctionPaneSubViewContainerView::mouseDown(QMouseEvent* event, bool isRedirect)
{
    if (!m_controller)
        return;
    setMouseInTopBar(false);
    // Taken from the global position, since a redirected event carries a local position that
    // belongs to another view.
    const QPointF location = toYUp(mapFromGlobal(event->globalPosition()));
    const int style = paneStyle();
    if (!isRedirect && isFrontmost()) {
        if (pointInRect(location, rectForCloseButtonWithStyle(style)) && classCanClose() && paneShowsSubViewsPopUp()) {
            m_controller->closeButton();
            return;
        }
    }
    if (pointInRect(location, clickableRectForTopBarWithStyle(style))) {
        // A press on the bar brings the pane to the front even when it may not be moved.
        if (FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode())
            leaf->makeFrontmostController(m_controller.data());
        setMouseInTopBar(true);
        // This flag only arms the drag; the move itself starts in mouseDragged. Both the class and
        // the user default must allow it.
        if (classCanBeMoved() && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("panePositionsEditable")))
            m_mouseDownInTopBar = true;
        event->accept();
        return;
    }
    if (!isRedirect) {
        // Tabs of one leaf lie over each other, so a press outside this pane's own bar may be
        // meant for a sibling's tab; the leaf finds out. The event is then left unaccepted for the
        // parent widget.
        if (FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode())
            leaf->redirectMouseDownEvent(event, m_controller.data());
        event->ignore();
    }
}

// Runs one step of a move: start it if needed, place the frame, take the pane out of its leaf when
// the rule says so, then split or join the leaf under the pointer. Points and frames here are in
// the container's own coordinates. A null event comes from shiftChanged and means the pointer is
// taken to be at the centre of the frame, which leaves the frame where it is.
void FunctionPaneSubViewContainerView::mouseDragged(QMouseEvent* event)
{
    FunctionPaneContainerView* container = m_controller ? m_controller->functionPaneContainerView() : nullptr;
    if (!container)
        return;
    const QPointF rawPoint = event ? container->mapFromGlobal(event->globalPosition()) : QRectF(geometry()).center();
    QPointF P = rawPoint;
    const int style = paneStyle();
    if (!m_isMoving) {
        // A move can start only from a real mouse event after an armed press, and only while the
        // pointer is still over the bar.
        if (!m_mouseDownInTopBar || !event)
            return;
        const QPointF location = toYUp(mapFromGlobal(event->globalPosition()));
        if (!(pointInRect(location, rectForTopBarWithStyle(style)) && classCanBeMoved()))
            return;
        m_isMoving = true;
        // Shift acts at once, also while the keyboard is in a field of some pane.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
        // The moving pane asks for its minimum size, centred on the pointer, so that the areas it
        // is dragged over stay visible.
        const QSizeF minSize = m_controller->minFrameSize();
        m_controller->setContainerFrame(
            QRectF(rawPoint.x() - minSize.width() / 2, rawPoint.y() - minSize.height() / 2, minSize.width(), minSize.height()));
    }
    if (!classCanBeMoved())
        return;
    const FunctionPaneLayoutGridNodePtr root = container->layoutGridRootNode();
    if (!root)
        return;
    const QRectF R = root->rect();
    setMouseInTopBar(false);
    if (FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode())
        if (!leaf->isPlaceholderForSubViewController())
            leaf->setIsPlaceholderForSubViewController(true);

    // The old place has to be invalidated before the frame moves; the new one follows after raise.
    container->update(geometry());
    QRectF f = geometry();
    f.moveCenter(P);
    // Keeps the frame inside the grid. In a grid 800 wide, a frame of width 200 centred at 750
    // would reach from 650 to 850 and is pushed back to start at 600. The right and bottom limits
    // come last and win if the frame is larger than the grid.
    if (f.x() < 0)
        f.moveLeft(0);
    if (f.y() < 0)
        f.moveTop(0);
    if (f.x() + f.width() > R.x() + R.width())
        f.moveLeft(f.x() - (f.x() + f.width() - (R.x() + R.width())));
    if (f.y() + f.height() > R.y() + R.height())
        f.moveTop(f.y() - (f.y() + f.height() - (R.y() + R.height())));
    m_controller->setValue(GeometryText::stringFromRect(f), QStringLiteral("frame"));
    m_controller->setContainerFrame(f);
    raise();
    container->update(f.toAlignedRect());

    // Only now is the pointer itself pulled inside, after the frame was placed by its true
    // position. In a grid 800 wide, 830 becomes 796, so a pointer past the edge still finds the
    // leaf next to it.
    if (P.x() > R.x() + R.width())
        P.setX(R.x() + R.width() - 4);
    if (P.y() > R.y() + R.height())
        P.setY(R.y() + R.height() - 4);
    P.setX(std::max(20.0, P.x()));
    P.setY(std::max(20.0, P.y()));

    // A mouse event brings its own modifiers. Without one, the state recorded by shiftChanged
    // counts, and the keyboard is queried only if there is none.
    const bool shift = event              ? bool(event->modifiers() & Qt::ShiftModifier)
                       : m_shiftFromKey ? *m_shiftFromKey
                                        : bool(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    BaseFunctionPaneContainerSubViewController* controller = m_controller.data();
    if (FunctionPaneLayoutGridLeafNode* leaf = controller->layoutGridLeafNode()) {
        const int count = leaf->count();
        // Over its own leaf, a pane that is alone leaves when Shift is held, to join others, and
        // one that shares the leaf leaves when Shift is not held, to get an area of its own. In
        // the other two cases it already is where the mode wants it. Outside its leaf it always
        // leaves.
        const bool leave = pointInRect(P, leaf->rect()) ? ((shift && count == 1) || (!shift && count > 1)) : true;
        if (leave) {
            leaf->removeSubViewController(controller);
            if (leaf->count() == 0) {
                // An emptied leaf is collapsed through its split node. A leaf without a host is
                // left in the tree, empty. The leaf pointer must not be used after the collapse.
                if (FunctionPaneLayoutGridSplitNode* host = leaf->hostNode())
                    host->collapseByDroppingNode(leaf); // may end the leaf
            } else {
                leaf->setIsPlaceholderForSubViewController(false);
            }
            container->updateRootNodeFrame();
        }
    }

    // Fetched again, because the removal above can change the tree and the earlier root may no
    // longer be current.
    const FunctionPaneLayoutGridNodePtr currentRoot = container->layoutGridRootNode();
    FunctionPaneLayoutGridLeafNode* target = currentRoot ? currentRoot->findNodeAtPoint(P) : nullptr;
    if (!target)
        return;
    // Without Shift, a pane that has just lost its leaf gets a new one, made by splitting the
    // target on the side P suggests to it. The new leaf is put into the tree first and receives
    // the controller afterwards. A pane still in its leaf stays there.
    if (!shift && !controller->layoutGridLeafNode()) {
        auto newLeaf = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, container);
        target->splitNodeWithNewNode(newLeaf, P);
        newLeaf->setIsPlaceholderForSubViewController(true);
        newLeaf->addSubViewController(controller);
        container->updateRootNodeFrame();
        container->update();
        newLeaf->makeFrontmostController(controller);
        // With the focus here, further changes of Shift arrive through keyPressEvent and
        // keyReleaseEvent.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!shift)
        return;
    // With Shift, the pane becomes a tab of the target. If it is one already, the grid stays as it
    // is and just the tab order below is looked at.
    if (!target->findLeafNodeWithSubViewController(controller)) {
        target->setIsPlaceholderForSubViewController(true);
        target->addSubViewController(controller);
        target->makeFrontmostController(controller);
        setFocus(Qt::OtherFocusReason);
        container->updateRootNodeFrame();
        container->update();
    }
    const int k = target->count();
    if (k <= 1)
        return;
    // The tab follows the pointer through equal slots. In a leaf 300 wide with three tabs a slot
    // is 100, so a pointer 170 from the left asks for index 1. Positions beside the leaf change
    // nothing, and a slot of zero width is refused because it is the divisor.
    const int d = int(P.x() - target->rect().x());
    if (d < 0 || d >= target->rect().width())
        return;
    const int slot = int(target->rect().width() / k);
    if (slot <= 0)
        return;
    target->reorderSubViewController(controller, int(float(d) / float(slot)));
    container->update();
}

void FunctionPaneSubViewContainerView::mouseUp(QMouseEvent*)
{
    // The press is disarmed in any case; everything below applies only if a move really took
    // place.
    m_mouseDownInTopBar = false;
    if (!m_isMoving || !m_controller)
        return;
    m_isMoving = false;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    FunctionPaneContainerView* container = m_controller->functionPaneContainerView();
    FunctionPaneLayoutGridLeafNode* leaf = m_controller->layoutGridLeafNode();
    // The pane can be without a leaf here, since a drag step may remove it and then find no
    // target.
    if (!leaf && container && container->layoutGridRootNode()) {
        // Dropped where no area lies: back into the largest area rather than lost.
        leaf = container->layoutGridRootNode()->findLargestLeafNode();
        if (leaf)
            leaf->addSubViewController(m_controller.data());
    }
    if (leaf) {
        // The leaf shows real content again, with the moved pane in front.
        leaf->setIsPlaceholderForSubViewController(false);
        leaf->makeFrontmostController(m_controller.data());
    }
    if (container) {
        container->update();
        container->saveLayoutGridPaths();
        container->updateRootNodeFrame();
    }
}

void FunctionPaneSubViewContainerView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are left to the parent widget and can neither close nor move a pane.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mouseDown(event, false);
}

void FunctionPaneSubViewContainerView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        mouseDragged(event);
        event->accept();
        return;
    }
    // Hover is shown only in the active window. The event stays unaccepted, so the parent sees the
    // movement as well.
    if (isActiveWindow())
        setMouseInTopBar(pointInRect(toYUp(event->position()), trackingRectForTopBar()));
    event->ignore();
}

void FunctionPaneSubViewContainerView::mouseReleaseEvent(QMouseEvent* event)
{
    mouseUp(event);
    // The pane container view saves the layout on every release.
    event->ignore();
}

void FunctionPaneSubViewContainerView::shiftChanged(bool held)
{
    // The key event tells the new state; the modifiers it carries are those from before it.
    m_shiftFromKey = held;
    // Repeats the last drag step in place under the new Shift state. The recorded state is dropped
    // right after, so later steps read the keyboard or the mouse event again.
    mouseDragged(nullptr);
    m_shiftFromKey.reset();
}

void FunctionPaneSubViewContainerView::keyPressEvent(QKeyEvent* event)
{
    if (m_isMoving && event->key() == Qt::Key_Shift) {
        // Auto-repeated presses are swallowed without effect; otherwise holding Shift would
        // rearrange the grid over and over.
        if (!event->isAutoRepeat())
            shiftChanged(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void FunctionPaneSubViewContainerView::keyReleaseEvent(QKeyEvent* event)
{
    if (m_isMoving && event->key() == Qt::Key_Shift) {
        if (!event->isAutoRepeat())
            shiftChanged(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool FunctionPaneSubViewContainerView::eventFilter(QObject* watched, QEvent* event)
{
    // A key goes to the focus widget (and on to its parents): taken once, where it is delivered
    // first. The frame view's own keys come through keyPressEvent.
    if (m_isMoving && watched != this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The filter sits on the application and sees every key, yet it keeps only Shift, and only
        // during a move. Returning true, for repeats as well, stops the focused field from
        // receiving it.
        if (key->key() == Qt::Key_Shift) {
            if (!key->isAutoRepeat())
                shiftChanged(event->type() == QEvent::KeyPress);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FunctionPaneSubViewContainerView::leaveEvent(QEvent* event)
{
    // No more move events arrive once the pointer is outside, so the hover state has to be cleared
    // here.
    setMouseInTopBar(false);
    QWidget::leaveEvent(event);
}

void FunctionPaneSubViewContainerView::resizeEvent(QResizeEvent* event)
{
    if (m_dropOverlay)
        m_dropOverlay->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool FunctionPaneSubViewContainerView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

// Drops from outside

void FunctionPaneSubViewContainerView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the front pane of a leaf takes a drop, and its controller must approve the data before
    // the highlight starts.
    if (!m_controller || !isFrontmost() || !m_controller->validateDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    startDropAnimation();
    // Forced to copy, so that the source does not treat the drag as a move and remove its data.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FunctionPaneSubViewContainerView::dragLeaveEvent(QDragLeaveEvent*)
{
    if (isFrontmost())
        stopDropAnimation();
}

void FunctionPaneSubViewContainerView::dropEvent(QDropEvent* event)
{
    if (!m_controller || !isFrontmost()) {
        event->ignore();
        return;
    }
    // Stopped before the data is handed over, so the controller hears of the animation's end
    // before it is asked to accept the drop.
    stopDropAnimation();
    if (m_controller->acceptDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FunctionPaneSubViewContainerView::startDropAnimation()
{
    // A running animation is ended first, so that the controller gets an end for the earlier
    // start.
    stopDropAnimation();
    m_dropAnimationTimer = std::make_unique<QTimer>();
    m_dropAnimationTimer->setInterval(50);
    connect(m_dropAnimationTimer.get(), &QTimer::timeout, this, &FunctionPaneSubViewContainerView::dropAnimationTimerFired);
    m_dropAnimationTimer->start();
    if (!m_dropOverlay)
        m_dropOverlay = new OverlayView(this, [this](QPainter* p) { drawDropHighlight(p); });
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->show();
    m_dropOverlay->raise();
    if (m_controller)
        m_controller->dropAnimationStarted();
}

void FunctionPaneSubViewContainerView::stopDropAnimation()
{
    // The timer doubles as the sign that an animation is running: without one, repeated calls do
    // nothing and the controller gets no extra dropAnimationEnded.
    if (!m_dropAnimationTimer)
        return;
    m_dropAnimationTimer->stop();
    // Ownership is given up and the deletion left to the event loop, so the timer is not destroyed
    // while one of its own signals may still be in delivery. The member is null from here on,
    // which also turns drawDropHighlight off.
    m_dropAnimationTimer.release()->deleteLater();
    if (m_dropOverlay)
        m_dropOverlay->hide();
    update();
    if (m_controller)
        m_controller->dropAnimationEnded();
}

void FunctionPaneSubViewContainerView::dropAnimationTimerFired()
{
    // Qt measures the dash offset in pen widths. Each tick adds a tenth of the width of 10, so the
    // dashes advance by 1 pixel every 50 ms.
    m_dropAnimationLinePhase += 1;
    if (m_dropOverlay)
        m_dropOverlay->repaint();
}

void FunctionPaneSubViewContainerView::drawDropHighlight(QPainter* painter)
{
    if (!m_dropAnimationTimer || !m_controller)
        return;
    const double m = m_controller->marginsForContent();
    const double topBarHeight = rectForTopBarWithStyle(paneStyle()).height();
    // y-up (0, 0, W, H - top bar) inset by m; in the widget it starts below the top bar.
    const QRectF r = QRectF(0, topBarHeight, width(), height() - topBarHeight).adjusted(m, m, -m, -m);
    painter->fillRect(r, QColor::fromRgbF(0, 0, 0, 0.7f));
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r2 = r.adjusted(20, 40, -20, -40);
    QPainterPath outline;
    outline.addRoundedRect(r2, 10, 10);
    QPen pen(Qt::white, 10);
    pen.setDashPattern({2, 1});
    pen.setDashOffset(m_dropAnimationLinePhase / 10.0f);
    DrawingAdditions::strokePathWithShadowCopy(painter, outline, pen, QColor::fromRgbF(0, 0, 0, 0.2f), QPointF(3, 3));
    const QString text = m_controller->dropInformativeString();
    if (!text.isNull()) {
        QRectF r3 = r2.adjusted(20, 20, -20, -20);
        const QFont font = boldSystemFont(16);
        const float h = StringAdditions::heightOfStringWhenDrawingWithWidth(text, float(r3.width()), font);
        // The text is drawn only if its wrapped height fits into the frame, and is then centred
        // vertically: with r2 at y = 60 and 200 high, a text 40 high starts at 60 + 100 - 20 =
        // 140.
        if (r2.height() > h) {
            r3 = QRectF(r3.x(), r2.y() + r2.height() / 2 - h / 2, r3.width(), h);
            painter->setFont(font);
            painter->setPen(Qt::white);
            painter->drawText(r3, Qt::AlignHCenter | Qt::TextWordWrap, text);
        }
    }
}

// Drawing

QString FunctionPaneSubViewContainerView::formattedDisplayNumberString() const
{
    // A count of -1 stands for no number. The null string returned then tells
    // drawTitleBadgeAndCloseButton to leave the badge out, whereas a count of 0 is shown.
    if (!m_controller || m_controller->numberOfItemsForDisplayName() == -1)
        return {};
    return QLocale().toString(qint64(std::floor(double(m_controller->numberOfItemsForDisplayName()))));
}

QColor FunctionPaneSubViewContainerView::baseColor() const
{
    QColor base = DrawingAdditions::paneTabHeaderColor();
    // The two mixes build on each other, so a rear tab in an inactive window gets both.
    if (!isFrontmost())
        base = blended(base, QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3), m_mouseInTopBar ? 0.5 : 0.7);
    if (!windowIsMain())
        base = blended(base, QColor::fromRgbF(0.5f, 0.5f, 0.5f), 0.3);
    return base;
}

void FunctionPaneSubViewContainerView::drawBackgroundInRect(QPainter* painter, const QRectF& widgetRect)
{
    // A pane behind others paints no background and shows just its tab or bar, and mode 0 means
    // the pane wants none.
    if (!m_controller || m_controller->backgroundMode() == 0 || !isFrontmost())
        return;
    painter->fillRect(widgetRect, Qt::white);
    // Mode 11 lays a gradient over the white, from white at the bottom to a mix with the header
    // colour at the top.
    if (m_controller->backgroundMode() == 11) {
        QLinearGradient gradient(widgetRect.bottomLeft(), widgetRect.topLeft());
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, blended(Qt::white, DrawingAdditions::paneTabHeaderColor(), 0.4));
        painter->fillRect(widgetRect, gradient);
    }
}

QPainterPath FunctionPaneSubViewContainerView::topBarPathForTabbedMode() const
{
    const QRectF T = rectForTopBarWithStyle(0);
    const QRectF C = rectForContentWithStyle(0);
    const double tx = T.x(), ty = T.y(), tw = T.width(), th = T.height();
    QPainterPath path;
    const bool front = isFrontmost();
    // The front tab also gets a strip 4 high along the full content width, with rounded outer
    // corners, which joins tab and content into one shape. A rear tab consists of the tab alone.
    if (front) {
        path.moveTo(C.x(), ty);
        path.cubicTo(C.x(), ty + 4, C.x(), ty + 4, C.x() + 4, ty + 4);
        path.lineTo(tx, ty + 4);
    } else {
        path.moveTo(tx, ty + 4);
    }
    // Each slope is 30 wide, the same as the overlap of neighbouring tabs, so their slopes cross.
    // A tab at x = 50 and 300 wide rises up to 80, runs flat to 320 and falls to 350.
    path.cubicTo(tx + 15, ty + 4, tx + 15, ty + th, tx + 30, ty + th);
    path.lineTo(tx + tw - 30, ty + th);
    path.cubicTo(tx + tw - 15, ty + th, tx + tw - 15, ty + 4, tx + tw, ty + 4);
    if (front) {
        path.lineTo(C.x() + C.width() - 4, ty + 4);
        path.cubicTo(C.x() + C.width(), ty + 4, C.x() + C.width(), ty + 4, C.x() + C.width(), ty);
    } else {
        path.lineTo(tx + tw, ty + 4);
    }
    path.closeSubpath();
    // To the widget's y-down coordinates.
    return QTransform(1, 0, 0, -1, 0, height()).map(path);
}

void FunctionPaneSubViewContainerView::paintEvent(QPaintEvent*)
{
    // The drawing methods called below use the controller without checking it, so this test must
    // come first.
    if (!m_controller)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int style = paneStyle();
    if (style == 0)
        drawTabbedLook(&painter);
    else if (style == 1)
        drawCondensedLook(&painter);
    else
        qWarning().noquote() << QStringLiteral("Unknown Function Pane Container View Style");
}

// Paints from back to front: shadow, background, tab, sheen, title with badge and button, and last
// whatever the controller adds. Changing the order would let the background or the tab cover later
// parts.
void FunctionPaneSubViewContainerView::drawTabbedLook(QPainter* painter)
{
    const bool front = isFrontmost();
    const bool header = m_controller->showHeaderTab();
    const QColor base = baseColor();
    const qreal dpr = AppImages::devicePixelRatio(painter);
    const QRectF contentRect = toWidgetRect(rectForContentWithStyle(0));
    const QRectF T = toWidgetRect(rectForTopBarWithStyle(0));
    const QPainterPath tab = topBarPathForTabbedMode();

    // The shadow falls from the background and the tab together; soft as it is, it loses nothing at a
    // quarter of the resolution, where blurring costs a sixteenth.
    const bool background = m_controller->backgroundMode() != 0 && front;
    const QString key = QStringLiteral("%1x%2@%3/%4/%5/%6/%7")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(front)
                            .arg(header)
                            .arg(T.x())
                            .arg(background);
    // The blur is repeated only when one of the values in the key changes; a hover or a change of
    // colour reuses the image.
    if (key != m_shadowCacheKey) {
        const qreal scale = dpr / 4;
        // At least one pixel each way, since a painter cannot work on an empty image.
        QImage silhouette((QSizeF(size()) * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // blur reads it.
            QPainter sp(&silhouette);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.scale(scale, scale);
            if (background)
                sp.fillRect(contentRect, Qt::black);
            if (header)
                sp.fillPath(tab, Qt::black);
        }
        // The blur is scaled along with the image. At a pixel ratio of 2 the scale is 0.5, so a
        // view of 400 by 300 gives a silhouette of 200 by 150 and a blur value of 2.
        m_shadowCache = ShadowBlur::shadowImage(silhouette, 4 * scale, QColor::fromRgbF(0, 0, 0, front ? 1.0f : 0.9f));
        m_shadowCacheKey = key;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (background) {
        // The opaque background hides the shadow beneath it: only the rim around it is drawn, which
        // spares resampling the whole part at every step of a divider drag.
        const QRect covered(QPoint(int(std::ceil(contentRect.left())), int(std::ceil(contentRect.top()))),
                            QPoint(int(std::floor(contentRect.right())) - 1, int(std::floor(contentRect.bottom())) - 1));
        painter->setClipRegion(QRegion(rect()).subtracted(QRegion(covered)), Qt::IntersectClip);
    }
    // Stretched back to the full size of the view and shifted by 1.5 to the right and down, which
    // gives the shadow its direction.
    painter->drawImage(QRectF(1.5, 1.5, width(), height()), m_shadowCache);
    painter->restore();

    drawBackgroundInRect(painter, contentRect);
    if (header) {
        const QRectF b = tab.boundingRect();
        QLinearGradient gradient(b.bottomLeft(), b.topLeft());
        if (front) {
            gradient.setColorAt(0.0, blended(base, Qt::black, 0.3));
            gradient.setColorAt(0.1, blended(base, Qt::white, 0.7));
            gradient.setColorAt(0.25, base);
            gradient.setColorAt(0.95, blended(base, Qt::white, 0.7));
            gradient.setColorAt(1.0, Qt::white);
        } else {
            gradient.setColorAt(0.0, base);
            gradient.setColorAt(0.95, blended(base, Qt::white, 0.5));
            gradient.setColorAt(1.0, blended(base, Qt::white, 0.9));
        }
        painter->fillPath(tab, gradient);
    }

    if (header) {
        painter->save();
        // The sheen is a plain rectangle; the clip keeps it from showing beside the slopes of the
        // tab.
        painter->setClipPath(tab);
        // Upper half of the bar (y-up) is the upper half on screen too.
        painter->fillRect(QRectF(T.x(), T.y(), T.width(), T.height() / 2 - 2), QColor::fromRgbF(1, 1, 1, 0.2f));
        painter->restore();
        const QRectF yUpT = rectForTopBarWithStyle(0);
        drawTitleBadgeAndCloseButton(painter, QRectF(yUpT.x() + 28, yUpT.y() + 6, yUpT.width() - 56, 14), 5, 4);
    }
    // The controller receives the bar in y-up coordinates although the painter works in the
    // widget's y-down ones, so its drawing has to convert.
    m_controller->customDrawingForFunctionPaneSubViewContainerViewInRect(painter, rectForTopBarWithStyle(0));
}

// The plain look has no shadow and no cache. The negative offset moves the badge inwards here,
// where the title area spans the whole bar.
void FunctionPaneSubViewContainerView::drawCondensedLook(QPainter* painter)
{
    drawBackgroundInRect(painter, toWidgetRect(rectForContentWithStyle(1)));
    const QRectF yUpT = rectForTopBarWithStyle(1);
    if (m_controller->showHeaderTab()) {
        DrawingAdditions::fillRectWithGradientBaseColor(painter, toWidgetRect(yUpT), baseColor(), 0.3f, true, false, true);
        drawTitleBadgeAndCloseButton(painter, QRectF(yUpT.x(), yUpT.y() + 3, yUpT.width(), 14), -5, 10);
    }
    m_controller->customDrawingForFunctionPaneSubViewContainerViewInRect(painter, yUpT);
}

// A is the title area in y-up coordinates, b moves the badge relative to its right edge, and g is
// the gap the title must keep from the badge. A is a copy and shrinks as badge and button claim
// room.
void FunctionPaneSubViewContainerView::drawTitleBadgeAndCloseButton(QPainter* painter, QRectF A, double b, double g)
{
    const bool front = isFrontmost();
    const QColor base = baseColor();
    const QString name = m_controller->instanceSubViewDisplayName();
    const QFont titleFont = boldSystemFont(11);
    const int w = int(QFontMetricsF(titleFont).horizontalAdvance(name));
    const QString number = formattedDisplayNumberString();
    if (!number.isNull()) {
        const QFont badgeFont = boldSystemFont(9);
        const double bw = std::round(QFontMetricsF(badgeFont).horizontalAdvance(number) + 10);
        const QRectF badge = toWidgetRect(QRectF(A.x() + A.width() - bw + b, A.y() + 2, bw, 11));
        QPainterPath pill;
        pill.addRoundedRect(badge, 6, 6);
        painter->save();
        painter->fillPath(pill.translated(0, 1.5), QColor::fromRgbF(1, 1, 1, 0.8f));
        QLinearGradient gradient(badge.topLeft(), badge.bottomLeft());
        gradient.setColorAt(0, withAlpha(blended(base, Qt::black, 0.45), 0.6));
        gradient.setColorAt(1, withAlpha(blended(base, Qt::black, 0.2), 0.5));
        painter->fillPath(pill, gradient);
        painter->restore();
        StringAdditions::drawWithEmbossEffectInRect(painter, number, badge, badgeFont, front ? 0.8f : 0.4f);
        // Treats the title as centred in A. With A from 78 to 322 and a badge 25 wide, g = 4 sets
        // the limit at 293. A title 100 wide ends at 250 and fits; one 200 wide would end at 300,
        // so A loses 29 and is 215 wide.
        if (A.x() + A.width() / 2 + w / 2 > A.x() + A.width() - bw - g)
            A.setWidth(A.width() - (bw + 4));
    }
    // Beyond the conditions mouseDown sets for closing, the button appears only under the pointer,
    // in the active window and while nothing is being moved.
    const bool closeShown = front && classCanClose() && paneShowsSubViewsPopUp() && m_mouseInTopBar && windowIsMain()
        && !m_isMoving;
    if (closeShown) {
        const QRectF close = rectForCloseButtonWithStyle(paneStyle());
        // If the button comes within 4 of the title, the left edge of A moves to the button's
        // right edge. QRectF::setX keeps the right edge, so A gets narrower: in the tabbed look
        // the button ends 37 from the tab's left and A begins at 28, so it loses 9.
        if (close.x() + close.width() + 4 > A.x() + A.width() / 2 - w / 2) {
            const double d = std::trunc(close.x() + close.width() - A.x());
            A.setX(A.x() + d);
        }
        StringAdditions::drawWithEmbossEffectInRect(painter, name, toWidgetRect(A), titleFont, front ? 0.9f : 0.4f);
        const QIcon icon = AppImages::iconNamed(QStringLiteral("PaneSubViewCloseButton.png"));
        // If the image cannot be loaded, the title is still drawn and just the icon is left out.
        if (!icon.isNull())
            icon.paint(painter, toWidgetRect(close).toAlignedRect());
        return;
    }
    StringAdditions::drawWithEmbossEffectInRect(painter, name, toWidgetRect(A), titleFont, front ? 0.9f : 0.4f);
}
