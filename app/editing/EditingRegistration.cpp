// The registries of the record edit panes and their shared sub-views.
#include "editing/EditEventPanes.h"
#include "editing/RecordPaneMap.h"
#include "editing/SharedSubView_Label.h"
#include "editing/SharedSubView_Media.h"
#include "editing/SharedSubView_MediaRelations.h"
#include "editing/SharedSubView_Note.h"
#include "editing/SharedSubView_Place.h"
#include "editing/SharedSubView_Source.h"

#include "panes/AppRegistration.h"

namespace {

void registerEditingClasses()
{
    RecordPaneMap::install();

    SubViewClass::registerClass<SharedSubView_Note>();
    SubViewClass::registerClass<SharedSubView_Source>();
    SubViewClass::registerClass<SharedSubView_Label>();
    SubViewClass::registerClass<SharedSubView_ChangeDate>();
    SubViewClass::registerClass<SharedSubView_Place>();
    SubViewClass::registerClass<SharedSubView_Media>();
    SubViewClass::registerClass<SharedSubView_MediaRelations>();
    SubViewClass::registerClass<EditPersonEventPane_StandardInfo>();
    SubViewClass::registerClass<EditFamilyEventPane_StandardInfo>();
    SubViewClass::registerClass<EditPersonFactPane_StandardInfo>();

    FunctionPaneClass::registerClass<EditPersonEventPane>();
    FunctionPaneClass::registerClass<EditFamilyEventPane>();
    FunctionPaneClass::registerClass<EditPersonFactPane>();
}

} // namespace

GENORRA_APP_REGISTRATION("editing", registerEditingClasses)
