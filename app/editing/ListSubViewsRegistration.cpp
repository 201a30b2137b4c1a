// The person and family list sub-views that panes embed to let the user pick a record.
#include "editing/SharedSubView_FamilyList.h"
#include "editing/SharedSubView_PersonList.h"

#include "panes/AppRegistration.h"

namespace {

void registerListSubViews()
{
    SubViewClass::registerClass<SharedSubView_PersonList>();
    SubViewClass::registerClass<SharedSubView_FamilyList>();
}

} // namespace

GENORRA_APP_REGISTRATION("editing-lists", registerListSubViews)
