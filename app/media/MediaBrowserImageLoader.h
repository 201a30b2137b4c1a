#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A card's picture as the wall draws it: tilted, with its shadow, ready to copy. `offset` is where
// the image's top left corner goes, in points from the top left of the untilted picture.
struct MediaBrowserComposedImage
{
    QImage image;
    QPointF offset;
    [[nodiscard]] bool isNull() const { return image.isNull(); }
    [[nodiscard]] qint64 bytes() const { return image.sizeInBytes(); }
};

namespace MediaBrowserDrawing {

struct Shadow
{
    QColor color;
    qreal blur = 0;
    QPointF offset; // in view coordinates (y down)
};

// The picture turned by `degrees` about its centre (counter-clockwise on screen, as the cards lean)
// over its shadow, at the given device pixel ratio. Safe on any thread.
[[nodiscard]] MediaBrowserComposedImage compose(const QImage& picture, qreal degrees, const Shadow& shadow, qreal devicePixelRatio);
// The alpha of `image` blurred in place by three box passes, close to a Gaussian of `blur` points.
void blurAlpha(QImage& alpha8, int boxRadius);

} // namespace MediaBrowserDrawing

// What the loader makes for one card: the fitted thumbnail from files, or from an image already
// decoded, then its tilted look.
struct MediaBrowserThumbnailJob
{
    quint64 generation = 0;
    int index = -1;
    QString cacheKey;
    QString thumbnailPath;
    QString picturePath;
    std::optional<QRectF> region;
    QImage decoded;      // set: only the tilted look is made
    QSizeF fitSize;      // points
    qreal devicePixelRatio = 1;
    qreal rotation = 0;  // degrees
};

struct MediaBrowserThumbnailResult
{
    quint64 generation = 0;
    int index = -1;
    QString cacheKey;
    QImage thumbnail; // null when the files could not be read
    MediaBrowserComposedImage composed;
};

// The image-loader thread of the media browser: decodes and scales thumbnails in the order it is
// given, and hands the results back to the main thread through `resultsReady` (queued, once per
// batch). A new list replaces the waiting one, so the owner re-sorts it when the view scrolls.
class MediaBrowserImageLoader : public QObject
{
    Q_OBJECT
public:
    explicit MediaBrowserImageLoader(QObject* parent = nullptr);
    // Waits for the job in hand; nothing is delivered afterwards.
    ~MediaBrowserImageLoader() override;

    void setJobs(std::vector<MediaBrowserThumbnailJob> jobs);
    void clearJobs();
    [[nodiscard]] std::vector<MediaBrowserThumbnailResult> takeResults();
    // Jobs waiting or in hand.
    [[nodiscard]] int pendingCount() const;

    // The loader's own work for one job (also used on the main thread by tests and single loads).
    [[nodiscard]] static MediaBrowserThumbnailResult run(const MediaBrowserThumbnailJob& job);

    // Tests: hold the thread before it takes the next job; new loaders start held while the
    // process-wide switch is on.
    void setPaused(bool paused);
    static void setNewLoadersStartPausedForTesting(bool paused);
    // Ends the thread after its current picture; no results come after. The destructor calls it.
    void stopThread();

Q_SIGNALS:
    void resultsReady();

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<MediaBrowserThumbnailJob> m_jobs;
    std::vector<MediaBrowserThumbnailResult> m_results;
    bool m_busy = false;
    bool m_paused = false;
    bool m_stop = false;
    std::thread m_thread;
};
