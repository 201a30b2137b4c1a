#pragma once

#include "panes/BaseFunctionPaneController.h"

class FamilySearchCoordinator;

// The base of every FamilySearch pane: the document's coordinator, the FamilySearch path background
// and the FamilySearch icon.
class BaseFamilySearchPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;

    // The coordinator of the document whose window shows the pane; none while the pane is not in a path.
    [[nodiscard]] FamilySearchCoordinator* coordinator() const;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 9; }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    // How a document that is not the application's own (a test's) gives its coordinator: the
    // document object holds it as a direct child.
    [[nodiscard]] static FamilySearchCoordinator* coordinatorOfDocument(PathPaneDocumentInterface* document);
};
