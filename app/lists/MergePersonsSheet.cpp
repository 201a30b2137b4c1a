/*
 * Shows two searchable person tables side by side and hands the pair picked in them to the merge
 * controller. The form is built in code, and its widgets are later found by object name, so the
 * names given in registerNib() and those the accessors ask for must match. Once the form is
 * loaded, each side gets its own array controller over the same context. The person picked in the
 * first table stays and the one picked in the second is merged into it. The sheet closes only
 * after a successful merge; otherwise it stays open for another try.
 */
#include "MergePersonsSheet.h"

#include "MergePersonsController.h"

#include "editing/EditingSupport.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/NibCache.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include "foundation/StringTables.h"

#include <QHBoxLayout>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// Looks in the "Common" table, while text() reads "Localizable"; a key passed to the wrong helper
// is searched for in the wrong table.
QString commonText(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Common"));
}

} // namespace

MergePersonsSheet::MergePersonsSheet(ManagedObjectContext* context, Person* person1, Person* person2)
    : m_context(context), m_person1ToSelectFirst(person1), m_person2ToSelectFirst(person2)
{
    // Runs last: the context and both persons are already stored by then, and nibDidLoad() reads
    // all three.
    initSheet();
}

MergePersonsSheet::~MergePersonsSheet() = default;

QString MergePersonsSheet::titleForHeader() const
{
    return text(QStringLiteral("_MergePersonsSheet_Title"));
}

void MergePersonsSheet::registerNib()
{
    NibCache::registerNib(QStringLiteral("MergePersonsSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* columns = new QHBoxLayout(content);
        // The index becomes part of the object names: pass 1 makes "person1SearchField" and
        // "person1TableView", pass 2 the same with a 2.
        for (int i = 1; i <= 2; ++i) {
            auto* side = new QVBoxLayout;
            auto* search = new QLineEdit(content);
            search->setObjectName(QStringLiteral("person%1SearchField").arg(i));
            search->setPlaceholderText(text(QStringLiteral("_MergePersonsSheet_SearchPlaceholder")));
            search->setClearButtonEnabled(true);
            side->addWidget(search);
            auto* table = new AquaSelectionInfoTableView(content);
            table->setObjectName(QStringLiteral("person%1TableView").arg(i));
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            // One row at most per table, so each side yields one person or none.
            table->setSelectionMode(QAbstractItemView::SingleSelection);
            table->verticalHeader()->hide();
            table->horizontalHeader()->setStretchLastSection(true);
            side->addWidget(table);
            columns->addLayout(side);
        }
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* buttons = new QHBoxLayout(bar);
        buttons->addStretch();
        auto* cancel = new QPushButton(commonText(QStringLiteral("_Common_CancelButton")), bar);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* merge = new QPushButton(text(QStringLiteral("_MergePersonsSheet_MergeButton")), bar);
        merge->setObjectName(QStringLiteral("mergeButton"));
        merge->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(merge);
        // A form that was never shown has no size of its own; the sheet is made from these.
        content->resize(640, 420);
        bar->resize(640, 44);
        // Neither root widget has a parent here, so their lifetime is up to the receiver of the
        // list.
        return QList<QObject*>{content, bar};
    });
}

AquaSelectionInfoTableView* MergePersonsSheet::person1TableView() const
{
    return outlet<AquaSelectionInfoTableView>(QStringLiteral("person1TableView"));
}

AquaSelectionInfoTableView* MergePersonsSheet::person2TableView() const
{
    return outlet<AquaSelectionInfoTableView>(QStringLiteral("person2TableView"));
}

QLineEdit* MergePersonsSheet::person1SearchField() const
{
    return outlet<QLineEdit>(QStringLiteral("person1SearchField"));
}

QLineEdit* MergePersonsSheet::person2SearchField() const
{
    return outlet<QLineEdit>(QStringLiteral("person2SearchField"));
}

void MergePersonsSheet::nibDidLoad()
{
    // Describes both sides so one loop can set them up. The last field points at the member
    // itself, which lets the loop store the new controller there.
    const struct
    {
        AquaSelectionInfoTableView* table;
        QLineEdit* search;
        Person* first;
        QPointer<PreferenceSavingArrayController>* controller;
    } sides[] = {{person1TableView(), person1SearchField(), m_person1ToSelectFirst, &m_person1ArrayController},
                 {person2TableView(), person2SearchField(), m_person2ToSelectFirst, &m_person2ArrayController}};
    for (const auto& side : sides) {
        // The sheet is the parent and deletes the controller; the QPointer member only observes
        // it.
        auto* controller = new PreferenceSavingArrayController(this);
        *side.controller = controller;
        // The order of the columns counts: the sizing below treats 0 as the name and 1 and 2 as
        // the dates.
        controller->addColumn(QStringLiteral("fullName"), text(QStringLiteral("_MergePersonsSheet_Column_Name")));
        controller->addColumn(QStringLiteral("birthDate"), text(QStringLiteral("_MergePersonsSheet_Column_BirthDate")),
                              QStringLiteral("cached_birthDateAsDate"));
        controller->addColumn(QStringLiteral("deathDate"), text(QStringLiteral("_MergePersonsSheet_Column_DeathDate")),
                              QStringLiteral("cached_deathDateAsDate"));
        if (side.table) {
            side.table->setModel(controller);
            // Must follow setModel(), which installs a fresh selection model and would replace
            // this one.
            side.table->setSelectionModel(controller->selectionModel());
            side.table->setDoubleAction([this] { merge(); });
            controller->scrollRowToVisibleInTableViewWhenSettingFirstSelection(side.table);
        }
        // A side opened without a person simply gets no preferred first selection.
        if (side.first)
            controller->setObjectToSelectFirst(side.first->variant());
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"), true)});
        controller->setEntityName(QStringLiteral("Person"));
        controller->setManagedObjectContext(m_context.data());
        // Comes after the sort order, entity, context and first selection, so the first load
        // already uses them.
        controller->fetch();
        if (side.search)
            connect(side.search, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
        if (side.table) {
            // The name takes what the dates leave: a long name no longer pushes the death date out of
            // sight. The dates get room for a full date with its qualifier.
            QHeaderView* header = side.table->horizontalHeader();
            const int dateWidth = side.table->fontMetrics().horizontalAdvance(QStringLiteral("ABT 30 SEP 1999")) + 16;
            // Switched on when the form was built; left on, the death date would also take up
            // spare width beside the name.
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int column = 1; column <= 2; ++column) {
                header->setSectionResizeMode(column, QHeaderView::Interactive);
                // The wider of sample date and header title wins: with a sample of 110 pixels,
                // dateWidth is 126, and a title needing 140 makes the column 140.
                header->resizeSection(column, std::max(dateWidth, header->sectionSizeHint(column)));
            }
        }
    }
    if (auto* merge = outlet<QPushButton>(QStringLiteral("mergeButton")))
        connect(merge, &QPushButton::clicked, this, [this] { this->merge(); });
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
}

// Every word must occur somewhere in the full name, in any order, ignoring case and accents:
// "smith anna" gives two clauses joined by AND and finds "Anna Smith".
PredicatePtr MergePersonsSheet::predicateForSearchString(const QString& text)
{
    std::vector<PredicatePtr> clauses;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        clauses.push_back(Predicate::predicateWithFormat(QStringLiteral("fullName CONTAINS[cd] %@"), QVariantList{word}));
    // Empty text or only spaces leaves no words, and the result is a null predicate instead of an
    // AND without clauses.
    if (clauses.empty())
        return {};
    return clauses.size() == 1 ? clauses.front() : Predicate::andPredicate(std::move(clauses));
}

// Serves both search fields: each change sets both filters again from the current texts. The
// checks cover a controller that does not exist yet, as the first field is connected before the
// second controller is made.
void MergePersonsSheet::searchFieldChanged()
{
    if (m_person1ArrayController && person1SearchField())
        m_person1ArrayController->setFilterPredicate(predicateForSearchString(person1SearchField()->text()));
    if (m_person2ArrayController && person2SearchField())
        m_person2ArrayController->setFilterPredicate(predicateForSearchString(person2SearchField()->text()));
}

void MergePersonsSheet::merge()
{
    const auto lastSelected = [](PreferenceSavingArrayController* controller) -> Person* {
        const QVariantList selected = controller ? controller->selectedObjects() : QVariantList();
        // An empty selection, or an object that is not a Person, ends up as null and is caught by
        // the check below.
        return selected.isEmpty() ? nullptr : dynamic_cast<Person*>(ManagedObject::fromVariant(selected.constLast()));
    };
    Person* receiving = lastSelected(m_person1ArrayController);
    Person* other = lastSelected(m_person2ArrayController);
    // Picking the same person on both sides is refused here, since the merge deletes the second
    // one.
    if (!receiving || !other || receiving == other) {
        EditingSupport::inform(sheet(), text(QStringLiteral("_MergePersonsSheet_SelectTwoDifferentPersonsText")),
                               text(QStringLiteral("_MergePersonsSheet_SelectTwoDifferentPersonsInformative")));
        return;
    }
    MergePersonsController controller;
    controller.setParentWindow(sheet());
    QString error;
    // The call returns only when the merge is over, conflict questions included, so a controller
    // on the stack is enough. False with an empty error means the user cancelled, and that needs
    // no message.
    if (!controller.mergePerson(receiving, other, &error)) {
        if (!error.isEmpty())
            EditingSupport::inform(sheet(), text(QStringLiteral("_MergePersonsController_MergeFailed")), error);
        return;
    }
    close();
}
