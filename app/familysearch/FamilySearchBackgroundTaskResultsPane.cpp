/*
 * Shows the persons that the background tasks reported as updated, matched or having further
 * information, and passes the selected one on to the details sub-view. The list's update() merges
 * the results of three tasks into one row per person, adds icons, gives the rows to the array
 * controller and restores the selection. Selection changes run through selectionDidChange() to the
 * pane, which announces them under a key. Notifications from the tasks start these rebuilds and
 * also refresh the progress entries in the bottom bar. Flags must be set before the icons are
 * derived from them, and update() does nothing until the content view has created the controller.
 */
#include "familysearch/FamilySearchBackgroundTaskResultsPane.h"

#include "familysearch/FamilySearchBackgroundTasks.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchSpinningIndicator.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/StringTables.h"
#include "model/Person.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QLabel>

#include <cfloat>

namespace {

const QString kResultsListName = QStringLiteral("FamilySearchBackgroundTasksResultsPane_ResultsList");
const QString kDetailsName = QStringLiteral("SharedSubView_PersonFamilySearchDetails");
const QString kPersonForDetails = QStringLiteral("personForFamilySearchDetails");
// These keys make up a row, which is a QVariantMap. A person who was only updated has person,
// isUpdated = true and, after preparation, isUpdatedIcon; a flag that does not apply is absent,
// not false.
const QString kPerson = QStringLiteral("person");
const QString kIsUpdated = QStringLiteral("isUpdated");
const QString kIsMatched = QStringLiteral("isMatched");
const QString kHasFurtherInformation = QStringLiteral("hasFurtherInformation");

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Resolves a row to its person, or to null if the object is not a Person, is deleted or has no
// context. Rows stay in the controller until the next update(), so a person can disappear while
// its row is still displayed, and callers must accept null.
Person* personOfRow(const QVariant& row)
{
    auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(row.toMap().value(kPerson)));
    return person && !person->isDeleted() && person->managedObjectContext() ? person : nullptr;
}

// Takes the first task of the given class and ignores further ones. A missing coordinator and an
// empty task list both give null, which the insert methods accept as "no results".
template <class Task>
Task* firstTask(FamilySearchCoordinator* coordinator)
{
    if (!coordinator)
        return nullptr;
    const QList<Task*> tasks = coordinator->backgroundTasksForClass<Task>();
    return tasks.isEmpty() ? nullptr : tasks.constFirst();
}

} // namespace

// Pane

FamilySearchBackgroundTaskResultsPane::FamilySearchBackgroundTaskResultsPane(const FunctionPaneDescriptionPtr& description)
    : BaseFamilySearchPane(description)
{
}

FamilySearchBackgroundTaskResultsPane::~FamilySearchBackgroundTaskResultsPane() = default;

QString FamilySearchBackgroundTaskResultsPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized("_FamilySearchBackgroundTaskResultsPaneName");
}

// The open and the available sub-views get the same list, results first. Layout keys are the
// sub-view name plus a suffix, so renaming a sub-view constant also changes which layout key is
// answered here. Other keys go to the base class.
QVariant FamilySearchBackgroundTaskResultsPane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames")) {
        QStringList names{kResultsListName};
        // The details join only where their sub-view exists.
        if (SubViewClass::classNamed(kDetailsName))
            names.append(kDetailsName);
        return names;
    }
    if (key == kResultsListName + QLatin1String("_layoutGridPath"))
        return QStringLiteral("L;0.75;H");
    if (key == kDetailsName + QLatin1String("_layoutGridPath"))
        return QStringLiteral("R");
    return BaseFamilySearchPane::classDefaultValueForKey(key);
}

QWidget* FamilySearchBackgroundTaskResultsPane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

// The selection is kept as object id plus context and looked up again on each call, so a person
// deleted in the meantime yields null instead of a stale pointer.
Person* FamilySearchBackgroundTaskResultsPane::currentlySelectedPerson() const
{
    if (!m_currentlySelectedPersonContext || m_currentlySelectedPersonID.isNull())
        return nullptr;
    ManagedObject* object = m_currentlySelectedPersonContext->existingObjectWithID(m_currentlySelectedPersonID);
    return object && !object->isDeleted() ? dynamic_cast<Person*>(object) : nullptr;
}

// Compares with the person that can still be resolved, so selecting the same one again emits no
// signals and causes no reload in the details.
void FamilySearchBackgroundTaskResultsPane::setCurrentlySelectedPerson(Person* person)
{
    if (person == currentlySelectedPerson())
        return;
    // Must come before the two members change, so that an observer can still read the old person.
    // The matching signals follow once both id and context are written; between the two
    // assignments the pair does not belong together.
    Q_EMIT valueWillChangeForKey(kPersonForDetails);
    m_currentlySelectedPersonID = person ? person->objectID() : ManagedObjectID();
    m_currentlySelectedPersonContext = person ? person->managedObjectContext() : nullptr;
    Q_EMIT valueDidChangeForKey(kPersonForDetails);
    Q_EMIT personForFamilySearchDetailsChanged();
}

// Results list

FamilySearchBackgroundTasksResultsPane_ResultsList::FamilySearchBackgroundTasksResultsPane_ResultsList(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// The slot must not run while the base classes are being destroyed, as the members it uses are
// gone by then. Disconnecting again after subViewWillBeRemoved() is harmless.
FamilySearchBackgroundTasksResultsPane_ResultsList::~FamilySearchBackgroundTasksResultsPane_ResultsList()
{
    disconnect(m_selectionConnection);
}

QString FamilySearchBackgroundTasksResultsPane_ResultsList::subViewDisplayName()
{
    return localized("_FamilySearchBackgroundTasksResultsPane_ResultsListDisplayName");
}

QVariant FamilySearchBackgroundTasksResultsPane_ResultsList::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 200));
    // FLT_MAX in both directions means that the size has no practical upper limit.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Null if the hosting pane is not a FamilySearch pane. Both users cope with that: update() then
// produces an empty list and the bottom bar shows no tasks.
FamilySearchCoordinator* FamilySearchBackgroundTasksResultsPane_ResultsList::coordinator() const
{
    auto* pane = dynamic_cast<BaseFamilySearchPane*>(functionPane());
    return pane ? pane->coordinator() : nullptr;
}

QWidget* FamilySearchBackgroundTasksResultsPane_ResultsList::buildContentViewInCode()
{
    m_personInfosArrayController = new PreferenceSavingArrayController(this);
    // The order of appending fixes the column numbers used further down: 0 gender, 1 name, 2 to 4
    // the flags. Inserting a column means adjusting the header icon, the stretched section and the
    // width loop.
    QList<PreferenceSavingArrayController::Column> columns;
    PreferenceSavingArrayController::Column gender;
    gender.keyPath = QStringLiteral("person.isFemale");
    gender.data = [](const QVariant& row, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return QString();
        // The person is looked up for the decoration role alone; for other roles the null pointer
        // leads to an invalid QVariant.
        Person* person = role == Qt::DecorationRole ? personOfRow(row) : nullptr;
        return person ? QVariant(QIcon(QPixmap::fromImage(person->genderIcon()))) : QVariant();
    };
    columns.append(gender);
    PreferenceSavingArrayController::Column name;
    name.keyPath = QStringLiteral("person.fullName");
    name.title = localized("_FamilySearchBackgroundTasksResultsPane_ResultsList_NameColumn");
    // Reads the name from the person whenever the view asks, so a renamed person shows correctly
    // without new rows, and a person that is gone shows a blank cell.
    name.data = [](const QVariant& row, int role) -> QVariant {
        Person* person = role == Qt::DisplayRole ? personOfRow(row) : nullptr;
        return person ? QVariant(person->fullName()) : QVariant();
    };
    columns.append(name);
    auto bubble = [](const QString& flag, const char* titleKey) {
        PreferenceSavingArrayController::Column c;
        // The column's key path is the flag itself, so sorting works on the boolean while the cell
        // displays the icon.
        c.keyPath = flag;
        c.title = localized(titleKey);
        c.selector = SortDescriptor::Selector::Compare;
        // Must be built the same way as in preparePersonInfosForUserInterface(), for example
        // "isMatched" gives "isMatchedIcon". It is captured by value because the column's function
        // outlives this call.
        const QString iconKey = flag + QLatin1String("Icon");
        c.data = [iconKey](const QVariant& row, int role) -> QVariant {
            if (role == Qt::DisplayRole)
                return QString();
            if (role == Qt::DecorationRole)
                return row.toMap().value(iconKey);
            return {};
        };
        return c;
    };
    columns.append(bubble(kIsUpdated, "_FamilySearchBackgroundTasksResultsPane_ResultsList_UpdatedColumn"));
    columns.append(bubble(kIsMatched, "_FamilySearchBackgroundTasksResultsPane_ResultsList_MatchedColumn"));
    columns.append(bubble(kHasFurtherInformation, "_FamilySearchBackgroundTasksResultsPane_ResultsList_FurtherInformationColumn"));
    m_personInfosArrayController->setColumns(columns);
    m_personInfosArrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    // Changing this string would cut the list off from preferences already saved under it.
    m_personInfosArrayController->setKeyForSavingUserDefaults(QStringLiteral("FamilySearchBackgroundTasksResultsPane_ResultsList_personInfosArrayController"));

    m_resultsTableView = new AquaSelectionContextualTableView;
    m_resultsTableView->setObjectName(QStringLiteral("resultsTableView"));
    m_resultsTableView->setModel(m_personInfosArrayController);
    // Has to follow setModel(), which installs a selection model of its own. Sharing the
    // controller's model lets clicks in the table reach selectedObjectsChanged and lets
    // setSelectionIndexes() move the highlight.
    m_resultsTableView->setSelectionModel(m_personInfosArrayController->selectionModel());
    m_resultsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_resultsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultsTableView->verticalHeader()->hide();
    m_resultsTableView->setIconSize(QSize(14, 14));
    m_resultsTableView->setArrayControllerForContextualMenuSelection(m_personInfosArrayController);
    m_resultsTableView->setEmptyListInformativeString(localized("_FamilySearchBackgroundTasksResultsPane_ResultsList_EmptyList"));
    m_resultsTableView->setEmptyListInformativeStringFontSize(11);
    QHeaderView* header = m_resultsTableView->horizontalHeader();
    // Sets the mode for all sections at once, so the stretch for the name column must come
    // afterwards or it would be overwritten. The model must already be set, because section 1 has
    // to exist.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // The view's built-in sorting stays off because the click handler below chooses the direction
    // and sorts through the controller; otherwise one click would sort twice.
    m_resultsTableView->setSortingEnabled(false);
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        const QList<SortDescriptor> current = m_personInfosArrayController->sortDescriptors();
        const QString key = m_personInfosArrayController->columns().value(column).keyPath;
        // A click on a new column sorts ascending, and a repeated click flips the direction.
        // Sorted by name, a click on the updated column gives ascending, the next one finds the
        // same key already ascending and gives descending, and a third returns to ascending.
        const bool ascending = current.isEmpty() || current.constFirst().key() != key || !current.constFirst().ascending();
        m_personInfosArrayController->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    header->resizeSection(0, 24);
    // The three flag columns get the width of their titles but at least 70 pixels: a hint of 55
    // becomes 70, a hint of 90 stays 90.
    for (int column = 2; column < 5; ++column)
        header->resizeSection(column, std::max(70, header->sectionSizeHint(column)));
    setFirstKeyView(m_resultsTableView);

    // The handle is kept so that this one connection can be cut on removal without touching the
    // header's connection.
    m_selectionConnection = connect(m_personInfosArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
                                    &FamilySearchBackgroundTasksResultsPane_ResultsList::selectionDidChange);
    // Fills the list with results that tasks gathered before this view existed; without it the
    // table would stay empty until the next notification.
    update();

    // The observers capture this guarded pointer instead of "this". Once the list is destroyed it
    // reads as null, and a late notification is ignored.
    QPointer<FamilySearchBackgroundTasksResultsPane_ResultsList> self(this);
    auto observe = [&](const char* notification, std::function<void(FamilySearchBackgroundTasksResultsPane_ResultsList*)> action) {
        m_observers.push_back(NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(notification), nullptr,
                                                                              [self, action](const Notification&) {
                                                                                  if (self)
                                                                                      action(self.data());
                                                                              }));
    };
    // New results and a changed configuration rebuild the rows, while progress and start affect
    // just the bottom bar. A stop does both, since the task's entry has to go and its final
    // results have to appear.
    observe("FamilySearchBackgroundTaskDidUpdateResults", [](auto* list) { list->update(); });
    observe("FamilySearchBackgroundTaskDidUpdateCompletedTasks", [](auto* list) { list->updateBottomBarTaskStatus(); });
    observe("FamilySearchBackgroundTaskDidStart", [](auto* list) { list->updateBottomBarTaskStatus(); });
    observe("FamilySearchBackgroundTaskDidStop", [](auto* list) {
        list->updateBottomBarTaskStatus();
        list->update();
    });
    observe("FamilySearchBackgroundTaskConfigurationChanged", [](auto* list) { list->update(); });
    return m_resultsTableView;
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::subViewWillBeRemoved()
{
    // Cut before the base class takes the view down, so that selection changes during removal do
    // not alter the person shown by the pane.
    disconnect(m_selectionConnection);
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// Finds or creates the row of each person and sets one flag, leaving the others alone. With
// updated persons A, B and matched persons B, C the rows become A (updated), B (both), C
// (matched). A person listed twice is flagged twice with the same result. Entries must not be
// null.
void FamilySearchBackgroundTasksResultsPane_ResultsList::setFlag(QVariantList& personInfos, const QList<Person*>& persons,
                                                                  const QString& key)
{
    for (Person* person : persons) {
        const int row = insertOrReturnPerson(person, personInfos);
        // toMap() returns a copy, so the changed map has to be written back into the list below.
        QVariantMap info = personInfos.at(row).toMap();
        info.insert(key, true);
        personInfos[row] = info;
    }
}

// A null task adds nothing and leaves the rows untouched, so the three insert methods can run one
// after the other whichever tasks exist.
void FamilySearchBackgroundTasksResultsPane_ResultsList::insertUpdatedPersonsIntoPersonInfoArray(
    QVariantList& personInfos, FamilySearchCheckForPersonUpdatesBackgroundTask* task)
{
    if (task)
        setFlag(personInfos, task->allUpdatedPersons(), kIsUpdated);
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::insertMatchedPersonsIntoPersonInfoArray(QVariantList& personInfos,
                                                                                                 FamilySearchMatchPersonsBackgroundTask* task)
{
    if (task)
        setFlag(personInfos, task->allMatchedPersons(), kIsMatched);
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::insertPersonsWithFurtherInformationIntoPersonInfoArray(
    QVariantList& personInfos, FamilySearchCheckForFurtherInformationBackgroundTask* task)
{
    if (task)
        setFlag(personInfos, task->allPersonsWithFurtherInformation(), kHasFurtherInformation);
}

// Returns the row number of the person, appending a row if there is none. The hash from person to
// row spares a search through the list for each person.
int FamilySearchBackgroundTasksResultsPane_ResultsList::insertOrReturnPerson(Person* person, QVariantList& personInfos)
{
    // The index is rebuilt when the rows are not those it was built for (a caller's own array).
    if (m_rowOfPerson.size() != personInfos.size()) {
        // The check above compares counts alone, so another array of equal length would go
        // unnoticed. Clear m_rowOfPerson before switching arrays, as update() does.
        m_rowOfPerson.clear();
        for (int i = 0; i < personInfos.size(); ++i)
            m_rowOfPerson.insert(dynamic_cast<const Person*>(ManagedObject::fromVariant(personInfos.at(i).toMap().value(kPerson))), i);
    }
    const auto it = m_rowOfPerson.constFind(person);
    if (it != m_rowOfPerson.constEnd())
        return *it;
    personInfos.append(QVariantMap{{kPerson, person->variant()}});
    // Adding to the hash together with the list keeps their sizes equal, so the next call does not
    // rebuild the index. The first row appended gets number 0.
    m_rowOfPerson.insert(person, int(personInfos.size() - 1));
    return int(personInfos.size() - 1);
}

// Run this after all flags are set. An icon is stored just for flags that are true; for the rest
// the column finds no value and the cell stays empty.
void FamilySearchBackgroundTasksResultsPane_ResultsList::preparePersonInfosForUserInterface(QVariantList& personInfos)
{
    const QIcon bubble = AppImages::iconNamed(QStringLiteral("FamilySearchStatus_GreenBubble.png"));
    for (QVariant& row : personInfos) {
        QVariantMap info = row.toMap();
        for (const QString& flag : {kIsUpdated, kIsMatched, kHasFurtherInformation})
            if (info.value(flag).toBool())
                info.insert(flag + QLatin1String("Icon"), bubble);
        row = info;
    }
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::update()
{
    if (!m_personInfosArrayController)
        return;
    FamilySearchCoordinator* fs = coordinator();
    QVariantList personInfos;
    // Starts with an index that matches the new, empty array.
    m_rowOfPerson.clear();
    insertUpdatedPersonsIntoPersonInfoArray(personInfos, firstTask<FamilySearchCheckForPersonUpdatesBackgroundTask>(fs));
    insertMatchedPersonsIntoPersonInfoArray(personInfos, firstTask<FamilySearchMatchPersonsBackgroundTask>(fs));
    insertPersonsWithFurtherInformationIntoPersonInfoArray(personInfos, firstTask<FamilySearchCheckForFurtherInformationBackgroundTask>(fs));
    // The index holds raw pointers to persons, so it is dropped as soon as the rows are complete
    // and before any of those persons can be deleted.
    m_rowOfPerson.clear();
    preparePersonInfosForUserInterface(personInfos);

    // The rows are new maps: keep the selection on the same persons.
    QList<const Person*> selected;
    // Must be read before setContent() replaces the rows. Persons are remembered rather than row
    // numbers, since the new results may shift or reorder the rows.
    for (const QVariant& row : m_personInfosArrayController->selectedObjects())
        selected.append(personOfRow(row));
    // Replacing the content and restoring the selection can both signal a changed selection. The
    // flag silences these intermediate states, which would otherwise make the details drop the
    // person and load it again; the direct call at the end reports the final state once.
    m_rebuildingRows = true;
    m_personInfosArrayController->setContent(personInfos);
    QList<int> rows;
    if (!selected.isEmpty()) {
        // Selection indexes refer to the sorted order of the controller, not to the order in
        // personInfos, so the persons are searched among the arranged rows.
        const QVariantList& arranged = m_personInfosArrayController->arrangedObjects();
        for (int i = 0; i < arranged.size(); ++i)
            if (selected.contains(personOfRow(arranged.at(i))))
                rows.append(i);
    }
    // If none of the selected persons is listed any more, rows is empty and the selection is
    // cleared.
    m_personInfosArrayController->setSelectionIndexes(rows);
    m_rebuildingRows = false;
    // A person no longer listed must not stay in the details.
    selectionDidChange();
}

// The table allows several selected rows, but the details take one person, the first selected. No
// selection, or a row whose person is gone, passes null and empties the details.
void FamilySearchBackgroundTasksResultsPane_ResultsList::selectionDidChange()
{
    auto* pane = dynamic_cast<FamilySearchBackgroundTaskResultsPane*>(functionPane());
    if (!pane || !m_personInfosArrayController || m_rebuildingRows)
        return;
    const QVariantList selected = m_personInfosArrayController->selectedObjects();
    pane->setCurrentlySelectedPerson(selected.isEmpty() ? nullptr : personOfRow(selected.constFirst()));
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::populateBottomButtonBar()
{
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    // Entries are added in sequence: leading space, one group per running task, the keeper, then
    // whatever the base class adds.
    bar->addEmtpySpace(8, false);
    if (FamilySearchCoordinator* fs = coordinator())
        for (BaseFamilySearchBackgroundTask* task : fs->allBackgroundTasks())
            addTaskStatusToBottomBar(task);
    // Keeps the bar (and its place) while no task runs.
    auto* keeper = new QWidget;
    keeper->setFixedSize(1, 1);
    bar->addView(keeper, false, true);
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::updateBottomBarTaskStatus()
{
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    // The bar is rebuilt from scratch on each status change. Without emptying it first, every
    // progress notification would add another set of spinners and labels beside the old ones.
    bar->flush();
    bar->beginPopulating();
    populateBottomButtonBar();
    bar->endPopulating();
}

void FamilySearchBackgroundTasksResultsPane_ResultsList::addTaskStatusToBottomBar(BaseFamilySearchBackgroundTask* task)
{
    ButtonBar* bar = bottomButtonBar();
    // A stopped task gets no entry, which is how its spinner disappears at the next rebuild.
    if (!bar || !task || task->isStopped())
        return;
    auto* spinner = new FamilySearchSpinningIndicator;
    spinner->setObjectName(QStringLiteral("taskProgressIndicator"));
    spinner->setFixedSize(12, 12);
    spinner->startAnimation();
    bar->addView(spinner, false, false);
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("taskStatusLabel"));
    // The label's default mode guesses whether a text is markup; plain text shows the task name
    // literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(10);
    label->setFont(font);
    label->resize(200, 12);
    // The arg() calls bind to the localized pattern before the name is joined on, so a percent
    // sign in the task name is left alone. With 3 of 10 done, the lowest numbered marker becomes 3
    // and the next one 10.
    label->setText(task->localizedTaskName()
                   + localized("_FamilySearchBackgroundTasksResultsPane_ResultsList_CompletedString")
                         .arg(task->completedNumberOfTasks())
                         .arg(task->totalNumberOfTasks()));
    // Comes after font and text are set, because it fits the label to both and replaces the
    // provisional size of 200 by 12.
    label->adjustSize();
    bar->addView(label, false, false);
    bar->addEmtpySpace(16, false);
}
