/*
 * Finds the FamilySearch coordinator for a pane by going from its path container to the document,
 * and supplies the shared pane icon. A pane outside a path gets null.
 */
#include "familysearch/BaseFamilySearchPane.h"

#include "familysearch/FamilySearchCoordinator.h"

#include "panes/AppImages.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"

FamilySearchCoordinator* BaseFamilySearchPane::coordinator() const
{
    PathPaneContainerController* controller = pathPaneContainerController();
    return controller ? coordinatorOfDocument(controller->document()) : nullptr;
}

FamilySearchCoordinator* BaseFamilySearchPane::coordinatorOfDocument(PathPaneDocumentInterface* document)
{
    if (auto* myDocument = dynamic_cast<MyDocument*>(document))
        return myDocument->familySearchCoordinator();
    // Only direct children are searched, so a coordinator nested deeper in the document is not
    // found.
    if (auto* object = dynamic_cast<QObject*>(document))
        return object->findChild<FamilySearchCoordinator*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

QImage BaseFamilySearchPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // 32 points at a ratio of 2 asks for 64 pixels a side.
    return AppImages::iconNamed(QStringLiteral("FamilySearchListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}
