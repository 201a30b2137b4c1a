/*
 * Lays out and paints a grid of titled thumbnails and handles selection, keys, menus, and drag and
 * drop. A data source gives the item count, IDs, titles and images; reloadData reads the count and
 * rebuilds the grid, and painting then asks for what the visible cells need. An image known just
 * by its path is queued on a loader thread; its result returns through a queued call to the main
 * thread, enters the cache under the item ID and repaints its cell. Selection changes go through
 * setSelectedIndexes, which keeps the list sorted and without duplicates.
 */
#include "VTImageBrowser.h"

#include "VTThread.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStaticText>
#include <QUuid>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <condition_variable>
#include <mutex>
#include <vector>

// Marks a drag as coming from a view of this class. The format is the same for all instances, so
// the payload also carries a token that tells them apart.
const QString VTImageBrowser::InternalDragType = QStringLiteral("ImageBrowserInternalDragDropType");

namespace {

// Cache cost is counted in bytes of pixel data: a 256 x 256 image with 4 bytes per pixel costs
// 262144, so 512 of them fit.
constexpr qint64 kDefaultCacheLimit = 128 * 1024 * 1024;

// The floor of 1 keeps an image without data from entering the cache at no cost.
qint64 bytesOf(const QImage& image)
{
    return qMax<qint64>(1, image.sizeInBytes());
}

// std::unique drops only neighbouring duplicates, so the sort has to come first: {3, 1, 3} becomes
// {1, 3, 3}, then {1, 3}.
QList<int> normalized(QList<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

} // namespace

// The loader thread: takes the newest request first, decodes outside the lock at the size the cell
// shows, and posts the result to the view. The view stops and joins it before it goes away.
class VTImageBrowser::Loader
{
public:
    struct Request
    {
        QString path;
        QString itemId;
        // The position when the request was made. It picks the cell to repaint; the cache goes by
        // itemId.
        int index = 0;
    };

    explicit Loader(VTImageBrowser* view) : m_view(view) {}
    ~Loader() { stop(); }

    // The thread is created on the first request. Check and creation share one lock with the
    // queue, so the new thread cannot look at the queue before the request is in it.
    void add(Request request, QSize decodeSize)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(request));
            // One size serves the whole queue: requests still waiting are decoded at the latest
            // size, not at the one they were added with.
            m_decodeSize = decodeSize;
            if (!m_thread) {
                m_stop = false;
                m_thread = VTThread::initWithSelector([this] { run(); });
                // If the thread does not start, the request stays queued and the empty pointer
                // makes the next add try again.
                if (!m_thread->start()) {
                    m_thread.reset();
                    return;
                }
            }
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        m_condition.notify_one();
    }

    // Drops every waiting request; results of the current one are ignored (new generation).
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        ++m_generation;
    }

    // The thread pointer is moved out under the lock but joined outside it: run needs the mutex to
    // see m_stop, so joining with the lock held would deadlock. A second call finds no thread and
    // returns, which lets both the view's destructor and this class's destructor call it.
    void stop()
    {
        std::shared_ptr<VTThread> thread;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_queue.clear();
            ++m_generation;
            thread = std::move(m_thread);
        }
        m_condition.notify_all();
        if (thread)
            thread->join();
    }

    quint64 generation() const
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }

    // Counts waiting requests; the one being decoded has already left the queue.
    int pending() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_queue.size());
    }

    // Pausing holds back the next request, while a decode in progress still runs to its end and
    // delivers its result.
    void setPaused(bool paused)
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = paused;
        }
        m_condition.notify_all();
    }

    struct Result
    {
        Request request;
        QImage image;
        // The loader's generation when the request was taken from the queue, not when it was
        // added.
        quint64 generation = 0;
    };

    // The flag is reset in the same locked step that empties the list. A result stored later
    // therefore posts a fresh call; with two separate steps it could sit unnoticed.
    std::vector<Result> takeResults()
    {
        std::lock_guard lock(m_mutex);
        m_notifyPending = false;
        return std::exchange(m_results, {});
    }

    // The observer runs on the loader thread, outside the lock and just before the decode.
    void setObserver(std::function<void(const QString&)> observer)
    {
        std::lock_guard lock(m_mutex);
        m_observer = std::move(observer);
    }

    // Runs on the loader thread, or on the caller's thread when lazy loading is off. A file that
    // cannot be read gives a null image.
    static QImage decode(const QString& path, QSize fitInto)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize original = reader.size();
        // Images are shrunk but not enlarged: 4000 x 3000 into 128 x 128 is read at 128 x 96. The
        // scaled size applies before the automatic rotation, which does no harm here because
        // decodeSize gives a square box.
        if (original.isValid() && fitInto.isValid()
            && (original.width() > fitInto.width() || original.height() > fitInto.height())) {
            // Decoding at the shown size is what keeps thousands of large photos cheap.
            reader.setScaledSize(original.scaled(fitInto, Qt::KeepAspectRatio));
        }
        return reader.read();
    }

private:
    // The lock is held at the top of each pass, as the wait requires, and released for the
    // observer and the decode, so the main thread can add, clear or collect without waiting for a
    // file.
    void run()
    {
        // Decoding must never take the processor from the thread that paints.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Stopping wins over pausing; otherwise a paused loader could not be joined.
            m_condition.wait(lock, [this] { return m_stop || (!m_paused && !m_queue.empty()); });
            if (m_stop)
                return;
            // The back of the queue is the newest request, so after quick scrolling the cells
            // painted last are served before those already scrolled past.
            const Request request = std::move(m_queue.back());
            m_queue.pop_back();
            // Size, generation and observer are copied while the lock is held because the main
            // thread may change them during the decode. A clear in that time leaves this result
            // with the old generation number.
            const QSize size = m_decodeSize;
            const quint64 generation = m_generation;
            const auto observer = m_observer;
            lock.unlock();

            if (observer)
                observer(request.path);
            QImage image = decode(request.path, size);
            lock.lock();
            // Results pass to the main thread under our lock; the posted call only says "look".
            m_results.push_back({request, std::move(image), generation});
            // One posted call covers a batch: three images finished before the main thread gets
            // round to it need one call, not three.
            if (!m_notifyPending) {
                m_notifyPending = true;
                // The view joins this thread before it is destroyed, so it is alive while we post.
                QMetaObject::invokeMethod(m_view, "drainLoadedImages", Qt::QueuedConnection);
            }
        }
    }

    VTImageBrowser* m_view;
    // Guards the fields from m_queue down, which both threads use.
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<Request> m_queue;
    std::vector<Result> m_results;
    // True from posting the call to the view until takeResults collects.
    bool m_notifyPending = false;
    std::shared_ptr<VTThread> m_thread;
    QSize m_decodeSize;
    // Raised by clear and stop. A result carrying an older number belongs to a load that was given
    // up.
    quint64 m_generation = 0;
    bool m_stop = false;
    bool m_paused = false;
    std::function<void(const QString&)> m_observer;
};

VTImageBrowser::VTImageBrowser(QWidget* parent)
    : QWidget(parent), m_loader(std::make_unique<Loader>(this)),
      m_dragToken(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_imageCache.setMaxCost(kDefaultCacheLimit);
    m_font = font();
    m_font.setPixelSize(12);
    m_selectionColor = palette().color(QPalette::Highlight);
    // The border is the highlight colour at 85 percent per channel: a channel of 200 becomes 170.
    m_selectionBorderColor = QColor::fromRgbF(m_selectionColor.redF() * 0.85f, m_selectionColor.greenF() * 0.85f,
                                              m_selectionColor.blueF() * 0.85f);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Qt does not erase the background for an opaque widget, so paintEvent has to fill the area
    // itself before it draws anything.
    setAttribute(Qt::WA_OpaquePaintEvent);
    recomputeGrid();
}

// Blocks until a decode in progress has ended. After that no new calls are posted, and Qt discards
// those still waiting for this object.
VTImageBrowser::~VTImageBrowser()
{
    m_loader->stop();
}

void VTImageBrowser::setDraggingDelegate(std::unique_ptr<VTImageBrowserDraggingDelegate> delegate)
{
    m_draggingDelegate = std::move(delegate);
}

QSize VTImageBrowser::sizeHint() const
{
    return QSize(int(m_itemWidth * 3), int(m_numberOfRows * cellHeight()));
}

// Titles are cached by index, and an index may now mean another item, so they go. Images are
// cached by item ID and stay valid across a reload. The selection is not touched here; callers
// that move or remove items set it themselves.
void VTImageBrowser::reloadData()
{
    m_titleCache.clear();
    m_numberOfItems = m_dataSource ? qMax(0, m_dataSource->numberOfItemsInImageBrowser(this)) : 0;
    recomputeGrid();
    update();
}

void VTImageBrowser::recomputeGrid()
{
    const float width = float(this->width());
    // At least one column, even when the view is narrower than an item: the index arithmetic
    // elsewhere divides by this number.
    m_numberOfColumns = qMax(1, int(width / m_itemWidth));
    // Division rounded up: 10 items in 4 columns give (10 + 3) / 4 = 3 rows.
    m_numberOfRows = m_numberOfItems == 0 ? 0 : (m_numberOfItems + m_numberOfColumns - 1) / m_numberOfColumns;
    // The width left over is shared among the gaps between columns: 500 wide with items of 120
    // gives 4 columns and 20 / 3, about 6.7, per gap. A single row is packed to the left without
    // gaps.
    if (m_numberOfColumns > 1 && m_numberOfRows > 1)
        m_interItemSpacing = (width - m_numberOfColumns * m_itemWidth) / float(m_numberOfColumns - 1);
    else
        m_interItemSpacing = 0.0f;
    const int height = int(std::ceil(m_numberOfRows * cellHeight()));
    // Setting the height resizes the widget, and resizeEvent comes back here. The comparison ends
    // that circle once the height fits.
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void VTImageBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    recomputeGrid();
}

// An item is 12 wider than its image, 6 on either side, so the minimum of 13 leaves an image width
// of 1. Titles are shortened to the item's width and have to be laid out again.
void VTImageBrowser::setItemWidth(float width)
{
    m_itemWidth = qMax(13.0f, width);
    m_imageWidth = m_itemWidth - 12.0f;
    m_titleCache.clear();
    recomputeGrid();
    update();
}

void VTImageBrowser::setImageWidth(float width)
{
    setItemWidth(width + 12.0f);
}

// With 4 columns, index 6 lies in row 1, column 2. Rows touch each other, while columns are
// separated by the computed gap.
QRectF VTImageBrowser::rectForItemAtIndex(int index) const
{
    const int row = index / m_numberOfColumns;
    const int column = index % m_numberOfColumns;
    return QRectF(column * (m_itemWidth + m_interItemSpacing), row * cellHeight(), m_itemWidth, cellHeight());
}

// The gap to the right of a cell counts as part of that cell. Points outside the grid, and the
// empty places after the last item, give -1.
int VTImageBrowser::indexOfItemAtPoint(const QPointF& point) const
{
    // Needed because conversion to int rounds towards zero: a point slightly left of the view
    // would otherwise land in column 0.
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int column = int(point.x() / (m_itemWidth + m_interItemSpacing));
    const int row = int(point.y() / cellHeight());
    if (column >= m_numberOfColumns || row >= m_numberOfRows)
        return -1;
    const int index = row * m_numberOfColumns + column;
    return index < m_numberOfItems ? index : -1;
}

// Selection ---------------------------------------------------------------------------------------

void VTImageBrowser::setSelectedIndexes(const QList<int>& indexes)
{
    // Negative indexes are dropped, but indexes at or beyond the item count are kept, so users of
    // the list check the upper end where it matters.
    QList<int> clean;
    for (int i : normalized(indexes)) {
        if (i >= 0)
            clean.append(i);
    }
    // Both lists are sorted and free of duplicates, so equal contents compare equal and no signal
    // goes out for an unchanged selection.
    if (clean == m_selectedIndexes)
        return;
    m_selectedIndexes = clean;
    selectionDidChange();
}

void VTImageBrowser::selectionDidChange()
{
    Q_EMIT selectedIndexesChanged(m_selectedIndexes);
    update();
}

void VTImageBrowser::clearSelection()
{
    setSelectedIndexes({});
}

void VTImageBrowser::selectAll()
{
    QList<int> all;
    all.reserve(m_numberOfItems);
    for (int i = 0; i < m_numberOfItems; ++i)
        all.append(i);
    setSelectedIndexes(all);
}

// Keeps the selection on the same items after a change in the list. With index 3 and by 2, {1, 3,
// 5} becomes {1, 5, 7}; a negative by moves them down.
void VTImageBrowser::shiftSelectedIndexesHigherThan(int index, int by)
{
    QList<int> shifted;
    for (int i : std::as_const(m_selectedIndexes))
        shifted.append(i >= index ? i + by : i);
    setSelectedIndexes(shifted);
}

// Works out the selection a press leads to. m_lastAddedIndex is the anchor from which shift ranges
// and arrow keys start; -1 means there is none.
void VTImageBrowser::selectOnPress(const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    const int index = indexOfItemAtPoint(point);
    const bool command = modifiers & Qt::ControlModifier;
    // Saved first because the code below moves the anchor, while a shift range has to start at the
    // old one.
    const int previousLastAdded = m_lastAddedIndex;
    if (index < 0) {
        clearSelection();
        m_lastAddedIndex = -1;
        return;
    }
    QList<int> selection = m_selectedIndexes;
    const bool selected = selection.contains(index);
    // In single selection a plain press on the selected item changes nothing, and a press with
    // Control deselects it unless the selection may not become empty.
    if (!m_allowsMultipleSelection) {
        if (!selected) {
            selection = {index};
            m_lastAddedIndex = index;
        } else if (command && !(m_avoidEmptySelection && selection.size() == 1)) {
            selection.removeAll(index);
        }
    } else {
        // A plain press on an item already selected leaves the whole selection alone, so a drag
        // that starts there carries all selected items.
        if (!selected) {
            if (command)
                selection.append(index);
            else
                selection = {index};
            m_lastAddedIndex = index;
        } else if (command) {
            if (!(m_avoidEmptySelection && selection.size() == 1))
                selection.removeAll(index);
            // With the anchor gone, a following shift press adds no range.
            m_lastAddedIndex = -1;
        }
    }
    // With the anchor at 2, a shift press on 5 gives {5} and then adds 2 to 5; setSelectedIndexes
    // removes the duplicate. The anchor is now 5.
    if ((modifiers & Qt::ShiftModifier) && m_allowsMultipleSelection && previousLastAdded != -1) {
        for (int i = qMin(previousLastAdded, index); i <= qMax(previousLastAdded, index); ++i)
            selection.append(i);
    }
    setSelectedIndexes(selection);
}

void VTImageBrowser::deleteSelectedItems()
{
    if (!m_allowsDeleting || !m_dataSource || m_selectedIndexes.isEmpty())
        return;
    // The data source does the removal. An answer of false or no answer leaves the selection and
    // the grid as they were.
    const std::optional<bool> removed = m_dataSource->imageBrowserRemoveItemsAtIndexes(this, m_selectedIndexes);
    if (removed.value_or(false)) {
        // The selection goes before the reload because its indexes refer to the order before the
        // removal.
        clearSelection();
        m_lastAddedIndex = -1;
        reloadData();
    }
}

// Looks ----------------------------------------------------------------------------------------

void VTImageBrowser::setSelectionColor(const QColor& color)
{
    m_selectionColor = color;
    update();
}

void VTImageBrowser::setSelectionBorderColor(const QColor& color)
{
    m_selectionBorderColor = color;
    update();
}

void VTImageBrowser::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void VTImageBrowser::setSelectionBorderThickness(float thickness)
{
    m_selectionBorderThickness = thickness;
    update();
}

void VTImageBrowser::setSelectionIncludesTitle(bool includes)
{
    m_selectionIncludesTitle = includes;
    update();
}

void VTImageBrowser::setTitleFont(const QFont& font)
{
    m_font = font;
    // The cached layouts were made and measured with the previous font.
    m_titleCache.clear();
    update();
}

// Images ----------------------------------------------------------------------------------------

QSize VTImageBrowser::decodeSize() const
{
    // In device pixels, so that thumbnails stay sharp on dense screens: an image width of 100 at a
    // ratio of 1.5 gives 150.
    const qreal side = std::ceil(m_imageWidth * devicePixelRatioF());
    return QSize(int(side), int(side));
}

// Tries the cache, then an image from the data source, then a path. A null result tells the caller
// to draw the placeholder, whether the image is still loading or there is none.
QImage VTImageBrowser::imageAtIndex(int index)
{
    if (!m_dataSource || index < 0 || index >= m_numberOfItems)
        return {};
    const QString itemId = m_dataSource->imageBrowserItemIDAtIndex(this, index);
    // Without an ID the image could be neither cached nor tracked while loading, so the data
    // source is not asked for it.
    if (itemId.isEmpty())
        return {};
    // Returned by value: QImage shares its pixels, so this is cheap and stays valid when the cache
    // later evicts its own object.
    if (const QImage* cached = m_imageCache.object(itemId))
        return *cached;
    QImage image;
    QString path;
    m_dataSource->imageBrowserImageOrPathOfItemAtIndex(this, &image, &path, index);
    if (!image.isNull()) {
        cacheImage(image, itemId);
        return image;
    }
    if (path.isEmpty())
        return {};
    // Without lazy loading the decode happens right here, and a paint that asks for the image
    // waits for it.
    if (!m_lazyImageLoading) {
        image = Loader::decode(path, decodeSize());
        if (!image.isNull())
            cacheImage(image, itemId);
        return image;
    }
    // The image arrives later through didLoadItem, which repaints the cell; this paint shows the
    // placeholder.
    loadAtPath(path, itemId, index);
    return {};
}

void VTImageBrowser::cacheImage(const QImage& image, const QString& withItemId)
{
    if (withItemId.isEmpty()) {
        qWarning("%s: unable to cach image with nil item ID", metaObject()->className());
        return;
    }
    if (!m_caching || image.isNull())
        return;
    // The cache owns the new object and may delete it at once if it costs more than the whole
    // limit, so its pointer must not be used after this call.
    m_imageCache.insert(withItemId, new QImage(image), bytesOf(image));
    m_peakCacheBytes = qMax(m_peakCacheBytes, qint64(m_imageCache.totalCost()));
}

// Looks in the cache without starting a load.
QImage VTImageBrowser::imageWithID(const QString& itemId) const
{
    if (itemId.isEmpty()) {
        qWarning("%s: unable get cached image for nil key", metaObject()->className());
        return {};
    }
    const QImage* image = m_imageCache.object(itemId);
    return image ? *image : QImage();
}

void VTImageBrowser::flushCache()
{
    m_imageCache.clear();
}

void VTImageBrowser::stopCaching()
{
    m_caching = false;
    m_imageCache.clear();
}

void VTImageBrowser::startCaching()
{
    m_caching = true;
}

// Lowering the limit evicts images until the rest fits.
void VTImageBrowser::setCacheLimitBytes(qint64 bytes)
{
    m_imageCache.setMaxCost(qMax<qint64>(1, bytes));
}

void VTImageBrowser::startLoading()
{
    // The loader starts on the first request.
}

// Both sides have to be cleared. The dropped requests bring no result that would remove their IDs,
// and an ID left in m_loadingIDs would make loadAtPath refuse that item from then on.
void VTImageBrowser::stopLoading()
{
    m_loader->clear();
    m_loadingIDs.clear();
}

void VTImageBrowser::loadAtPath(const QString& path, const QString& withItemId, int atIndex)
{
    if (path.isEmpty() || withItemId.isEmpty()) {
        qWarning("%s: unable to load path '%s' with ID '%s'", metaObject()->className(), qPrintable(path),
                 qPrintable(withItemId));
        return;
    }
    // A cell may be painted many times before its image arrives; the set keeps that to one request
    // per ID.
    if (m_loadingIDs.contains(withItemId))
        return;
    m_loadingIDs.insert(withItemId);
    m_loader->add({path, withItemId, atIndex}, decodeSize());
}

bool VTImageBrowser::isCurrentlyLoadingImageWithID(const QString& itemId) const
{
    return m_loadingIDs.contains(itemId);
}

int VTImageBrowser::pendingLoadCount() const
{
    return m_loader->pending();
}

// Runs on the main thread. The loader calls it by its name as a string, so a rename has to change
// that string too.
void VTImageBrowser::drainLoadedImages()
{
    for (Loader::Result& result : m_loader->takeResults())
        didLoadItem(result.request.itemId, result.request.index, result.image, result.generation);
}

// Ends a load begun by loadAtPath: frees the ID for new requests, stores the image and repaints
// the cell.
void VTImageBrowser::didLoadItem(const QString& itemId, int index, const QImage& image, quint64 generation)
{
    // A request taken at generation 4 and finished after stopLoading raised it to 5 is dropped
    // here. The ID is left in the set because the same item may have been requested again since.
    if (generation != m_loader->generation())
        return; // stopLoading came in between
    m_loadingIDs.remove(itemId);
    if (image.isNull())
        m_imageCache.remove(itemId); // the cell keeps its placeholder and may ask again
    else
        cacheImage(image, itemId);
    // The number of items may have shrunk since the request was made.
    if (index >= 0 && index < m_numberOfItems)
        update(rectForItemAtIndex(index).toAlignedRect());
    Q_EMIT itemLoaded(itemId, index);
}

void VTImageBrowser::setLoaderPausedForTesting(bool paused)
{
    m_loader->setPaused(paused);
}

void VTImageBrowser::setDecodeObserverForTesting(std::function<void(const QString&)> observer)
{
    m_loader->setObserver(std::move(observer));
}

// Drawing ----------------------------------------------------------------------------------------

void VTImageBrowser::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Only what can be seen: asking for the pictures of hidden rows would queue them all for loading.
    const QRect dirty = event->rect() & visibleRegion().boundingRect();
    painter.fillRect(dirty, m_backgroundColor);
    if (m_numberOfItems == 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Limits the work to rows touched by the dirty area: with cells 120 high, an area from 130 to
    // 370 covers rows 1 to 3.
    const int firstRow = qMax(0, int(dirty.top() / cellHeight()));
    const int lastRow = qMin(m_numberOfRows - 1, int(dirty.bottom() / cellHeight()));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_numberOfColumns; ++column) {
            const int index = row * m_numberOfColumns + column;
            // The last row may be only partly filled.
            if (index >= m_numberOfItems)
                break;
            const QRectF cell = rectForItemAtIndex(index);
            if (cell.intersects(dirty))
                drawCell(painter, index, cell);
        }
    }

    // The drop marker is drawn after the cells so that they do not cover it.
    if (m_currentlyShowsDragDestination) {
        const QRectF cell = rectForItemAtIndex(qMin(m_currentDragDestinationIndex, qMax(0, m_numberOfItems - 1)));
        // A drop after the last item has no cell of its own, so the marker stands at the right
        // edge of the last one. Otherwise it stands at the left edge of the cell that will follow
        // the dropped items.
        qreal x = m_currentDragDestinationIndex >= m_numberOfItems && m_numberOfItems > 0
                      ? cell.right() + m_interItemSpacing / 2.0 - 3.0
                      : cell.left() - 3.0;
        // The marker takes 6 points of width. Before the first column x would be -3, which is
        // moved to 0 to keep it inside the view.
        x = qBound<qreal>(0.0, x, width() - 6.0);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(x + 3.0, cell.top() + 6.0), QPointF(x + 3.0, cell.bottom() - 6.0));
        painter.drawEllipse(QRectF(x + 1.0, cell.top() + 2.0, 4.0, 4.0));
        painter.drawEllipse(QRectF(x + 1.0, cell.bottom() - 6.0, 4.0, 4.0));
    }
}

// A soft drop shadow, 4 points down. Over an opaque ground its colours are worked out here and filled
// without blending: translucent fills of this height are split across the raster engine's threads,
// and waking them for every cell was most of a paint.
void VTImageBrowser::drawShadow(QPainter& painter, const QRectF& target, bool selected) const
{
    // For an image from 0 to 80 the outer layer reaches from 3 to 85 and the inner one from 3 to
    // 83. The image covers the upper part, leaving 3 points of both layers and 2 of the outer one
    // below it.
    const QRectF outer = target.translated(0, 4).adjusted(-1, -1, 1, 1);
    const QRectF inner = target.translated(0, 3);
    QColor ground = m_backgroundColor;
    // Under a selected cell the ground is the selection colour blended over the background, as
    // drawCell has just painted it.
    if (selected && m_selectionColor.isValid()) {
        const qreal a = m_selectionColor.alphaF();
        ground = QColor::fromRgbF(float(m_selectionColor.redF() * a + ground.redF() * (1 - a)),
                                  float(m_selectionColor.greenF() * a + ground.greenF() * (1 - a)),
                                  float(m_selectionColor.blueF() * a + ground.blueF() * (1 - a)), ground.alphaF());
    }
    if (ground.alpha() == 255) {
        // Black with a given alpha over an opaque colour is the same as scaling each channel:
        // alpha 40 keeps 215 / 255, so 200 becomes about 169.
        const auto darker = [](const QColor& base, int alpha) {
            const float keep = 1.0f - float(alpha) / 255.0f;
            return QColor::fromRgbF(base.redF() * keep, base.greenF() * keep, base.blueF() * keep, 1.0f);
        };
        const QColor outerColor = darker(ground, 40);
        const QPainter::RenderHints hints = painter.renderHints();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(outer.toAlignedRect(), outerColor);
        // The inner layer lies on top of the outer one, so it darkens the colour already darkened.
        painter.fillRect(inner.toAlignedRect(), darker(outerColor, 50));
        // The hints are put back because the image drawn next relies on smooth scaling.
        painter.setRenderHints(hints);
        return;
    }
    // Over a translucent ground the result depends on what lies beneath, so the painter has to
    // blend.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRect(outer);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawRect(inner);
}

// Paints from back to front: selection frame, title, shadow, then image or placeholder. The lowest
// 20 points of the cell belong to the title.
void VTImageBrowser::drawCell(QPainter& painter, int index, const QRectF& cell)
{
    const QRectF imageArea(cell.left(), cell.top(), cell.width(), cell.height() - 20.0);
    if (m_selectedIndexes.contains(index)) {
        const QRectF frame = (m_selectionIncludesTitle ? cell : imageArea)
                                 .adjusted(m_selectionBorderThickness, m_selectionBorderThickness,
                                           -m_selectionBorderThickness, -m_selectionBorderThickness);
        painter.setPen(QPen(m_selectionBorderColor, m_selectionBorderThickness));
        painter.setBrush(m_selectionColor);
        painter.drawRoundedRect(frame, m_itemWidth / 10.0, m_itemWidth / 10.0);
    }
    // The inset of 6 on each side matches the 12 in setItemWidth, so this rectangle is
    // m_imageWidth wide.
    const QRectF imageRect = imageArea.adjusted(6, 6, -6, -6);

    if (m_dataSource) {
        const QRectF titleRect(cell.left() + 6.0, cell.bottom() - 20.0 + 3.0, cell.width() - 12.0, 14.0);
        // Laying out text is the dearest part of a cell: each title is laid out once.
        auto cached = m_titleCache.find(index);
        if (cached == m_titleCache.end()) {
            // A plain bound on memory: past 4096 titles the cache is emptied, and the titles in
            // view are laid out again as they are painted.
            if (m_titleCache.size() > 4096)
                m_titleCache.clear();
            const QFontMetricsF metrics(m_font);
            const QString title = metrics.elidedText(m_dataSource->imageBrowserTitleOfItemAtIndex(this, index),
                                                     Qt::ElideMiddle, titleRect.width());
            QStaticText text(title);
            // Without this a title that looks like markup would be interpreted instead of shown as
            // written.
            text.setTextFormat(Qt::PlainText);
            // Lays the text out with m_font, so the size read below fits the font it is drawn
            // with.
            text.prepare(QTransform(), m_font);
            cached = m_titleCache.insert(index, text);
        }
        const QSizeF size = cached->size();
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        painter.drawStaticText(QPointF(titleRect.left() + (titleRect.width() - size.width()) / 2.0,
                                       titleRect.top() + (titleRect.height() - size.height()) / 2.0),
                               *cached);
    }

    const QImage image = imageAtIndex(index);
    if (!image.isNull()) {
        const QSizeF size = image.deviceIndependentSize();
        // The longer side gets the full width: an image of 128 x 96 in a width of 100 is scaled by
        // 0.78125 to 100 x 75. Smaller images are enlarged the same way.
        const qreal scale = imageRect.width() / qMax(size.width(), size.height());
        const QSizeF fitted = size * scale;
        // On whole points, so a thumbnail made at the cell's size is copied, not resampled.
        const QRectF target(std::round(imageRect.left() + (imageRect.width() - fitted.width()) / 2.0),
                            std::round(imageRect.top() + (imageRect.height() - fitted.height()) / 2.0),
                            fitted.width(), fitted.height());
        drawShadow(painter, target, m_selectedIndexes.contains(index));
        painter.drawImage(target, image);
    } else {
        painter.drawImage(imageRect.topLeft(), placeholderImage());
    }
}

QImage VTImageBrowser::placeholderImage()
{
    // Thick dashed antialiased outlines are slow to stroke; dozens of them would cost a frame.
    const qreal dpr = devicePixelRatioF();
    // The picture is drawn once and reused until the pixel ratio or the image width changes.
    if (m_placeholder.isNull() || !qFuzzyCompare(m_placeholder.devicePixelRatio(), dpr)
        || m_placeholder.deviceIndependentSize().width() != qreal(m_imageWidth)) {
        m_placeholder = QImage(QSize(int(std::ceil(m_imageWidth * dpr)), int(std::ceil(m_imageWidth * dpr))),
                               QImage::Format_ARGB32_Premultiplied);
        m_placeholder.setDevicePixelRatio(dpr);
        m_placeholder.fill(Qt::transparent);
        QPainter p(&m_placeholder);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::darkGray, m_itemWidth / 20.0);
        // Dash lengths are given in multiples of the pen width: an item width of 140 means a pen
        // of 7 and dashes of 20, so the pattern value is about 2.86.
        const qreal dash = (m_itemWidth / 7.0) / pen.widthF();
        pen.setDashPattern({dash, dash});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(0, 0, m_imageWidth, m_imageWidth).adjusted(3, 3, -3, -3), m_itemWidth / 10.0,
                          m_itemWidth / 10.0);
    }
    return m_placeholder;
}

// Mouse and keys ------------------------------------------------------------------------------------

void VTImageBrowser::mousePressEvent(QMouseEvent* event)
{
    // Cleared on each press, so one press can start one drag at most.
    m_hasWrittenDataToPasteboard = false;
    m_mouseDownPoint = event->position();
    m_mouseIsDown = event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        selectOnPress(event->position(), event->modifiers());
    setFocus(Qt::MouseFocusReason);
}

void VTImageBrowser::mouseReleaseEvent(QMouseEvent*)
{
    m_mouseIsDown = false;
}

void VTImageBrowser::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so the press handling has to be run
    // from here.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_delegate && !m_selectedIndexes.isEmpty())
        m_delegate->imageBrowserItemWasDoubleClickedAtIndex(this, m_selectedIndexes.last());
}

void VTImageBrowser::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseIsDown || m_hasWrittenDataToPasteboard || m_selectedIndexes.isEmpty())
        return;
    const QPointF delta = event->position() - m_mouseDownPoint;
    // Small movements still count as a click: (3, 4) is exactly 5 away and starts nothing, (4, 4)
    // is about 5.7 away and does.
    if (std::hypot(delta.x(), delta.y()) <= 5.0)
        return;
    // Set before the drag starts, because the drag runs its own event loop and further move events
    // must not start another.
    m_hasWrittenDataToPasteboard = true;
    startDrag();
}

// The caller owns the result; nullptr means there is nothing to drag. With reordering allowed the
// internal payload is added even if the data source wrote nothing.
QMimeData* VTImageBrowser::mimeDataForSelectedItems()
{
    if (m_selectedIndexes.isEmpty())
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    bool wrote = false;
    if (m_dataSource)
        wrote = m_dataSource->imageBrowserWriteItemsAtIndexes(this, m_selectedIndexes, mime.get()).value_or(false);
    if (m_allowsReordering) {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        // Token first, then indexes: isOwnDrag reads them back in this order.
        stream << m_dragToken << m_selectedIndexes;
        mime->setData(InternalDragType, payload);
        wrote = true;
    }
    return wrote ? mime.release() : nullptr;
}

void VTImageBrowser::startDrag()
{
    QMimeData* mime = mimeDataForSelectedItems();
    if (!mime)
        return;

    auto* drag = new QDrag(this);
    // The drag object takes over ownership of the data.
    drag->setMimeData(mime);
    QPoint hotSpot;
    const QImage picture = dragImageForSelection(&hotSpot);
    if (!picture.isNull()) {
        drag->setPixmap(QPixmap::fromImage(picture));
        drag->setHotSpot(hotSpot);
    }
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // The drag consumes the release of the button, so mouseReleaseEvent cannot be relied on to
    // reset this.
    m_mouseIsDown = false;
}

QImage VTImageBrowser::dragImageForSelection(QPoint* hotSpot)
{
    // The drag image shows the selected cells in view only: thousands of selected cells would make
    // an image of gigabytes.
    const QRectF visible = visibleRegion().boundingRect();
    // Grows to enclose the visible selected cells and becomes the area of the picture.
    QRectF unionRect;
    QList<int> shown;
    for (int index : std::as_const(m_selectedIndexes)) {
        const QRectF cell = rectForItemAtIndex(index);
        if (index < m_numberOfItems && cell.intersects(visible)) {
            unionRect = unionRect.united(cell);
            shown.append(index);
        }
    }
    if (shown.isEmpty())
        return {};
    const qreal dpr = devicePixelRatioF();
    QImage picture((unionRect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setOpacity(0.5);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int index : std::as_const(shown)) {
        // Looks only in the cache, so building the picture starts no loads; items without a cached
        // image are left out.
        const QImage image = imageWithID(m_dataSource ? m_dataSource->imageBrowserItemIDAtIndex(this, index) : QString());
        if (image.isNull())
            continue;
        const QRectF cell = rectForItemAtIndex(index).translated(-unionRect.topLeft());
        const QRectF imageRect = QRectF(cell.left(), cell.top(), cell.width(), cell.height() - 20).adjusted(6, 6, -6, -6);
        const QSizeF size = image.deviceIndependentSize();
        const QSizeF fitted = size * (imageRect.width() / qMax(size.width(), size.height()));
        p.drawImage(QRectF(imageRect.center() - QPointF(fitted.width(), fitted.height()) / 2.0, fitted), image);
    }
    p.end();
    // The press point relative to the picture: a press at (250, 130) with the area starting at
    // (112, 120) gives (138, 10), which keeps the picture in place under the pointer.
    if (hotSpot)
        *hotSpot = (m_mouseDownPoint - unionRect.topLeft()).toPoint();
    return picture;
}

void VTImageBrowser::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected, any key that arrives here selects the first item and is used up by
    // that.
    if (m_selectedIndexes.isEmpty() && m_numberOfItems > 0) {
        m_lastAddedIndex = 0;
        setSelectedIndexes({0});
        scrollIndexToVisible(0);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (canDelete())
            deleteSelectedItems();
        return;
    }
    int step = 0;
    switch (key) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Down: step = m_numberOfColumns; break;
    case Qt::Key_Up: step = -m_numberOfColumns; break;
    default: break;
    }
    if (step != 0 && m_numberOfItems > 0) {
        // Arrows start from the anchor or, without one, from the highest selected index.
        const int origin = m_lastAddedIndex >= 0 ? m_lastAddedIndex : m_selectedIndexes.last();
        // Stays within the items: with 10 items in 4 columns, Down from 7 would be 11 and becomes
        // 9.
        const int target = qBound(0, origin + step, m_numberOfItems - 1);
        if ((event->modifiers() & Qt::ShiftModifier) && m_allowsMultipleSelection && m_lastAddedIndex != -1) {
            QList<int> selection = m_selectedIndexes;
            // Adds the range to the selection, so moving back with shift held does not deselect
            // anything.
            for (int i = qMin(target, m_lastAddedIndex); i <= qMax(target, m_lastAddedIndex); ++i)
                selection.append(i);
            setSelectedIndexes(selection);
        } else {
            setSelectedIndexes({target});
        }
        m_lastAddedIndex = target;
        scrollIndexToVisible(target);
        return;
    }
    if (m_delegate && m_delegate->imageBrowserKeyPressed(this, key))
        return;
    QWidget::keyPressEvent(event);
}

// Uses the outermost enclosing scroll area, not the nearest; without one nothing happens.
void VTImageBrowser::scrollIndexToVisible(int index)
{
    QScrollArea* outermost = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            outermost = area;
    }
    if (!outermost || !outermost->widget())
        return;
    const QRectF cell = rectForItemAtIndex(index).adjusted(-20, -20, 20, 20);
    const QPoint center = mapTo(outermost->widget(), cell.center().toPoint());
    // The margins are half the enlarged cell on each side of its centre, so the whole cell comes
    // into view with up to 20 points around it.
    outermost->ensureVisible(center.x(), center.y(), int(cell.width() / 2), int(cell.height() / 2));
}

QMenu* VTImageBrowser::menuForPoint(const QPoint& point)
{
    if (!m_delegate)
        return nullptr;
    const QPointF at(point);
    const int index = indexOfItemAtPoint(at);
    setFocus(Qt::PopupFocusReason);
    // Stored before the delegate is asked for the menu, so it can tell which item was hit; -1
    // means the empty ground.
    m_indexOfItemForMenu = index;
    // An item already selected keeps the whole selection, while another one replaces it.
    if (m_selectItemWhenShowingMenu) {
        if (index < 0)
            clearSelection();
        else if (!m_selectedIndexes.contains(index)) {
            setSelectedIndexes({index});
            m_lastAddedIndex = index;
        }
    }
    return m_delegate->imageBrowserMenuForEvent(this, point).value_or(nullptr);
}

void VTImageBrowser::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuForPoint(event->pos()))
        menu->exec(event->globalPos());
}

// Dropping ----------------------------------------------------------------------------------------

bool VTImageBrowser::isOwnDrag(const QMimeData* mime, QList<int>* indexes) const
{
    if (!mime || !mime->hasFormat(InternalDragType))
        return false;
    QByteArray payload = mime->data(InternalDragType);
    QDataStream stream(&payload, QIODevice::ReadOnly);
    QString token;
    QList<int> list;
    stream >> token >> list;
    // Another view's drag has the same format but a different token, and its indexes would mean
    // other items. On a false return indexes is left unchanged.
    if (stream.status() != QDataStream::Ok || token != m_dragToken)
        return false;
    if (indexes)
        *indexes = list;
    return true;
}

// Gives the position before which a drop inserts; the item count means at the end. Shifting by
// half a step makes the middle of a cell the border: with a step of 120, x = 50 gives column 0 and
// x = 70 gives column 1.
int VTImageBrowser::dropIndexForPoint(const QPointF& point) const
{
    const qreal step = m_itemWidth + m_interItemSpacing;
    const QPointF moved(point.x() + step / 2.0, point.y());
    const int column = qMax(0, int(moved.x() / step));
    const int row = qMax(0, int(moved.y() / cellHeight()));
    return qMin(m_numberOfItems, row * m_numberOfColumns + qMin(column, m_numberOfColumns));
}

void VTImageBrowser::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    bool accept = false;
    // For the view's own drags the reordering setting decides alone; the dragging delegate is
    // asked about foreign data.
    if (isOwnDrag(mime)) {
        accept = m_allowsReordering;
    } else if (mime && !mime->formats().isEmpty() && m_draggingDelegate) {
        accept = m_draggingDelegate->draggingEntered(this, mime).value_or(false);
    }
    if (accept) {
        event->acceptProposedAction();
        m_currentlyShowsDragDestination = true;
        m_currentDragDestinationIndex = dropIndexForPoint(event->position());
        update();
    } else {
        event->ignore();
    }
}

void VTImageBrowser::dragMoveEvent(QDragMoveEvent* event)
{
    // Recomputed on each move because the marker follows the pointer.
    const int index = dropIndexForPoint(event->position());
    bool accept = isOwnDrag(event->mimeData()) && m_allowsReordering;
    if (!accept && m_draggingDelegate)
        accept = m_draggingDelegate->draggingUpdated(this, event->mimeData(), index).value_or(false);
    m_currentlyShowsDragDestination = accept;
    m_currentDragDestinationIndex = index;
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
    update();
}

void VTImageBrowser::dragLeaveEvent(QDragLeaveEvent*)
{
    m_currentlyShowsDragDestination = false;
    if (m_draggingDelegate)
        m_draggingDelegate->draggingExited(this);
    update();
}

void VTImageBrowser::dropEvent(QDropEvent* event)
{
    m_currentlyShowsDragDestination = false;
    update();
    const int destination = dropIndexForPoint(event->position());
    QList<int> moved;
    if (!isOwnDrag(event->mimeData(), &moved)) {
        // No answer from prepare counts as yes, no answer from perform as no. Conclude is called
        // in either case, even when the drop was refused.
        const bool prepared = m_draggingDelegate
                              && m_draggingDelegate->prepareForDragOperation(this, event->mimeData()).value_or(true);
        const bool done = prepared
                          && m_draggingDelegate->performDragOperation(this, event->mimeData(), destination).value_or(false);
        if (m_draggingDelegate)
            m_draggingDelegate->concludeDragOperation(this);
        done ? event->acceptProposedAction() : event->ignore();
        return;
    }
    // The items may have changed while the drag was under way, so indexes that no longer exist are
    // dropped before the data source sees them.
    moved = normalized(moved);
    moved.erase(std::remove_if(moved.begin(), moved.end(), [this](int i) { return i < 0 || i >= m_numberOfItems; }),
                moved.end());
    if (moved.isEmpty() || !m_dataSource
        || !m_dataSource->imageBrowserMoveItemsAtIndexes(this, moved, destination).value_or(false)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Comes before the new selection because the item count used below must be the current one.
    reloadData();
    // The moved items now stand together where they were dropped; items taken from before the
    // destination moved it back by one each.
    const int before = int(std::count_if(moved.begin(), moved.end(), [destination](int i) { return i < destination; }));
    const int count = int(moved.size());
    // Moving 1, 2 and 6 to destination 5 takes two items from before it, so the run starts at 5 -
    // 2 = 3 and covers 3, 4 and 5. The bounds keep the start inside the list if the reload brought
    // fewer items.
    const int start = qBound(0, destination - before, qMax(0, m_numberOfItems - count));
    QList<int> run;
    for (int i = 0; i < count; ++i)
        run.append(start + i);
    setSelectedIndexes(run);
    // The run has at least one entry, because an empty move returned above.
    m_lastAddedIndex = run.last();
}

#include "moc_VTImageBrowser.cpp"
