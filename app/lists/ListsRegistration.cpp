// The registries of the list panes, their sheets and the shell's ancestor-number command.
#include "FamilyListPane.h"
#include "KekuleNumberGenerator.h"
#include "PersonListPane.h"
#include "PlacesListPane.h"
#include "SourcesListPane.h"
#include "ToDosListPane.h"

#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/ShellHooks.h"

#include "objectstore/ManagedObjectContext.h"

namespace {

void registerListsClasses()
{
    FunctionPaneClass::registerClass<PersonListPane>();
    FunctionPaneClass::registerClass<FamilyListPane>();
    FunctionPaneClass::registerClass<PlacesListPane>();
    FunctionPaneClass::registerClass<SourcesListPane>();
    FunctionPaneClass::registerClass<ToDosListPane>();
    MergePlacesSheet::registerNib();
    ToDosWizardDialog::registerNib();
    ShellHooks::shared().resetKekuleNumbers = [](MyDocument* document) {
        if (!document || !document->managedObjectContext())
            return;
        KekuleNumberGenerator(document->managedObjectContext()).resetKekuleNumbers();
        document->managedObjectContext()->processPendingChanges();
    };
}

} // namespace

GENORRA_APP_REGISTRATION("lists", registerListsClasses)
