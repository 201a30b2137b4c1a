// The registries of the list panes, their sheets and the shell's ancestor-number command.
#include "DatabaseMaintenanceDialogs.h"
#include "DatabaseMaintenancePane.h"
#include "DuplicateSearch.h"
#include "FamilyListPane.h"
#include "ListsRegistration.h"
#include "FoundSimilarPersonsMergeSheet.h"
#include "KekuleNumberGenerator.h"
#include "MergePersonsController.h"
#include "MergePersonsSheet.h"
#include "PersonListPane.h"
#include "PlacesListPane.h"
#include "SearchPane.h"
#include "SourcesListPane.h"
#include "ToDosListPane.h"

#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/ShellHooks.h"

#include "editing/EditingSupport.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "foundation/StringTables.h"

namespace {

// Persons of a list: find their duplicates in the whole database.
void findDuplicates(ManagedObjectContext* context, const QList<Person*>& persons, QWidget* window)
{
    // Returns before a search is created, so an empty selection or a missing context opens no
    // sheet.
    if (!context || persons.isEmpty())
        return;
    auto search = std::make_unique<DuplicateSearch>(context);
    // Only the persons to look up are set here. The merge sheet hook further down also sets the
    // persons to match against, which narrows its search.
    search->setPersonsArrayToSearchForDuplicates(persons);
    openDuplicateSearchSheet(std::move(search), window);
}

// Two selected persons merge at once (the first stays); fewer open the merge sheet with them.
void mergeFromPersonList(PersonListPane* pane, const QList<Person*>& persons)
{
    ManagedObjectContext* context = pane->managedObjectContext();
    if (!context)
        return;
    // Exactly two persons merge directly: persons.at(0) receives and persons.at(1) goes into it.
    // Any other count falls through to the sheet, so three selected persons open it with the first
    // one filled in.
    if (persons.size() == 2) {
        MergePersonsController controller;
        controller.setParentWindow(pane->windowForSheet());
        QString error;
        // A false result with an empty error means the user cancelled or the pair could not be
        // merged at all. Both stay silent; only a failure with a text is shown.
        if (!controller.mergePerson(persons.at(0), persons.at(1), &error) && !error.isEmpty())
            EditingSupport::inform(pane->windowForSheet(),
                                   StringTables::localizedString(QStringLiteral("_MergePersonsController_MergeFailed"),
                                                                 QStringLiteral("Localizable")),
                                   error);
        return;
    }
    // value(0) gives null for an empty list, where at(0) would assert, so the sheet can open with
    // nobody chosen.
    auto* sheet = new MergePersonsSheet(context, persons.value(0), nullptr);
    // A sheet that did not open is still owned here and has to be deleted; one that opened is left
    // alone.
    if (!sheet->openAsSheetModalForWindow(pane->windowForSheet()))
        delete sheet;
}

void registerListsClasses()
{
    FunctionPaneClass::registerClass<PersonListPane>();
    FunctionPaneClass::registerClass<FamilyListPane>();
    FunctionPaneClass::registerClass<PlacesListPane>();
    FunctionPaneClass::registerClass<SourcesListPane>();
    FunctionPaneClass::registerClass<ToDosListPane>();
    FunctionPaneClass::registerClass<SearchPane>();
    FunctionPaneClass::registerClass<DatabaseMaintenancePane>();
    DatabaseMaintenanceDateFormats::registerNib();
    DatabaseMaintenanceEmptyEntries::registerNib();
    DatabaseMaintenanceFamilyGenderSwitch::registerNib();
    DatabaseMaintenanceNameFormats::registerNib();
    MergePlacesSheet::registerNib();
    MergePersonsSheet::registerNib();
    FoundSimilarPersonsMergeSheet::registerNib();
    installPersonMergeHandlers();
    ToDosWizardDialog::registerNib();
    // The hook can be called with no document or with one that has no context; both do nothing.
    // Pending changes are processed right after the reset instead of waiting for a later event.
    ShellHooks::shared().resetKekuleNumbers = [](MyDocument* document) {
        if (!document || !document->managedObjectContext())
            return;
        KekuleNumberGenerator(document->managedObjectContext()).resetKekuleNumbers();
        document->managedObjectContext()->processPendingChanges();
    };
}

} // namespace

// Hands over free functions and lambdas without captures, so nothing has to outlive the call and
// it can be repeated to put the same handlers back.
void installPersonMergeHandlers()
{
    PersonListPane::setDuplicateHandlers(
        [](PersonListPane* pane, const QList<Person*>& persons) {
            findDuplicates(pane->managedObjectContext(), persons, pane->windowForSheet());
        },
        mergeFromPersonList);
    FamilyListPane::setFindDuplicatesHandler([](FamilyListPane* pane, const QList<Person*>& persons) {
        findDuplicates(pane->managedObjectContext(), persons, pane->windowForSheet());
    });
    ShellHooks::shared().openMergeSheet = [](MyDocument* document, const QList<ManagedObject*>& imported,
                                             const QList<ManagedObject*>& before) {
        if (!document || !document->managedObjectContext())
            return;
        const auto persons = [](const QList<ManagedObject*>& objects) {
            QList<Person*> list;
            // The hook receives records of mixed kinds. The cast gives null for anything that is
            // not a person, and for null entries, so two persons and a family come out as a list
            // of two.
            for (ManagedObject* o : objects)
                if (auto* p = dynamic_cast<Person*>(o))
                    list.append(p);
            return list;
        };
        auto search = std::make_unique<DuplicateSearch>(document->managedObjectContext());
        // The imported persons are compared with those that were there before the import, not with
        // each other's whole database. Both lists are set before the search moves into the sheet.
        search->setPersonsArrayToSearchForDuplicates(persons(imported));
        search->setPersonsToMatchAgainst(persons(before));
        search->setDropPracticallyEmptyMatches(true);
        openDuplicateSearchSheet(std::move(search), document->windowForSheet());
    };
}

GENORRA_APP_REGISTRATION("lists", registerListsClasses)
