/*
 * Declares the pane as a set of overrides that build the table, start the fetch and fill the
 * button bar, plus the two actions that buttons, menu and keys share.
 */
#pragma once

#include "panes/BaseFunctionPaneController.h"

#include "panes/AquaSelectionTableView.h"

#include <QPointer>

#include <memory>

class AquaSelectionContextualTableView;
class PreferenceSavingArrayController;
class QMenu;

// The reports the user stored: a live list of the database's saved reports, opened in the report
// editor (changes go into the same record) or deleted.
class SavedReportsPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit SavedReportsPane(const FunctionPaneDescriptionPtr& description);
    ~SavedReportsPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    void nibDidLoad() override;
    void populateBottomButtonBar(ButtonBar* bar) override;

    // Null for an empty list; otherwise the caller owns the menu.
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected);
    // Deletes every selected report at once, without asking first.
    void removeReport();
    // Does nothing unless exactly one report is selected.
    void editReport();

    [[nodiscard]] PreferenceSavingArrayController* savedReportsArrayController() const { return m_savedReportsArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* savedReportsTableView() const { return m_savedReportsTableView.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void updateButtons();

    // Null until buildContentViewInCode() has run.
    PreferenceSavingArrayController* m_savedReportsArrayController = nullptr; // child
    // The widgets belong to their view tree and can go before the pane does; a QPointer then turns
    // null, which the checks before each use rely on.
    QPointer<AquaSelectionContextualTableView> m_savedReportsTableView;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
};
