// The registries of the FamilySearch panes and their sub-views.
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonComparePane.h"
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"

#include "panes/AppRegistration.h"

namespace {

void registerFamilySearchPanes()
{
    FunctionPaneClass::registerClass<FamilySearchPersonComparePane>();
    SubViewClass::registerClass<FamilySearchPersonComparePane_CompareList>();
}

} // namespace

GENORRA_APP_REGISTRATION("familysearch-panes", registerFamilySearchPanes)
