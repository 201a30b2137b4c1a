/*
 * Keeps one place's pin and its shadow on the map in step with the place's coordinate. Observers
 * on the place and on its coordinate call scheduleUpdate(), which gathers changes into one later
 * update(). That method creates, moves or drops the two layers and then has the map view refit
 * itself and check its help text. The pin is also the delegate of both layers: it draws their
 * pictures and supplies the falling animation. The map view must outlive the pin, which holds it
 * as a plain pointer.
 */
#include "editing/SharedSubView_MapViewPin.h"

#include "editing/EditingSupport.h"
#include "editing/SharedSubView_MapView.h"

#include "panes/AppImages.h"

#include "layers/Animation.h"
#include "layers/MediaTimingFunction.h"
#include "model/Coordinate.h"
#include "model/Place.h"

#include <QMetaObject>
#include <QPainter>

namespace {

const QString kPinImage = QStringLiteral("SharedSubView_MapPin.png");
const QString kShadowImage = QStringLiteral("SharedSubView_MapPinShadow.png");

QTransform scaleTransform(qreal s)
{
    return QTransform::fromScale(s, s);
}

} // namespace

SharedSubView_MapViewPin::SharedSubView_MapViewPin(Place* place, SharedSubView_MapView* mapView)
    : m_place(place), m_mapView(mapView)
{
    if (m_place) {
        m_placeToken = m_place->observeValueForKey(QStringLiteral("coordinate"), [this](ManagedObject*, const QString&) {
            // The place may now have another coordinate object, so the watch on latitude and
            // longitude has to move to that one.
            observeCoordinate();
            scheduleUpdate();
        });
    }
    // Comes before update(), which reads the m_coordinate found here.
    observeCoordinate();
    update();
}

SharedSubView_MapViewPin::~SharedSubView_MapViewPin()
{
    // The layers are shared and may be held elsewhere after this, so they are taken off the map
    // and lose their delegate pointer to this pin.
    removeAllLayers();
    if (m_pinLayer)
        m_pinLayer->setDelegate(nullptr);
    if (m_shadowLayer)
        m_shadowLayer->setDelegate(nullptr);
}

void SharedSubView_MapViewPin::observeCoordinate()
{
    // The old tokens go first; otherwise a coordinate that no longer belongs to the place would
    // still trigger updates, even when there is no new one.
    m_latitudeToken = {};
    m_longitudeToken = {};
    m_coordinate = m_place ? m_place->coordinate() : nullptr;
    if (!m_coordinate)
        return;
    auto changed = [this](ManagedObject*, const QString&) { scheduleUpdate(); };
    m_latitudeToken = m_coordinate->observeValueForKey(QStringLiteral("latitude"), changed);
    m_longitudeToken = m_coordinate->observeValueForKey(QStringLiteral("longitude"), changed);
}

// Setting latitude and longitude one after the other gives a single update, run from the event
// loop when both values are in place.
void SharedSubView_MapViewPin::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    // The pin can be destroyed before the queued call runs, for instance when showPlaces()
    // rebuilds the pins. The weak pointer expires with the pin, and the call then touches nothing
    // of it.
    std::weak_ptr<int> life = m_life;
    QMetaObject::invokeMethod(
        m_mapView,
        [this, life] {
            if (life.expired())
                return;
            // Cleared before update(), so a change that arrives during the update queues another
            // one.
            m_updatePending = false;
            update();
        },
        Qt::QueuedConnection);
}

bool SharedSubView_MapViewPin::isUsableCoordinate(const Coordinate* coordinate)
{
    return coordinate && coordinate->latitude() != 0.0 && coordinate->longitude() != 0.0;
}

// A pin is hidden when it has no layer or when its layer is not on the map; the map view leaves
// hidden pins out when it fits the view.
bool SharedSubView_MapViewPin::hidden() const
{
    return !m_pinLayer || !m_pinLayer->superlayer();
}

QPointF SharedSubView_MapViewPin::position() const
{
    return m_pinLayer ? m_pinLayer->position() : QPointF();
}

// Either both layers exist or neither does. Without a usable coordinate they are released, and a
// later usable one builds them again. Both ways end by telling the map view, since the set of
// visible pins or their positions may have changed.
void SharedSubView_MapViewPin::update()
{
    // A deleted place or coordinate is no coordinate.
    if (m_coordinate && (!EditingSupport::isLiveRecord(m_place) || m_coordinate->isDeleted() || !m_coordinate->managedObjectContext()))
        m_coordinate = nullptr;
    if (!isUsableCoordinate(m_coordinate)) {
        if (m_pinLayer) {
            removeAllLayers();
            m_pinLayer->setDelegate(nullptr);
            m_shadowLayer->setDelegate(nullptr);
            m_pinLayer.reset();
            m_shadowLayer.reset();
        }
    } else {
        const QPointF p = m_mapView->pointOnTiledLayerForCoordinate(m_coordinate);
        if (!m_pinLayer) {
            m_pinLayer = std::make_shared<CALayerResponder>();
            m_pinLayer->setBounds(QRectF(0, 0, 100, 145));
            // The anchor is the spot of the picture that sits on the place: 50 from the left and
            // 23.2 from the bottom of 100 by 145. Scaling happens around it, so the pin keeps
            // pointing at the place when it grows on hover.
            m_pinLayer->setAnchorPoint(QPointF(0.5, 0.16));
            // At 0.25 the pin covers 25 by 36.25 map units.
            m_pinLayer->setTransform(scaleTransform(0.25));
            m_pinLayer->setOpacity(1.0);
            m_pinLayer->setZPosition(10);
            m_pinLayer->setDelegate(this);
            m_pinLayer->setName(QStringLiteral("pin"));
            m_shadowLayer = std::make_shared<CALayerResponder>();
            m_shadowLayer->setBounds(QRectF(0, 0, 40, 40));
            m_shadowLayer->setTransform(scaleTransform(0.25));
            m_shadowLayer->setOpacity(1.0);
            // Below the pin layers' 10, so a shadow never covers a neighbouring pin.
            m_shadowLayer->setZPosition(0);
            m_shadowLayer->setDelegate(this);
            m_shadowLayer->setName(QStringLiteral("pinShadow"));
            m_pinLayer->setNeedsDisplay();
            m_shadowLayer->setNeedsDisplay();
        }
        // Set before the layer joins the map, because actionForLayer() takes the layer's position
        // as the end of the fall.
        m_pinLayer->setPosition(p);
        m_shadowLayer->setPosition(QPointF(p.x(), p.y() + 0.75));
        Layer* map = m_mapView->mapTiledLayer();
        // Layers already on the map are only moved; adding them again could replay the fall.
        if (m_pinLayer->superlayer() != map) {
            map->addSublayer(m_pinLayer);
            map->addSublayer(m_shadowLayer);
        }
    }
    m_mapView->updateViewToShowAllPlaces();
    m_mapView->updatePlacesText();
}

// Takes the layers off the map but keeps them, so hidden() is true afterwards and a later update()
// can add the same layers again.
void SharedSubView_MapViewPin::removeAllLayers()
{
    if (m_pinLayer)
        m_pinLayer->removeFromSuperlayer();
    if (m_shadowLayer)
        m_shadowLayer->removeFromSuperlayer();
}

void SharedSubView_MapViewPin::setCurrentlyHovered(bool hovered)
{
    // Repeated calls with the same state stop here. The hovered pin grows from 25 by 36.25 to 40
    // by 58 map units and gets a reddish glow.
    if (hovered == m_currentlyHovered)
        return;
    m_currentlyHovered = hovered;
    if (!m_pinLayer)
        return;
    if (hovered) {
        m_pinLayer->setShadowColor(QColor::fromRgbF(1.0f, 0.75f, 0.75f, 1.0f));
        m_pinLayer->setShadowOffset(QSizeF(0, 0));
        m_pinLayer->setShadowOpacity(1.0);
        m_pinLayer->setShadowRadius(24);
        m_pinLayer->setTransform(scaleTransform(0.4));
    } else {
        m_pinLayer->setShadowColor(QColor());
        m_pinLayer->setShadowOpacity(0);
        m_pinLayer->setShadowRadius(0);
        m_pinLayer->setTransform(scaleTransform(0.25));
    }
}

void SharedSubView_MapViewPin::drawLayer(Layer* layer, QPainter* painter)
{
    // Both layers share this delegate, so the layer decides which picture is drawn.
    const QString name = layer == m_pinLayer.get() ? kPinImage : kShadowImage;
    const QRectF bounds = layer->bounds();
    const QIcon icon = AppImages::iconNamed(name);
    if (icon.isNull())
        return;
    // With a device ratio of 2 and a contents scale of 1, the pin's picture is requested for 200
    // by 290 pixels. The ratio never falls below 1.
    const qreal ratio = std::max<qreal>(1.0, AppImages::devicePixelRatio(painter) * layer->contentsScale());
    const QPixmap pixmap = icon.pixmap(bounds.size().toSize(), ratio);
    painter->save();
    painter->setTransform(Layer::uprightTransform(bounds), true);
    // Replaces what the layer held instead of blending with it, so transparent parts of the
    // picture stay transparent on a redraw.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawPixmap(QRectF(0, 0, bounds.width(), bounds.height()), pixmap, QRectF(pixmap.rect()));
    painter->restore();
}

std::shared_ptr<LayerAction> SharedSubView_MapViewPin::actionForLayer(Layer* layer, const QString& key)
{
    // Only the pin's appearance is animated here; the shadow and all other keys get no action from
    // this delegate.
    if (layer != m_pinLayer.get() || key != QLatin1String("onOrderIn"))
        return nullptr;
    // The pin falls from 200 map units above its place and fades in.
    const QPointF p = layer->position();
    auto opacity = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    opacity->setFromValue(0.0);
    opacity->setToValue(1.0);
    opacity->setDuration(0.75);
    opacity->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
    auto position = BasicAnimation::animationWithKeyPath(QStringLiteral("position"));
    // A pin for y = 1920 starts at 2120, since the map's y grows upward.
    position->setFromValue(QPointF(p.x(), p.y() + 200));
    position->setToValue(p);
    position->setDuration(1.0);
    position->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
    auto group = AnimationGroup::animation();
    group->setAnimations({opacity, position});
    // The group lasts as long as the fall; the fade is over after 0.75, so the pin lands fully
    // opaque.
    group->setDuration(1.0);
    return group;
}
