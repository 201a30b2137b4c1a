/*
 * Lays out a grid with one row per maintenance tool, a button beside its explanation, and opens
 * the chosen tool over the pane's window. Four tools share one path: the slot creates a dialog on
 * the pane's managed object context and openPaneForPaneClass opens it or deletes it. The duplicate
 * search goes its own way, gathering the persons first and giving a configured search object to a
 * separate sheet. One observer, shared by all panes of this class, can be told of dialogs opened
 * on the common path.
 */
#include "DatabaseMaintenancePane.h"

#include "DatabaseMaintenanceDialogs.h"
#include "DuplicateSearch.h"
#include "FoundSimilarPersonsMergeSheet.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

DatabaseMaintenancePane::DialogObserver& dialogObserver()
{
    // Created on first use and empty until set; an empty observer means nobody is told.
    static DatabaseMaintenancePane::DialogObserver observer;
    return observer;
}

} // namespace

DatabaseMaintenancePane::DatabaseMaintenancePane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
}

DatabaseMaintenancePane::~DatabaseMaintenancePane() = default;

void DatabaseMaintenancePane::setDialogObserver(DialogObserver observer)
{
    dialogObserver() = std::move(observer);
}

QString DatabaseMaintenancePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_DatabaseMaintenancePaneName");
}

QImage DatabaseMaintenancePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("DatabaseMaintenanceListIcon.png")).pixmap(32, 32).toImage();
}

QWidget* DatabaseMaintenancePane::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    // The table ties each button's object name and texts to its slot, and its order is the order
    // on screen, so a further tool takes one more entry here plus its method.
    const struct
    {
        const char* name;
        const char* button;
        const char* description;
        void (DatabaseMaintenancePane::*action)();
    } tools[] = {
        {"openDateFormatsButton", "_DatabaseMaintenancePane_DateFormatsButton", "_DatabaseMaintenancePane_DateFormatsText",
         &DatabaseMaintenancePane::openDateFormats},
        {"openEmptyEntriesButton", "_DatabaseMaintenancePane_EmptyEntriesButton", "_DatabaseMaintenancePane_EmptyEntriesText",
         &DatabaseMaintenancePane::openEmptyEntries},
        {"openFamilyGenderSwitchButton", "_DatabaseMaintenancePane_FamilyGenderSwitchButton",
         "_DatabaseMaintenancePane_FamilyGenderSwitchText", &DatabaseMaintenancePane::openFamilyGenderSwitch},
        {"openNameFormatsButton", "_DatabaseMaintenancePane_NameFormatsButton", "_DatabaseMaintenancePane_NameFormatsText",
         &DatabaseMaintenancePane::openNameFormats},
        {"openDuplicateSearchButton", "_DatabaseMaintenancePane_DuplicateSearchButton",
         "_DatabaseMaintenancePane_DuplicateSearchText", &DatabaseMaintenancePane::openDuplicateSearch},
    };
    int row = 0;
    for (const auto& tool : tools) {
        auto* button = new QPushButton(text(tool.button), content);
        button->setObjectName(QString::fromLatin1(tool.name));
        // With the pane as receiver, Qt cuts the connection when the pane is destroyed.
        connect(button, &QPushButton::clicked, this, tool.action);
        auto* label = new QLabel(text(tool.description), content);
        label->setWordWrap(true);
        grid->addWidget(button, row, 0, Qt::AlignTop);
        grid->addWidget(label, row, 1);
        ++row;
    }
    // Spare width goes to the texts, so the buttons keep their natural width.
    grid->setColumnStretch(1, 1);
    // After the loop row is 5, one past the last tool; this empty row takes the spare height and
    // keeps the tools at the top.
    grid->setRowStretch(row, 1);
    return content;
}

QWidget* DatabaseMaintenancePane::windowForSheet() const
{
    // Null until the content view has been built.
    return contentView() ? contentView()->window() : nullptr;
}

// Takes charge of the dialog: after a false result the pointer is dangling, so callers must not
// keep it.
bool DatabaseMaintenancePane::openPaneForPaneClass(DatabaseMaintenanceBaseDialog* dialog)
{
    if (!dialog->openAsSheetModalForWindow(windowForSheet())) {
        delete dialog;
        return false;
    }
    if (dialogObserver())
        dialogObserver()(dialog);
    return true;
}

void DatabaseMaintenancePane::openDateFormats()
{
    openPaneForPaneClass(new DatabaseMaintenanceDateFormats(managedObjectContext()));
}

void DatabaseMaintenancePane::openEmptyEntries()
{
    openPaneForPaneClass(new DatabaseMaintenanceEmptyEntries(managedObjectContext()));
}

void DatabaseMaintenancePane::openFamilyGenderSwitch()
{
    openPaneForPaneClass(new DatabaseMaintenanceFamilyGenderSwitch(managedObjectContext()));
}

void DatabaseMaintenancePane::openNameFormats()
{
    openPaneForPaneClass(new DatabaseMaintenanceNameFormats(managedObjectContext()));
}

void DatabaseMaintenancePane::openDuplicateSearch()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    QList<Person*> persons;
    for (ManagedObject* o : ContextPersons::allPersonsInContext(context))
        if (auto* p = dynamic_cast<Person*>(o))
            persons.append(p);
    auto search = std::make_unique<DuplicateSearch>(context);
    search->setPersonsArrayToSearchForDuplicates(persons);
    // With no candidate list set, the search covers the whole database; this option leaves persons
    // without a match out of the result.
    search->setDropPracticallyEmptyMatches(true);
    openDuplicateSearchSheet(std::move(search), windowForSheet());
}
