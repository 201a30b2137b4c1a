#pragma once

#include "panes/BaseCALayerView.h"

#include "layers/LayerDelegate.h"

#include <QList>
#include <QPointF>

#include <memory>
#include <vector>

class AdvancedTextLayer;
class BubbleLayer;
class ButtonLayer;
class Coordinate;
class Place;
class SharedSubView_Map;
class SharedSubView_MapViewPin;

// A flat world map (equirectangular, north up) with a pin for each place: zooms and pans with the
// mouse and two buttons, fits itself around the pins, shows the host's bubble for a clicked pin and a
// help text while no place can be pinned. Map units: 5120 by 2560 for 360 by 180 degrees.
class SharedSubView_MapView : public BaseCALayerView, public LayerDelegate
{
    Q_OBJECT
public:
    static constexpr double MapWidth = 5120.0;
    static constexpr double MapHeight = 2560.0;

    explicit SharedSubView_MapView(QWidget* parent = nullptr);
    ~SharedSubView_MapView() override;

    // The sub-view whose pane answers the bubble questions; none: pins without bubbles.
    void setMapSubViewFunctionPaneController(SharedSubView_Map* subView) { m_mapSubView = subView; }

    void showPlaces(const QList<Place*>& places);
    [[nodiscard]] QPointF pointOnTiledLayerForCoordinate(const Coordinate* coordinate) const;
    [[nodiscard]] static QPointF pointOnMapForLatitude(double latitude, double longitude);
    [[nodiscard]] Layer* mapTiledLayer() const { return m_mapTiledLayer.get(); }
    void updateTransform();
    void updateViewToShowAllPlaces();
    void updatePlacesText();

    void setFocusedPoint(const QPointF& point);
    [[nodiscard]] QPointF focusedPoint() const { return m_focusedPoint; }
    void setScale(float scale);
    [[nodiscard]] float scale() const { return m_scale; }
    [[nodiscard]] SharedSubView_MapViewPin* pinForLayer(const Layer* layer) const;
    [[nodiscard]] const std::vector<std::unique_ptr<SharedSubView_MapViewPin>>& placePins() const { return m_placePins; }
    [[nodiscard]] BubbleLayer* pinBubble() const { return m_pinBubble.get(); }
    [[nodiscard]] AdvancedTextLayer* noPlacesTextLayer() const { return m_noPlacesTextLayer.get(); }
    [[nodiscard]] ButtonLayer* zoomInButton() const { return m_zoomInButton.get(); }
    [[nodiscard]] ButtonLayer* zoomOutButton() const { return m_zoomOutButton.get(); }
    // The map picture level drawn now (0 the full picture; each further level half as wide).
    [[nodiscard]] int mapImageLevel() const { return m_mapImageLevel; }

    void zoomInButtonClicked();
    void zoomOutButtonClicked();
    // A scroll by `deltaY` lines (positive: up), as the wheel gives it.
    void scrollBy(double deltaY);
    // A drag by (dx, dy) points, dy counting downward.
    void dragBy(double dx, double dy);
    // A click at a pin (as the mouse would do it), or beside every pin with null.
    bool clickPin(SharedSubView_MapViewPin* pin);
    void closeBubble();

    // The map picture as one of four levels of detail (shared, made once).
    [[nodiscard]] static QImage mapImageForLevel(int level);

protected:
    bool mouseDownInLayer(const QPointF& point, CALayerResponder* layer) override;
    bool mouseUpInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged) override;
    void mouseEnteredInLayer(CALayerResponder* layer) override;
    void mouseExitedInLayer(CALayerResponder* layer) override;
    void mouseDownWithoutResponderHit(const QPointF& point) override;
    void mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF& delta) override;
    void mouseDraggedInLayer(CALayerResponder* layer, const QPointF& point, const QPointF& delta) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] bool hostGivesBubbles() const;
    void layOutFixedLayers();
    void chooseMapImageLevel(qreal devicePixelRatio);

    SharedSubView_Map* m_mapSubView = nullptr;
    std::shared_ptr<Layer> m_mapTiledLayer;
    std::shared_ptr<AdvancedTextLayer> m_noPlacesTextLayer;
    QPointF m_focusedPoint;
    float m_scale = 1.0f;
    std::vector<std::unique_ptr<SharedSubView_MapViewPin>> m_placePins;
    std::shared_ptr<BubbleLayer> m_pinBubble;
    std::shared_ptr<ButtonLayer> m_zoomInButton;
    std::shared_ptr<ButtonLayer> m_zoomOutButton;
    int m_mapImageLevel = -1;
    qreal m_devicePixelRatio = 1.0;
};
