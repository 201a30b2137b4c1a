#include "editing/SharedSubView_PersonList.h"

#include "editing/EditingSupport.h"
#include "editing/ListSubViewSupport.h"
#include "editing/RecordMenus.h"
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

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <cfloat>

namespace {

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
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

SharedSubView_PersonListProtocol* SharedSubView_PersonList::host() const
{
    return SharedRecordSubView::host<SharedSubView_PersonListProtocol>();
}

PredicatePtr SharedSubView_PersonList::predicateForSearchText(const QString& text)
{
    std::vector<PredicatePtr> parts;
    // Each word is an argument, never part of the format: quotes and operator words stay literal.
    for (const QString& word : searchWords(text))
        parts.push_back(Predicate::predicateWithFormat(
            QStringLiteral("fullName CONTAINS[cd] %@ OR ANY additionalNames.fullAdditionalName CONTAINS[cd] %@"),
            {word, word}));
    if (parts.empty())
        return nullptr;
    return parts.size() == 1 ? parts.front() : Predicate::andPredicate(parts);
}

QWidget* SharedSubView_PersonList::buildContentViewInCode()
{
    auto* content = new QWidget;
    m_personsArrayController = new PreferenceSavingArrayController(this);
    PreferenceSavingArrayController* controller = m_personsArrayController;
    QList<PreferenceSavingArrayController::Column> columns;
    PreferenceSavingArrayController::Column gender;
    gender.keyPath = QStringLiteral("isFemale");
    gender.sortable = true;
    gender.data = [](const QVariant& object, int role) -> QVariant {
        auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(object));
        if (!person || role != Qt::DecorationRole)
            return {};
        return person->isFemale() ? QColor(230, 120, 160) : QColor(90, 140, 220);
    };
    columns.append(gender);
    columns.append({QStringLiteral("fullName"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_NameColumn")), {}});
    columns.append({QStringLiteral("birthDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_BirthColumn")), {}});
    columns.append({QStringLiteral("deathDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_DeathColumn")), {}});
    controller->setColumns(columns);
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    controller->setEntityName(QStringLiteral("Person"));

    m_personsTableView = makeTable(controller, {}, [this] {
        if (m_personsTableView)
            rowDoubleClicked(m_personsTableView->currentIndex().row());
    });
    m_personsTableView->setSortingEnabled(true);
    m_personsTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_personsTableView->horizontalHeader()->resizeSection(0, 22);
    m_personsTableView->horizontalHeader()->resizeSection(1, 150);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_personsTableView);

    controller->setKeyForSavingUserDefaults(QStringLiteral("SharedSubView_PersonListArrayControllerV1"));
    controller->scrollRowToVisibleInTableViewWhenSettingFirstSelection(m_personsTableView);
    controller->setManagedObjectContext(managedObjectContext());
    if (controller->sortDescriptors().isEmpty())
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"), true)});

    Person* first = nullptr;
    if (SharedSubView_PersonListProtocol* pane = host())
        first = pane->personToSelectInitiallyForPersonList(this);
    if (!first && managedObjectContext())
        first = dynamic_cast<Person*>(ContextPersons::startPerson(managedObjectContext()));
    controller->setObjectToSelectFirst(first ? first->variant() : QVariant());
    connect(controller, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &SharedSubView_PersonList::selectionDidChange);
    keepCurrent(controller);
    countRowsForTitle(controller);
    m_wordSearch = new ListSubViewWordSearch(controller, QStringLiteral("Person"), PersonListPane::personSearchTexts(), this);
    controller->fetch();
    // The words are read once the search field is entered (a search that comes first reads them at
    // once), not while the pane beside the list makes its page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now == m_searchField && m_wordSearch)
            m_wordSearch->buildInBackground();
    });
    return content;
}

void SharedSubView_PersonList::selectionDidChange()
{
    SharedSubView_PersonListProtocol* pane = host();
    if (!pane)
        return;
    const QList<Person*> persons = selectedPersons();
    pane->personListDidSelectPerson(persons.isEmpty() ? nullptr : persons.constFirst());
}

QList<Person*> SharedSubView_PersonList::selectedPersons() const
{
    return ListSubViewSupport::selectedObjects<Person>(m_personsArrayController);
}

Person* SharedSubView_PersonList::selectedPerson() const
{
    const QList<Person*> persons = selectedPersons();
    return persons.isEmpty() ? nullptr : persons.constLast();
}

void SharedSubView_PersonList::setSelectedPerson(Person* person)
{
    ListSubViewSupport::selectObject(m_personsArrayController, m_personsTableView, m_searchField, person,
                                     [this](const QString& text) { controlTextDidChange(text); });
}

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
    m_searchField = ListSubViewSupport::addEditButtonAndSearchField(
        bar, m_personsArrayController, this, pane && pane->shouldShowEditButtonInPersonsList(), m_editButton,
        [this] { editButtonClicked(); }, [this](const QString& text) { controlTextDidChange(text); });
    SharedRecordSubView::populateBottomButtonBar();
}

void SharedSubView_PersonList::editButtonClicked()
{
    SharedSubView_PersonListProtocol* pane = host();
    if (!pane)
        return;
    const QList<Person*> persons = selectedPersons();
    pane->personListDidClickEditButtonForPerson(persons.isEmpty() ? nullptr : persons.constFirst());
}

void SharedSubView_PersonList::rowDoubleClicked(int row)
{
    if (row < 0)
        return;
    editButtonClicked();
}

void SharedSubView_PersonList::togglePersonBookmarked()
{
    for (Person* person : selectedPersons())
        person->setIsBookmarked(!person->isBookmarked());
}

void SharedSubView_PersonList::setStartPerson()
{
    Person* person = selectedPerson();
    if (person && managedObjectContext())
        ContextPersons::setStartPerson(managedObjectContext(), person);
}

std::unique_ptr<QMenu> SharedSubView_PersonList::menuForSelectedObjects(const QVariantList& selected)
{
    QList<Person*> persons;
    for (const QVariant& v : selected)
        if (auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(v)))
            persons.append(person);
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
    menu->addAction(EditingSupport::appString(persons.constFirst()->isBookmarked()
                                                  ? QStringLiteral("_SharedSubView_PersonList_RemoveBookmarkMenuItem")
                                                  : QStringLiteral("_SharedSubView_PersonList_AddBookmarkMenuItem")),
                    this, &SharedSubView_PersonList::togglePersonBookmarked);
    if (persons.size() == 1 && !persons.constFirst()->isStartPerson())
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubView_PersonList_SetStartPersonMenuItem")), this,
                        &SharedSubView_PersonList::setStartPerson);
    menu->addSeparator();
    QList<BaseObject*> objects(persons.begin(), persons.end());
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(managedObjectContext(), objects);
    if (labels) {
        QMenu* sub = labels.release();
        sub->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
        sub->setParent(menu.get(), sub->windowFlags());
        menu->addMenu(sub);
    }
    return menu;
}
