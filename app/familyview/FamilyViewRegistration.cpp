// The family view in the person and family edit panes (their person-context sub-view embeds it),
// and the tree edit pane with its panels.
#include "familyview/FamilyViewRegistration.h"
#include "familyview/MyTreeEditPane.h"
#include "familyview/MyTreeEditPane_PersonContext.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewFamilySearchRecords.h"
#include "familyview/PersonContextViewLocalPerson.h"
#include "familyview/PersonContextViewLocalPersonOnlineFamilies.h"
#include "familyview/PersonContextViewSubViewAdapter.h"

#include "familysearch/FamilySearchCoordinator.h"

#include "editing/SharedSubView_PersonContext.h"
#include "panes/AppRegistration.h"
#include "panes/NibCache.h"

#include "ui_BaseMyTreeEditPaneWidget.h"
#include "ui_MyTreeEditPane.h"
#include "ui_MyTreeEditPaneFamilyEditWidget.h"
#include "ui_MyTreeEditPaneFamilySearchPersonEditWidget.h"
#include "ui_MyTreeEditPanePersonEditWidget.h"

// The hooks are set through static functions, so they hold for the whole process and not for a
// single view.
void registerFamilyViewOnlineHooks()
{
    PersonContextView::setFamilySearchInterfaceFactory([](FamilySearchCoordinator* coordinator, PersonContextView* view) {
        return std::make_unique<PersonContextViewFamilySearchRecords>(coordinator, view);
    });
    // The return type is written out so that the result of create is converted to the card pointer
    // type the factory has to return.
    PersonContextView::setOnlineCardFactory([](const QString& identifier, PersonContextView* view) -> PersonContextView::CardPtr {
        return PersonContextViewFamilySearchPerson::create(identifier, view);
    });
    // Without a coordinator no local person can be found, and null says that the online id has no
    // link.
    PersonContextView::setLocalPersonLookup([](FamilySearchCoordinator* coordinator, const QString& identifier) -> Person* {
        return coordinator ? coordinator->personForFamilySearchID(identifier) : nullptr;
    });
    PersonContextViewLocalPerson::setOnlineFamiliesMerger(&PersonContextViewLocalPersonOnlineFamilies::mergedFamilies);
}

namespace {

// Sits in the unnamed namespace, so it can be reached only from this file, by the registration at
// its end.
void registerFamilyViewClasses()
{
    // Each call makes a new adapter, which the caller owns through the returned pointer.
    SharedSubView_PersonContext::setViewFactory([] { return std::make_unique<PersonContextViewSubViewAdapter>(); });
    registerFamilyViewOnlineHooks();
    FunctionPaneClass::registerClass<MyTreeEditPane>();
    SubViewClass::registerClass<MyTreeEditPane_PersonContext>();
    // Forms are found by these strings. "MyTreeEditPane" must match the name
    // populateBottomButtonBar asks for, and "BaseMyTreeEditPaneWidget" the one nibName returns;
    // with a different spelling the lookup would miss the form.
    NibCache::registerForm<Ui::MyTreeEditPaneForm>(QStringLiteral("MyTreeEditPane"));
    NibCache::registerForm<Ui::BaseMyTreeEditPaneWidgetForm>(QStringLiteral("BaseMyTreeEditPaneWidget"));
    NibCache::registerForm<Ui::MyTreeEditPanePersonEditWidgetForm>(QStringLiteral("MyTreeEditPanePersonEditWidget"));
    NibCache::registerForm<Ui::MyTreeEditPaneFamilyEditWidgetForm>(QStringLiteral("MyTreeEditPaneFamilyEditWidget"));
    NibCache::registerForm<Ui::MyTreeEditPaneFamilySearchPersonEditWidgetForm>(QStringLiteral("MyTreeEditPaneFamilySearchPersonEditWidget"));
}

} // namespace

// Hands the function to the application's registration under the name "familyview".
GENORRA_APP_REGISTRATION("familyview", registerFamilyViewClasses)
