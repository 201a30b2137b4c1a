#include "charts/BaseDiagramObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramObjectsContainer.h"

#include "VTCGContextCreationHelper.h"
#include "VTColorsHelper.h"

#include "layers/LayerAction.h"

#include <QPainter>

BaseDiagramObject::BaseDiagramObject() = default;

BaseDiagramObject::~BaseDiagramObject()
{
    if (m_usedLayer) {
        m_usedLayer->setDelegate(nullptr);
        m_usedLayer->setDiagramObject(nullptr);
        m_usedLayer->removeFromSuperlayer();
    }
}

QString BaseDiagramObject::diagramClassName() const
{
    return QStringLiteral("BaseDiagramObject");
}

void BaseDiagramObject::setHostObjectsContainer(DiagramObjectsContainer* container)
{
    m_hostObjectsContainer = container;
    if (container && shouldRegisterAsDelegateInContainer())
        container->addDelegate(this);
}

void BaseDiagramObject::objectPropertiesDidChange()
{
    if (m_hostObjectsContainer)
        m_hostObjectsContainer->objectDidChange(this);
}

void BaseDiagramObject::setZPosition(float z)
{
    if (m_zPosition == z)
        return;
    willChangeValueForKey(QStringLiteral("zPosition"));
    m_zPosition = z;
    didChangeValueForKey(QStringLiteral("zPosition"));
    objectPropertiesDidChange();
}

// ---- Layer ----

BaseDiagramObjectLayer* BaseDiagramObject::layerForZoomFactor(float zoom)
{
    bool created = false;
    if (!m_usedLayer) {
        m_usedLayer = createLayerRepresentation();
        m_usedLayer->setDelegate(this);
        created = true;
    }
    updateLayerForZoomFactor(zoom, created);
    return m_usedLayer.get();
}

QRectF BaseDiagramObject::boundsForZoomFactor(float zoom) const
{
    const QRectF b = bounds();
    return QRectF(b.x() * zoom, b.y() * zoom, b.width() * zoom, b.height() * zoom);
}

std::shared_ptr<BaseDiagramObjectLayer> BaseDiagramObject::createLayerRepresentation()
{
    return std::make_shared<BaseDiagramObjectLayer>(this);
}

void BaseDiagramObject::updateLayerForZoomFactor(float, bool)
{
    if (m_usedLayer && m_usedLayer->zPosition() != qreal(m_zPosition))
        m_usedLayer->setZPosition(m_zPosition);
}

void BaseDiagramObject::redisplayLayerIfVisible()
{
    if (m_layerCurrentlyHasContents) {
        m_layerCurrentlyHasContents = false;
        displayLayer();
    }
}

void BaseDiagramObject::displayLayer()
{
    if (m_usedLayer && needsDrawCallForLayer() && !m_layerCurrentlyHasContents)
        m_usedLayer->setNeedsDisplay();
    m_layerCurrentlyHasContents = true;
}

void BaseDiagramObject::discardLayerContents()
{
    if (m_layerCurrentlyHasContents) {
        if (m_usedLayer)
            m_usedLayer->setContents(QImage());
        m_layerCurrentlyHasContents = false;
    }
}

std::shared_ptr<LayerAction> BaseDiagramObject::actionForLayer(Layer*, const QString&)
{
    // Chart layers follow their objects at once; the view animates zoom and scrolling itself.
    return LayerAction::null();
}

// ---- Drawing ----

void BaseDiagramObject::drawLayer(Layer* layer, QPainter* context)
{
    if (!needsDrawCallForLayer())
        return;
    const auto* objectLayer = dynamic_cast<BaseDiagramObjectLayer*>(layer);
    const float zoom = objectLayer ? objectLayer->usedZoomFactor() : 1.0f;
    VTCGContextCreationHelper::beginPlattformContextWithCGContext(context);
    context->save();
    context->scale(zoom, zoom);
    drawObjectWithMode(0, zoom, context);
    context->restore();
    VTCGContextCreationHelper::endPlattformContextWithCGContext(context);
}

void BaseDiagramObject::drawObjectWithMode(int mode, float zoom, QPainter* context)
{
    const QSizeF size = contentSize();
    // Content coordinates grow downward from the upper left corner; the incoming space grows upward.
    const QTransform flip(1, 0, 0, -1, 0, size.height());
    const QTransform saved = context->worldTransform();
    context->setWorldTransform(flip, true);
    drawContentWithMode(mode, zoom, context);
    context->setWorldTransform(saved);
}

void BaseDiagramObject::drawContentWithMode(int, float, QPainter*) {}

bool BaseDiagramObject::needsDrawCallForLayer() const
{
    return false;
}

QTransform BaseDiagramObject::affineTransformForViewDrawing() const
{
    return {};
}

QRectF BaseDiagramObject::bounds() const
{
    return {};
}

QSizeF BaseDiagramObject::contentSize() const
{
    return {};
}

void BaseDiagramObject::configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource*) {}

QVariantMap BaseDiagramObject::defaultDiagramObjectConfigurationForKey(const QString&)
{
    return {};
}

bool BaseDiagramObject::isObjectForEqualComparisonInfo(const DiagramComparisonInfo&) const
{
    return false;
}

bool BaseDiagramObject::shouldRegisterAsDelegateInContainer() const
{
    return false;
}

void BaseDiagramObject::willBeRemovedFromContainer()
{
    if (m_usedLayer)
        m_usedLayer->removeFromSuperlayer();
    if (shouldRegisterAsDelegateInContainer() && m_hostObjectsContainer)
        m_hostObjectsContainer->removeDelegate(this);
}

void BaseDiagramObject::moveObjectByDelta(const QPointF&) {}

// ---- Editing ----

void BaseDiagramObject::editMouseEntered()
{
    if (!m_usedLayer)
        return;
    m_usedLayer->setShadowColor(VTColorsHelper::createCGColorRefWithRed(0.25f, 0.25f, 0.25f, 1.0f));
    m_usedLayer->setShadowOpacity(1.0);
    m_usedLayer->setShadowRadius(2.0);
    m_usedLayer->setShadowOffset(QSizeF(0, 0));
}

void BaseDiagramObject::editMouseExited()
{
    if (!m_usedLayer)
        return;
    m_usedLayer->setShadowColor(QColor());
    m_usedLayer->setShadowOpacity(0.0);
    m_usedLayer->setShadowRadius(0.0);
}

QPointF BaseDiagramObject::editPositionOfHandleAtIndex(int) const
{
    return {0, 0};
}

bool BaseDiagramObject::editIsHandleAtIndexEnabled(int) const
{
    return true;
}

// ---- Observers ----

int BaseDiagramObject::addPropertyObserver(PropertyObserver observer)
{
    const int identifier = m_nextObserverIdentifier++;
    m_observers.append({identifier, std::move(observer)});
    return identifier;
}

void BaseDiagramObject::removePropertyObserver(int identifier)
{
    m_observers.removeIf([identifier](const auto& entry) { return entry.first == identifier; });
}

void BaseDiagramObject::willChangeValueForKey(const QString& key)
{
    if (m_observers.isEmpty())
        return;
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer(this, key, ChangePhase::Will);
}

void BaseDiagramObject::didChangeValueForKey(const QString& key)
{
    if (m_observers.isEmpty())
        return;
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer(this, key, ChangePhase::Did);
}

void BaseDiagramObject::comparisonInfoWillChange()
{
    m_infoBeforeChange = comparisonInfo();
}

void BaseDiagramObject::comparisonInfoDidChange()
{
    if (m_hostObjectsContainer)
        m_hostObjectsContainer->objectComparisonInfoDidChange(this, m_infoBeforeChange);
}
