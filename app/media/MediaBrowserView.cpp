/*
 * Lays out media relations as cards in a grid of equal slots, paints them, and turns mouse, wheel
 * and key events into highlight, clicks and scrolling. rebuild() fetches and filters the
 * relations, sorts the cards, places them and then starts the caching of their images. The order
 * of m_items is the link between the parts: layout, arrow keys and painting all take index k as
 * row * m_columns + column, so m_rows and m_columns must be set again whenever the list changes.
 * Pointer and keyboard share one highlighted card, held as a raw pointer into m_items. Shared
 * pictures and the background strip are made on first use and kept for one device pixel ratio.
 */
#include "media/MediaBrowserView.h"

#include "media/MediaBrowserPane.h"

#include "panes/AppImages.h"
#include "panes/Drawing_Additions.h"

#include "VTGeometryHelper.h"
#include "foundation/StringTables.h"
#include "model/BaseMedia.h"
#include "model/Event.h"
#include "model/Fact.h"
#include "model/Family.h"
#include "model/MediaAudio.h"
#include "model/MediaContainer.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaVideo.h"
#include "model/Person.h"
#include "model/Source.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// Gives a null image when the icon is missing or the size is empty. The size is in points: 100 by
// 80 at a ratio of 2 asks for up to 200 by 160 pixels, and the ratio set on the image makes it
// draw at its size in points again.
QImage appImage(const QString& name, const QSizeF& points, qreal dpr)
{
    const QIcon icon = AppImages::iconNamed(name);
    if (icon.isNull() || points.isEmpty())
        return {};
    QImage image = icon.pixmap(points.toSize(), dpr).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

// The position in this list is the badge type that badgeImage() takes, so the order must not
// change on its own.
const char* const kBadgeNames[4] = {"MediaBrowserBadge_Persons.png", "MediaBrowserBadge_Families.png",
                                    "MediaBrowserBadge_Events.png", "MediaBrowserBadge_Sources.png"};

// The shadows serve cards at rest and the glows serve the highlighted card; a glow has no offset,
// so it spreads evenly on all sides.
const MediaBrowserDrawing::Shadow kImageShadow{Qt::black, 15, QPointF(3, 3)};
const MediaBrowserDrawing::Shadow kImageGlow{Qt::white, 10, QPointF(0, 0)};
const MediaBrowserDrawing::Shadow kBadgeShadow{Qt::black, 6, QPointF(1, 1)};
const MediaBrowserDrawing::Shadow kBadgeGlow{Qt::white, 15, QPointF(0, 0)};

} // namespace

// Pictures that every card shares, made once per device pixel ratio.
struct MediaBrowserView::Resources
{
    // Zero equals no real ratio, so the first request for a picture always goes through
    // resetResources().
    qreal dpr = 0;
    // In these arrays the last index is the hovered flag: 0 for a card at rest, 1 for the
    // highlighted one.
    MediaBrowserComposedImage placeholder[2];
    MediaBrowserComposedImage audio[2];
    MediaBrowserComposedImage badges[4][2];
    // The flags record that a picture was tried, not that it was found, so a missing picture is
    // not looked up again at each paint.
    bool badgesMade[4][2] = {};
    bool placeholderMade[2] = {};
    bool audioMade[2] = {};
    QPixmap tile;
    bool tileMade = false;
    // The background changes only from top to bottom and repeats sideways: one strip, copied across.
    QPixmap strip;
    int stripHeight = -1;
    int stripType = -1;
};

// Assigns into the existing object instead of replacing it. Callers hold a reference to
// *m_resources across this call and go on using it, which works only while the object stays in
// place.
void MediaBrowserView::resetResources(qreal dpr)
{
    *m_resources = Resources();
    m_resources->dpr = dpr;
}

MediaBrowserView::MediaBrowserView(QWidget* parent)
    : QWidget(parent), m_loader(std::make_unique<MediaBrowserImageLoader>()), m_resources(std::make_unique<Resources>())
{
    setObjectName(QStringLiteral("mediaBrowserView"));
    // Without tracking, move events come only while a button is held, and cards would not light up
    // under a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Media"));
    m_decodedThumbnails.setMaxCost(24 * 1024 * 1024);
    // The queued connection makes drainLoadedImages() run from this view's event loop and not
    // inside the loader's emit, whichever thread emits.
    connect(m_loader.get(), &MediaBrowserImageLoader::resultsReady, this, [this] { drainLoadedImages(); },
            Qt::QueuedConnection);
}

MediaBrowserView::~MediaBrowserView()
{
    // The loader stops before the cards it works for go.
    m_loader.reset();
}

void MediaBrowserView::setScrollView(QScrollArea* scrollView)
{
    // The old scroll view is let go first; otherwise its scrolling would still queue work here,
    // and setting the same one twice would connect its bars twice.
    if (m_scrollView) {
        m_scrollView->viewport()->removeEventFilter(this);
        disconnect(m_scrollView->horizontalScrollBar(), nullptr, this, nullptr);
        disconnect(m_scrollView->verticalScrollBar(), nullptr, this, nullptr);
    }
    m_scrollView = scrollView;
    // Null is allowed: layout and visibleBounds() then use the widget's own size.
    if (!scrollView)
        return;
    scrollView->viewport()->installEventFilter(this);
    // Scrolling changes which cards are nearest: the loader's list is sorted again.
    const auto scrolled = [this] {
        // Several scroll steps before the event loop runs again lead to one requeue(). If both
        // bars move in one step, the second change finds the flag set and returns.
        if (m_requeueScheduled || m_items.empty())
            return;
        m_requeueScheduled = true;
        QMetaObject::invokeMethod(this, [this] {
            m_requeueScheduled = false;
            requeue();
        }, Qt::QueuedConnection);
    };
    connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

bool MediaBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's size decides the number of rows, so its resize lays out the wall again. The
    // event is only observed here and still goes on to the viewport.
    if (m_scrollView && watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        scrollViewFrameDidChange();
    return QWidget::eventFilter(watched, event);
}

QString MediaBrowserView::emptyInformativeString()
{
    return StringTables::localizedString(QStringLiteral("_MediaBrowser_EmptyInformativeString"), QStringLiteral("Localizable"));
}

// ---- building ----

void MediaBrowserView::rebuild()
{
    m_loader->clearJobs();
    ++m_generation;
    // Must come before m_items.clear(): it repaints the area of the old card and reads that card's
    // frame to do so.
    setHoveredItem(nullptr);
    // Cleared because a new card could get the address of an old one, and hoveredImage() would
    // then take the old picture for its own.
    m_hoveredImageItem = nullptr;
    m_hoveredImage = {};
    m_items.clear();
    m_cachedBytes = 0;

    MediaBrowserPane* pane = m_pane.data();
    // Without a pane or context the wall is built empty, but is still laid out so that the empty
    // message appears.
    ManagedObjectContext* context = pane ? pane->managedObjectContext() : nullptr;
    if (context) {
        const bool persons = pane->boolSetting("showPersons");
        const bool families = pane->boolSetting("showFamilies");
        const bool events = pane->boolSetting("showEvents");
        const bool sources = pane->boolSetting("showSources");
        const bool pictures = pane->boolSetting("showPictures");
        const bool video = pane->boolSetting("showVideo");
        const bool audio = pane->boolSetting("showAudio");
        const bool pdfs = pane->boolSetting("showPDFs");
        const QList<ManagedObject*> relations = context->executeFetchRequest(FetchRequest(QStringLiteral("MediaRelation")));
        m_items.reserve(size_t(relations.size()));
        for (ManagedObject* object : relations) {
            auto* relation = dynamic_cast<MediaRelation*>(object);
            if (!relation)
                continue;
            const MediaContainer* record = relation->mediaContainer();
            // A relation needs both its kind of record and its kind of medium switched on: a
            // person's picture gets no card if either persons or pictures are off. Facts follow
            // the switch for events. A missing record fails each cast and is skipped.
            const bool shown = (dynamic_cast<const Person*>(record) && persons) ||
                               (dynamic_cast<const Family*>(record) && families) ||
                               ((dynamic_cast<const Event*>(record) || dynamic_cast<const Fact*>(record)) && events) ||
                               (dynamic_cast<const Source*>(record) && sources);
            if (!shown)
                continue;
            const BaseMedia* media = relation->baseMedia();
            std::unique_ptr<MediaBrowserItem> item;
            if (dynamic_cast<const MediaPicture*>(media) && pictures)
                item = std::make_unique<MediaBrowserItemPicture>(relation, pane);
            else if (dynamic_cast<const MediaVideo*>(media) && video)
                item = std::make_unique<MediaBrowserItemVideo>(relation, pane);
            else if (dynamic_cast<const MediaAudio*>(media) && audio)
                item = std::make_unique<MediaBrowserItemAudio>(relation, pane);
            else if (dynamic_cast<const MediaPDF*>(media) && pdfs)
                item = std::make_unique<MediaBrowserItemPDF>(relation, pane);
            if (item)
                m_items.push_back(std::move(item));
        }
        const int sorting = pane->sorting();
        // Sorts a list of indices, so that each key is fetched once and not at every comparison.
        // Dates of May, none and January give the order 1, 2, 0. Any other sorting value leaves
        // the cards in fetch order.
        if (sorting == 1 || sorting == 2) {
            // Missing keys sort before all others; equal keys keep the store's order.
            std::vector<size_t> order(m_items.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            if (sorting == 1) {
                std::vector<QDateTime> keys;
                keys.reserve(m_items.size());
                for (const auto& item : m_items)
                    keys.push_back(item->dateForSorting());
                // Two missing dates must compare as equal in both directions, or the order would
                // not be one that std::stable_sort accepts.
                std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
                    if (!keys[a].isValid() || !keys[b].isValid())
                        return !keys[a].isValid() && keys[b].isValid();
                    return keys[a] < keys[b];
                });
            } else {
                std::vector<QString> keys;
                keys.reserve(m_items.size());
                for (const auto& item : m_items)
                    keys.push_back(item->stringForSorting());
                // Only a null string counts as missing; an empty one is a real key and comes after
                // the null ones. The comparison goes by character code, not by language, so "Z"
                // comes before "a".
                std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
                    if (keys[a].isNull() || keys[b].isNull())
                        return keys[a].isNull() && !keys[b].isNull();
                    return keys[a].compare(keys[b]) < 0;
                });
            }
            std::vector<std::unique_ptr<MediaBrowserItem>> sorted;
            sorted.reserve(m_items.size());
            // From here until the assignment below, m_items holds null pointers and must not be
            // used.
            for (size_t i : order)
                sorted.push_back(std::move(m_items[i]));
            m_items = std::move(sorted);
        }
    }
    // Frames come before caching, so the cards already have their places when it starts.
    rearrangeAndSetViewSize();
    startCaching();
}

// The height fixes the rows, and the cards then spread sideways. With an area 3.5 slots high and 4
// wide, 20 cards give 3 rows and max(7, 4) = 7 columns, so the wall scrolls sideways. Five cards
// give max(2, 4) = 4 columns: four cards in the first row and one in the second.
void MediaBrowserView::rearrangeAndSetViewSize()
{
    const QSize clip = m_scrollView ? m_scrollView->viewport()->size() : size();
    const int count = int(m_items.size());
    // A wall lower than one slot still has one row (the view then scrolls up and down as well).
    m_rows = std::max(1, int(std::floor(clip.height() / SlotSize)));
    // The division is done in float because whole numbers would drop the part that ceil() has to
    // round up. A wall with at least one card gets at least one column, which moveHighlight()
    // needs for its modulo.
    m_columns = std::max(int(std::ceil(float(count) / float(m_rows))), int(std::floor(clip.width() / SlotSize)));
    // The height left over is shared among the spaces above, between and below the rows, one more
    // than there are rows. In an area of 3.5 slots the spare half slot is split by 4, an eighth of
    // a slot each.
    m_gap = std::max(0, int((clip.height() - m_rows * SlotSize) / (m_rows + 1)));
    for (int k = 0; k < count; ++k) {
        const int column = m_columns > 0 ? k % m_columns : 0;
        const int row = m_columns > 0 ? k / m_columns : 0;
        const QRectF slot(column * SlotSize, row * (SlotSize + m_gap) + m_gap, SlotSize, SlotSize);
        m_items[size_t(k)]->setFrame(slot.adjusted(CardInset, CardInset, -CardInset, -CardInset));
    }
    // The view is never narrower than the visible area, so the background fills it even with few
    // cards.
    const int width = std::max(int(m_columns * SlotSize), clip.width());
    const int height = std::max(clip.height(), m_rows == 1 && clip.height() < SlotSize ? int(SlotSize) : 0);
    resize(width, height);
    // The waiting point is used only after the resize, since the range of the scroll bars follows
    // the size of the view.
    if (m_hasPendingScrollPoint && isVisible())
        scrollToPoint(m_pendingScrollPoint);
    update();
    // The cards may have moved under a pointer that stands still, which brings no move event, so
    // the highlight is worked out again here.
    resetCursorRects();
}

void MediaBrowserView::scrollViewFrameDidChange()
{
    rearrangeAndSetViewSize();
    requeue();
}

// The visible part in the view's own coordinates, the same ones the card frames use.
QRectF MediaBrowserView::visibleBounds() const
{
    if (!m_scrollView)
        return rect();
    return QRectF(QPointF(m_scrollView->horizontalScrollBar()->value(), m_scrollView->verticalScrollBar()->value()),
                  QSizeF(m_scrollView->viewport()->size()));
}

QPointF MediaBrowserView::scrollPosition() const
{
    return visibleBounds().topLeft();
}

void MediaBrowserView::scrollToPoint(const QPointF& point)
{
    if (!m_scrollView)
        return;
    // Before the wall is laid out in its window the bars have no range yet: the point waits.
    if (!isVisible() || m_scrollView->viewport()->width() <= 0) {
        // Only the latest point is kept. It is used by the next layout while the view is visible
        // or by showEvent(), whichever comes first.
        m_pendingScrollPoint = point;
        m_hasPendingScrollPoint = true;
        return;
    }
    m_hasPendingScrollPoint = false;
    m_scrollView->horizontalScrollBar()->setValue(int(point.x()));
    m_scrollView->verticalScrollBar()->setValue(int(point.y()));
}

void MediaBrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_hasPendingScrollPoint)
        QMetaObject::invokeMethod(this, [this] {
            // Asked again because a layout between the show event and this call may already have
            // used the point.
            if (m_hasPendingScrollPoint)
                scrollToPoint(m_pendingScrollPoint);
        }, Qt::QueuedConnection);
}

// Ends the pending work and the highlight but keeps the cards in m_items.
void MediaBrowserView::willBeRemovedFromWindow()
{
    stopCaching();
    m_loader->clearJobs();
    setHoveredItem(nullptr);
}

// ---- hover, mouse and keys ----

MediaBrowserItem* MediaBrowserView::itemAtPoint(const QPointF& point) const
{
    // The last card in list order wins where frames meet.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if ((*it)->checkPointInFrame(point))
            return it->get();
    // Null for a point between cards; callers pass it straight to setHoveredItem(), which then
    // clears the highlight.
    return nullptr;
}

// The early return keeps pointer moves within one card from causing repaints. On a change both
// cards are repainted, one to lose its glow and one to gain it.
void MediaBrowserView::setHoveredItem(MediaBrowserItem* item)
{
    if (item == m_hoveredItem)
        return;
    MediaBrowserItem* old = m_hoveredItem;
    m_hoveredItem = item;
    if (old)
        redisplayItem(old);
    if (item)
        redisplayItem(item);
}

// Changes the highlight only while the pointer is over the view; otherwise one set by the keys
// stays as it is.
void MediaBrowserView::resetCursorRects()
{
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (underMouse() && rect().contains(local))
        setHoveredItem(itemAtPoint(local));
}

void MediaBrowserView::redisplayItem(MediaBrowserItem* item)
{
    // The area goes beyond the frame because shadow and glow do; without the outset, parts of them
    // would stay behind when the highlight moves.
    if (item)
        update(item->frame()
                   .adjusted(-RedisplayOutset, -RedisplayOutset, RedisplayOutset, RedisplayOutset)
                   .toAlignedRect());
}

void MediaBrowserView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    MediaBrowserItem* item = itemAtPoint(event->position());
    // Sets the highlight here as well, since a press can come without a move before it, for
    // example after scrolling under a still pointer.
    setHoveredItem(item);
    // A single press opens the record; there is no selection and dragging does nothing.
    if (item)
        item->itemClicked();
}

void MediaBrowserView::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredItem(itemAtPoint(event->position()));
    QWidget::mouseMoveEvent(event);
}

void MediaBrowserView::leaveEvent(QEvent* event)
{
    // While the view has the focus the highlight stays, as the arrow keys start from it and Return
    // opens it.
    if (!hasFocus())
        setHoveredItem(nullptr);
    QWidget::leaveEvent(event);
}

void MediaBrowserView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Limited to the Tab key: on a mouse press the focus arrives before the pressed card is
    // highlighted, and the view would otherwise scroll to another card first.
    if (!m_hoveredItem && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        moveHighlight(Qt::Key_Home);
}

void MediaBrowserView::moveHighlight(int key)
{
    const int count = int(m_items.size());
    if (count == 0)
        return;
    int index = -1;
    for (int k = 0; k < count && m_hoveredItem; ++k)
        if (m_items[size_t(k)].get() == m_hoveredItem)
            index = k;
    // With no highlight the key only picks a starting card and makes no step. Among equally near
    // cards the first in the list wins.
    if (index < 0) {
        // Start at the card nearest to the middle of what is shown.
        const QRectF bounds = visibleBounds();
        int best = 0;
        for (int k = 0; k < count; ++k)
            if (m_items[size_t(k)]->distanceToView(bounds) < m_items[size_t(best)]->distanceToView(bounds))
                best = k;
        // Home takes the first-row card at the left edge of the visible part, not card 0: scrolled
        // by 2.5 slots, it picks index 2. The clamp covers a wall with fewer cards than that.
        index = key == Qt::Key_Home ? int(std::floor(bounds.x() / SlotSize)) : best;
        index = std::clamp(index, 0, count - 1);
    } else {
        const int column = index % m_columns;
        switch (key) {
        case Qt::Key_Left:
            // Left and Right stop at the ends of a row and do not wrap into the next one.
            if (column > 0)
                --index;
            break;
        case Qt::Key_Right:
            if (column + 1 < m_columns && index + 1 < count)
                ++index;
            break;
        case Qt::Key_Up:
            if (index - m_columns >= 0)
                index -= m_columns;
            break;
        case Qt::Key_Down:
            // The last row may be short. With 7 columns and 20 cards, Down goes from 12 to 19 but
            // stays at 13, because 20 is past the end.
            if (index + m_columns < count)
                index += m_columns;
            break;
        case Qt::Key_Home:
            index = 0;
            break;
        case Qt::Key_End:
            index = count - 1;
            break;
        default:
            break;
        }
    }
    setHoveredItem(m_items[size_t(index)].get());
    scrollItemToVisible(m_hoveredItem);
}

void MediaBrowserView::scrollItemToVisible(MediaBrowserItem* item)
{
    if (!item || !m_scrollView)
        return;
    const QRectF frame = item->frame();
    // The margins are half the card plus its inset, which makes half a slot on each side, so the
    // whole slot comes into view and not just its centre.
    m_scrollView->ensureVisible(int(frame.center().x()), int(frame.center().y()), int(frame.width() / 2 + CardInset),
                                int(frame.height() / 2 + CardInset));
}

void MediaBrowserView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        moveHighlight(event->key());
        // An accepted key does not reach the scroll area, which would otherwise scroll by the
        // arrow keys on its own.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_hoveredItem) {
            event->accept();
            m_hoveredItem->itemClicked();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MediaBrowserView::wheelEvent(QWheelEvent* event)
{
    // The wall grows sideways: an up-and-down wheel moves it sideways when it cannot scroll up and down.
    QScrollBar* horizontal = m_scrollView ? m_scrollView->horizontalScrollBar() : nullptr;
    // The base class ignores the event, so it passes up to the scroll area, which scrolls as
    // usual.
    if (!horizontal || m_scrollView->verticalScrollBar()->maximum() > 0 || event->angleDelta().x() != 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // Pixel steps are used where the device gives them; otherwise the angle counts as pixels. One
    // notch of a common wheel is 120, so turning it up moves the wall 120 to the left. The bar
    // itself stops at its ends.
    const int delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y();
    horizontal->setValue(horizontal->value() - delta);
    event->accept();
}

// ---- drawing ----

qreal MediaBrowserView::devicePixelRatioForImages() const
{
    return devicePixelRatioF();
}

// The reference points into the shared resources, so a later request with another ratio, from this
// or the other shared pictures, replaces what it shows. Use it at once and do not keep it.
const MediaBrowserComposedImage& MediaBrowserView::placeholderImage(bool hovered, qreal dpr)
{
    Resources& r = *m_resources;
    if (r.dpr != dpr)
        resetResources(dpr);
    if (!r.placeholderMade[hovered]) {
        r.placeholderMade[hovered] = true;
        const QString name = QStringLiteral("MediaBrowserPicturePlaceholder.png");
        r.placeholder[hovered] = MediaBrowserDrawing::compose(appImage(name, AppImages::sizeOfImageNamed(name), dpr), 0,
                                                              hovered ? kImageGlow : kImageShadow, dpr);
    }
    return r.placeholder[hovered];
}

const MediaBrowserComposedImage& MediaBrowserView::audioImage(bool hovered, qreal dpr)
{
    Resources& r = *m_resources;
    if (r.dpr != dpr)
        resetResources(dpr);
    if (!r.audioMade[hovered]) {
        r.audioMade[hovered] = true;
        const QString name = QStringLiteral("MediaAudioLargeIcon.png");
        r.audio[hovered] = MediaBrowserDrawing::compose(appImage(name, AppImages::sizeOfImageNamed(name), dpr), 0,
                                                        hovered ? kImageGlow : kImageShadow, dpr);
    }
    return r.audio[hovered];
}

QSizeF MediaBrowserView::placeholderSize() const
{
    return AppImages::sizeOfImageNamed(QStringLiteral("MediaBrowserPicturePlaceholder.png"));
}

QSizeF MediaBrowserView::audioIconSize() const
{
    return AppImages::sizeOfImageNamed(QStringLiteral("MediaAudioLargeIcon.png"));
}

const MediaBrowserComposedImage& MediaBrowserView::badgeImage(int badgeType, bool hovered, qreal dpr)
{
    Resources& r = *m_resources;
    if (r.dpr != dpr)
        resetResources(dpr);
    // Types outside the list take the nearest end, so 7 gives the last badge. The picture is made
    // as wide as a card's frame.
    const int type = std::clamp(badgeType, 0, 3);
    if (!r.badgesMade[type][hovered]) {
        r.badgesMade[type][hovered] = true;
        const QSizeF size(SlotSize - 2 * CardInset, MediaBrowserItem::TextHeight);
        r.badges[type][hovered] = MediaBrowserDrawing::compose(appImage(QString::fromLatin1(kBadgeNames[type]), size, dpr), 0,
                                                               hovered ? kBadgeGlow : kBadgeShadow, dpr);
    }
    return r.badges[type][hovered];
}

// One entry is enough because only one card is highlighted at a time. The check compares card and
// ratio only, so a new image or rotation of the same card shows once m_hoveredImageItem has been
// cleared.
const MediaBrowserComposedImage& MediaBrowserView::hoveredImage(MediaBrowserItemImage* item, qreal dpr)
{
    if (m_hoveredImageItem != item || m_hoveredImage.image.devicePixelRatio() != dpr) {
        m_hoveredImageItem = item;
        m_hoveredImage = MediaBrowserDrawing::compose(item->image(), item->rotation(), kImageGlow, dpr);
    }
    return m_hoveredImage;
}

void MediaBrowserView::drawBackground(QPainter& painter, const QRectF& dirty)
{
    const int type = m_pane ? m_pane->backgroundType() : 0;
    const qreal dpr = painter.device()->devicePixelRatioF();
    Resources& r = *m_resources;
    if (r.dpr != dpr)
        resetResources(dpr);
    if (!r.tileMade) {
        r.tileMade = true;
        const QString name = QStringLiteral("MediaBrowserBackground.jpg");
        const QImage tile = appImage(name, AppImages::sizeOfImageNamed(name), dpr);
        if (!tile.isNull())
            r.tile = QPixmap::fromImage(tile);
    }
    // The strip is as high as the view because its shading runs over the full height, so a new
    // height needs a new strip just as a new type does.
    if (r.strip.isNull() || r.stripHeight != height() || r.stripType != type) {
        r.stripHeight = height();
        r.stripType = type;
        // For the picture background the strip is exactly one tile wide, so copies join without a
        // break. Plain colours look the same at any width.
        const qreal stripWidth = type == 0 && !r.tile.isNull() ? r.tile.deviceIndependentSize().width() : 64;
        r.strip = QPixmap(QSize(int(std::ceil(stripWidth * dpr)), int(std::ceil(height() * dpr))));
        r.strip.setDevicePixelRatio(dpr);
        r.strip.fill(Qt::transparent);
        QPainter p(&r.strip);
        const QRectF all(0, 0, stripWidth, height());
        switch (type) {
        case 0:
            // Without the picture there is no fill.
            if (!r.tile.isNull())
                p.drawTiledPixmap(all, r.tile);
            break;
        case 1:
            p.fillRect(all, Qt::white);
            break;
        case 2:
            p.fillRect(all, QColor::fromRgbF(0.5, 0.5, 0.5));
            break;
        case 3:
            p.fillRect(all, DrawingAdditions::paneTabHeaderColor());
            break;
        default:
            break;
        }
        // The shading lies over every background type: clear at the top, half black at the bottom,
        // plus a dark edge that fades out over the first 24 points.
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
        shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.5));
        p.fillRect(all, shade);
        QLinearGradient edge(0, 0, 0, 24);
        edge.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.6));
        edge.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, stripWidth, 24), edge);
    }
    const qreal stripWidth = r.strip.deviceIndependentSize().width();
    // The offset ties the pattern to the view and not to the dirty area. With a strip 64 wide and
    // a dirty area starting at 150, drawing begins 22 into the strip, since 150 - 128 = 22.
    // Without it, partial repaints would not line up with their surroundings.
    painter.drawTiledPixmap(dirty, r.strip, QPointF(std::fmod(dirty.left(), stripWidth), dirty.top()));
}

void MediaBrowserView::drawEmptyMessage(QPainter& painter)
{
    const qreal w = width();
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(16);
    QTextDocument document;
    document.setDefaultFont(font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setDocumentMargin(0);
    document.setPlainText(emptyInformativeString());
    // The lower limit keeps the width positive in a view narrower than 110. The width must be set
    // before the height is read, because the line breaks depend on it.
    document.setTextWidth(std::max(10.0, w - 100));
    const qreal textHeight = document.size().height();
    const QRectF box = VTGeometryHelper::fittedRectInBounds(QRectF(50, 0, std::max(10.0, w - 100), height()),
                                                            QSizeF(std::max(10.0, w - 100), textHeight));
    QPainterPath path;
    path.addRoundedRect(box.adjusted(-15, -15, 15, 15), 20, 20);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, box.top() - 15, 0, box.bottom() + 15);
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.3));
    fill.setColorAt(1, QColor::fromRgbF(0.75, 0.75, 0.75, 0.3));
    painter.fillPath(path, fill);
    // The text is drawn twice: first a half-clear white copy shifted by 1.5, then the black text
    // on top. Both need the same font, options and width, or their lines would break differently.
    QTextDocument shadow;
    shadow.setDefaultFont(font);
    shadow.setDefaultTextOption(option);
    shadow.setDocumentMargin(0);
    shadow.setPlainText(document.toPlainText());
    shadow.setTextWidth(document.textWidth());
    painter.save();
    painter.translate(box.topLeft() + QPointF(1.5, 1.5));
    QTextCursor all(&shadow);
    all.select(QTextCursor::Document);
    QTextCharFormat white;
    white.setForeground(QColor::fromRgbF(1, 1, 1, 0.5));
    all.mergeCharFormat(white);
    shadow.drawContents(&painter);
    painter.translate(-1.5, -1.5);
    QTextCursor text(&document);
    text.select(QTextCursor::Document);
    QTextCharFormat black;
    black.setForeground(Qt::black);
    text.mergeCharFormat(black);
    document.drawContents(&painter);
    painter.restore();
}

void MediaBrowserView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    drawBackground(painter, dirty);
    if (m_items.empty()) {
        drawEmptyMessage(painter);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the columns the dirty area meets, with room for the shadows that reach across slots.
    const int count = int(m_items.size());
    // The outset is the one redisplayItem() uses, so a neighbour whose shadow reaches into the
    // dirty area is painted again too. The last column is capped, as a higher one would run into
    // the next row's indices.
    const int first = std::max(0, int(std::floor((dirty.left() - RedisplayOutset) / SlotSize)));
    const int last = std::min(m_columns - 1, int(std::floor((dirty.right() + RedisplayOutset) / SlotSize)));
    // Cards are painted in rising index order, so a later card lies on top where two meet, which
    // agrees with the choice in itemAtPoint().
    for (int row = 0; row < m_rows; ++row) {
        for (int column = first; column <= last; ++column) {
            const int k = row * m_columns + column;
            // Ends a short last row: with 7 columns and 20 cards, row 2 stops at column 6, where k
            // is 20.
            if (k >= count)
                break;
            MediaBrowserItem* item = m_items[size_t(k)].get();
            item->drawWithClipRect(&painter, dirty, item == m_hoveredItem, this);
        }
    }
}
