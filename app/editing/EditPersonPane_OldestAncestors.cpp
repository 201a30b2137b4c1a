/*
 * Walks up through a person's parent families, collects the ancestors who have no parent family
 * themselves, and lists them under one heading per generation. buildContentViewInCode creates the
 * table first, because buildRows fills it through m_tableView; buildRows then runs the search,
 * sorts the generation keys and makes the rows. Clicks and the table's double action both end in
 * shouldSelectRow, which appends a pane for the chosen person.
 */
#include "editing/EditPersonPane_OldestAncestors.h"

#include "editing/EditingSupport.h"

#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "model/Family.h"
#include "model/Person.h"

#include <algorithm>

EditPersonPane_OldestAncestors::EditPersonPane_OldestAncestors(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditPersonPane_OldestAncestors::~EditPersonPane_OldestAncestors() = default;

QString EditPersonPane_OldestAncestors::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_OldestAncestors"));
}

QVariant EditPersonPane_OldestAncestors::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 140));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

EditPersonPane_OldestAncestors::Result EditPersonPane_OldestAncestors::findOldestAncestorsForPerson(Person* person)
{
    Result result;
    QSet<const Person*> visited;
    // A null person gives an empty result, so the table simply shows its empty-list text.
    if (person)
        recursivlyAddOldestParentsForPerson(person, result, visited, 0);
    return result;
}

void EditPersonPane_OldestAncestors::recursivlyAddOldestParentsForPerson(Person* person, Result& toDictionary,
                                                                          QSet<const Person*>& alreadyTraversedPersons,
                                                                          qint32 atGeneration)
{
    // Depth is bounded: generation 64 and deeper is never visited.
    if (atGeneration > 63 || !person || alreadyTraversedPersons.contains(person))
        return;
    // Each person is entered once, which ends loops in the data and repeated lines. The walk is
    // depth first, man before woman, so the first path walked decides the generation: an ancestor
    // met at 3 through the father and at 2 through the mother stays under "003".
    alreadyTraversedPersons.insert(person);
    const QList<Family*> families = person->familiesWithPersonAsChild();
    if (families.isEmpty()) {
        // Generation 0 is the starting person, who is not their own ancestor; someone without
        // parent families therefore yields no entry.
        if (atGeneration != 0)
            toDictionary[QString::asprintf("%03d", atGeneration)].append(person);
        return;
    }
    for (Family* family : families) {
        if (Person* man = family->man())
            recursivlyAddOldestParentsForPerson(man, toDictionary, alreadyTraversedPersons, atGeneration + 1);
        if (Person* woman = family->woman())
            recursivlyAddOldestParentsForPerson(woman, toDictionary, alreadyTraversedPersons, atGeneration + 1);
    }
}

QWidget* EditPersonPane_OldestAncestors::buildContentViewInCode()
{
    m_tableView = new AquaSelectionTopicTableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    // Refusing selection does not block clicks: they arrive through the clicked signal connected
    // below.
    m_tableView->setShouldSelectRow([](const AquaSelectionTopicTableView::Row&) { return false; });
    m_tableView->setEmptyListInformativeString(
        EditingSupport::appString(QStringLiteral("_EditPersonPane_OldestAncestors_NoOldestAncestorsFoundInformativeString")));
    m_tableView->setEmptyListInformativeStringFontSize(10);
    auto act = [this](const QModelIndex& index) {
        if (m_tableView && index.isValid() && index.row() < m_tableView->items().size()) {
            // The copied pointer keeps the row alive during the call, whatever the table does with
            // its own list.
            const AquaSelectionTopicTableView::Row row = m_tableView->items().at(index.row());
            shouldSelectRow(row);
        }
    };
    connect(m_tableView, &QAbstractItemView::clicked, this, act);
    m_tableView->setDoubleAction([this, act] { act(m_tableView->currentIndex()); });
    buildRows();
    setFirstKeyView(m_tableView);
    return m_tableView;
}

QStringList EditPersonPane_OldestAncestors::sortedGenerationKeys(QStringList keys)
{
    // Compares numbers, not text, so the order does not depend on the zero padding.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return keys;
}

void EditPersonPane_OldestAncestors::buildRows()
{
    if (!m_tableView)
        return;
    auto* person = EditingSupport::recordOfDescription<Person>(functionPaneDescription().get(), QStringLiteral("personObject"));
    const Result result = findOldestAncestorsForPerson(person);
    const QStringList keys = sortedGenerationKeys(result.keys());
    QList<AquaSelectionTopicTableView::Row> rows;
    int count = 0;
    const QString format = EditingSupport::appString(QStringLiteral("_EditPersonPane_OldestAncestors_GenerationsString"));
    for (const QString& key : keys) {
        QString title = format;
        // The translated format may use either placeholder. The key goes through an integer to
        // lose its padding: "002" puts 2 in the title.
        title.replace(QStringLiteral("%d"), QString::number(key.toInt()));
        title.replace(QStringLiteral("%i"), QString::number(key.toInt()));
        rows.append(std::make_shared<AquaSelectionTopicTableView_TopicRow>(m_tableView, title));
        // value() returns a temporary list; binding it to a const reference keeps it alive for the
        // whole loop body.
        const QList<Person*>& persons = result.value(key);
        for (int i = 0; i < persons.size(); ++i) {
            auto row = std::make_shared<AquaSelectionTopicTableView_PersonRow>(m_tableView, persons.at(i));
            // Only the first person below each heading draws the shadow.
            row->setDrawTopOverhangShadow(i == 0);
            rows.append(row);
            ++count;
        }
    }
    m_tableView->setItems(rows);
    // The count covers persons, not headings.
    setNumberOfItemsForDisplayName(count);
}

bool EditPersonPane_OldestAncestors::shouldSelectRow(const AquaSelectionTopicTableView::Row& row)
{
    // A heading fails this cast, leaves person null and so does nothing when clicked.
    auto* personRow = dynamic_cast<AquaSelectionTopicTableView_PersonRow*>(row.get());
    ManagedObject* person = personRow ? personRow->person() : nullptr;
    if (!person || !EditingSupport::isLiveRecord(person) || !m_tableView)
        return false;
    // Comes after the checks, so a click that opens nothing leaves the table as it was.
    m_tableView->removeDelegateAndDataSource();
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
    // False on success too: the result says that the row is not to be selected, not whether a pane
    // was opened.
    return false;
}
