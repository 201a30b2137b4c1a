#include "layers/Layer.h"

#include "layers/FillCoverage.h"
#include "layers/LayerDelegate.h"
#include "layers/ShadowBlur.h"

#include <QElapsedTimer>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <mutex>
#include <optional>

namespace {

// Parts of a paint's target, in device pixels, that opaque pixels drawn later will cover, so that
// what lies under them need not be drawn. Each part carries a position: parts added while walking
// the paint from the top down get rising ones, and those below a given position lie over whatever
// is drawn at it. Kept on bands of rows, so that a look-up visits only the parts near it.
class OpaqueCover
{
public:
    void add(const QRect& part, int position)
    {
        // Parts are kept to the target; one beyond reason is left out (it only hides less).
        if (part.isEmpty() || part.bottom() > kFarthest)
            return;
        for (int band = bandOf(part.top()); band <= bandOf(part.bottom()); ++band) {
            if (std::size_t(band) >= m_bands.size())
                m_bands.resize(std::size_t(band) + 1);
            m_bands[std::size_t(band)].push_back({position, part});
        }
    }
    // Calls `visit` with each part below position `above` that meets `rect`, until it answers false.
    template <typename Visit> void forEach(const QRect& rect, int above, Visit visit) const
    {
        if (rect.isEmpty())
            return;
        const int first = bandOf(rect.top());
        const int last = std::min(bandOf(rect.bottom()), int(m_bands.size()) - 1);
        for (int band = first; band <= last; ++band) {
            for (const Part& part : m_bands[std::size_t(band)]) {
                if (part.position >= above)
                    break;
                // A part reaching over several bands is met once, in the first of them asked about.
                if (std::max(bandOf(part.rect.top()), first) != band)
                    continue;
                if (part.rect.intersects(rect) && !visit(part.rect))
                    return;
            }
        }
    }
    bool isEmpty() const { return m_bands.empty(); }

private:
    static constexpr int kBandShift = 6;
    static constexpr int kFarthest = 1 << 20;
    static int bandOf(int y) { return std::max(0, y) >> kBandShift; }
    struct Part
    {
        int position;
        QRect rect;
    };
    std::vector<std::vector<Part>> m_bands;
};

// The device pixels of an area given before the painter's scaling to them, kept to what an int holds.
QRect devicePixels(const QRectF& area, qreal dpr)
{
    constexpr qreal kFar = qreal(1 << 28);
    return QRectF(area.topLeft() * dpr, area.size() * dpr).intersected(QRectF(-kFar, -kFar, 2 * kFar, 2 * kFar)).toAlignedRect();
}

// What of `rect` no part of `cover` below position `above` hides: false when all of it is hidden;
// otherwise `left` holds what shows when something hides a part, and stays empty when nothing does.
bool uncovered(const QRect& rect, const OpaqueCover* cover, int above, QRegion* left)
{
    bool cut = false, hidden = false;
    if (cover) {
        cover->forEach(rect, above, [&](const QRect& r) {
            if (r.contains(rect)) {
                hidden = true;
                return false;
            }
            if (!cut)
                *left = QRegion(rect);
            cut = true;
            *left -= r;
            return true;
        });
    }
    return !hidden && !(cut && left->isEmpty());
}

// Draws `image`, placed at `at`, where it lies within `within` and, when given, `damage` (the
// parts of kept pixels being redrawn), and no part of `cover` below position `above` hides it. The
// painter draws in device pixels; `clipIsDamage`: its clip is the damage and nothing else.
void drawUncovered(QPainter* g, const QImage& image, const QRect& at, const QRect& within, const OpaqueCover* cover, int above,
                   const OpaqueCover* damage, bool clipIsDamage, const std::vector<QRect>* opaque = nullptr)
{
    const QRect part = at.intersected(within);
    if (part.isEmpty())
        return;
    // Where the image is opaque it replaces what lies under it: a plain copy, no blending.
    const auto blit = [&](const QRect& r) {
        QRegion rest;
        bool copied = false;
        if (opaque) {
            for (const QRect& o : *opaque) {
                if (o.translated(at.topLeft()).contains(r)) {
                    g->setCompositionMode(QPainter::CompositionMode_Source);
                    g->drawImage(r.topLeft(), image, r.translated(-at.topLeft()));
                    g->setCompositionMode(QPainter::CompositionMode_SourceOver);
                    return;
                }
            }
            for (const QRect& o : *opaque) {
                const QRect q = r.intersected(o.translated(at.topLeft()));
                if (q.isEmpty())
                    continue;
                if (!copied)
                    rest = QRegion(r);
                copied = true;
                g->setCompositionMode(QPainter::CompositionMode_Source);
                g->drawImage(q.topLeft(), image, q.translated(-at.topLeft()));
                rest -= q;
            }
        }
        if (!copied) {
            g->drawImage(r.topLeft(), image, r.translated(-at.topLeft()));
            return;
        }
        g->setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const QRect& q : rest)
            g->drawImage(q.topLeft(), image, q.translated(-at.topLeft()));
    };
    const auto draw = [&](const QRect& piece) {
        QRegion left;
        if (!uncovered(piece, cover, above, &left))
            return;
        if (left.isEmpty()) {
            blit(piece);
            return;
        }
        for (const QRect& r : left)
            blit(r);
    };
    if (!damage) {
        draw(part);
        return;
    }
    // The pieces lie within the damage: a clip of many rectangles would only make the copies slower.
    if (clipIsDamage)
        g->setClipping(false);
    damage->forEach(part, 1, [&](const QRect& d) {
        draw(d.intersected(part));
        return true;
    });
    if (clipIsDamage)
        g->setClipping(true);
}

// A few large rectangles of fully opaque pixels in a premultiplied image: what it hides of whatever
// lies under it. Spans of opaque pixels row by row; rows whose spans line up within a few pixels
// make one rectangle, narrowed to what they share.
std::vector<QRect> opaqueParts(const QImage& image)
{
    constexpr int kMinWidth = 16, kMinHeight = 4;
    constexpr std::size_t kMost = 16;
    struct Open
    {
        int left, right, top;
    };
    std::vector<Open> open, next;
    std::vector<QRect> found;
    std::vector<std::pair<int, int>> spans;
    std::vector<char> taken;
    const int w = image.width(), h = image.height();
    const auto close = [&](const Open& o, int bottom) {
        if (o.right - o.left >= kMinWidth && bottom - o.top >= kMinHeight)
            found.emplace_back(o.left, o.top, o.right - o.left, bottom - o.top);
    };
    for (int y = 0; y <= h; ++y) {
        spans.clear();
        if (y < h) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w;) {
                if (qAlpha(line[x]) != 255) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < w && qAlpha(line[end]) == 255)
                    ++end;
                if (end - x >= kMinWidth)
                    spans.emplace_back(x, end);
                x = end;
            }
        }
        taken.assign(spans.size(), 0);
        next.clear();
        for (const Open& o : open) {
            const int tolerance = std::max(2, (o.right - o.left) / 32);
            bool kept = false;
            for (std::size_t k = 0; k < spans.size() && !kept; ++k) {
                if (taken[k] || std::abs(spans[k].first - o.left) > tolerance || std::abs(spans[k].second - o.right) > tolerance)
                    continue;
                taken[k] = 1;
                kept = true;
                next.push_back({std::max(o.left, spans[k].first), std::min(o.right, spans[k].second), o.top});
            }
            if (!kept)
                close(o, y);
        }
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (!taken[k])
                next.push_back({spans[k].first, spans[k].second, y});
        }
        std::swap(open, next);
    }
    if (found.size() > kMost) {
        std::partial_sort(found.begin(), found.begin() + qsizetype(kMost), found.end(), [](const QRect& a, const QRect& b) {
            return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
        });
        found.resize(kMost);
    }
    return found;
}

} // namespace

struct Layer::RenderState
{
    QPainter* painter = nullptr;
    bool presentation = false;
    bool vector = false;      // PDF and other vector devices: draw contents afresh
    bool drawShadows = true;
    const Layer* uncached = nullptr; // the layer whose raster cache is being drawn
    // When set, `onlyIn` draws only these of its sublayers (indices in render order): the rest lie
    // outside the area being redrawn.
    const std::vector<int>* only = nullptr;
    const Layer* onlyIn = nullptr;
    bool intoRun = false;     // drawing a run of resting sublayers into its image
    QRectF visible;           // in the painter's coordinates before any layer transform
    QRectF target{-1e9, -1e9, 2e9, 2e9}; // all of the surface drawn on, in the same coordinates
    qreal dpr = 1.0;          // device pixels per unit of the painter's coordinates before any layer transform
    // Fills of the paint into an image that change nothing are left out; null elsewhere.
    FillCoverage* fills = nullptr;
    // Where opaque pixels drawn later will cover the target (device pixels: the visible area times
    // dpr), and the position of what is drawn now; null when not known.
    const OpaqueCover* cover = nullptr;
    int coverAbove = 0;
    // When kept pixels are redrawn where they changed: those parts (device pixels, position 0), and
    // whether the painter's clip is just them.
    const OpaqueCover* damage = nullptr;
    bool clipIsDamage = false;
    // Kept pixels (device pixels, within the damage when given) still to be cleared before anything
    // is drawn over them: left for the sublayers, which know what they cover.
    QRect clearFirst;
    // What kept pixels are cleared to: transparent, or the opaque colour the image is drawn over.
    QRgb clearColor = 0;
    // The layer drawn over an opaque colour, and the colour (see renderPresentationInContext).
    const Layer* backdropFor = nullptr;
    QRgb backdrop = 0;
    // Clears the kept pixels waiting for it but where parts of `over` below `above` lie.
    void clearStale(const OpaqueCover* over = nullptr, int above = 0)
    {
        if (clearFirst.isEmpty())
            return;
        painter->save();
        if (clipIsDamage && damage)
            painter->setClipping(false);
        painter->setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        const auto clear = [&](const QRect& r) {
            QRegion left;
            if (!uncovered(r, over, above, &left))
                return;
            const QColor color = QColor::fromRgba(clearColor);
            if (left.isEmpty()) {
                painter->fillRect(r, color);
                return;
            }
            for (const QRect& q : left)
                painter->fillRect(q, color);
        };
        if (damage) {
            damage->forEach(clearFirst, 1, [&](const QRect& d) {
                clear(d.intersected(clearFirst));
                return true;
            });
        } else {
            clear(clearFirst);
        }
        touched(QRectF(clearFirst));
        painter->restore();
        clearFirst = QRect();
    }
    // The state for drawing into another image.
    void startImage()
    {
        cover = nullptr;
        coverAbove = 0;
        damage = nullptr;
        clipIsDamage = false;
        clearFirst = QRect();
        clearColor = 0;
        backdropFor = nullptr;
        backdrop = 0;
    }
    // Drawing other than such fills, from the painter's current transform.
    void touched(const QRectF& rect) const
    {
        if (fills)
            fills->touched(painter->deviceTransform().mapRect(rect));
    }
};

namespace {

// The fill record of a paint into `painter`'s image, when it paints into one.
std::optional<FillCoverage> fillCoverageFor(QPainter* painter, const QRectF& area)
{
    const QPaintDevice* device = painter->device();
    if (!FillCoverage::enabled() || !device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto* image = static_cast<const QImage*>(device);
    QRectF visible = QRectF(image->rect()).intersected(area);
    if (painter->hasClipping())
        visible = visible.intersected(painter->deviceTransform().mapRect(painter->clipBoundingRect()));
    return std::make_optional<FillCoverage>(image->format(), visible);
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// All raster caches together stay under this many bytes; past it layers are drawn afresh.
constexpr qint64 kRasterCacheBudget = qint64(256) << 20;
constexpr int kRasterCacheMaxSide = 4096;
std::atomic<qint64> g_rasterCacheBytes{0};
// An empty cache's version; just below it, a stale buffer's count of paints while its subtree changes.
constexpr quint64 kStaleEmpty = ~quint64(0);
constexpr quint64 kStalePaintsKept = 120;
// Layers holding this many sublayers find those in a painted area through an index.
constexpr std::size_t kIndexedSublayers = 256;
// Layers holding this many sublayers (a chart of cards) keep runs of resting ones flattened.
constexpr std::size_t kRunSublayers = kIndexedSublayers;
// Frames a sublayer stays unchanged before it joins a run.
constexpr quint64 kRestFrames = 4;
constexpr int kRunMaxSide = 2048;
// Each top-level render is a frame.
std::atomic<quint64> g_frame{0};

// Flattening runs only pays in later frames: a frame builds run images while its keeping of pixels
// (sublayers' own images counted too) took less than this, and the rest is drawn as before until a
// later frame. The first run of a frame always goes ahead, so every frame makes progress.
constexpr qint64 kKeepNsPerFrame = 6'000'000;
struct FrameWork
{
    bool active = false;
    qint64 spentNs = 0;
};
thread_local FrameWork t_frame;

bool mayKeep()
{
    return !t_frame.active || t_frame.spentNs < kKeepNsPerFrame;
}

// Times one piece of keeping work against the frame's allowance.
struct KeepTimer
{
    KeepTimer() { timer.start(); }
    ~KeepTimer()
    {
        if (t_frame.active)
            t_frame.spentNs += std::max<qint64>(1, timer.nsecsElapsed());
    }
    QElapsedTimer timer;
};

// While a layer's kept pixels are recorded: the layer, the part they cover in its own coordinates,
// and, when only the sublayers reaching into it were recorded, their render-order indices.
struct RecordsScope
{
    RecordsScope(const Layer* layer, const QRectF& area);
    ~RecordsScope();
    const Layer* layer;
    QRectF area;
    bool some = false;
    std::vector<int> indices;
};
thread_local RecordsScope* t_records = nullptr;
RecordsScope::RecordsScope(const Layer* l, const QRectF& a)
    : layer(l), area(a)
{
    t_records = this;
}
RecordsScope::~RecordsScope()
{
    t_records = nullptr;
}

} // namespace

qint64 Layer::keptPixelBytes()
{
    return g_rasterCacheBytes.load();
}

void Layer::RasterCache::reset()
{
    if (!image.isNull())
        g_rasterCacheBytes -= image.sizeInBytes();
    image = QImage();
    version = ~quint64(0);
    ownVersion = ~quint64(0);
    backdrop = 0;
    records.clear();
    spareRecords = {};
}

QRectF Layer::paintExtent(bool presentation)
{
    if (m_paintExtentVersion == m_treeVersion && m_paintExtentPresentation == presentation)
        return m_paintExtent;
    const LayerProperties& p = props(presentation);
    QRectF r = p.bounds;
    if (!m_masksToBounds) {
        if (!m_contents.isNull() && !m_contentsAreDrawn)
            r = r.united(contentsRectInBounds(p));
        const QTransform space = sublayerSpaceTransform(p);
        for (Layer* sublayer : renderOrder()) {
            const LayerProperties& cp = sublayer->props(presentation);
            if (cp.hidden || cp.opacity <= 0.0)
                continue;
            r = r.united((toParentTransform(cp) * space).mapRect(sublayer->paintExtent(presentation)));
        }
    }
    if (p.shadowOpacity > 0.0 && p.shadowColor.isValid() && p.shadowColor.alpha() > 0) {
        const qreal spill = 2.0 * p.shadowRadius + 1.0;
        r = r.united(r.adjusted(-spill, -spill, spill, spill).translated(p.shadowOffset.width(), p.shadowOffset.height()));
    }
    m_paintExtent = r;
    m_paintExtentVersion = m_treeVersion;
    m_paintExtentPresentation = presentation;
    return r;
}

// Sublayers (render-order indices, ascending) whose extent meets `area`, given in the sublayer space;
// null when the layer holds too few for an index to pay, and all are to be visited.
const std::vector<int>* Layer::sublayersMeeting(const QRectF& area, bool presentation)
{
    const std::vector<Layer*>& order = renderOrder();
    if (order.size() < kIndexedSublayers) {
        m_sublayerIndex.reset();
        return nullptr;
    }
    if (!m_sublayerIndex)
        m_sublayerIndex = std::make_unique<SublayerIndex>();
    SublayerIndex& x = *m_sublayerIndex;
    const std::size_t n = order.size();
    const bool stale = x.version != m_treeVersion || x.presentation != presentation || x.extents.size() != n;
    if (stale && !x.area.isEmpty()) {
        // A paint of most of a layer whose sublayers keep changing (cards gliding) walks them all
        // rather than indexing them anew each time.
        const QRectF common = area.intersected(x.area);
        if (common.width() * common.height() * 2 > x.area.width() * x.area.height())
            return nullptr;
    }
    if (stale) {
        x.version = m_treeVersion;
        x.presentation = presentation;
        x.extents.assign(n, QRectF());
        x.area = QRectF();
        qreal widths = 0, heights = 0;
        int shown = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Layer* s = order[i];
            const LayerProperties& cp = s->props(presentation);
            if (cp.hidden || cp.opacity <= 0.0)
                continue;
            const QRectF e = toParentTransform(cp).mapRect(s->paintExtent(presentation));
            if (e.isEmpty())
                continue;
            x.extents[i] = e;
            x.area = x.area.united(e);
            widths += e.width();
            heights += e.height();
            ++shown;
        }
        // Cells about twice a typical extent, at most a few per sublayer.
        constexpr int kMaxSide = 4096;
        x.cellWidth = shown ? std::max(2.0 * widths / shown, x.area.width() / kMaxSide) : 1.0;
        x.cellHeight = shown ? std::max(2.0 * heights / shown, x.area.height() / kMaxSide) : 1.0;
        x.columns = std::max(1, int(std::ceil(x.area.width() / x.cellWidth)));
        x.rows = std::max(1, int(std::ceil(x.area.height() / x.cellHeight)));
        while (qint64(x.columns) * x.rows > 4 * qint64(n) + 16) {
            x.cellWidth *= 2;
            x.cellHeight *= 2;
            x.columns = std::max(1, int(std::ceil(x.area.width() / x.cellWidth)));
            x.rows = std::max(1, int(std::ceil(x.area.height() / x.cellHeight)));
        }
        const auto span = [&](const QRectF& e, int& c0, int& c1, int& r0, int& r1) {
            c0 = std::clamp(int((e.left() - x.area.left()) / x.cellWidth), 0, x.columns - 1);
            c1 = std::clamp(int((e.right() - x.area.left()) / x.cellWidth), 0, x.columns - 1);
            r0 = std::clamp(int((e.top() - x.area.top()) / x.cellHeight), 0, x.rows - 1);
            r1 = std::clamp(int((e.bottom() - x.area.top()) / x.cellHeight), 0, x.rows - 1);
        };
        constexpr qint64 kWideCells = 64;
        x.wide.clear();
        x.cellStart.assign(std::size_t(x.columns) * std::size_t(x.rows) + 1, 0);
        std::vector<char> isWide(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (x.extents[i].isEmpty())
                continue;
            int c0, c1, r0, r1;
            span(x.extents[i], c0, c1, r0, r1);
            if (qint64(c1 - c0 + 1) * (r1 - r0 + 1) > kWideCells) {
                isWide[i] = 1;
                x.wide.push_back(int(i));
                continue;
            }
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    ++x.cellStart[std::size_t(r) * x.columns + c + 1];
        }
        for (std::size_t k = 1; k < x.cellStart.size(); ++k)
            x.cellStart[k] += x.cellStart[k - 1];
        x.cellEntries.assign(std::size_t(x.cellStart.back()), 0);
        std::vector<int> fill(x.cellStart.begin(), x.cellStart.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (x.extents[i].isEmpty() || isWide[i])
                continue;
            int c0, c1, r0, r1;
            span(x.extents[i], c0, c1, r0, r1);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    x.cellEntries[std::size_t(fill[std::size_t(r) * x.columns + c]++)] = int(i);
        }
        x.seen.assign(n, 0);
        x.query = 0;
    }
    x.result.clear();
    if (!x.area.intersects(area))
        return &x.result;
    const QRectF want = area.intersected(x.area);
    if (++x.query == 0) {
        std::fill(x.seen.begin(), x.seen.end(), 0);
        x.query = 1;
    }
    const auto take = [&](int i) {
        if (x.seen[std::size_t(i)] == x.query)
            return;
        x.seen[std::size_t(i)] = x.query;
        if (x.extents[std::size_t(i)].intersects(area))
            x.result.push_back(i);
    };
    const int c0 = std::clamp(int((want.left() - x.area.left()) / x.cellWidth), 0, x.columns - 1);
    const int c1 = std::clamp(int((want.right() - x.area.left()) / x.cellWidth), 0, x.columns - 1);
    const int r0 = std::clamp(int((want.top() - x.area.top()) / x.cellHeight), 0, x.rows - 1);
    const int r1 = std::clamp(int((want.bottom() - x.area.top()) / x.cellHeight), 0, x.rows - 1);
    // A query over most of the layer is answered by a plain walk, which keeps render order as is.
    if (qint64(c1 - c0 + 1) * (r1 - r0 + 1) * 2 > qint64(x.columns) * x.rows) {
        for (std::size_t i = 0; i < n; ++i) {
            if (x.extents[i].intersects(area))
                x.result.push_back(int(i));
        }
        return &x.result;
    }
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = std::size_t(r) * x.columns + c;
            for (int k = x.cellStart[cell]; k < x.cellStart[cell + 1]; ++k)
                take(x.cellEntries[std::size_t(k)]);
        }
    }
    for (int i : x.wide)
        take(i);
    std::sort(x.result.begin(), x.result.end());
    return &x.result;
}

// About how many pixels drawing the subtree into `area` touches, in the coordinates `world` maps to,
// with a fixed charge per layer; counting stops past `enough`.
qreal Layer::drawCost(const LayerProperties& p, const QTransform& world, const QRectF& area, bool presentation, qreal enough)
{
    constexpr qreal kPerLayer = 400;
    const auto inArea = [&](const QRectF& r) {
        const QRectF m = world.mapRect(r).intersected(area);
        return m.isEmpty() ? 0.0 : m.width() * m.height();
    };
    const bool rounded = p.cornerRadius > 0.0;
    qreal cost = kPerLayer;
    const qreal own = inArea(p.bounds);
    // Rounded shapes and strokes are rasterised span by span with coverage, dearer than a fill.
    if (p.backgroundColor.isValid() && p.backgroundColor.alpha() > 0)
        cost += own * (rounded ? 3 : 1);
    if (p.borderWidth > 0.0 && p.borderColor.isValid() && p.borderColor.alpha() > 0)
        cost += own * (rounded ? 2 : 1);
    if (!m_contents.isNull() || m_needsDisplay || m_contentsAreDrawn)
        cost += m_contentsAreDrawn || m_contents.isNull() ? own : inArea(contentsRectInBounds(p));
    if (p.shadowOpacity > 0.0 && p.shadowColor.isValid() && p.shadowColor.alpha() > 0) {
        const qreal spill = 2.0 * p.shadowRadius + 1.0;
        cost += inArea(p.bounds.adjusted(-spill, -spill, spill, spill).translated(p.shadowOffset.width(), p.shadowOffset.height()));
    }
    if (m_mask)
        cost *= 3;
    if (cost > enough || m_sublayers.empty())
        return cost;
    const QTransform childSpace = sublayerSpaceTransform(p) * world;
    const std::vector<Layer*>& order = renderOrder();
    const std::vector<int>* meeting = nullptr;
    std::vector<int> visibleOnes;
    if (order.size() >= kIndexedSublayers && childSpace.isInvertible() && !childSpace.isRotating()) {
        if (const std::vector<int>* found = sublayersMeeting(childSpace.inverted().mapRect(area), presentation)) {
            visibleOnes = *found;
            meeting = &visibleOnes;
        }
    }
    const auto visit = [&](Layer* s) {
        const LayerProperties& cp = s->props(presentation);
        if (cp.hidden || cp.opacity <= 0.0)
            return;
        const QTransform w = toParentTransform(cp) * childSpace;
        if (!s->m_raster.image.isNull()) {
            // Kept pixels: a copy.
            const QRectF m = w.mapRect(s->paintExtent(presentation)).intersected(area);
            cost += kPerLayer + (m.isEmpty() ? 0.0 : m.width() * m.height());
        } else if (m_masksToBounds || w.mapRect(s->paintExtent(presentation)).intersects(area)) {
            cost += s->drawCost(cp, w, area, presentation, enough - cost);
        }
    };
    if (meeting) {
        for (int i : *meeting) {
            visit(order[std::size_t(i)]);
            if (cost > enough)
                break;
        }
    } else {
        for (Layer* s : order) {
            visit(s);
            if (cost > enough)
                break;
        }
    }
    return cost;
}

bool Layer::recordSublayers(const LayerProperties& p, bool presentation, const QTransform& toOwner,
                            std::vector<SublayerRecord>* before, std::vector<SublayerRecord>& out, std::vector<QRectF>* damage)
{
    out.clear();
    const std::vector<Layer*>* all = &renderOrder();
    // A layer holding thousands of sublayers, of which its kept pixels show a part (a chart seen
    // through a view), keeps records only of the sublayers reaching into that part: one coming in
    // later is new there, one gone out is gone.
    std::vector<Layer*> reaching;
    if (t_records && this == t_records->layer && all->size() >= kIndexedSublayers) {
        const QTransform space = sublayerSpaceTransform(p);
        if (space.isInvertible() && !space.isRotating()) {
            if (const std::vector<int>* found = sublayersMeeting(space.inverted().mapRect(t_records->area), presentation)) {
                t_records->some = true;
                t_records->indices = *found;
                reaching.reserve(found->size());
                for (int i : *found)
                    reaching.push_back((*all)[std::size_t(i)]);
                all = &reaching;
            }
        }
    }
    const std::vector<Layer*>& order = *all;
    out.reserve(order.size());
    const QTransform space = sublayerSpaceTransform(p) * toOwner;
    bool sameOrder = before && before->size() == order.size();
    for (std::size_t i = 0; sameOrder && i < order.size(); ++i)
        sameOrder = (*before)[i].serial == order[i]->m_serial;
    QHash<quint64, qsizetype> index;
    std::vector<char> seen;
    qsizetype last = -1;
    if (before && !sameOrder) {
        index.reserve(qsizetype(before->size()));
        for (std::size_t i = 0; i < before->size(); ++i)
            index.insert((*before)[i].serial, qsizetype(i));
        seen.assign(before->size(), 0);
    }
    const auto addDamage = [damage](const QRectF& r) {
        if (!r.isEmpty())
            damage->push_back(r);
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        Layer* s = order[i];
        const LayerProperties& cp = s->props(presentation);
        SublayerRecord r{s, s->m_serial, s->m_treeVersion, s->m_ownVersion, toParentTransform(cp), cp.opacity, cp.hidden,
                         !s->m_mask && !(cp.shadowOpacity > 0.0 && cp.shadowColor.isValid() && cp.shadowColor.alpha() > 0),
                         QRectF(), {}};
        const QTransform childToOwner = r.placement * space;
        if (!cp.hidden && cp.opacity > 0.0)
            r.extent = childToOwner.mapRect(s->paintExtent(presentation));
        SublayerRecord* old = nullptr;
        if (before && sameOrder) {
            old = &(*before)[i];
        } else if (before) {
            const auto it = index.constFind(s->m_serial);
            if (it != index.cend()) {
                // Sublayers that swapped places may now cover each other the other way round.
                if (*it < last)
                    return false;
                last = *it;
                seen[std::size_t(*it)] = 1;
                old = &(*before)[std::size_t(*it)];
            }
        }
        const auto recordFresh = [&] {
            if (!s->m_sublayers.empty())
                s->recordSublayers(cp, presentation, childToOwner, nullptr, r.sublayers, nullptr);
        };
        if (!damage) {
            recordFresh();
        } else if (!old) {
            addDamage(r.extent);
            recordFresh();
        } else if (old->placement == r.placement && old->opacity == r.opacity && old->hidden == r.hidden) {
            if (old->version == r.version && old->extent == r.extent) {
                r.sublayers = std::move(old->sublayers);
            } else if (old->version == r.version) {
                // Moved with its siblings (a scroll offset above it changed).
                addDamage(old->extent);
                addDamage(r.extent);
                recordFresh();
            } else if (old->extent.isEmpty() && r.extent.isEmpty()) {
                recordFresh();
            } else if (old->ownVersion != r.ownVersion || !old->separable || !r.separable
                       || !s->recordSublayers(cp, presentation, childToOwner, &old->sublayers, r.sublayers, damage)) {
                addDamage(old->extent);
                addDamage(r.extent);
                recordFresh();
            }
        } else {
            addDamage(old->extent);
            addDamage(r.extent);
            recordFresh();
        }
        out.push_back(std::move(r));
    }
    if (damage && before && !sameOrder) {
        for (std::size_t i = 0; i < before->size(); ++i) {
            if (!seen[i])
                addDamage((*before)[i].extent);
        }
    }
    return true;
}

// Brings a cached image that no longer shows the subtree up to date by redrawing only the areas
// where sublayers changed, moved, came or went. False when that cannot be told or is not worth it.
bool Layer::updateRasterCache(RenderState& state, const LayerProperties& p, bool stable)
{
    RasterCache& c = m_raster;
    // A shadow of its own follows the whole silhouette, and how the layer itself draws covers it all.
    if (c.image.isNull() || c.ownVersion != m_ownVersion || m_mask
        || (p.shadowOpacity > 0.0 && p.shadowColor.isValid() && p.shadowColor.alpha() > 0))
        return false;
    std::vector<SublayerRecord> now = std::move(c.spareRecords);
    std::vector<QRectF> damage;
    bool told = false;
    std::vector<int> renderIndex; // of each record, when not all sublayers were recorded
    {
        RecordsScope scope(this, c.localRect);
        told = recordSublayers(p, state.presentation, QTransform(), &c.records, now, &damage);
        if (scope.some)
            renderIndex = std::move(scope.indices);
    }
    // The old records were taken apart: from here on they describe the image only if it is updated.
    c.ownVersion = ~quint64(0);
    if (!told)
        return false;

    // The damage gathered on tiles of 16 pixels, so that many small areas become a few rectangles;
    // antialiased edges reach a pixel beyond a layer's extent.
    constexpr int tile = 16;
    const QRect imageRect = c.image.rect();
    const int cols = (imageRect.width() + tile - 1) / tile;
    const int rows = (imageRect.height() + tile - 1) / tile;
    std::vector<quint8> tiles(std::size_t(cols) * std::size_t(rows), 0);
    const auto mark = [&](const QRect& px) {
        for (int ty = px.top() / tile; ty <= px.bottom() / tile; ++ty)
            std::fill_n(tiles.begin() + qsizetype(ty) * cols + px.left() / tile, px.right() / tile - px.left() / tile + 1, quint8(1));
    };
    for (const QRectF& r : damage) {
        const QRect px = c.toPixels.mapRect(r).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(imageRect);
        if (!px.isEmpty())
            mark(px);
    }
    std::vector<QRect> rects; // in tiles until the end
    std::vector<int> above(std::size_t(cols), -1), here(std::size_t(cols), -1);
    for (int ty = 0; ty < rows; ++ty) {
        std::fill(here.begin(), here.end(), -1);
        const quint8* row = tiles.data() + qsizetype(ty) * cols;
        for (int tx = 0; tx < cols;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols && row[end])
                ++end;
            const int k = above[std::size_t(tx)];
            if (k >= 0 && rects[std::size_t(k)].width() == end - tx) {
                rects[std::size_t(k)].setBottom(ty);
                here[std::size_t(tx)] = k;
            } else {
                here[std::size_t(tx)] = int(rects.size());
                rects.emplace_back(tx, ty, end - tx, 1);
            }
            tx = end;
        }
        std::swap(above, here);
    }
    qint64 area = 0;
    for (QRect& r : rects) {
        r = QRect(r.x() * tile, r.y() * tile, r.width() * tile, r.height() * tile).intersected(imageRect);
        area += qint64(r.width()) * r.height();
    }
    // Redrawing most of a subtree that keeps changing costs more than drawing it straight.
    if (!stable && area * 4 > qint64(imageRect.width()) * imageRect.height() * 3)
        return false;

    if (!rects.empty()) {
        std::vector<QRect> reach(now.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (!now[i].extent.isEmpty())
                reach[i] = c.toPixels.mapRect(now[i].extent).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        QPainter painter(&c.image);
        painter.setRenderHints(state.painter->renderHints());
        // A layer that draws nothing of its own under its sublayers, and holds enough of them to keep
        // runs, leaves clearing to them: the parts they cover opaquely need none.
        const bool ownBelow = (p.backgroundColor.isValid() && p.backgroundColor.alpha() > 0) || !m_contents.isNull()
            || m_needsDisplay || m_contentsAreDrawn;
        const bool clearLater = !ownBelow && !m_masksToBounds && m_sublayers.size() >= kRunSublayers;
        // The sublayers reaching each band of rows, so that a rectangle looks only at those near it.
        constexpr int kBandRows = 64;
        std::vector<std::vector<int>> inBand(std::size_t((imageRect.height() + kBandRows - 1) / kBandRows));
        for (std::size_t i = 0; i < reach.size(); ++i) {
            const QRect e = reach[i].intersected(imageRect);
            if (e.isEmpty())
                continue;
            for (int b = e.top() / kBandRows; b <= e.bottom() / kBandRows; ++b)
                inBand[std::size_t(b)].push_back(int(i));
        }
        std::vector<int> only;
        // Draws the sublayers listed in `only` into the kept image, within `visible`.
        const auto drawOnly = [&](const QRect& visible, const QRect& clearFirst, const OpaqueCover* damageCover) {
            RenderState sub = state;
            sub.startImage();
            sub.clearColor = c.backdrop;
            sub.damage = damageCover;
            sub.clipIsDamage = damageCover != nullptr;
            sub.clearFirst = clearFirst;
            sub.painter = &painter;
            sub.visible = QRectF(visible);
            sub.target = QRectF(imageRect);
            sub.uncached = this;
            sub.dpr = 1.0;
            sub.only = &only;
            sub.onlyIn = this;
            std::optional<FillCoverage> fills = fillCoverageFor(&painter, QRectF(visible));
            sub.fills = fills ? &*fills : nullptr;
            renderBody(sub, p, c.toPixels, 1.0);
        };
        if (clearLater) {
            // One pass over all the damage: the sublayers reaching it, each drawn once (its pixels
            // piece by piece), rather than everything again for every damaged rectangle.
            OpaqueCover damaged;
            QRect bounds;
            for (const QRect& r : rects) {
                damaged.add(r, 0);
                bounds |= r;
            }
            for (std::size_t i = 0; i < reach.size(); ++i) {
                bool meets = false;
                damaged.forEach(reach[i], 1, [&](const QRect&) {
                    meets = true;
                    return false;
                });
                if (meets)
                    only.push_back(renderIndex.empty() ? int(i) : renderIndex[i]);
            }
            // The clip, for whatever is drawn afresh: the damaged tiles row by row.
            std::vector<QRect> spans;
            for (int ty = 0; ty < rows; ++ty) {
                const quint8* row = tiles.data() + qsizetype(ty) * cols;
                for (int tx = 0; tx < cols;) {
                    if (!row[tx]) {
                        ++tx;
                        continue;
                    }
                    int end = tx;
                    while (end < cols && row[end])
                        ++end;
                    spans.push_back(QRect(tx * tile, ty * tile, (end - tx) * tile, tile).intersected(imageRect));
                    tx = end;
                }
            }
            QRegion clip;
            clip.setRects(spans.data(), int(spans.size()));
            painter.setClipRegion(clip);
            drawOnly(bounds, bounds, &damaged);
            rects.clear();
        }
        std::vector<quint32> seen(reach.size(), 0);
        quint32 stamp = 0;
        for (const QRect& r : rects) {
            only.clear();
            ++stamp;
            const int firstBand = r.top() / kBandRows, lastBand = r.bottom() / kBandRows;
            for (int b = firstBand; b <= lastBand; ++b) {
                for (int i : inBand[std::size_t(b)]) {
                    if (seen[std::size_t(i)] != stamp && reach[std::size_t(i)].intersects(r)) {
                        seen[std::size_t(i)] = stamp;
                        only.push_back(i);
                    }
                }
            }
            if (lastBand > firstBand)
                std::sort(only.begin(), only.end());
            if (!renderIndex.empty()) {
                for (int& i : only)
                    i = renderIndex[std::size_t(i)];
            }
            painter.setTransform(QTransform());
            painter.setClipRect(r);
            if (!clearLater) {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(r, QColor::fromRgba(c.backdrop));
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            drawOnly(r, clearLater ? r : QRect(), nullptr);
        }
    }
    c.spareRecords = std::move(c.records);
    c.records = std::move(now);
    c.ownVersion = m_ownVersion;
    c.version = m_treeVersion;
    return true;
}

bool Layer::drawFromRasterCache(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity)
{
    if (state.vector || !state.drawShadows || state.uncached == this)
        return false;
    // Only what has looked the same since the last paint is worth keeping as pixels, unless kept
    // pixels can be brought up to date where they changed.
    // A layer holding a chart's worth of sublayers, painted for the first time, is kept at once:
    // drawing it again in full next frame would cost far more than keeping it now.
    const bool firstOfMany = m_lastPaintVersion == ~quint64(0) && m_sublayers.size() >= kRunSublayers;
    const bool stable = m_lastPaintVersion == m_treeVersion && m_lastPaintPresentation == state.presentation;
    m_lastPaintVersion = m_treeVersion;
    m_lastPaintPresentation = state.presentation;
    RasterCache& c = m_raster;
    // A subtree that changes for a moment (a few cards glide) keeps its buffer, stale, to draw
    // into again once it rests; one that keeps changing (a mark turning for hours) lets it go.
    // The version counts those paints up to the empty value.
    const auto letGo = [&] {
        if (stable || c.image.isNull())
            c.reset();
        else if (c.version < kStaleEmpty - kStalePaintsKept)
            c.version = kStaleEmpty - kStalePaintsKept;
        else if (++c.version == kStaleEmpty)
            c.reset();
        return false;
    };
    if (m_mask || opacity < 1.0 || world.type() > QTransform::TxScale || qFuzzyIsNull(world.determinant())
        || (m_sublayers.empty() && !(p.shadowOpacity > 0.0)) || (!stable && !firstOfMany && c.image.isNull()))
        return letGo();
    const qreal dpr = state.dpr;
    const auto animating = [this] {
        for (const Layer* l = this; l; l = l->m_superlayer) {
            if (!l->m_animations.empty())
                return true;
        }
        return false;
    };
    // Drawn over an opaque colour, the image holds it too.
    const QRgb backdrop = state.backdropFor == this ? state.backdrop : 0;
    const QRectF extent = world.mapRect(paintExtent(state.presentation));
    if (!extent.intersects(state.visible)) {
        if (!stable)
            return letGo();
        if (backdrop)
            fillBackdrop(state, world);
        return true;
    }
    // Only the visible part is kept, so that what lies outside the target is still never drawn.
    const QRectF needed = extent.intersected(state.visible);
    const QTransform inverse = world.inverted();
    const QRectF neededLocal = inverse.mapRect(needed);

    // Keyed on pixels per point, so that the same cache serves the screen and an enclosing layer's cache.
    const qreal sx = world.m11() * dpr, sy = world.m22() * dpr;
    QPointF at;
    bool placed = false;
    if (!c.image.isNull() && c.presentation == state.presentation && c.backdrop == backdrop && qFuzzyCompare(c.pixelScaleX, sx)
        && qFuzzyCompare(c.pixelScaleY, sy) && c.localRect.adjusted(-1e-3, -1e-3, 1e-3, 1e-3).contains(neededLocal)) {
        const QRectF r = world.mapRect(c.localRect);
        at = r.topLeft() * dpr;
        // While the layer moves (itself or with what holds it, a view scrolling) its pixels follow to
        // the nearest device pixel; at rest they are drawn exactly.
        const bool aligned = std::abs(at.x() - std::round(at.x())) < 1e-3 && std::abs(at.y() - std::round(at.y())) < 1e-3;
        placed = aligned || animating();
    }
    bool ready = placed && c.version == m_treeVersion;
    if (!ready && placed)
        ready = updateRasterCache(state, p, stable);
    if (!ready && !stable && !firstOfMany)
        return letGo();
    if (!ready) {
        // A layer gliding is drawn on whole device pixels, so it is kept as it will look once it
        // comes to rest on whole pixels, and its image still fits then.
        QTransform keptWorld = world;
        if (animating()) {
            keptWorld = keptWorld * QTransform::fromTranslate((std::round(world.dx() * dpr) - world.dx() * dpr) / dpr,
                                                              (std::round(world.dy() * dpr) - world.dy() * dpr) / dpr);
        }
        const QTransform keptInverse = keptWorld.inverted();
        const QRectF keptArea = keptWorld.mapRect(paintExtent(state.presentation)).intersected(state.visible);
        if (keptArea.isEmpty())
            return letGo();
        const QRectF pixels(keptArea.topLeft() * dpr, keptArea.size() * dpr);
        const QPointF corner(std::floor(pixels.left()), std::floor(pixels.top()));
        const QSize size(int(std::ceil(pixels.right() - corner.x())), int(std::ceil(pixels.bottom() - corner.y())));
        // A buffer of the same size is drawn over again: a large one (a whole view) costs more to
        // allocate and fault in than to draw into.
        // A subtree that draws little into a large area (a long thin line) costs less to draw than
        // to copy as pixels.
        if (m_rasterDeclinedVersion == m_treeVersion)
            return false;
        // Into a run's image the sublayers are drawn straight: the run keeps their pixels instead.
        if (state.intoRun)
            return false;
        const KeepTimer keeping;
        const qreal imageArea = qreal(size.width()) * size.height();
        const QTransform toDevice = keptWorld * QTransform::fromScale(dpr, dpr);
        if (drawCost(p, toDevice, pixels, state.presentation, 2 * imageArea) < 2 * imageArea) {
            m_rasterDeclinedVersion = m_treeVersion;
            c.reset();
            return false;
        }
        QImage image;
        if (c.image.size() == size && c.image.isDetached()) {
            g_rasterCacheBytes -= c.image.sizeInBytes();
            image.swap(c.image);
        }
        c.reset();
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (size.isEmpty() || size.width() > kRasterCacheMaxSide || size.height() > kRasterCacheMaxSide
            || g_rasterCacheBytes.load() + bytes > kRasterCacheBudget)
            return false;
        // Kept in device pixels (ratio 1) and drawn with the painter's own scaling undone, so the
        // blit below is a plain translated copy.
        if (image.isNull())
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgba(backdrop));
        const QPointF shift = corner / dpr;
        const QTransform toPixels = keptWorld * QTransform::fromTranslate(-shift.x(), -shift.y()) * QTransform::fromScale(dpr, dpr);
        {
            QPainter painter(&image);
            painter.setRenderHints(state.painter->renderHints());
            RenderState sub = state;
            sub.startImage();
            sub.painter = &painter;
            sub.visible = QRectF(0, 0, size.width(), size.height());
            sub.target = sub.visible;
            sub.uncached = this;
            sub.dpr = 1.0;
            sub.only = nullptr;
            sub.onlyIn = nullptr;
            std::optional<FillCoverage> fills = fillCoverageFor(&painter, sub.visible);
            sub.fills = fills ? &*fills : nullptr;
            renderBody(sub, p, toPixels, 1.0);
        }
        g_rasterCacheBytes += image.sizeInBytes();
        c.image = std::move(image);
        c.localRect = keptInverse.mapRect(QRectF(shift, QSizeF(size) / dpr));
        c.toPixels = toPixels;
        c.pixelScaleX = sx;
        c.pixelScaleY = sy;
        c.version = m_treeVersion;
        c.ownVersion = m_ownVersion;
        c.presentation = state.presentation;
        c.backdrop = backdrop;
        const RecordsScope scope(this, c.localRect);
        recordSublayers(p, state.presentation, QTransform(), nullptr, c.records, nullptr);
        at = corner;
    }
    // Drawn on whole device pixels without smoothing: the raster engine blends the image straight
    // in, rather than resampling it span by span on worker threads.
    QPainter* g = state.painter;
    g->save();
    g->setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
    g->setRenderHint(QPainter::SmoothPixmapTransform, false);
    g->setOpacity(1.0);
    const QPoint atPixel(int(std::round(at.x())), int(std::round(at.y())));
    // Opaque throughout: a copy.
    if (c.backdrop)
        g->setCompositionMode(QPainter::CompositionMode_Source);
    if (state.cover || state.damage) {
        drawUncovered(g, c.image, QRect(atPixel, c.image.size()), devicePixels(state.visible, dpr), state.cover,
                      state.coverAbove, state.damage, state.clipIsDamage);
    } else {
        g->drawImage(atPixel, c.image);
    }
    state.touched(QRectF(atPixel, c.image.size()));
    g->restore();
    if (c.backdrop)
        fillBackdrop(state, world, QRect(atPixel, c.image.size()));
    return true;
}

// The opaque colour under a tree, where the bounds of the layer drawn over it lie in sight, but in
// `except` (device pixels), which is painted otherwise.
void Layer::fillBackdrop(RenderState& state, const QTransform& world, const QRect& except)
{
    const QRectF area = world.mapRect(props(state.presentation).bounds).intersected(state.visible);
    if (area.isEmpty())
        return;
    const qreal dpr = state.dpr;
    const QRectF px(area.topLeft() * dpr, area.size() * dpr);
    const QRect whole(QPoint(int(std::lround(px.left())), int(std::lround(px.top()))),
                      QPoint(int(std::lround(px.right())) - 1, int(std::lround(px.bottom())) - 1));
    QPainter* g = state.painter;
    g->save();
    g->setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
    g->setOpacity(1.0);
    g->setCompositionMode(QPainter::CompositionMode_Source);
    const QColor color = QColor::fromRgba(state.backdrop);
    for (const QRect& r : QRegion(whole).subtracted(QRegion(except)))
        g->fillRect(r, color);
    g->restore();
    state.touched(area);
}

void Layer::SiblingRuns::dropRun(int run)
{
    SiblingRun& r = runs[std::size_t(run)];
    for (int i = r.first; i <= r.last; ++i)
        runOf[std::size_t(i)] = -1;
    if (!r.image.isNull()) {
        g_rasterCacheBytes -= r.image.sizeInBytes();
        bytes -= r.image.sizeInBytes();
    }
    r.image = QImage();
}

void Layer::SiblingRuns::clear()
{
    g_rasterCacheBytes -= bytes;
    bytes = 0;
    runs.clear();
    splitting.clear();
    std::fill(runOf.begin(), runOf.end(), -1);
    std::fill(leaving.begin(), leaving.end(), 0);
}

// Once a frame: which sublayers changed since the last, and the runs that held them are let go.
void Layer::updateSiblingRuns(const RenderState& state, const std::vector<Layer*>& order)
{
    if (!m_runs)
        m_runs = std::make_unique<SiblingRuns>();
    SiblingRuns& x = *m_runs;
    const quint64 frame = g_frame.load();
    if (x.frame == frame && x.presentation == state.presentation && x.serial.size() == order.size())
        return;
    if (x.presentation != state.presentation)
        x.clear();
    // A chart at rest is drawn again and again: nothing below changed, so no sublayer needs comparing.
    if (x.walkedVersion == m_treeVersion && x.presentation == state.presentation && x.serial.size() == order.size()) {
        x.frame = frame;
        return;
    }
    x.frame = frame;
    x.presentation = state.presentation;
    const std::size_t n = order.size();
    if (x.serial.size() != n) {
        // Sublayers came or went: every index may now name another layer.
        x.clear();
        x.serial.assign(n, 0);
        x.version.assign(n, 0);
        x.placement.assign(n, QTransform());
        x.opacity.assign(n, 0.0);
        x.hidden.assign(n, 0);
        x.since.assign(n, frame);
        x.runOf.assign(n, -1);
        x.leaving.assign(n, 0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Layer* s = order[i];
        const LayerProperties& cp = s->props(state.presentation);
        const QTransform placement = toParentTransform(cp);
        if (x.serial[i] == s->m_serial && x.version[i] == s->m_treeVersion && x.placement[i] == placement
            && x.opacity[i] == cp.opacity && x.hidden[i] == char(cp.hidden))
            continue;
        x.serial[i] = s->m_serial;
        x.version[i] = s->m_treeVersion;
        x.placement[i] = placement;
        x.opacity[i] = cp.opacity;
        x.hidden[i] = char(cp.hidden);
        x.since[i] = frame;
        // The run keeps the others: it is split around this one before it is drawn.
        if (const int run = x.runOf[i]; run >= 0) {
            if (std::find(x.splitting.begin(), x.splitting.end(), run) == x.splitting.end())
                x.splitting.push_back(run);
            x.leaving[i] = 1;
        }
    }
    x.walkedVersion = m_treeVersion;
    if (!x.splitting.empty())
        return;
    // Let go of the husks of dropped runs.
    const auto live = std::size_t(std::count_if(x.runs.begin(), x.runs.end(), [](const SiblingRun& r) { return !r.image.isNull(); }));
    if (live == 0) {
        x.runs.clear();
    } else if (x.runs.size() > 2 * live + 64) {
        std::vector<int> renumber(x.runs.size(), -1);
        std::vector<SiblingRun> kept;
        kept.reserve(live);
        for (std::size_t r = 0; r < x.runs.size(); ++r) {
            if (!x.runs[r].image.isNull()) {
                renumber[r] = int(kept.size());
                kept.push_back(std::move(x.runs[r]));
            }
        }
        x.runs = std::move(kept);
        for (int& r : x.runOf) {
            if (r >= 0)
                r = renumber[std::size_t(r)];
        }
    }
}

// The run sublayer `index` is drawn as part of, or -1 when it is to be drawn on its own. A resting
// sublayer not yet in a run starts one when the frame can afford it.
int Layer::siblingRunFor(RenderState& state, int index, const std::vector<Layer*>& order, const QTransform& toPixels,
                         const QPointF& origin)
{
    SiblingRuns& x = *m_runs;
    const std::size_t n = order.size();
    if (order[std::size_t(index)]->m_serial != x.serial[std::size_t(index)])
        return -1;
    const quint64 frame = x.frame;
    // A sublayer never painted before (a chart just shown) is drawn in full anyway: into a run it
    // costs about the same, and the frames after find it kept.
    const auto unseen = [&](std::size_t i) { return order[i]->m_lastPaintVersion == ~quint64(0); };
    const auto resting = [&](std::size_t i) {
        return x.runOf[i] < 0 && order[i]->m_serial == x.serial[i] && (frame >= x.since[i] + kRestFrames || unseen(i));
    };
    int run = x.runOf[std::size_t(index)];
    if (run >= 0)
        return run;
    if (!resting(std::size_t(index)) || (!unseen(std::size_t(index)) && !mayKeep()))
        return -1;
    const qreal dpr = state.dpr;
    // The run: this sublayer and the resting ones after it, while the image stays a sane size
    // and mostly covered, and each is in sight (a chart seen through a view draws no more).
    const bool anywhere = state.target.width() > 1e8;
    const QRect sight = anywhere ? QRect() : devicePixels(state.target, dpr);
    const auto extentOf = [&](std::size_t i) -> QRect {
        const Layer* s = order[i];
        const LayerProperties& cp = s->props(state.presentation);
        if (cp.hidden || cp.opacity <= 0.0)
            return {};
        const QRectF e = toParentTransform(cp).mapRect(const_cast<Layer*>(s)->paintExtent(state.presentation));
        if (e.isEmpty())
            return {};
        // Antialiased edges reach a pixel beyond.
        return (toPixels.mapRect(e).toAlignedRect()).adjusted(-1, -1, 1, 1);
    };
    QRect pixels = extentOf(std::size_t(index));
    if (!anywhere && !pixels.isEmpty() && !pixels.intersects(sight))
        return -1;
    qreal covered = qreal(pixels.width()) * pixels.height();
    std::size_t last = std::size_t(index);
    int shown = pixels.isEmpty() ? 0 : 1;
    for (std::size_t j = last + 1; j < n && resting(j); ++j) {
        const QRect e = extentOf(j);
        if (!anywhere && !e.isEmpty() && !e.intersects(sight))
            break;
        if (!e.isEmpty()) {
            const QRect u = pixels.united(e);
            const qreal area = qreal(u.width()) * u.height();
            if (u.width() > kRunMaxSide || u.height() > kRunMaxSide || area > 4 * (covered + e.width() * e.height()) + 65536)
                break;
            pixels = u;
            covered += qreal(e.width()) * e.height();
            ++shown;
        }
        last = j;
    }
    // One sublayer alone is kept by its own cache, if at all.
    if (shown < 2)
        return -1;
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    if (g_rasterCacheBytes.load() + bytes > kRasterCacheBudget)
        return -1;
    const KeepTimer keeping;
    const QPointF pixelShift(toPixels.dx() - origin.x(), toPixels.dy() - origin.y());
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(state.painter->renderHints());
        RenderState sub = state;
        sub.startImage();
        sub.painter = &painter;
        sub.visible = QRectF(0, 0, pixels.width(), pixels.height());
        sub.target = sub.visible;
        sub.dpr = 1.0;
        sub.only = nullptr;
        sub.onlyIn = nullptr;
        sub.intoRun = true;
        sub.fills = nullptr;
        const QTransform into = toPixels * QTransform::fromTranslate(-pixels.x(), -pixels.y());
        for (std::size_t i = std::size_t(index); i <= last; ++i)
            order[i]->renderLayer(sub, into, 1.0);
    }
    // The run's image replaces the sublayers' own. Contents displayed while it was drawn are in it.
    const QPoint stored(int(std::lround(pixelShift.x())), int(std::lround(pixelShift.y())));
    std::vector<QRect> members;
    members.reserve(last - std::size_t(index) + 1);
    for (std::size_t i = std::size_t(index); i <= last; ++i) {
        order[i]->m_raster.reset();
        x.version[i] = order[i]->m_treeVersion;
        const QRect e = extentOf(i);
        members.push_back(e.isEmpty() ? QRect() : e.translated(-stored));
    }
    if (x.runs.empty()) {
        x.scaleX = toPixels.m11();
        x.scaleY = toPixels.m22();
        x.origin = origin;
    }
    SiblingRun r;
    r.first = index;
    r.last = int(last);
    // Kept relative to the whole-pixel part of the offset, so that a scroll by whole pixels keeps it.
    r.pixels = pixels.translated(-stored);
    r.members = std::move(members);
    r.opaque = opaqueParts(image);
    r.image = std::move(image);
    g_rasterCacheBytes += r.image.sizeInBytes();
    x.bytes += r.image.sizeInBytes();
    run = int(x.runs.size());
    for (std::size_t i = std::size_t(index); i <= last; ++i)
        x.runOf[i] = run;
    x.runs.push_back(std::move(r));
    return run;
}

// Some sublayers of a run changed: the others stay kept, in runs of those between the changed ones.
// Each is cut from the run's image; only where the sublayers gone from it lay is it drawn again.
void Layer::splitSiblingRun(RenderState& state, int run, const std::vector<Layer*>& order, const QTransform& toPixels,
                            const QPoint& shift)
{
    SiblingRuns& x = *m_runs;
    SiblingRun old = std::move(x.runs[std::size_t(run)]);
    x.runs[std::size_t(run)] = SiblingRun();
    for (int i = old.first; i <= old.last; ++i)
        x.runOf[std::size_t(i)] = -1;
    if (old.image.isNull())
        return;
    g_rasterCacheBytes -= old.image.sizeInBytes();
    x.bytes -= old.image.sizeInBytes();
    if (old.members.size() != std::size_t(old.last - old.first + 1))
        return;
    const KeepTimer keeping;
    const auto member = [&](int i) -> const QRect& { return old.members[std::size_t(i - old.first)]; };
    for (int first = old.first; first <= old.last;) {
        if (x.leaving[std::size_t(first)]) {
            ++first;
            continue;
        }
        int last = first;
        while (last < old.last && !x.leaving[std::size_t(last + 1)])
            ++last;
        const int from = first;
        first = last + 1;
        QRect box;
        int shown = 0;
        for (int i = from; i <= last; ++i) {
            if (!member(i).isEmpty()) {
                box |= member(i);
                ++shown;
            }
        }
        // One sublayer left alone stays kept here too: cut from the run it costs little, while a
        // cache of its own would be drawn afresh in the next frame, one more cost on a frame in motion.
        box = box.intersected(old.pixels);
        if (shown < 1 || box.isEmpty())
            continue;
        // Where the others lay, the pixels are drawn again from this part's sublayers alone.
        QRegion redraw;
        for (int i = old.first; i <= old.last; ++i) {
            if ((i < from || i > last) && member(i).intersects(box))
                redraw |= member(i).intersected(box);
        }
        qint64 redrawArea = 0;
        for (const QRect& r : redraw)
            redrawArea += qint64(r.width()) * r.height();
        QImage image;
        if (redrawArea * 10 > qint64(box.width()) * box.height() * 7) {
            image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            redraw = QRegion(box);
        } else {
            image = old.image.copy(box.translated(-old.pixels.topLeft()));
        }
        if (!redraw.isEmpty()) {
            const QRegion clip = redraw.translated(-box.topLeft());
            QPainter painter(&image);
            painter.setRenderHints(state.painter->renderHints());
            painter.setClipRegion(clip);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : clip)
                painter.fillRect(r, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            RenderState sub = state;
            sub.startImage();
            sub.painter = &painter;
            sub.visible = QRectF(clip.boundingRect());
            sub.target = QRectF(0, 0, box.width(), box.height());
            sub.dpr = 1.0;
            sub.only = nullptr;
            sub.onlyIn = nullptr;
            sub.intoRun = true;
            sub.fills = nullptr;
            const QTransform into = toPixels * QTransform::fromTranslate(-(box.x() + shift.x()), -(box.y() + shift.y()));
            const QRect reach = redraw.boundingRect();
            for (int i = from; i <= last; ++i) {
                if (member(i).intersects(reach))
                    order[std::size_t(i)]->renderLayer(sub, into, 1.0);
            }
        }
        SiblingRun r;
        r.first = from;
        r.last = last;
        r.pixels = box;
        r.members.assign(old.members.begin() + (from - old.first), old.members.begin() + (last - old.first + 1));
        r.opaque = opaqueParts(image);
        r.image = std::move(image);
        g_rasterCacheBytes += r.image.sizeInBytes();
        x.bytes += r.image.sizeInBytes();
        const int index = int(x.runs.size());
        for (int i = from; i <= last; ++i)
            x.runOf[std::size_t(i)] = index;
        x.runs.push_back(std::move(r));
    }
}

// Draws the sublayers (those in `meeting` when given), resting ones as the images of their runs.
// Where a run above covers the target with opaque pixels, what lies under it is not drawn: cards
// overlapping several deep blend each pixel about once.
void Layer::drawSublayersWithRuns(RenderState& state, const std::vector<Layer*>& order, const std::vector<int>* meeting,
                                  const QTransform& childSpace, qreal opacity)
{
    SiblingRuns& x = *m_runs;
    const qreal dpr = state.dpr;
    const QTransform toPixels = childSpace * QTransform::fromScale(dpr, dpr);
    const auto fraction = [](qreal v) { return v - std::floor(v); };
    const QPointF origin(fraction(toPixels.dx()), fraction(toPixels.dy()));
    bool grid = x.serial.size() == order.size() && toPixels.type() <= QTransform::TxScale
        && !qFuzzyIsNull(toPixels.determinant());
    if (grid && !x.runs.empty()) {
        const bool same = qFuzzyCompare(x.scaleX, toPixels.m11()) && qFuzzyCompare(x.scaleY, toPixels.m22())
            && std::abs(x.origin.x() - origin.x()) < 1e-3 && std::abs(x.origin.y() - origin.y()) < 1e-3;
        if (!same) {
            // Zoomed or moved by part of a pixel: the images no longer fit, and the sublayers wait
            // for the view to rest before they are kept again.
            x.clear();
            std::fill(x.since.begin(), x.since.end(), x.frame);
            grid = false;
        }
    }
    if (!x.splitting.empty()) {
        const QPoint shift(int(std::lround(toPixels.dx() - x.origin.x())), int(std::lround(toPixels.dy() - x.origin.y())));
        // Not held to the frame's allowance: the sublayers of a run let go would each be kept on
        // their own at once, which costs more than drawing a part of them again.
        for (const int run : x.splitting) {
            if (grid)
                splitSiblingRun(state, run, order, toPixels, shift);
            else
                x.dropRun(run);
        }
        x.splitting.clear();
        std::fill(x.leaving.begin(), x.leaving.end(), 0);
    }
    // What is drawn, in paint order: a sublayer on its own, or a run where its first sublayer in
    // sight would be.
    struct Item
    {
        int index;
        int run;
        int above; // cover parts below this position lie over it
    };
    std::vector<Item> items;
    items.reserve(meeting ? meeting->size() : order.size());
    const auto add = [&](int i) {
        const int run = grid ? siblingRunFor(state, i, order, toPixels, origin) : -1;
        if (run >= 0 && !items.empty() && items.back().run == run)
            return;
        items.push_back({i, run, 0});
    };
    if (meeting) {
        for (int i : *meeting)
            add(i);
    } else {
        for (std::size_t i = 0; i < order.size(); ++i)
            add(int(i));
    }
    const QRect within = devicePixels(state.visible, dpr);
    const QPoint shift = x.runs.empty()
        ? QPoint()
        : QPoint(int(std::lround(toPixels.dx() - x.origin.x())), int(std::lround(toPixels.dy() - x.origin.y())));

    // From the top down: what each run covers, over everything drawn before it. What covers this
    // layer's sublayers from above (when they are drawn inside another's run of sublayers) covers all.
    OpaqueCover cover;
    int position = 1;
    if (state.cover) {
        state.cover->forEach(within, state.coverAbove, [&](const QRect& r) {
            cover.add(r.intersected(within), 0);
            return true;
        });
    }
    for (std::size_t k = items.size(); k-- > 0;) {
        items[k].above = position;
        if (items[k].run < 0)
            continue;
        const SiblingRun& r = x.runs[std::size_t(items[k].run)];
        const QPoint at = r.pixels.topLeft() + shift;
        for (const QRect& part : r.opaque)
            cover.add(part.translated(at).intersected(within), position);
        ++position;
    }
    const bool covering = !cover.isEmpty();
    QPainter* g = state.painter;
    // Stale kept pixels need no clearing where something opaque will be drawn over them.
    state.clearStale(&cover, position);
    const OpaqueCover* const outerCover = state.cover;
    const int outerAbove = state.coverAbove;
    for (const Item& item : items) {
        if (item.run < 0) {
            if (covering) {
                state.cover = &cover;
                state.coverAbove = item.above;
            }
            order[std::size_t(item.index)]->renderLayer(state, childSpace, opacity);
            state.cover = outerCover;
            state.coverAbove = outerAbove;
            continue;
        }
        const SiblingRun& r = x.runs[std::size_t(item.run)];
        const QRect at = r.pixels.translated(shift);
        const QRect part = at.intersected(within);
        if (part.isEmpty())
            continue;
        g->save();
        g->setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
        g->setRenderHint(QPainter::SmoothPixmapTransform, false);
        g->setOpacity(1.0);
        drawUncovered(g, r.image, at, within, covering ? &cover : nullptr, item.above, state.damage, state.clipIsDamage,
                      &r.opaque);
        state.touched(QRectF(part));
        g->restore();
    }
}

void Layer::display()
{
    m_needsDisplay = false;
    if (m_delegate && m_delegate->displayLayer(this))
        return;
    const QRectF b = m_model.bounds;
    const QSize px(int(std::ceil(b.width() * m_contentsScale - 1e-6)), int(std::ceil(b.height() * m_contentsScale - 1e-6)));
    m_contentsAreDrawn = true;
    if (px.isEmpty()) {
        m_contents = QImage();
        changed(false);
        return;
    }
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        const qreal s = m_contentsScale;
        painter.setTransform(QTransform(s, 0, 0, -s, -b.x() * s, (b.y() + b.height()) * s));
        drawInContext(&painter);
    }
    m_contents = std::move(image);
    // Drawing happens while rendering; the host already repaints, so it is not told again.
    changed(false);
}

void Layer::renderInContext(QPainter* painter)
{
    render(painter, false);
}

void Layer::renderPresentationInContext(QPainter* painter)
{
    render(painter, true);
}

void Layer::renderPresentationInContext(QPainter* painter, const QColor& background)
{
    if (!background.isValid() || background.alpha() != 255 || (painter && painter->opacity() < 1.0)) {
        // Not opaque: filled first, the tree blended over it.
        if (painter && painter->isActive() && background.isValid() && background.alpha() > 0)
            painter->fillRect(props(true).bounds, background);
        render(painter, true);
        return;
    }
    render(painter, true, background.rgba());
}

void Layer::render(QPainter* painter, bool presentation, QRgb background)
{
    if (!painter || !painter->isActive())
        return;
    layoutIfNeeded();
    RenderState state;
    state.painter = painter;
    state.presentation = presentation;
    const QPaintDevice* device = painter->device();
    const int type = device ? device->devType() : int(QInternal::UnknownDevice);
    state.vector = type != QInternal::Image && type != QInternal::Pixmap && type != QInternal::Widget;
    const QTransform base = painter->worldTransform();
    // Taken from the painter, not the device: a widget rendered into an image of another pixel ratio
    // reports its own screen's ratio while the painter scales to the image.
    if (base.isInvertible()) {
        const QTransform scaling = base.inverted() * painter->deviceTransform();
        state.dpr = std::sqrt(std::abs(scaling.determinant()));
    } else if (device) {
        state.dpr = device->devicePixelRatioF();
    }
    // Device size in pixels is at least its logical size: a safe (never too small) visible area.
    state.visible = device ? QRectF(0, 0, device->width(), device->height()) : QRectF(-1e9, -1e9, 2e9, 2e9);
    if (painter->hasClipping())
        state.visible = state.visible.intersected(base.mapRect(painter->clipBoundingRect()));
    if (type == QInternal::Printer || type == QInternal::Picture || type == QInternal::UnknownDevice)
        state.visible = QRectF(-1e9, -1e9, 2e9, 2e9);
    else if (device)
        state.target = QRectF(0, 0, device->width(), device->height());

    const bool outermost = !t_frame.active;
    if (outermost) {
        ++g_frame;
        t_frame.active = true;
        t_frame.spentNs = 0;
    }
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    std::optional<FillCoverage> fills = fillCoverageFor(painter, QRectF(-1e9, -1e9, 2e9, 2e9));
    state.fills = fills ? &*fills : nullptr;
    if (background) {
        state.backdropFor = this;
        state.backdrop = background;
    }
    const LayerProperties& p = props(presentation);
    if (!p.hidden && p.opacity > 0.0)
        renderBody(state, p, base, painter->opacity() * p.opacity);
    else if (background)
        fillBackdrop(state, base);
    painter->restore();
    if (outermost)
        t_frame.active = false;
}

void Layer::renderLayer(RenderState& state, const QTransform& parentSpace, qreal parentOpacity)
{
    const LayerProperties& p = props(state.presentation);
    if (p.hidden)
        return;
    const qreal opacity = parentOpacity * p.opacity;
    if (opacity <= 0.0)
        return;
    renderBody(state, p, toParentTransform(p) * parentSpace, opacity);
}

void Layer::setMask(std::shared_ptr<Layer> mask)
{
    if (mask.get() == this)
        return;
    m_mask = std::move(mask);
    changed();
}

void Layer::renderMasked(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity)
{
    // The subtree and the mask go into two images of the visible part; the mask's alpha then cuts
    // the subtree's image before it is drawn with the layer's opacity.
    const QRect target = world.mapRect(p.bounds).intersected(state.visible).toAlignedRect();
    if (target.isEmpty())
        return;
    const qreal dpr = state.dpr;
    const auto buffer = [&] {
        QImage image((QSizeF(target.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    const QTransform shifted = world * QTransform::fromTranslate(-target.x(), -target.y());
    const auto renderInto = [&](QImage& image, const std::function<void(RenderState&)>& draw) {
        QPainter painter(&image);
        painter.setRenderHints(state.painter->renderHints());
        RenderState sub = state;
        sub.startImage();
        sub.painter = &painter;
        sub.visible = QRectF(0, 0, target.width(), target.height());
        sub.target = sub.visible;
        sub.uncached = this;
        std::optional<FillCoverage> fills = fillCoverageFor(&painter, sub.visible);
        sub.fills = fills ? &*fills : nullptr;
        draw(sub);
    };
    QImage content = buffer();
    const std::shared_ptr<Layer> mask = std::move(m_mask);
    renderInto(content, [&](RenderState& sub) { renderBody(sub, p, shifted, 1.0); });
    m_mask = mask;
    QImage cut = buffer();
    renderInto(cut, [&](RenderState& sub) {
        const LayerProperties& mp = mask->props(state.presentation);
        if (!mp.hidden && mp.opacity > 0.0)
            mask->renderBody(sub, mp, toParentTransform(mp) * sublayerSpaceTransform(p) * shifted, mp.opacity);
    });
    {
        QPainter painter(&content);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QPointF(0, 0), cut);
    }
    QPainter* g = state.painter;
    g->save();
    g->setTransform(QTransform());
    g->setOpacity(opacity);
    g->drawImage(QPointF(target.topLeft()), content);
    state.touched(QRectF(target));
    g->restore();
}

void Layer::renderBody(RenderState& state, const LayerProperties& p, const QTransform& world, qreal opacity)
{
    if (drawFromRasterCache(state, p, world, opacity))
        return;
    if (state.backdropFor == this) {
        fillBackdrop(state, world);
        state.backdropFor = nullptr;
    }
    // Contents displayed on the way change the version, not the look from what is drawn: the
    // layer counts as unchanged since this paint, so a view just shown keeps its pixels at once.
    struct PaintSeen
    {
        Layer* layer;
        bool seen;
        ~PaintSeen()
        {
            if (seen)
                layer->m_lastPaintVersion = layer->m_treeVersion;
        }
    } paintSeen{this, m_lastPaintVersion == m_treeVersion && m_lastPaintPresentation == state.presentation};
    if (m_mask && !state.vector) {
        renderMasked(state, p, world, opacity);
        return;
    }
    QPainter* g = state.painter;
    const QRectF own = world.mapRect(p.bounds);
    const bool hasShadow = state.drawShadows && p.shadowOpacity > 0.0 && p.shadowColor.isValid()
        && p.shadowColor.alpha() > 0;
    QRectF extent = own;
    if (hasShadow) {
        const qreal spill = 2.0 * p.shadowRadius + 1.0;
        extent = world.mapRect(p.bounds.adjusted(-spill, -spill, spill, spill)
                                   .translated(p.shadowOffset.width(), p.shadowOffset.height()))
                     .united(own);
    }
    const bool selfVisible = extent.intersects(state.visible);
    if (m_masksToBounds && !selfVisible)
        return;
    const bool rounded = p.cornerRadius > 0.0;

    if (selfVisible) {
        g->setTransform(world);
        g->setOpacity(opacity);
        if (hasShadow) {
            drawShadow(state, p, world);
            state.touched(m_shadowRect.translated(p.shadowOffset.width(), p.shadowOffset.height()));
        }
        if (p.backgroundColor.isValid() && p.backgroundColor.alpha() > 0) {
            if (rounded) {
                g->fillPath(roundedPath(p.bounds, p.cornerRadius), p.backgroundColor);
                state.touched(p.bounds);
            } else {
                fillBackground(state, p, opacity);
            }
        }
    }

    const bool clip = m_masksToBounds;
    const QRectF savedVisible = state.visible;
    FillCoverage* const savedFills = state.fills;
    const bool savedClipIsDamage = state.clipIsDamage;
    if (clip) {
        g->save();
        g->setTransform(world);
        if (rounded)
            g->setClipPath(roundedPath(p.bounds, p.cornerRadius), Qt::IntersectClip);
        else
            g->setClipRect(p.bounds, Qt::IntersectClip);
        state.visible = state.visible.intersected(own);
        // What is drawn within a clip is not followed fill by fill.
        state.touched(p.bounds);
        state.fills = nullptr;
        state.clipIsDamage = false;
    }
    if (selfVisible) {
        g->setOpacity(opacity);
        drawContents(g, p, world, state.vector);
        if (!m_contents.isNull())
            state.touched(m_contentsAreDrawn ? p.bounds : contentsRectInBounds(p).united(p.bounds));
    }
    if (!m_sublayers.empty()) {
        const QTransform childSpace = sublayerSpaceTransform(p) * world;
        const std::vector<Layer*>& order = renderOrder();
        const std::vector<int>* meeting = nullptr;
        std::vector<int> visibleOnes;
        if (state.onlyIn == this && state.only) {
            meeting = state.only;
        } else if (order.size() >= kIndexedSublayers && childSpace.isInvertible() && !childSpace.isRotating()
                   && state.visible.width() < 1e8) {
            // A pixel beyond the visible area, for antialiased edges.
            const QRectF around = state.visible.adjusted(-1, -1, 1, 1);
            if (const std::vector<int>* found = sublayersMeeting(childSpace.inverted().mapRect(around), state.presentation)) {
                visibleOnes = *found;
                meeting = &visibleOnes;
            }
        }
        const bool runs = order.size() >= kRunSublayers && !state.vector && state.drawShadows && opacity >= 1.0;
        if (runs) {
            updateSiblingRuns(state, order);
            drawSublayersWithRuns(state, order, meeting, childSpace, opacity);
        } else {
            m_runs.reset();
            state.clearStale();
            if (meeting) {
                for (int i : *meeting)
                    order[std::size_t(i)]->renderLayer(state, childSpace, opacity);
            } else {
                for (Layer* sublayer : order)
                    sublayer->renderLayer(state, childSpace, opacity);
            }
        }
    }
    state.clearStale();
    if (clip) {
        g->restore();
        state.visible = savedVisible;
        state.fills = savedFills;
        state.clipIsDamage = savedClipIsDamage;
    }

    if (selfVisible && p.borderWidth > 0.0 && p.borderColor.isValid() && p.borderColor.alpha() > 0) {
        g->setTransform(world);
        g->setOpacity(opacity);
        // The border lies inside the bounds, above the sublayers.
        const qreal w = std::min({p.borderWidth, p.bounds.width() / 2, p.bounds.height() / 2});
        const QRectF inner = p.bounds.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPen pen(p.borderColor, w);
        pen.setJoinStyle(Qt::MiterJoin);
        g->setPen(pen);
        g->setBrush(Qt::NoBrush);
        if (rounded)
            g->drawPath(roundedPath(inner, std::max(0.0, p.cornerRadius - w / 2)));
        else
            g->drawRect(inner);
        state.touched(p.bounds);
    }
}

// An opaque fill that lines up with the device pixels is left out where the fills before it on the
// same rows have already brought every pixel it reaches to its colour.
void Layer::fillBackground(RenderState& state, const LayerProperties& p, qreal opacity)
{
    QPainter* g = state.painter;
    const QTransform toDevice = g->deviceTransform();
    if (!state.fills || p.backgroundColor.alpha() != 255 || opacity < 1.0 || toDevice.type() > QTransform::TxScale
        || !toDevice.isInvertible() || g->compositionMode() != QPainter::CompositionMode_SourceOver) {
        g->fillRect(p.bounds, p.backgroundColor);
        state.touched(p.bounds);
        return;
    }
    const QRectF rect = toDevice.mapRect(p.bounds);
    if (!qIsFinite(rect.x()) || !qIsFinite(rect.y()) || !qIsFinite(rect.width()) || !qIsFinite(rect.height())) {
        g->fillRect(p.bounds, p.backgroundColor);
        state.fills->touched(QRectF(-1e9, -1e9, 2e9, 2e9));
        return;
    }
    const QRgb color = p.backgroundColor.rgba();
    const bool antialiased = g->testRenderHint(QPainter::Antialiasing);
    FillCoverage::Parts parts;
    if (!state.fills->settled(rect, color, antialiased, &parts)) {
        g->fillRect(p.bounds, p.backgroundColor);
        state.fills->filled(rect, color, antialiased);
        return;
    }
    // Elsewhere the fills before it have brought the pixels to their colour.
    if (parts.isEmpty())
        return;
    const QTransform toLayer = toDevice.inverted();
    for (const QRectF& part : parts) {
        g->save();
        g->setClipRect(toLayer.mapRect(part), Qt::IntersectClip);
        g->fillRect(p.bounds, p.backgroundColor);
        g->restore();
    }
    state.fills->filled(rect, color, antialiased);
}

QRectF Layer::contentsRectInBounds(const LayerProperties& p) const
{
    const QRectF b = p.bounds;
    const QSizeF s(m_contents.width() / m_contentsScale, m_contents.height() / m_contentsScale);
    auto place = [&](qreal fx, qreal fy) {
        return QRectF(b.x() + (b.width() - s.width()) * fx, b.y() + (b.height() - s.height()) * fy, s.width(), s.height());
    };
    switch (m_contentsGravity) {
    case ContentsGravity::Resize:
        return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        if (s.isEmpty())
            return b;
        const qreal kx = b.width() / s.width(), ky = b.height() / s.height();
        const qreal k = m_contentsGravity == ContentsGravity::ResizeAspect ? std::min(kx, ky) : std::max(kx, ky);
        const QSizeF t = s * k;
        return QRectF(b.center().x() - t.width() / 2, b.center().y() - t.height() / 2, t.width(), t.height());
    }
    case ContentsGravity::Center:
        return place(0.5, 0.5);
    case ContentsGravity::Top:
        return place(0.5, 1.0);
    case ContentsGravity::Bottom:
        return place(0.5, 0.0);
    case ContentsGravity::Left:
        return place(0.0, 0.5);
    case ContentsGravity::Right:
        return place(1.0, 0.5);
    case ContentsGravity::TopLeft:
        return place(0.0, 1.0);
    case ContentsGravity::TopRight:
        return place(1.0, 1.0);
    case ContentsGravity::BottomLeft:
        return place(0.0, 0.0);
    case ContentsGravity::BottomRight:
        return place(1.0, 0.0);
    }
    return b;
}

void Layer::drawContents(QPainter* g, const LayerProperties& p, const QTransform& world, bool vector)
{
    displayIfNeeded();
    if (vector && m_contentsAreDrawn) {
        // Vector targets get the drawing itself, not its bitmap.
        g->save();
        g->setTransform(world);
        g->setClipRect(p.bounds, Qt::IntersectClip);
        drawInContext(g);
        g->restore();
        return;
    }
    if (m_contents.isNull())
        return;
    const QRectF r = m_contentsAreDrawn ? p.bounds : contentsRectInBounds(p);
    g->setTransform(uprightTransform(r) * world);
    // Contents that meet the device pixel for pixel (drawn at the screen's ratio, not turned) are
    // copied straight; otherwise the raster engine resamples them span by span, on worker threads.
    const QTransform toDevice = QTransform::fromScale(r.width() / m_contents.width(), r.height() / m_contents.height())
        * g->deviceTransform();
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-3; };
    if (!vector && toDevice.type() <= QTransform::TxTranslate && whole(toDevice.dx()) && whole(toDevice.dy())) {
        g->setTransform(g->deviceTransform().inverted() * g->worldTransform());
        g->drawImage(QPoint(int(std::round(toDevice.dx())), int(std::round(toDevice.dy()))), m_contents);
    } else {
        g->drawImage(QRectF(0, 0, r.width(), r.height()), m_contents);
    }
    g->setTransform(world);
}

QRectF Layer::subtreeBounds(bool presentation)
{
    const LayerProperties& p = props(presentation);
    QRectF r = p.bounds;
    if (m_masksToBounds)
        return r;
    const QTransform space = sublayerSpaceTransform(p);
    for (Layer* sublayer : renderOrder()) {
        const LayerProperties& cp = sublayer->props(presentation);
        if (cp.hidden)
            continue;
        r = r.united((toParentTransform(cp) * space).mapRect(sublayer->subtreeBounds(presentation)));
    }
    return r;
}

namespace {

// Blurred shadows of equal silhouettes (a chart's cards are mostly alike) are made once and shared.
class ShadowShare
{
public:
    QImage find(const QImage& silhouette, qreal radius, QRgb rgb, size_t* hashOut)
    {
        // Line by line: the padding at the end of each is not part of the picture.
        const qsizetype lineBytes = (qsizetype(silhouette.width()) * silhouette.depth() + 7) / 8;
        size_t h = qHash(silhouette.size().width()) ^ qHash(silhouette.size().height());
        for (int y = 0; y < silhouette.height(); ++y)
            h = qHash(QByteArrayView(reinterpret_cast<const char*>(silhouette.constScanLine(y)), lineBytes), h);
        *hashOut = h;
        const std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries) {
            if (e.hash == h && e.radius == radius && e.rgb == rgb && e.silhouette == silhouette)
                return e.shadow;
        }
        return {};
    }
    void keep(const QImage& silhouette, qreal radius, QRgb rgb, size_t hash, const QImage& shadow)
    {
        const std::lock_guard lock(m_mutex);
        if (m_entries.size() >= kKept)
            m_entries.erase(m_entries.begin());
        m_entries.push_back({hash, radius, rgb, silhouette, shadow});
    }

private:
    static constexpr std::size_t kKept = 32;
    struct Entry
    {
        size_t hash;
        qreal radius;
        QRgb rgb;
        QImage silhouette;
        QImage shadow;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

ShadowShare& shadowShare()
{
    static ShadowShare share;
    return share;
}

} // namespace

namespace {

// Whether `rect` lies inside the rounded rectangle `bounds` (corner radius `radius`) with at least
// `margin` to spare all round. The shape is convex: the corners of `rect` tell.
bool insideRounded(const QRectF& rect, const QRectF& bounds, qreal radius, qreal margin)
{
    const QRectF inner = bounds.adjusted(margin, margin, -margin, -margin);
    if (!inner.contains(rect))
        return false;
    const qreal r = std::min({radius, bounds.width() / 2, bounds.height() / 2});
    if (r <= 0.0)
        return true;
    const qreal reach = r - margin;
    for (const QPointF& c : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        const qreal cx = std::clamp(c.x(), bounds.left() + r, bounds.right() - r);
        const qreal cy = std::clamp(c.y(), bounds.top() + r, bounds.bottom() - r);
        const qreal dx = c.x() - cx, dy = c.y() - cy;
        if ((dx != 0.0 || dy != 0.0) && (reach <= 0.0 || dx * dx + dy * dy > reach * reach))
            return false;
    }
    return true;
}

} // namespace

void Layer::drawShadow(RenderState& state, const LayerProperties& p, const QTransform& world)
{
    QPainter* g = state.painter;
    // In device pixels, so that a shadow drawn straight and one drawn into kept pixels are the same image.
    qreal scale = std::clamp(std::sqrt(std::abs(world.determinant())) * state.dpr, 0.25, 8.0);
    QColor color = p.shadowColor;
    color.setAlphaF(float(color.alphaF() * p.shadowOpacity));
    const QRgb rgb = color.rgba();

    const bool fresh = !m_shadowImage.isNull() && m_shadowVersion == m_treeVersion && qFuzzyCompare(m_shadowScale, scale)
        && m_shadowBlur == p.shadowRadius && m_shadowRgb == rgb && m_shadowPresentation == state.presentation;
    if (!fresh) {
        const qreal pad = p.shadowRadius * 1.5 + 1.0;
        const QRectF area = subtreeBounds(state.presentation).adjusted(-pad, -pad, pad, pad);
        // Keep the silhouette to a sane size however large the layer is drawn.
        const qreal longest = std::max(area.width(), area.height()) * scale;
        if (longest > 4096.0)
            scale *= 4096.0 / longest;
        const QSize px(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
        QImage silhouette(px, QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        {
            QPainter sg(&silhouette);
            sg.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            RenderState sub;
            sub.painter = &sg;
            sub.presentation = state.presentation;
            sub.drawShadows = false;
            sub.visible = QRectF(0, 0, px.width(), px.height());
            // Sublayers lying where an opaque background already makes every pixel opaque leave the
            // alpha as it is: a card's text and pictures need not be drawn for its shadow.
            const auto insideOpaqueBackground = [&] {
                if (m_sublayers.empty() || m_mask || !p.backgroundColor.isValid() || p.backgroundColor.alpha() != 255)
                    return false;
                const QTransform space = sublayerSpaceTransform(p);
                // Two device pixels to spare, beyond any antialiased edge of the fill or the sublayers.
                const qreal margin = 2.0 / scale;
                for (Layer* s : renderOrder()) {
                    const LayerProperties& cp = s->props(state.presentation);
                    if (cp.hidden || cp.opacity <= 0.0)
                        continue;
                    const QRectF e = (toParentTransform(cp) * space).mapRect(s->paintExtent(state.presentation));
                    if (!e.isEmpty() && !insideRounded(e, p.bounds, p.cornerRadius, margin))
                        return false;
                }
                return true;
            };
            const std::vector<int> none;
            if (insideOpaqueBackground()) {
                sub.only = &none;
                sub.onlyIn = this;
            }
            renderBody(sub, p, QTransform(scale, 0, 0, -scale, -area.x() * scale, area.bottom() * scale), 1.0);
        }
        // Only the alpha makes the shadow: cards that differ in what they show inside share it.
        const QImage alpha = silhouette.convertToFormat(QImage::Format_Alpha8);
        size_t hash = 0;
        m_shadowImage = shadowShare().find(alpha, p.shadowRadius * scale, rgb, &hash);
        if (m_shadowImage.isNull()) {
            m_shadowImage = ShadowBlur::shadowImage(alpha, p.shadowRadius * scale, color);
            shadowShare().keep(alpha, p.shadowRadius * scale, rgb, hash, m_shadowImage);
        }
        m_shadowRect = area;
        m_shadowScale = std::clamp(std::sqrt(std::abs(world.determinant())) * state.dpr, 0.25, 8.0);
        m_shadowBlur = p.shadowRadius;
        m_shadowRgb = rgb;
        m_shadowPresentation = state.presentation;
        m_shadowVersion = m_treeVersion;
    }
    const QRectF at = m_shadowRect.translated(p.shadowOffset.width(), p.shadowOffset.height());
    g->setTransform(uprightTransform(at) * world);
    g->drawImage(QRectF(0, 0, at.width(), at.height()), m_shadowImage);
    g->setTransform(world);
}

QImage Layer::renderToImage(qreal scale, const QColor& background)
{
    const QRectF b = m_model.bounds;
    const QSize px(std::max(1, int(std::ceil(b.width() * scale))), std::max(1, int(std::ceil(b.height() * scale))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setTransform(QTransform(scale, 0, 0, -scale, -b.x() * scale, (b.y() + b.height()) * scale));
    renderInContext(&painter);
    return image;
}
