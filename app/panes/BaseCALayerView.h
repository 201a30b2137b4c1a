#pragma once

#include "charts/CALayerResponder.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class KeyframeAnimation;
class QInputEvent;
class QMouseEvent;

// A widget that hosts a layer tree and routes the mouse to the responders under the pointer.
// The root layer always has the widget's bounds. Points given to handlers and hooks are in view
// coordinates: y grows upward from the bottom left. Drag deltas count downward like pointer events.
class BaseCALayerView : public QWidget
{
    Q_OBJECT
public:
    using ResponderList = std::vector<std::shared_ptr<CALayerResponder>>;

    explicit BaseCALayerView(QWidget* parent = nullptr);
    ~BaseCALayerView() override;

    Layer* rootLayer() const { return m_rootLayer.get(); }
    std::shared_ptr<Layer> sharedRootLayer() const { return m_rootLayer; }

    // The event being dispatched; null outside dispatch.
    QInputEvent* currentEvent() const { return m_currentEvent; }
    QMouseEvent* currentMouseEvent() const;
    bool mouseDraggedAfterDown() const { return m_mouseDraggedAfterDown; }
    const ResponderList& currentlyHoveredLayers() const { return m_currentlyHoveredLayers; }
    CALayerResponder* currentlyMouseDownLayer() const { return m_currentlyMouseDownLayer.get(); }

    // Hit testing, points in the window's coordinates (y down, as Qt gives them). No list when the
    // point lies outside the view.
    std::optional<ResponderList> responderAndSuperResondersAtPoint(const QPointF& windowPoint) const;
    CALayerResponder* responderAtPoint(const QPointF& windowPoint) const;
    QPointF pointInViewFromWindow(const QPointF& windowPoint) const;

    // The hover update; no event (or one that leaves) empties the hover list.
    void innerMouseMoved(QInputEvent* event);

    // Grows a layer from almost nothing with an overshoot; a new animation on every call.
    static std::shared_ptr<KeyframeAnimation> popUpAnimation();

protected:
    // Hooks for subclasses; the defaults do nothing and decline.
    virtual bool mouseDownInLayer(const QPointF& point, CALayerResponder* layer);
    virtual bool mouseUpInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged);
    // `layer` may be null when no layer took the press.
    virtual bool mouseDoubleClickInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged);
    virtual void mouseEnteredInLayer(CALayerResponder* layer);
    virtual void mouseExitedInLayer(CALayerResponder* layer);
    virtual void mouseDownWithoutResponderHit(const QPointF& point);
    virtual void mouseUpWithoutResponderHit(const QPointF& point);
    virtual void mouseDraggedInLayer(CALayerResponder* layer, const QPointF& point, const QPointF& delta);
    virtual void mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF& delta);

    // After an animation tick that moved layers of this view; repaints the whole view unless overridden.
    virtual void animationFrameChanged() { update(); }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    void release(QMouseEvent* event);
    void drag(QMouseEvent* event);
    void applyContentsScale(Layer* layer, qreal scale);
    void updateOwnBackground();
    static QPointF windowPoint(const QMouseEvent* event);

    std::shared_ptr<Layer> m_rootLayer;
    ResponderList m_currentlyHoveredLayers;
    std::shared_ptr<CALayerResponder> m_currentlyMouseDownLayer;
    bool m_mouseDraggedAfterDown = false;
    QInputEvent* m_currentEvent = nullptr;
    int m_pressClickCount = 1;
    QPointF m_lastDragPosition;
    qreal m_scaleApplied = 0;
    quint64 m_scaleEpoch = 0;
    // The colour under the layers when the view paints its own background; invalid otherwise.
    QColor m_ownBackground;
    bool m_changedInTick = false;
};
