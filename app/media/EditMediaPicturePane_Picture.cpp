/*
 * Shows a medium's picture in a scroll area, draws the picture regions of its relations over it,
 * and lets the user select, drag, resize and delete them. The image view keeps record IDs and
 * looks the records up when needed; observers on the picture, its relations and their regions
 * trigger reloads and repaints. Region geometry is computed with y pointing up and as fractions of
 * the picture, and is flipped for painting and mouse input. The sub-view around it builds the
 * view, supplies the zoom buttons, and exports, opens or edits the image as PNG.
 */
#include "media/EditMediaPicturePane_Picture.h"

#include "media/EditMediaPanes.h"
#include "media/EditPictureSheet.h"
#include "media/MediaEditingUtilities.h"
#include "media/MediaPanels.h"
#include "media/PictureRegionGeometry.h"

#include "editing/EditingSupport.h"
#include "foundation/AtomicFileWriter.h"
#include "shell/MyDocumentController.h"

#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"

#include "model/BaseObject.h"
#include "model/MediaContainer.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Geo = PictureRegionGeometry;

namespace {

// Keys are read as Latin-1, so keep them to plain ASCII.
QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

} // namespace

// ---- Image view ----

EditMediaPicturePane_Picture_ImageView::EditMediaPicturePane_Picture_ImageView(MediaPicture* mediaPicture,
                                                                               QScrollArea* scrollView)
    : m_scrollView(scrollView)
{
    // Delete and Backspace reach keyPressEvent only with keyboard focus; StrongFocus allows it by
    // Tab as well as by click.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent leaves the area around the picture untouched, so Qt has to clear the background
    // before painting.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (m_scrollView) {
        // The scroll area takes ownership of this view here, so the view is destroyed along with
        // it.
        m_scrollView->setWidget(this);
        // updateFrameSize sets the size of this widget; a resizable scroll area would override it.
        m_scrollView->setWidgetResizable(false);
        // Resizes are watched on the viewport because its size, not that of the whole scroll area,
        // decides the fit and the minimum size.
        m_scrollView->viewport()->installEventFilter(this);
    }
    // Comes after the view is attached, since this call ends in updateFrameSize, which reads the
    // viewport.
    setMediaPicture(mediaPicture);
}

EditMediaPicturePane_Picture_ImageView::~EditMediaPicturePane_Picture_ImageView()
{
    // The QPointer captured by the callbacks is still set while this destructor runs, so the
    // tokens are given up here first instead of during member destruction.
    removeMediaRelationObserving();
    m_recordTokens.clear();
}

// Resolves the stored ID at each call instead of keeping a pointer, so a record that was deleted
// or is no longer registered gives null rather than a dangling pointer.
MediaPicture* EditMediaPicturePane_Picture_ImageView::mediaPicture() const
{
    if (!m_context || m_mediaPictureID.isNull())
        return nullptr;
    auto* picture = dynamic_cast<MediaPicture*>(m_context->objectRegisteredForID(m_mediaPictureID));
    return EditingSupport::isLiveRecord(picture) ? picture : nullptr;
}

void EditMediaPicturePane_Picture_ImageView::setMediaPicture(MediaPicture* mediaPicture)
{
    // A changed picture arrives here with the record already shown. Then the image and the size
    // are refreshed and the observers stay. A null picture counts as a different record, so the
    // observers of the former one are removed.
    const bool sameRecord = mediaPicture && m_context == mediaPicture->managedObjectContext() &&
                            m_mediaPictureID == mediaPicture->objectID();
    // Context and ID have to be stored before the observers are set up, because observeRecord and
    // addMediaRelationsObserving find the record through mediaPicture().
    m_context = mediaPicture ? mediaPicture->managedObjectContext() : nullptr;
    m_mediaPictureID = mediaPicture ? mediaPicture->objectID() : ManagedObjectID();
    m_image = mediaPicture ? mediaPicture->picture() : QImage();
    if (!sameRecord) {
        observeRecord();
        addMediaRelationsObserving();
    }
    // Adapts the widget to the new image at the current scaling; no new fit is computed here.
    updateFrameSize();
}

void EditMediaPicturePane_Picture_ImageView::observeRecord()
{
    m_recordTokens.clear();
    MediaPicture* picture = mediaPicture();
    if (!picture)
        return;
    QPointer<EditMediaPicturePane_Picture_ImageView> self(this);
    // A relation added or removed changes which objects need observing, so the relation observers
    // are rebuilt before the repaint.
    m_recordTokens.push_back(picture->observeValueForKey(QStringLiteral("mediaContainerRelations"), [self](ManagedObject*, const QString&) {
        if (self) {
            self->addMediaRelationsObserving();
            self->update();
        }
    }));
    // A change to either key can mean another image, so both go back through setMediaPicture,
    // which reads the image anew. If the record is gone by then, the view falls back to its
    // missing-picture text.
    for (const char* key : {"pictureData", "pictureFileIdentifier"})
        m_recordTokens.push_back(picture->observeValueForKey(QString::fromLatin1(key), [self](ManagedObject*, const QString&) {
            if (self)
                self->setMediaPicture(self->mediaPicture());
        }));
}

void EditMediaPicturePane_Picture_ImageView::removeMediaRelationObserving()
{
    // Tokens and IDs describe the same set of relations and are cleared together; otherwise the
    // view would go on drawing relations it no longer observes.
    m_relationTokens.clear();
    m_observedRelations.clear();
}

void EditMediaPicturePane_Picture_ImageView::addMediaRelationsObserving()
{
    // Starts from an empty set, so repeated calls do not register the same relation twice.
    removeMediaRelationObserving();
    MediaPicture* picture = mediaPicture();
    if (!picture)
        return;
    QPointer<EditMediaPicturePane_Picture_ImageView> self(this);
    for (MediaRelation* relation : picture->mediaContainerRelations()) {
        // This list is also the source for drawing and hit testing: a relation missing from it is
        // neither shown nor clickable.
        m_observedRelations.append(relation->objectID());
        // When a relation gains, loses or swaps its region, the rectangle observer below belongs
        // to the wrong object, so the whole set is built again.
        m_relationTokens.push_back(relation->observeValueForKey(QStringLiteral("mediaRelationAssignment"), [self](ManagedObject*, const QString&) {
            if (self) {
                self->addMediaRelationsObserving();
                self->update();
            }
        }));
        // Undo and peers change a region's rectangle without a drag here.
        if (MediaRelationAssignmentPicture* region = assignmentOf(relation))
            m_relationTokens.push_back(region->observeValueForKey(QStringLiteral("rectString"), [self](ManagedObject*, const QString&) {
                if (self)
                    self->update();
            }));
    }
}

// Turns the stored IDs back into records in the order of registration and leaves out those that
// have been deleted or unregistered since.
QList<MediaRelation*> EditMediaPicturePane_Picture_ImageView::mediaRelationsRegisteredForObserving() const
{
    QList<MediaRelation*> result;
    if (!m_context)
        return result;
    for (const ManagedObjectID& id : m_observedRelations) {
        auto* relation = dynamic_cast<MediaRelation*>(m_context->objectRegisteredForID(id));
        if (EditingSupport::isLiveRecord(relation))
            result.append(relation);
    }
    return result;
}

// Gives null for a null relation, for a relation without an assignment, for an assignment of
// another kind and for a deleted one.
MediaRelationAssignmentPicture* EditMediaPicturePane_Picture_ImageView::assignmentOf(MediaRelation* relation) const
{
    auto* region = relation ? dynamic_cast<MediaRelationAssignmentPicture*>(relation->mediaRelationAssignment()) : nullptr;
    return EditingSupport::isLiveRecord(region) ? region : nullptr;
}

// The selection is kept as an ID, so when the region is deleted elsewhere, it simply reads as
// nothing selected.
MediaRelationAssignmentPicture* EditMediaPicturePane_Picture_ImageView::selectedAssignment() const
{
    if (!m_context || m_selectedAssignmentID.isNull())
        return nullptr;
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(m_context->objectRegisteredForID(m_selectedAssignmentID));
    return EditingSupport::isLiveRecord(region) ? region : nullptr;
}

// Converts between the y-up geometry and Qt's y-down widget coordinates. In a view 300 high, a
// rectangle at y 20 with height 40 lands at 300 - 20 - 40 = 240. Applying it twice gives the
// original rectangle.
QRectF EditMediaPicturePane_Picture_ImageView::toQt(const QRectF& r) const
{
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

// The picture's place inside the view at the current scaling, with y pointing up. Use toQt before
// painting with it.
QRectF EditMediaPicturePane_Picture_ImageView::pictureRect() const
{
    if (!hasPicture())
        return {};
    return Geo::pictureRect(QSizeF(size()), QSizeF(m_image.size()) * double(m_scaling));
}

// The rectangle of -1 values stands for "no region". Its negative width makes redrawRegion and the
// drawing loop skip it, so keep it negative if you change it.
QRectF EditMediaPicturePane_Picture_ImageView::rectForMediaRelatationAssignment(MediaRelationAssignmentPicture* assignment) const
{
    if (!assignment || !hasPicture())
        return QRectF(-1, -1, -1, -1);
    const QRectF region = Geo::sanitizedRegion(assignment->rect());
    return Geo::regionRectInView(region, pictureRect());
}

QRectF EditMediaPicturePane_Picture_ImageView::rectForSector(int sector, MediaRelationAssignmentPicture* assignment) const
{
    return Geo::handleRect(sector, rectForMediaRelatationAssignment(assignment));
}

// The view is at least as large as the viewport and grows with the scaled picture. With a viewport
// of 400 x 300 and an image of 1000 x 200 at scaling 0.5 it becomes 500 x 300. Fractions are
// rounded up so that no edge is cut off.
void EditMediaPicturePane_Picture_ImageView::updateFrameSize()
{
    QSize viewport = m_scrollView ? m_scrollView->viewport()->size() : size();
    QSizeF wanted(viewport);
    if (hasPicture())
        wanted = QSizeF(std::max(double(viewport.width()), double(m_scaling) * m_image.width()),
                        std::max(double(viewport.height()), double(m_scaling) * m_image.height()));
    resize(QSize(int(std::ceil(wanted.width())), int(std::ceil(wanted.height()))));
    update();
}

// In fit mode the scaling follows the viewport, so it is updated first and the frame size is then
// computed from the new value.
void EditMediaPicturePane_Picture_ImageView::scrollViewChanged()
{
    if (m_scaleToFit)
        scaleToFit();
    updateFrameSize();
}

void EditMediaPicturePane_Picture_ImageView::scaleToFit()
{
    // Zero-size pictures would divide by zero: they keep their scaling.
    if (!hasPicture() || !m_scrollView)
        return;
    const QSize viewport = m_scrollView->viewport()->size();
    // The factor 0.95 leaves a margin around the picture. A viewport of 400 x 300 and an image of
    // 1000 x 500 give 0.38 and 0.57; the smaller one wins, so that both sides fit.
    const float byWidth = float(double(viewport.width()) / m_image.width()) * 0.95f;
    const float byHeight = float(double(viewport.height()) / m_image.height()) * 0.95f;
    const float s = std::min(byWidth, byHeight);
    // A viewport without width or height gives 0 and leaves the scaling alone. An unchanged value
    // is skipped as well, but fit mode is still switched on below.
    if (s > 0 && s != m_scaling) {
        m_scaleToFit = false;
        setScaling(s);
    }
    // setScaling switches fit mode off, so it can be set only after that call. From here on, a
    // resize of the viewport fits the picture again.
    m_scaleToFit = true;
}

void EditMediaPicturePane_Picture_ImageView::setScaling(float s)
{
    // Written as !(s > 0) so that NaN is refused along with zero and negative values.
    if (!hasPicture() || !(s > 0) || !std::isfinite(s))
        return;
    const float old = m_scaling;
    // A scaling set directly ends fit mode. This has to precede scrollViewChanged, which would
    // otherwise compute the fit again and overwrite s.
    m_scaleToFit = false;
    m_scaling = s;
    // Resizes the view before the scroll bars are moved, since their ranges depend on its size.
    scrollViewChanged();
    update();
    // Keep the centre of the visible part in place (not from a scaling of 0).
    if (!m_scrollView || old == 0)
        return;
    const double ratio = double(s) / double(old);
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    QScrollBar* v = m_scrollView->verticalScrollBar();
    const double bw = m_scrollView->viewport()->width(), bh = m_scrollView->viewport()->height();
    // The centre is the scroll value plus half the viewport; it is scaled and the half taken off
    // again. With value 100, width 400 and ratio 2 this gives (100 + 200) * 2 - 200 = 400.
    // QScrollBar clamps results outside its range.
    h->setValue(int(std::lround((h->value() + bw / 2) * ratio - bw / 2)));
    v->setValue(int(std::lround((v->value() + bh / 2) * ratio - bh / 2)));
}

// Holds one entry per live observed relation, in registration order. An entry is null when the
// relation has no live region, which is why the drawing loop tests for it.
QList<MediaRelationAssignmentPicture*> EditMediaPicturePane_Picture_ImageView::visibleAssignments() const
{
    QList<MediaRelationAssignmentPicture*> result;
    for (MediaRelation* relation : mediaRelationsRegisteredForObserving())
        result.append(assignmentOf(relation));
    return result;
}

// Repaints just the surroundings of one region. The area is flipped to Qt coordinates, rounded
// outwards to whole pixels and widened by 2 for smoothed edges.
void EditMediaPicturePane_Picture_ImageView::redrawRegion(MediaRelationAssignmentPicture* assignment)
{
    const QRectF r = rectForMediaRelatationAssignment(assignment);
    if (r.width() > 0)
        update(toQt(Geo::redrawArea(r)).toAlignedRect().adjusted(-2, -2, 2, 2));
}

// Selects the region under p, which is in y-up view coordinates, and records how the drag is to
// proceed: the sector that was hit and the offset of the pointer from its reference point.
void EditMediaPicturePane_Picture_ImageView::mouseDownAt(const QPointF& p)
{
    if (!hasPicture())
        return;
    // update() merely queues the repaint, so the old region is drawn after the selection has
    // changed and loses its handles.
    if (MediaRelationAssignmentPicture* old = selectedAssignment())
        redrawRegion(old);
    const QList<MediaRelationAssignmentPicture*> regions = visibleAssignments();
    // Runs parallel to regions: the index returned by the hit test is used for both lists.
    QList<QRectF> rects;
    for (MediaRelationAssignmentPicture* region : regions)
        rects.append(rectForMediaRelatationAssignment(region));
    const int hit = Geo::hitRegion(rects, p);
    // A click beside the regions clears the selection, so a drag that follows changes nothing.
    if (hit < 0) {
        m_selectedAssignmentID = ManagedObjectID();
        return;
    }
    MediaRelationAssignmentPicture* region = regions.at(hit);
    const QRectF r = rects.at(hit);
    const QRectF picture = pictureRect();
    m_selectedAssignmentID = region->objectID();
    redrawRegion(region);
    // The offset is a fraction of the picture, like the regions themselves. With a picture 400
    // wide and a region starting at 100, a click at 140 stores (140 - 100) / 400 = 0.1.
    m_clickDelta = QPointF((p.x() - r.x()) / picture.width(), (p.y() - r.y()) / picture.height());
    m_clickedSector = Geo::hitSector(r, p);
    // When a handle was hit, the offset is measured from the handle's centre instead, so the edge
    // does not jump to the pointer as the drag begins.
    if (m_clickedSector != Geo::SectorMove) {
        const QPointF centre = Geo::handleRect(m_clickedSector, r).center();
        m_clickDelta = QPointF((p.x() - centre.x()) / picture.width(), (p.y() - centre.y()) / picture.height());
    }
}

// Turns the pointer position into a picture fraction less the stored offset. With the picture at x
// 0 and 400 wide and an offset of 0.1, dragging to 180 gives 0.45 - 0.1 = 0.35.
void EditMediaPicturePane_Picture_ImageView::mouseDraggedTo(const QPointF& p)
{
    MediaRelationAssignmentPicture* region = selectedAssignment();
    if (!region || !hasPicture())
        return;
    // Called before and after the change, so that both the area the region leaves and the one it
    // enters are repainted.
    redrawRegion(region);
    const QRectF picture = pictureRect();
    const double px = (p.x() - picture.x()) / picture.width() - m_clickDelta.x();
    const double py = (p.y() - picture.y()) / picture.height() - m_clickDelta.y();
    QRectF current = Geo::sanitizedRegion(region->rect());
    // isNull holds when width and height are both 0. Such a region starts from a centred one, a
    // fifth of the picture in each direction, running from 0.4 to 0.6.
    if (current.isNull())
        current = QRectF(0.4, 0.4, 0.2, 0.2);
    // Writes to the record at each mouse move, so its observers see the intermediate rectangles
    // too.
    region->setRect(Geo::draggedRegion(current, m_clickedSector, px, py));
    redrawRegion(region);
}

// Removes the region by way of its relation's flag instead of deleting the object here. The
// selection is cleared even when nothing was selected or no relation was found.
void EditMediaPicturePane_Picture_ImageView::deleteSelectedRegion()
{
    if (MediaRelationAssignmentPicture* region = selectedAssignment())
        if (MediaRelation* relation = region->mediaRelation())
            relation->setHasMediaRelationAssignment(false);
    m_selectedAssignmentID = ManagedObjectID();
    update();
}

void EditMediaPicturePane_Picture_ImageView::mousePressEvent(QMouseEvent* event)
{
    // Takes the focus for any button, so that Delete works right after a click.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        mouseDownAt(toYUp(event->position()));
}

void EditMediaPicturePane_Picture_ImageView::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no single button, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        mouseDraggedTo(toYUp(event->position()));
}

void EditMediaPicturePane_Picture_ImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelectedRegion();
        // Returns without the base class, which would pass the key on to the parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

bool EditMediaPicturePane_Picture_ImageView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scrollView && watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        scrollViewChanged();
    // The base class does not consume the event, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void EditMediaPicturePane_Picture_ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!hasPicture()) {
        // Missing or unreadable file: say so instead of drawing nothing.
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text("_EditMediaPicturePane_PictureMissing"));
        return;
    }
    const QRectF p = pictureRect();
    const QRectF target = toQt(p);
    // The shadow is drawn only where the view is larger than the picture in some direction;
    // otherwise there is no room for it.
    if (width() > p.width() || height() > p.height()) {
        // A soft shadow to the lower right (blur 7, offset 3).
        for (int i = 7; i >= 1; --i) {
            // Seven rounded rectangles shrink towards the picture, each with alpha int(13.66) =
            // 13. They overlap, so the shadow is darkest near the picture and fades outwards.
            QPainterPath path;
            path.addRoundedRect(target.translated(3, 3).adjusted(-i, -i, i, i), i, i);
            painter.fillPath(path, QColor(0, 0, 0, int(0.75 * 255 / 7.0 / 2)));
        }
    }
    painter.drawImage(target, m_image);
    drawMediaRelationAssignments(painter);
}

void EditMediaPicturePane_Picture_ImageView::drawMediaRelationAssignments(QPainter& painter)
{
    const QRectF picture = toQt(pictureRect());
    MediaRelationAssignmentPicture* selected = selectedAssignment();
    QFont font = this->font();
    font.setPointSizeF(10);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    for (MediaRelationAssignmentPicture* region : visibleAssignments()) {
        if (!region)
            continue;
        const QRectF r = rectForMediaRelatationAssignment(region);
        // Skips the -1 rectangle of a missing region as well as empty ones; the negated form
        // catches NaN too.
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        const QRectF q = toQt(r);
        const bool isSelected = region == selected;
        painter.save();
        // Frames are clipped to the picture with 2 pixels to spare. The restore below lifts the
        // clip, so captions and handles may reach beyond the picture.
        painter.setClipRect(picture.adjusted(-2, -2, 2, 2));
        QPen shadow(QColor(0, 0, 0, 140), 3);
        // Qt measures dashes in pen widths: 4/3 at a width of 3 gives dashes and gaps of 4 pixels.
        shadow.setDashPattern({4.0 / 3.0, 4.0 / 3.0});
        painter.setPen(shadow);
        painter.setBrush(Qt::NoBrush);
        // A dark copy shifted by one pixel lies beneath the frame, so that a white frame shows on
        // bright pictures too.
        painter.drawRoundedRect(q.translated(1, 1), 10, 10);
        QPen pen(isSelected ? palette().color(QPalette::Highlight) : QColor(Qt::white), 3);
        pen.setDashPattern({4.0 / 3.0, 4.0 / 3.0});
        painter.setPen(pen);
        painter.drawRoundedRect(q, 10, 10);
        painter.restore();

        MediaRelation* relation = region->mediaRelation();
        auto* record = relation ? dynamic_cast<BaseObject*>(relation->mediaContainer()) : nullptr;
        const QString caption = record ? record->objectDescription() : QString();
        // Narrow regions get no caption. The padding below takes 8, so a region 33 wide still
        // leaves 25 for text.
        if (!caption.isEmpty() && r.width() > 32) {
            // 8 points above the region's upper edge.
            const QRectF box = toQt(QRectF(r.x(), r.y() + r.height() + 8, r.width(), 14));
            QPainterPath path;
            path.addRoundedRect(box, 5, 5);
            painter.fillPath(path, QColor(0, 0, 0, 128));
            painter.setFont(font);
            painter.setPen(Qt::white);
            const QRectF inner = box.adjusted(4, 0, -4, 0);
            // Shortening in the middle keeps the start and the end of a long caption readable.
            painter.drawText(inner, Qt::AlignCenter, metrics.elidedText(caption, Qt::ElideMiddle, inner.width()));
        }
        if (isSelected)
            for (const QPointF& corner : {q.bottomLeft(), q.topLeft(), q.topRight(), q.bottomRight()})
                MediaEditingUtilities::drawHandleAtPoint(&painter, corner);
    }
}

// ---- Sub-view ----

EditMediaPicturePane_Picture::EditMediaPicturePane_Picture(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditMediaPicturePane_Picture::~EditMediaPicturePane_Picture() = default;

QString EditMediaPicturePane_Picture::subViewDisplayName()
{
    return text("_EditMediaPicturePane_PictureSubViewName");
}

// Answers for the minimum size alone and leaves other keys to the base class.
QVariant EditMediaPicturePane_Picture::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 300));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Looks the medium up in the pane's description at each call, so the result can be null and has to
// be checked.
MediaPicture* EditMediaPicturePane_Picture::mediaObject() const
{
    return EditingSupport::recordOfDescription<MediaPicture>(functionPaneDescription().get(), EditMediaPane::MediaObjectKey);
}

QWidget* EditMediaPicturePane_Picture::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new QScrollArea;
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setBackgroundRole(QPalette::NoRole);
    m_scrollView->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scrollView);
    // The scroll area has to exist by now: the view installs itself in it and reads its viewport
    // in the constructor.
    m_imageView = new EditMediaPicturePane_Picture_ImageView(mediaObject(), m_scrollView);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    // The viewport may not have its final size yet. With a picture present this call leaves fit
    // mode on, so later resizes correct the scaling.
    m_imageView->scaleToFit();
    // The image view is both the first and the last key view because it is the one control here
    // that takes the focus.
    setFirstKeyView(m_imageView);
    setLastKeyView(m_imageView);
    return content;
}

void EditMediaPicturePane_Picture::populateBottomButtonBar()
{
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    m_magnifyPlusButton = EditingSupport::addBarButton(bar, QStringLiteral("MagnifyPlus.png"),
                                                       QStringLiteral("_EditMediaPicturePane_MagnifyPlusTooltip"),
                                                       [this] { magnifyPlus(); }, false);
    m_magnifyMinusButton = EditingSupport::addBarButton(bar, QStringLiteral("MagnifyMinus.png"),
                                                        QStringLiteral("_EditMediaPicturePane_MagnifyMinusTooltip"),
                                                        [this] { magnifyMinus(); }, false);
    bar->addEmtpySpace(20, false);
    m_magnifyFitButton = EditingSupport::addBarButton(bar, QStringLiteral("MagnifyFit.png"),
                                                      QStringLiteral("_EditMediaPicturePane_MagnifyFitTooltip"),
                                                      [this] { scaleToFit(); }, false);
    m_editPictureButton = EditingSupport::addBarButton(bar, QStringLiteral("EditGraphicsButton.png"),
                                                       QStringLiteral("_EditMediaPicturePane_EditPictureTooltip"),
                                                       [this] { editPicture(); }, true);
    m_saveAsFileButton = EditingSupport::addBarButton(bar, QStringLiteral("SaveToHardDiskButton.png"),
                                                      QStringLiteral("_EditMediaPicturePane_saveAsFileTooltip"),
                                                      [this] { saveAsFile(); }, true);
    m_openInPreviewButton = EditingSupport::addBarButton(bar, QStringLiteral("OpenInPreview.png"),
                                                         QStringLiteral("_EditMediaPicturePane_OpenInPreviewTooltip"),
                                                         [this] { openInPreview(); }, true);
    // Evaluated while the bar is being filled, so the content view has to be built before. Without
    // a view or a picture the six buttons are disabled.
    const bool usable = m_imageView && m_imageView->hasPicture();
    for (ButtonBarButton* b : {m_magnifyPlusButton.data(), m_magnifyMinusButton.data(), m_magnifyFitButton.data(),
                               m_editPictureButton.data(), m_saveAsFileButton.data(), m_openInPreviewButton.data()})
        if (b)
            b->setEnabled(usable);
}

// Doubles the scaling and thereby leaves fit mode. magnifyMinus halves it, so one click on each
// restores the former scaling.
void EditMediaPicturePane_Picture::magnifyPlus()
{
    if (m_imageView)
        m_imageView->setScaling(m_imageView->scaling() * 2.0f);
}

void EditMediaPicturePane_Picture::magnifyMinus()
{
    if (m_imageView)
        m_imageView->setScaling(m_imageView->scaling() * 0.5f);
}

void EditMediaPicturePane_Picture::scaleToFit()
{
    if (m_imageView)
        m_imageView->scaleToFit();
}

// Returns an empty array for a null image or a failed encoding and drops what was written up to
// then. Callers treat an empty result as failure.
QByteArray EditMediaPicturePane_Picture::pngData(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

void EditMediaPicturePane_Picture::saveAsFile()
{
    if (!m_imageView || !m_imageView->hasPicture())
        return;
    MediaPanels::Request request;
    request.save = true;
    request.fileTypes = {QStringLiteral("png")};
    request.title = text("_EditMediaPicturePane_saveAsFileTooltip");
    // The answer may come after this sub-view has closed, so the callback holds it weakly and does
    // nothing once it is gone.
    QPointer<EditMediaPicturePane_Picture> self(this);
    MediaPanels::run(contentView() ? contentView()->window() : nullptr, request, [self](const MediaPanels::Answer& answer) {
        if (self && !answer.paths.isEmpty())
            self->saveAsFileDidEnd(answer.returnCode, answer.paths.first());
    });
}

// Goes on only for return code 1, and returns true only when the file has been written. The image
// view may have gone since the panel opened, so it is tested again.
bool EditMediaPicturePane_Picture::saveAsFileDidEnd(int returnCode, const QString& path)
{
    if (returnCode != 1 || !m_imageView)
        return false;
    const QByteArray png = pngData(m_imageView->image());
    // A link under the chosen name is replaced, never written through.
    const std::optional<Error> error = png.isEmpty() ? std::nullopt : AtomicFileWriter::writeFile(path, png);
    // A failed encoding produces no Error, so it is tested separately. The message then shows the
    // path in place of an error description.
    const bool written = !png.isEmpty() && !error;
    if (!written)
        EditingSupport::inform(contentView() ? contentView()->window() : nullptr, text("_EditMediaPicturePane_SaveFailedMessage"),
                               error ? error->localizedDescription() : path);
    return written;
}

// Hands a temporary PNG to the desktop's default application. Changes made there are not read back
// into the record by this method.
void EditMediaPicturePane_Picture::openInPreview()
{
    if (!m_imageView || !m_imageView->hasPicture())
        return;
    const QByteArray png = pngData(m_imageView->image());
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    const QString path = documents && !png.isEmpty() ? documents->createTemporaryFileForData(png, QStringLiteral("png")) : QString();
    // An empty path covers a missing document controller, a failed encoding and a temporary file
    // that was not created; the user gets the same message for these.
    if (path.isEmpty()) {
        EditingSupport::inform(contentView() ? contentView()->window() : nullptr, text("_EditMediaPicturePane_OpenFailedMessage"), {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void EditMediaPicturePane_Picture::editPicture()
{
    if (!m_imageView || !m_imageView->hasPicture())
        return;
    auto* sheet = new EditPictureSheet(m_imageView->image());
    QPointer<EditMediaPicturePane_Picture> self(this);
    // The sheet reports the altered picture through this callback, possibly after the sub-view has
    // closed, hence the weak pointer.
    sheet->setDelegate([self](const QImage& picture) {
        if (self)
            self->pictureSheetDidAlterPicture(picture);
    });
    // A sheet that did not open is deleted here; once it is open, this method no longer manages
    // it.
    if (!sheet->openAsSheetModalForWindow(contentView() ? contentView()->window() : nullptr))
        delete sheet;
}

// Stores the edited picture as PNG. The medium is looked up again because it may have been deleted
// while the sheet was open, and a failed encoding leaves the old data in place. The view is not
// told directly: it observes "pictureData" and reloads the image from there.
void EditMediaPicturePane_Picture::pictureSheetDidAlterPicture(const QImage& picture)
{
    MediaPicture* media = mediaObject();
    const QByteArray png = pngData(picture);
    if (!media || png.isEmpty())
        return;
    // Regions keep their fractions of the new picture.
    media->setPictureData(png);
}
