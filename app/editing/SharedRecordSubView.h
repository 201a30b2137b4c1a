#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>

#include <vector>

class AquaSelectionContextualTableView;
class PreferenceSavingArrayController;
class QMenu;
class QTableView;

// Base of the shared sub-views that list records of the pane's record: finds the host pane's answers,
// makes the table over an array controller, and keeps the rows current while the document changes
// (inserts, deletes, undo and redo).
class SharedRecordSubView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;
    ~SharedRecordSubView() override;

    // The hosting pane as the interface T, or null when it does not answer.
    template <class T>
    [[nodiscard]] T* host() const
    {
        return dynamic_cast<T*>(functionPane());
    }

    // The context menu of the selected rows; none in the base.
    [[nodiscard]] virtual std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected);

protected:
    // A table over `controller` with the context menu above and Delete routed to `remove`.
    AquaSelectionContextualTableView* makeTable(PreferenceSavingArrayController* controller,
                                                std::function<void()> remove, std::function<void()> doubleClick);
    // Fetches on inserts and deletes, and redraws the rows when shown objects change.
    void keepCurrent(PreferenceSavingArrayController* controller);
    // Keeps the title's count at the controller's row count.
    void countRowsForTitle(PreferenceSavingArrayController* controller);
    // Keeps the table's column order and widths in the user defaults under `autosaveName`: a stored
    // arrangement is applied now (call it after the columns got their first sizes), every later move
    // or resize is stored.
    static void autosaveTableColumns(QTableView* table, const PreferenceSavingArrayController* controller,
                                     const QString& autosaveName);
    void subViewWillBeRemoved() override;

    std::vector<ObserverToken> m_tokens;
};
