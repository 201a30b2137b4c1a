#pragma once

#include "chartpanes/DiagramViewDelegateProtocol.h"
#include "chartpanes/DiagramViewGeometry.h"

#include "panes/BaseCALayerView.h"

#include "charts/DiagramObjectsContainerDelegateProtocol.h"
#include "foundation/Error.h"

#include <QPointer>
#include <QRectF>
#include <QScrollBar>

#include <memory>
#include <optional>

class BaseDiagramObject;
class BaseDiagramObjectLayer;
class DiagramObjectsContainer;
class ErrorBadgeLayer;
class QNativeGestureEvent;


// Shows one chart document as a layer tree: one layer per chart object under a container layer whose
// sublayer transform scrolls the chart. Keeps a zoom factor, the visible rectangle and the scroll area
// (both in zoomed space, y up), draws its two scrollers beside itself (siblings in the superview, so a
// shown scroller narrows the view by 11 points), pans by dragging the background and by the wheel,
// zooms with Ctrl + wheel, the pinch gesture and on request, fits the chart, and shows one popup and
// one error badge.
//
// Only object layers that meet the visible rectangle hold contents; a pan moves the container's
// transform and draws only the layers that come into view.
class DiagramView : public BaseCALayerView, public DiagramObjectsContainerDelegateProtocol
{
    Q_OBJECT
public:
    explicit DiagramView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);
    ~DiagramView() override;

    [[nodiscard]] DiagramObjectsContainer* objectsContainer() const { return m_objectsContainer.get(); }
    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& sharedObjectsContainer() const { return m_objectsContainer; }
    virtual void setObjectsContainer(const std::shared_ptr<DiagramObjectsContainer>& container);

    [[nodiscard]] DiagramViewDelegateProtocol* delegate() const { return m_delegate; }
    void setDelegate(DiagramViewDelegateProtocol* delegate) { m_delegate = delegate; }

    [[nodiscard]] float zoomFactor() const { return m_zoomFactor; }
    // Not clamped; a factor that is not above 0 (or not finite) is refused, since the next zoom divides by it.
    virtual void setZoomFactor(float zoom, bool animated);
    // Mode 10 fits the width; it never goes below `leastReadableZoomFactor()` (within the maximum), so the
    // height scrolls instead of squeezing the chart.
    virtual void setZoomFactorToFitWithMaxZoomFactor(float maximum, float andMinZoomFactor, int andMode);
    // The smallest zoom at which the chart's text stays readable; 0: any.
    [[nodiscard]] virtual float leastReadableZoomFactor() const { return 0.0f; }
    [[nodiscard]] QPointF centerOfCurrentViewRectInObjectSpace() const;

    void updateContainerTransformAnimated(bool animated);
    void updateViewFrameSize();
    [[nodiscard]] virtual QRectF smallestScrollAreaRect() const;
    // Null: all objects.
    void rebuildLayersForObjects(const QList<BaseDiagramObject*>* objects, bool andDisplayVisibleLayers);
    void updateScrollerVisibilityAndPositionsWithVerticalVisible(bool vertical, bool andHorizontalVisibile);

    [[nodiscard]] QRectF boundsOfObjects() const { return m_boundsOfObjects; }
    [[nodiscard]] QRectF currentScrollArea() const { return m_currentScrollArea; }
    [[nodiscard]] QRectF currentViewRect() const { return m_currentViewRect; }
    void setCurrentViewRect(const QRectF& rect) { m_currentViewRect = rect; }
    [[nodiscard]] bool currentViewIsLocked() const { return m_currentViewIsLocked; }
    void setCurrentViewIsLocked(bool locked) { m_currentViewIsLocked = locked; }
    [[nodiscard]] Layer* objectsContainerLayer() const { return m_objectsContainerLayer.get(); }

    [[nodiscard]] QScrollBar* verticalScroller() const { return m_verticalScroller.data(); }
    [[nodiscard]] QScrollBar* horizontalScroller() const { return m_horizontalScroller.data(); }
    [[nodiscard]] const DiagramViewGeometry::ScrollerState& verticalScrollerState() const { return m_verticalState; }
    [[nodiscard]] const DiagramViewGeometry::ScrollerState& horizontalScrollerState() const { return m_horizontalState; }
    [[nodiscard]] bool isVerticalScrollerShown() const { return m_verticalShown; }
    [[nodiscard]] bool isHorizontalScrollerShown() const { return m_horizontalShown; }
    // A press on a scroller part (what the scrollers' actions do).
    void horizontalScrollerChanged(DiagramViewGeometry::ScrollerPart part, double knobValue = 0);
    void verticalScrollerChanged(DiagramViewGeometry::ScrollerPart part, double knobValue = 0);

    // Popups: a BubbleLayer pointing at the object; other layers are logged and not shown.
    void presentPopup(const std::shared_ptr<Layer>& popup, BaseDiagramObject* onDiagramObject);
    void removeCurrentPopup();
    [[nodiscard]] Layer* currentPopup() const { return m_currentPopup.get(); }

    void presentErrorBadgeWithError(const std::optional<Error>& error);
    void removeErrorBadge();
    [[nodiscard]] ErrorBadgeLayer* errorBadgeLayer() const { return m_errorBadgeLayer.get(); }

    // The chart object whose layer lies under a point of the view (y up); null when none.
    [[nodiscard]] BaseDiagramObject* diagramObjectAtPoint(const QPointF& point) const;

    // Container delegate.
    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override;
    void objectWillBeDeleted(BaseDiagramObject* object) override;

    // Event handlers, each answering whether it took the event. Points are in the view (y up).
    virtual bool mouseDownInDiagramObject(const QPointF& point, BaseDiagramObject* object);
    virtual bool mouseEnteredInDiagramObject(BaseDiagramObject* object);
    virtual bool mouseExitedInDiagramObject(BaseDiagramObject* object);
    virtual bool mouseDownWithoutObjectHit(const QPointF& point);
    // dx, dy as pointer events count them (dy downward).
    virtual bool mouseDraggedWithoutObjectHit(double dx, double dy);
    // The wheel in points (dy upward, as the wheel reports turning away from the user) and the
    // pinch's magnification.
    void scrollWheel(double deltaX, double deltaY, bool withCommandKey);
    void magnify(double magnification);

protected:
    void mouseDownWithoutResponderHit(const QPointF& point) override;
    void mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF& delta) override;
    void mouseUpWithoutResponderHit(const QPointF& point) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    void viewDidMoveToSuperview();
    void viewFrameDidChange();
    void updateHoveredObject(const QPointF& viewPoint);

    std::shared_ptr<DiagramObjectsContainer> m_objectsContainer;
    std::shared_ptr<Layer> m_objectsContainerLayer;
    DiagramViewDelegateProtocol* m_delegate = nullptr; // not owned
    QRectF m_boundsOfObjects;
    QRectF m_currentScrollArea;
    QRectF m_currentViewRect;
    bool m_currentViewIsLocked = false;
    float m_zoomFactor = 1.0f;

private:
    void createScrollers();
    void applyScrollerState(QScrollBar* scroller, const DiagramViewGeometry::ScrollerState& state);
    void scrollerActionTriggered(QScrollBar* scroller, int action);
    // The view's frame in its superview with the shown scrollers' room taken off.
    void followSuperviewSize();

    QPointer<QScrollBar> m_verticalScroller;
    QPointer<QScrollBar> m_horizontalScroller;
    QPointer<QWidget> m_observedSuperview;
    DiagramViewGeometry::ScrollerState m_verticalState;
    DiagramViewGeometry::ScrollerState m_horizontalState;
    bool m_verticalShown = false;
    bool m_horizontalShown = false;
    bool m_viewFrameDidChangeSuspended = false;
    std::shared_ptr<Layer> m_currentPopup;
    std::shared_ptr<ErrorBadgeLayer> m_errorBadgeLayer;
    BaseDiagramObject* m_hoveredObject = nullptr; // the layer's object under the pointer; not owned
    bool m_pressOnObject = false;
};
