/*
 * Provides the common parts of sub-views that show records in a table. makeTable joins a table to
 * an array controller and routes its menu, delete and double-click actions; keepCurrent redraws
 * rows when records change; countRowsForTitle and autosaveTableColumns maintain the title count
 * and the column layout. A subclass sets the controller's context before keepCurrent and its
 * columns before autosaveTableColumns, since both read them just once. The notification tokens
 * gathered in m_tokens are released when the sub-view is removed.
 */
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include "foundation/UserDefaults.h"

#include <QHeaderView>
#include <QMenu>

SharedRecordSubView::~SharedRecordSubView() = default;

// The default is no menu; the provider in makeTable passes the null on to the table.
std::unique_ptr<QMenu> SharedRecordSubView::menuForSelectedObjects(const QVariantList& selected)
{
    (void)selected;
    return nullptr;
}

AquaSelectionContextualTableView* SharedRecordSubView::makeTable(PreferenceSavingArrayController* controller,
                                                                 std::function<void()> remove,
                                                                 std::function<void()> doubleClick)
{
    auto* table = new AquaSelectionContextualTableView;
    table->setModel(controller);
    // Table and controller share one selection, so selecting rows in either shows in both. It has
    // to follow setModel, which installs a selection model of its own.
    table->setSelectionModel(controller->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSortingEnabled(false);
    table->setArrayControllerForContextualMenuSelection(controller);
    // The menu lives until it closes; the table shows it.
    table->setContextualMenuProvider([this](const QVariantList& selected) -> QMenu* {
        std::unique_ptr<QMenu> menu = menuForSelectedObjects(selected);
        // Ownership leaves the unique_ptr at release(), so the menu has to delete itself when it
        // closes.
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu.release();
    });
    // An empty remove or doubleClick leaves that action unset, and the caller may set one later.
    if (remove)
        table->setDeleteHandler([remove = std::move(remove)] {
            remove();
            return true;
        });
    if (doubleClick)
        table->setDoubleAction(std::move(doubleClick));
    return table;
}

void SharedRecordSubView::keepCurrent(PreferenceSavingArrayController* controller)
{
    controller->setAutomaticallyRefetches(true);
    ManagedObjectContext* context = controller->managedObjectContext();
    if (!context)
        return;
    // The observers hold a guarded pointer, so a notification that comes after the controller is
    // deleted does nothing.
    QPointer<PreferenceSavingArrayController> guard(controller);
    const auto redraw = [guard] {
        if (!guard)
            return;
        const int rows = guard->rowCount();
        // One signal covers the whole table, from the first cell to the last. With no rows the
        // last index would be invalid, so nothing is sent.
        if (rows > 0)
            Q_EMIT guard->dataChanged(guard->index(0, 0), guard->index(rows - 1, guard->columnCount() - 1));
    };
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [redraw](const Notification& n) {
            // Changes that list no updated objects are not redrawn here; added and removed rows
            // are left to the automatic refetch.
            if (!n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList().isEmpty())
                redraw();
        }));
    // Records not saved yet are not announced as updated when their values change, so an undone or
    // redone value of a new record would stay on screen: undo and redo redraw the rows as well.
    if (UndoManager* undo = context->undoManager())
        for (const QString& name : {UndoManager::DidUndoChangeNotification, UndoManager::DidRedoChangeNotification})
            m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, undo, [redraw](const Notification&) { redraw(); }));
}

// Sets the count at once, because the signal reports later changes and not the rows already
// fetched.
void SharedRecordSubView::countRowsForTitle(PreferenceSavingArrayController* controller)
{
    setNumberOfItemsForDisplayName(controller->rowCount());
    connect(controller, &PreferenceSavingArrayController::arrangedObjectsChanged, this,
            [this, controller] { setNumberOfItemsForDisplayName(controller->rowCount()); });
}

void SharedRecordSubView::autosaveTableColumns(QTableView* table, const PreferenceSavingArrayController* controller,
                                               const QString& autosaveName)
{
    if (!table || !controller || autosaveName.isEmpty())
        return;
    // Columns are named by their key path; picture columns have none and go by their place.
    QStringList identifiers;
    for (int i = 0; i < controller->columns().size(); ++i) {
        const QString& keyPath = controller->columns().at(i).keyPath;
        // An empty or repeated key path gets its index instead, to keep the names distinct: the
        // paths "date", "" and "date" become "date", "#1" and "#2".
        identifiers.append(keyPath.isEmpty() || identifiers.contains(keyPath) ? QStringLiteral("#%1").arg(i) : keyPath);
    }
    QHeaderView* header = table->horizontalHeader();
    const QVariantList saved = UserDefaults::standardUserDefaults().arrayForKey(autosaveName);
    int position = 0;
    // Saved entries come in visual order, and each one found is moved to the next position from
    // the left. With columns date, #1, place and a saved order of place, date, place goes to 0 and
    // date to 1, which leaves #1 last.
    for (const QVariant& entry : saved) {
        const QVariantMap column = entry.toMap();
        const int logical = int(identifiers.indexOf(column.value(QStringLiteral("identifier")).toString()));
        // Entries for unknown or hidden columns are skipped without using up a position, so the
        // rest close up.
        if (logical < 0 || logical >= header->count() || header->isSectionHidden(logical))
            continue;
        header->moveSection(header->visualIndex(logical), position);
        const int width = column.value(QStringLiteral("width")).toInt();
        if (width > 0)
            header->resizeSection(logical, width);
        ++position;
    }
    QPointer<QHeaderView> guard(header);
    const auto save = [guard, identifiers, autosaveName] {
        if (!guard)
            return;
        QVariantList columns;
        // Walks the visual order, because the restoring loop takes the order of the list as the
        // order on screen.
        for (int visual = 0; visual < guard->count(); ++visual) {
            const int logical = guard->logicalIndex(visual);
            if (logical < 0 || logical >= identifiers.size() || guard->isSectionHidden(logical))
                continue;
            columns.append(QVariantMap{{QStringLiteral("identifier"), identifiers.at(logical)},
                                       {QStringLiteral("width"), guard->sectionSize(logical)}});
        }
        // Writes the setting just when the layout differs from the stored one, as a drag sends
        // many resize signals.
        if (UserDefaults::standardUserDefaults().arrayForKey(autosaveName) != columns)
            UserDefaults::standardUserDefaults().setObject(columns, autosaveName);
    };
    // Only what the user does is stored: a resize or move made while the table is hidden (building,
    // the layout grid placing it) keeps the stored arrangement.
    connect(header, &QHeaderView::sectionResized, header, [guard, save] {
        if (guard && guard->isVisible())
            save();
    });
    // Connected after the restoring loop, so that its own moves are not saved while the layout is
    // half restored.
    connect(header, &QHeaderView::sectionMoved, header, [save] { save(); });
}

// Tokens go before the base class does its part, so the observers registered here are released
// first. Overrides that still need them do their work before calling this.
void SharedRecordSubView::subViewWillBeRemoved()
{
    m_tokens.clear();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}
