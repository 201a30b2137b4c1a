/*
 * Makes thumbnails with a rotated picture and a soft shadow on a worker thread. setJobs fills the
 * queue, loop takes one job at a time and lets run load and compose it, and resultsReady tells the
 * receiver to collect the batch with takeResults. The queue, the results and the stop, pause and
 * busy flags are shared between threads and guarded by m_mutex, while the drawing itself runs
 * unlocked. A process-wide set of loaders lets their threads be stopped when the application
 * object is destroyed.
 */
#include "media/MediaBrowserImageLoader.h"

#include "model/MediaPicture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTransform>

#include <atomic>
#include <cmath>
#include <set>

namespace MediaBrowserDrawing {

void blurAlpha(QImage& alpha8, int boxRadius)
{
    if (boxRadius <= 0 || alpha8.isNull())
        return;
    const int w = alpha8.width();
    const int h = alpha8.height();
    const int count = 2 * boxRadius + 1;
    std::vector<uchar> line(size_t(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int n = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            uchar* first = horizontal ? alpha8.scanLine(o) : alpha8.scanLine(0) + o;
            const qsizetype step = horizontal ? 1 : alpha8.bytesPerLine();
            // The copy keeps the original values, which the sum still has to subtract after first
            // has been overwritten.
            for (int i = 0; i < n; ++i)
                line[size_t(i)] = first[i * step];
            int sum = 0;
            for (int i = 0; i < boxRadius && i < n; ++i)
                sum += line[size_t(i)];
            for (int i = 0; i < n; ++i) {
                if (i + boxRadius < n)
                    sum += line[size_t(i + boxRadius)];
                first[i * step] = uchar(sum / count);
                if (i - boxRadius >= 0)
                    sum -= line[size_t(i - boxRadius)];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

MediaBrowserComposedImage compose(const QImage& picture, qreal degrees, const Shadow& shadow, qreal devicePixelRatio)
{
    if (picture.isNull())
        return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSizeF size = picture.deviceIndependentSize();
    // The picture in points about its own top left corner, turned about its centre.
    QTransform turn;
    turn.translate(size.width() / 2, size.height() / 2);
    // Qt turns clockwise for positive angles when y points down, so the minus sign makes positive
    // degrees turn counter-clockwise.
    turn.rotate(-degrees);
    turn.translate(-size.width() / 2, -size.height() / 2);
    const QRectF turned = turn.mapRect(QRectF(QPointF(0, 0), size));
    const qreal reach = shadow.blur + 1;
    // Covers the turned picture and its shifted shadow plus the blur. For 100 by 50 points, no
    // rotation, blur 15, offset (3, 3) and ratio 1, this runs from (-16, -16) to (119, 69), giving
    // 135 by 85 pixels. The corner (-16, -16) is returned so the caller can place the result
    // relative to the unrotated picture.
    const QRectF bounds = turned.united(turned.translated(shadow.offset)).adjusted(-reach, -reach, reach, reach);
    const QRect pixels(QPoint(int(std::floor(bounds.left() * dpr)), int(std::floor(bounds.top() * dpr))),
                       QPoint(int(std::ceil(bounds.right() * dpr)) - 1, int(std::ceil(bounds.bottom() * dpr)) - 1));

    QImage shape(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-pixels.topLeft());
        p.scale(dpr, dpr);
        p.setTransform(turn, true);
        p.drawImage(QRectF(QPointF(0, 0), size), picture);
    }

    QImage result(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter p(&result);
        if (shadow.color.alpha() > 0 && (shadow.blur > 0 || !shadow.offset.isNull())) {
            QImage alpha = shape.convertToFormat(QImage::Format_Alpha8);
            // Three box passes of radius r spread like a Gaussian of sigma sqrt(r(r+1)); the blur
            // radius of a shadow is about two sigma.
            blurAlpha(alpha, int(std::lround(std::max(0.0, shadow.blur * dpr / 2 - 0.5))));
            QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
            tinted.fill(shadow.color);
            {
                QPainter t(&tinted);
                // Keeps the shadow colour only in proportion to the blurred alpha.
                t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                t.drawImage(0, 0, alpha);
            }
            p.drawImage(QPointF(shadow.offset.x() * dpr, shadow.offset.y() * dpr), tinted);
        }
        p.drawImage(0, 0, shape);
    }
    // Set only after painting, because the painters above work in raw pixels.
    result.setDevicePixelRatio(dpr);
    return {result, QPointF(pixels.left() / dpr, pixels.top() / dpr)};
}

} // namespace MediaBrowserDrawing

namespace {
std::atomic<bool> g_startPaused{false};

// Loaders still alive when the application object goes (a window left open at quit) are stopped
// first: their thread must not draw while Qt's own threads and globals are torn down.
std::mutex g_liveLoadersMutex;
std::set<MediaBrowserImageLoader*>& liveLoaders()
{
    static std::set<MediaBrowserImageLoader*> loaders;
    return loaders;
}

// Holding the global lock while joining makes a loader destroyed at the same moment wait in its
// destructor before it can leave the set.
void stopLiveLoaders()
{
    std::lock_guard lock(g_liveLoadersMutex);
    for (MediaBrowserImageLoader* loader : liveLoaders())
        loader->stopThread();
}
} // namespace

void MediaBrowserImageLoader::setNewLoadersStartPausedForTesting(bool paused)
{
    g_startPaused = paused;
}

MediaBrowserImageLoader::MediaBrowserImageLoader(QObject* parent) : QObject(parent), m_paused(g_startPaused)
{
    static const bool postRoutineAdded = [] {
        qAddPostRoutine(stopLiveLoaders);
        return true;
    }();
    Q_UNUSED(postRoutineAdded);
    {
        std::lock_guard lock(g_liveLoadersMutex);
        liveLoaders().insert(this);
    }
    // Started last, since the thread begins reading the members at once.
    m_thread = std::thread([this] { loop(); });
}

MediaBrowserImageLoader::~MediaBrowserImageLoader()
{
    {
        std::lock_guard lock(g_liveLoadersMutex);
        liveLoaders().erase(this);
    }
    stopThread();
}

// Can run twice, first from the post routine and then from the destructor; after the first join
// the thread is no longer joinable. A job already running is finished before the join returns, and
// its result is dropped.
void MediaBrowserImageLoader::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Replaces the waiting jobs instead of adding to them. A job already running is not cancelled and
// still delivers its result, marked with its own generation.
void MediaBrowserImageLoader::setJobs(std::vector<MediaBrowserThumbnailJob> jobs)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    }
    m_wake.notify_all();
}

void MediaBrowserImageLoader::clearJobs()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

std::vector<MediaBrowserThumbnailResult> MediaBrowserImageLoader::takeResults()
{
    std::lock_guard lock(m_mutex);
    std::vector<MediaBrowserThumbnailResult> results;
    // Leaves m_results empty, which is what makes the next finished job signal again.
    results.swap(m_results);
    return results;
}

int MediaBrowserImageLoader::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size()) + (m_busy ? 1 : 0);
}

void MediaBrowserImageLoader::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    m_wake.notify_all();
}

MediaBrowserThumbnailResult MediaBrowserImageLoader::run(const MediaBrowserThumbnailJob& job)
{
    MediaBrowserThumbnailResult result;
    result.generation = job.generation;
    result.index = job.index;
    result.cacheKey = job.cacheKey;
    QImage thumbnail = job.decoded;
    if (thumbnail.isNull()) {
        const qreal dpr = job.devicePixelRatio > 0 ? job.devicePixelRatio : 1;
        // Files are read at physical size: a fit size of 100 points at ratio 2 allows 200 pixels,
        // and the ratio set below makes them count as 100 points again. On failure the result
        // still carries generation, index and key, with a null thumbnail.
        thumbnail = MediaPicture::createThumbnailFittingInSizeFromFiles(job.fitSize * dpr, job.thumbnailPath, job.picturePath,
                                                                         job.region);
        if (thumbnail.isNull())
            return result;
        thumbnail = thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        thumbnail.setDevicePixelRatio(dpr);
    }
    result.thumbnail = thumbnail;
    result.composed = MediaBrowserDrawing::compose(thumbnail, job.rotation, {Qt::black, 15, QPointF(3, 3)}, job.devicePixelRatio);
    return result;
}

void MediaBrowserImageLoader::loop()
{
    for (;;) {
        MediaBrowserThumbnailJob job;
        {
            std::unique_lock lock(m_mutex);
            // Stopping wins over pausing, so a paused loader can still be shut down.
            m_wake.wait(lock, [this] { return m_stop || (!m_paused && !m_jobs.empty()); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        MediaBrowserThumbnailResult result = run(job);
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
            if (m_stop)
                return;
            // Tested before the push and under the same lock as takeResults, so a batch is not
            // left unannounced. If the receiver collects between the push and the signal, that
            // signal finds an empty list.
            first = m_results.empty();
            m_results.push_back(std::move(result));
        }
        // One queued call per batch: the main thread takes everything that is there by then.
        if (first)
            Q_EMIT resultsReady();
    }
}
