#include "VTTextLayoutCache.h"

#include "VTCGContextCreationHelper.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>

#include <atomic>
#include <optional>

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

std::shared_ptr<LaidOutText> layOut(const Key& key)
{
    auto result = std::make_shared<LaidOutText>();
    auto* device = const_cast<QPaintDevice*>(VTCGContextCreationHelper::referenceDevice());
    const QString text = layoutText(key.text);
    const QStringList paragraphs = key.paragraphsApart ? text.split(QChar::LineSeparator) : QStringList{text};
    const bool unbounded = key.unboundedAbove && key.width > 1.0e6;
    QTextOption option;
    option.setAlignment(Qt::Alignment(key.alignment));
    option.setWrapMode(unbounded ? QTextOption::NoWrap : key.wrapMode);
    const double lineWidth = unbounded ? 1.0e6 : std::max(0.0, key.width);
    std::optional<QFontMetricsF> metrics;
    if (key.elideMode >= 0)
        metrics.emplace(key.font, device);
    result->paragraphs.reserve(size_t(paragraphs.size()));
    for (const QString& paragraph : paragraphs) {
        LaidOutText::Paragraph laidOut;
        laidOut.layout = std::make_unique<QTextLayout>(
            metrics ? metrics->elidedText(paragraph, Qt::TextElideMode(key.elideMode), key.width) : paragraph, key.font,
            device);
        QTextLayout& layout = *laidOut.layout;
        layout.setTextOption(option);
        // Keeps the shaped glyphs after the layout, for every later draw.
        layout.setCacheEnabled(true);
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            laidOut.lines.push_back({line.height(), line.naturalTextWidth()});
        }
        layout.endLayout();
        laidOut.height = y;
        result->paragraphs.push_back(std::move(laidOut));
    }
    return result;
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

std::shared_ptr<const LaidOutText> laidOutText(const Key& key)
{
    ThreadCache& cache = threadCache();
    if (!g_enabled.load(std::memory_order_relaxed)) {
        cache.entries.clear();
        ++cache.misses;
        return layOut(key);
    }
    if (const quint64 generation = g_generation.load(std::memory_order_acquire); generation != cache.generation) {
        cache.entries.clear();
        cache.generation = generation;
    }
    if (const ThreadCache::Entry* found = cache.entries.object(key)) {
        ++cache.hits;
        return found->text;
    }
    ++cache.misses;
    std::shared_ptr<const LaidOutText> text = layOut(key);
    // Too large a text is not kept; QCache drops it at once.
    cache.entries.insert(key, new ThreadCache::Entry{text}, estimatedBytes(*text));
    return text;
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
