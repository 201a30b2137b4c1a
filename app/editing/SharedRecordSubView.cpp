#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QHeaderView>
#include <QMenu>

SharedRecordSubView::~SharedRecordSubView() = default;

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
    table->setSelectionModel(controller->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSortingEnabled(false);
    table->setArrayControllerForContextualMenuSelection(controller);
    // The menu lives until it closes; the table shows it.
    table->setContextualMenuProvider([this](const QVariantList& selected) -> QMenu* {
        std::unique_ptr<QMenu> menu = menuForSelectedObjects(selected);
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu.release();
    });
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
    QPointer<PreferenceSavingArrayController> guard(controller);
    const auto redraw = [guard] {
        if (!guard)
            return;
        const int rows = guard->rowCount();
        if (rows > 0)
            Q_EMIT guard->dataChanged(guard->index(0, 0), guard->index(rows - 1, guard->columnCount() - 1));
    };
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [redraw](const Notification& n) {
            if (!n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList().isEmpty())
                redraw();
        }));
    // Records not saved yet are not announced as updated when their values change, so an undone or
    // redone value of a new record would stay on screen: undo and redo redraw the rows as well.
    if (UndoManager* undo = context->undoManager())
        for (const QString& name : {UndoManager::DidUndoChangeNotification, UndoManager::DidRedoChangeNotification})
            m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, undo, [redraw](const Notification&) { redraw(); }));
}

void SharedRecordSubView::countRowsForTitle(PreferenceSavingArrayController* controller)
{
    setNumberOfItemsForDisplayName(controller->rowCount());
    connect(controller, &PreferenceSavingArrayController::arrangedObjectsChanged, this,
            [this, controller] { setNumberOfItemsForDisplayName(controller->rowCount()); });
}

void SharedRecordSubView::subViewWillBeRemoved()
{
    m_tokens.clear();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}
