#pragma once

#include "media/MediaBrowserImageLoader.h"
#include "media/MediaBrowserItem.h"

#include <QCache>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class MediaBrowserPane;
class QScrollArea;

// The wall: every use of a medium as a card, in rows that fill the visible height and columns that
// grow sideways. Thumbnails are made on the image-loader thread, nearest to the visible area first,
// and kept to a memory budget; cards far from view show the placeholder again.
//
// Keyboard: Tab reaches the wall, the arrow keys, Home and End move the highlight from card to card
// (the same highlight the mouse gives), Return or Space opens the highlighted card's record.
class MediaBrowserView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal SlotSize = 240;
    static constexpr qreal CardInset = 20;
    // How far past a card's frame its shadows reach.
    static constexpr qreal RedisplayOutset = 24;
    // Decoded thumbnails kept in the cards, in bytes.
    static constexpr qint64 DefaultMemoryBudget = 96ll * 1024 * 1024;

    explicit MediaBrowserView(QWidget* parent = nullptr);
    ~MediaBrowserView() override;

    [[nodiscard]] MediaBrowserPane* mediaBrowserPane() const { return m_pane.data(); }
    void setMediaBrowserPane(MediaBrowserPane* pane) { m_pane = pane; }
    // The scroll area whose viewport is the clip view; the view follows its size and scrolling.
    void setScrollView(QScrollArea* scrollView);
    [[nodiscard]] QScrollArea* scrollView() const { return m_scrollView.data(); }

    void rebuild();
    void rearrangeAndSetViewSize();
    void resetCursorRects();
    void redisplayItem(MediaBrowserItem* item);
    void willBeRemovedFromWindow();
    void scrollViewFrameDidChange();

    [[nodiscard]] const std::vector<std::unique_ptr<MediaBrowserItem>>& items() const { return m_items; }
    [[nodiscard]] MediaBrowserItem* hoveredItem() const { return m_hoveredItem; }
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int gap() const { return m_gap; }
    // The clip view's bounds in view coordinates.
    [[nodiscard]] QRectF visibleBounds() const;
    [[nodiscard]] QPointF scrollPosition() const;
    void scrollToPoint(const QPointF& point);

    // Caching.
    void startCaching();
    void stopCaching();
    [[nodiscard]] bool isCaching() const { return m_caching; }
    // Cards waiting for their thumbnail (the loader's list and those in hand).
    [[nodiscard]] int pendingCacheCount() const;
    [[nodiscard]] qint64 memoryBudget() const { return m_memoryBudget; }
    void setMemoryBudget(qint64 bytes);
    [[nodiscard]] qint64 cachedImageBytes() const { return m_cachedBytes; }
    [[nodiscard]] qint64 peakCachedImageBytes() const { return m_peakCachedBytes; }
    [[nodiscard]] MediaBrowserImageLoader* imageLoader() const { return m_loader.get(); }
    // Tests and benchmarks: every thumbnail result in turn, on the main thread.
    void setItemLoadedObserver(std::function<void(MediaBrowserItem*)> observer) { m_itemLoadedObserver = std::move(observer); }

    // Drawing resources, made once per device pixel ratio.
    [[nodiscard]] const MediaBrowserComposedImage& placeholderImage(bool hovered, qreal devicePixelRatio);
    [[nodiscard]] const MediaBrowserComposedImage& audioImage(bool hovered, qreal devicePixelRatio);
    [[nodiscard]] QSizeF placeholderSize() const;
    [[nodiscard]] QSizeF audioIconSize() const;
    [[nodiscard]] const MediaBrowserComposedImage& badgeImage(int badgeType, bool hovered, qreal devicePixelRatio);
    // The hovered look of an image card, made when the highlight reaches it.
    [[nodiscard]] const MediaBrowserComposedImage& hoveredImage(MediaBrowserItemImage* item, qreal devicePixelRatio);

    // The empty message's text.
    [[nodiscard]] static QString emptyInformativeString();

Q_SIGNALS:
    // The caching started or stopped (the pane's spinner follows).
    void cachingChanged(bool caching);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHoveredItem(MediaBrowserItem* item);
    [[nodiscard]] MediaBrowserItem* itemAtPoint(const QPointF& point) const;
    void moveHighlight(int key);
    void scrollItemToVisible(MediaBrowserItem* item);
    void drawBackground(QPainter& painter, const QRectF& dirty);
    void drawEmptyMessage(QPainter& painter);
    [[nodiscard]] qreal devicePixelRatioForImages() const;
    void resetResources(qreal dpr);
    // Caching (MediaBrowserView_CacheImages.cpp).
    void requeue();
    void drainLoadedImages();
    void keepToBudget();

    QPointer<MediaBrowserPane> m_pane;
    QPointer<QScrollArea> m_scrollView;
    std::vector<std::unique_ptr<MediaBrowserItem>> m_items;
    MediaBrowserItem* m_hoveredItem = nullptr;
    int m_rows = 1;
    int m_columns = 0;
    int m_gap = 0;

    std::unique_ptr<MediaBrowserImageLoader> m_loader;
    quint64 m_generation = 0;
    bool m_caching = false;
    bool m_requeueScheduled = false;
    qint64 m_memoryBudget = DefaultMemoryBudget;
    qint64 m_cachedBytes = 0;
    qint64 m_peakCachedBytes = 0;
    // Thumbnails already decoded, so that a rebuild (a settings change) only tilts them again.
    QCache<QString, QImage> m_decodedThumbnails;
    std::function<void(MediaBrowserItem*)> m_itemLoadedObserver;

    struct Resources;
    std::unique_ptr<Resources> m_resources;
    MediaBrowserItemImage* m_hoveredImageItem = nullptr;
    MediaBrowserComposedImage m_hoveredImage;
    QPointF m_pendingScrollPoint;
    bool m_hasPendingScrollPoint = false;
};
