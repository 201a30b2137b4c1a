#include "panes/BaseCALayerView.h"

#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"

#include <QMatrix4x4>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Sets the view's current event for the length of one dispatch.
class CurrentEventScope
{
public:
    CurrentEventScope(QInputEvent*& slot, QInputEvent* event) : m_slot(slot) { m_slot = event; }
    ~CurrentEventScope() { m_slot = nullptr; }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    QInputEvent*& m_slot;
};

bool contains(const BaseCALayerView::ResponderList& list, const CALayerResponder* layer)
{
    return std::any_of(list.begin(), list.end(), [layer](const auto& l) { return l.get() == layer; });
}

} // namespace

BaseCALayerView::BaseCALayerView(QWidget* parent)
    : QWidget(parent), m_rootLayer(Layer::layer())
{
    setMouseTracking(true);
    Transaction::begin();
    Transaction::setDisableActions(true);
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
    Transaction::commit();
    // A burst of changes asks for one paint; the paint happens on the next turn of the event loop.
    QPointer<BaseCALayerView> self(this);
    // A tick's changes are gathered and repainted once after it, and only in views whose layers moved:
    // a view standing still is not repainted because another one animates.
    m_rootLayer->setTreeChangedHandler([self] {
        if (!self)
            return;
        if (AnimationClock::isTicking())
            self->m_changedInTick = true;
        else
            self->update();
    });
    connect(AnimationClock::instance(), &AnimationClock::frame, this, [this] {
        if (!m_changedInTick)
            return;
        m_changedInTick = false;
        animationFrameChanged();
    });
}

BaseCALayerView::~BaseCALayerView()
{
    m_rootLayer->setTreeChangedHandler({});
}

QMouseEvent* BaseCALayerView::currentMouseEvent() const
{
    return dynamic_cast<QMouseEvent*>(m_currentEvent);
}

QPointF BaseCALayerView::pointInViewFromWindow(const QPointF& windowPoint) const
{
    const QPointF local = mapFrom(window(), windowPoint);
    return {local.x(), height() - local.y()};
}

QPointF BaseCALayerView::windowPoint(const QMouseEvent* event)
{
    return event->scenePosition();
}

std::optional<BaseCALayerView::ResponderList>
BaseCALayerView::responderAndSuperResondersAtPoint(const QPointF& windowPoint) const
{
    const QPointF point = pointInViewFromWindow(windowPoint);
    if (!QRectF(0, 0, width(), height()).contains(point))
        return std::nullopt;
    ResponderList list;
    for (Layer* layer = m_rootLayer->hitTest(point); layer; layer = layer->superlayer()) {
        if (auto* responder = dynamic_cast<CALayerResponder*>(layer))
            list.push_back(std::static_pointer_cast<CALayerResponder>(responder->shared_from_this()));
    }
    return list;
}

CALayerResponder* BaseCALayerView::responderAtPoint(const QPointF& windowPoint) const
{
    for (Layer* layer = m_rootLayer->hitTest(pointInViewFromWindow(windowPoint)); layer; layer = layer->superlayer()) {
        if (auto* responder = dynamic_cast<CALayerResponder*>(layer))
            return responder;
    }
    return nullptr;
}

void BaseCALayerView::innerMouseMoved(QInputEvent* event)
{
    ResponderList now;
    const bool active = window() && window()->isActiveWindow();
    if (event && active && event->type() != QEvent::Leave) {
        QPointF at;
        if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
            at = mouse->scenePosition();
        else if (auto* wheel = dynamic_cast<QWheelEvent*>(event))
            at = wheel->scenePosition();
        now = responderAndSuperResondersAtPoint(at).value_or(ResponderList{});
    }
    // The old list stays alive while its layers hear that the pointer left: a handler may drop them.
    const ResponderList before = m_currentlyHoveredLayers;
    m_currentlyHoveredLayers = now;
    for (const auto& layer : before) {
        if (!contains(now, layer.get())) {
            layer->mouseExited();
            mouseExitedInLayer(layer.get());
        }
    }
    for (const auto& layer : now) {
        if (!contains(before, layer.get())) {
            layer->mouseEntered();
            mouseEnteredInLayer(layer.get());
        }
    }
}

void BaseCALayerView::press(QMouseEvent* event, int clickCount)
{
    CurrentEventScope scope(m_currentEvent, event);
    m_mouseDraggedAfterDown = false;
    m_pressClickCount = clickCount;
    m_lastDragPosition = event->position();
    const QPointF point = pointInViewFromWindow(windowPoint(event));
    const ResponderList list = responderAndSuperResondersAtPoint(windowPoint(event)).value_or(ResponderList{});
    m_currentlyMouseDownLayer.reset();
    for (const auto& layer : list) {
        if (layer->mouseDown(point) || mouseDownInLayer(point, layer.get())) {
            m_currentlyMouseDownLayer = layer;
            return;
        }
    }
    mouseDownWithoutResponderHit(point);
}

void BaseCALayerView::drag(QMouseEvent* event)
{
    CurrentEventScope scope(m_currentEvent, event);
    m_mouseDraggedAfterDown = true;
    const QPointF point = pointInViewFromWindow(windowPoint(event));
    const QPointF delta = event->position() - m_lastDragPosition;
    m_lastDragPosition = event->position();
    if (const auto target = m_currentlyMouseDownLayer) {
        if (!target->mouseDragged(point, delta))
            mouseDraggedInLayer(target.get(), point, delta);
    } else {
        mouseDraggedWithoutResponderHit(point, delta);
    }
}

void BaseCALayerView::release(QMouseEvent* event)
{
    CurrentEventScope scope(m_currentEvent, event);
    const QPointF point = pointInViewFromWindow(windowPoint(event));
    const ResponderList list = responderAndSuperResondersAtPoint(windowPoint(event)).value_or(ResponderList{});
    // Held here so that a handler removing the press target from its tree cannot free it under us.
    const std::shared_ptr<CALayerResponder> target = m_currentlyMouseDownLayer;
    const bool inside = target && contains(list, target.get());
    const bool dragged = m_mouseDraggedAfterDown;

    bool handled = false;
    if (m_pressClickCount == 2) {
        handled = target && target->mouseDoubleClick(point, inside, dragged);
        if (!handled)
            handled = mouseDoubleClickInLayer(point, target.get(), inside, dragged);
    }
    if (!handled) {
        if (!target || !target->mouseUp(point, inside, dragged)) {
            if (!target || !mouseUpInLayer(point, target.get(), inside, dragged))
                mouseUpWithoutResponderHit(point);
        }
    }
    innerMouseMoved(event);
    m_currentlyMouseDownLayer.reset();
    m_mouseDraggedAfterDown = false;
    m_pressClickCount = 1;
}

void BaseCALayerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        press(event, 1);
    event->accept();
}

void BaseCALayerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's double-click event is the second press; its release takes the double-click road.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        press(event, 2);
    event->accept();
}

void BaseCALayerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        release(event);
    event->accept();
}

void BaseCALayerView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        drag(event);
    } else if (!(event->buttons() & Qt::RightButton)) {
        CurrentEventScope scope(m_currentEvent, event);
        innerMouseMoved(event);
    }
    event->accept();
}

void BaseCALayerView::leaveEvent(QEvent* event)
{
    innerMouseMoved(nullptr);
    QWidget::leaveEvent(event);
}

void BaseCALayerView::wheelEvent(QWheelEvent* event)
{
    CurrentEventScope scope(m_currentEvent, event);
    innerMouseMoved(event);
    event->accept();
}

bool BaseCALayerView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish)
        updateOwnBackground();
    return QWidget::event(event);
}

// A view that is a window, or fills its background, has a plain colour under its layers: painted
// with the layers, the kept pixels hold it, so that a frame is one copy rather than a fill and a
// blend. A subclass that declared itself opaque draws its own background and is left as it is.
void BaseCALayerView::updateOwnBackground()
{
    if (testAttribute(Qt::WA_OpaquePaintEvent) && !m_ownBackground.isValid())
        return;
    const QBrush brush = palette().brush(autoFillBackground() ? backgroundRole() : QPalette::Window);
    const bool own = (isWindow() || autoFillBackground()) && !testAttribute(Qt::WA_TranslucentBackground)
        && !testAttribute(Qt::WA_NoSystemBackground) && !testAttribute(Qt::WA_StyledBackground)
        && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
    m_ownBackground = own ? brush.color() : QColor();
    setAttribute(Qt::WA_OpaquePaintEvent, own);
}

void BaseCALayerView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        updateOwnBackground();
    // Hover runs only in the active window.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        innerMouseMoved(nullptr);
    QWidget::changeEvent(event);
}

void BaseCALayerView::resizeEvent(QResizeEvent* event)
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
    Transaction::commit();
    QWidget::resizeEvent(event);
}

void BaseCALayerView::applyContentsScale(Layer* layer, qreal scale)
{
    layer->setContentsScale(scale);
    for (const auto& sublayer : layer->sublayers())
        applyContentsScale(sublayer.get(), scale);
}

void BaseCALayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The layers see the repainted part as their visible area, so a small update draws little.
    painter.setClipRegion(event->region());
    // Drawn contents follow the pixels painted, also after a change of screen. Taken from the painter:
    // a view rendered into an image of another pixel ratio still reports its screen's.
    // Walked again only when the ratio changed or layers came or were rescaled since: a tree of
    // thousands of layers is not visited on every frame.
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (scale != m_scaleApplied || Layer::contentsScaleEpoch() != m_scaleEpoch) {
        applyContentsScale(m_rootLayer.get(), scale);
        m_scaleApplied = scale;
        m_scaleEpoch = Layer::contentsScaleEpoch();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(0, height());
    painter.scale(1, -1);
    if (m_ownBackground.isValid())
        m_rootLayer->renderPresentationInContext(&painter, m_ownBackground);
    else
        m_rootLayer->renderPresentationInContext(&painter);
}

std::shared_ptr<KeyframeAnimation> BaseCALayerView::popUpAnimation()
{
    auto animation = KeyframeAnimation::animationWithKeyPath(QStringLiteral("transform"));
    auto scale = [](qreal s) { return QVariant::fromValue(QTransform::fromScale(s, s)); };
    animation->setValues({scale(0.01), scale(1.15), scale(0.95), scale(1.0)});
    animation->setKeyTimes({0.0, 0.5, 0.8, 1.0});
    animation->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
    animation->setDuration(0.75);
    animation->setCalculationMode(QStringLiteral("linear"));
    return animation;
}

bool BaseCALayerView::mouseDownInLayer(const QPointF&, CALayerResponder*)
{
    return false;
}

bool BaseCALayerView::mouseUpInLayer(const QPointF&, CALayerResponder*, bool, bool)
{
    return false;
}

bool BaseCALayerView::mouseDoubleClickInLayer(const QPointF&, CALayerResponder*, bool, bool)
{
    return false;
}

void BaseCALayerView::mouseEnteredInLayer(CALayerResponder*) {}
void BaseCALayerView::mouseExitedInLayer(CALayerResponder*) {}
void BaseCALayerView::mouseDownWithoutResponderHit(const QPointF&) {}
void BaseCALayerView::mouseUpWithoutResponderHit(const QPointF&) {}
void BaseCALayerView::mouseDraggedInLayer(CALayerResponder*, const QPointF&, const QPointF&) {}
void BaseCALayerView::mouseDraggedWithoutResponderHit(const QPointF&, const QPointF&) {}
