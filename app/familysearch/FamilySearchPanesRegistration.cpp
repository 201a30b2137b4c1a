// The registries of the FamilySearch panes and their sub-views.
#include "familysearch/FamilySearchBackgroundTaskResultsPane.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchLoginPane.h"
#include "familysearch/FamilySearchPane.h"
#include "familysearch/FamilySearchPersonComparePane.h"
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonComparePane_Status.h"
#include "familysearch/FamilySearchPersonDetailsWidget.h"
#include "familysearch/FamilySearchPersonSearchPane.h"
#include "familysearch/PreferencePaneFamilySearch.h"

#include "panes/AppRegistration.h"
#include "shell/ShellHooks.h"

namespace {

// Enters the panes, their sub-views and their switchable views in separate registries, then
// installs two callbacks. Registration decides what is offered:
// FamilySearchPersonComparePane::classDefaultValueForKey lists just those sub-views that
// SubViewClass::classNamed finds, so one left out here vanishes from that pane without an error.
void registerFamilySearchPanes()
{
    FunctionPaneClass::registerClass<FamilySearchLoginPane>();
    FunctionPaneClass::registerClass<FamilySearchPane>();
    SubViewClass::registerClass<FamilySearchPane_ContributorInfo>();
    SubViewClass::registerClass<FamilySearchPane_Functions>();
    SubViewClass::registerClass<FamilySearchPane_Statistics>();
    FunctionPaneClass::registerClass<FamilySearchPersonComparePane>();
    SubViewClass::registerClass<FamilySearchPersonComparePane_CompareList>();
    SubViewClass::registerClass<FamilySearchPersonComparePane_Status>();
    SubViewClass::registerClass<FamilySearchPersonComparePane_OtherMatches>();
    // These views go into the registry of BaseSwitchableContentView, not that of SubViewClass, so
    // a new one of this kind belongs here too.
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_Status_Pinned>();
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_Status_AskToCombine>();
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_Status_AskToAssignID>();
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_Status_AddToLocalDatabase>();
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_OtherMatches_Matches>();
    BaseSwitchableContentView::registerClass<FamilySearchPersonComparePane_OtherMatches_PinPersonFirst>();
    FunctionPaneClass::registerClass<FamilySearchPersonSearchPane>();
    SubViewClass::registerClass<FamilySearchPersonSearchPane_SearchParameters>();
    SubViewClass::registerClass<FamilySearchPersonSearchPane_ResultsList>();
    // A search hit's details open at the pointer, where the menu was.
    FamilySearchPersonSearchPane_ResultsList::setDetailsWidgetOpener([](const QString& familySearchID, FamilySearchCoordinator* coordinator) {
        // The opener is handed over as a callback, so whoever runs it needs an id and a
        // coordinator but not the widget's type.
        FamilySearchPersonDetailsWidget::showForFamilySearchID(familySearchID, coordinator);
    });
    FunctionPaneClass::registerClass<FamilySearchBackgroundTaskResultsPane>();
    SubViewClass::registerClass<FamilySearchBackgroundTasksResultsPane_ResultsList>();

    // Registering stores a factory under the name and creates no pane yet; each call of the
    // factory makes a new one.
    VanPreferencePane::registerPaneClass(QStringLiteral("PreferencePaneFamilySearch"), [] { return new PreferencePaneFamilySearch; });

    // The functions list's bubble counts what the background tasks found.
    ShellHooks::shared().familySearchBackgroundResultCount = [](FamilySearchCoordinator* coordinator) {
        // Without a coordinator the count is 0, so the hook may be called with null.
        return coordinator ? int(coordinator->totalNumberOfResultsFromBackgroundTasks()) : 0;
    };
}

} // namespace

// Passes the function above on under this name; nothing else in this file calls it.
GENORRA_APP_REGISTRATION("familysearch-panes", registerFamilySearchPanes)
