#pragma once

#include "layers/LayerProperties.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class Animation;
class LayerAction;
class LayerDelegate;
class QMatrix4x4;
class QPainter;

// One node of a layer tree: a rectangle with geometry, looks and drawn or given contents, placed in
// its superlayer's coordinates. Layer coordinates grow upward (y up), as charts and cards expect.
//
// Ownership: layers live in std::shared_ptr; a superlayer holds its sublayers, and anyone may keep a
// layer alive beyond its removal from a tree. The superlayer pointer does not own.
//
// Threads: a tree is used by one thread at a time. Any thread may build and render a tree; implicit and
// explicit animations run on the main thread only (elsewhere changes take effect at once).
class Layer : public std::enable_shared_from_this<Layer>
{
public:
    enum AutoresizingMask : unsigned {
        NotSizable = 0,
        MinXMargin = 1 << 0,
        WidthSizable = 1 << 1,
        MaxXMargin = 1 << 2,
        MinYMargin = 1 << 3,
        HeightSizable = 1 << 4,
        MaxYMargin = 1 << 5,
    };
    // Where contents go in the bounds; Top is the larger y.
    enum class ContentsGravity {
        Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight,
        Resize, ResizeAspect, ResizeAspectFill
    };

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> layer();

    // Model values (what was set). Setters run the layer's action for the key (see actionForKey).
    QRectF bounds() const { return m_model.bounds; }
    void setBounds(const QRectF& bounds);
    QPointF position() const { return m_model.position; }
    void setPosition(const QPointF& position);
    QPointF anchorPoint() const { return m_model.anchorPoint; }
    void setAnchorPoint(const QPointF& anchorPoint);
    qreal zPosition() const { return m_model.zPosition; }
    void setZPosition(qreal z);
    QTransform transform() const { return m_model.transform; }
    void setTransform(const QTransform& transform);
    // A 3D transform keeps its 2D part (x, y and the translation); depth is dropped.
    void setTransform3D(const QMatrix4x4& transform);
    // Applied to the sublayers about the anchor point: scroll offsets, mirroring.
    QTransform sublayerTransform() const { return m_model.sublayerTransform; }
    void setSublayerTransform(const QTransform& transform);
    qreal opacity() const { return m_model.opacity; }
    void setOpacity(qreal opacity);
    bool isHidden() const { return m_model.hidden; }
    void setHidden(bool hidden);
    QColor backgroundColor() const { return m_model.backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor borderColor() const { return m_model.borderColor; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return m_model.borderWidth; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return m_model.cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor shadowColor() const { return m_model.shadowColor; }
    void setShadowColor(const QColor& color);
    QSizeF shadowOffset() const { return m_model.shadowOffset; }
    void setShadowOffset(const QSizeF& offset);
    qreal shadowRadius() const { return m_model.shadowRadius; }
    void setShadowRadius(qreal radius);
    qreal shadowOpacity() const { return m_model.shadowOpacity; }
    void setShadowOpacity(qreal opacity);
    const LayerProperties& model() const { return m_model; }

    // Key-path access to the model values (names as in LayerProperties).
    [[nodiscard]] QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);

    // The bounding box of the bounds in the superlayer; setting it keeps the transform.
    QRectF frame() const;
    void setFrame(const QRectF& frame);

    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool on);
    // A layer in this layer's coordinates whose drawn alpha cuts this layer and its sublayers out
    // (raster targets; vector targets ignore it). It is not a sublayer and never hit.
    std::shared_ptr<Layer> mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> mask);
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool needsDisplayOnBoundsChange() const { return m_needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool on) { m_needsDisplayOnBoundsChange = on; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // Contents: an image shown in the bounds. Drawn contents (display) replace it.
    QImage contents() const { return m_contents; }
    void setContents(const QImage& image);
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity);
    // Pixels per point of the contents, for drawn contents and for sizing images with a gravity.
    qreal contentsScale() const { return m_contentsScale; }
    void setContentsScale(qreal scale);
    // Changes whenever a layer is added to a tree or a contents scale changes, in any tree: a host
    // that sets the scale of a whole tree need walk it again only then.
    static quint64 contentsScaleEpoch();

    LayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate* delegate) { m_delegate = delegate; }

    // Drawing: contents are drawn by display() into an image and kept until setNeedsDisplay().
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded();
    virtual void display();
    // Draws the contents; the painter works in the bounds coordinates, y growing upward.
    virtual void drawInContext(QPainter* painter);

    // Layout: layoutSublayers runs when the bounds size changed or setNeedsLayout was called, before
    // the tree is drawn (or on layoutIfNeeded). Autoresizing masks apply at once on a size change.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSublayers();
    void resizeSublayersWithOldSize(const QSizeF& oldSize);
    void resizeWithOldSuperlayerSize(const QSizeF& oldSize);

    // The tree. Sublayers draw in z-position order, ties in insertion order (later on top).
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, int index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void replaceSublayer(const Layer* oldLayer, const std::shared_ptr<Layer>& newLayer);
    void removeFromSuperlayer();
    Layer* rootLayer();
    bool isDescendantOf(const Layer* ancestor) const;

    // Geometry. A null layer stands for the root of this layer's tree.
    [[nodiscard]] QPointF convertPointFromLayer(const QPointF& point, const Layer* layer) const;
    [[nodiscard]] QPointF convertPointToLayer(const QPointF& point, const Layer* layer) const;
    [[nodiscard]] QRectF convertRectFromLayer(const QRectF& rect, const Layer* layer) const;
    [[nodiscard]] QRectF convertRectToLayer(const QRectF& rect, const Layer* layer) const;
    // Maps own bounds coordinates to the superlayer's bounds coordinates (its sublayer transform included).
    [[nodiscard]] QTransform transformToSuperlayer() const;
    // `point` in own coordinates. Subclasses narrow it (for example to a drawn shape); a layer without
    // sublayers is asked only about points inside its bounds.
    virtual bool containsPoint(const QPointF& point) const;
    // The innermost visible layer under `point`, given in the superlayer's coordinates; null when none.
    // A layer that masks to its bounds hides its sublayers outside them.
    Layer* hitTest(const QPointF& point);

    // Actions. Looked up through the delegate, then the layer's own actions, then defaultActionForKey.
    virtual std::shared_ptr<LayerAction> actionForKey(const QString& key);
    static std::shared_ptr<LayerAction> defaultActionForKey(const QString& key);
    void setAction(const QString& key, std::shared_ptr<LayerAction> action);
    void removeAction(const QString& key);

    // Explicit animations, by key (an empty key gets a unique one). A new animation under a used key
    // replaces the old one, which completes unfinished.
    void addAnimation(const std::shared_ptr<Animation>& animation, const QString& key);
    std::shared_ptr<Animation> animationForKey(const QString& key) const;
    QStringList animationKeys() const;
    void removeAnimationForKey(const QString& key);
    void removeAllAnimations();

    // Presentation values: the model with the running animations applied at the clock's current time.
    [[nodiscard]] LayerProperties presentation() const;
    [[nodiscard]] QVariant presentationValueForKeyPath(const QString& keyPath) const;

    // Renders the tree from this layer down into `painter`, whose coordinates are this layer's own
    // bounds coordinates (y up; the layer's own position and transform are not applied): a whole tree
    // into an image, a PDF or a widget. Model values are drawn;
    // renderPresentationInContext draws what animations show. Layers outside the painter's clip or
    // device are skipped. Raster targets use the cached contents; vector targets (PDF) draw afresh.
    void renderInContext(QPainter* painter);
    void renderPresentationInContext(QPainter* painter);
    // The same over an opaque `background`: every pixel of this layer's bounds within the painter's
    // clip is painted, with the colour where no layer draws, so the target need not be filled first.
    // Pixels kept of the tree then include the colour and are copied rather than blended.
    void renderPresentationInContext(QPainter* painter, const QColor& background);
    // Convenience: this layer's bounds rendered into a new image (y up on screen), `scale` pixels per point.
    [[nodiscard]] QImage renderToImage(qreal scale = 1.0, const QColor& background = Qt::transparent);

    // Bytes of pixels all trees keep to draw faster (capped; past the cap layers are drawn afresh).
    static qint64 keptPixelBytes();

    // Called on the root of a tree after anything in it changed that changes how it looks: hosts repaint.
    void setTreeChangedHandler(std::function<void()> handler) { m_treeChanged = std::move(handler); }

    // Maps a rectangle of y-up layer coordinates so that y-down drawing inside it (text, images) is upright.
    static QTransform uprightTransform(const QRectF& rect);

private:
    friend class AnimationClock;
    struct RenderState;
    struct SublayerRecord;
    struct AnimationEntry
    {
        QString key;
        std::shared_ptr<Animation> animation;
    };

    template <typename T> void changeProperty(const char* key, T LayerProperties::*member, const T& value);
    void propertyDidChange(const QString& key, const QVariant& previousValue);
    void runAction(const QString& key, const QVariant& previousValue);
    void geometryChanged();
    // `ownLook`: how this layer itself draws changed, not only which sublayers it holds or where they sit.
    void changed(bool notifyHost = true, bool ownLook = true);
    // Where the layer sits changed but not how its subtree looks: its own raster and shadow caches stay.
    void placementChanged();
    static bool isPlacementKey(const QString& key);
    bool drawFromRasterCache(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity);
    bool updateRasterCache(RenderState& state, const LayerProperties& p, bool stable);
    bool recordSublayers(const LayerProperties& p, bool presentation, const QTransform& toOwner,
                         std::vector<SublayerRecord>* before, std::vector<SublayerRecord>& out, std::vector<QRectF>* damage);
    QRectF paintExtent(bool presentation);
    const std::vector<int>* sublayersMeeting(const QRectF& area, bool presentation);
    qreal drawCost(const LayerProperties& p, const QTransform& world, const QRectF& area, bool presentation, qreal enough);
    const LayerProperties& props(bool presentation) const;
    void renderBody(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity);
    void renderMasked(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity);
    void fillBackground(RenderState& state, const LayerProperties& p, qreal opacity);
    QRectF subtreeBounds(bool presentation);
    void sublayersChanged();
    const std::vector<Layer*>& renderOrder();
    bool isCommitted() const;
    void attachSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);

    static QTransform toParentTransform(const LayerProperties& p);
    static QTransform sublayerSpaceTransform(const LayerProperties& p);
    const QTransform& fromParentInverse();
    const QTransform& sublayerInverse();
    Layer* hitTestInParentSpace(const QPointF& point);

    void render(QPainter* painter, bool presentation, QRgb background = 0);
    void fillBackdrop(RenderState& state, const QTransform& world, const QRect& except = QRect());
    void renderLayer(RenderState& state, const QTransform& parentSpace, qreal parentOpacity);
    void drawContents(QPainter* painter, const LayerProperties& p, const QTransform& world, bool vector);
    void drawShadow(RenderState& state, const LayerProperties& p, const QTransform& world);
    QRectF contentsRectInBounds(const LayerProperties& p) const;

    // Animation clock hooks.
    void tick(double now, std::vector<std::function<void()>>& callbacks);
    void finishAnimation(AnimationEntry& entry, bool finished, std::vector<std::function<void()>>& callbacks);
    void updatePresentationCache(double now) const;

    LayerProperties m_model;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    std::vector<Layer*> m_renderOrder;
    bool m_renderOrderValid = true;

    LayerDelegate* m_delegate = nullptr; // not owned
    QHash<QString, std::shared_ptr<LayerAction>> m_actions;
    std::vector<AnimationEntry> m_animations;
    quint64 m_animationKeySerial = 0;
    mutable LayerProperties m_presentationCache;
    mutable double m_presentationTime = -1.0;

    QImage m_contents;
    bool m_contentsAreDrawn = false;
    ContentsGravity m_contentsGravity = ContentsGravity::Resize;
    qreal m_contentsScale = 1.0;
    bool m_needsDisplay = false;
    bool m_needsDisplayOnBoundsChange = false;
    bool m_masksToBounds = false;
    std::shared_ptr<Layer> m_mask;
    bool m_needsLayout = false;
    bool m_subtreeNeedsLayout = false;
    unsigned m_autoresizingMask = NotSizable;
    QString m_name;

    // Sublayers in hit-test order with their inverse transforms, kept together so that a test over
    // thousands of sublayers walks one array.
    struct HitEntry
    {
        Layer* layer;
        QTransform inverse;
        QRectF bounds;
        bool leaf;
    };
    std::vector<HitEntry> m_hitCache;
    bool m_hitCacheValid = false;

    QTransform m_fromParentInverse;
    QTransform m_sublayerInverse;
    bool m_fromParentInverseValid = false;
    bool m_sublayerInverseValid = false;

    // Never reused, unlike addresses: tells a sublayer apart from one that took a removed one's place.
    const quint64 m_serial;
    // Bumped by every change to how this layer's subtree looks (not by moving the layer itself).
    quint64 m_treeVersion = 0;
    // Bumped only when this layer itself draws differently (not its sublayers, nor where they sit).
    quint64 m_ownVersion = 0;
    quint64 m_createdInCommit = 0;
    std::function<void()> m_treeChanged;

    // Shadow image cache: the blurred silhouette and what it was made from.
    QImage m_shadowImage;
    QRectF m_shadowRect;
    quint64 m_shadowVersion = ~quint64(0);
    qreal m_shadowScale = 0.0;
    qreal m_shadowBlur = -1.0;
    QRgb m_shadowRgb = 0;
    bool m_shadowPresentation = false;

    // Raster cache: the subtree (shadow included) drawn once at device resolution and blitted while
    // it does not change, so that moving or repainting thousands of layers costs a copy each.
    // What a cached image shows of one sublayer (and of its sublayers), so that a later paint
    // redraws only the areas that look different.
    struct SublayerRecord
    {
        Layer* layer;
        quint64 serial;
        quint64 version;
        quint64 ownVersion;
        QTransform placement;
        qreal opacity;
        bool hidden;
        bool separable;        // no shadow or mask of its own: a change inside stays where it happens
        QRectF extent;         // in the cached layer's coordinates; empty when nothing shows
        std::vector<SublayerRecord> sublayers;
    };
    struct RasterCache
    {
        QImage image;
        QRectF localRect;      // what the image covers, in the layer's own coordinates
        QTransform toPixels;   // own coordinates to the image's pixels
        qreal pixelScaleX = 0.0, pixelScaleY = 0.0;
        quint64 version = ~quint64(0);
        quint64 ownVersion = ~quint64(0);
        bool presentation = false;
        QRgb backdrop = 0;     // the opaque colour the image was drawn over; 0 when transparent
        std::vector<SublayerRecord> records;
        // The records of the update before, kept for their memory: a chart's records are a megabyte
        // that would otherwise be allocated and faulted in afresh every frame.
        std::vector<SublayerRecord> spareRecords;
        void reset();
        ~RasterCache() { reset(); }
    };
    RasterCache m_raster;
    // The tree version at which keeping the subtree as pixels was judged not to pay.
    quint64 m_rasterDeclinedVersion = ~quint64(0);
    quint64 m_lastPaintVersion = ~quint64(0);
    bool m_lastPaintPresentation = false;
    QRectF m_paintExtent;
    quint64 m_paintExtentVersion = ~quint64(0);
    bool m_paintExtentPresentation = false;

    // Where the sublayers of a layer holding thousands of them (a chart) draw, on a grid of cells, so
    // that a paint of a small part visits only the sublayers that reach into it.
    struct SublayerIndex
    {
        quint64 version = ~quint64(0);
        bool presentation = false;
        QRectF area;                   // union of the extents, in the sublayer space
        qreal cellWidth = 1.0, cellHeight = 1.0;
        int columns = 0, rows = 0;
        std::vector<QRectF> extents;   // per render-order index; empty when nothing shows
        std::vector<int> cellStart;    // columns * rows + 1 offsets into cellEntries
        std::vector<int> cellEntries;
        std::vector<int> wide;         // extents reaching over too many cells, looked at every time
        std::vector<quint32> seen;     // per render-order index: the query that last took it
        quint32 query = 0;
        std::vector<int> result;
    };
    std::unique_ptr<SublayerIndex> m_sublayerIndex;

    // Runs of resting sublayers, adjacent in paint order, kept flattened into one image each, so that
    // a redraw blends one image where the cards of a chart overlap several deep. Sublayers that move
    // leave their run and are drawn between the runs below and above them.
    struct SiblingRun
    {
        int first = 0, last = 0;       // render-order indices, inclusive
        QImage image;
        QRect pixels;                  // where the image sits in the pixel space it was built for
        std::vector<QRect> opaque;     // in the image: parts whose every pixel is opaque
        std::vector<QRect> members;    // each sublayer's pixels when drawn in, in the space of `pixels`
    };
    struct SiblingRuns
    {
        quint64 frame = 0;
        bool presentation = false;
        // The layer's tree version when the sublayers were last compared: any change below bumps it.
        quint64 walkedVersion = ~quint64(0);
        // Per render-order index: what the sublayer looked like and the frame it last changed in.
        std::vector<quint64> serial, version;
        std::vector<QTransform> placement;
        std::vector<qreal> opacity;
        std::vector<char> hidden;
        std::vector<quint64> since;
        std::vector<int> runOf;        // index into runs, or -1
        std::vector<SiblingRun> runs;
        // Runs some of whose sublayers changed this frame (marked in `leaving`): the rest stay kept.
        std::vector<int> splitting;
        std::vector<char> leaving;
        // The pixel space of the images: the sublayer space's scale to device pixels, and its offset.
        qreal scaleX = 0.0, scaleY = 0.0;
        QPointF origin;
        qint64 bytes = 0;
        void dropRun(int run);
        void clear();
        ~SiblingRuns() { clear(); }
    };
    std::unique_ptr<SiblingRuns> m_runs;
    void updateSiblingRuns(const RenderState& state, const std::vector<Layer*>& order);
    int siblingRunFor(RenderState& state, int index, const std::vector<Layer*>& order, const QTransform& toPixels,
                      const QPointF& origin);
    void drawSublayersWithRuns(RenderState& state, const std::vector<Layer*>& order, const std::vector<int>* meeting,
                               const QTransform& childSpace, qreal opacity);
    void splitSiblingRun(RenderState& state, int run, const std::vector<Layer*>& order, const QTransform& toPixels,
                         const QPoint& shift);
};
