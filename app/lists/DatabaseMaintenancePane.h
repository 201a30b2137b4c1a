#pragma once

#include "panes/BaseFunctionPaneController.h"

class DatabaseMaintenanceBaseDialog;

// Repairs and tidies the open database: dates, empty records, swapped partners, name case, and
// the duplicate search over all persons. Each tool opens as a sheet on the pane's window.
class DatabaseMaintenancePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit DatabaseMaintenancePane(const FunctionPaneDescriptionPtr& description);
    ~DatabaseMaintenancePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return true; }
    [[nodiscard]] bool automaticallyHideScrollBarsOnOuterScrollViewForPane() override { return true; }
    void populateBottomButtonBar(ButtonBar*) override {}

    void openDateFormats();
    void openEmptyEntries();
    void openFamilyGenderSwitch();
    void openNameFormats();
    void openDuplicateSearch();
    // Opens the dialog as a sheet on the pane's window; false when it could not open.
    bool openPaneForPaneClass(DatabaseMaintenanceBaseDialog* dialog);

    // Test seam: the dialog just opened.
    using DialogObserver = std::function<void(DatabaseMaintenanceBaseDialog* dialog)>;
    static void setDialogObserver(DialogObserver observer);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] QWidget* windowForSheet() const;
};
