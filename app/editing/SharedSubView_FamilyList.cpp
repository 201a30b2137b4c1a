/*
 * Lists families in a table, filters them by typed words, and passes selection and edit requests
 * on to the host pane. buildContentViewInCode sets up the array controller, table, observers and
 * word search, and fetches last; populateBottomButtonBar then uses the controller and word search
 * it made. Edit button, double-click and context menu meet in editButtonClicked, and the actions
 * take their families from the controller's selection. The host is looked up anew for each of
 * these and may be null.
 */
#include "editing/SharedSubView_FamilyList.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/ListSubViewSupport.h"
#include "editing/RecordMenus.h"
#include "editing/SharedSubView_Label.h"
#include "lists/FamilyListPane.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <cfloat>

SharedSubView_FamilyList::SharedSubView_FamilyList(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

SharedSubView_FamilyList::~SharedSubView_FamilyList()
{
    // The controller is a child of this object, so it still exists here: QObject deletes children
    // only after this body has run.
    if (m_familiesArrayController)
        m_familiesArrayController->saveToUserDefaults();
}

QString SharedSubView_FamilyList::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_FamilyListName"));
}

QVariant SharedSubView_FamilyList::defaultValueForKeyOfClass(const QString& key)
{
    // The width stays between 250 and 400, while the height starts at 120 and has FLT_MAX, in
    // effect no limit, as its maximum.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 120));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

SharedSubView_FamilyListProtocol* SharedSubView_FamilyList::host() const
{
    // This method hides the base's template of the same name, so the base has to be named to reach
    // it.
    return SharedRecordSubView::host<SharedSubView_FamilyListProtocol>();
}

// Builds one condition per word and joins them with AND. Different words may match in different
// places: "Anna Berg" finds a family whose man is named Berg and whose child is named Anna. Case
// and accents do not count.
PredicatePtr SharedSubView_FamilyList::predicateForSearchText(const QString& text)
{
    std::vector<PredicatePtr> parts;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        parts.push_back(Predicate::predicateWithFormat(
            QStringLiteral("man.fullName CONTAINS[cd] %@ OR ANY man.additionalNames.fullAdditionalName CONTAINS[cd] %@ "
                           "OR woman.fullName CONTAINS[cd] %@ OR ANY woman.additionalNames.fullAdditionalName CONTAINS[cd] %@ "
                           "OR stringWithAllChildNames CONTAINS[cd] %@"),
            {word, word, word, word, word}));
    // Empty text or text of spaces alone has no words and gives null, meaning no condition.
    if (parts.empty())
        return nullptr;
    return parts.size() == 1 ? parts.front() : Predicate::andPredicate(parts);
}

QWidget* SharedSubView_FamilyList::buildContentViewInCode()
{
    auto* content = new QWidget;
    m_familiesArrayController = new PreferenceSavingArrayController(this);
    PreferenceSavingArrayController* controller = m_familiesArrayController;
    // Column 0 is the label icon, which the header icon and the fixed width below refer to by
    // index. The marriage column names a second key, cached_marriageDateAsDate, beside its sort
    // settings, as the shown text is not itself a date value.
    controller->setColumns({
        EventTableColumns::imageColumn(QStringLiteral("labelIcon"),
                                       [](ManagedObject* o) {
                                           auto* family = dynamic_cast<Family*>(o);
                                           return family ? family->labelImage() : QImage();
                                       }),
        {QStringLiteral("man.fullName"), EditingSupport::appString(QStringLiteral("_SharedSubView_FamilyList_ManColumn")), {}},
        {QStringLiteral("woman.fullName"), EditingSupport::appString(QStringLiteral("_SharedSubView_FamilyList_WomanColumn")), {}},
        {QStringLiteral("cached_marriageDate"), EditingSupport::appString(QStringLiteral("_SharedSubView_FamilyList_MarriageColumn")), {},
         SortDescriptor::Selector::Compare, true, QStringLiteral("cached_marriageDateAsDate")},
    });
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    controller->setEntityName(QStringLiteral("Family"));
    // The remove function is left empty, so this list supplies no deletion of families. A
    // double-click counts only when there is a current row.
    m_familiesTableView = makeTable(controller, {}, [this] {
        if (m_familiesTableView && m_familiesTableView->currentIndex().row() >= 0)
            editButtonClicked();
    });
    m_familiesTableView->setSortingEnabled(true);
    // The icon column keeps 22 pixels. The sizes are set before autosaveTableColumns, which
    // applies a stored arrangement over them.
    m_familiesTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_familiesTableView->horizontalHeader()->resizeSection(0, 22);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_familiesTableView);

    autosaveTableColumns(m_familiesTableView, controller, QStringLiteral("SharedSubView_FamilyListTableViewV1"));
    controller->setKeyForSavingUserDefaults(QStringLiteral("SharedSubView_FamilyListArrayControllerV1"));
    controller->scrollRowToVisibleInTableViewWhenSettingFirstSelection(m_familiesTableView);
    controller->setManagedObjectContext(managedObjectContext());
    // Sorting by the man's name is only the fallback. It is checked after the defaults key is set
    // and applies if the controller has no sort order by then.
    if (controller->sortDescriptors().isEmpty())
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("man.fullName"), true)});

    // The first selection is the host's choice, else the representative family of the start
    // person. With neither, an empty variant is passed.
    Family* first = nullptr;
    if (SharedSubView_FamilyListProtocol* pane = host())
        first = pane->familyToSelectInitially();
    if (!first && managedObjectContext())
        if (auto* start = dynamic_cast<Person*>(ContextPersons::startPerson(managedObjectContext())))
            first = start->representativeFamily();
    controller->setObjectToSelectFirst(first ? first->variant() : QVariant());
    // Connected before the fetch, so a selection made while the rows arrive reaches the host too.
    // With several families selected the host gets the first, and with none it gets null.
    connect(controller, &PreferenceSavingArrayController::selectedObjectsChanged, this, [this] {
        if (SharedSubView_FamilyListProtocol* pane = host()) {
            const QList<Family*> families = selectedFamilies();
            pane->familyListDidSelectFamily(families.isEmpty() ? nullptr : families.constFirst());
        }
    });
    keepCurrent(controller);
    countRowsForTitle(controller);
    m_wordSearch = new ListSubViewWordSearch(controller, QStringLiteral("Family"), FamilyListPane::familySearchTexts(), this);
    // Comes last, once the sort order, first selection, observers and word search are in place.
    controller->fetch();
    return content;
}

QList<Family*> SharedSubView_FamilyList::selectedFamilies() const
{
    return ListSubViewSupport::selectedObjects<Family>(m_familiesArrayController);
}

Family* SharedSubView_FamilyList::selectedFamily() const
{
    const QList<Family*> families = selectedFamilies();
    return families.isEmpty() ? nullptr : families.constLast();
}

// The helper gets the search field and the text handler as well as the table, because a search in
// force can leave the family without a row to select.
void SharedSubView_FamilyList::setSelectedFamily(Family* family)
{
    ListSubViewSupport::selectObject(m_familiesArrayController, m_familiesTableView, m_searchField, family,
                                     [this](const QString& text) { controlTextDidChange(text); });
}

void SharedSubView_FamilyList::controlTextDidChange(const QString& text)
{
    // The words go through the sub-view's word index, which answers what predicateForSearchText does.
    if (m_wordSearch)
        m_wordSearch->setText(text);
}

void SharedSubView_FamilyList::populateBottomButtonBar()
{
    // Without a bar nothing is added, and the base is not called either.
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    // Without a host the edit button is not asked for; the search field does not depend on the
    // host.
    SharedSubView_FamilyListProtocol* pane = host();
    m_searchField = ListSubViewSupport::addEditButtonAndSearchField(
        bar, m_familiesArrayController, this, pane && pane->shouldShowEditButtonInFamiliesList(), m_editButton,
        [this] { editButtonClicked(); }, [this](const QString& text) { controlTextDidChange(text); });
    // m_wordSearch exists only once the content view has been built, so that has to happen before
    // the bar is filled for the search to work.
    if (m_wordSearch)
        m_wordSearch->buildWhenEntered(m_searchField);
    SharedRecordSubView::populateBottomButtonBar();
}

void SharedSubView_FamilyList::editButtonClicked()
{
    SharedSubView_FamilyListProtocol* pane = host();
    // Checked here because the double-click is connected without asking whether the host handles
    // editing.
    if (!pane || !pane->implementsFamilyListDidClickEditButtonForFamily())
        return;
    const QList<Family*> families = selectedFamilies();
    pane->familyListDidClickEditButtonForFamily(families.isEmpty() ? nullptr : families.constFirst());
}

void SharedSubView_FamilyList::toggleFamilyBookmarked()
{
    // Each family flips its own state, so in a selection with one bookmarked and one not, the two
    // trade states.
    for (Family* family : selectedFamilies())
        family->setIsBookmarked(!family->isBookmarked());
}

void SharedSubView_FamilyList::editLabels()
{
    SharedSubView_Label::openEditLabels(this);
}

std::unique_ptr<QMenu> SharedSubView_FamilyList::menuForSelectedObjects(const QVariantList& selected)
{
    // Values that are not families are dropped. If none is left, null is returned and there is no
    // menu.
    QList<Family*> families;
    for (const QVariant& v : selected)
        if (auto* family = dynamic_cast<Family*>(ManagedObject::fromVariant(v)))
            families.append(family);
    if (families.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    SharedSubView_FamilyListProtocol* pane = host();
    // Editing is offered for exactly one family, and only if the host handles it. The action
    // itself works on the controller's selection, not on `families`.
    if (families.size() == 1 && pane && pane->implementsFamilyListDidClickEditButtonForFamily()) {
        menu->addAction(EditingSupport::appString(QStringLiteral("_SharedSubView_FamilyList_EditFamilyContextualMenuItem")),
                        this, &SharedSubView_FamilyList::editButtonClicked);
        menu->addSeparator();
    }
    // The wording follows the first family's state.
    menu->addAction(EditingSupport::appString(families.constFirst()->isBookmarked()
                                                  ? QStringLiteral("_SharedSubView_FamilyList_RemoveBookmarkMenuItem")
                                                  : QStringLiteral("_SharedSubView_FamilyList_AddBookmarkMenuItem")),
                    this, &SharedSubView_FamilyList::toggleFamilyBookmarked);
    menu->addSeparator();
    QList<BaseObject*> objects(families.begin(), families.end());
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(managedObjectContext(), objects, [this] { editLabels(); });
    if (labels) {
        // QMenu::addMenu does not take ownership, so the submenu is released and made a child of
        // `menu`, which then deletes it. Passing the window flags along matters: setParent without
        // them would turn the popup into a plain child widget.
        QMenu* sub = labels.release();
        sub->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
        sub->setParent(menu.get(), sub->windowFlags());
        menu->addMenu(sub);
    }
    return menu;
}
