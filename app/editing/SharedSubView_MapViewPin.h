#pragma once

#include "charts/CALayerResponder.h"
#include "layers/LayerDelegate.h"

#include "foundation/NotificationCenter.h"

#include <QPointF>
#include <QPointer>

#include <memory>

class Coordinate;
class Place;
class SharedSubView_MapView;

// The marker of one place on the map: a pin standing on the place's coordinate and a small shadow
// under its tip, both in the map layer. Follows the coordinate, hides while the place has no usable
// coordinate, drops in when first shown, and glows and grows while hovered.
class SharedSubView_MapViewPin : public LayerDelegate
{
public:
    SharedSubView_MapViewPin(Place* place, SharedSubView_MapView* mapView);
    ~SharedSubView_MapViewPin() override;
    SharedSubView_MapViewPin(const SharedSubView_MapViewPin&) = delete;
    SharedSubView_MapViewPin& operator=(const SharedSubView_MapViewPin&) = delete;

    void update();
    void removeAllLayers();
    void setCurrentlyHovered(bool hovered);

    [[nodiscard]] bool hidden() const;
    [[nodiscard]] QPointF position() const;
    [[nodiscard]] Place* place() const { return m_place; }
    [[nodiscard]] CALayerResponder* pinLayer() const { return m_pinLayer.get(); }
    [[nodiscard]] CALayerResponder* shadowLayer() const { return m_shadowLayer.get(); }
    [[nodiscard]] bool currentlyHovered() const { return m_currentlyHovered; }

    // A latitude or longitude of exactly 0 counts as no coordinate.
    [[nodiscard]] static bool isUsableCoordinate(const Coordinate* coordinate);

    void drawLayer(Layer* layer, QPainter* painter) override;
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;

private:
    void observeCoordinate();
    void scheduleUpdate();

    Place* m_place;
    Coordinate* m_coordinate = nullptr;
    SharedSubView_MapView* m_mapView;
    bool m_currentlyHovered = false;
    std::shared_ptr<CALayerResponder> m_pinLayer;
    std::shared_ptr<CALayerResponder> m_shadowLayer;
    ObserverToken m_placeToken;
    ObserverToken m_latitudeToken;
    ObserverToken m_longitudeToken;
    // A coordinate edit changes several stored parts one after the other; the pin follows once, after
    // the last of them, not through every half-written state.
    bool m_updatePending = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
