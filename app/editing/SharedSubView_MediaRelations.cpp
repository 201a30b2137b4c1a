/*
 * Lists the MediaRelation objects of one media in a table and lets the user link the media to
 * another record, unlink it, or open a linked record. The array controller holds the rows and the
 * selection; its selection signal enables the buttons, and the remove and edit actions read that
 * same selection. Adding, and removing the last link, each open a floating widget and return at
 * once, and the work is finished later in a commit action. The document may have changed by then,
 * so those second halves look up the media, relation and record again instead of relying on what
 * the first half saw.
 */
#include "editing/SharedSubView_MediaRelations.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"

#include "panes/AlertBoxWidget.h"
#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/ObjectSelectionWidget.h"
#include "panes/PathPaneContainerController.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/BaseMedia.h"
#include "model/MediaContainer.h"
#include "model/MediaRelation.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QPixmap>

namespace {

// An object of another class becomes null through the dynamic_cast and a null stays null, so
// callers have a single test to make.
MediaRelation* relationOf(const QVariant& v)
{
    return dynamic_cast<MediaRelation*>(ManagedObject::fromVariant(v));
}

// Index of the assignment column in the list given to setColumns: icon 0, description 1,
// assignment 2. Hiding the column and asking whether it is shown both go by this number, so it has
// to follow a change in the column order.
const int kAssignmentColumn = 2;

} // namespace

SharedSubView_MediaRelations::SharedSubView_MediaRelations(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

// The commit actions of both widgets capture this, so a widget still on screen is closed before
// the object it would call is gone. This also covers a destruction that subViewWillBeRemoved() did
// not precede.
SharedSubView_MediaRelations::~SharedSubView_MediaRelations()
{
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
    if (m_removeAlertBoxWidget)
        m_removeAlertBoxWidget->close();
}

QString SharedSubView_MediaRelations::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelationsSubViewName"));
}

QVariant SharedSubView_MediaRelations::defaultValueForKeyOfClass(const QString& key)
{
    // Just the minimum size is answered here; other keys fall through to the base class.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 200));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

BaseMedia* SharedSubView_MediaRelations::media() const
{
    // The host is asked on each call and nothing is cached, so a media that was deleted or is no
    // longer the host's is noticed at once. Null stands for no host, no media and a media that is
    // no longer live alike; the actions then do nothing.
    auto* h = host<MediaRelationsSubViewHost>();
    BaseMedia* m = h ? h->objectForMediaRelations() : nullptr;
    return EditingSupport::isLiveRecord(m) ? m : nullptr;
}

bool SharedSubView_MediaRelations::showsAssignmentColumn() const
{
    // Before the table is built, and after it is destroyed, the QPointer is null and the answer is
    // false.
    return m_tableView && !m_tableView->isColumnHidden(kAssignmentColumn);
}

QWidget* SharedSubView_MediaRelations::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    // The columns are set before the table is made on the controller, and the fetch comes after
    // the selection signal is connected, so a selection change during the fetch already reaches
    // updateButtons().
    m_relationsArrayController = new PreferenceSavingArrayController(this);
    m_relationsArrayController->setColumns(
        {Column{QStringLiteral("icon"), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    // The icon and the description come from BaseObject, while the relation hands
                    // out a MediaContainer, hence the cast. A relation without a container gives a
                    // blank cell.
                    auto* container = r ? dynamic_cast<BaseObject*>(r->mediaContainer()) : nullptr;
                    if (!container || role != Qt::DecorationRole)
                        return {};
                    // The aspect ratio is kept, so 16 is the longer side: a 64 by 32 icon is drawn
                    // 16 by 8.
                    return QPixmap::fromImage(container->objectIcon().scaled(16, 16, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("mediaContainer.objectDescription"),
                EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelations_RecordColumn")),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    auto* container = r ? dynamic_cast<BaseObject*>(r->mediaContainer()) : nullptr;
                    // The tooltip repeats the cell's text, which lets a description be read in
                    // full when the column is too narrow for it.
                    if (!container || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                        return {};
                    return container->objectDescription();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         Column{QStringLiteral("assignment"), QString(),
                [](const QVariant& object, int role) -> QVariant {
                    MediaRelation* r = relationOf(object);
                    if (!r || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = r->hasMediaRelationAssignmentIcon();
                    // A null image is passed on as an invalid QVariant, which a view takes as no
                    // decoration at all, rather than as an empty pixmap.
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false}});
    m_relationsArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    m_tableView = makeTable(m_relationsArrayController, {}, {});
    m_tableView->setObjectName(QStringLiteral("tableView"));
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The index serves just as a test. It is not handed on, because edit() takes the first
        // selected object.
        if (index.isValid())
            edit();
    });
    // The icon column gets 24 pixels for its 16 pixel icon, and the description column stretches
    // over the width that is left.
    m_tableView->horizontalHeader()->resizeSection(0, 24);
    m_tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    auto* h = host<MediaRelationsSubViewHost>();
    // The column is hidden rather than left out, so the column numbers are the same for every
    // host. Without a host it is hidden too.
    if (!h || !h->canUseMediaRelationAssignments())
        m_tableView->setColumnHidden(kAssignmentColumn, true);
    connect(m_relationsArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SharedSubView_MediaRelations::updateButtons);
    // Without a live media the controller gets no context, entity or predicate and nothing is
    // fetched. The predicate is bound to the media of this moment, whereas media() asks the host
    // again on later calls.
    if (BaseMedia* m = media()) {
        m_relationsArrayController->setManagedObjectContext(managedObjectContext());
        m_relationsArrayController->setEntityName(QStringLiteral("MediaRelation"));
        m_relationsArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("baseMedia == %@"), {m->variant()}));
        m_relationsArrayController->fetch();
        keepCurrent(m_relationsArrayController);
    }
    countRowsForTitle(m_relationsArrayController);
    setFirstKeyView(m_tableView);
    return m_tableView;
}

void SharedSubView_MediaRelations::populateBottomButtonBar()
{
    ButtonBar* bar = bottomButtonBar();
    m_addButton = EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"),
                                               QStringLiteral("_SharedSubViews_MediaRelations_AddButtonToolTip"),
                                               [this] { add(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_SharedSubViews_MediaRelations_RemoveButtonToolTip"),
                                                  [this] { remove(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"),
                                                QStringLiteral("_SharedSubViews_MediaRelations_EditButtonToolTip"),
                                                [this] { edit(); }, true);
    SharedRecordSubView::populateBottomButtonBar();
    // Has to follow the creation of the buttons, since updateButtons() skips those that do not
    // exist yet. It gives them their first state without waiting for a selection change.
    updateButtons();
}

// Runs on each selection change and once after the bar is filled. The content view and the bar may
// be built in either order, so the controller and both buttons are tested for null; without a
// controller the buttons are disabled.
void SharedSubView_MediaRelations::updateButtons()
{
    const bool selection = m_relationsArrayController && m_relationsArrayController->canRemove();
    if (m_removeButton)
        m_removeButton->setEnabled(selection);
    if (m_editButton)
        m_editButton->setEnabled(selection);
}

void SharedSubView_MediaRelations::add()
{
    if (!media() || !managedObjectContext())
        return;
    // The widget is made on the first use and then shown again on later ones, so its entity
    // settings and commit action are set up once.
    if (!m_objectSelectionWidget) {
        m_objectSelectionWidget = std::make_shared<ObjectSelectionWidget>(managedObjectContext());
        m_objectSelectionWidget->setEntityNameToFetch(QStringLiteral("MediaContainer"));
        // These four entities are taken out of the MediaContainer choice, so a picture, audio,
        // video or URL media is not offered as a record to link to.
        m_objectSelectionWidget->setEntityNamesToExclude({QStringLiteral("MediaPicture"), QStringLiteral("MediaAudio"),
                                                          QStringLiteral("MediaVideo"), QStringLiteral("MediaURL")});
        m_objectSelectionWidget->setCommitTarget(this);
        m_objectSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { addDidCommit(); });
    }
    // The bar may not have been filled, or the button may be gone; the widget then attaches to the
    // content view.
    QWidget* anchor = m_addButton ? static_cast<QWidget*>(m_addButton) : contentView();
    m_objectSelectionWidget->showAttachedToView(anchor, QSizeF(-1, -1), 0);
}

void SharedSubView_MediaRelations::addDidCommit()
{
    // The widget stayed open for a while, so the media is looked up again and the chosen record
    // must still be live. Closing without a choice, or choosing something that is no
    // MediaContainer, changes nothing.
    BaseMedia* m = media();
    auto* container = m_objectSelectionWidget ? dynamic_cast<MediaContainer*>(m_objectSelectionWidget->selectedObject())
                                              : nullptr;
    if (!m || !container || !EditingSupport::isLiveRecord(container))
        return;
    container->addMedia(m);
}

void SharedSubView_MediaRelations::remove()
{
    BaseMedia* m = media();
    const QVariantList selected = m_relationsArrayController->selectedObjects();
    if (!m || selected.isEmpty())
        return;
    // Works on the first selected relation; a relation without a container has nothing to be
    // unlinked from.
    MediaRelation* relation = relationOf(selected.first());
    MediaContainer* container = relation ? relation->mediaContainer() : nullptr;
    if (!relation || !container)
        return;
    // The count includes the link about to go. With 2 links one is left, so the relation is
    // removed without a question and the media stays. With 1 link the media would belong to no
    // record, so the user is asked first.
    if (m->mediaContainerRelations().size() >= 2) {
        container->removeMediaRelation(relation);
        return;
    }
    // A question still open from an earlier call is closed before its pointer is replaced, so
    // there are never two of them on screen.
    if (m_removeAlertBoxWidget)
        m_removeAlertBoxWidget->close();
    m_removeAlertBoxWidget = std::make_shared<AlertBoxWidget>(400);
    m_removeAlertBoxWidget->setAlertTextHeadline(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelations_RemoveLastMediaRelationForMediaHeadline")));
    m_removeAlertBoxWidget->setAlertTextString(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelations_RemoveLastMediaRelationForMediaText")));
    // The tags tell the buttons apart when the alert ends: removeAlertDidEnd() goes on for 1, and
    // cancel has 2.
    m_removeAlertBoxWidget->addButtonWithTitle(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelations_RemoveLastMediaRelationForMediaRemove")), 1);
    m_removeAlertBoxWidget->addButtonWithTitle(
        EditingSupport::appString(QStringLiteral("_SharedSubViews_MediaRelations_RemoveLastMediaRelationForMediaCancel")), 2);
    m_removeAlertBoxWidget->setCommitTarget(this);
    // Nothing is removed yet when remove() returns; the deletion waits for this action.
    m_removeAlertBoxWidget->setCommitAction([this](BaseFloatingWidget*) { removeAlertDidEnd(); });
    QWidget* anchor = m_removeButton ? static_cast<QWidget*>(m_removeButton) : contentView();
    m_removeAlertBoxWidget->showAttachedToView(anchor, QSizeF(-1, -1), 0);
}

void SharedSubView_MediaRelations::removeAlertDidEnd()
{
    // Moving the pointer out empties the member at once, while the local copy keeps the alert
    // alive until this method returns, although the call comes from the alert's own commit action.
    const std::shared_ptr<AlertBoxWidget> alert = std::move(m_removeAlertBoxWidget);
    if (!alert || alert->lastButtonClickedTag() != 1)
        return;
    // The alert does not carry the relation it was opened for, so the selection is read again and
    // the relation checked before anything is deleted.
    const QVariantList selected = m_relationsArrayController->selectedObjects();
    MediaRelation* relation = selected.isEmpty() ? nullptr : relationOf(selected.first());
    MediaContainer* container = relation ? relation->mediaContainer() : nullptr;
    if (!relation || !container || !EditingSupport::isLiveRecord(relation))
        return;
    // Read before the removal, as the relation cannot be asked for its media afterwards. From then
    // on the pointer is only compared with the object of the last pane.
    BaseMedia* removedMedia = relation->baseMedia();
    container->removeMediaRelationAndMediaIfEmpty(relation);
    // The media pane of the deleted media closes; a path ending elsewhere stays as it is.
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!controller || !controller->functionPaneDescriptionContainer())
        return;
    const auto& descriptions = controller->functionPaneDescriptionContainer()->functionPaneDescriptions();
    // The empty test has to come first, because QList::last() needs at least one element.
    if (!descriptions.isEmpty()
        && ManagedObject::fromVariant(descriptions.last()->localFunctionPaneAttributes().value(QStringLiteral("mediaObject")))
               == removedMedia)
        controller->removeLastFunctionPane();
}

void SharedSubView_MediaRelations::edit()
{
    const QVariantList selected = m_relationsArrayController->selectedObjects();
    // Opens the record of the first selected relation, for the edit button and the double click
    // alike. With no selection, or a relation without a record, nothing opens.
    MediaRelation* relation = selected.isEmpty() ? nullptr : relationOf(selected.first());
    if (relation && relation->mediaContainer())
        EditingSupport::appendEditPaneForObject(pathPaneContainerController(), relation->mediaContainer());
}

void SharedSubView_MediaRelations::subViewWillBeRemoved()
{
    // The floating widgets are closed while the views they are attached to still belong to the
    // sub-view, before the base class does its part of the removal.
    if (m_objectSelectionWidget)
        m_objectSelectionWidget->close();
    if (m_removeAlertBoxWidget)
        m_removeAlertBoxWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
