// The person details sub-view and the online person details widget.
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"
#include "familysearch/FamilySearchPersonDetailsWidget.h"
#include "familysearch/SharedSubView_PersonFamilySearchDetails.h"

#include "panes/AppRegistration.h"

namespace {

void registerFamilySearchDetails()
{
    SharedSubView_PersonFamilySearchDetails::registerSubViewClass();
    BaseSwitchableContentView::registerClass<PersonFamilySearchDetailsViewPinned>();
    BaseSwitchableContentView::registerClass<PersonFamilySearchDetailsViewMatched>();
    BaseSwitchableContentView::registerClass<PersonFamilySearchDetailsViewNoMatchFound>();
    // The compare list's details buttons; the button was just clicked, so the pointer is on it.
    FamilySearchPersonComparePane_CompareList::setDetailsWidgetOpener(
        [](const QString& familySearchID, FamilySearchCoordinator* coordinator, ButtonLayer*) {
            FamilySearchPersonDetailsWidget::showForFamilySearchID(familySearchID, coordinator);
        });
}

} // namespace

GENORRA_APP_REGISTRATION("familysearch-details", registerFamilySearchDetails)
