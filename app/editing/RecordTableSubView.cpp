/*
 * Shows the records that belong to one owner in an editable table, with buttons and a context menu
 * to add, remove and open them. The Keys given at construction name the entity, owner, settings
 * and texts, while subclasses supply the columns and create, delete and describe records. Building
 * the view fetches the owner's records and then keeps them current; the actions work on the live
 * records of the controller's selection, in table order. An open cell editor is committed before a
 * save and before the view is removed. The place chooser is a floating widget that calls back into
 * this object, so it is closed when the view goes.
 */
#include "editing/RecordTableSubView.h"

#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"
#include "editing/RecordMenus.h"
#include "editing/RecordTableEditing.h"
#include "editing/SharedSubView_Label.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"

#include "model/BaseObject.h"
#include "model/Event.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

RecordTableSubView::RecordTableSubView(FunctionPaneContainerView* containerView, Keys keys)
    : SharedRecordSubView(containerView), m_keys(std::move(keys))
{
}

// The chooser's commit action captures this, so the chooser must not stay open after the sub-view
// is destroyed.
RecordTableSubView::~RecordTableSubView()
{
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
}

ManagedObject* RecordTableSubView::owner() const
{
    return EditingSupport::recordOfDescription(functionPaneDescription().get(), m_keys.ownerAttribute);
}

QWidget* RecordTableSubView::buildContentViewInCode()
{
    m_arrayController = new EditableArrayController(this);
    // No double-click handler is passed here; the one set further down also checks the current
    // row.
    m_tableView = makeTable(m_arrayController, [this] { removeRecord(); }, {});
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_tableView->setEmptyListInformativeString(EditingSupport::appString(m_keys.emptyListKey));
    m_tableView->setEmptyListInformativeStringFontSize(10);
    setUpColumns(m_arrayController, m_tableView);
    m_arrayController->setKeyForSavingUserDefaults(m_keys.sortSettingKey);
    // The default order applies just when no sort descriptors are present after the settings key
    // is set, so an existing order is not replaced.
    if (m_arrayController->sortDescriptors().isEmpty() && !m_keys.defaultSortKey.isEmpty())
        m_arrayController->setSortDescriptors({SortDescriptor(m_keys.defaultSortKey, true)});
    // A double click on a row (or Return) opens it, once; below the rows nothing opens.
    m_tableView->setDoubleAction([this] {
        const QModelIndex current = m_tableView->currentIndex();
        editRecord(current.isValid() ? current.row() : -1);
    });
    connect(m_arrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this, &RecordTableSubView::updateButtons);
    // Without an owner nothing is fetched and no observer is added; the table shows its empty
    // text. The context has to be set before keepCurrent, which reads it from the controller to
    // register its observers.
    if (ManagedObject* o = owner()) {
        m_arrayController->setManagedObjectContext(managedObjectContext());
        m_arrayController->setEntityName(m_keys.entityName);
        // arg() fills in the key name and leaves %@ for the predicate: an ownerKey of "person"
        // gives "person == %@", with the owner bound as the value.
        m_arrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("%1 == %@").arg(m_keys.ownerKey), {o->variant()}));
        m_arrayController->fetch();
        keepCurrent(m_arrayController);
        // A save commits the cell being edited first.
        m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::WillSaveNotification, managedObjectContext(), [this](const Notification&) { commitEditing(); }));
    }
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_tableView->resizeColumnsToContents();
    // Sized by their titles alone while there are no rows yet, the typed columns (kind, date, place)
    // would show nothing but an ellipsis once the first record is added; the last of them takes the
    // room the mark columns do not need.
    const int typedColumnWidth = m_tableView->fontMetrics().averageCharWidth() * 18;
    const QSet<int>& typed = m_arrayController->editableColumns();
    // With an average character 7 pixels wide the minimum is 126: a column of 60 grows to 126, one
    // of 200 stays.
    for (int column : typed)
        m_tableView->setColumnWidth(column, std::max(m_tableView->columnWidth(column), typedColumnWidth));
    // The typed column with the highest index takes the spare width; without typed columns the
    // last section does.
    if (typed.isEmpty())
        m_tableView->horizontalHeader()->setStretchLastSection(true);
    else
        m_tableView->horizontalHeader()->setSectionResizeMode(*std::max_element(typed.begin(), typed.end()), QHeaderView::Stretch);
    // Comes after the default widths, so that a stored layout overrides them.
    autosaveTableColumns(m_tableView, m_arrayController, m_keys.tableSettingKey);
    // Sized to fit before the table had a height, the columns saw no rows, and a stored layout may be
    // narrower than what the rows hold now: widen the typed ones (but the stretching last) to their
    // texts, within reason. Never narrower than the user made them.
    if (!typed.isEmpty()) {
        const int last = *std::max_element(typed.begin(), typed.end());
        const int widest = m_tableView->fontMetrics().averageCharWidth() * 36;
        // Measures at most the first 200 rows, which bounds the cost of opening a long list.
        const int rows = std::min(m_arrayController->rowCount(), 200);
        for (int column : typed) {
            if (column == last)
                continue;
            int width = m_tableView->columnWidth(column);
            for (int row = 0; row < rows; ++row) {
                const QString text = m_arrayController->index(row, column).data().toString();
                // At 7 pixels per character the cap is 252: a text of 180 asks for 212 with its
                // margin, one of 400 is held to 252, and a column already 300 wide stays at 300.
                width = std::max(width, std::min(widest, m_tableView->fontMetrics().horizontalAdvance(text) + 32));
            }
            // The table is not visible yet, so the resize handler from autosaveTableColumns does
            // not store these widths.
            m_tableView->setColumnWidth(column, width);
        }
    }
    countRowsForTitle(m_arrayController);
    setFirstKeyView(m_tableView);
    return m_tableView;
}

void RecordTableSubView::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"), m_keys.addToolTipKey, [this] { addRecord(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"), m_keys.removeToolTipKey,
                                                  [this] { removeRecord(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"), m_keys.editToolTipKey,
                                                [this] { editRecord(); }, true);
    // Sets the initial state of the two buttons just created. The add button is not kept, as it
    // does not depend on the selection.
    updateButtons();
}

// The null checks allow a call while the table or the buttons do not exist yet.
void RecordTableSubView::updateButtons()
{
    const bool selection = m_arrayController && m_arrayController->canRemove();
    if (m_removeButton)
        m_removeButton->setEnabled(selection);
    if (m_editButton)
        m_editButton->setEnabled(selection);
}

QList<ManagedObject*> RecordTableSubView::selectedRecords() const
{
    QList<ManagedObject*> records;
    if (!m_arrayController)
        return records;
    QList<int> rows = m_arrayController->selectionIndexes();
    // Table order matters to the callers: first() is the topmost selected record, and removal of
    // several runs from the end.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        if (ManagedObject* o = ManagedObject::fromVariant(m_arrayController->objectAtRow(row)); EditingSupport::isLiveRecord(o))
            records.append(o);
    return records;
}

std::unique_ptr<QMenu> RecordTableSubView::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(m_keys.addMenuKey), this, [this] { addRecord(); });
    if (selected.isEmpty())
        return menu;
    menu->addSeparator();
    menu->addAction(EditingSupport::appString(m_keys.removeMenuKey), this, [this] { removeRecord(); });
    menu->addAction(EditingSupport::appString(m_keys.editMenuKey), this, [this] { editRecord(); });
    menu->addSeparator();
    // Records that are not BaseObjects are left out of the label menu, though they can still be
    // selected and removed.
    QList<BaseObject*> records;
    for (const QVariant& v : selected)
        if (auto* b = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(v)))
            records.append(b);
    // An empty function leaves the entry for editing labels out of the submenu.
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(
        managedObjectContext(), records, m_keys.editLabelsInMenu ? std::function<void()>([this] { editLabels(); }) : std::function<void()>());
    labels->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
    QMenu* submenu = labels.release();
    // QMenu::addMenu does not take ownership, so the released submenu is given the menu as its
    // parent. Passing the window flags keeps it a pop-up; setParent without them would reset them.
    submenu->setParent(menu.get(), submenu->windowFlags());
    menu->addMenu(submenu);
    return menu;
}

void RecordTableSubView::editLabels()
{
    SharedSubView_Label::openEditLabels(this);
}

// Pending changes are processed first so that the controller can learn of the new record by
// itself; it fetches here just when the row is still absent. The selection has to follow, because
// editRecord opens what is selected.
void RecordTableSubView::selectAfterInsert(ManagedObject* record)
{
    if (!record)
        return;
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    if (m_arrayController->rowOfObject(record->variant()) < 0)
        m_arrayController->fetch();
    m_arrayController->setSelectedObjects({record->variant()});
    if (EditingSupport::editInsertedObjects())
        editRecord();
}

void RecordTableSubView::addRecord()
{
    // createRecord is not called without an owner. It may return null, in which case
    // selectAfterInsert does nothing.
    if (!owner())
        return;
    if (m_keys.deselectBeforeAdd)
        m_arrayController->setSelectedObjects({});
    selectAfterInsert(createRecord());
}

void RecordTableSubView::removeRecord()
{
    const QList<ManagedObject*> selected = selectedRecords();
    if (selected.isEmpty())
        return;
    ManagedObject* record = selected.first();
    // The topmost selected record alone decides whether a question is asked, and the question
    // names that one. An empty record goes without a question.
    if (!isRecordEmpty(record) && EditingSupport::showRemoveItemsWarning()) {
        const int answer = EditingSupport::ask(contentView(), QMessageBox::Warning, removeMessage(record), removeInformative(),
                                               {EditingSupport::commonString(QStringLiteral("_Common_OKButton")),
                                                EditingSupport::commonString(QStringLiteral("_Common_CancelButton"))});
        // The record the question named, if it still exists.
        if (answer != 1000 || !EditingSupport::isLiveRecord(record))
            return;
    }
    if (!m_keys.removeAllSelected) {
        deleteRecord(record);
        return;
    }
    // Each record is checked again just before its turn, since deleting one may have taken another
    // with it.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        if (EditingSupport::isLiveRecord(*it))
            deleteRecord(*it);
}

// Just the value -1 stops here; other values do not choose a record, the selection does. With
// three rows selected nothing opens if editOnlyWithOneSelected is set, otherwise the topmost one
// opens.
void RecordTableSubView::editRecord(int fromTableRow)
{
    if (fromTableRow == -1)
        return;
    const QList<ManagedObject*> selected = selectedRecords();
    if (selected.isEmpty() || (m_keys.editOnlyWithOneSelected && selected.size() != 1))
        return;
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), selected.first(), navigationList());
}

// Closes a chooser still open from an earlier click before replacing it. The new one starts at the
// place of the first selected event that has one, or at none.
void RecordTableSubView::searchPlaceButtonClicked()
{
    if (!managedObjectContext())
        return;
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    Place* preselected = nullptr;
    for (ManagedObject* o : selectedRecords())
        if (auto* e = dynamic_cast<Event*>(o); e && e->assignedPlace()) {
            preselected = e->assignedPlace();
            break;
        }
    m_placeSelectionWidget = std::make_shared<PlaceSelectionWidget>(managedObjectContext());
    m_placeSelectionWidget->setCommitTarget(this);
    m_placeSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { placeWidgetDidCommit(); });
    m_placeSelectionWidget->showAtCursorPosition();
    m_placeSelectionWidget->setSelectedPlace(preselected);
}

void RecordTableSubView::placeWidgetDidCommit()
{
    Place* place = m_placeSelectionWidget ? m_placeSelectionWidget->selectedPlace() : nullptr;
    if (!place || !EditingSupport::isLiveRecord(place))
        return;
    // The selection is read at commit time, so events selected while the chooser was open are the
    // ones changed. The list is taken once, and a refetch during the loop does not alter it.
    for (ManagedObject* o : selectedRecords())
        if (auto* e = dynamic_cast<Event*>(o)) {
            Place* previous = e->assignedPlace();
            e->setAssignedPlace(place);
            // A place left without events goes with the change (undo brings it back).
            if (previous && previous != place)
                previous->removeIfEmpty();
        }
}

// Can be called at any time: without a table, a selection model or a current cell it does nothing.
void RecordTableSubView::commitEditing()
{
    if (!m_tableView || !m_tableView->selectionModel())
        return;
    // Moving the current cell away commits an open cell editor; the selection stays.
    QItemSelectionModel* selection = m_tableView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid())
        return;
    // NoUpdate leaves the selected rows alone, and the second call puts the current cell back, so
    // that Return still acts on the same row.
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

// The edit is committed while the table and observers are still in place; the base class drops the
// observer tokens afterwards.
void RecordTableSubView::subViewWillBeRemoved()
{
    commitEditing();
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
