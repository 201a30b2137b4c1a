/*
 * Lists the persons of a database in a table with icon, name and date columns and reports the
 * selection to the host pane. Building the content creates an array controller, ties the table,
 * the saved settings, the first selection and the word search to it, and fetches last. From then
 * on selection changes go from the controller to the host, and typed text goes to the word search.
 * The edit button, a double click and the menu's edit command end in the same host call.
 */
#include "editing/SharedSubView_PersonList.h"

#include "editing/EditingSupport.h"
#include "editing/ListSubViewSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/RecordMenus.h"
#include "editing/SharedSubView_Label.h"
#include "lists/PersonListPane.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// Splits at spaces only and drops empty pieces: " anna  berg " gives "anna" and "berg", and a text
// of spaces gives no words.
std::vector<QString> searchWords(const QString& text)
{
    std::vector<QString> words;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(word);
    return words;
}

} // namespace

SharedSubView_PersonList::SharedSubView_PersonList(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

SharedSubView_PersonList::~SharedSubView_PersonList()
{
    // The controller is a child of this object, so it still exists here; QObject's destructor
    // deletes it only afterwards.
    if (m_personsArrayController)
        m_personsArrayController->saveToUserDefaults();
}

QString SharedSubView_PersonList::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_PersonListName"));
}

QVariant SharedSubView_PersonList::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 120));
    // The width stops at 400, while FLT_MAX leaves the height practically unlimited.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

SharedSubView_PersonListProtocol* SharedSubView_PersonList::host() const
{
    return SharedRecordSubView::host<SharedSubView_PersonListProtocol>();
}

// Builds one condition per word and joins them with AND. For "anna berg", a person matches when
// "anna" is in an additional name and "berg" in the full name, since each word is looked up on its
// own. Case and accents are ignored through [cd].
PredicatePtr SharedSubView_PersonList::predicateForSearchText(const QString& text)
{
    std::vector<PredicatePtr> parts;
    // Each word is an argument, never part of the format: quotes and operator words stay literal.
    for (const QString& word : searchWords(text))
        parts.push_back(Predicate::predicateWithFormat(
            QStringLiteral("fullName CONTAINS[cd] %@ OR ANY additionalNames.fullAdditionalName CONTAINS[cd] %@"),
            {word, word}));
    // A blank text gives null, not a predicate that matches everybody, so callers must be ready
    // for null.
    if (parts.empty())
        return nullptr;
    return parts.size() == 1 ? parts.front() : Predicate::andPredicate(parts);
}

QWidget* SharedSubView_PersonList::buildContentViewInCode()
{
    auto* content = new QWidget;
    // The member is set before the columns are made, and the parent given here takes care of
    // deleting the controller.
    m_personsArrayController = new PreferenceSavingArrayController(this);
    PreferenceSavingArrayController* controller = m_personsArrayController;
    QList<PreferenceSavingArrayController::Column> columns;
    PreferenceSavingArrayController::Column gender;
    gender.keyPath = QStringLiteral("isFemale");
    gender.sortable = true;
    // Answers the decoration role alone, so the cell has no text. A person whose isFemale holds no
    // value gets no icon, which keeps "unknown" apart from "male".
    gender.data = [](const QVariant& object, int role) -> QVariant {
        auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(object));
        if (!person || role != Qt::DecorationRole || !person->value(QStringLiteral("isFemale")).isValid())
            return {};
        const QImage icon = person->genderIcon();
        return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon.scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    columns.append(gender);
    columns.append(EventTableColumns::imageColumn(QStringLiteral("labelIcon"), [](ManagedObject* o) {
        auto* person = dynamic_cast<Person*>(o);
        return person ? person->labelImage() : QImage();
    }));
    columns.append(EventTableColumns::imageColumn(QStringLiteral("hasMediaIcon"), [](ManagedObject* o) {
        auto* person = dynamic_cast<Person*>(o);
        return person ? person->hasMediaIcon() : QImage();
    }));
    // The column of persons linked with the online family tree only where the host wants it.
    SharedSubView_PersonListProtocol* pane = host();
    // Asked once and kept, because the column added here and the header icon set at index 3 below
    // must agree.
    const bool familySearchColumn = pane && pane->shouldShowFamilySearchColumn();
    if (familySearchColumn)
        columns.append(EventTableColumns::imageColumn(QStringLiteral("familySearchIcon"), [](ManagedObject* o) {
            auto* person = dynamic_cast<Person*>(o);
            return person && person->isConnectedToFamilySearchPerson() ? person->isConnectedToFamilySearchPersonIcon() : QImage();
        }));
    // Taken before the text columns are added, so it counts the icon columns alone: 3, or 4 with
    // the online tree column. The same number is then the index of the name column.
    const int iconColumns = int(columns.size());
    columns.append({QStringLiteral("fullName"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_NameColumn")), {}});
    // Date texts sort by their moments ("ABT 1824" before "1 AUG 1925").
    columns.append({QStringLiteral("birthDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_BirthColumn")), {},
                    SortDescriptor::Selector::Compare, true, QStringLiteral("cached_birthDateAsDate")});
    columns.append({QStringLiteral("deathDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_DeathColumn")), {},
                    SortDescriptor::Selector::Compare, true, QStringLiteral("cached_deathDateAsDate")});
    // The header icons below go by position in this list, so a column put in or moved among the
    // first ones means changing their numbers too.
    controller->setColumns(columns);
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    controller->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    controller->setHeaderIcon(2, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    if (familySearchColumn)
        controller->setHeaderIcon(3, AppImages::iconNamed(QStringLiteral("IsConnectedToFamilySearchPersonTableHeader.png")));
    controller->setEntityName(QStringLiteral("Person"));

    // The lambda reads the member when a double click happens, not now: it is still unset while
    // makeTable runs. Without a current row the index gives -1, which rowDoubleClicked ignores.
    m_personsTableView = makeTable(controller, {}, [this] {
        if (m_personsTableView)
            rowDoubleClicked(m_personsTableView->currentIndex().row());
    });
    m_personsTableView->setSortingEnabled(true);
    // The icon columns get a fixed 22 pixels, enough for the 14 pixel gender icon, and the user
    // can't drag them wider.
    for (int column = 0; column < iconColumns; ++column) {
        m_personsTableView->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        m_personsTableView->horizontalHeader()->resizeSection(column, 22);
    }
    m_personsTableView->horizontalHeader()->resizeSection(iconColumns, 150);
    // Once a person is chosen, a click beside the rows keeps it (the host always has a person).
    m_personsTableView->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_personsTableView);

    autosaveTableColumns(m_personsTableView, controller, QStringLiteral("SharedSubView_PersonListTableViewV1"));
    controller->setKeyForSavingUserDefaults(QStringLiteral("SharedSubView_PersonListArrayControllerV1"));
    controller->scrollRowToVisibleInTableViewWhenSettingFirstSelection(m_personsTableView);
    controller->setManagedObjectContext(managedObjectContext());
    // The name order is a fallback: a sort order the controller already holds at this point is
    // kept.
    if (controller->sortDescriptors().isEmpty())
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"), true)});

    // The host's wish comes first, then the start person of the database. If neither exists, an
    // invalid value is passed on and no particular person is asked for.
    Person* first = nullptr;
    if (pane)
        first = pane->personToSelectInitiallyForPersonList(this);
    if (!first && managedObjectContext())
        first = dynamic_cast<Person*>(ContextPersons::startPerson(managedObjectContext()));
    controller->setObjectToSelectFirst(first ? first->variant() : QVariant());
    connect(controller, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SharedSubView_PersonList::selectionDidChange);
    keepCurrent(controller);
    countRowsForTitle(controller);
    m_wordSearch = new ListSubViewWordSearch(controller, QStringLiteral("Person"), PersonListPane::personSearchTexts(), this);
    // Fetching comes last, so columns, sort order and first selection are set when the rows
    // arrive, and a selection change during the fetch already reaches the host.
    controller->fetch();
    return content;
}

void SharedSubView_PersonList::selectionDidChange()
{
    // Without a host nothing is reported, and the flag below keeps its old value too.
    SharedSubView_PersonListProtocol* pane = host();
    if (!pane)
        return;
    const QList<Person*> persons = selectedPersons();
    // The flag follows the selection. The first chosen person turns on the guard in eventFilter; a
    // selection that runs empty in another way turns it off again, so clicks beside the rows pass
    // as before.
    m_allowsEmptySelection = persons.isEmpty();
    // With several persons selected the host hears of the first one, and with none it gets null.
    pane->personListDidSelectPerson(persons.isEmpty() ? nullptr : persons.constFirst());
}

bool SharedSubView_PersonList::eventFilter(QObject* watched, QEvent* event)
{
    // An item view receives its mouse events on the viewport, so that is the object to compare
    // with. Double clicks count as well, because Qt sends one in place of the second press.
    if (m_personsTableView && watched == m_personsTableView->viewport() && !m_allowsEmptySelection
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_personsTableView->indexAt(mouse->position().toPoint());
        // Beside the rows, or Ctrl on the one selected row, would leave nothing selected.
        const bool togglesLastRow = index.isValid() && (mouse->modifiers() & Qt::ControlModifier)
                                    && m_personsArrayController->selectedObjects().size() == 1
                                    && m_personsTableView->selectionModel()->isRowSelected(index.row(), {});
        // Returning true swallows the press before the table sees it. With one row selected, a
        // Ctrl click on it ends here; with two selected it goes through, since one row stays
        // selected.
        if (!index.isValid() || togglesLastRow)
            return true;
    }
    return SharedRecordSubView::eventFilter(watched, event);
}

QList<Person*> SharedSubView_PersonList::selectedPersons() const
{
    return ListSubViewSupport::selectedObjects<Person>(m_personsArrayController);
}

Person* SharedSubView_PersonList::selectedPerson() const
{
    const QList<Person*> persons = selectedPersons();
    // This is the last person of the selection, while the host calls use the first. The two are
    // the same person when a single row is selected.
    return persons.isEmpty() ? nullptr : persons.constLast();
}

void SharedSubView_PersonList::setSelectedPerson(Person* person)
{
    // The search field and the text callback go along, so that a change of the search text takes
    // the same way as typing.
    ListSubViewSupport::selectObject(m_personsArrayController, m_personsTableView, m_searchField, person,
                                     [this](const QString& text) { controlTextDidChange(text); });
}

// Text that comes before buildContentViewInCode has made the word search is dropped and not kept
// for later.
void SharedSubView_PersonList::controlTextDidChange(const QString& text)
{
    // The words go through the sub-view's word index, which answers what predicateForSearchText does.
    if (m_wordSearch)
        m_wordSearch->setText(text);
}

void SharedSubView_PersonList::populateBottomButtonBar()
{
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    SharedSubView_PersonListProtocol* pane = host();
    // The button depends on the host's answer, while the field's text and the button's click lead
    // back to the methods of this class.
    m_searchField = ListSubViewSupport::addEditButtonAndSearchField(
        bar, m_personsArrayController, this, pane && pane->shouldShowEditButtonInPersonsList(), m_editButton,
        [this] { editButtonClicked(); }, [this](const QString& text) { controlTextDidChange(text); });
    if (m_wordSearch)
        m_wordSearch->buildWhenEntered(m_searchField);
    SharedRecordSubView::populateBottomButtonBar();
}

void SharedSubView_PersonList::editButtonClicked()
{
    SharedSubView_PersonListProtocol* pane = host();
    if (!pane)
        return;
    const QList<Person*> persons = selectedPersons();
    // The host is called even when nobody is selected and then gets null, so its handler must
    // accept that.
    pane->personListDidClickEditButtonForPerson(persons.isEmpty() ? nullptr : persons.constFirst());
}

void SharedSubView_PersonList::rowDoubleClicked(int row)
{
    // The row serves only for this check. The edit itself goes by the selection, not by the row
    // number.
    if (row < 0)
        return;
    editButtonClicked();
}

void SharedSubView_PersonList::togglePersonBookmarked()
{
    // Each person's own flag is turned round, so a mixed selection stays mixed. The loop runs over
    // a list returned by value, so a selection change caused by the writes can't disturb it.
    for (Person* person : selectedPersons())
        person->setIsBookmarked(!person->isBookmarked());
}

void SharedSubView_PersonList::editLabels()
{
    SharedSubView_Label::openEditLabels(this);
}

void SharedSubView_PersonList::setStartPerson()
{
    // The menu offers this command for a single person only, where the last selected person is
    // also the only one.
    Person* person = selectedPerson();
    if (person && managedObjectContext())
        ContextPersons::setStartPerson(managedObjectContext(), person);
}

std::unique_ptr<QMenu> SharedSubView_PersonList::menuForSelectedObjects(const QVariantList& selected)
{
    // The given values decide which commands appear, but the commands themselves read the
    // controller's selection when they run. Values that are no persons are left out.
    QList<Person*> persons;
    for (const QVariant& v : selected)
        if (auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(v)))
            persons.append(person);
    // Null means there is no menu to show, for instance when every value was of another kind.
    if (persons.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    SharedSubView_PersonListProtocol* pane = host();
    // A host that shows the edit button handles the edit command.
    if (persons.size() == 1 && pane && pane->shouldShowEditButtonInPersonsList()) {
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_EditPersonContextualMenuItem")),
                        this, &SharedSubView_PersonList::editButtonClicked);
        menu->addSeparator();
    }
    // One text has to serve the whole selection, so the first person's bookmark decides between
    // "add" and "remove".
    menu->addAction(EditingSupport::appString(persons.constFirst()->isBookmarked()
                                                  ? QStringLiteral("_SharedSubView_PersonList_RemoveBookmarkMenuItem")
                                                  : QStringLiteral("_SharedSubView_PersonList_AddBookmarkMenuItem")),
                    this, &SharedSubView_PersonList::togglePersonBookmarked);
    // There is one start person, so the command needs exactly one selected person, and it is left
    // out for the one who already is.
    if (persons.size() == 1 && !persons.constFirst()->isStartPerson())
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_SetStartPersonMenuItem")), this,
                        &SharedSubView_PersonList::setStartPerson);
    menu->addSeparator();
    QList<BaseObject*> objects(persons.begin(), persons.end());
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(managedObjectContext(), objects, [this] { editLabels(); });
    if (labels) {
        // Ownership passes from the smart pointer to Qt: the outer menu becomes the parent below
        // and deletes the submenu with itself.
        QMenu* sub = labels.release();
        sub->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
        // The window flags are passed along because QWidget's one-argument setParent resets them,
        // and the submenu would then no longer be a popup.
        sub->setParent(menu.get(), sub->windowFlags());
        menu->addMenu(sub);
    }
    return menu;
}
