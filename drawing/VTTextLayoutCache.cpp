#include "VTTextLayoutCache.h"

#include "VTCGContextCreationHelper.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace VTTextLayoutCache {

namespace {

std::atomic<bool> g_enabled{true};
// Raised by clear(); a thread whose cache is older drops it at its next look-up, so that no thread
// ever touches another one's texts.
std::atomic<quint64> g_generation{0};

QString layoutText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}

// What a kept layout holds, as measured: the engine and its items, and per character the glyph,
// advance, offset, attribute and cluster arrays.
qsizetype estimatedBytes(const LaidOutText& text)
{
    qsizetype bytes = 256;
    for (const LaidOutText::Paragraph& paragraph : text.paragraphs)
        bytes += 1024 + paragraph.layout->text().size() * 40 + qsizetype(paragraph.lines.size()) * 64;
    return bytes;
}

// How a key's paragraphs are laid out.
struct Setup
{
    QStringList paragraphs;
    QTextOption option;
    double lineWidth = 0;
    std::optional<QFontMetricsF> metrics; // for eliding
    QPaintDevice* device = nullptr;

    explicit Setup(const Key& key)
        : device(const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice()))
    {
        const QString text = layoutText(key.text);
        paragraphs = key.paragraphsApart ? text.split(QChar::LineSeparator) : QStringList{text};
        const bool unbounded = key.unboundedAbove && key.width > 1.0e6;
        option.setAlignment(Qt::Alignment(key.alignment));
        option.setWrapMode(unbounded ? QTextOption::NoWrap : key.wrapMode);
        lineWidth = unbounded ? 1.0e6 : std::max(0.0, key.width);
        if (key.elideMode >= 0)
            metrics.emplace(key.font, device);
    }
    QString shown(const QString& paragraph, const Key& key) const
    {
        return metrics ? metrics->elidedText(paragraph, Qt::TextElideMode(key.elideMode), key.width) : paragraph;
    }
    // Lays `layout` out in lines one below the other, handing each line's height and natural width
    // to `line`.
    template <typename OnLine>
    double layOutLines(QTextLayout& layout, OnLine onLine) const
    {
        layout.setTextOption(option);
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            onLine(LaidOutText::Line{line.height(), line.naturalTextWidth()});
        }
        layout.endLayout();
        return y;
    }
};

std::shared_ptr<LaidOutText> layOut(const Key& key)
{
    auto result = std::make_shared<LaidOutText>();
    const Setup setup(key);
    result->paragraphs.reserve(size_t(setup.paragraphs.size()));
    for (const QString& paragraph : setup.paragraphs) {
        LaidOutText::Paragraph laidOut;
        laidOut.layout = std::make_unique<QTextLayout>(setup.shown(paragraph, key), key.font, setup.device);
        // Keeps the shaped glyphs after the layout, for every later draw.
        laidOut.layout->setCacheEnabled(true);
        laidOut.height = setup.layOutLines(*laidOut.layout, [&](const LaidOutText::Line& line) { laidOut.lines.push_back(line); });
        result->paragraphs.push_back(std::move(laidOut));
    }
    return result;
}

// What sizeWithin(maxHeight) of layOut(key) gives, from layouts that keep nothing.
QSizeF measuredWithoutKeeping(const Key& key, double maxHeight)
{
    const Setup setup(key);
    double y = 0;
    double widest = 0;
    bool full = false;
    for (const QString& paragraph : setup.paragraphs) {
        QTextLayout layout(setup.shown(paragraph, key), key.font, setup.device);
        (void)setup.layOutLines(layout, [&](const LaidOutText::Line& line) {
            if (full || (y > 0 && y + line.height > maxHeight)) {
                full = true;
                return;
            }
            y += line.height;
            widest = std::max(widest, line.naturalWidth);
        });
        if (full)
            break;
    }
    return {widest, y};
}

void watchInstalledFonts()
{
    static QMutex mutex;
    static bool watching = false;
    QMutexLocker lock(&mutex);
    if (watching)
        return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The same font request may resolve to another face once fonts are added or removed.
    QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { clear(); });
    watching = true;
}

struct ThreadCache
{
    struct Entry
    {
        std::shared_ptr<const LaidOutText> text;
    };

    ThreadCache() { entries.setMaxCost(kMaximumBytesPerThread); }

    QCache<Key, Entry> entries;
    // Hashes of keys measured once and not kept, by their low bits; a slot taken by another key
    // only delays keeping a text to its next use.
    std::vector<size_t> measuredOnce = std::vector<size_t>(size_t(1) << 14, 0);
    quint64 generation = g_generation.load(std::memory_order_acquire);
    qint64 hits = 0;
    qint64 misses = 0;
};

ThreadCache& threadCache()
{
    thread_local ThreadCache cache;
    thread_local bool watched = (watchInstalledFonts(), true);
    (void)watched;
    return cache;
}

} // namespace

size_t qHash(const Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.text, key.font, key.width, int(key.wrapMode), key.alignment, key.elideMode,
                      key.paragraphsApart, key.unboundedAbove);
}

QSizeF LaidOutText::sizeWithin(double maxHeight) const
{
    double y = 0;
    double widest = 0;
    for (const Paragraph& paragraph : paragraphs) {
        for (const Line& line : paragraph.lines) {
            if (y > 0 && y + line.height > maxHeight)
                return {widest, y};
            y += line.height;
            widest = std::max(widest, line.naturalWidth);
        }
    }
    return {widest, y};
}

void LaidOutText::draw(QPainter* painter, const QRectF& rect) const
{
    double y = rect.top();
    for (const Paragraph& paragraph : paragraphs) {
        paragraph.layout->draw(painter, QPointF(rect.left(), y));
        y += paragraph.height;
        if (y > rect.bottom())
            break;
    }
}

namespace {

// This thread's cache, emptied if it is off or older than the last clear().
ThreadCache& currentCache(bool* enabled)
{
    ThreadCache& cache = threadCache();
    *enabled = g_enabled.load(std::memory_order_relaxed);
    if (!*enabled) {
        cache.entries.clear();
    } else if (const quint64 generation = g_generation.load(std::memory_order_acquire); generation != cache.generation) {
        cache.entries.clear();
        std::fill(cache.measuredOnce.begin(), cache.measuredOnce.end(), 0);
        cache.generation = generation;
    }
    return cache;
}

std::shared_ptr<const LaidOutText> layOutAndKeep(ThreadCache& cache, const Key& key)
{
    std::shared_ptr<const LaidOutText> text = layOut(key);
    // Too large a text is not kept; QCache drops it at once.
    cache.entries.insert(key, new ThreadCache::Entry{text}, estimatedBytes(*text));
    return text;
}

} // namespace

std::shared_ptr<const LaidOutText> laidOutText(const Key& key)
{
    bool enabled = false;
    ThreadCache& cache = currentCache(&enabled);
    if (!enabled) {
        ++cache.misses;
        return layOut(key);
    }
    if (const ThreadCache::Entry* found = cache.entries.object(key)) {
        ++cache.hits;
        return found->text;
    }
    ++cache.misses;
    return layOutAndKeep(cache, key);
}

QSizeF measuredSize(const Key& key, double maxHeight)
{
    bool enabled = false;
    ThreadCache& cache = currentCache(&enabled);
    if (!enabled) {
        ++cache.misses;
        return measuredWithoutKeeping(key, maxHeight);
    }
    if (const ThreadCache::Entry* found = cache.entries.object(key)) {
        ++cache.hits;
        return found->text->sizeWithin(maxHeight);
    }
    ++cache.misses;
    const size_t hash = qHash(key) | 1; // never the empty slot's 0
    size_t& slot = cache.measuredOnce[hash & (cache.measuredOnce.size() - 1)];
    if (slot == hash) {
        slot = 0;
        return layOutAndKeep(cache, key)->sizeWithin(maxHeight);
    }
    slot = hash;
    return measuredWithoutKeeping(key, maxHeight);
}

void clear()
{
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void setEnabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
}

bool isEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

Statistics statisticsForCurrentThread()
{
    ThreadCache& cache = threadCache();
    return {cache.hits, cache.misses, cache.entries.count(), cache.entries.totalCost()};
}

} // namespace VTTextLayoutCache
