// The family view in the person and family edit panes (their person-context sub-view embeds it),
// and the tree edit pane with its panels.
#include "familyview/MyTreeEditPane.h"
#include "familyview/MyTreeEditPane_PersonContext.h"
#include "familyview/PersonContextViewSubViewAdapter.h"

#include "editing/SharedSubView_PersonContext.h"
#include "panes/AppRegistration.h"
#include "panes/NibCache.h"

#include "ui_BaseMyTreeEditPaneWidget.h"
#include "ui_MyTreeEditPane.h"
#include "ui_MyTreeEditPaneFamilyEditWidget.h"
#include "ui_MyTreeEditPanePersonEditWidget.h"

namespace {

void registerFamilyViewClasses()
{
    SharedSubView_PersonContext::setViewFactory([] { return std::make_unique<PersonContextViewSubViewAdapter>(); });
    FunctionPaneClass::registerClass<MyTreeEditPane>();
    SubViewClass::registerClass<MyTreeEditPane_PersonContext>();
    NibCache::registerForm<Ui::MyTreeEditPaneForm>(QStringLiteral("MyTreeEditPane"));
    NibCache::registerForm<Ui::BaseMyTreeEditPaneWidgetForm>(QStringLiteral("BaseMyTreeEditPaneWidget"));
    NibCache::registerForm<Ui::MyTreeEditPanePersonEditWidgetForm>(QStringLiteral("MyTreeEditPanePersonEditWidget"));
    NibCache::registerForm<Ui::MyTreeEditPaneFamilyEditWidgetForm>(QStringLiteral("MyTreeEditPaneFamilyEditWidget"));
}

} // namespace

GENORRA_APP_REGISTRATION("familyview", registerFamilyViewClasses)
