/*
 * Shows a chart's objects as layers and turns input into changes of one shared rectangle,
 * m_currentViewRect, kept in zoomed space with y upward. Wheel, drag, scroller and zoom handlers
 * change that rectangle and then run updateContainerTransformAnimated, which sizes and clamps it,
 * derives the scroller states, refreshes the object layers and moves the container's transform.
 * Toggling a scroller resizes the view itself, so a suspend flag keeps the resulting resize and
 * move events from starting the update again. Clicks and hovers go the other way: a hit test finds
 * the chart object and the delegate is told.
 */
#include "chartpanes/DiagramView.h"

#include "chartpanes/LayerTransaction.h"

#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"

#include "charts/BaseDiagramObject.h"
#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "foundation/DisplayText.h"
#include "layers/Transaction.h"

#include <QDebug>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace DiagramViewGeometry;

namespace {

// Integer resolution of a scroller's value.
constexpr int kScrollerRange = 100000;

} // namespace

DiagramView::DiagramView(const QRectF& frame, QWidget* parent) : BaseCALayerView(parent)
{
    // A widget that is not yet shown gets its resize event later, so resizeEvent, which uses the
    // container layer, does not run before that layer is made below.
    setGeometry(frame.toRect());
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    LayerTransaction transaction(false);
    m_objectsContainerLayer = Layer::layer();
    m_objectsContainerLayer->setName(QStringLiteral("objectsContainerLayer"));
    m_objectsContainerLayer->setAnchorPoint(QPointF(0, 0));
    m_objectsContainerLayer->setFrame(QRectF(0, 0, width(), height()));
    m_objectsContainerLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    rootLayer()->addSublayer(m_objectsContainerLayer);
    // The parent was set inside the base constructor, where virtual calls do not yet reach this
    // class, so changeEvent cannot have reported it and the set-up is run by hand.
    if (parent)
        viewDidMoveToSuperview();
}

// The scrollers are children of the superview, not of this view, so they would outlive it if they
// were not deleted here. The QPointers are null when the superview has already destroyed them, and
// deleting null does nothing. The chart container is shared and may live on, so this view must
// take itself off its delegates.
DiagramView::~DiagramView()
{
    if (m_observedSuperview)
        m_observedSuperview->removeEventFilter(this);
    delete m_verticalScroller.data();
    delete m_horizontalScroller.data();
    m_currentPopup.reset();
    m_errorBadgeLayer.reset();
    if (m_objectsContainer)
        m_objectsContainer->removeDelegate(this);
}

// ---- Container ----

void DiagramView::setObjectsContainer(const std::shared_ptr<DiagramObjectsContainer>& container)
{
    // Setting the same container again changes nothing: no layers are rebuilt and the popup stays
    // open.
    if (container == m_objectsContainer)
        return;
    LayerTransaction transaction(false);
    // The raw pointer refers to an object of the old container, which may die with it. The
    // delegate gets no exit call for that object.
    m_hoveredObject = nullptr;
    if (m_objectsContainer) {
        // Stops change reports from the old chart before its layers are taken out. Just the layers
        // that hang under this view's container layer are removed, so a layer placed elsewhere
        // keeps its place.
        m_objectsContainer->removeDelegate(this);
        // The old chart's layers leave with it.
        for (const auto& object : m_objectsContainer->objects())
            if (BaseDiagramObjectLayer* layer = object->usedLayer(); layer && layer->superlayer() == m_objectsContainerLayer.get())
                layer->removeFromSuperlayer();
    }
    m_objectsContainer = container;
    if (m_objectsContainer)
        m_objectsContainer->addDelegate(this);
    // The set is not read by the handler, so an empty one is enough to measure the new chart and
    // lay it out. With a null container the bounds become an empty rectangle.
    objectsPropertiesDidChange(DiagramObjectSet());
}

// Measures the whole chart again whatever set is passed, because one moved object can shrink or
// grow the overall bounds.
void DiagramView::objectsPropertiesDidChange(const DiagramObjectSet&)
{
    m_boundsOfObjects = m_objectsContainer ? m_objectsContainer->boundsForAllObjects() : QRectF();
    updateContainerTransformAnimated(true);
}

// ---- Geometry ----

QRectF DiagramView::smallestScrollAreaRect() const
{
    return smallestScrollArea(m_boundsOfObjects);
}

// The strip for a scroller is taken off the view rectangle whether or not the scroller shows. With
// a strip of 11, a view 500 wide without a vertical scroller gives 500 − 11 = 489; once the
// scroller shows, the view itself is 489 wide and the rectangle is still 489. Showing one scroller
// therefore never changes the space that decides about the other, and the two cannot toggle each
// other back and forth.
void DiagramView::updateViewFrameSize()
{
    m_currentViewRect.setWidth(m_verticalShown ? width() : width() - kScrollerWidth);
    m_currentViewRect.setHeight(m_horizontalShown ? height() : height() - kScrollerWidth);
    const QRectF s = smallestScrollAreaRect();
    const double z = m_zoomFactor;
    // The chart's area is scaled about the origin: (−50, 0, 400, 300) at zoom 2 becomes (−100, 0,
    // 800, 600).
    m_currentScrollArea = QRectF(s.x() * z, s.y() * z, s.width() * z, s.height() * z);
}

// The common last step after a change of zoom, position, size or chart. The order matters: the
// rectangle gets its size before it is clamped, and the scroller states and the transform are
// taken from the clamped result. An open popup is closed first, since it points at a spot that is
// about to move.
void DiagramView::updateContainerTransformAnimated(bool animated)
{
    removeCurrentPopup();
    updateViewFrameSize();
    // While locked, the rectangle keeps the position it was given, even outside the scroll area;
    // its size has still been refreshed above.
    if (!m_currentViewIsLocked)
        m_currentViewRect = clampedOrCentredViewRect(m_currentViewRect, m_currentScrollArea);
    m_horizontalState = DiagramViewGeometry::horizontalScroller(m_currentViewRect, m_currentScrollArea);
    m_verticalState = DiagramViewGeometry::verticalScroller(m_currentViewRect, m_currentScrollArea);
    applyScrollerState(m_horizontalScroller, m_horizontalState);
    applyScrollerState(m_verticalScroller, m_verticalState);
    rebuildLayersForObjects(nullptr, true);
    // A scroller shows when the area is larger than the view rectangle in its direction; an exact
    // fit needs none.
    updateScrollerVisibilityAndPositionsWithVerticalVisible(m_currentViewRect.height() < m_currentScrollArea.height(),
                                                            m_currentViewRect.width() < m_currentScrollArea.width());
    LayerTransaction transaction(animated);
    QTransform t;
    // The offset is rounded to whole points so that layers do not land between them. The rectangle
    // keeps its fractions, so several small pans still add up.
    t.translate(std::round(-m_currentViewRect.x()), std::round(-m_currentViewRect.y()));
    m_objectsContainerLayer->setSublayerTransform(t);
}

void DiagramView::rebuildLayersForObjects(const QList<BaseDiagramObject*>* objects, bool andDisplayVisibleLayers)
{
    if (!m_objectsContainer)
        return;
    // This copy gets back the strips that the view rectangle leaves out. Without a vertical
    // scroller the view really shows 500 points, not 489, and objects in the last 11 would
    // otherwise stay undrawn.
    QRectF visible = m_currentViewRect;
    if (!m_verticalShown)
        visible.setWidth(visible.width() + kScrollerWidth);
    if (!m_horizontalShown)
        visible.setHeight(visible.height() + kScrollerWidth);
    Layer* container = m_objectsContainerLayer.get();
    auto handle = [&](BaseDiagramObject* object) {
        BaseDiagramObjectLayer* layer = object->layerForZoomFactor(m_zoomFactor);
        // A layer without a superlayer is new to the tree and is added once; later passes find it
        // in place.
        if (!layer->superlayer())
            container->addSublayer(object->sharedLayer());
        if (andDisplayVisibleLayers) {
            if (object->boundsForZoomFactor(m_zoomFactor).intersects(visible))
                object->displayLayer();
            else
                object->discardLayerContents();
        }
    };
    if (objects) {
        for (BaseDiagramObject* object : *objects)
            handle(object);
    } else {
        for (const auto& object : m_objectsContainer->objects())
            handle(object.get());
    }
}

// Grows or shrinks the view's frame by one strip for each scroller that changes state, then places
// the scrollers along the new frame. A vertical scroller appearing on a 500 wide frame leaves the
// view 489 and takes x from 489 to 500. Scroller frames are in the superview's coordinates, like
// the view's own.
void DiagramView::updateScrollerVisibilityAndPositionsWithVerticalVisible(bool vertical, bool horizontal)
{
    // The earlier value is restored at the end, because followSuperviewSize calls this with the
    // flag already set.
    const bool suspendedBefore = m_viewFrameDidChangeSuspended;
    m_viewFrameDidChangeSuspended = true;
    QRect f = geometry();
    bool changed = false;
    const int w = int(kScrollerWidth);
    if (vertical && !m_verticalShown) {
        m_verticalShown = true;
        f.setWidth(f.width() - w);
        changed = true;
    } else if (!vertical && m_verticalShown) {
        m_verticalShown = false;
        f.setWidth(f.width() + w);
        changed = true;
    }
    // Qt's y grows downward: the horizontal scroller takes the strip below the view.
    if (horizontal && !m_horizontalShown) {
        m_horizontalShown = true;
        f.setHeight(f.height() - w);
        changed = true;
    } else if (!horizontal && m_horizontalShown) {
        m_horizontalShown = false;
        f.setHeight(f.height() + w);
        changed = true;
    }
    if (m_verticalScroller) {
        // Visibility is asked relative to the parent, so hiding the view hides its scroller too,
        // while a parent that is not shown yet does not count against it.
        m_verticalScroller->setVisible(m_verticalShown && isVisibleTo(parentWidget()));
        // Uses the new frame f, since the view itself is moved to it only further down.
        const QRect frame(f.x() + f.width(), f.y(), w, f.height());
        if (m_verticalShown && m_verticalScroller->geometry() != frame)
            m_verticalScroller->setGeometry(frame);
    }
    if (m_horizontalScroller) {
        m_horizontalScroller->setVisible(m_horizontalShown && isVisibleTo(parentWidget()));
        const QRect frame(f.x(), f.y() + f.height(), f.width(), w);
        if (m_horizontalShown && m_horizontalScroller->geometry() != frame)
            m_horizontalScroller->setGeometry(frame);
    }
    if (changed && f != geometry()) {
        setGeometry(f);
        // The view rect keeps its size: what a shown scroller took from the frame it had given up before.
        updateViewFrameSize();
    }
    m_viewFrameDidChangeSuspended = suspendedBefore;
}

// ---- Zoom ----

void DiagramView::setZoomFactor(float zoom, bool animated)
{
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    // Needs the old zoom as well as the new one, so it must run before m_zoomFactor is
    // overwritten.
    m_currentViewRect = viewRectZoomedAboutCentre(m_currentViewRect, m_zoomFactor, zoom);
    m_zoomFactor = zoom;
    {
        LayerTransaction transaction(animated);
        updateContainerTransformAnimated(true);
    }
    if (m_delegate)
        m_delegate->zoomFactorChanged();
}

void DiagramView::setZoomFactorToFitWithMaxZoomFactor(float maximum, float minimum, int mode)
{
    const QRectF s = smallestScrollAreaRect();
    if (mode == 0) {
        // The centre of the area at the current zoom, so that the zoom about the centre keeps it there.
        const QPointF c = s.center() * double(m_zoomFactor);
        // With the area's centre at (200, 100) and zoom 2, c is (400, 200), and a 300 by 200
        // rectangle moves to (250, 100). Setting the factor afterwards then keeps that centre in
        // the middle.
        m_currentViewRect.moveTopLeft(c - QPointF(m_currentViewRect.width() / 2.0, m_currentViewRect.height() / 2.0));
    }
    float factor = fitZoomFactor(m_currentViewRect.size(), s, mode, maximum, minimum);
    // Raises the fitted factor to the readable one, but not past the maximum: a fit of 0.2 with a
    // readable 0.5 gives 0.5 under a maximum of 1, and 0.4 under a maximum of 0.4.
    if (mode == 10)
        factor = std::max(factor, std::min(maximum, leastReadableZoomFactor()));
    setZoomFactor(factor, true);
}

QPointF DiagramView::centerOfCurrentViewRectInObjectSpace() const
{
    // Dividing by the zoom undoes the scaling; setZoomFactor keeps the divisor above 0.
    return m_currentViewRect.center() / double(m_zoomFactor);
}

// ---- Scrollers ----

void DiagramView::viewDidMoveToSuperview()
{
    QWidget* superview = parentWidget();
    if (m_observedSuperview && m_observedSuperview != superview)
        m_observedSuperview->removeEventFilter(this);
    if (!superview)
        return;
    m_observedSuperview = superview;
    superview->installEventFilter(this);
    createScrollers();
    // Qt hides a widget when it gets a new parent; the next visibility update shows the scroller
    // again if it is needed.
    if (m_verticalScroller && m_verticalScroller->parentWidget() != superview)
        m_verticalScroller->setParent(superview);
    if (m_horizontalScroller && m_horizontalScroller->parentWidget() != superview)
        m_horizontalScroller->setParent(superview);
}

void DiagramView::createScrollers()
{
    auto make = [this](Qt::Orientation orientation) {
        auto* scroller = new QScrollBar(orientation, parentWidget());
        scroller->setObjectName(orientation == Qt::Vertical ? QStringLiteral("verticalScroller") : QStringLiteral("horizontalScroller"));
        scroller->resize(orientation == Qt::Vertical ? QSize(int(kScrollerWidth), 100) : QSize(100, int(kScrollerWidth)));
        scroller->setRange(0, kScrollerRange);
        scroller->hide();
        // actionTriggered reports steps and knob moves but not setValue, so the values written by
        // applyScrollerState do not come back here as input.
        connect(scroller, &QAbstractSlider::actionTriggered, this,
                [this, scroller](int action) { scrollerActionTriggered(scroller, action); });
        return scroller;
    };
    if (!m_verticalScroller)
        m_verticalScroller = make(Qt::Vertical);
    if (!m_horizontalScroller)
        m_horizontalScroller = make(Qt::Horizontal);
}

// Qt draws a knob as pageStep / (range + pageStep) of the groove, so the page step is solved from
// the wanted proportion p as p / (1 − p) × range. For p = 0.25 that is about 33333, and 33333 /
// 133333 is 0.25 again. As p nears 1 the result grows without bound, hence the cap, which is also
// used for p of 1 or more and keeps the conversion to int in range.
void DiagramView::applyScrollerState(QScrollBar* scroller, const ScrollerState& state)
{
    if (!scroller)
        return;
    const QSignalBlocker blocker(scroller);
    scroller->setEnabled(state.enabled);
    const double p = state.knobProportion;
    const double page = p < 1.0 ? p / (1.0 - p) * kScrollerRange : double(std::numeric_limits<int>::max() / 4);
    scroller->setPageStep(int(std::min(page, double(std::numeric_limits<int>::max() / 4))));
    scroller->setSingleStep(std::max(1, int(kScrollerRange * 0.005 * m_zoomFactor)));
    scroller->setValue(int(std::lround(std::clamp(state.value, 0.0, 1.0) * kScrollerRange)));
}

// Qt emits the action after it has moved the slider position but before it takes that position
// over as the value. The handler can thus read where the knob was dragged and still replace the
// position with its own result.
void DiagramView::scrollerActionTriggered(QScrollBar* scroller, int action)
{
    ScrollerPart part = ScrollerPart::Knob;
    switch (action) {
    case QAbstractSlider::SliderPageStepSub:
        part = ScrollerPart::DecrementPage;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        part = ScrollerPart::IncrementPage;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        part = ScrollerPart::DecrementLine;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        part = ScrollerPart::IncrementLine;
        break;
    // Knob moves and jumps to either end stay with Knob and use the slider position directly;
    // 25000 of 100000 reads as 0.25.
    default:
        break;
    }
    const double knob = double(scroller->sliderPosition()) / kScrollerRange;
    if (scroller == m_horizontalScroller)
        horizontalScrollerChanged(part, knob);
    else
        verticalScrollerChanged(part, knob);
    // The slider shows what the update decided, not its own step.
    const ScrollerState& state = scroller == m_horizontalScroller ? m_horizontalState : m_verticalState;
    scroller->setSliderPosition(int(std::lround(std::clamp(state.value, 0.0, 1.0) * kScrollerRange)));
}

// A knob value is used as it is, while a line or page step is worked out from the last stored
// state, so knobValue is ignored for steps. The update that follows refreshes m_horizontalState,
// which scrollerActionTriggered then reads.
void DiagramView::horizontalScrollerChanged(ScrollerPart part, double knobValue)
{
    const double value = part == ScrollerPart::Knob
        ? knobValue
        : scrollerValueAfter(part, m_horizontalState.value, m_horizontalState.knobProportion, m_zoomFactor);
    m_currentViewRect = viewRectForHorizontalValue(m_currentViewRect, m_currentScrollArea, std::clamp(value, 0.0, 1.0));
    updateContainerTransformAnimated(false);
}

void DiagramView::verticalScrollerChanged(ScrollerPart part, double knobValue)
{
    const double value = part == ScrollerPart::Knob
        ? knobValue
        : scrollerValueAfter(part, m_verticalState.value, m_verticalState.knobProportion, m_zoomFactor);
    m_currentViewRect = viewRectForVerticalValue(m_currentViewRect, m_currentScrollArea, std::clamp(value, 0.0, 1.0));
    updateContainerTransformAnimated(false);
}

// Fills the superview except for the strips of the shown scrollers: 600 by 400 with just the
// vertical one gives 589 by 400. If the size changes, the resize event may run a full update first
// and toggle scrollers; the call below then uses the flags as they stand.
void DiagramView::followSuperviewSize()
{
    QWidget* superview = parentWidget();
    if (!superview)
        return;
    const int w = int(kScrollerWidth);
    setGeometry(0, 0, superview->width() - (m_verticalShown ? w : 0), superview->height() - (m_horizontalShown ? w : 0));
    // Scrollers follow the new frame even when the view's size did not change.
    const bool suspended = m_viewFrameDidChangeSuspended;
    m_viewFrameDidChangeSuspended = true;
    updateScrollerVisibilityAndPositionsWithVerticalVisible(m_verticalShown, m_horizontalShown);
    m_viewFrameDidChangeSuspended = suspended;
}

bool DiagramView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedSuperview && event->type() == QEvent::Resize)
        followSuperviewSize();
    // The event is only observed; the base class decides whether the superview still receives it.
    return BaseCALayerView::eventFilter(watched, event);
}

void DiagramView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToSuperview();
    BaseCALayerView::changeEvent(event);
}

void DiagramView::viewFrameDidChange()
{
    if (!m_viewFrameDidChangeSuspended)
        updateContainerTransformAnimated(false);
}

void DiagramView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    {
        LayerTransaction transaction(false);
        m_objectsContainerLayer->setFrame(QRectF(0, 0, width(), height()));
    }
    viewFrameDidChange();
}

// A move alone needs the update too, because the scrollers are siblings and do not travel with the
// view.
void DiagramView::moveEvent(QMoveEvent* event)
{
    BaseCALayerView::moveEvent(event);
    viewFrameDidChange();
}

// ---- Popups and badge ----

void DiagramView::presentPopup(const std::shared_ptr<Layer>& popup, BaseDiagramObject* onDiagramObject)
{
    removeCurrentPopup();
    m_currentPopup = popup;
    if (!popup || !onDiagramObject)
        return;
    BaseDiagramObjectLayer* objectLayer = onDiagramObject->layerForZoomFactor(m_zoomFactor);
    const QRectF spot = objectLayer->convertRectToLayer(objectLayer->bounds(), rootLayer());
    if (auto bubble = std::dynamic_pointer_cast<BubbleLayer>(popup)) {
        bubble->openAtPointInRect(spot, rootLayer(), rootLayer()->bounds());
    } else {
        qWarning().noquote() << QStringLiteral("Unkwown layer popup class in diagram: %1")
                                    .arg(QString::fromLatin1(typeid(*popup).name()));
    }
}

void DiagramView::removeCurrentPopup()
{
    if (!m_currentPopup)
        return;
    // The member is emptied before close runs, so a nested call returns at the check above. The
    // local pointer keeps the layer alive until the transaction is committed.
    const std::shared_ptr<Layer> popup = std::move(m_currentPopup);
    Transaction::begin();
    // Set explicitly so that the closing animates over one second even when the caller has its own
    // transaction open, as setObjectsContainer does.
    Transaction::setDisableActions(false);
    Transaction::setAnimationDuration(1.0);
    if (auto bubble = std::dynamic_pointer_cast<BubbleLayer>(popup))
        bubble->close();
    Transaction::commit();
}

// Replaces the badge, so at most one is held; an empty error just removes it. The call hands back
// a plain pointer, which is turned into a shared one to keep the badge, and a null result leaves
// none stored.
void DiagramView::presentErrorBadgeWithError(const std::optional<Error>& error)
{
    removeErrorBadge();
    if (!error)
        return;
    if (ErrorBadgeLayer* badge = ErrorBadgeLayer::showErrorBadgeWithString(error->localizedDescription(), rootLayer()))
        m_errorBadgeLayer = std::static_pointer_cast<ErrorBadgeLayer>(badge->shared_from_this());
}

void DiagramView::removeErrorBadge()
{
    if (m_errorBadgeLayer)
        m_errorBadgeLayer->removeFromSuperlayer();
    m_errorBadgeLayer.reset();
}

// ---- Events ----

BaseDiagramObject* DiagramView::diagramObjectAtPoint(const QPointF& point) const
{
    if (!m_objectsContainer)
        return nullptr;
    for (Layer* layer = rootLayer()->hitTest(point); layer; layer = layer->superlayer()) {
        if (auto* objectLayer = dynamic_cast<BaseDiagramObjectLayer*>(layer)) {
            BaseDiagramObject* object = objectLayer->diagramObject();
            return object && m_objectsContainer->containsObject(object) ? object : nullptr;
        }
    }
    return nullptr;
}

bool DiagramView::mouseDownInDiagramObject(const QPointF&, BaseDiagramObject* object)
{
    removeCurrentPopup();
    if (m_delegate)
        m_delegate->diagramObjectHasBeenClicked(object);
    // True marks the press as taken, so the drag that follows does not pan the chart.
    return true;
}

bool DiagramView::mouseEnteredInDiagramObject(BaseDiagramObject* object)
{
    if (m_delegate)
        m_delegate->mouseHasEnteredDiagramObject(object);
    return true;
}

bool DiagramView::mouseExitedInDiagramObject(BaseDiagramObject* object)
{
    if (m_delegate)
        m_delegate->mouseHasExitedDiagramObject(object);
    return true;
}

bool DiagramView::mouseDownWithoutObjectHit(const QPointF&)
{
    removeCurrentPopup();
    return true;
}

bool DiagramView::mouseDraggedWithoutObjectHit(double dx, double dy)
{
    // The rectangle moves against the pointer so that the chart follows it. Dragging 10 right and
    // 5 down takes an origin of (100, 50) to (90, 55); dy is added because it counts downward
    // while the rectangle's y grows upward. The update then clamps the result unless the view is
    // locked.
    m_currentViewRect.translate(-dx, dy);
    updateContainerTransformAnimated(false);
    return true;
}

// An object under the pointer gets the press first. If there is none, or an override declines by
// returning false, the press counts as one on the background and later drags pan.
void DiagramView::mouseDownWithoutResponderHit(const QPointF& point)
{
    setFocus(Qt::MouseFocusReason);
    m_pressOnObject = false;
    if (BaseDiagramObject* object = diagramObjectAtPoint(point)) {
        m_pressOnObject = mouseDownInDiagramObject(point, object);
        if (m_pressOnObject)
            return;
    }
    mouseDownWithoutObjectHit(point);
}

void DiagramView::mouseDraggedWithoutResponderHit(const QPointF&, const QPointF& delta)
{
    // A press taken by an object keeps its drag.
    if (!m_pressOnObject)
        mouseDraggedWithoutObjectHit(delta.x(), delta.y());
}

void DiagramView::mouseUpWithoutResponderHit(const QPointF&)
{
    m_pressOnObject = false;
}

// Acts just when the object under the pointer changes. The member is updated before the delegate
// is called, so a nested call compares with the new object. The old object's exit is reported
// before the new one's entry.
void DiagramView::updateHoveredObject(const QPointF& viewPoint)
{
    BaseDiagramObject* now = QRectF(0, 0, width(), height()).contains(viewPoint) ? diagramObjectAtPoint(viewPoint) : nullptr;
    if (now == m_hoveredObject)
        return;
    BaseDiagramObject* before = m_hoveredObject;
    m_hoveredObject = now;
    // The whole of what a box may shorten: name, relation and where a repeated person stands in full.
    QStringList tip;
    // The cast gives null for no object and for other kinds of object, which leaves the list empty
    // and clears the earlier tooltip text.
    if (const auto* box = dynamic_cast<const DiagramPersonObject*>(now)) {
        for (const QString& line : {box->fullName(), box->kinshipString(), box->referenceNote()})
            if (!line.isEmpty())
                tip.append(line);
    }
    setToolTip(DisplayText::toolTip(tip.join(u'\n')));
    if (before)
        mouseExitedInDiagramObject(before);
    if (now)
        mouseEnteredInDiagramObject(now);
}

void DiagramView::mouseMoveEvent(QMouseEvent* event)
{
    BaseCALayerView::mouseMoveEvent(event);
    // Hovering is frozen while the left button is down, so panning does not report objects sliding
    // under the pointer. Qt's y is measured from the top, so it is turned over: 30 from the top of
    // a 200 high view is 170.
    if (!(event->buttons() & Qt::LeftButton))
        updateHoveredObject(QPointF(event->position().x(), height() - event->position().y()));
}

void DiagramView::leaveEvent(QEvent* event)
{
    BaseCALayerView::leaveEvent(event);
    // A point outside the view finds no object, so the hovered one gets its exit call.
    updateHoveredObject(QPointF(-1, -1));
}

// With the command key the vertical delta changes the zoom by a hundredth per point: 5 points take
// 1.0 to 1.05. The limits apply when the delegate gives both; without them setZoomFactor still
// refuses a result of 0 or less.
void DiagramView::scrollWheel(double deltaX, double deltaY, bool withCommandKey)
{
    if (withCommandKey) {
        float z = m_zoomFactor + float(deltaY / 100.0);
        if (m_delegate) {
            const auto minimum = m_delegate->minimumZoomFactor();
            const auto maximum = m_delegate->maximumZoomFactor();
            if (minimum && maximum)
                z = clampZoom(z, *minimum, *maximum);
        }
        setZoomFactor(z, false);
        return;
    }
    m_currentViewRect = viewRectPannedByWheel(m_currentViewRect, m_currentScrollArea, deltaX, deltaY);
    updateContainerTransformAnimated(false);
}

// Half of the pinch's value is added to the zoom, so 0.2 takes 1.0 to 1.1. Limits are handled as
// for the wheel.
void DiagramView::magnify(double magnification)
{
    float z = m_zoomFactor + float(0.5 * magnification);
    if (m_delegate) {
        const auto minimum = m_delegate->minimumZoomFactor();
        const auto maximum = m_delegate->maximumZoomFactor();
        if (minimum && maximum)
            z = clampZoom(z, *minimum, *maximum);
    }
    setZoomFactor(z, false);
}

void DiagramView::wheelEvent(QWheelEvent* event)
{
    // Trackpads report points. A wheel notch (120 eighths of a degree) pans 20 points and, with Ctrl,
    // counts as 5 (a zoom step of 0.05). Positive y turns away from the user and shows what lies above.
    const bool command = event->modifiers() & Qt::ControlModifier;
    QPointF delta = event->pixelDelta();
    // Devices without pixel deltas report a null one, and the angle is used instead.
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / (command ? 24.0 : 6.0);
    // A plain wheel only turns one way: with Shift it scrolls sideways, as in other wide views.
    if (!command && (event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    scrollWheel(delta.x(), delta.y(), command);
    BaseCALayerView::wheelEvent(event);
}

// Without this the next hover change would hand a dead pointer to the delegate's exit call. The
// object is dropped silently, with no exit reported.
void DiagramView::objectWillBeDeleted(BaseDiagramObject* object)
{
    if (object == m_hoveredObject)
        m_hoveredObject = nullptr;
}

// Takes just the zoom gesture of a trackpad, whose value is the change since the last event; other
// native gestures go on to the base class.
bool DiagramView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            event->accept();
            return true;
        }
    }
    return BaseCALayerView::event(event);
}
