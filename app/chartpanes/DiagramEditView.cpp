/*
 * Turns the chart view into an editor by adding selection handles, a rubber band and print pages
 * as layers around the chart. A press is sorted by what it hits: a handle, a chart object or the
 * background. For the last two, m_press carries that choice through the drag to the release.
 * Object and handle steps are bracketed by the willEdit and didEdit hooks, while a background drag
 * grows a band that selects on release. Handles and pages sit in the container layer at object
 * coordinates times m_zoomFactor, so both are laid out again after a zoom or a property change.
 */
#include "chartpanes/DiagramEditView.h"

#include "chartpanes/LayerTransaction.h"

#include "media/MediaEditingUtilities.h"
#include "panes/TextLayers.h"

#include "charts/BaseDiagramObject.h"
#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramObjectsContainer.h"
#include "foundation/NotificationCenter.h"
#include "layers/LayerAction.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The container's change batch for the length of a scope.
class ContainerChanges
{
public:
    // Opens the batch at once and closes it when the scope ends, so an early return cannot leave a
    // batch open. A null container makes both ends do nothing.
    explicit ContainerChanges(DiagramObjectsContainer* container) : m_container(container)
    {
        if (m_container)
            m_container->beginChanges();
    }
    ~ContainerChanges()
    {
        if (m_container)
            m_container->endChanges();
    }

private:
    DiagramObjectsContainer* m_container;
};

} // namespace

// ---- DiagramObjectEditHandleLayer ----

DiagramObjectEditHandleLayer::DiagramObjectEditHandleLayer(BaseDiagramObject* object) : m_diagramObject(object)
{
    setBounds(QRectF(0, 0, 20, 20));
    // The largest float keeps a handle above its sibling layers even after bringObjectsToFront has
    // raised an object's z position.
    setZPosition(std::numeric_limits<float>::max());
    setNeedsDisplay();
}

void DiagramObjectEditHandleLayer::drawInContext(QPainter* painter)
{
    // The handle is drawn y-down; flip once about the centre.
    painter->save();
    // Together with the scale this maps y to height - y: in a 20 point handle y = 5 lands at 15.
    // The centre stays at 10, so drawing at bounds().center() still hits the middle.
    painter->translate(0, bounds().height());
    painter->scale(1, -1);
    MediaEditingUtilities::drawHandleAtPoint(painter, bounds().center());
    painter->restore();
}

// ---- DiagramEditViewRectSelectionLayer ----

DiagramEditViewRectSelectionLayer::DiagramEditViewRectSelectionLayer() : m_redrawTimer(std::make_unique<QTimer>())
{
    setNeedsDisplayOnBoundsChange(true);
    setShadowOpacity(0.5);
    // One tick every 50 ms moves the dashes by one unit, about 20 units a second.
    m_redrawTimer->setInterval(50);
    // The lambda holds a bare pointer to this layer. That holds up because the layer owns the
    // timer, so the timer and its connection end no later than the layer does.
    QObject::connect(m_redrawTimer.get(), &QTimer::timeout, [this] { advancePhase(); });
    m_redrawTimer->start();
}

// Defined here because the header only forward-declares QTimer, and the unique_ptr needs the
// complete type to delete it.
DiagramEditViewRectSelectionLayer::~DiagramEditViewRectSelectionLayer() = default;

bool DiagramEditViewRectSelectionLayer::isTimerRunning() const
{
    return m_redrawTimer && m_redrawTimer->isActive();
}

void DiagramEditViewRectSelectionLayer::advancePhase()
{
    ++m_currentPhase;
    setNeedsDisplay();
}

// Ends the marching before the layer leaves its parent. The timer is destroyed too, so
// isTimerRunning answers false afterwards, and a second call skips the timer part.
void DiagramEditViewRectSelectionLayer::removeFromSuperlayerAndStop()
{
    if (m_redrawTimer)
        m_redrawTimer->stop();
    m_redrawTimer.reset();
    removeFromSuperlayer();
}

std::shared_ptr<LayerAction> DiagramEditViewRectSelectionLayer::actionForKey(const QString& key)
{
    // The contents are redrawn on every timer tick, so they get the null action in place of
    // whatever Layer would choose. Other keys keep the inherited behaviour.
    if (key == QLatin1String("contents"))
        return LayerAction::null();
    return Layer::actionForKey(key);
}

void DiagramEditViewRectSelectionLayer::drawInContext(QPainter* painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.75), 4);
    pen.setDashPattern({8.0 / 4, 3.0 / 4}); // Qt counts dashes in pen widths
    // The offset is counted in pen widths as well: phase 1 gives 0.25, which is one unit with the
    // pen of 4. The pattern of 8 + 3 units looks the same again after 11 phases.
    pen.setDashOffset(m_currentPhase / 4.0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen reaches 2 units to either side of its path, so an inset of 3 keeps the whole stroke
    // inside the bounds with 1 unit to spare.
    painter->drawRoundedRect(bounds().adjusted(3, 3, -3, -3), 8, 8);
    painter->restore();
}

// ---- DiagramEditViewPageLayer ----

DiagramEditViewPageLayer::DiagramEditViewPageLayer() : m_pageNumberTextLayer(AdvancedTextLayer::layer())
{
    setBounds(QRectF(0, 0, 200, 200));
    setZPosition(-1000);
    // A resize does not ask for a new drawing; the gradient already drawn is stretched to the new
    // bounds instead.
    setNeedsDisplayOnBoundsChange(false);
    setContentsGravity(ContentsGravity::Resize);
    setShadowColor(Qt::black);
    setShadowOffset(QSizeF(1.5, -1.5));
    setShadowOpacity(0.5);
    setShadowRadius(2);
    m_pageNumberTextLayer->setColor(QColor::fromRgbF(0, 0, 0, 0.2));
    m_pageNumberTextLayer->setAlignment(Qt::AlignLeft);
    m_pageNumberTextLayer->setTextShadowOpacity(0);
    m_pageNumberTextLayer->setFrame(QRectF(10, 10, 100, 30));
    addSublayer(m_pageNumberTextLayer);
    setNeedsDisplay();
}

// The label's text is the only store of the number. A page whose label was emptied by
// setPageNumber fails to parse and reports -1.
qint32 DiagramEditViewPageLayer::pageNumber() const
{
    bool ok = false;
    const qint32 n = m_pageNumberTextLayer->string().toInt(&ok);
    return ok ? n : -1;
}

void DiagramEditViewPageLayer::setPageNumber(qint32 number)
{
    // A negative number means no number: the text is emptied and the label hidden.
    if (number < 0) {
        m_pageNumberTextLayer->setString(QString());
        m_pageNumberTextLayer->setHidden(true);
        return;
    }
    m_pageNumberTextLayer->setString(QString::number(number));
    m_pageNumberTextLayer->setHidden(false);
}

void DiagramEditViewPageLayer::setPageFrame(const QRectF& frame)
{
    setFrame(frame);
    // The number's size follows the page height, a tenth of it, capped at 50. A page 300 high gets
    // 30, and one 842 high gets 50 rather than 84. Under a height of 10 the result is 0, so the
    // pixel size below is raised to 1, as Qt needs a positive one.
    m_fontSize = std::min(50, int(std::trunc(frame.height() / 10)));
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, m_fontSize));
    m_pageNumberTextLayer->setFont(font);
    m_pageNumberTextLayer->setMaximumLineHeight(0);
    const QFontMetricsF metrics(font);
    // The width is measured from the current text, so the page number has to be set before the
    // frame, as updatePages does.
    const QSizeF preferred(metrics.horizontalAdvance(m_pageNumberTextLayer->string()) + 4, metrics.height());
    m_pageNumberTextLayer->setFrame(QRectF(QPointF(m_fontSize / 6.0, 0), preferred));
    m_pageNumberTextLayer->setNeedsDisplay();
}

void DiagramEditViewPageLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    // 55 degrees, counter-clockwise from the x axis in y-up space.
    const double angle = 55.0 * M_PI / 180.0;
    const QPointF centre = b.center();
    // Half the length of the page's projection on the gradient direction, so that the end colours
    // fall on opposite corners. For 200 × 200 it is (0.574 · 200 + 0.819 · 200) / 2, about 139.
    const double reach = (std::abs(std::cos(angle)) * b.width() + std::abs(std::sin(angle)) * b.height()) / 2;
    const QPointF direction(std::cos(angle) * reach, std::sin(angle) * reach);
    QLinearGradient gradient(centre - direction, centre + direction);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor::fromRgbF(0.9, 0.9, 0.9));
    painter->fillRect(b, gradient);
}

// ---- DiagramEditView ----

DiagramEditView::DiagramEditView(const QRectF& frame, QWidget* parent) : DiagramView(frame, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    objectsContainerLayer()->setBackgroundColor(QColor::fromRgbF(0.4, 0.4, 0.4));
}

DiagramEditView::~DiagramEditView()
{
    // Covers a view destroyed in the middle of a rubber band drag: the band's timer is stopped and
    // the layer taken off first.
    if (m_selectionRectLayer)
        m_selectionRectLayer->removeFromSuperlayerAndStop();
}

void DiagramEditView::setEditStepHooks(EditStepHook willEdit, EditStepHook didEdit)
{
    m_willEdit = std::move(willEdit);
    m_didEdit = std::move(didEdit);
}

void DiagramEditView::setObjectsContainer(const std::shared_ptr<DiagramObjectsContainer>& container)
{
    // The old chart's selection and handles leave with it.
    {
        LayerTransaction off;
        for (const auto& handle : m_handleLayers)
            handle->removeFromSuperlayer();
        m_handleLayers.clear();
        m_selectedObjects.clear();
    }
    // The base class has to take the new container before the next lines, since pages and the
    // fitting zoom are worked out from it. The signal goes last, so listeners find the new chart
    // with an empty selection.
    DiagramView::setObjectsContainer(container);
    updatePages();
    setZoomFactorToFitWithMaxZoomFactor(1.0f, 0.02f, 0);
    Q_EMIT selectedObjectsChanged();
}

QRectF DiagramEditView::smallestScrollAreaRect() const
{
    if (!m_objectsContainer)
        return DiagramView::smallestScrollAreaRect();
    // Leaves 20 units around the pages: pages covering (0, 0, 600, 800) give (-20, -20, 640, 840).
    return m_objectsContainer->boundsForAllPages().adjusted(-20, -20, 20, 20);
}

void DiagramEditView::setZoomFactor(float zoom, bool animated)
{
    LayerTransaction transaction(animated);
    // The base call goes first because handles and pages are then placed with m_zoomFactor.
    DiagramView::setZoomFactor(zoom, animated);
    updateAllHandlesForNewZoomFactor();
    updatePages();
}

void DiagramEditView::objectsPropertiesDidChange(const DiagramObjectSet& objects)
{
    DiagramView::objectsPropertiesDidChange(objects);
    updateAllHandlesForNewZoomFactor();
    updatePages();
}

void DiagramEditView::objectHasBeenDeleted(BaseDiagramObject* object)
{
    // Deselecting calls a hook on the object, so this notification has to arrive while the object
    // is still alive.
    if (m_selectedObjects.contains(object))
        removeFromSelectedObjects(object);
    updateAllHandlesForNewZoomFactor();
    updatePages();
    updateContainerTransformAnimated(true);
}

void DiagramEditView::printInfoDidChange()
{
    updatePages();
    setZoomFactorToFitWithMaxZoomFactor(1.0f, 0.02f, 0);
}

// ---- Selection ----

void DiagramEditView::appendSelected(BaseDiagramObject* object)
{
    // The step shared by single and bulk selection: it sends no signal and does not look for
    // duplicates, which leaves both to the callers.
    m_selectedObjects.append(object);
    object->editObjectHasBeenSelected();
    addHandlesForDiagramObject(object);
}

void DiagramEditView::addToSelectedObjects(BaseDiagramObject* object)
{
    if (!object || m_selectedObjects.contains(object))
        return;
    appendSelected(object);
    Q_EMIT selectedObjectsChanged();
}

void DiagramEditView::removeFromSelectedObjects(BaseDiagramObject* object)
{
    if (!m_selectedObjects.contains(object))
        return;
    // The object's hook runs while it is still in the selection; the signal follows once the list
    // and the handles agree again.
    object->editObjectHasBeenDeselected();
    m_selectedObjects.removeOne(object);
    removeHandlesForDiagramObject(object);
    Q_EMIT selectedObjectsChanged();
}

void DiagramEditView::flushSelectedObjects()
{
    // Each pass removes one object through the normal path, so three selected objects give three
    // signals, and an empty selection gives none.
    while (!m_selectedObjects.isEmpty())
        removeFromSelectedObjects(m_selectedObjects.last());
}

void DiagramEditView::setSelectedObjects(const QList<BaseDiagramObject*>& objects)
{
    m_selectedObjects.clear();
    for (BaseDiagramObject* object : objects)
        if (object)
            appendSelected(object);
    Q_EMIT selectedObjectsChanged();
}

// ---- Handles ----

void DiagramEditView::addHandlesForDiagramObject(BaseDiagramObject* object)
{
    LayerTransaction off;
    for (int i = 0; i < object->editHandlesCount(); ++i) {
        if (!object->editIsHandleAtIndexEnabled(i))
            continue;
        auto handle = std::make_shared<DiagramObjectEditHandleLayer>(object);
        // The index is the object's own numbering, not the position among visible handles. With
        // handle 1 of 0 to 2 disabled, the layers carry 0 and 2. It must be set before the handle
        // is positioned, because the position is looked up by it.
        handle->setIndex(i);
        objectsContainerLayer()->addSublayer(handle);
        m_handleLayers.push_back(handle);
        setHandlePositionForHandle(handle.get());
    }
}

void DiagramEditView::removeHandlesForDiagramObject(BaseDiagramObject* object)
{
    LayerTransaction off;
    // The test also does the work: a matching handle is taken off its parent layer just before the
    // vector drops it.
    std::erase_if(m_handleLayers, [object](const std::shared_ptr<DiagramObjectEditHandleLayer>& handle) {
        if (handle->diagramObject() != object)
            return false;
        handle->removeFromSuperlayer();
        return true;
    });
}

void DiagramEditView::setHandlePositionForHandle(DiagramObjectEditHandleLayer* handle)
{
    const QPointF p = handle->diagramObject()->editPositionOfHandleAtIndex(handle->index());
    // The object answers in unscaled chart coordinates: a handle at (100, 40) sits at (50, 20) at
    // zoom 0.5.
    handle->setPosition(QPointF(p.x() * m_zoomFactor, p.y() * m_zoomFactor));
}

void DiagramEditView::updateAllHandlesForNewZoomFactor()
{
    LayerTransaction off;
    for (const auto& handle : m_handleLayers)
        setHandlePositionForHandle(handle.get());
}

// ---- Pages ----

void DiagramEditView::updatePages()
{
    // Reuses the page layers that exist, adds missing ones and drops the surplus from the end.
    // Without a container the count is 0 and the loop at the bottom removes every page.
    const qint32 n = m_objectsContainer ? m_objectsContainer->requiredPagesCount() : 0;
    LayerTransaction off;
    for (qint32 i = 0; i < n; ++i) {
        std::shared_ptr<DiagramEditViewPageLayer> page;
        if (std::size_t(i) < m_pagesLayer.size()) {
            page = m_pagesLayer[std::size_t(i)];
        } else {
            page = std::make_shared<DiagramEditViewPageLayer>();
            m_pagesLayer.push_back(page);
            objectsContainerLayer()->addSublayer(page);
        }
        // A single page shows no number; several are numbered from 1.
        page->setPageNumber(n > 1 ? i + 1 : -1);
        const QRectF r = m_objectsContainer->rectOfPageAtIndex(i);
        const QRectF scaled(r.x() * m_zoomFactor, r.y() * m_zoomFactor, r.width() * m_zoomFactor, r.height() * m_zoomFactor);
        // An unchanged frame skips building the font and measuring the label again.
        if (page->frame() != scaled)
            page->setPageFrame(scaled);
    }
    while (m_pagesLayer.size() > std::size_t(std::max(0, n))) {
        m_pagesLayer.back()->removeFromSuperlayer();
        m_pagesLayer.pop_back();
    }
}

// ---- Object functions ----

void DiagramEditView::bringObjectsToFront(const QList<BaseDiagramObject*>& objects)
{
    if (!m_objectsContainer || objects.isEmpty())
        return;
    // The start value doubles as the mark for nothing found. If all objects are in the list there
    // is nothing to rise above, and the call ends without a change.
    float top = -10000.0f;
    for (const auto& object : m_objectsContainer->objects())
        if (!objects.contains(object.get()) && object->zPosition() > top)
            top = object->zPosition();
    if (top == -10000.0f)
        return;
    float low = 10000.0f;
    for (BaseDiagramObject* object : objects)
        if (object->zPosition() < low)
            low = object->zPosition();
    if (low == 10000.0f)
        return;
    // One shift for all keeps the order within the group. With the highest other object at 5 and
    // the group at 1 and 3, the shift is 5, giving 6 and 8.
    const float shift = top - low + 1.0f;
    for (BaseDiagramObject* object : objects)
        object->setZPosition(object->zPosition() + shift);
}

void DiagramEditView::sendObjectsToBack(const QList<BaseDiagramObject*>& objects)
{
    if (!m_objectsContainer || objects.isEmpty())
        return;
    float bottom = 10000.0f;
    for (const auto& object : m_objectsContainer->objects())
        if (!objects.contains(object.get()) && object->zPosition() < bottom)
            bottom = object->zPosition();
    if (bottom == 10000.0f)
        return;
    float high = -10000.0f;
    for (BaseDiagramObject* object : objects)
        if (object->zPosition() > high)
            high = object->zPosition();
    if (high == -10000.0f)
        return;
    // The mirror of bringing to front: the group's highest ends 1 below the lowest other object.
    // With that one at 2 and the group at 4 and 7, the shift is -6, giving -2 and 1.
    const float shift = bottom - high - 1.0f;
    for (BaseDiagramObject* object : objects)
        object->setZPosition(object->zPosition() + shift);
}

void DiagramEditView::deleteDiagramObjects(const QList<BaseDiagramObject*>& objects)
{
    if (!m_objectsContainer)
        return;
    // A copy: the selection shrinks while objects go.
    const QList<BaseDiagramObject*> doomed = objects;
    for (BaseDiagramObject* object : doomed)
        if (m_objectsContainer->containsObject(object))
            m_objectsContainer->removeDiagramObject(object);
}

void DiagramEditView::deleteSelection()
{
    deleteDiagramObjects(m_selectedObjects);
}

void DiagramEditView::selectAll()
{
    // Runs the deselect hook of each old object and takes down its handles before the new
    // selection is built.
    flushSelectedObjects();
    QList<BaseDiagramObject*> all;
    if (m_objectsContainer)
        for (const auto& object : m_objectsContainer->objects())
            all.append(object.get());
    setSelectedObjects(all);
}

void DiagramEditView::changeFont()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("fontDidChange"), this);
}

// ---- Mouse ----

bool DiagramEditView::shiftHeld() const
{
    // The event carries the modifiers from the moment of the click, so it is preferred to the
    // current keyboard state, which serves when no mouse event is being handled.
    if (QMouseEvent* event = currentMouseEvent())
        return event->modifiers() & Qt::ShiftModifier;
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

QPointF DiagramEditView::objectSpace(const QPointF& viewPoint) const
{
    // The chart sits in the container layer, shifted by the visible rectangle's origin.
    const QPointF inContainer(viewPoint.x() + std::round(m_currentViewRect.x()), viewPoint.y() + std::round(m_currentViewRect.y()));
    // With a view origin of (-10.4, 0) and zoom 0.5, the view point (110, 50) becomes (100, 50) in
    // the container and (200, 100) on the chart.
    return QPointF(inContainer.x() / m_zoomFactor, inContainer.y() / m_zoomFactor);
}

void DiagramEditView::mouseDownOnObject(BaseDiagramObject* object)
{
    const bool shift = shiftHeld();
    const bool selected = m_selectedObjects.contains(object);
    // A plain press on an unselected object replaces the selection, and shift toggles the object.
    // A plain press on a selected one falls to the last branch, where adding it again does
    // nothing, so a whole group can be dragged by any member.
    if (!selected && !shift) {
        flushSelectedObjects();
        addToSelectedObjects(object);
    } else if (selected && shift) {
        removeFromSelectedObjects(object);
    } else {
        addToSelectedObjects(object);
    }
    // The flag holds until the release, so willEdit and the begin hooks run once per step. A click
    // without movement counts as a step too.
    if (!m_beginDraggingCalled) {
        setCurrentViewIsLocked(true);
        m_beginDraggingCalled = true;
        // Called before the objects hear of the drag, so the hook sees the state the step starts
        // from.
        if (m_willEdit)
            m_willEdit();
        for (BaseDiagramObject* o : std::as_const(m_selectedObjects))
            o->editBeginDraggingAtPoint(m_mouseDownPoint);
    }
}

bool DiagramEditView::mouseDownInLayer(const QPointF& point, CALayerResponder* layer)
{
    setFocus(Qt::MouseFocusReason);
    m_mouseDownPoint = objectSpace(point);
    if (auto* handle = dynamic_cast<DiagramObjectEditHandleLayer*>(layer)) {
        m_press = Press::Handle;
        setCurrentViewIsLocked(true);
        if (m_willEdit)
            m_willEdit();
        handle->diagramObject()->editBeginDragginHandleAtIndex(handle->index(), m_mouseDownPoint);
    }
    return true;
}

void DiagramEditView::mouseDraggedInLayer(CALayerResponder* layer, const QPointF& point, const QPointF&)
{
    auto* handle = dynamic_cast<DiagramObjectEditHandleLayer*>(layer);
    if (!handle)
        return;
    LayerTransaction off;
    // All changes of one mouse move reach the container as one batch.
    ContainerChanges changes(m_objectsContainer.get());
    // The object gets the press point and the current point, not the distance since the last move,
    // so m_mouseDownPoint must stay fixed during the drag.
    handle->diagramObject()->editHandleDraggedWithIndex(handle->index(), m_mouseDownPoint, objectSpace(point));
}

bool DiagramEditView::mouseUpInLayer(const QPointF&, CALayerResponder* layer, bool, bool)
{
    if (auto* handle = dynamic_cast<DiagramObjectEditHandleLayer*>(layer)) {
        setCurrentViewIsLocked(false);
        // The object finishes its drag before didEdit runs, so the hook sees the final state.
        handle->diagramObject()->editEndDraggingHandle();
        if (m_didEdit)
            m_didEdit();
    }
    m_press = Press::None;
    updateContainerTransformAnimated(true);
    return true;
}

void DiagramEditView::mouseDownWithoutResponderHit(const QPointF& point)
{
    setFocus(Qt::MouseFocusReason);
    if (BaseDiagramObject* object = diagramObjectAtPoint(point)) {
        m_press = Press::Object;
        m_mouseDownPoint = objectSpace(point);
        mouseDownOnObject(object);
        return;
    }
    m_press = Press::Background;
    m_beginDraggingCalled = false;
    m_selectionRectStartPoint = point;
}

void DiagramEditView::mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF&)
{
    if (m_press == Press::Object) {
        LayerTransaction off;
        ContainerChanges changes(m_objectsContainer.get());
        const QPointF to = objectSpace(point);
        for (BaseDiagramObject* o : std::as_const(m_selectedObjects))
            o->editObjectDraggedFromPoint(m_mouseDownPoint, to);
        return;
    }
    if (m_press != Press::Background)
        return;
    // The band is created with the first movement, so a mere click on the background makes no
    // layer.
    if (!m_selectionRectLayer) {
        m_selectionRectLayer = std::make_shared<DiagramEditViewRectSelectionLayer>();
        rootLayer()->addSublayer(m_selectionRectLayer);
    }
    LayerTransaction off;
    const QPointF a = m_selectionRectStartPoint;
    // Taking the smaller coordinates and the absolute distances keeps the size positive in
    // whichever direction the user drags.
    m_selectionRectLayer->setFrame(QRectF(std::min(a.x(), point.x()), std::min(a.y(), point.y()), std::abs(a.x() - point.x()),
                                          std::abs(a.y() - point.y())));
}

void DiagramEditView::mouseUpWithoutResponderHit(const QPointF&)
{
    const Press press = m_press;
    // Reset before any hook is called; the rest works on the local copy.
    m_press = Press::None;
    if (press == Press::Object) {
        if (m_beginDraggingCalled) {
            setCurrentViewIsLocked(false);
            m_beginDraggingCalled = false;
            // Iterates over a copy, so a hook that changes the selection does not disturb the
            // loop.
            const QList<BaseDiagramObject*> moved = m_selectedObjects;
            for (BaseDiagramObject* o : moved)
                o->editEndDragging();
            if (m_didEdit)
                m_didEdit();
        }
        updateContainerTransformAnimated(true);
        return;
    }
    if (press != Press::Background)
        return;
    // Without shift the band replaces the selection; with shift it adds to it. A click on the
    // background without a band just clears.
    if (!shiftHeld())
        flushSelectedObjects();
    if (m_selectionRectLayer) {
        const QRectF band = m_selectionRectLayer->frame();
        if (m_objectsContainer) {
            const auto objects = m_objectsContainer->objects();
            for (const auto& object : objects) {
                // The layer the view shows (asking for one at another zoom would resize it).
                BaseDiagramObjectLayer* layer = object->usedLayer();
                if (!layer || !layer->superlayer())
                    continue;
                // The band is a child of the root layer, so the object's bounds are converted to
                // that space before comparing. Touching part of the object is enough to select it.
                const QRectF r = layer->convertRectToLayer(layer->bounds(), rootLayer());
                if (r.intersects(band))
                    addToSelectedObjects(object.get());
            }
        }
        m_selectionRectLayer->removeFromSuperlayerAndStop();
        m_selectionRectLayer.reset();
    }
}

bool DiagramEditView::mouseEnteredInDiagramObject(BaseDiagramObject* object)
{
    object->editMouseEntered();
    return true;
}

bool DiagramEditView::mouseExitedInDiagramObject(BaseDiagramObject* object)
{
    object->editMouseExited();
    return true;
}

void DiagramEditView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Select all is handled above in either case. Other keys go to the owner if it speaks the
    // editor's protocol; with no delegate or a plainer one the cast gives null and the base class
    // handles the key.
    if (auto* delegate = dynamic_cast<DiagramEditViewDelegateProtocol*>(m_delegate)) {
        delegate->handleKeyDownEvent(event);
        return;
    }
    DiagramView::keyPressEvent(event);
}
