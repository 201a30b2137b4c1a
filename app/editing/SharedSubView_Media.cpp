/*
 * Shows the media of one record as a carousel and as a sortable list, two pages of one stack that
 * share a single array controller. The controller's selection is the common state: a carousel move
 * sets it, and a change to it moves the carousel back in step, with m_syncing blocking the echo.
 * New media arrive by file dialog, handler or drop, are attached to the record, and become visible
 * after a fetch selects their relation. Dragging rows in the list rewrites the relations' order,
 * which is the controller's sort key. The content view has to be built before any action runs,
 * because the actions use the controller without testing it.
 */
#include "editing/SharedSubView_Media.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/RecordMenus.h"
#include "editing/SharedSubView_Label.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/FileDialogs.h"

#include "foundation/Error.h"
#include "model/BaseMedia.h"
#include "model/MediaContainer.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "objectstore/ManagedObjectContext.h"
#include "plist/PropertyList.h"
#include "VTImagesHelper.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

// Private drag type for reordering. mimeDataForRows writes it and acceptRelationDrop reads it, and
// the list ignores drags that lack it, so dropped files never count as a reorder.
const QString SharedSubView_Media::MediaRelationURIsType = QStringLiteral("application/x-genorra-mediarelationuris");

namespace {

// This key lives in the local attributes of the pane description, written by subViewWillBeRemoved
// and read when the content view is built. The segment key below goes through the sub-view's own
// setValue and valueForKey instead.
const QString kPreviouslySelected = QStringLiteral("SharedSubView_Media_PreviouslySelectedMediaRelationID");
const QString kSegmentSetting = QStringLiteral("segmentControlLastSelection");

// The handlers live in function-local statics, so they exist from the first call on, whatever the
// order of static initialisation. One value serves all instances. It starts out empty, so callers
// test it before the call.
SharedSubView_Media::AddMediaHandler& addMediaHandler()
{
    static SharedSubView_Media::AddMediaHandler handler;
    return handler;
}

SharedSubView_Media::CarouselFactory& carouselFactory()
{
    static SharedSubView_Media::CarouselFactory factory;
    return factory;
}

SharedSubView_Media::SlideshowHandler& slideshowHandler()
{
    static SharedSubView_Media::SlideshowHandler handler;
    return handler;
}

// Yields null for a variant that holds no managed object or one of another class, so callers must
// test the result before use.
MediaRelation* relationOf(const QVariant& v)
{
    return dynamic_cast<MediaRelation*>(ManagedObject::fromVariant(v));
}

// The kinds a file can be added as, by its lower-case extension (the others are skipped silently).
bool isMediaFileExtension(const QString& extension)
{
    // The list does not gate the adding: addFiles tries every path and asks here only after a
    // failure. A broken "photo.JPG" is lower-cased to "jpg", found, and reported to the user,
    // while "notes.txt" is passed over without a message.
    static const QStringList known{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("psd"), QStringLiteral("bmp"),  QStringLiteral("tiff"),
                                   QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
                                   QStringLiteral("avi"), QStringLiteral("mp3"),  QStringLiteral("aiff"),
                                   QStringLiteral("m4a"), QStringLiteral("pdf")};
    return known.contains(extension);
}

} // namespace

// ---- Carousel ----

MediaCarouselView::MediaCarouselView(SharedSubView_Media* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
{
    // Without a focus policy the widget would get no key events, and it is also handed out as the
    // first key view while the carousel page is shown.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("imagesViewer"));
}

// Re-applies the current front against the new count, which pulls it back into range. With front 4
// and a count going from 5 to 2, the front becomes 1 and the change signal fires, so callers who
// do not mean a user choice must guard against that signal.
void MediaCarouselView::setNumberOfPictures(int count)
{
    m_count = std::max(0, count);
    setFrontPictureIndex(m_front);
    update();
}

void MediaCarouselView::setFrontPictureIndex(int index)
{
    // An empty carousel keeps index 0, since std::clamp must not be given an upper bound below the
    // lower one. Code that uses the front therefore has to check the count as well.
    const int clamped = m_count == 0 ? 0 : std::clamp(index, 0, m_count - 1);
    // No signal when the index stays the same. This ends the round trip from carousel to selection
    // and back, and makes an arrow key at either end harmless. The repaint still happens because
    // the picture behind the same index may have changed.
    if (clamped == m_front) {
        update();
        return;
    }
    m_front = clamped;
    update();
    Q_EMIT frontPictureIndexChanged(m_front);
}

void MediaCarouselView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The larger bottom margin keeps the picture clear of the title line drawn beneath it.
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -28);
    // The owner may have no image for a valid index, so the null test that follows covers both an
    // empty carousel and a medium without a picture. Index -1 stands for "no media" in the calls
    // to the owner.
    QImage image = m_count > 0 ? m_owner->imageForIndex(m_front) : QImage();
    if (image.isNull())
        image = m_owner->placeholderImageForIndex(m_count > 0 ? m_front : -1);
    if (!image.isNull() && area.width() > 0 && area.height() > 0) {
        // Dividing by the pixel ratio gives the size in widget units, so a high-resolution image
        // is not drawn too large.
        QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        // Large pictures shrink to the area, but small ones grow to a 64 by 64 box at most. In an
        // area of 400 by 300, a picture of 800 by 600 becomes 400 by 300, one of 200 by 100 stays
        // as it is, and one of 32 by 16 becomes 64 by 32.
        size.scale(area.size().boundedTo(size.expandedTo(QSizeF(64, 64))), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        painter.drawImage(target, image);
    }
    const QString label = m_owner->labelForImageAtIndex(m_count > 0 ? m_front : -1);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textRect(8, height() - 24, width() - 16, 20);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(label, Qt::ElideMiddle, textRect.width()));
    if (m_count > 1) {
        const QString position = QStringLiteral("%1 / %2").arg(m_front + 1).arg(m_count);
        painter.drawText(QRect(8, 4, width() - 16, 16), Qt::AlignRight, position);
    }
}

// Arrow keys may ask for an index one past either end, because setFrontPictureIndex clamps it.
// Handled keys are accepted here. Others, including Return on an empty carousel, go to the base
// class so that parent widgets can still react.
void MediaCarouselView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up) {
        setFrontPictureIndex(m_front - 1);
    } else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) {
        setFrontPictureIndex(m_front + 1);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_count > 0) {
        m_owner->imageAtIndexDoubleClicked(m_front);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MediaCarouselView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (m_count > 0)
        m_owner->imageAtIndexDoubleClicked(m_front);
}

// ---- List ----

MediaListTableView::MediaListTableView(SharedSubView_Media* owner, QWidget* parent)
    : AquaSelectionContextualTableView(parent), m_owner(owner)
{
    setAcceptDrops(true);
    // The view's built-in dragging stays off because mouseMoveEvent starts its own drag with the
    // relation URIs.
    setDragEnabled(false);
    // Drag events of an item view arrive at its viewport, so the viewport has to accept drops too.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

// Returns the gap between rows where a drop lands, from 0 to the row count, by finding the first
// row whose middle lies below the pointer. With rows 40 high starting at 0, the first middle is at
// 19, so y 10 gives gap 0 and y 30 gives gap 1. Below the last middle, or with no model, the
// result is the row count.
int MediaListTableView::gapForPosition(const QPoint& position) const
{
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        const QRect r = visualRect(model()->index(row, 0));
        if (position.y() < r.center().y())
            return row;
    }
    return rows;
}

void MediaListTableView::mousePressEvent(QMouseEvent* event)
{
    // Kept as the origin for the drag distance in mouseMoveEvent, in the same viewport coordinates
    // as the later move events.
    m_pressPosition = event->position().toPoint();
    AquaSelectionContextualTableView::mousePressEvent(event);
}

void MediaListTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Small movements still belong to the base class, so that a slightly shaky click remains a
    // click. With a drag distance of 10, moving 6 across and 3 down gives 9 and is no drag yet,
    // while 6 and 4 gives 10 and starts one.
    if (!(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        AquaSelectionContextualTableView::mouseMoveEvent(event);
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows gives no promise about order, so the rows are sorted to write the URIs in list
    // order.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        return;
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself after it
    // ends. exec returns only when the drag is over, so a drop on this same list, with its
    // reordering, runs inside this call.
    auto* drag = new QDrag(this);
    drag->setMimeData(m_owner->mimeDataForRows(rows));
    drag->exec(Qt::MoveAction);
}

void MediaListTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(SharedSubView_Media::MediaRelationURIsType))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Repeats the test of dragEnterEvent, since the view's standard handling would ask the model
// whether it can take the data rather than look for the relation type.
void MediaListTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(SharedSubView_Media::MediaRelationURIsType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListTableView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(SharedSubView_Media::MediaRelationURIsType)) {
        event->ignore();
        return;
    }
    if (m_owner->acceptRelationDrop(event->mimeData(), gapForPosition(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- Sub-view ----

SharedSubView_Media::SharedSubView_Media(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

SharedSubView_Media::~SharedSubView_Media() = default;

QString SharedSubView_Media::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaSubViewName"));
}

// Supplies the minimum size as text, the form in which this setting is kept. Keys not known here
// must reach the base class, or its defaults would be lost.
QVariant SharedSubView_Media::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 190));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

void SharedSubView_Media::setAddMediaHandler(AddMediaHandler handler)
{
    addMediaHandler() = std::move(handler);
}

// The factory is consulted while the content view is being built, so it has to be set before then.
// Sub-views already built keep the carousel they have.
void SharedSubView_Media::setCarouselFactory(CarouselFactory factory)
{
    carouselFactory() = std::move(factory);
}

void SharedSubView_Media::setSlideshowHandler(SlideshowHandler handler)
{
    slideshowHandler() = std::move(handler);
}

// Looks the record up anew on each call instead of caching it, because the host can change or lose
// it. The result is null without a host, without an object, or when the record is no longer live,
// and callers return early in that case.
MediaContainer* SharedSubView_Media::record() const
{
    auto* h = host<MediaSubViewHost>();
    MediaContainer* r = h ? h->objectForMedia() : nullptr;
    return EditingSupport::isLiveRecord(r) ? r : nullptr;
}

// The controller may still hold rows of records that are gone, so relations that are not live are
// left out. The list can be empty even though rows are selected.
QList<MediaRelation*> SharedSubView_Media::selectedRelations() const
{
    QList<MediaRelation*> result;
    for (const QVariant& v : m_mediaArrayController->selectedObjects())
        if (MediaRelation* r = relationOf(v); r && EditingSupport::isLiveRecord(r))
            result.append(r);
    return result;
}

// Builds controller, pages and connections in a fixed order: orders are assigned before the fetch
// that sorts by them, and signals are connected after the first fetch, so the first count and
// front are passed to the carousel by hand near the end.
QWidget* SharedSubView_Media::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    m_mediaArrayController = new PreferenceSavingArrayController(this);
    m_mediaArrayController->setColumns(
        {Column{QString(), QString(), // picture columns: no key path to read
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    BaseMedia* media = r ? r->baseMedia() : nullptr;
                    // A medium without labels leaves the cell empty instead of showing a colour
                    // that would look like a label.
                    if (!media || role != Qt::DecorationRole || media->labels().isEmpty())
                        return {};
                    return media->labelColor();
                },
                SortDescriptor::Selector::Compare, false},
         Column{QString(), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    BaseMedia* media = r ? r->baseMedia() : nullptr;
                    if (!media || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = media->icon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("baseMedia.title"), EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_TitleColumn")),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    BaseMedia* media = r ? r->baseMedia() : nullptr;
                    if (!media || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                        return {};
                    return media->title();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         Column{QString(), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    if (!r || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = r->hasMediaRelationAssignmentIcon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false}});
    // The indexes follow the column order above: 0 label, 1 icon, 2 title, 3 assignment mark.
    // Column 2 has a text header and gets no icon. Moving a column means changing these numbers
    // and the section sizes of the table below.
    m_mediaArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    m_mediaArrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    m_mediaArrayController->setHeaderIcon(3, AppImages::iconNamed(QStringLiteral("HasMediaRelationAssignmentTableHeader.png")));

    m_tabView = new QStackedWidget;
    // A missing factory and a factory that returns null both fall back to the built-in carousel,
    // so m_imagesViewer is set from here on.
    m_imagesViewer = carouselFactory() ? carouselFactory()(this) : nullptr;
    if (!m_imagesViewer)
        m_imagesViewer = new MediaCarouselView(this);
    m_mediaListTableView = new MediaListTableView(this);
    m_mediaListTableView->setObjectName(QStringLiteral("mediaListTableView"));
    // The model has to come first: setModel installs a fresh selection model, which the next line
    // replaces with the controller's, and the header has no sections to size until a model
    // supplies the columns.
    m_mediaListTableView->setModel(m_mediaArrayController);
    m_mediaListTableView->setSelectionModel(m_mediaArrayController->selectionModel());
    m_mediaListTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_mediaListTableView->verticalHeader()->hide();
    m_mediaListTableView->horizontalHeader()->resizeSection(0, 20);
    m_mediaListTableView->horizontalHeader()->resizeSection(1, 40);
    m_mediaListTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_mediaListTableView->horizontalHeader()->resizeSection(3, 24);
    m_mediaListTableView->setArrayControllerForContextualMenuSelection(m_mediaArrayController);
    // Ownership passes to the caller as a raw pointer, so the menu is told to delete itself when
    // it closes.
    m_mediaListTableView->setContextualMenuProvider([this](const QVariantList& selected) -> QMenu* {
        std::unique_ptr<QMenu> menu = menuForSelectedObjects(selected);
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu.release();
    });
    m_mediaListTableView->setDeleteHandler([this] {
        removeMedia();
        return true;
    });
    connect(m_mediaListTableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            editMedia();
    });
    m_tabView->addWidget(m_imagesViewer);
    m_tabView->addWidget(m_mediaListTableView);

    // 1. Orders for relations that never had one.
    checkForOrderSetInMediaRelations();
    MediaContainer* r = record();
    // 4. The rows, with the relation selected when the sub-view last left this pane.
    m_mediaArrayController->setSortDescriptors({SortDescriptor(QStringLiteral("order"), true)});
    if (r) {
        m_mediaArrayController->setManagedObjectContext(managedObjectContext());
        m_mediaArrayController->setEntityName(QStringLiteral("MediaRelation"));
        m_mediaArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("mediaContainer == %@"), {r->variant()}));
        const QString previous = functionPaneDescription()
                                     ? functionPaneDescription()->localFunctionPaneAttributes().value(kPreviouslySelected).toString()
                                     : QString();
        // The stored URI may name a relation that has since been deleted, so it has to resolve to
        // a live record. The choice must be handed over before the fetch, which is when the rows
        // appear.
        if (!previous.isEmpty() && managedObjectContext())
            if (ManagedObject* relation = managedObjectContext()->objectForURIString(previous);
                relation && EditingSupport::isLiveRecord(relation))
                m_mediaArrayController->setObjectToSelectFirst(relation->variant());
        m_mediaArrayController->fetch();
        // Falls back to the first row when the remembered relation was not found, so that a filled
        // list starts with a selection and enabled buttons.
        if (m_mediaArrayController->selectedObjects().isEmpty() && m_mediaArrayController->rowCount() > 0)
            m_mediaArrayController->setSelectionIndexes({0});
        keepCurrent(m_mediaArrayController);
    }
    countRowsForTitle(m_mediaArrayController);

    // Carousel and list in step.
    connect(m_mediaArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this, [this] {
        syncCarouselToSelection();
        updateButtons();
    });
    connect(m_mediaArrayController, &PreferenceSavingArrayController::arrangedObjectsChanged, this, [this] {
        // A new count may move the carousel's front; that is no choice of the user.
        m_syncing = true;
        // When the count shrinks, the carousel clamps its front and signals it. Unguarded, that
        // signal would replace the selection, possibly a multiple one, with the clamped row.
        m_imagesViewer->setNumberOfPictures(m_mediaArrayController->rowCount());
        m_syncing = false;
        if (m_mediaArrayController->selectedObjects().isEmpty() && m_mediaArrayController->rowCount() > 0)
            m_mediaArrayController->setSelectionIndexes({0});
        syncCarouselToSelection();
    });
    connect(m_imagesViewer, &MediaCarouselView::frontPictureIndexChanged, this, [this](int index) {
        // Ignores moves made by the code itself, and an index beyond the rows, which is possible
        // while carousel and controller briefly disagree on the count.
        if (m_syncing || index >= m_mediaArrayController->rowCount())
            return;
        m_mediaArrayController->setSelectionIndexes({index});
    });
    // The fetch above ran before arrangedObjectsChanged was connected, so the carousel has not yet
    // heard the count. It must get the count before the front, or every index would be clamped to
    // 0.
    m_syncing = true;
    m_imagesViewer->setNumberOfPictures(m_mediaArrayController->rowCount());
    m_syncing = false;
    syncCarouselToSelection();

    // 2. The view the user chose last for panes of this kind.
    const int segment = valueForKey(kSegmentSetting).toInt() == 1 ? 1 : 0;
    m_tabView->setCurrentIndex(segment);
    setFirstKeyView(segment == 1 ? static_cast<QWidget*>(m_mediaListTableView) : m_imagesViewer);
    return m_tabView;
}

// Brings the last selected row to the front of the carousel. With rows 1, 2 and 4 selected it
// shows 4. The guard matters here: if the signal got through, its handler would reduce the three
// rows to row 4 alone. An empty selection leaves the front where it is.
void SharedSubView_Media::syncCarouselToSelection()
{
    const QList<int> rows = m_mediaArrayController->selectionIndexes();
    if (rows.isEmpty() || !m_imagesViewer)
        return;
    m_syncing = true;
    m_imagesViewer->setFrontPictureIndex(rows.last());
    m_syncing = false;
}

// Gives relations a first order when none of them has one above 0. Three relations get 500, 700
// and 900, and the gaps leave room to drop others between them. One positive order is enough to
// leave the whole set alone, so an arrangement made by the user is not overwritten. Fewer than two
// need no order.
void SharedSubView_Media::checkForOrderSetInMediaRelations()
{
    MediaContainer* r = record();
    if (!r)
        return;
    const QList<MediaRelation*> relations = r->mediaRelations();
    if (relations.size() < 2)
        return;
    if (std::any_of(relations.begin(), relations.end(), [](MediaRelation* m) { return m->order() > 0; }))
        return;
    for (int i = 0; i < relations.size(); ++i)
        relations.at(i)->setOrder(float(500 + 200 * i));
}

// A stable sort keeps relations with equal orders in the sequence the record returns them. The
// result is empty when there is no record.
QList<MediaRelation*> SharedSubView_Media::sortedRelations() const
{
    MediaContainer* r = record();
    QList<MediaRelation*> relations = r ? r->mediaRelations() : QList<MediaRelation*>{};
    std::stable_sort(relations.begin(), relations.end(),
                     [](MediaRelation* a, MediaRelation* b) { return a->order() < b->order(); });
    return relations;
}

void SharedSubView_Media::populateBottomButtonBar()
{
    ButtonBar* bar = bottomButtonBar();
    m_addButton = EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"),
                                               QStringLiteral("_SharedSubViews_Media_AddButtonToolTip"),
                                               [this] { addMedia(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_SharedSubViews_Media_RemoveButtonToolTip"),
                                                  [this] { removeMedia(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"),
                                                QStringLiteral("_SharedSubViews_Media_EditButtonToolTip"),
                                                [this] { editMedia(); }, true);
    // The button exists only if a slideshow handler was set before the bar is filled. Otherwise
    // its pointer stays null, which updateButtons allows for.
    if (slideshowHandler()) {
        bar->addEmtpySpace(20, false);
        m_playSlideshowButton = EditingSupport::addBarButton(bar, QStringLiteral("OpenAsFullscreenButton.png"),
                                                             QStringLiteral("_SharedSubViews_Media_StartSlideshowToolTip"),
                                                             [this] { playSlideshow(); }, false);
    }
    bar->addEmtpySpace(32, true);
    // Two segments: the carousel and the list.
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("segmentControl"));
    segments->setToolTip(EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_SegmentedControlToolTip")));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The group is a child of the segment widget and goes away with it. Its button ids equal the
    // page indexes of the stack, 0 for the carousel and 1 for the list, which is why
    // segmentControlChanged can use the id directly.
    m_segments = new QButtonGroup(segments);
    m_segments->setExclusive(true);
    const QStringList titles{EditingSupport::appString(QStringLiteral("_SharedSubView_Media_Slideshow")),
                             EditingSupport::appString(QStringLiteral("_SharedSubView_Media_List"))};
    QFont font = segments->font();
    font.setPointSizeF(9);
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton;
        button->setText(titles.at(i));
        button->setCheckable(true);
        button->setFont(font);
        button->setAutoRaise(false);
        m_segments->addButton(button, i);
        row->addWidget(button);
    }
    // Checking a button from code does not emit idClicked, so showing the initial state does not
    // write the setting back.
    m_segments->button(m_tabView ? m_tabView->currentIndex() : 0)->setChecked(true);
    connect(m_segments, &QButtonGroup::idClicked, this, &SharedSubView_Media::segmentControlChanged);
    segments->adjustSize();
    m_segmentControl = segments;
    bar->addView(segments, false, true);
    SharedRecordSubView::populateBottomButtonBar();
    updateButtons();
}

// Also runs on selection changes that happen before the bar is filled, when the buttons are still
// null, hence the test on each pointer.
void SharedSubView_Media::updateButtons()
{
    const bool selection = m_mediaArrayController && m_mediaArrayController->canRemove();
    for (ButtonBarButton* b : {m_removeButton.data(), m_editButton.data(), m_playSlideshowButton.data()})
        if (b)
            b->setEnabled(selection);
}

// Switches the page, stores the choice for the next pane of this kind, and moves the first key
// view to the visible page. The button is checked here as well, so that a call from code leaves
// the control in step. An index other than 0 or 1 is ignored.
void SharedSubView_Media::segmentControlChanged(int index)
{
    if (!m_tabView || index < 0 || index > 1)
        return;
    m_tabView->setCurrentIndex(index);
    if (m_segments && m_segments->button(index))
        m_segments->button(index)->setChecked(true);
    setValue(index, kSegmentSetting);
    setFirstKeyView(index == 1 ? static_cast<QWidget*>(m_mediaListTableView) : m_imagesViewer);
}

std::unique_ptr<QMenu> SharedSubView_Media::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_AddMediaContextualMenuItem")), this,
                    [this] { addMedia(); });
    // With nothing selected the menu ends after the add item, as the remaining entries act on a
    // selection.
    if (selected.isEmpty())
        return menu;
    menu->addSeparator();
    menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_RemoveMediaContextualMenuItem")), this,
                    [this] { removeMedia(); });
    menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_EditMediaContextualMenuItem")), this,
                    [this] { editMedia(); });
    menu->addSeparator();
    bool anyBookmarked = false;
    QList<BaseObject*> media;
    // Relations without a medium are skipped, so the label menu gets no null entries. One
    // bookmarked medium is enough to turn the entry's title into the removing one.
    for (const QVariant& v : selected)
        if (MediaRelation* r = relationOf(v); r && r->baseMedia()) {
            anyBookmarked = anyBookmarked || r->baseMedia()->isBookmarked();
            media.append(r->baseMedia());
        }
    menu->addAction(EditingSupport::appString(anyBookmarked ? QStringLiteral("_PersonListPane_RemoveBookmarkMenuItem")
                                                            : QStringLiteral("_PersonListPane_AddBookmarkMenuItem")),
                    this, [this] { toggleBookmarked(); });
    menu->addSeparator();
    std::unique_ptr<QMenu> labels =
        RecordMenus::labelMenuForObjects(managedObjectContext(), media, [this] { editLabels(); });
    labels->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
    QMenu* submenu = labels.release();
    // addMenu does not take ownership, so the submenu is made a child of the menu to be deleted
    // with it. Passing its window flags along keeps it a popup, since setParent with the parent
    // alone would clear them.
    submenu->setParent(menu.get(), submenu->windowFlags());
    menu->addMenu(submenu);
    return menu;
}

QStringList SharedSubView_Media::typesForRecievingDrop() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("image/tiff")};
}

bool SharedSubView_Media::validateDrop(const QMimeData* pasteboard)
{
    (void)pasteboard;
    return true;
}

QString SharedSubView_Media::dropInformativeString() const
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_DropInformativeString"));
}

void SharedSubView_Media::dropAnimationStarted()
{
    if (m_imagesViewer)
        m_imagesViewer->setVisible(false);
}

void SharedSubView_Media::dropAnimationEnded()
{
    if (m_imagesViewer)
        m_imagesViewer->setVisible(true);
}

// Creates one medium per path and returns the last one that succeeded, or null, so the caller can
// select it. A failure does not stop the loop. Names of failed files are collected and shown in a
// single message at the end, not one per file.
BaseMedia* SharedSubView_Media::addFiles(const QStringList& paths)
{
    MediaContainer* r = record();
    if (!r)
        return nullptr;
    BaseMedia* last = nullptr;
    QStringList failed;
    for (const QString& path : paths) {
        Error error;
        BaseMedia* media = r->createNewMediaWithPath(path, &error);
        if (media)
            last = media;
        else if (isMediaFileExtension(QFileInfo(path).suffix().toLower()))
            failed.append(QFileInfo(path).fileName());
        // Pending changes are processed after each file, so they do not pile up over a long list.
        if (ManagedObjectContext* context = managedObjectContext())
            context->processPendingChanges();
    }
    if (!failed.isEmpty())
        EditingSupport::inform(contentView(), EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_FilesNotAddedMessage")),
                               failed.join(QLatin1Char('\n')));
    return last;
}

// Takes files and a pasted image from the same drop. Web addresses are left out, because only
// local files have a path to read. The image becomes a new picture of the record, and if both are
// present the pasted picture is the one selected.
bool SharedSubView_Media::acceptDrop(const QMimeData* pasteboard)
{
    MediaContainer* r = record();
    if (!r || !pasteboard)
        return true;
    QStringList paths;
    for (const QUrl& url : pasteboard->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    BaseMedia* lastFile = addFiles(paths);
    BaseMedia* pasted = nullptr;
    if (pasteboard->hasImage()) {
        const QImage image = qvariant_cast<QImage>(pasteboard->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The image is encoded before a picture record is created, so an image that is null or
        // cannot be written as PNG leaves no empty picture behind.
        if (!image.isNull() && image.save(&buffer, "PNG")) {
            MediaPicture* picture = r->createNewMediaPicture();
            if (picture && picture->setPictureData(png))
                pasted = picture;
        }
    }
    // The fetch comes before the selection, because the new relation has to be among the rows
    // before it can be selected.
    m_mediaArrayController->fetch();
    if (BaseMedia* toSelect = pasted ? pasted : lastFile)
        selectRelationOfMedia(toSelect);
    return true;
}

// Rows are relations, not media, so the medium's relation to this record is looked up first.
// Without one the selection stays as it was.
void SharedSubView_Media::selectRelationOfMedia(BaseMedia* media)
{
    MediaContainer* r = record();
    MediaRelation* relation = media && r ? media->findRelationToMediaContainer(r) : nullptr;
    if (relation)
        m_mediaArrayController->setSelectedObjects({relation->variant()});
}

void SharedSubView_Media::addMedia()
{
    MediaContainer* r = record();
    if (!r)
        return;
    QWidget* anchor = m_addButton ? static_cast<QWidget*>(m_addButton) : contentView();
    // A set handler replaces the file dialog entirely. This method then returns without calling
    // didAddMedia, which is what refetches the rows and selects the new medium.
    if (addMediaHandler()) {
        addMediaHandler()(this, r, anchor);
        return;
    }
    const QStringList paths = FileDialogs::getOpenFileNames(
        anchor ? anchor->window() : nullptr, EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_AddButtonToolTip")),
        EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_FileFilter")));
    if (paths.isEmpty())
        return;
    BaseMedia* last = addFiles(paths);
    didAddMedia(last ? QList<BaseMedia*>{last} : QList<BaseMedia*>{});
}

void SharedSubView_Media::didAddMedia(const QList<BaseMedia*>& media)
{
    m_mediaArrayController->fetch();
    if (!media.isEmpty() && m_mediaArrayController->rowCount() > 0)
        selectRelationOfMedia(media.last());
}

// Takes the first selected relation. The record removes it and, as the call's name has it, the
// medium too if that is left empty, so the medium must not be used afterwards.
void SharedSubView_Media::removeMedia()
{
    MediaContainer* r = record();
    const QList<MediaRelation*> selected = selectedRelations();
    if (!r || selected.isEmpty())
        return;
    r->removeMediaRelationAndMediaIfEmpty(selected.first());
}

// Opens the medium of the first selected relation and passes along all media of the record, not
// just the selected ones, as the accompanying list.
void SharedSubView_Media::editMedia()
{
    MediaContainer* r = record();
    const QList<MediaRelation*> selected = selectedRelations();
    if (!r || selected.isEmpty() || !selected.first()->baseMedia())
        return;
    QList<ManagedObject*> list;
    for (BaseMedia* m : r->allMedia())
        list.append(m);
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), selected.first()->baseMedia(), list);
}

void SharedSubView_Media::playSlideshow()
{
    MediaContainer* r = record();
    if (!r || !slideshowHandler())
        return;
    // Hands over all media of the record, whatever is selected. The window is null when there is
    // no content view, so a handler must allow for that.
    slideshowHandler()(managedObjectContext(), r->allMedia(), contentView() ? contentView()->window() : nullptr);
}

void SharedSubView_Media::toggleBookmarked()
{
    for (MediaRelation* relation : selectedRelations())
        if (BaseMedia* media = relation->baseMedia())
            media->setValue(!media->isBookmarked(), QStringLiteral("isBookmarked"));
}

void SharedSubView_Media::editLabels()
{
    SharedSubView_Label::openEditLabels(this);
}

// Writes the object URIs of the given rows as an XML property list, the form acceptRelationDrop
// reads back. Rows that hold no relation are skipped. The caller owns the result, and if the list
// cannot be encoded, it carries no data of this type.
QMimeData* SharedSubView_Media::mimeDataForRows(const QList<int>& rows) const
{
    QVariantList uris;
    for (int row : rows)
        if (MediaRelation* r = relationOf(m_mediaArrayController->objectAtRow(row)))
            uris.append(r->objectID().URIRepresentation());
    auto* data = new QMimeData;
    if (const auto bytes = PropertyList::dataFromPropertyList(uris, PropertyList::Format::Xml))
        data->setData(MediaRelationURIsType, *bytes);
    return data;
}

// Moves dragged relations by giving them an order midway between the neighbours of the gap. With
// orders 500, 700 and 900, a drop in gap 1 gives 600, in gap 0 gives 450 and in gap 3 gives 950.
// Returns false, changing nothing, for unreadable data, for relations of another record, or when
// fewer than two relations exist.
bool SharedSubView_Media::acceptRelationDrop(const QMimeData* data, int row)
{
    MediaContainer* r = record();
    ManagedObjectContext* context = managedObjectContext();
    if (!r || !context || !data || !data->hasFormat(MediaRelationURIsType))
        return false;
    const auto plist = PropertyList::propertyListFromData(data->data(MediaRelationURIsType));
    if (!plist || plist->typeId() != QMetaType::QVariantList)
        return false;
    QList<MediaRelation*> dragged;
    for (const QVariant& uri : plist->toList()) {
        // URIs of another document or of records gone resolve to nothing.
        auto* relation = dynamic_cast<MediaRelation*>(context->objectForURIString(uri.toString()));
        if (relation && EditingSupport::isLiveRecord(relation) && relation->mediaContainer() == r)
            dragged.append(relation);
    }
    // The dragged relation stays in this list, so it can be its own neighbour. Dropping the 700 of
    // 500, 700, 900 just above itself gives 600, and it remains second.
    QList<MediaRelation*> relations = sortedRelations();
    if (relations.size() < 2 || dragged.isEmpty())
        return false;
    row = std::clamp(row, 0, int(relations.size()));
    // Reads the orders afresh on each call, because it runs again after the renumbering. At the
    // ends, where one neighbour is missing, a distance of 100 stands in for it. The lookups need a
    // clamped row and a list that is not empty, both ensured above.
    auto middle = [&]() -> std::pair<float, float> {
        const float before = row == 0 ? relations.first()->order() - 100.0f : relations.at(row - 1)->order();
        const float after = row < relations.size() ? relations.at(row)->order() : before + 100.0f;
        return {before, after};
    };
    auto [before, after] = middle();
    float order = (before + after) / 2.0f;
    // Halving a gap again and again runs out of single-precision steps: number every relation anew
    // first, so the new place stays strictly between its neighbours.
    if (!(order > before && order < after)) {
        // The list is already sorted, so numbering by position keeps the visible sequence. If
        // three relations all have 600, a drop in gap 1 first computes 600, which is not strictly
        // between. They become 500, 700 and 900, and the second attempt gives 600 between 500 and
        // 700.
        for (int i = 0; i < relations.size(); ++i)
            relations.at(i)->setOrder(float(500 + 200 * i));
        std::tie(before, after) = middle();
        order = (before + after) / 2.0f;
    }
    for (MediaRelation* relation : dragged)
        relation->setOrder(order);
    // The orders changed but the set of rows did not, so sorting again is enough and no fetch is
    // made.
    m_mediaArrayController->rearrangeObjects();
    return true;
}

// A negative index is the carousel's way of saying that it is empty, and gets the text for no
// media. A row whose relation has no medium yields an empty title.
QString SharedSubView_Media::labelForImageAtIndex(int index) const
{
    if (index < 0)
        return EditingSupport::appString(QStringLiteral("_SharedSubViews_Media_NoMediaFound"));
    MediaRelation* r = relationOf(m_mediaArrayController->objectAtRow(index));
    return r && r->baseMedia() ? r->baseMedia()->title() : QString();
}

// Tries sources in turn: the region for this record, the thumbnail, the full picture, then the
// icon. The result can still be null, in which case the carousel draws the placeholder.
QImage SharedSubView_Media::imageForIndex(int index) const
{
    MediaRelation* r = relationOf(m_mediaArrayController->objectAtRow(index));
    BaseMedia* media = r ? r->baseMedia() : nullptr;
    if (!media)
        return {};
    // A picture with a region on this record shows that region, as the record's other pictures do.
    if (auto* picture = dynamic_cast<MediaPicture*>(media)) {
        const QImage region = picture->thumbnailFittingInSize(QSizeF(384, 384), r->mediaContainer());
        if (!region.isNull())
            return region;
    }
    QImage image = media->thumbnail();
    if (image.isNull())
        image = media->picture();
    if (image.isNull())
        image = media->icon();
    return image;
}

QImage SharedSubView_Media::placeholderImageForIndex(int index) const
{
    (void)index;
    return VTImagesHelper::imageNamed(QStringLiteral("NoPictureIcon.png"));
}

// Selects the row before editing, because editMedia works on the selection and not on an index.
// The range test covers a carousel whose count is no longer that of the rows.
void SharedSubView_Media::imageAtIndexDoubleClicked(int index)
{
    if (index >= 0 && index < m_mediaArrayController->rowCount()) {
        m_mediaArrayController->setSelectionIndexes({index});
        editMedia();
    }
}

// Remembers the last selected relation, the same one the carousel shows, for the next time this
// pane is built. An empty selection leaves the earlier value in place. This runs before the base
// class call, while the controller and its selection can still be read.
void SharedSubView_Media::subViewWillBeRemoved()
{
    const QList<MediaRelation*> selected = selectedRelations();
    if (functionPaneDescription() && !selected.isEmpty())
        functionPaneDescription()->localFunctionPaneAttributes().insert(
            kPreviouslySelected, selected.last()->objectID().URIRepresentation());
    SharedRecordSubView::subViewWillBeRemoved();
}
