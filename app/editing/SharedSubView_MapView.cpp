/*
 * Draws the map as one large layer and moves it by a scale and a focused point, which is the map
 * point at the centre of the view. Mouse, wheel, buttons and resizing change these two values and
 * end in updateTransform(), which limits them, sets the layer's transform and picks the picture
 * detail. Pins are sublayers of the map, so they travel with it. showPlaces() rebuilds the pins,
 * and they call back to refit the view and to switch the help text. While that text exists,
 * zooming and panning by hand and pin clicks are off.
 */
#include "editing/SharedSubView_MapView.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/SharedSubView_Map.h"
#include "editing/SharedSubView_MapViewPin.h"

#include "panes/AppImages.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/BubbleLayer.h"
#include "panes/ButtonLayer.h"
#include "panes/TextLayers.h"

#include "layers/Transaction.h"
#include "model/Coordinate.h"
#include "model/Place.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <mutex>

namespace {

// Levels run from 0 to 3, so the smallest picture is an eighth as wide as the full one.
constexpr int MapImageLevels = 4;

// A bubble's styled text, drawn from its document (never parsed from markup).
class DocumentTextLayer : public Layer
{
public:
    explicit DocumentTextLayer(std::unique_ptr<QTextDocument> document) : m_document(std::move(document))
    {
        // Width and margin have to be set before size() is read below, since the height of the
        // wrapped text depends on both. A text 33.2 high gets a layer 34 high.
        m_document->setTextWidth(250);
        m_document->setDocumentMargin(0);
        setBounds(QRectF(0, 0, 250, std::ceil(m_document->size().height())));
        setNeedsDisplay();
    }
    void drawInContext(QPainter* painter) override
    {
        painter->save();
        painter->setTransform(Layer::uprightTransform(bounds()), true);
        m_document->drawContents(painter);
        painter->restore();
    }
    [[nodiscard]] QString text() const { return m_document->toPlainText(); }

private:
    std::unique_ptr<QTextDocument> m_document;
};

std::shared_ptr<ButtonLayer> zoomButton(const QString& image)
{
    auto button = ButtonLayer::layer();
    const QIcon icon = AppImages::iconNamed(image);
    if (!icon.isNull())
        button->setImage(icon.pixmap(QSize(20, 20), 2.0).toImage());
    button->setActionRepeatIntervalWhenMouseDown(0.1f);
    button->setZPosition(100);
    button->setAutoresizingMask(Layer::MinXMargin | Layer::MaxYMargin);
    return button;
}

} // namespace

SharedSubView_MapView::SharedSubView_MapView(QWidget* parent) : BaseCALayerView(parent)
{
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(50, 50);
    Layer* root = rootLayer();
    root->setBackgroundColor(QColor::fromRgbF(0.1f, 0.1f, 0.1f));

    m_mapTiledLayer = Layer::layer();
    m_mapTiledLayer->setName(QStringLiteral("map"));
    // With anchor and position both at the origin, the layer's transform alone decides where a map
    // point lands; updateTransform() relies on that.
    m_mapTiledLayer->setAnchorPoint(QPointF(0, 0));
    m_mapTiledLayer->setPosition(QPointF(0, 0));
    m_mapTiledLayer->setBackgroundColor(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    m_mapTiledLayer->setBounds(QRectF(0, 0, MapWidth, MapHeight));
    // Each picture level is stretched over the same 5120 by 2560 bounds, so changing the level
    // never shifts a pin.
    m_mapTiledLayer->setContentsGravity(Layer::ContentsGravity::Resize);
    root->addSublayer(m_mapTiledLayer);

    m_zoomInButton = zoomButton(QStringLiteral("WhiteZoomInButton.png"));
    m_zoomInButton->setAction([this](ButtonLayer*) { zoomInButtonClicked(); });
    m_zoomOutButton = zoomButton(QStringLiteral("WhiteZoomOutButton.png"));
    m_zoomOutButton->setAction([this](ButtonLayer*) { zoomOutButtonClicked(); });
    root->addSublayer(m_zoomInButton);
    root->addSublayer(m_zoomOutButton);
    layOutFixedLayers();
    chooseMapImageLevel(devicePixelRatioF());
}

SharedSubView_MapView::~SharedSubView_MapView()
{
    // Bubble and pins go first, while the map layer that holds the pins' layers is still there.
    closeBubble();
    m_placePins.clear();
    m_mapTiledLayer->removeFromSuperlayer();
}

// Each level is made by halving the one before it. If the picture can't be loaded, every level
// stays a null image and loading is not tried again. A level out of range is clamped: -1 gives
// level 0 and 9 gives level 3.
QImage SharedSubView_MapView::mapImageForLevel(int level)
{
    static std::array<QImage, MapImageLevels> levels;
    static std::once_flag once;
    std::call_once(once, [] {
        const QImage full = LargeImageCoordinator::sharedLargeImageCoordinator().imageNamed(QStringLiteral("PhysicalMap.jpg"));
        if (full.isNull())
            return;
        levels[0] = full.convertToFormat(QImage::Format_RGB32);
        for (int i = 1; i < MapImageLevels; ++i)
            levels[i] = levels[i - 1].scaled(levels[i - 1].size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    return levels[std::clamp(level, 0, MapImageLevels - 1)];
}

void SharedSubView_MapView::chooseMapImageLevel(qreal devicePixelRatio)
{
    m_devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The smallest picture that still has a pixel for every device pixel the map covers now.
    const QImage full = mapImageForLevel(0);
    int level = 0;
    if (!full.isNull()) {
        // With a picture 5120 wide, scale 0.3 and ratio 1, 1536 pixels are needed: level 1 with
        // 2560 is enough, level 2 with 1280 is not, so level 1 is taken.
        const double needed = MapWidth * double(m_scale) * m_devicePixelRatio;
        while (level + 1 < MapImageLevels && full.width() / double(1 << (level + 1)) >= needed)
            ++level;
    }
    // The level starts at -1, so the first call always gets past this test and sets a picture if
    // there is one.
    if (level == m_mapImageLevel)
        return;
    m_mapImageLevel = level;
    const QImage image = mapImageForLevel(level);
    if (!image.isNull())
        m_mapTiledLayer->setContents(image);
}

// Longitude -90 and latitude 45 give the quotients -0.25 and 0.25, hence x = 2560 - 1280 = 1280
// and y = 1280 + 640 = 1920. The map's y grows to the north.
QPointF SharedSubView_MapView::pointOnMapForLatitude(double latitude, double longitude)
{
    // The quotients are rounded to single precision, as stored maps and pins expect. Through a
    // volatile, since the optimiser here drops a plain round trip through float.
    volatile float lon = float(longitude / 360.0);
    volatile float lat = float(latitude / 180.0);
    return {0.5 * MapWidth + double(lon) * MapWidth, 0.5 * MapHeight + double(lat) * MapHeight};
}

QPointF SharedSubView_MapView::pointOnTiledLayerForCoordinate(const Coordinate* coordinate) const
{
    return coordinate ? pointOnMapForLatitude(coordinate->latitude(), coordinate->longitude()) : QPointF();
}

void SharedSubView_MapView::setFocusedPoint(const QPointF& point)
{
    m_focusedPoint = point;
    updateTransform();
}

void SharedSubView_MapView::setScale(float scale)
{
    m_scale = scale;
    updateTransform();
}

// Brings scale and focus into their permitted ranges, stores the corrected values and applies
// them. Callers can therefore change m_scale or m_focusedPoint freely, as long as they call this
// afterwards.
void SharedSubView_MapView::updateTransform()
{
    const double vw = width();
    const double vh = height();
    float s = m_scale;
    if (s < 0.1f)
        s = 0.1f;
    if (s > 2.0f)
        s = 2.0f;
    // The map always covers the whole view.
    if (vw > double(s) * MapWidth)
        s = float(vw / MapWidth);
    if (vh > double(s) * MapHeight)
        s = float(vh / MapHeight);
    m_scale = s;
    double fx = m_focusedPoint.x();
    double fy = m_focusedPoint.y();
    // Half of the view in map units. As the scale is already large enough to cover the view,
    // neither half exceeds half the map, and the limits on opposite sides don't conflict. At the
    // lowest scale that covers the height, fy can only be 1280.
    const double halfW = vw / (2.0 * double(s));
    const double halfH = vh / (2.0 * double(s));
    if (fx - halfW < 0)
        fx = halfW;
    if (fy - halfH < 0)
        fy = halfH;
    if (fx + halfW > MapWidth)
        fx = MapWidth - halfW;
    if (fy + halfH > MapHeight)
        fy = MapHeight - halfH;
    m_focusedPoint = QPointF(fx, fy);
    // A map point p shows at V/2 + s·(p − focus).
    Transaction::begin();
    // Without this the layer could animate to its new transform and trail behind the mouse.
    Transaction::setDisableActions(true);
    m_mapTiledLayer->setTransform(QTransform(s, 0, 0, s, vw / 2.0 - double(s) * fx, vh / 2.0 - double(s) * fy));
    Transaction::commit();
    // The scale decides how many pixels the map needs, so the picture is chosen after the scale is
    // final.
    chooseMapImageLevel(m_devicePixelRatio);
}

void SharedSubView_MapView::updateViewToShowAllPlaces()
{
    QRectF box;
    bool any = false;
    for (const auto& pin : m_placePins) {
        if (pin->hidden())
            continue;
        const QPointF p = pin->position();
        // The square around each pin keeps the box from having no width or height, which the
        // divisions below need even for a single pin.
        const QRectF square(p.x() - 5, p.y() - 5, 10, 10);
        box = any ? box.united(square) : square;
        any = true;
    }
    if (any) {
        m_focusedPoint = box.center();
        volatile float fitX = float(width()) / float(box.width());
        volatile float fitY = float(height()) / float(box.height());
        // The factor 0.85 leaves a margin around the pins. In a view of 400 by 300, two pins 1000
        // units apart on one latitude give a box of 1010 by 10: the smaller fit is 0.396 and the
        // scale about 0.337. A single pin would give 25.5 and is held at 1.0.
        volatile float fit = 0.85f * std::min(float(fitX), float(fitY));
        m_scale = std::clamp(float(fit), 0.1f, 1.0f);
    } else if (m_focusedPoint == QPointF(0, 0)) {
        m_focusedPoint = QPointF(MapWidth / 4.0, MapHeight / double(1.3f));
        m_scale = 1.0f;
    }
    updateTransform();
}

// The help text layer is itself the flag for the state without pins: other methods test it before
// they react to the user. It is created and removed only here, together with the dimming of the
// map and the state of the zoom buttons.
void SharedSubView_MapView::updatePlacesText()
{
    bool shown = false;
    for (const auto& pin : m_placePins)
        shown = shown || !pin->hidden();
    if (!shown && !m_noPlacesTextLayer) {
        m_noPlacesTextLayer = AdvancedTextLayer::layer();
        m_noPlacesTextLayer->setNeedsDisplayOnBoundsChange(true);
        m_noPlacesTextLayer->setString(EditingSupport::appString(QStringLiteral("_SharedSubView_MapView_NoPlacesText")));
        QFont font;
        font.setPixelSize(13);
        m_noPlacesTextLayer->setFont(font);
        m_noPlacesTextLayer->setColor(Qt::white);
        m_noPlacesTextLayer->setAlignment(Qt::AlignHCenter);
        m_noPlacesTextLayer->setTextShadowOpacity(1.0f);
        m_noPlacesTextLayer->setZPosition(50);
        m_mapTiledLayer->setOpacity(0.5);
        rootLayer()->addSublayer(m_noPlacesTextLayer);
        // The new layer has no frame until the fixed layers are laid out again.
        layOutFixedLayers();
    } else if (shown && m_noPlacesTextLayer) {
        m_mapTiledLayer->setOpacity(1.0);
        m_noPlacesTextLayer->removeFromSuperlayer();
        m_noPlacesTextLayer.reset();
    }
    m_zoomInButton->setEnabled(!m_noPlacesTextLayer);
    m_zoomOutButton->setEnabled(!m_noPlacesTextLayer);
}

// The layers placed here belong to the root and don't move with the map. In a view of 400 by 300
// the buttons start at x = 376, zoom in above zoom out, and the text frame is (40, 80, 320, 140),
// centred on the view.
void SharedSubView_MapView::layOutFixedLayers()
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    const double vw = width();
    const double vh = height();
    m_zoomInButton->setFrame(QRectF(vw - 24, 28, 20, 20));
    m_zoomOutButton->setFrame(QRectF(vw - 24, 4, 20, 20));
    if (m_noPlacesTextLayer)
        m_noPlacesTextLayer->setFrame(QRectF(std::round(float(0.1 * vw)), std::round(float(0.5 * vh - 70)),
                                             std::round(float(0.8 * vw)), 140));
    Transaction::commit();
}

void SharedSubView_MapView::showPlaces(const QList<Place*>& places)
{
    closeBubble();
    for (const auto& pin : m_placePins)
        pin->removeAllLayers();
    m_placePins.clear();
    for (Place* place : places)
        if (EditingSupport::isLiveRecord(place))
            m_placePins.push_back(std::make_unique<SharedSubView_MapViewPin>(place, this));
    // Each pin already asked for both updates from its constructor, but at that moment it was not
    // yet in m_placePins. Only these calls take all pins into account.
    updateViewToShowAllPlaces();
    updatePlacesText();
}

SharedSubView_MapViewPin* SharedSubView_MapView::pinForLayer(const Layer* layer) const
{
    if (!layer)
        return nullptr;
    for (const auto& pin : m_placePins)
        if (pin->pinLayer() == layer)
            return pin.get();
    return nullptr;
}

void SharedSubView_MapView::zoomInButtonClicked()
{
    if (m_noPlacesTextLayer)
        return;
    m_scale *= 1.1f;
    updateTransform();
}

void SharedSubView_MapView::zoomOutButtonClicked()
{
    if (m_noPlacesTextLayer)
        return;
    // Not the exact inverse of zooming in: one step in and one step out leave 0.99 of the scale.
    m_scale *= 0.9f;
    updateTransform();
}

void SharedSubView_MapView::scrollBy(double deltaY)
{
    closeBubble();
    if (m_noPlacesTextLayer)
        return;
    // One line changes the scale by 0.01, an added amount and not a factor as with the buttons.
    m_scale += float(deltaY / 100.0);
    updateTransform();
}

void SharedSubView_MapView::dragBy(double dx, double dy)
{
    if (m_noPlacesTextLayer)
        return;
    // Dividing by the scale keeps the map under the pointer: at scale 0.5 a drag of 10 points
    // moves the focus by 20 map units. The signs differ because dy counts downward while the map's
    // y grows upward.
    m_focusedPoint += QPointF(-dx / double(m_scale), dy / double(m_scale));
    updateTransform();
}

bool SharedSubView_MapView::hostGivesBubbles() const
{
    return m_mapSubView && dynamic_cast<PersonMapSubViewHost*>(m_mapSubView->functionPane());
}

void SharedSubView_MapView::closeBubble()
{
    if (!m_pinBubble)
        return;
    m_pinBubble->close();
    m_pinBubble.reset();
}

bool SharedSubView_MapView::clickPin(SharedSubView_MapViewPin* pin)
{
    // This test also ensures that the host looked up below is not null.
    if (m_noPlacesTextLayer || !hostGivesBubbles())
        return false;
    closeBubble();
    if (!pin || pin->hidden())
        return false;
    auto* host = dynamic_cast<PersonMapSubViewHost*>(m_mapSubView->functionPane());
    std::unique_ptr<QTextDocument> text = host->stringForPlaceBubble(pin->place());
    // DocumentTextLayer uses its document without a null test, so a host without text gets an
    // empty one.
    if (!text)
        text = std::make_unique<QTextDocument>();
    const QPointF p = pin->position();
    // Puts the pin low in the view to leave room for the bubble above it. In a view 300 high at
    // scale 1 the focus lies 100 units above the pin, which then shows 50 points from the lower
    // edge, unless the map's edge limits the focus.
    m_focusedPoint = QPointF(p.x(), p.y() + height() / double(m_scale) / 3.0);
    updateTransform();
    m_pinBubble = BubbleLayer::layer();
    m_pinBubble->setContentLayer(std::make_shared<DocumentTextLayer>(std::move(text)));
    for (const auto& button : host->buttonsForPlaceBubble(pin->place()))
        m_pinBubble->addButtonLayer(button);
    // Converted only after updateTransform(), because the pin's place in the root layer depends on
    // the new transform.
    const QPointF inRoot = rootLayer()->convertPointFromLayer(p, m_mapTiledLayer.get());
    m_pinBubble->openAtPoint(QPointF(inRoot.x(), inRoot.y() + 30), rootLayer());
    return true;
}

bool SharedSubView_MapView::mouseDownInLayer(const QPointF&, CALayerResponder*)
{
    return true;
}

bool SharedSubView_MapView::mouseUpInLayer(const QPointF&, CALayerResponder* layer, bool inside, bool dragged)
{
    if (dragged || m_noPlacesTextLayer || !inside || !hostGivesBubbles())
        return false;
    SharedSubView_MapViewPin* pin = pinForLayer(layer);
    // Only a pin's own layer is matched, not its shadow, so a click on any other layer just closes
    // the bubble.
    if (!pin) {
        closeBubble();
        return false;
    }
    return clickPin(pin);
}

void SharedSubView_MapView::mouseEnteredInLayer(CALayerResponder* layer)
{
    if (!hostGivesBubbles())
        return;
    if (SharedSubView_MapViewPin* pin = pinForLayer(layer))
        pin->setCurrentlyHovered(true);
}

// Unlike entering, this doesn't ask for the host, so a highlighted pin can be reset in any case.
void SharedSubView_MapView::mouseExitedInLayer(CALayerResponder* layer)
{
    if (SharedSubView_MapViewPin* pin = pinForLayer(layer))
        pin->setCurrentlyHovered(false);
}

void SharedSubView_MapView::mouseDownWithoutResponderHit(const QPointF&)
{
    closeBubble();
}

void SharedSubView_MapView::mouseDraggedWithoutResponderHit(const QPointF&, const QPointF& delta)
{
    dragBy(delta.x(), delta.y());
}

void SharedSubView_MapView::mouseDraggedInLayer(CALayerResponder* layer, const QPointF&, const QPointF& delta)
{
    // A drag that starts on a pin pans the map too; the zoom buttons keep theirs.
    if (pinForLayer(layer))
        dragBy(delta.x(), delta.y());
}

void SharedSubView_MapView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas are preferred where the device gives them: 30 pixels count as 3 lines, and so
    // does an angle delta of 360.
    const double lines = !pixels.isNull() ? pixels.y() / 10.0 : event->angleDelta().y() / 120.0;
    scrollBy(lines);
    BaseCALayerView::wheelEvent(event);
}

void SharedSubView_MapView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    Transaction::begin();
    Transaction::setDisableActions(true);
    // Fits the map around the pins again, which replaces the zoom and pan the user had chosen.
    updateViewToShowAllPlaces();
    layOutFixedLayers();
    Transaction::commit();
}

void SharedSubView_MapView::paintEvent(QPaintEvent* event)
{
    QPainter probe(this);
    const qreal ratio = probe.device()->devicePixelRatioF();
    // Has to end before the base class paints, since a widget can have only one active painter at
    // a time.
    probe.end();
    // The ratio differs when the window has moved to a screen of another density; the picture
    // level is then chosen anew.
    if (ratio != m_devicePixelRatio)
        chooseMapImageLevel(ratio);
    BaseCALayerView::paintEvent(event);
}
