/*
 * Holds a tree of layers with their model properties and works out what shows while animations
 * run. A setter stores the new value through changeProperty, may start an action that animates
 * from the value on screen, and reports the change up the tree to the root's host callback.
 * Animations leave the model alone: tick and the presentation getters apply them to a copy cached
 * for one clock time. Render order, hit test data and inverse matrices are cached as well, so code
 * that writes a field directly must also drop the caches built from it.
 */
#include "layers/Layer.h"

#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/LayerDelegate.h"
#include "layers/Transaction.h"

#include <QDebug>
#include <QMatrix4x4>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>

bool LayerDelegate::displayLayer(Layer*)
{
    return false;
}

void LayerDelegate::drawLayer(Layer*, QPainter*)
{
}

// A null pointer means no opinion: actionForKey then goes on to the layer's own actions and the
// default. To switch an action off, a delegate returns one whose isNull() is true.
std::shared_ptr<LayerAction> LayerDelegate::actionForLayer(Layer*, const QString&)
{
    return nullptr;
}

void LayerDelegate::layoutSublayersOfLayer(Layer*)
{
}

namespace {
// Atomic, so that layers created on different threads still get distinct serials.
std::atomic<quint64> g_layerSerial{0};
}

Layer::Layer()
    : m_serial(++g_layerSerial), m_createdInCommit(Transaction::serialForNewLayer())
{
}

Layer::~Layer()
{
    // Sublayers can outlive this layer through other owners, and their back pointer is a plain one
    // that would dangle.
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
    if (AnimationClock::isAnimationThread()) {
        if (!m_animations.empty())
            AnimationClock::instance()->unregisterLayer(this);
        // Needed even without animations: the clock's list for the current frame may still name a
        // layer whose last animation has just ended.
        AnimationClock::instance()->layerDestroyed(this);
    }
}

std::shared_ptr<Layer> Layer::layer()
{
    return std::make_shared<Layer>();
}

// ---- Properties ----

namespace {
bool movesSublayersKey(const QString& key);
}

// Common path of the property setters. Setting an equal value does nothing. An action runs only on
// the main thread, with actions enabled, and for a layer that an earlier commit has already taken
// in, so setting up a new layer does not animate.
template <typename T> void Layer::changeProperty(const char* key, T LayerProperties::*member, const T& value)
{
    if (m_model.*member == value)
        return;
    const QString k = QString::fromLatin1(key);
    const bool actions = !Transaction::disableActions() && AnimationClock::isAnimationThread() && isCommitted();
    QVariant previous;
    // Read before the write below, because the presentation is built on the model; afterwards the
    // old value would be gone.
    if (actions)
        previous = presentationValueForKeyPath(k);
    m_model.*member = value;
    // Marks the cached presentation stale. Without this, a read at the same clock time would still
    // return values built on the old model.
    m_presentationTime = -1.0;
    // The superlayer's hit cache keeps copies of this layer's bounds and inverse matrix and leaves
    // hidden layers out.
    if (m_superlayer)
        m_superlayer->m_hitCacheValid = false;
    // Runs after the model has the new value, since a basic animation without a target heads for
    // the model value.
    if (actions)
        runAction(k, previous);
    if (isPlacementKey(k))
        placementChanged();
    else
        changed(true, !movesSublayersKey(k));
}

namespace {

// A frame after the layer it belongs to went from `oldSize` to `newSize`: the change is shared
// equally among the flexible parts of each axis.
QRectF autoresizedFrame(const QRectF& f, unsigned mask, const QSizeF& oldSize, const QSizeF& newSize)
{
    // Works on one axis. Example: the outer width grows from 100 to 160 with a flexible left
    // margin and width, so delta is 60 and the share 30; the origin moves by 30, the length grows
    // by 30 and the right margin stays as it was. A flexible high margin only takes its share out
    // of the others. The length stops at 0 when shrinking.
    auto distribute = [](qreal delta, bool low, bool size, bool high, qreal& origin, qreal& length) {
        const int flexible = int(low) + int(size) + int(high);
        if (flexible == 0 || delta == 0.0)
            return;
        const qreal share = delta / flexible;
        if (low)
            origin += share;
        if (size)
            length = std::max(0.0, length + share);
    };
    qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    distribute(newSize.width() - oldSize.width(), mask & Layer::MinXMargin, mask & Layer::WidthSizable,
               mask & Layer::MaxXMargin, x, w);
    distribute(newSize.height() - oldSize.height(), mask & Layer::MinYMargin, mask & Layer::HeightSizable,
               mask & Layer::MaxYMargin, y, h);
    return QRectF(x, y, w, h);
}

} // namespace

void Layer::setBounds(const QRectF& bounds)
{
    const QRectF old = m_model.bounds;
    changeProperty("bounds", &LayerProperties::bounds, bounds);
    if (old == bounds)
        return;
    // Both inverse matrices pivot on the anchor point, which is a fraction of the bounds.
    geometryChanged();
    // A change of origin alone, as in scrolling, needs no resizing and no layout. The new bounds
    // are already stored here, as resizeWithOldSuperlayerSize reads the new size from the
    // superlayer's model.
    if (old.size() != bounds.size()) {
        resizeSublayersWithOldSize(old.size());
        // The mask is no sublayer, yet it follows the layer it cuts by its own autoresizing mask.
        if (m_mask && m_mask->m_autoresizingMask != NotSizable)
            m_mask->setFrame(autoresizedFrame(m_mask->frame(), m_mask->m_autoresizingMask, old.size(), bounds.size()));
        setNeedsLayout();
        if (m_needsDisplayOnBoundsChange)
            setNeedsDisplay();
    }
}

void Layer::setPosition(const QPointF& position)
{
    changeProperty("position", &LayerProperties::position, position);
    m_fromParentInverseValid = false;
}

void Layer::setAnchorPoint(const QPointF& anchorPoint)
{
    changeProperty("anchorPoint", &LayerProperties::anchorPoint, anchorPoint);
    geometryChanged();
}

void Layer::setZPosition(qreal z)
{
    if (m_model.zPosition == z)
        return;
    changeProperty("zPosition", &LayerProperties::zPosition, z);
    // The superlayer's drawing order is sorted by this value.
    if (m_superlayer)
        m_superlayer->m_renderOrderValid = false;
}

void Layer::setTransform(const QTransform& transform)
{
    changeProperty("transform", &LayerProperties::transform, transform);
    m_fromParentInverseValid = false;
}

// Keeps the flat affine part of the matrix; depth and perspective terms are dropped. QTransform
// works on row vectors, so the elements are passed in transposed order.
void Layer::setTransform3D(const QMatrix4x4& m)
{
    // Column-major 4x4 acting on column vectors: x' = m(0,0) x + m(0,1) y + m(0,3).
    setTransform(QTransform(m(0, 0), m(1, 0), m(0, 1), m(1, 1), m(0, 3), m(1, 3)));
}

void Layer::setSublayerTransform(const QTransform& transform)
{
    changeProperty("sublayerTransform", &LayerProperties::sublayerTransform, transform);
    m_sublayerInverseValid = false;
}

void Layer::setOpacity(qreal opacity)
{
    changeProperty("opacity", &LayerProperties::opacity, std::clamp(opacity, 0.0, 1.0));
}

void Layer::setHidden(bool hidden)
{
    changeProperty("hidden", &LayerProperties::hidden, hidden);
}

void Layer::setBackgroundColor(const QColor& color)
{
    changeProperty("backgroundColor", &LayerProperties::backgroundColor, color);
}

void Layer::setBorderColor(const QColor& color)
{
    changeProperty("borderColor", &LayerProperties::borderColor, color);
}

void Layer::setBorderWidth(qreal width)
{
    changeProperty("borderWidth", &LayerProperties::borderWidth, std::max(width, 0.0));
}

void Layer::setCornerRadius(qreal radius)
{
    changeProperty("cornerRadius", &LayerProperties::cornerRadius, std::max(radius, 0.0));
}

void Layer::setShadowColor(const QColor& color)
{
    changeProperty("shadowColor", &LayerProperties::shadowColor, color);
}

void Layer::setShadowOffset(const QSizeF& offset)
{
    changeProperty("shadowOffset", &LayerProperties::shadowOffset, offset);
}

void Layer::setShadowRadius(qreal radius)
{
    changeProperty("shadowRadius", &LayerProperties::shadowRadius, std::max(radius, 0.0));
}

void Layer::setShadowOpacity(qreal opacity)
{
    changeProperty("shadowOpacity", &LayerProperties::shadowOpacity, std::clamp(opacity, 0.0, 1.0));
}

QVariant Layer::valueForKeyPath(const QString& keyPath) const
{
    return m_model.value(keyPath);
}

// Writes the value into a scratch copy first, which resolves the key path, and then passes the
// whole property on. An unknown path only logs a warning and leaves the layer as it was.
void Layer::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    // Whole properties go through their setters, so that layout, display and caches follow.
    LayerProperties p = m_model;
    if (!p.setValue(keyPath, value)) {
        qWarning() << "Layer: unknown key path" << keyPath;
        return;
    }
    // Prefix tests let a dotted path to a part of a property reach the setter of the whole
    // property; the names further down have to match exactly.
    if (keyPath.startsWith(QLatin1String("sublayerTransform")))
        setSublayerTransform(p.sublayerTransform);
    else if (keyPath.startsWith(QLatin1String("transform")))
        setTransform(p.transform);
    else if (keyPath.startsWith(QLatin1String("bounds")))
        setBounds(p.bounds);
    else if (keyPath.startsWith(QLatin1String("position")))
        setPosition(p.position);
    else if (keyPath == QLatin1String("anchorPoint"))
        setAnchorPoint(p.anchorPoint);
    else if (keyPath == QLatin1String("zPosition"))
        setZPosition(p.zPosition);
    else if (keyPath == QLatin1String("opacity"))
        setOpacity(p.opacity);
    else if (keyPath == QLatin1String("hidden"))
        setHidden(p.hidden);
    else if (keyPath == QLatin1String("backgroundColor"))
        setBackgroundColor(p.backgroundColor);
    else if (keyPath == QLatin1String("borderColor"))
        setBorderColor(p.borderColor);
    else if (keyPath == QLatin1String("borderWidth"))
        setBorderWidth(p.borderWidth);
    else if (keyPath == QLatin1String("cornerRadius"))
        setCornerRadius(p.cornerRadius);
    else if (keyPath == QLatin1String("shadowColor"))
        setShadowColor(p.shadowColor);
    else if (keyPath == QLatin1String("shadowOffset"))
        setShadowOffset(p.shadowOffset);
    else if (keyPath == QLatin1String("shadowRadius"))
        setShadowRadius(p.shadowRadius);
    else if (keyPath == QLatin1String("shadowOpacity"))
        setShadowOpacity(p.shadowOpacity);
}

// The bounding box of the transformed bounds, so a rotated layer has a frame larger than itself:
// 100 x 100 turned by 45 degrees gives about 141 x 141. The superlayer's sublayerTransform is not
// included.
QRectF Layer::frame() const
{
    return toParentTransform(m_model).mapRect(m_model.bounds);
}

void Layer::setFrame(const QRectF& frame)
{
    // A negative width or height is turned into the same rectangle with positive sizes.
    const QRectF f = frame.normalized();
    QRectF b = m_model.bounds;
    b.setSize(f.size());
    setBounds(b);
    // The position is where the anchor point lands. Example: frame (10, 20, 100, 50) with anchor
    // (0.5, 0.5) gives position (60, 45). The bounds origin is kept, and the transform takes no
    // part in this, so frame() may differ afterwards when one is set.
    setPosition(QPointF(f.x() + m_model.anchorPoint.x() * f.width(), f.y() + m_model.anchorPoint.y() * f.height()));
}

void Layer::setMasksToBounds(bool on)
{
    if (m_masksToBounds == on)
        return;
    m_masksToBounds = on;
    changed();
}

void Layer::setContents(const QImage& image)
{
    m_contents = image;
    // Marks the image as supplied from outside, so a later change of scale does not ask for a
    // redraw; a pending display is dropped along with it.
    m_contentsAreDrawn = false;
    m_needsDisplay = false;
    changed();
}

void Layer::setContentsGravity(ContentsGravity gravity)
{
    if (m_contentsGravity == gravity)
        return;
    m_contentsGravity = gravity;
    changed();
}

namespace {
// Process-wide count, raised by a change of scale and by attaching a sublayer, so a caller can
// compare two readings to learn whether either has happened in between.
std::atomic<quint64> g_contentsScaleEpoch{1};
} // namespace

quint64 Layer::contentsScaleEpoch()
{
    return g_contentsScaleEpoch.load();
}

void Layer::setContentsScale(qreal scale)
{
    if (scale <= 0.0 || m_contentsScale == scale)
        return;
    ++g_contentsScaleEpoch;
    m_contentsScale = scale;
    // Drawn contents were made for the old scale and have to be drawn again; an image from
    // setContents stays.
    if (m_contentsAreDrawn)
        m_needsDisplay = true;
    changed();
}

// ---- Display and layout ----

void Layer::setNeedsDisplay()
{
    // Nothing is drawn yet: the mark waits for displayIfNeeded, and changed tells the host that
    // there is work.
    m_needsDisplay = true;
    changed();
}

void Layer::displayIfNeeded()
{
    if (m_needsDisplay)
        display();
}

void Layer::drawInContext(QPainter* painter)
{
    if (m_delegate)
        m_delegate->drawLayer(this, painter);
}

void Layer::setNeedsLayout()
{
    m_needsLayout = true;
    // Leaves a trail from the root down to this layer for layoutIfNeeded to follow. The walk stops
    // at the first marked ancestor, since the ones above it were marked at the same time.
    for (Layer* l = m_superlayer; l && !l->m_subtreeNeedsLayout; l = l->m_superlayer)
        l->m_subtreeNeedsLayout = true;
    changed();
}

void Layer::layoutIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the call, so that a layout which asks for another one is not forgotten.
        m_needsLayout = false;
        layoutSublayers();
    }
    if (m_subtreeNeedsLayout) {
        m_subtreeNeedsLayout = false;
        // Layout may add or remove sublayers; the copy keeps the loop valid and the layers alive.
        // Own layout comes first, because it may resize sublayers and so mark them for the descent
        // here.
        const auto sublayers = m_sublayers;
        for (const auto& sublayer : sublayers)
            sublayer->layoutIfNeeded();
    }
}

void Layer::layoutSublayers()
{
    if (m_delegate)
        m_delegate->layoutSublayersOfLayer(this);
}

void Layer::resizeSublayersWithOldSize(const QSizeF& oldSize)
{
    // A copy, because resizing runs setters and actions that may change the tree.
    const auto sublayers = m_sublayers;
    for (const auto& sublayer : sublayers)
        sublayer->resizeWithOldSuperlayerSize(oldSize);
}

void Layer::resizeWithOldSuperlayerSize(const QSizeF& oldSize)
{
    if (!m_superlayer || m_autoresizingMask == NotSizable)
        return;
    // The new size is read from the superlayer, so its bounds must be stored before this call.
    // Setting the frame goes through setBounds, which carries a change of size on to the next
    // level.
    setFrame(autoresizedFrame(frame(), m_autoresizingMask, oldSize, m_superlayer->m_model.bounds.size()));
}

// ---- Tree ----

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    attachSublayer(layer, m_sublayers.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, int index)
{
    // An index out of range is moved to the nearest end: with four sublayers, -3 becomes 0 and 10
    // becomes 4.
    attachSublayer(layer, std::size_t(std::clamp<qsizetype>(index, 0, qsizetype(m_sublayers.size()))));
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const auto& l) { return l.get() == sibling; });
    // With an unknown sibling the layer goes to the very back.
    attachSublayer(layer, it == m_sublayers.end() ? 0 : std::size_t(it - m_sublayers.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const auto& l) { return l.get() == sibling; });
    // With an unknown sibling the layer goes to the end of the list, in front of its equals in
    // zPosition.
    attachSublayer(layer, it == m_sublayers.end() ? m_sublayers.size() : std::size_t(it - m_sublayers.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* oldLayer, const std::shared_ptr<Layer>& newLayer)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const auto& l) { return l.get() == oldLayer; });
    if (it == m_sublayers.end() || !newLayer)
        return;
    const std::size_t index = std::size_t(it - m_sublayers.begin());
    // The list may hold the last reference to the old layer, which is still needed for the call
    // below.
    const std::shared_ptr<Layer> keep = *it;
    keep->removeFromSuperlayer();
    // The new layer may already be in this list. Example: replacing C by A in A, B, C starts with
    // index 2; once C is gone, attachSublayer takes A out from before that index, lowers it to 1
    // and ends with B, A.
    attachSublayer(newLayer, std::min(index, m_sublayers.size()));
}

void Layer::attachSublayer(const std::shared_ptr<Layer>& layer, std::size_t index)
{
    // A layer cannot hold itself or one of its ancestors: the tree would become a cycle.
    if (!layer || layer.get() == this || isDescendantOf(layer.get())) {
        qWarning("Layer: refusing to add a layer to itself or to one of its descendants");
        return;
    }
    const std::shared_ptr<Layer> keep = layer;
    // A layer has one superlayer at a time, so it leaves the old one first.
    if (layer->m_superlayer) {
        Layer* old = layer->m_superlayer;
        auto it = std::find(old->m_sublayers.begin(), old->m_sublayers.end(), layer);
        if (it != old->m_sublayers.end()) {
            // Taking the layer out shifts what follows it. Example: moving A to index 2 in A, B, C
            // lowers the index to 1, and inserting into B, C gives B, A, C, still just before C.
            if (old == this && std::size_t(it - old->m_sublayers.begin()) < index)
                --index;
            old->m_sublayers.erase(it);
        }
        old->sublayersChanged();
        layer->m_superlayer = nullptr;
    }
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + qsizetype(index), layer);
    ++g_contentsScaleEpoch;
    layer->m_superlayer = this;
    // Marks the layer gathered elsewhere never reached these ancestors; without the trail,
    // layoutIfNeeded from the root would pass it by.
    if (layer->m_needsLayout || layer->m_subtreeNeedsLayout) {
        for (Layer* l = this; l && !l->m_subtreeNeedsLayout; l = l->m_superlayer)
            l->m_subtreeNeedsLayout = true;
    }
    sublayersChanged();
    // Entering a tree that is already shown plays the layer's "onOrderIn" action.
    if (!Transaction::disableActions() && AnimationClock::isAnimationThread() && isCommitted())
        layer->runAction(QStringLiteral("onOrderIn"), QVariant());
}

void Layer::removeFromSuperlayer()
{
    Layer* old = m_superlayer;
    if (!old)
        return;
    // Erasing from the list may drop the last reference, and this keeps the object alive until the
    // method returns. It requires that the layer is owned by a shared_ptr.
    const std::shared_ptr<Layer> keep = shared_from_this();
    auto it = std::find_if(old->m_sublayers.begin(), old->m_sublayers.end(), [&](const auto& l) { return l.get() == this; });
    if (it != old->m_sublayers.end())
        old->m_sublayers.erase(it);
    m_superlayer = nullptr;
    old->sublayersChanged();
}

Layer* Layer::rootLayer()
{
    Layer* l = this;
    while (l->m_superlayer)
        l = l->m_superlayer;
    return l;
}

bool Layer::isDescendantOf(const Layer* ancestor) const
{
    for (const Layer* l = m_superlayer; l; l = l->m_superlayer) {
        if (l == ancestor)
            return true;
    }
    return false;
}

// Sublayers from back to front by model zPosition. The stable sort keeps list order among equals:
// A, B, C with 0, 5, 0 gives A, C, B. An animated zPosition does not change this order. The
// pointers do not own the layers.
const std::vector<Layer*>& Layer::renderOrder()
{
    if (!m_renderOrderValid || m_renderOrder.size() != m_sublayers.size()) {
        m_renderOrder.clear();
        m_renderOrder.reserve(m_sublayers.size());
        for (const auto& l : m_sublayers)
            m_renderOrder.push_back(l.get());
        std::stable_sort(m_renderOrder.begin(), m_renderOrder.end(),
                         [](const Layer* a, const Layer* b) { return a->m_model.zPosition < b->m_model.zPosition; });
        m_renderOrderValid = true;
    }
    return m_renderOrder;
}

void Layer::sublayersChanged()
{
    m_renderOrderValid = false;
    m_hitCacheValid = false;
    // The superlayer's hit cache also records whether this layer has sublayers at all, which may
    // just have changed.
    if (m_superlayer)
        m_superlayer->m_hitCacheValid = false;
    changed(true, false);
}

void Layer::geometryChanged()
{
    m_fromParentInverseValid = false;
    m_sublayerInverseValid = false;
}

namespace {

bool placementKey(const QString& key)
{
    // Looks at the part before the first dot, so a path to one component counts like the whole
    // property. Opacity and hidden belong here because they affect how the layer appears in its
    // superlayer, not what it draws itself.
    const QString head = key.section(QLatin1Char('.'), 0, 0);
    return head == QLatin1String("position") || head == QLatin1String("anchorPoint") || head == QLatin1String("zPosition")
        || head == QLatin1String("transform") || head == QLatin1String("opacity") || head == QLatin1String("hidden");
}

bool movesOnly(const Animation& animation)
{
    // A group is no PropertyAnimation, so it does not count as a mere move, even when all its
    // children only move the layer.
    const auto* property = dynamic_cast<const PropertyAnimation*>(&animation);
    return property && placementKey(property->keyPath());
}

// Where the sublayers sit (a scroll offset) is no part of how the layer itself draws.
bool movesSublayersKey(const QString& key)
{
    return key.section(QLatin1Char('.'), 0, 0) == QLatin1String("sublayerTransform");
}

bool changesOwnLook(const Animation& animation)
{
    // Anything that is not known to leave the layer's own drawing alone, groups included, counts
    // as changing it.
    const auto* property = dynamic_cast<const PropertyAnimation*>(&animation);
    return !property || !(placementKey(property->keyPath()) || movesSublayersKey(property->keyPath()));
}

} // namespace

bool Layer::isPlacementKey(const QString& key)
{
    return placementKey(key);
}

void Layer::placementChanged()
{
    // The change belongs to the superlayer's picture, so versions rise from there upwards and this
    // layer's own stay the same. A root has nobody above it and just tells its host.
    if (m_superlayer)
        m_superlayer->changed(true, false);
    else if (m_treeChanged)
        m_treeChanged();
}

void Layer::changed(bool notifyHost, bool ownLook)
{
    // Two counters let a reader tell apart a change in the layer's own drawing from one anywhere
    // below it.
    if (ownLook)
        ++m_ownVersion;
    Layer* l = this;
    // Raises the tree version of this layer and its ancestors; the loop ends with the root in l,
    // whose callback is the one that is called.
    for (;;) {
        ++l->m_treeVersion;
        if (!l->m_superlayer)
            break;
        l = l->m_superlayer;
    }
    if (notifyHost && l->m_treeChanged)
        l->m_treeChanged();
}

bool Layer::isCommitted() const
{
    return m_createdInCommit < Transaction::commitSerial();
}

// ---- Geometry ----

QTransform Layer::toParentTransform(const LayerProperties& p)
{
    const QPointF a(p.bounds.x() + p.anchorPoint.x() * p.bounds.width(),
                    p.bounds.y() + p.anchorPoint.y() * p.bounds.height());
    if (p.transform.isIdentity())
        return QTransform::fromTranslate(p.position.x() - a.x(), p.position.y() - a.y());
    return QTransform::fromTranslate(-a.x(), -a.y()) * p.transform
        * QTransform::fromTranslate(p.position.x(), p.position.y());
}

// Pivots on the anchor point and returns to it, so scaling sublayers leaves whatever sits at the
// anchor in place.
QTransform Layer::sublayerSpaceTransform(const LayerProperties& p)
{
    if (p.sublayerTransform.isIdentity())
        return QTransform();
    const QPointF a(p.bounds.x() + p.anchorPoint.x() * p.bounds.width(),
                    p.bounds.y() + p.anchorPoint.y() * p.bounds.height());
    return QTransform::fromTranslate(-a.x(), -a.y()) * p.sublayerTransform * QTransform::fromTranslate(a.x(), a.y());
}

QTransform Layer::transformToSuperlayer() const
{
    // The point first leaves this layer, then passes through the superlayer's sublayer transform;
    // the order matters once either one scales or rotates.
    QTransform t = toParentTransform(m_model);
    if (m_superlayer)
        t *= sublayerSpaceTransform(m_superlayer->m_model);
    return t;
}

namespace {

// Own coordinates to the coordinates of the tree's root.
QTransform toRootSpace(const Layer* layer)
{
    // The root's own position and transform are left out, since the loop ends at the layer without
    // a superlayer.
    QTransform t;
    for (const Layer* l = layer; l && l->superlayer(); l = l->superlayer())
        t *= l->transformToSuperlayer();
    return t;
}

} // namespace

QPointF Layer::convertPointToLayer(const QPointF& point, const Layer* layer) const
{
    // Goes by way of the root, so both layers are taken to share one. A null target means root
    // coordinates.
    const QPointF inRoot = toRootSpace(this).map(point);
    if (!layer)
        return inRoot;
    return toRootSpace(layer).inverted().map(inRoot);
}

QPointF Layer::convertPointFromLayer(const QPointF& point, const Layer* layer) const
{
    const QPointF inRoot = layer ? toRootSpace(layer).map(point) : point;
    return toRootSpace(this).inverted().map(inRoot);
}

QRectF Layer::convertRectToLayer(const QRectF& rect, const Layer* layer) const
{
    // The matrices are joined before the rectangle is mapped: mapping it in two steps through a
    // rotated space would take a bounding box twice and enlarge the result.
    QTransform t = toRootSpace(this);
    if (layer)
        t *= toRootSpace(layer).inverted();
    return t.mapRect(rect);
}

QRectF Layer::convertRectFromLayer(const QRectF& rect, const Layer* layer) const
{
    QTransform t = layer ? toRootSpace(layer) : QTransform();
    t *= toRootSpace(this).inverted();
    return t.mapRect(rect);
}

bool Layer::containsPoint(const QPointF& point) const
{
    const QRectF& b = m_model.bounds;
    // Left and top edges belong to the layer, right and bottom ones do not, so neighbours that
    // touch do not both claim a point.
    return point.x() >= b.left() && point.x() < b.right() && point.y() >= b.top() && point.y() < b.bottom();
}

const QTransform& Layer::fromParentInverse()
{
    // Built from the model, so hit tests go by where a layer is heading and not by where an
    // animation shows it.
    if (!m_fromParentInverseValid) {
        m_fromParentInverse = toParentTransform(m_model).inverted();
        m_fromParentInverseValid = true;
    }
    return m_fromParentInverse;
}

const QTransform& Layer::sublayerInverse()
{
    if (!m_sublayerInverseValid) {
        m_sublayerInverse = sublayerSpaceTransform(m_model).inverted();
        m_sublayerInverseValid = true;
    }
    return m_sublayerInverse;
}

Layer* Layer::hitTest(const QPointF& point)
{
    // The point comes in superlayer coordinates; undoing the superlayer's sublayer transform gives
    // the space that positions are measured in.
    const QPointF p = m_superlayer ? m_superlayer->sublayerInverse().map(point) : point;
    return hitTestInParentSpace(p);
}

// Returns the frontmost and deepest layer at the point, searching sublayers before the layer
// itself.
Layer* Layer::hitTestInParentSpace(const QPointF& point)
{
    if (m_model.hidden)
        return nullptr;
    const QPointF local = fromParentInverse().map(point);
    const bool inside = containsPoint(local);
    // Without clipping the search goes on, as sublayers may reach beyond these bounds.
    if (m_masksToBounds && !inside)
        return nullptr;
    if (!m_sublayers.empty()) {
        const QPointF inSublayerSpace = sublayerInverse().map(local);
        // Holds what the loop below needs for the visible sublayers in drawing order. It stays
        // until a property of a sublayer or the list itself changes.
        if (!m_hitCacheValid) {
            m_hitCache.clear();
            for (Layer* l : renderOrder()) {
                if (!l->m_model.hidden)
                    m_hitCache.push_back({l, l->fromParentInverse(), l->m_model.bounds, l->m_sublayers.empty()});
            }
            m_hitCacheValid = true;
        }
        // Backwards, because the last one drawn lies in front.
        for (auto it = m_hitCache.rbegin(); it != m_hitCache.rend(); ++it) {
            // A sublayer without children can be ruled out by the cached numbers alone, without a
            // recursive call; containsPoint is asked only when they match.
            if (it->leaf) {
                const QPointF q = it->inverse.map(inSublayerSpace);
                const QRectF& b = it->bounds;
                if (q.x() >= b.left() && q.x() < b.right() && q.y() >= b.top() && q.y() < b.bottom()
                    && it->layer->containsPoint(q))
                    return it->layer;
            } else if (Layer* hit = it->layer->hitTestInParentSpace(inSublayerSpace)) {
                return hit;
            }
        }
    }
    return inside ? this : nullptr;
}

// Flips the y axis within the rectangle. Example: for y 10 and height 40, an input y of 0 lands on
// 50 and 40 lands on 10.
QTransform Layer::uprightTransform(const QRectF& rect)
{
    return QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height());
}

// ---- Actions ----

std::shared_ptr<LayerAction> Layer::actionForKey(const QString& key)
{
    if (m_delegate) {
        if (auto action = m_delegate->actionForLayer(this, key))
            return action->isNull() ? nullptr : action;
    }
    // An entry ends the search even when it is empty or null, which is how setAction switches off
    // the default for a key. removeAction brings the default back.
    if (auto it = m_actions.constFind(key); it != m_actions.constEnd())
        return (*it && !(*it)->isNull()) ? *it : nullptr;
    return defaultActionForKey(key);
}

std::shared_ptr<LayerAction> Layer::defaultActionForKey(const QString& key)
{
    // Keys not listed, such as hidden, change at once.
    static const QSet<QString> animatable = {
        QStringLiteral("bounds"), QStringLiteral("position"), QStringLiteral("anchorPoint"),
        QStringLiteral("zPosition"), QStringLiteral("transform"), QStringLiteral("sublayerTransform"),
        QStringLiteral("opacity"), QStringLiteral("backgroundColor"), QStringLiteral("borderColor"),
        QStringLiteral("borderWidth"), QStringLiteral("cornerRadius"), QStringLiteral("shadowColor"),
        QStringLiteral("shadowOffset"), QStringLiteral("shadowRadius"), QStringLiteral("shadowOpacity"),
    };
    if (!animatable.contains(key))
        return nullptr;
    // Start, target and duration stay open here; they are filled in when the action runs.
    auto animation = BasicAnimation::animationWithKeyPath(key);
    animation->setTimingFunction(Transaction::animationTimingFunction());
    return animation;
}

void Layer::setAction(const QString& key, std::shared_ptr<LayerAction> action)
{
    m_actions.insert(key, std::move(action));
}

void Layer::removeAction(const QString& key)
{
    m_actions.remove(key);
}

void Layer::runAction(const QString& key, const QVariant& previousValue)
{
    if (auto action = actionForKey(key); action && !action->isNull())
        action->runActionForKey(key, this, previousValue);
}

// ---- Animations ----

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const QString& key)
{
    if (!animation)
        return;
    if (!AnimationClock::isAnimationThread()) {
        qWarning("Layer: animations run on the main thread only; ignored");
        return;
    }
    std::shared_ptr<Animation> copy = animation->copy();
    // Taken from the transaction now, as it may be over by the time the animation plays.
    if (copy->m_duration <= 0.0)
        copy->m_duration = Transaction::animationDuration();
    // Done while an animation under the same key is still in place, so open ends can be taken from
    // what shows at this moment.
    copy->prepareForLayer(presentation(), QVariant());
    // Without a key a fresh name is made up, so such animations add up; a given key replaces the
    // animation that holds it.
    const QString k = key.isEmpty() ? QStringLiteral("__animation%1").arg(++m_animationKeySerial) : key;

    std::vector<std::function<void()>> callbacks;
    auto existing = std::find_if(m_animations.begin(), m_animations.end(), [&](const auto& e) { return e.key == k; });
    if (existing != m_animations.end()) {
        AnimationEntry old = std::move(*existing);
        m_animations.erase(existing);
        finishAnimation(old, false, callbacks);
    }

    AnimationClock* clock = AnimationClock::instance();
    copy->m_startTime = AnimationClock::currentTime() + copy->m_beginTime;
    // Held by the copy until finishAnimation releases them.
    copy->m_transactions = Transaction::currentCompletions();
    AnimationEntry entry{k, copy};
    // The animation ends here without meeting the clock. When it is not to be removed, the
    // finished entry stays in the list so that its fill can still show.
    if (AnimationClock::animationsFinishInstantly()) {
        copy->m_finished = true;
        finishAnimation(entry, true, callbacks);
        if (!copy->m_removedOnCompletion)
            m_animations.push_back(std::move(entry));
    } else {
        m_animations.push_back(std::move(entry));
        clock->registerLayer(this);
    }
    m_presentationTime = -1.0;
    // An animation of where the layer sits leaves its pixels (and its shadow) as they are.
    if (movesOnly(*copy))
        placementChanged();
    else
        changed(true, changesOwnLook(*copy));
    // Delivered through the event loop, so completions do not run in the middle of the caller's
    // work.
    for (auto& callback : callbacks)
        AnimationClock::deliverLater(std::move(callback));
}

std::shared_ptr<Animation> Layer::animationForKey(const QString& key) const
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](const auto& e) { return e.key == key; });
    return it == m_animations.end() ? nullptr : it->animation;
}

QStringList Layer::animationKeys() const
{
    QStringList keys;
    for (const auto& e : m_animations)
        keys.append(e.key);
    return keys;
}

void Layer::removeAnimationForKey(const QString& key)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](const auto& e) { return e.key == key; });
    if (it == m_animations.end())
        return;
    // Moved out before erasing, as it is needed below. The key may be the entry's own string, as
    // in removeAllAnimations, so it must not be read from here on.
    AnimationEntry entry = std::move(*it);
    m_animations.erase(it);
    std::vector<std::function<void()>> callbacks;
    finishAnimation(entry, false, callbacks);
    if (m_animations.empty())
        AnimationClock::instance()->unregisterLayer(this);
    m_presentationTime = -1.0;
    if (movesOnly(*entry.animation))
        placementChanged();
    else
        changed(true, changesOwnLook(*entry.animation));
    for (auto& callback : callbacks)
        AnimationClock::deliverLater(std::move(callback));
}

void Layer::removeAllAnimations()
{
    while (!m_animations.empty())
        removeAnimationForKey(m_animations.back().key);
}

void Layer::finishAnimation(AnimationEntry& entry, bool finished, std::vector<std::function<void()>>& callbacks)
{
    // Collects the completion instead of calling it, so that callers can finish their own changes
    // first.
    Animation& a = *entry.animation;
    // An animation that already ended and was kept does not report again when removed. The second
    // test covers addAnimation, which sets m_finished before it calls here with true.
    const bool wasRunning = !a.m_finished || finished;
    a.m_finished = true;
    a.m_transactions.clear();
    if (wasRunning && a.m_completion) {
        // Copied into the callback, because the animation may be gone when it runs.
        auto completion = a.m_completion;
        callbacks.push_back([completion, finished] { completion(finished); });
    }
}

void Layer::tick(double now, std::vector<std::function<void()>>& callbacks)
{
    // Animations of where the layer sits leave its own caches alone, also in the tick that ends them.
    const bool placementOnly = std::all_of(m_animations.begin(), m_animations.end(),
                                           [](const AnimationEntry& e) { return movesOnly(*e.animation); });
    const bool ownLook = std::any_of(m_animations.begin(), m_animations.end(),
                                     [](const AnimationEntry& e) { return changesOwnLook(*e.animation); });
    bool running = false;
    for (std::size_t i = 0; i < m_animations.size();) {
        Animation& a = *m_animations[i].animation;
        // An endless animation has an infinite active duration and does not get past this test.
        if (!a.m_finished && now - a.m_startTime >= a.activeDuration()) {
            finishAnimation(m_animations[i], true, callbacks);
            if (a.m_removedOnCompletion) {
                // Destroys the list's reference to the animation, so it is not used after this;
                // the next entry has moved to index i, which therefore stays.
                m_animations.erase(m_animations.begin() + qsizetype(i));
                continue;
            }
        }
        running = running || !a.m_finished;
        ++i;
    }
    // Finished animations that were kept show a fixed state and need no more ticks.
    if (!running)
        AnimationClock::instance()->unregisterLayer(this);
    updatePresentationCache(now);
    if (placementOnly)
        placementChanged();
    else
        changed(true, ownLook);
}

void Layer::updatePresentationCache(double now) const
{
    // Starts afresh from the model and applies the animations in the order they were added, so a
    // later one works on the result of the earlier ones.
    m_presentationCache = m_model;
    for (const auto& e : m_animations)
        e.animation->applyAt(now - e.animation->m_startTime, m_presentationCache);
    m_presentationTime = now;
}

const LayerProperties& Layer::props(bool presentation) const
{
    if (!presentation || m_animations.empty())
        return m_model;
    const double now = AnimationClock::currentTime();
    // While the clock ticks, its time stands still between frames, so repeated reads in one frame
    // share a single computation.
    if (now != m_presentationTime)
        updatePresentationCache(now);
    // A reference into the cache: the next update overwrites it. The presentation method returns a
    // copy instead.
    return m_presentationCache;
}

LayerProperties Layer::presentation() const
{
    if (m_animations.empty())
        return m_model;
    const double now = AnimationClock::currentTime();
    if (now != m_presentationTime)
        updatePresentationCache(now);
    return m_presentationCache;
}

QVariant Layer::presentationValueForKeyPath(const QString& keyPath) const
{
    // Spares copying the whole property set when nothing animates.
    if (m_animations.empty())
        return m_model.value(keyPath);
    return presentation().value(keyPath);
}
