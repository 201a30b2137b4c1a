// Filling the cards with thumbnails: the nearest cards first, on the image-loader thread, within the
// memory budget.
#include "media/MediaBrowserView.h"

#include "media/MediaBrowserPane.h"

#include "model/BaseMedia.h"

#include <QDebug>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

// Calling it again while caching is under way only replaces the loader's list with one ordered
// round the present view; cards already cached get no new job.
void MediaBrowserView::startCaching()
{
    requeue();
}

// Thumbnails already in the cards stay. The flag changes before the signal goes out, so a receiver
// asking isCaching() sees the new state.
void MediaBrowserView::stopCaching()
{
    m_loader->clearJobs();
    if (m_caching) {
        m_caching = false;
        Q_EMIT cachingChanged(false);
    }
}

int MediaBrowserView::pendingCacheCount() const
{
    return m_loader->pendingCount();
}

// A negative budget counts as 0, which leaves just the cards on screen. Trimming comes before
// requeue(), so that its average card size is measured on what is still kept.
void MediaBrowserView::setMemoryBudget(qint64 bytes)
{
    m_memoryBudget = std::max<qint64>(0, bytes);
    keepToBudget();
    requeue();
}

// Chooses the cards nearest to the view that fit the budget and hands the uncached ones to the
// loader, replacing its earlier list.
void MediaBrowserView::requeue()
{
    const qreal dpr = devicePixelRatioForImages();
    const QRectF bounds = visibleBounds();
    std::vector<std::pair<int, int>> candidates; // distance, index
    qint64 cachedCount = 0;
    for (int k = 0; k < int(m_items.size()); ++k) {
        MediaBrowserItem* item = m_items[size_t(k)].get();
        if (!item->hasImageToLoad() || item->loadFailed())
            continue;
        if (item->isCached())
            ++cachedCount;
        // Cached cards are candidates too: they take up places in the window, so a budget already
        // filled round the view asks for nothing farther out.
        candidates.emplace_back(item->distanceToView(bounds), k);
    }
    // How many cards the budget holds: measured once some are in, else what a card of the wall costs.
    const qreal side = dpr * dpr * 4;
    // At a pixel ratio of 1 the unmeasured estimate is (33600 + 20400) * 4 = 216000 bytes, so nine
    // tenths of the default budget hold 419 cards. The lower bound of 1 keeps the division below
    // from dividing by zero.
    const qint64 estimate = cachedCount > 0 ? std::max<qint64>(1, m_cachedBytes / cachedCount)
                                            : qint64((210 * 160 + 170 * 120) * side);
    // The extra column covers cards cut at both edges: a width of 1000 gives 5 + 1 columns, with
    // three rows 18 cards. These are asked for even when the budget is too small for them.
    const int shown = m_rows * (int(std::ceil(bounds.width() / SlotSize)) + 1);
    const size_t window = std::min(candidates.size(),
                                   size_t(std::max<qint64>(shown, qint64(double(m_memoryBudget) * 0.9) / estimate)));
    // Only the nearest cards are worth a full sort, so they are first parted from the rest. Equal
    // distances fall back to the index, that is to wall order.
    std::nth_element(candidates.begin(), candidates.begin() + qsizetype(window), candidates.end());
    candidates.resize(window);
    std::sort(candidates.begin(), candidates.end());

    std::vector<MediaBrowserThumbnailJob> jobs;
    for (const auto& [distance, index] : candidates) {
        MediaBrowserItem* item = m_items[size_t(index)].get();
        if (item->isCached())
            continue;
        std::optional<MediaBrowserThumbnailJob> job = item->cacheJob(dpr);
        // The failed mark makes later passes skip the card instead of trying and warning again.
        if (!job) {
            item->setLoadFailed();
            qWarning().noquote() << QStringLiteral("could not load picture %1")
                                        .arg(item->media() ? item->media()->objectDescription() : QString());
            continue;
        }
        // The generation and index are how drainLoadedImages() finds the card again, or sees that
        // the wall has changed since.
        job->generation = m_generation;
        job->index = index;
        // The cache may delete its image at any later insert, so the job takes a QImage of its own
        // rather than the pointer.
        if (const QImage* decoded = m_decodedThumbnails.object(job->cacheKey))
            job->decoded = *decoded;
        jobs.push_back(std::move(*job));
    }
    // A job still in hand may belong to a wall built before: only what this wall waits for counts.
    const bool caching = !jobs.empty();
    // The vector is moved away here, which is why its emptiness was read before.
    m_loader->setJobs(std::move(jobs));
    if (caching != m_caching) {
        m_caching = caching;
        Q_EMIT cachingChanged(caching);
    }
}

void MediaBrowserView::drainLoadedImages()
{
    const std::vector<MediaBrowserThumbnailResult> results = m_loader->takeResults();
    for (const MediaBrowserThumbnailResult& result : results) {
        if (result.generation != m_generation || result.index < 0 || result.index >= int(m_items.size()))
            continue;
        MediaBrowserItem* item = m_items[size_t(result.index)].get();
        // A second result for the same card would add its bytes to the total twice.
        if (item->isCached())
            continue;
        if (result.thumbnail.isNull()) {
            item->setLoadFailed();
            qWarning().noquote() << QStringLiteral("could not load picture %1")
                                        .arg(item->media() ? item->media()->objectDescription() : QString());
        } else {
            // QCache owns the image and deletes at once one that costs more than its maximum.
            // Capping the cost lets an oversized image in, at the price of the other entries.
            if (!m_decodedThumbnails.contains(result.cacheKey))
                m_decodedThumbnails.insert(result.cacheKey, new QImage(result.thumbnail),
                                           qsizetype(std::min<qint64>(result.thumbnail.sizeInBytes(), m_decodedThumbnails.maxCost())));
            item->setLoadedImage(result.thumbnail, result.composed);
            m_cachedBytes += item->imageBytes();
            // The peak is taken before trimming, which waits for the end of the batch, so it can
            // exceed the budget.
            m_peakCachedBytes = std::max(m_peakCachedBytes, m_cachedBytes);
            redisplayItem(item);
        }
        if (m_itemLoadedObserver)
            m_itemLoadedObserver(item);
    }
    keepToBudget();
    if (m_caching && m_loader->pendingCount() == 0) {
        m_caching = false;
        Q_EMIT cachingChanged(false);
    }
}

void MediaBrowserView::keepToBudget()
{
    if (m_cachedBytes <= m_memoryBudget)
        return;
    const QRectF bounds = visibleBounds();
    std::vector<std::pair<int, MediaBrowserItem*>> cached;
    for (const auto& item : m_items)
        if (item->hasImageToLoad() && item->isCached())
            cached.emplace_back(item->distanceToView(bounds), item.get());
    // Farthest first; what is on screen stays whatever it costs.
    std::sort(cached.begin(), cached.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // A card starting 20 points beyond the edge still counts as shown, because its shadow reaches
    // 24. The total may therefore stay above the budget after the loop.
    const QRectF shown = bounds.adjusted(-RedisplayOutset, -RedisplayOutset, RedisplayOutset, RedisplayOutset);
    for (const auto& [distance, item] : cached) {
        if (m_cachedBytes <= m_memoryBudget)
            break;
        if (item->frame().intersects(shown))
            continue;
        // The bytes are taken off while the image is still in the card, matching what was added on
        // loading.
        m_cachedBytes -= item->imageBytes();
        if (item == m_hoveredImageItem) {
            m_hoveredImageItem = nullptr;
            m_hoveredImage = {};
        }
        item->dropImage();
    }
}
