#include "website/classic/WebSiteExportPersonChart.h"

#include "website/classic/WebSiteExport.h"
#include "website/classic/WebSiteExportSorting_p.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"

#include "layers/ShadowBlur.h"

#include "PngEncoder.h"

#include <QPainter>
#include <QPainterPath>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// A box text's glyphs as laid out, kept over the charts of every thread: a person's box recurs in the
// charts of relatives drawn on other threads, and each thread laid the text out (shaped it) anew; its
// height is measured from the same layout. Only glyphs, positions and which chart font: each thread
// draws them in its own fonts, as fonts are not shared between threads.
struct WebSiteExportPersonChartShapedText
{
    struct Run
    {
        bool bold = false;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions; // from the text's top left
    };
    std::vector<Run> runs;
    qreal height = 0; // of all lines
    // False when a run is in another font than the chart fonts (a fallback for characters they lack):
    // then the text is drawn from its layout.
    bool inChartFonts = true;
};

namespace {

constexpr qreal kTextWidth = 120;
constexpr qreal kShadowBlur = 6;

QFont chartFont(bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(bold ? 12 : 10);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor colorFromText(const QVariant& value)
{
    const QStringList parts = value.toString().split(QLatin1Char(';'));
    if (parts.size() != 3)
        return Qt::black;
    bool ok[3];
    const double r = parts[0].trimmed().toDouble(&ok[0]), g = parts[1].trimmed().toDouble(&ok[1]),
                 b = parts[2].trimmed().toDouble(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return Qt::black;
    return QColor::fromRgbF(float(std::clamp(r, 0.0, 1.0)), float(std::clamp(g, 0.0, 1.0)),
                            float(std::clamp(b, 0.0, 1.0)), 1.0f);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// How far the shadow blur reaches beyond what it blurs, with room for antialiasing.
constexpr int kShadowMargin = int(kShadowBlur * 2) + 2;

// A blurred shadow without the transparent rows and columns around it, and where that part lies in
// the shadow's area: the blur reaches less far than the margin kept for it, and blending the
// transparent edge over the chart cost as much as blending the rest.
struct CroppedShadow
{
    QImage image;
    QPoint at; // of `image` in the shadow's area
};

CroppedShadow cropShadow(const QImage& shadow)
{
    int left = shadow.width(), right = -1, top = shadow.height(), bottom = -1;
    for (int y = 0; y < shadow.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(shadow.constScanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            if (row[x] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    const QRect kept(QPoint(left, top), QPoint(right, bottom));
    return {kept == shadow.rect() ? shadow : shadow.copy(kept), kept.topLeft()};
}

// Blurred shadows by what they are the shadow of, placed in their area. Charts repeat the same box
// sizes and the same fans of lines from chart to chart, as box heights take few values. One per
// thread, as charts are drawn on several; bounded, emptied when full.
class ShadowCache
{
public:
    template <typename MakeFn>
    const CroppedShadow& shadow(const QByteArray& key, MakeFn make)
    {
        if (const auto it = m_shadows.constFind(key); it != m_shadows.constEnd())
            return it.value();
        CroppedShadow shadow = cropShadow(make());
        if (m_bytes + shadow.image.sizeInBytes() > kLimit) {
            m_shadows.clear();
            m_bytes = 0;
        }
        m_bytes += shadow.image.sizeInBytes();
        return m_shadows.insert(QByteArray(key.constData(), key.size()), std::move(shadow)).value();
    }

    static ShadowCache& forThisThread()
    {
        thread_local ShadowCache cache;
        return cache;
    }

private:
    static constexpr qsizetype kLimit = qsizetype(8) << 20;
    QHash<QByteArray, CroppedShadow> m_shadows;
    qsizetype m_bytes = 0;
};

// A cache key made on the stack: looked up without an allocation, copied only when kept.
using CacheKey = QVarLengthArray<char, 256>;

// Appends the raw bytes of `values` to a cache key.
template <typename... Values>
void appendToKey(CacheKey& key, const Values&... values)
{
    (key.append(reinterpret_cast<const char*>(&values), qsizetype(sizeof(values))), ...);
}

// The key's bytes for a lookup, not copied.
QByteArray lookupKey(const CacheKey& key)
{
    return QByteArray::fromRawData(key.constData(), key.size());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Box

WebSiteExportPersonChartBox::WebSiteExportPersonChartBox(Person* person, WebSiteExportPersonChart* hostChart)
    : m_person(person), m_hostChart(hostChart), m_text(&hostChart->boxText(person))
{
    m_rect = QRectF(0, 0, kTextWidth, m_text->height).adjusted(-8, -8, 8, 8);
}

QStringList WebSiteExportPersonChartBox::contentOf(const Person* person, bool hideLivingPersonDetails)
{
    QStringList lines{person ? person->fullNameWithMarriedName() : QString()};
    const QString birthDate = person ? person->birthDate() : QString();
    if (!birthDate.isEmpty() && !(hideLivingPersonDetails && (person->isLiving() || person->isPrivate())))
        lines.append(birthDate);
    return lines;
}

namespace {

// Lays out the box's paragraphs one below the other; hands each laid out paragraph to `paragraph`.
// `keepGlyphs` keeps the shaped glyphs with the layout, for one drawn again: without them each
// drawing shapes the text anew.
template <typename ParagraphFn>
qreal layoutContent(const QStringList& content, qreal width, bool keepGlyphs, ParagraphFn paragraph)
{
    qreal y = 0;
    for (int i = 0; i < content.size(); ++i) {
        auto layout = std::make_unique<QTextLayout>(content.at(i), chartFont(i == 0));
        layout->setCacheEnabled(keepGlyphs);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, y));
            y += l.height();
            if (y > 100000)
                break;
        }
        layout->endLayout();
        paragraph(std::move(layout));
    }
    return y;
}

// A box text and the width it is laid out in, as the text caches look it up.
struct BoxTextKey
{
    QStringList content;
    qreal width;
    bool operator==(const BoxTextKey& other) const { return width == other.width && content == other.content; }
};
struct BoxTextKeyHash
{
    size_t operator()(const BoxTextKey& key) const { return qHash(key.content, qHash(key.width)); }
};

// Laid out box texts by content and width. A person's box recurs in the charts of every relative,
// and laying out (shaping) its text cost more than drawing it. One per thread, as charts are drawn on
// several; bounded, emptied when full.
class TextLayoutCache
{
public:
    using Layouts = std::vector<std::unique_ptr<QTextLayout>>;

    const Layouts& layouts(const QStringList& content, qreal width)
    {
        // Looked up by the texts themselves: a key made of them cost as much as a lookup.
        if (const auto it = m_layouts.find(BoxTextKey{content, width}); it != m_layouts.end())
            return it->second;
        if (m_layouts.size() >= kLimit)
            m_layouts.clear();
        Layouts made;
        layoutContent(content, width, true, [&](std::unique_ptr<QTextLayout> layout) { made.push_back(std::move(layout)); });
        return m_layouts.emplace(BoxTextKey{content, width}, std::move(made)).first->second;
    }

    static TextLayoutCache& forThisThread()
    {
        thread_local TextLayoutCache cache;
        return cache;
    }

private:
    static constexpr qsizetype kLimit = 4096;
    std::unordered_map<BoxTextKey, Layouts, BoxTextKeyHash> m_layouts;
};

using ShapedText = WebSiteExportPersonChartShapedText;

// This thread's chart fonts, for glyphs shaped on any thread.
const QRawFont& chartRawFont(bool bold)
{
    thread_local const QRawFont regular = QRawFont::fromFont(chartFont(false));
    thread_local const QRawFont boldFont = QRawFont::fromFont(chartFont(true));
    return bold ? boldFont : regular;
}

std::shared_ptr<const ShapedText> shapeText(const QStringList& content, qreal width)
{
    auto shaped = std::make_shared<ShapedText>();
    int paragraph = 0;
    shaped->height = layoutContent(content, width, false, [&](std::unique_ptr<QTextLayout> layout) {
        const bool bold = paragraph++ == 0;
        for (const QGlyphRun& run : layout->glyphRuns()) {
            if (run.rawFont() != chartRawFont(bold) || run.overline() || run.underline() || run.strikeOut())
                shaped->inChartFonts = false;
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            shaped->runs.push_back({bold, {glyphs.cbegin(), glyphs.cend()}, {positions.cbegin(), positions.cend()}});
        }
    });
    return shaped;
}

// Shaped texts of every thread by content and width. In shards, so that threads looking up at once
// do not contend; each bounded, emptied when full.
class ShapedTextCache
{
public:
    std::shared_ptr<const ShapedText> shaped(const QStringList& content, qreal width)
    {
        const size_t hash = qHash(content, qHash(width)); // as BoxTextKeyHash
        Shard& shard = m_shards[hash % kShards];
        {
            std::shared_lock lock(shard.mutex);
            if (const auto it = shard.texts.find(BoxTextKey{content, width}); it != shard.texts.end())
                return it->second;
        }
        std::shared_ptr<const ShapedText> made = shapeText(content, width);
        std::unique_lock lock(shard.mutex);
        if (shard.texts.size() >= kLimit / kShards)
            shard.texts.clear();
        return shard.texts.emplace(BoxTextKey{content, width}, std::move(made)).first->second;
    }

    static ShapedTextCache& instance()
    {
        static ShapedTextCache cache;
        return cache;
    }

private:
    static constexpr size_t kShards = 16;
    static constexpr size_t kLimit = 64 * 1024;
    struct Shard
    {
        std::shared_mutex mutex;
        std::unordered_map<BoxTextKey, std::shared_ptr<const ShapedText>, BoxTextKeyHash> texts;
    };
    std::array<Shard, kShards> m_shards;
};

// A box text's height in whole points, from its shaping.
qreal heightOf(const ShapedText& shaped)
{
    return std::ceil(shaped.height);
}

} // namespace

qreal WebSiteExportPersonChartBox::heightOfContent(const QStringList& content, qreal width)
{
    // Shaped once for the height and kept for drawing.
    return heightOf(*ShapedTextCache::instance().shaped(content, width));
}

namespace {

// `content` as shaped in `shaped`, drawn in `rect`.
void drawShapedText(QPainter& painter, const QStringList& content, const ShapedText& shaped, const QRectF& rect)
{
    painter.setPen(Qt::black);
    if (!shaped.inChartFonts) {
        for (const auto& layout : TextLayoutCache::forThisThread().layouts(content, rect.width()))
            layout->draw(&painter, rect.topLeft());
        return;
    }
    for (const ShapedText::Run& run : shaped.runs) {
        QGlyphRun glyphs;
        glyphs.setRawFont(chartRawFont(run.bold));
        glyphs.setRawData(run.glyphs.data(), run.positions.data(), qsizetype(run.glyphs.size()));
        painter.drawGlyphRun(rect.topLeft(), glyphs);
    }
}

} // namespace

void WebSiteExportPersonChartBox::drawContent(QPainter& painter, const QStringList& content, const QRectF& rect)
{
    drawShapedText(painter, content, *ShapedTextCache::instance().shaped(content, rect.width()), rect);
}

void WebSiteExportPersonChartBox::generateAncestorsToLevel(int levels)
{
    if (levels <= 0 || !m_person)
        return;
    for (Family* family : m_person->familiesWithPersonAsChild()) {
        for (Person* parent : {family->man(), family->woman()}) {
            if (!parent)
                continue;
            WebSiteExportPersonChartBox* box = m_hostChart->addBox(parent);
            m_ancestorBoxes.append(box);
            box->generateAncestorsToLevel(levels - 1);
        }
    }
}

qint32 WebSiteExportPersonChartBox::requiredHeightToRight() const
{
    qint32 sum = 0;
    for (int i = 0; i < m_ancestorBoxes.size(); ++i)
        sum += m_ancestorBoxes.at(i)->requiredHeightToRight() + (i > 0 ? 24 : 0);
    const qint32 own = qint32(m_rect.height());
    return sum > m_rect.height() ? sum : own;
}

qint32 WebSiteExportPersonChartBox::requiredHeightToLeft() const
{
    qint32 sum = 0;
    for (int i = 0; i < m_childBoxes.size(); ++i)
        sum = qint32(sum + m_childBoxes.at(i)->rect().height() + (i > 0 ? 24 : 0));
    const qint32 own = qint32(m_rect.height());
    return sum > m_rect.height() ? sum : own;
}

qint32 WebSiteExportPersonChartBox::requiredHeightToRightAndLeft() const
{
    return std::max(requiredHeightToRight(), requiredHeightToLeft());
}

void WebSiteExportPersonChartBox::alignAncestorBoxes()
{
    const qint32 required = requiredHeightToRight();
    qint32 offset = -(required / 2);
    for (WebSiteExportPersonChartBox* box : std::as_const(m_ancestorBoxes)) {
        const qint32 r = box->requiredHeightToRight();
        QRectF rect = box->rect();
        rect.moveTo(m_rect.x() + m_rect.width() + 50,
                    m_rect.y() + m_rect.height() / 2 - rect.height() / 2 + r / 2 + offset);
        box->setRect(rect);
        offset += r + 24;
    }
    for (WebSiteExportPersonChartBox* box : std::as_const(m_ancestorBoxes))
        box->alignAncestorBoxes();
}

void WebSiteExportPersonChartBox::alignChildBoxes()
{
    const qint32 required = requiredHeightToLeft();
    qint32 y = qint32(m_rect.y() + m_rect.height() / 2 - required / 2);
    for (WebSiteExportPersonChartBox* box : std::as_const(m_childBoxes)) {
        QRectF rect = box->rect();
        rect.moveTo(m_rect.x() - rect.width() - 40, y);
        box->setRect(rect);
        y = qint32(y + 24 + rect.height());
    }
}

void WebSiteExportPersonChartBox::alignPartnerBoxes()
{
    const qint32 required = requiredHeightToRight();
    qint32 offset = required / 2;
    for (WebSiteExportPersonChartBox* box : std::as_const(m_partnerBoxes)) {
        const qint32 r = box->requiredHeightToRightAndLeft();
        QRectF rect = box->rect();
        rect.moveTo(m_rect.x(), m_rect.y() + m_rect.height() / 2 + r / 2 + offset);
        box->setRect(rect);
        offset += r + 24;
        box->alignAncestorBoxes();
        box->alignChildBoxes();
    }
}

WebSiteExportPersonChartDrawing::Box WebSiteExportPersonChartBox::drawing() const
{
    WebSiteExportPersonChartDrawing::Box box;
    box.rect = m_rect;
    box.content = m_text->content;
    box.shaped = m_text->shaped;
    const bool female = m_person && m_person->isFemale();
    box.color = Person::genderColorForGender(female);
    // Settings without colours (written at first launch): the standard ones.
    if (!box.color.isValid())
        box.color = female ? QColor::fromRgbF(1.0f, 0.7f, 0.6f) : QColor::fromRgbF(0.6f, 0.7f, 1.0f);
    box.lines.reserve(m_ancestorBoxes.size() + m_childBoxes.size());
    box.dashedLines.reserve(m_partnerBoxes.size());
    for (const WebSiteExportPersonChartBox* other : m_ancestorBoxes)
        box.lines.append(QLineF(m_rect.right(), m_rect.center().y(), other->rect().left(), other->rect().center().y()));
    for (const WebSiteExportPersonChartBox* other : m_childBoxes)
        box.lines.append(QLineF(m_rect.left(), m_rect.center().y(), other->rect().right(), other->rect().center().y()));
    for (const WebSiteExportPersonChartBox* other : m_partnerBoxes)
        box.dashedLines.append(QLineF(m_rect.center().x(), m_rect.bottom(), other->rect().center().x(), other->rect().top()));
    return box;
}

namespace {

void drawConnections(QPainter& painter, const WebSiteExportPersonChartDrawing& chart,
                     const WebSiteExportPersonChartDrawing::Box& box)
{
    if (box.lines.isEmpty() && box.dashedLines.isEmpty())
        return;
    const QPoint offset(chart.shadowOffset, chart.shadowOffset);
    WebSiteExportPersonChartDrawing::drawLineShadows(painter, box, withAlpha(chart.shadowColor, 0.6), offset);
    painter.setRenderHint(QPainter::Antialiasing);
    WebSiteExportPersonChartDrawing::paintLines(painter, box, chart.lineColor);
}

QLinearGradient groundGradient(const QRectF& rect, const QColor& color)
{
    const QColor bottom = QColor::fromRgbF(color.redF() * 0.8f, color.greenF() * 0.8f, color.blueF() * 0.8f, color.alphaF());
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// The box's ground as the painter draws it: white, then the gradient, over the rounded rectangle.
void fillGround(QPainter& painter, const QRectF& rect, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    painter.fillPath(path, groundGradient(rect, color));
}

// How much of each pixel a box's rounded rectangle covers, by its size and position within a pixel:
// laying the outline out cost more than the rest of the ground, and boxes take few sizes.
struct GroundCoverage
{
    QSize size;
    std::vector<uchar> coverage; // row by row
    std::vector<std::pair<int, int>> covered; // per row: the run covered whole, [first, last)
};

GroundCoverage makeCoverage(const QSize& pixelSize, const QRectF& local)
{
    QImage white(pixelSize, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::transparent);
    {
        QPainter p(&white);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(local, 8, 8);
        p.fillPath(path, Qt::white); // over transparent, its alpha is the coverage
    }
    GroundCoverage result;
    result.size = pixelSize;
    result.coverage.resize(size_t(pixelSize.width()) * size_t(pixelSize.height()));
    result.covered.resize(size_t(pixelSize.height()));
    for (int y = 0; y < pixelSize.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(white.constScanLine(y));
        uchar* out = result.coverage.data() + size_t(y) * size_t(pixelSize.width());
        int first = -1, last = -1;
        for (int x = 0; x < pixelSize.width(); ++x) {
            out[x] = uchar(qAlpha(row[x]));
            if (out[x] == 255) {
                if (first < 0)
                    first = x;
                last = x + 1;
            }
        }
        // One run in a rounded rectangle; anything else goes pixel by pixel.
        bool oneRun = first >= 0;
        for (int x = first; oneRun && x < last; ++x)
            oneRun = out[x] == 255;
        result.covered[size_t(y)] = oneRun ? std::make_pair(first, last) : std::make_pair(0, 0);
    }
    return result;
}

// Per thread: coverages by size, and a column on which the gradient is drawn to learn its colours.
class GroundCache
{
public:
    const GroundCoverage& coverage(const QSize& pixelSize, const QRectF& local)
    {
        CacheKey bytes;
        appendToKey(bytes, pixelSize.width(), pixelSize.height(), local.x(), local.y(), local.width(), local.height());
        const QByteArray key = lookupKey(bytes);
        if (const auto it = m_coverages.constFind(key); it != m_coverages.constEnd())
            return it.value();
        if (m_coverages.size() >= 512)
            m_coverages.clear();
        return m_coverages.insert(QByteArray(key.constData(), key.size()), makeCoverage(pixelSize, local)).value();
    }

    // The colours of the ground gradient of `rect` in `color` over `pixelRows`, kept: boxes recur at
    // the same heights in a picture with the same colours, and painting the column cost as much as
    // composing the ground.
    const QRgb* groundRows(const QRect& pixelRows, const QRectF& rect, const QColor& color)
    {
        const RowsKey key{rect.y(), rect.height(), color, pixelRows.top(), pixelRows.height()};
        if (const auto it = m_groundRows.find(key); it != m_groundRows.end())
            return it->second.data();
        if (m_groundRows.size() >= 4096)
            m_groundRows.clear();
        const QRgb* rows = gradientRows(pixelRows, groundGradient(rect, color));
        return m_groundRows.emplace(key, std::vector<QRgb>(rows, rows + pixelRows.height())).first->second.data();
    }

    // The colour the gradient gives each row of `pixelRows` (canvas rows): drawn on a column of
    // their own in the canvas' coordinates, so the painter rounds exactly as it would in place.
    const QRgb* gradientRows(const QRect& pixelRows, const QLinearGradient& gradient)
    {
        if (m_column.height() <= pixelRows.bottom())
            m_column = QImage(1, std::max(pixelRows.bottom() + 1, 1024), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&m_column);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.translate(-pixelRows.left(), 0);
        p.fillRect(QRect(pixelRows.left(), pixelRows.top(), 1, pixelRows.height()), gradient);
        p.end();
        m_rows.resize(size_t(pixelRows.height()));
        for (int y = 0; y < pixelRows.height(); ++y)
            m_rows[size_t(y)] = reinterpret_cast<const QRgb*>(m_column.constScanLine(pixelRows.top() + y))[0];
        return m_rows.data();
    }

    static GroundCache& forThisThread()
    {
        thread_local GroundCache cache;
        return cache;
    }

private:
    struct RowsKey
    {
        qreal top, height;
        QColor color; // whole: the gradient is made from more than its 8 bits a channel
        int firstRow, rowCount;
        bool operator==(const RowsKey&) const = default;
    };
    struct RowsKeyHash
    {
        size_t operator()(const RowsKey& key) const
        {
            return qHashMulti(0, key.top, key.height, quint64(key.color.rgba64()), key.firstRow, key.rowCount);
        }
    };
    std::unordered_map<RowsKey, std::vector<QRgb>, RowsKeyHash> m_groundRows;
    QHash<QByteArray, GroundCoverage> m_coverages;
    QImage m_column;
    std::vector<QRgb> m_rows;
};

// The painter's product of a premultiplied pixel and an alpha.
inline uint byteMul(uint x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= ~0xff00ffu;
    return x | t;
}

// The ground drawn straight into `canvas` from its coverage and the gradient's row colours, pixel for
// pixel what fillGround gives; false when it cannot (the canvas is not the painter's own picture).
bool composeGround(QImage& canvas, const QRectF& rect, const QColor& color)
{
    const QRect aligned = rect.toAlignedRect();
    if (canvas.format() != QImage::Format_ARGB32_Premultiplied || !canvas.rect().contains(aligned))
        return false;
    GroundCache& cache = GroundCache::forThisThread();
    const GroundCoverage& coverage =
        cache.coverage(aligned.size(), QRectF(rect.topLeft() - QPointF(aligned.topLeft()), rect.size()));
    const QRgb* rows = cache.groundRows(aligned, rect, color);
    const int width = aligned.width();
    for (int y = 0; y < aligned.height(); ++y) {
        const uint gradient = rows[y];
        if (qAlpha(gradient) != 255)
            return false; // not reached: the ground colours are opaque; checked before drawing a pixel of a row
        // The painter made the canvas' memory its own when it began: this writes where it paints.
        QRgb* target = reinterpret_cast<QRgb*>(canvas.scanLine(aligned.top() + y)) + aligned.left();
        const uchar* cover = coverage.coverage.data() + size_t(y) * size_t(width);
        const auto [first, last] = coverage.covered[size_t(y)];
        for (int x = 0; x < width; ++x) {
            if (x == first && first < last) {
                std::fill(target + first, target + last, gradient);
                x = last - 1;
                continue;
            }
            const uint c = cover[x];
            if (c == 0)
                continue;
            if (c == 255) {
                target[x] = gradient;
                continue;
            }
            const uint white = byteMul(0xffffffffu, c) + byteMul(target[x], 255 - c);
            const uint source = byteMul(gradient, c);
            target[x] = source + byteMul(white, 255 - qAlpha(source));
        }
    }
    return true;
}

// Composing the ground is used when it gives the painter's pixels here: checked once per process
// over a background of every kind, as the painter's blends may differ between builds and processors.
bool groundsAreComposed()
{
    static const bool same = [] {
        QImage background(160, 120, QImage::Format_ARGB32_Premultiplied);
        quint32 seed = 12345;
        for (int y = 0; y < background.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(background.scanLine(y));
            for (int x = 0; x < background.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint a = (seed >> 24) & 0xff;
                const uint value = seed & 0xffffff;
                // Premultiplied: no channel above alpha; a third of them transparent or opaque.
                const uint kind = (seed >> 8) % 3;
                const uint alpha = kind == 0 ? 0 : kind == 1 ? 255 : a;
                row[x] = qRgba(int(((value >> 16) & 0xff) * alpha / 255), int(((value >> 8) & 0xff) * alpha / 255),
                               int((value & 0xff) * alpha / 255), int(alpha));
            }
        }
        const QColor colors[] = {QColor::fromRgbF(1.0f, 0.7f, 0.6f), QColor::fromRgbF(0.6f, 0.7f, 1.0f), QColor(12, 200, 77)};
        for (const QColor& color : colors) {
            for (const QRectF& rect : {QRectF(10, 10, 136, 42), QRectF(12, 20.5, 136, 56), QRectF(3.5, 7, 136, 87)}) {
                QImage inPlace = background, composed = background;
                {
                    QPainter p(&inPlace);
                    fillGround(p, rect, color);
                }
                {
                    QPainter p(&composed);
                    if (!composeGround(composed, rect, color))
                        return false;
                }
                if (inPlace != composed)
                    return false;
            }
        }
        return true;
    }();
    return same;
}

void drawBox(QPainter& painter, QImage& canvas, const WebSiteExportPersonChartDrawing& chart,
             const WebSiteExportPersonChartDrawing::Box& box)
{
    drawConnections(painter, chart, box);
    const QRect area = box.rect.toAlignedRect().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
    const QColor shadowColor = withAlpha(chart.shadowColor, 0.5);
    const QPointF inArea = box.rect.topLeft() - QPointF(area.topLeft());
    CacheKey key;
    appendToKey(key, 'b', area.width(), area.height(), inArea.x(), inArea.y(), box.rect.width(), box.rect.height(),
                shadowColor.rgba());
    const CroppedShadow& cropped = ShadowCache::forThisThread().shadow(lookupKey(key), [&] {
        QImage silhouette(area.size(), QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        {
            QPainter p(&silhouette);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath local;
            local.addRoundedRect(QRectF(inArea, box.rect.size()), 8, 8);
            p.fillPath(local, Qt::black);
        }
        return ShadowBlur::shadowImage(silhouette, kShadowBlur, shadowColor);
    });
    // Pixels the box's opaque fill covers whole are painted over at once: the shadow is blended only
    // around them (a third of a shadow's pixels or more lie under its box).
    const QImage& shadow = cropped.image;
    const QRect drawn(area.topLeft() + cropped.at + QPoint(chart.shadowOffset, chart.shadowOffset), shadow.size());
    const QRect covered = drawn & QRect(QPoint(int(std::ceil(box.rect.left())) + 9, int(std::ceil(box.rect.top())) + 1),
                                        QPoint(int(std::floor(box.rect.right())) - 10, int(std::floor(box.rect.bottom())) - 2));
    if (shadow.isNull()) {
        // nothing to blend
    } else if (covered.isEmpty()) {
        painter.drawImage(drawn.topLeft(), shadow);
    } else {
        const QRect pieces[] = {
            QRect(QPoint(drawn.left(), drawn.top()), QPoint(drawn.right(), covered.top() - 1)),
            QRect(QPoint(drawn.left(), covered.bottom() + 1), QPoint(drawn.right(), drawn.bottom())),
            QRect(QPoint(drawn.left(), covered.top()), QPoint(covered.left() - 1, covered.bottom())),
            QRect(QPoint(covered.right() + 1, covered.top()), QPoint(drawn.right(), covered.bottom())),
        };
        for (const QRect& piece : pieces) {
            if (!piece.isEmpty())
                painter.drawImage(piece.topLeft(), shadow, piece.translated(-drawn.topLeft()));
        }
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (!chart.composeGrounds || !groundsAreComposed() || !composeGround(canvas, box.rect, box.color))
        fillGround(painter, box.rect, box.color);
    const QRectF textRect = box.rect.adjusted(8, 8, -8, -8);
    if (box.shaped && textRect.width() == kTextWidth)
        drawShapedText(painter, box.content, *box.shaped, textRect);
    else
        WebSiteExportPersonChartBox::drawContent(painter, box.content, textRect);
}

} // namespace

bool WebSiteExportPersonChartDrawing::composesGrounds()
{
    return groundsAreComposed();
}

void WebSiteExportPersonChartDrawing::paintLines(QPainter& painter, const Box& box, const QColor& lineColor)
{
    QPen solidPen(lineColor, 1);
    QPen dashPen = solidPen;
    dashPen.setDashPattern({3, 3});
    dashPen.setDashOffset(0);
    painter.setPen(solidPen);
    painter.drawLines(box.lines);
    painter.setPen(dashPen);
    painter.drawLines(box.dashedLines);
}

void WebSiteExportPersonChartDrawing::drawLineShadows(QPainter& painter, const Box& box, const QColor& color, const QPoint& offset)
{
    // The lines of a box fan out to the right (ancestors), to the left (children) and down (partners);
    // the rectangle around all of them is mostly the box itself and empty space. Lines that start
    // together are blurred in one area around them, areas far apart on their own: the blur reaches
    // less than the margin, so every pixel comes out as from one blur over the whole, and a line
    // outside an area leaves no mark in it (dashes start anew on every line).
    // On the stack: a box has a few lines, and a found shadow then costs no allocation.
    struct Area
    {
        QRect rect;
        QVarLengthArray<qsizetype, 16> lines; // indexes into the solid lines, then the dashed ones
    };
    const qsizetype solidCount = box.lines.size();
    auto lineAt = [&](qsizetype i) { return i < solidCount ? box.lines.at(i) : box.dashedLines.at(i - solidCount); };
    QVarLengthArray<Area, 16> areas;
    for (qsizetype i = 0; i < solidCount + box.dashedLines.size(); ++i) {
        const QLineF l = lineAt(i);
        const QRectF bounds = QRectF(l.p1(), l.p2()).normalized().adjusted(-1, -1, 1, 1);
        areas.append({bounds.toAlignedRect().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin), {i}});
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (qsizetype i = 0; i < areas.size() && !merged; ++i) {
            for (qsizetype j = i + 1; j < areas.size(); ++j) {
                // Apart by less than a margin: one area, so no line lies within reach of another's edge.
                if (areas[i].rect.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin).intersects(areas[j].rect)) {
                    areas[i].rect |= areas[j].rect;
                    areas[i].lines.append(areas[j].lines.constData(), areas[j].lines.size());
                    areas.erase(areas.begin() + j);
                    merged = true;
                    break;
                }
            }
        }
    }
    for (Area& area : areas) {
        std::sort(area.lines.begin(), area.lines.end());
        const QPointF origin = area.rect.topLeft();
        const qsizetype solidInArea = std::count_if(area.lines.cbegin(), area.lines.cend(), [&](qsizetype i) { return i < solidCount; });
        CacheKey key;
        appendToKey(key, 'l', area.rect.width(), area.rect.height(), color.rgba(), solidInArea);
        // Solid lines first, then dashed: the indexes are sorted so.
        for (const qsizetype i : std::as_const(area.lines)) {
            const QLineF l = lineAt(i).translated(-origin);
            appendToKey(key, l.x1(), l.y1(), l.x2(), l.y2());
        }
        const CroppedShadow& shadow = ShadowCache::forThisThread().shadow(lookupKey(key), [&] {
            Box inArea;
            for (const qsizetype i : std::as_const(area.lines))
                (i < solidCount ? inArea.lines : inArea.dashedLines).append(lineAt(i).translated(-origin));
            QImage silhouette(area.rect.size(), QImage::Format_ARGB32_Premultiplied);
            silhouette.fill(Qt::transparent);
            QPainter p(&silhouette);
            p.setRenderHint(QPainter::Antialiasing);
            paintLines(p, inArea, Qt::black);
            p.end();
            return ShadowBlur::shadowImage(silhouette, kShadowBlur, color);
        });
        if (!shadow.image.isNull())
            painter.drawImage(area.rect.topLeft() + shadow.at + offset, shadow.image);
    }
}

namespace {

void drawChart(QImage& transparentCanvas, const WebSiteExportPersonChartDrawing& chart)
{
    QPainter painter(&transparentCanvas);
    for (const WebSiteExportPersonChartDrawing::Box& box : chart.boxes)
        drawBox(painter, transparentCanvas, chart, box);
}

// Memory for the charts drawn on one thread, transparent between charts: a new picture each time
// meant allocating and clearing megabytes per chart.
class ChartCanvas
{
public:
    // A transparent picture of `size` on this memory, valid until the next call. A chart far larger
    // than usual gets a picture of its own rather than memory kept for the thread's life.
    QImage canvas(const QSize& size)
    {
        if (qint64(size.width()) * size.height() > kKeptPixels) {
            QImage own(size, QImage::Format_ARGB32_Premultiplied);
            own.fill(Qt::transparent);
            return own;
        }
        if (size.width() > m_width || size.height() > m_height) {
            m_width = std::max(m_width, size.width());
            m_height = std::max(m_height, size.height());
            if (qint64(m_width) * m_height > kKeptPixels) {
                m_width = size.width();
                m_height = size.height();
            }
            m_pixels = std::make_unique<quint32[]>(size_t(m_width) * size_t(m_height));
        }
        return QImage(reinterpret_cast<uchar*>(m_pixels.get()), size.width(), size.height(), qsizetype(m_width) * 4,
                      QImage::Format_ARGB32_Premultiplied);
    }

    static ChartCanvas& forThisThread()
    {
        thread_local ChartCanvas canvas;
        return canvas;
    }

private:
    static constexpr qint64 kKeptPixels = qint64(4) << 20;
    std::unique_ptr<quint32[]> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

} // namespace

QImage WebSiteExportPersonChartDrawing::image() const
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    drawChart(result, *this);
    return result;
}

QByteArray WebSiteExportPersonChartDrawing::pngData() const
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    // The fast encoder: the pictures are mostly flat colour, and encoding dominated a large site. One
    // thread, as the exporter's workers already encode pictures side by side. It clears what it has
    // read, leaving the canvas transparent for the next chart.
    QImage canvas = ChartCanvas::forThisThread().canvas(size);
    drawChart(canvas, *this);
    return PngEncoder::encodeAndClear(canvas, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Chart

WebSiteExportPersonChart::WebSiteExportPersonChart(Person* person, const QVariantMap& properties,
                                                   WebSiteExportPersonChartBoxTexts* texts)
    : m_person(person), m_properties(properties), m_texts(texts ? texts : &m_ownTexts)
{
    generateProperties();
    m_startBox = addBox(person);
    m_startBox->generateAncestorsToLevel(2);
    m_startBox->alignAncestorBoxes();
    generatePartnerBoxesForBox(m_startBox);
    m_startBox->alignPartnerBoxes();
    moveAllObjectsToTopLeft();
}

WebSiteExportPersonChart::~WebSiteExportPersonChart() = default;

void WebSiteExportPersonChart::measureBoxText(WebSiteExportPersonChartBoxText& text)
{
    text.shaped = ShapedTextCache::instance().shaped(text.content, kTextWidth);
    text.height = heightOf(*text.shaped);
}

WebSiteExportPersonChartBoxText WebSiteExportPersonChart::makeBoxText(const Person* person, bool hideLivingPersonDetails,
                                                                      bool withHeight)
{
    WebSiteExportPersonChartBoxText text;
    text.content = WebSiteExportPersonChartBox::contentOf(person, hideLivingPersonDetails);
    if (withHeight)
        measureBoxText(text);
    if (person)
        text.mapName = WebSiteExport::html(person->fullName());
    return text;
}

const WebSiteExportPersonChartBoxText& WebSiteExportPersonChart::boxText(const Person* person)
{
    auto it = m_texts->find(person);
    if (it == m_texts->end())
        it = m_texts->emplace(person, makeBoxText(person, m_hideLiving)).first;
    return it->second;
}

QList<WebSiteExportPersonChartBox*> WebSiteExportPersonChart::boxes() const
{
    QList<WebSiteExportPersonChartBox*> list;
    list.reserve(qsizetype(m_boxes.size()));
    for (const auto& box : m_boxes)
        list.append(box.get());
    return list;
}

WebSiteExportPersonChartBox* WebSiteExportPersonChart::addBox(Person* person)
{
    m_boxes.push_back(std::make_unique<WebSiteExportPersonChartBox>(person, this));
    return m_boxes.back().get();
}

void WebSiteExportPersonChart::generateProperties()
{
    m_lineColor = colorFromText(m_properties.value(QStringLiteral("lineColor")));
    m_shadowColor = colorFromText(m_properties.value(QStringLiteral("shadowColor")));
    m_shadowOffset = 3;
    if (m_properties.contains(QStringLiteral("shadowOffset"))) {
        bool ok = false;
        const int offset = m_properties.value(QStringLiteral("shadowOffset")).toString().trimmed().toInt(&ok);
        m_shadowOffset = ok ? std::clamp(offset, -50, 50) : m_properties.value(QStringLiteral("shadowOffset")).toInt();
    }
    m_hideLiving = hidesLivingPersonDetails(m_properties);
}

bool WebSiteExportPersonChart::hidesLivingPersonDetails(const QVariantMap& properties)
{
    const QVariant hide = properties.value(QStringLiteral("hideLivingPersonDetails"));
    return hide.typeId() == QMetaType::QString ? hide.toString().toInt() != 0 : hide.toBool();
}

void WebSiteExportPersonChart::generatePartnerBoxesForBox(WebSiteExportPersonChartBox* box)
{
    for (Family* family : box->person()->familiesWithPersonAsParent()) {
        Person* partner = family->partnerForPerson(box->person());
        if (!partner)
            continue;
        WebSiteExportPersonChartBox* partnerBox = addBox(partner);
        box->addPartnerBox(partnerBox);
        partnerBox->generateAncestorsToLevel(2);
        generateChildBoxesForBox(partnerBox, family);
    }
}

void WebSiteExportPersonChart::generateChildBoxesForBox(WebSiteExportPersonChartBox* box, Family* fromFamily)
{
    QList<Person*> children;
    for (ChildRelation* relation : fromFamily->childRelations()) {
        if (relation->child())
            children.append(relation->child());
    }
    WebSiteExportSorting::sortPersonsByBirthDate(children);
    for (Person* child : std::as_const(children))
        box->addChildBox(addBox(child));
}

void WebSiteExportPersonChart::moveAllObjectsToTopLeft()
{
    QRectF united;
    for (const auto& box : m_boxes)
        united = united.isNull() ? box->rect() : united.united(box->rect());
    const QPointF delta(24 - united.x(), 24 - united.y());
    for (const auto& box : m_boxes)
        box->setRect(box->rect().translated(delta));
}

QSizeF WebSiteExportPersonChart::size() const
{
    QRectF united(0, 0, 10, 10);
    for (const auto& box : m_boxes)
        united = united.united(box->rect());
    return QSizeF(united.width() + 24, united.height() + 24);
}

WebSiteExportPersonChartDrawing WebSiteExportPersonChart::drawing() const
{
    WebSiteExportPersonChartDrawing result;
    result.size = size().toSize();
    result.lineColor = m_lineColor;
    result.shadowColor = m_shadowColor;
    result.shadowOffset = m_shadowOffset;
    result.boxes.reserve(qsizetype(m_boxes.size()));
    for (const auto& box : m_boxes)
        result.boxes.append(box->drawing());
    return result;
}

QImage WebSiteExportPersonChart::image() const
{
    return drawing().image();
}

QString WebSiteExportPersonChart::saveImageWithFileName(const QString& fileName, WebSiteExport* webSiteExport)
{
    const QString localPath = QStringLiteral("images/") + fileName;
    if (!webSiteExport->createFolder(QStringLiteral("images")))
        return localPath;
    // Drawn and encoded in the background when the exporter has workers.
    WebSiteExportPersonChartDrawing plain = drawing();
    // About what a box holds: its rectangle, two short texts and a few lines.
    const qsizetype bytes = 1024 + plain.boxes.size() * 512;
    webSiteExport->runInBackground(
        [drawing = std::move(plain), path = webSiteExport->completePathForLocalWebSitePath(localPath)] {
            return WebSiteExport::writeFileAtomically(drawing.pngData(), path);
        },
        bytes);
    return localPath;
}

QString WebSiteExportPersonChart::imageMapContentWithWebSiteExport(const WebSiteExport* webSiteExport) const
{
    QString map;
    appendImageMapContent(map, webSiteExport);
    return map;
}

void WebSiteExportPersonChart::appendImageMapContent(QString& map, const WebSiteExport* webSiteExport) const
{
    for (const auto& box : m_boxes) {
        if (!webSiteExport->isPersonExported(box->person()))
            continue;
        const QRectF r = box->rect();
        const QString& name = box->text().mapName;
        map += QLatin1String("<area shape=\"rect\" coords=\"");
        map += QString::number(int(r.x()));
        map += QLatin1Char(',');
        map += QString::number(int(r.y()));
        map += QLatin1Char(',');
        map += QString::number(int(r.x() + r.width()));
        map += QLatin1Char(',');
        map += QString::number(int(r.y() + r.height()));
        map += QLatin1String("\" href=\"../");
        map += webSiteExport->pathToPageForPerson(box->person());
        map += QLatin1String("\" alt=\"");
        map += name;
        map += QLatin1String("\" title=\"");
        map += name;
        map += QLatin1String("\">\r\n");
    }
}
