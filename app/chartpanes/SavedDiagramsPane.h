#pragma once

#include "panes/BaseFunctionPaneController.h"

#include "foundation/NotificationCenter.h"

#include <QLabel>
#include <QPointer>
#include <QTableView>


class QMenu;
class QStandardItemModel;


// The saved charts of the database, newest first, with their thumbnails; opens one in the chart
// editor (double click or the edit button) or removes the selected ones.
class SavedDiagramsPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit SavedDiagramsPane(const FunctionPaneDescriptionPtr& description);
    ~SavedDiagramsPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QList<ManagedObject*>& selected);

    void removeChart();
    void editChart();
    // Reads the saved charts again, keeping the selection.
    void reloadSavedCharts();

    [[nodiscard]] QTableView* savedDiagramsTableView() const { return m_tableView.data(); }
    [[nodiscard]] QList<ManagedObject*> savedCharts() const { return m_savedCharts; }
    [[nodiscard]] QList<ManagedObject*> selectedSavedCharts() const;
    void selectSavedCharts(const QList<ManagedObject*>& charts);
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

protected:
    QWidget* buildContentViewInCode() override;

private:
    void updateButtons();

    QPointer<QTableView> m_tableView;
    QPointer<QLabel> m_emptyListLabel;
    QStandardItemModel* m_model = nullptr; // owned by the table
    QList<ManagedObject*> m_savedCharts;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    ObserverToken m_changesToken;
};
