// The registries of the record edit panes and their shared sub-views.
#include "editing/EditEventPanes.h"
#include "editing/EditFamilyPane.h"
#include "editing/EditFamilyPane_Childs.h"
#include "editing/EditFamilyPane_FamilyEvents.h"
#include "editing/EditFamilyPane_PersonView.h"
#include "editing/EditPersonPane.h"
#include "editing/EditPersonPane_AdditionalNames.h"
#include "editing/EditPersonPane_Events.h"
#include "editing/EditPersonPane_Facts.h"
#include "editing/EditPersonPane_OldestAncestors.h"
#include "editing/EditPersonPane_PersonName.h"
#include "editing/EditPersonPane_RelatedFamilies.h"
#include "editing/EditPlacePane.h"
#include "editing/EditSourcePane.h"
#include "editing/EditToDoPane.h"
#include "editing/FindCoordinatesWrapper.h"
#include "editing/FindMissingCoordinatesForPlacesSheet.h"
#include "editing/HistoryEventsWidget.h"
#include "editing/PreferencePaneHistory.h"
#include "editing/RecordPaneMap.h"
#include "editing/SharedSubView_Coordinates.h"
#include "editing/SharedSubView_History.h"
#include "editing/SharedSubView_Label.h"
#include "editing/SharedSubView_Map.h"
#include "editing/SharedSubView_Media.h"
#include "editing/SharedSubView_MediaRelations.h"
#include "editing/SharedSubView_Note.h"
#include "editing/SharedSubView_Place.h"
#include "editing/SharedSubView_Source.h"

#include "chartpanes/TimelineDiagramPane.h"
#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/ShellHooks.h"

namespace {

// Fills the registries in groups: the sub-views written for a pane come before that pane. A new
// sub-view or pane class needs its own line here.
void registerEditingClasses()
{
    // EditingSupport::editDescriptionForObject() turns to this map for objects that are not a
    // BaseObject, such as places.
    RecordPaneMap::install();

    SubViewClass::registerClass<SharedSubView_Note>();
    SubViewClass::registerClass<SharedSubView_Source>();
    SubViewClass::registerClass<SharedSubView_Label>();
    SubViewClass::registerClass<SharedSubView_ChangeDate>();
    SubViewClass::registerClass<SharedSubView_Place>();
    SubViewClass::registerClass<SharedSubView_Media>();
    SubViewClass::registerClass<SharedSubView_MediaRelations>();
    // These three are not shared: they belong to the event and fact panes registered further down.
    SubViewClass::registerClass<EditPersonEventPane_StandardInfo>();
    SubViewClass::registerClass<EditFamilyEventPane_StandardInfo>();
    SubViewClass::registerClass<EditPersonFactPane_StandardInfo>();

    SubViewClass::registerClass<EditPersonPane_PersonName>();
    SubViewClass::registerClass<EditPersonPane_AdditionalNames>();
    SubViewClass::registerClass<EditPersonPane_Events>();
    SubViewClass::registerClass<EditPersonPane_Facts>();
    SubViewClass::registerClass<EditPersonPane_RelatedFamilies>();
    SubViewClass::registerClass<EditPersonPane_OldestAncestors>();

    // The registry takes a class and no further argument, so the man's and the woman's view need a
    // type each.
    SubViewClass::registerClass<EditFamilyPane_ManPersonView>();
    SubViewClass::registerClass<EditFamilyPane_WomanPersonView>();
    SubViewClass::registerClass<EditFamilyPane_Childs>();
    SubViewClass::registerClass<EditFamilyPane_FamilyEvents>();

    FunctionPaneClass::registerClass<EditPersonPane>();
    FunctionPaneClass::registerClass<EditFamilyPane>();
    FunctionPaneClass::registerClass<EditPersonEventPane>();
    FunctionPaneClass::registerClass<EditFamilyEventPane>();
    FunctionPaneClass::registerClass<EditPersonFactPane>();

    // Coordinates and map are registered beside the place pane but are not tied to it. They look
    // for a host interface on their pane, so a person pane can host the map too.
    SubViewClass::registerClass<SharedSubView_Coordinates>();
    SubViewClass::registerClass<EditPlacePane_EventsAtThisPlace>();
    SubViewClass::registerClass<SharedSubView_Map>();
    FunctionPaneClass::registerClass<EditPlacePane>();

    SubViewClass::registerClass<EditSourcePane_StandardInfo>();
    SubViewClass::registerClass<EditSourcePane_Text>();
    SubViewClass::registerClass<EditSourcePane_ObjectsWithSource>();
    FunctionPaneClass::registerClass<EditSourcePane>();

    SubViewClass::registerClass<EditToDoPane_Details>();
    SubViewClass::registerClass<EditToDoPane_ObjectsForToDo>();
    FunctionPaneClass::registerClass<EditToDoPane>();
    // Connects the to-do button of the edit panes to this widget. Registering the pane classes
    // does not do that.
    AddToDoWidget::install();
    FindCoordinatesWrapper::registerDefaults();
    // The shell calls this through a hook and so needs no editing header. The lambda captures
    // nothing, so it can stay stored after this function returns.
    ShellHooks::shared().openFindMissingCoordinatesSheet = [](MyDocument* document) {
        // Without a document or a context there are no places to search, and the call ends
        // silently.
        if (!document || !document->managedObjectContext())
            return;
        // Allocated on the heap because an opened sheet has to outlive this call. If opening
        // fails, nobody else holds the pointer and it is deleted here.
        auto* sheet = new FindMissingCoordinatesForPlacesSheet(document->managedObjectContext());
        if (!sheet->openAsSheetModalForWindow(document->windowForSheet()))
            delete sheet;
    };

    // The history sub-view brings its own registration function instead of going through the
    // template.
    SharedSubView_History::registerSubViewClass();
    // A plain function pointer, so the timeline diagram can open the widget without depending on
    // the editing code.
    TimelineDiagramView::setHistoryEventsHook(&HistoryEventsWidget::showForYears);
    // The lambda makes a new pane on each call and hands it to the caller.
    VanPreferencePane::registerPaneClass(QStringLiteral("PreferencePaneHistory"), [] { return new PreferencePaneHistory; });
}

} // namespace

// The function above has internal linkage, so this line is its one way to be run.
GENORRA_APP_REGISTRATION("editing", registerEditingClasses)
