// The family view in the person and family edit panes: their person-context sub-view embeds it.
#include "familyview/PersonContextViewSubViewAdapter.h"

#include "editing/SharedSubView_PersonContext.h"
#include "panes/AppRegistration.h"

namespace {

void registerFamilyViewClasses()
{
    SharedSubView_PersonContext::setViewFactory([] { return std::make_unique<PersonContextViewSubViewAdapter>(); });
}

} // namespace

GENORRA_APP_REGISTRATION("familyview", registerFamilyViewClasses)
