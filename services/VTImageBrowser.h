#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMimeData;
class VTImageBrowser;

// What the grid shows. Optional operations answer std::nullopt when this source does not handle them.
class VTImageBrowserDataSource
{
public:
    virtual ~VTImageBrowserDataSource() = default;
    virtual int numberOfItemsInImageBrowser(VTImageBrowser* browser) = 0;
    // A stable identifier of the item: the key of the image cache.
    virtual QString imageBrowserItemIDAtIndex(VTImageBrowser* browser, int index) = 0;
    // Fills either the image or the path of a picture file.
    virtual void imageBrowserImageOrPathOfItemAtIndex(VTImageBrowser* browser, QImage* image, QString* path,
                                                      int index) = 0;
    virtual QString imageBrowserTitleOfItemAtIndex(VTImageBrowser* browser, int index) = 0;

    virtual std::optional<bool> imageBrowserRemoveItemsAtIndexes(VTImageBrowser*, const QList<int>&)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> imageBrowserMoveItemsAtIndexes(VTImageBrowser*, const QList<int>&, int /*toIndex*/)
    {
        return std::nullopt;
    }
    // Puts the items on a drag's data; true when something was written.
    virtual std::optional<bool> imageBrowserWriteItemsAtIndexes(VTImageBrowser*, const QList<int>&, QMimeData*)
    {
        return std::nullopt;
    }
};

// Told about clicks and keys; every operation is optional and answers whether it was handled.
class VTImageBrowserDelegate
{
public:
    virtual ~VTImageBrowserDelegate() = default;
    virtual bool imageBrowserItemWasDoubleClickedAtIndex(VTImageBrowser*, int) { return false; }
    // The context menu; std::nullopt when this delegate offers none.
    virtual std::optional<QMenu*> imageBrowserMenuForEvent(VTImageBrowser*, const QPoint&) { return std::nullopt; }
    virtual bool imageBrowserKeyPressed(VTImageBrowser*, int /*qtKey*/) { return false; }
};

// Decides about drags that come from elsewhere. Unanswered operations refuse the drag.
class VTImageBrowserDraggingDelegate
{
public:
    virtual ~VTImageBrowserDraggingDelegate() = default;
    virtual std::optional<bool> draggingEntered(VTImageBrowser*, const QMimeData*) { return std::nullopt; }
    virtual std::optional<bool> draggingUpdated(VTImageBrowser*, const QMimeData*, int /*index*/)
    {
        return std::nullopt;
    }
    virtual bool draggingExited(VTImageBrowser*) { return false; }
    virtual std::optional<bool> prepareForDragOperation(VTImageBrowser*, const QMimeData*) { return std::nullopt; }
    virtual std::optional<bool> performDragOperation(VTImageBrowser*, const QMimeData*, int /*index*/)
    {
        return std::nullopt;
    }
    virtual bool concludeDragOperation(VTImageBrowser*) { return false; }
};

// A grid of pictures with a title under each. Place it in a QScrollArea (widgetResizable): it takes the
// width it is given and sets its own height to rows x cell height; only the rows in view are painted.
// With lazy loading (the default) pictures given as paths are decoded on a loader thread at the size
// they are shown, newest request first, so the main thread never decodes; the cache is capped in bytes.
class VTImageBrowser : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QList<int> selectedIndexes READ selectedIndexes WRITE setSelectedIndexes NOTIFY selectedIndexesChanged)
public:
    static const QString InternalDragType; // "ImageBrowserInternalDragDropType"

    explicit VTImageBrowser(QWidget* parent = nullptr);
    // Stops the loader and waits for it first, so no result can reach a view that is gone.
    ~VTImageBrowser() override;

    void setDataSource(VTImageBrowserDataSource* dataSource) { m_dataSource = dataSource; } // not owned
    void setDelegate(VTImageBrowserDelegate* delegate) { m_delegate = delegate; }           // not owned
    void setDraggingDelegate(std::unique_ptr<VTImageBrowserDraggingDelegate> delegate);

    void reloadData();

    // Geometry; itemWidth is always imageWidth + 12.
    [[nodiscard]] float itemWidth() const { return m_itemWidth; }
    [[nodiscard]] float imageWidth() const { return m_imageWidth; }
    void setItemWidth(float width);
    void setImageWidth(float width);
    [[nodiscard]] float cellHeight() const { return m_itemWidth + 20.0f; }
    [[nodiscard]] float interItemSpacing() const { return m_interItemSpacing; }
    [[nodiscard]] int numberOfRows() const { return m_numberOfRows; }
    [[nodiscard]] int numberOfColumns() const { return m_numberOfColumns; }
    [[nodiscard]] int numberOfItems() const { return m_numberOfItems; }
    [[nodiscard]] QRectF rectForItemAtIndex(int index) const;
    // The item under a point of the view; -1 beside the items.
    [[nodiscard]] int indexOfItemAtPoint(const QPointF& point) const;

    // Selection
    [[nodiscard]] QList<int> selectedIndexes() const { return m_selectedIndexes; }
    void setSelectedIndexes(const QList<int>& indexes);
    void clearSelection();
    void selectAll();
    void shiftSelectedIndexesHigherThan(int index, int by);
    [[nodiscard]] int lastAddedIndex() const { return m_lastAddedIndex; }
    [[nodiscard]] bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    [[nodiscard]] bool avoidEmptySelection() const { return m_avoidEmptySelection; }
    void setAvoidEmptySelection(bool avoid) { m_avoidEmptySelection = avoid; }
    [[nodiscard]] bool selectItemWhenShowingMenu() const { return m_selectItemWhenShowingMenu; }
    void setSelectItemWhenShowingMenu(bool select) { m_selectItemWhenShowingMenu = select; }

    // Deleting and reordering
    [[nodiscard]] bool allowsDeleting() const { return m_allowsDeleting; }
    void setAllowsDeleting(bool allows) { m_allowsDeleting = allows; }
    [[nodiscard]] bool allowsReordering() const { return m_allowsReordering; }
    void setAllowsReordering(bool allows) { m_allowsReordering = allows; }
    [[nodiscard]] bool canDelete() const { return m_allowsDeleting && !m_selectedIndexes.isEmpty(); }
    void deleteSelectedItems();

    [[nodiscard]] bool autoresizesHeight() const { return m_autoresizesHeight; }
    void setAutoresizesHeight(bool autoresizes) { m_autoresizesHeight = autoresizes; }

    // Looks
    void setSelectionColor(const QColor& color);
    void setSelectionBorderColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    void setSelectionBorderThickness(float thickness);
    void setSelectionIncludesTitle(bool includes);
    void setTitleFont(const QFont& font);

    // Images and cache
    [[nodiscard]] bool lazyImageLoading() const { return m_lazyImageLoading; }
    void setLazyImageLoading(bool lazy) { m_lazyImageLoading = lazy; }
    // The image of an item: from the cache, from the data source, or queued for the loader (null then).
    QImage imageAtIndex(int index);
    void flushCache();
    void stopCaching();
    void startCaching();
    void cacheImage(const QImage& image, const QString& withItemId);
    [[nodiscard]] QImage imageWithID(const QString& itemId) const;
    void setCacheLimitBytes(qint64 bytes);
    [[nodiscard]] qint64 cacheLimitBytes() const { return m_imageCache.maxCost(); }
    [[nodiscard]] qint64 cacheBytes() const { return m_imageCache.totalCost(); }
    [[nodiscard]] qint64 peakCacheBytes() const { return m_peakCacheBytes; }

    // Loader
    void startLoading();
    void stopLoading();
    void loadAtPath(const QString& path, const QString& withItemId, int atIndex);
    [[nodiscard]] bool isCurrentlyLoadingImageWithID(const QString& itemId) const;
    [[nodiscard]] int pendingLoadCount() const;

    // What a drag of the selected items carries: the data source's types, and with reordering the
    // view's own type. Null when nothing would be written.
    [[nodiscard]] QMimeData* mimeDataForSelectedItems();

    // The picture a drag of the selection shows: the selected cells in view, at half opacity.
    [[nodiscard]] QImage dragImageForSelection(QPoint* hotSpot = nullptr);

    // The menu the delegate gives for a press at `point`; applies the menu's selection rules.
    QMenu* menuForPoint(const QPoint& point);
    [[nodiscard]] int indexOfItemForMenu() const { return m_indexOfItemForMenu; }

    // Tests: hold the loader before it takes a request; watch every decode (called on the thread
    // that decodes, with the path).
    void setLoaderPausedForTesting(bool paused);
    void setDecodeObserverForTesting(std::function<void(const QString&)> observer);

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void selectedIndexesChanged(const QList<int>& selectedIndexes);
    // A loaded image reached the cache.
    void itemLoaded(const QString& itemId, int index);

private Q_SLOTS:
    // The loader's results reach the view here, on the main thread.
    void drainLoadedImages();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Loader;
    void recomputeGrid();
    void selectionDidChange();
    void selectOnPress(const QPointF& point, Qt::KeyboardModifiers modifiers);
    void didLoadItem(const QString& itemId, int index, const QImage& image, quint64 generation);
    void scrollIndexToVisible(int index);
    [[nodiscard]] QSize decodeSize() const;
    [[nodiscard]] int dropIndexForPoint(const QPointF& point) const;
    [[nodiscard]] bool isOwnDrag(const QMimeData* data, QList<int>* indexes = nullptr) const;
    void startDrag();
    void drawShadow(QPainter& painter, const QRectF& target, bool selected) const;
    void drawCell(QPainter& painter, int index, const QRectF& cell);
    QImage placeholderImage();

    VTImageBrowserDataSource* m_dataSource = nullptr;
    VTImageBrowserDelegate* m_delegate = nullptr;
    std::unique_ptr<VTImageBrowserDraggingDelegate> m_draggingDelegate;

    bool m_autoresizesHeight = false;
    bool m_allowsDeleting = false;
    bool m_allowsReordering = false;
    bool m_lazyImageLoading = true;
    QList<int> m_selectedIndexes; // sorted, unique
    QCache<QString, QImage> m_imageCache; // cost in bytes
    bool m_caching = true;
    qint64 m_peakCacheBytes = 0;
    float m_itemWidth = 162.0f;
    float m_imageWidth = 150.0f;
    float m_interItemSpacing = 0.0f;
    int m_numberOfRows = 0;
    int m_numberOfColumns = 1;
    int m_numberOfItems = 0;
    std::unique_ptr<Loader> m_loader;
    QSet<QString> m_loadingIDs;
    bool m_allowsMultipleSelection = true;
    QFont m_font;
    QColor m_selectionColor;
    QColor m_selectionBorderColor;
    QColor m_backgroundColor = Qt::white;
    float m_selectionBorderThickness = 2.5f;
    bool m_selectionIncludesTitle = false;
    bool m_currentlyShowsDragDestination = false;
    int m_currentDragDestinationIndex = 0;
    bool m_hasWrittenDataToPasteboard = false;
    bool m_avoidEmptySelection = false;
    bool m_selectItemWhenShowingMenu = true;
    int m_lastAddedIndex = -1;
    QPointF m_mouseDownPoint;
    bool m_mouseIsDown = false;
    int m_indexOfItemForMenu = -1;
    QString m_dragToken; // tells our own drags from others'
    QImage m_placeholder; // the dashed outline, drawn once per size
    QHash<int, QStaticText> m_titleCache; // laid-out titles by index
};
