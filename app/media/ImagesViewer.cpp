/*
 * Lays out a row of picture layers around one front index and fetches their images lazily. Keys,
 * wheel, buttons and clicks all change the front through setFrontPictureIndex, which clamps the
 * index, lays the row out again and refreshes label and buttons. Each layout ends by queueing the
 * visible layers that still lack an image, and on each timer tick one of them asks the data
 * source. The queue holds raw pointers to layers owned by m_pictureLayers, so the two must be
 * emptied together.
 */
#include "ImagesViewer.h"

#include "ImagesViewerPictureLayer.h"

#include "panes/AppImages.h"
#include "panes/ButtonLayer.h"

#include "layers/TextLayer.h"
#include "layers/Transaction.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QWheelEvent>

#include <cmath>

namespace {

QImage buttonImage(const char* name)
{
    return AppImages::iconNamed(QString::fromLatin1(name)).pixmap(48, 48).toImage();
}

constexpr int kTimerIntervalMs = 100;

} // namespace

ImagesViewer::ImagesViewer(QWidget* parent) : BaseCALayerView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    const qreal w = std::max(1, width());
    const qreal h = std::max(1, height());
    m_picturesContainerLayer = std::make_shared<Layer>();
    m_picturesContainerLayer->setFrame(QRectF(0, 0, w, h));
    rootLayer()->addSublayer(m_picturesContainerLayer);

    m_labelLayer = TextLayer::layer();
    m_labelLayer->setFrame(QRectF(28, 4, w - 56, 20));
    m_labelLayer->setAutoresizingMask(Layer::WidthSizable | Layer::MaxYMargin);
    m_labelLayer->setAlignmentMode(TextLayer::AlignmentMode::Center);
    m_labelLayer->setTruncationMode(TextLayer::TruncationMode::Middle);
    m_labelLayer->setFontSize(12);
    m_labelLayer->setForegroundColor(Qt::black);
    m_labelLayer->setShadowColor(Qt::black);
    m_labelLayer->setShadowOffset(QSizeF(1, -1));
    m_labelLayer->setShadowOpacity(0.25);
    m_labelLayer->setShadowRadius(2);
    rootLayer()->addSublayer(m_labelLayer);

    m_backButton = ButtonLayer::layer();
    m_backButton->setImage(buttonImage("SmallBackButton.png"));
    m_backButton->setTarget(this);
    m_backButton->setAction([this](ButtonLayer*) { backButtonClicked(); });
    m_backButton->setZPosition(1000);
    m_backButton->setFrame(QRectF(4, 4, 24, 24));
    rootLayer()->addSublayer(m_backButton);

    m_forwardButton = ButtonLayer::layer();
    m_forwardButton->setImage(buttonImage("SmallForwardButton.png"));
    m_forwardButton->setTarget(this);
    m_forwardButton->setAction([this](ButtonLayer*) { forwardButtonClicked(); });
    m_forwardButton->setZPosition(1000);
    m_forwardButton->setFrame(QRectF(w - 28, 4, 24, 24));
    m_forwardButton->setAutoresizingMask(Layer::MinXMargin);
    rootLayer()->addSublayer(m_forwardButton);

    m_picturesToQueryImagesTimer = new QTimer(this);
    m_picturesToQueryImagesTimer->setInterval(kTimerIntervalMs);
    connect(m_picturesToQueryImagesTimer, &QTimer::timeout, this, &ImagesViewer::queryImageTimerFired);
}

// The layers are held by shared pointers and one may outlive the viewer, so each is cut loose and
// finds a null viewer afterwards.
ImagesViewer::~ImagesViewer()
{
    stopCheckForLayersNeedingImagesTimer();
    for (const auto& layer : m_pictureLayers)
        layer->detachFromViewer();
}

void ImagesViewer::setNumberOfPictures(int count)
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    m_numberOfPictures = count;
    for (const auto& layer : m_pictureLayers) {
        layer->detachFromViewer();
        layer->removeFromSuperlayer();
    }
    m_pictureLayers.clear();
    // Holds raw pointers to the layers just released; a later timer tick would otherwise follow a
    // dangling one.
    m_picturesToQueryImages.clear();
    for (int i = 0; i < count; ++i) {
        auto layer = std::make_shared<ImagesViewerPictureLayer>(this);
        m_pictureLayers.push_back(layer);
        m_picturesContainerLayer->addSublayer(layer);
        layer->setNeedsDisplay();
    }
    // Runs after the new layers exist because it clamps against their number: with 5 pictures an
    // old index of 7 becomes 4, and the -1 left by an empty row becomes 0.
    setFrontPictureIndex(m_frontPictureIndex);
    updateLayerPositions();
    Transaction::commit();
}

// In an empty row an index of 0 or more becomes -1, meaning no front picture. The signal goes out
// on each call, even for an unchanged index, so a slot that sets the index again without comparing
// would recurse.
void ImagesViewer::setFrontPictureIndex(int index)
{
    const int count = int(m_pictureLayers.size());
    if (index >= count)
        index = count - 1;
    else if (index < 0)
        index = 0;
    m_frontPictureIndex = index;
    updateLayerPositions();
    updateLabelAndButtons();
    Q_EMIT frontPictureIndexChanged(m_frontPictureIndex);
}

void ImagesViewer::backButtonClicked()
{
    setFrontPictureIndex(m_frontPictureIndex - 1);
}

void ImagesViewer::forwardButtonClicked()
{
    setFrontPictureIndex(m_frontPictureIndex + 1);
}

void ImagesViewer::updateLabelAndButtons()
{
    // The question is repeated on each update until the data source gives a list; an empty list
    // counts as an answer and turns drops off.
    if (m_dataSource && !m_didRegisterForDraggedTypes) {
        if (std::optional<QStringList> types = m_dataSource->fileTypesForDragDropOnImagesViewer(this)) {
            m_didRegisterForDraggedTypes = true;
            m_draggedTypes = *types;
            setAcceptDrops(!m_draggedTypes.isEmpty());
        }
    }
    QString label;
    if (m_dataSource)
        label = m_dataSource->labelForImageAtIndex(m_numberOfPictures == 0 ? -1 : m_frontPictureIndex).value_or(QString());
    m_labelLayer->setString(label);
    const int count = int(m_pictureLayers.size());
    if (count == 0 && !m_noImagesPresentLayer && m_dataSource) {
        if (std::shared_ptr<Layer> splash = m_dataSource->noImagesPresentSplashLayer()) {
            m_noImagesPresentLayer = splash;
            splash->setFrame(rootLayer()->bounds());
            splash->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
            rootLayer()->addSublayer(splash);
        }
    } else if (count > 0 && m_noImagesPresentLayer) {
        m_noImagesPresentLayer->removeFromSuperlayer();
        m_noImagesPresentLayer.reset();
    }
    // With front -1 and count 0 both tests fail, so an empty row disables both buttons.
    m_forwardButton->setEnabled(m_frontPictureIndex < count - 1);
    m_backButton->setEnabled(m_frontPictureIndex > 0);
}

// Walks the row from left to right; the front picture takes a slot of its full width s, the others
// only a fifth of it, so side pictures overlap. For a height of 100 with the middle one of three
// in front, s = 80, y = 12, the slots are 16, 80 and 16 wide and the x positions 8, 56 and 104,
// before the shift that centres the front.
QList<ImagesViewer::Placement> ImagesViewer::placements(int count, int front, const QSizeF& container)
{
    QList<Placement> result;
    const qreal h = container.height();
    const qreal s = std::round(0.8 * h);
    const qreal y = std::round(h / 2 - s / 2.1);
    qreal x = 0;
    for (int i = 0; i < count; ++i) {
        Placement p;
        p.bounds = QRectF(0, 0, s, 2 * s);
        qreal slot = s / 5;
        if (i < front) {
            p.side = -1;
            p.zPosition = (front - i) - 30;
        } else if (i > front) {
            p.side = 1;
            p.zPosition = (i - front) - 30;
        } else {
            slot = s;
        }
        p.position = QPointF(x + std::round(slot / 2), y);
        x += slot;
        // Each step from the front adds 0.1 of lightening, up to 0.5 at five steps and beyond.
        p.whitePointAdjustment = std::min(0.5f, float(std::abs(i - front)) / 10.0f);
        result.append(p);
    }
    return result;
}

// Turns a side picture by 1.2 radians, about 68.75 degrees, around the vertical axis; the opposite
// signs make the two sides lean as mirror images.
QMatrix4x4 ImagesViewer::sideTransform(int side)
{
    QMatrix4x4 m;
    if (side == 0)
        return m;
    // Made as a rotation, then scaled, then shifted: the shift acts first on the layer's points.
    constexpr double angle = 1.2 * 180.0 / M_PI;
    m.rotate(float(side < 0 ? angle : -angle), 0, 1, 0);
    m.scale(0.8f, 0.8f);
    m.translate(side < 0 ? -40.0f : 40.0f, 0);
    return m;
}

QTransform ImagesViewer::projectedTransform(const Placement& placement, const QSizeF& container, qreal shift)
{
    // Everything about the layer's anchor, in the container's sublayer space after its shift.
    const QPointF at(placement.position.x() + shift, placement.position.y());
    const QPointF centre(container.width() / 2, container.height() / 2);
    QMatrix4x4 perspective;
    // Gives w = 1 - z / 1000, so a point at z = 100 has w = 0.9 and is drawn about 11 percent
    // larger, measured from the container's centre.
    perspective(3, 2) = -0.001f;
    QMatrix4x4 n;
    n.translate(float(centre.x()), float(centre.y()));
    n *= perspective;
    n.translate(float(at.x() - centre.x()), float(at.y() - centre.y()));
    n *= sideTransform(placement.side);
    // The plane z = 0 of the layer, projected; then back to the layer's own position (before the shift).
    const QTransform flat(n(0, 0), n(1, 0), n(3, 0), n(0, 1), n(1, 1), n(3, 1), n(0, 3), n(1, 3), n(3, 3));
    // QTransform works on row vectors and QMatrix4x4 on column vectors, so the entries above are
    // transposed; the z column is multiplied by 0 and the z row is not needed on a flat surface.
    // The translation acts last and takes off the position and shift that the layer tree adds
    // again.
    return flat * QTransform::fromTranslate(-at.x(), -at.y());
}

void ImagesViewer::updateLayerPositions()
{
    const QSizeF size = m_picturesContainerLayer->bounds().size();
    const QList<Placement> places = placements(int(m_pictureLayers.size()), m_frontPictureIndex, size);
    const qreal frontX = m_frontPictureIndex >= 0 && m_frontPictureIndex < places.size() ? places.at(m_frontPictureIndex).position.x() : 0;
    // Brings the front picture to the middle: at width 400 with the front at x = 56 the shift is
    // 200 - 56 = 144. The loop needs it already, because the perspective of a side picture depends
    // on its place after the shift.
    m_containerShift = size.width() / 2 - frontX;
    Transaction::begin();
    Transaction::setAnimationDuration(0.4);
    for (int i = 0; i < places.size(); ++i) {
        ImagesViewerPictureLayer* layer = m_pictureLayers[size_t(i)].get();
        const Placement& p = places.at(i);
        layer->setBounds(p.bounds);
        layer->setPosition(p.position);
        layer->setZPosition(p.zPosition);
        layer->setTransform(p.side == 0 ? QTransform() : projectedTransform(p, size, m_containerShift));
        layer->setWhitePointAdjustment(p.whitePointAdjustment);
    }
    Transaction::commit();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    m_picturesContainerLayer->setSublayerTransform(QTransform::fromTranslate(m_containerShift, 0));
    Transaction::commit();
    checkForLayersNeedingImages();
}

// Measures against the full container width although the front stands in the middle, so pictures
// somewhat beyond the edge count too. The distance is floored: at width 400, 399.9 passes and 400
// does not.
bool ImagesViewer::isPictureVisible(const ImagesViewerPictureLayer* layer) const
{
    if (m_frontPictureIndex < 0 || m_frontPictureIndex >= int(m_pictureLayers.size()))
        return false;
    const qreal distance = std::abs(layer->position().x() - m_pictureLayers[size_t(m_frontPictureIndex)]->position().x());
    return m_picturesContainerLayer->bounds().width() > std::floor(distance);
}

// Collects the front picture, then those to its right, then those to its left, which is also the
// order of fetching. Positions grow along the row, so each walk can stop at the first picture out
// of range.
std::vector<ImagesViewerPictureLayer*> ImagesViewer::visiblePictures() const
{
    std::vector<ImagesViewerPictureLayer*> visible;
    if (m_numberOfPictures < 1 || m_pictureLayers.empty())
        return visible;
    const int count = int(m_pictureLayers.size());
    for (int i = m_frontPictureIndex; i < count; ++i) {
        if (!isPictureVisible(m_pictureLayers[size_t(i)].get()))
            break;
        visible.push_back(m_pictureLayers[size_t(i)].get());
    }
    for (int i = m_frontPictureIndex - 1; i >= 0; --i) {
        if (!isPictureVisible(m_pictureLayers[size_t(i)].get()))
            break;
        visible.push_back(m_pictureLayers[size_t(i)].get());
    }
    return visible;
}

void ImagesViewer::checkForLayersNeedingImages()
{
    m_picturesToQueryImages.clear();
    for (ImagesViewerPictureLayer* layer : visiblePictures())
        if (layer->needsToQueryImage())
            m_picturesToQueryImages.push_back(layer);
    if (!m_picturesToQueryImages.empty()) {
        // Restarting puts the first query a full interval after the latest layout, so flicking
        // quickly through the row does not fetch each picture passed.
        m_picturesToQueryImagesTimer->stop();
        m_picturesToQueryImagesTimer->start();
    }
}

void ImagesViewer::queryImageTimerFired()
{
    if (m_picturesToQueryImages.empty()) {
        m_picturesToQueryImagesTimer->stop();
        return;
    }
    ImagesViewerPictureLayer* layer = m_picturesToQueryImages.front();
    // Taken out before the query, since a data source that moves the front picture during the call
    // causes the queue to be rebuilt. A null answer leaves the layer without an image, and a later
    // layout queues it again.
    m_picturesToQueryImages.pop_front();
    layer->queryImageFromDataSource();
    update();
    if (m_picturesToQueryImages.empty())
        m_picturesToQueryImagesTimer->stop();
}

void ImagesViewer::stopCheckForLayersNeedingImagesTimer()
{
    if (m_picturesToQueryImagesTimer)
        m_picturesToQueryImagesTimer->stop();
}

// The quotient is truncated toward zero: from front 5 a delta of 2 stays at 5, 6 gives 3 and -7
// gives 7. The result may lie outside the row; setFrontPictureIndex clamps it.
int ImagesViewer::frontIndexAfterWheel(int front, qreal deltaX, qreal deltaY)
{
    const qreal d = deltaX != 0 ? deltaX : deltaY;
    return front - int(std::trunc(d / 3));
}

void ImagesViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setFrontPictureIndex(m_frontPictureIndex - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setFrontPictureIndex(m_frontPictureIndex + 1);
        break;
    default:
        break; // not passed on
    }
    event->accept();
}

void ImagesViewer::wheelEvent(QWheelEvent* event)
{
    // Qt gives eighths of a degree; one notch (15 degrees) counts as one line.
    const QPointF lines = QPointF(event->angleDelta()) / 120.0;
    const QPointF pixels = event->pixelDelta();
    const QPointF d = pixels.isNull() ? lines : pixels / 10.0;
    // The horizontal delta is negated, so a positive x raises the index while a positive y lowers
    // it.
    setFrontPictureIndex(frontIndexAfterWheel(m_frontPictureIndex, -d.x(), d.y()));
    event->accept();
}

void ImagesViewer::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    viewFrameDidChange();
}

void ImagesViewer::viewFrameDidChange()
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    // The frame must be set first, because the layout reads the container's bounds.
    m_picturesContainerLayer->setFrame(rootLayer()->bounds());
    updateLayerPositions();
    Transaction::commit();
}

void ImagesViewer::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void ImagesViewer::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    if (m_dataSource && !files.isEmpty() && m_dataSource->filesNamesDropped(files, this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ImagesViewer::hideEvent(QHideEvent* event)
{
    BaseCALayerView::hideEvent(event);
    stopCheckForLayersNeedingImagesTimer();
}
