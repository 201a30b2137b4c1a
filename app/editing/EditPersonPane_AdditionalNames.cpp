/*
 * Shows the additional names of the pane's person in a table that can be edited in place. An array
 * controller fetches the records belonging to that person, the table displays them, and cell
 * delegates write edits straight to the record's setters. Adding and removing go through the
 * Person instead, after which the controller has to catch up. Button bar and context menu lead to
 * the same two methods. The content view must be built before a name is added or removed, since
 * both use the controller created there.
 */
#include "editing/EditPersonPane_AdditionalNames.h"

#include "editing/EditingSupport.h"
#include "editing/RecordTableEditing.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"

#include "model/AdditionalName.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHeaderView>
#include <QMenu>

EditPersonPane_AdditionalNames::EditPersonPane_AdditionalNames(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

EditPersonPane_AdditionalNames::~EditPersonPane_AdditionalNames() = default;

QString EditPersonPane_AdditionalNames::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_AdditionalNamesName"));
}

// Answers one key itself and passes the others to the base, so a new default needs its own branch
// before the final return.
QVariant EditPersonPane_AdditionalNames::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 140));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Looked up from the description each time, so the result can be null and can differ between
// calls.
Person* EditPersonPane_AdditionalNames::person() const
{
    return EditingSupport::recordOfDescription<Person>(functionPaneDescription().get(), QStringLiteral("personObject"));
}

QWidget* EditPersonPane_AdditionalNames::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    // One list serves both the text shown in the type column and the choices offered when editing
    // it. The lambda below copies it because it runs long after this function has returned.
    const QList<RecordMenus::Item> types = RecordMenus::menuForAdditionalNameType();
    m_additionalNamesArrayController = new EditableArrayController(this);
    m_additionalNamesArrayController->setColumns(
        {Column{QStringLiteral("type"), EditingSupport::appString(QStringLiteral("_EditPersonPane_AdditionalName_TypeColumn")),
                [types](const QVariant& object, int role) -> QVariant {
                    // A row that does not resolve to an AdditionalName shows an empty cell rather
                    // than failing.
                    auto* name = dynamic_cast<AdditionalName*>(ManagedObject::fromVariant(object));
                    return name ? RecordTableEditing::menuColumnValue(types, name->type(), role) : QVariant();
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("firstName"), EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonName_FirstNameLabel")), {},
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         Column{QStringLiteral("lastName"), EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonName_LastNameLabel")), {},
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    // These are positions in the column list above: 0 type, 1 first name, 2 last name. The
    // delegates below use the same numbers, so inserting or moving a column means changing both.
    m_additionalNamesArrayController->setEditableColumns({0, 1, 2});
    m_additionalNamesArrayController->setKeyForSavingUserDefaults(QStringLiteral("AdditionalNamesArrayController"));
    m_additionalNamesTableView = makeTable(m_additionalNamesArrayController, [this] { removeAdditionalName(); }, {});
    m_additionalNamesTableView->setObjectName(QStringLiteral("additionalNamesTableView"));
    // Editing starts with a click on a cell that is already selected or with the platform's edit
    // key. A double click on an unselected row does not count as a trigger.
    m_additionalNamesTableView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_additionalNamesTableView->setItemDelegateForColumn(
        0, new RecordCellDelegate(m_additionalNamesTableView,
                                  [](ManagedObject* r, const QVariant& v) {
                                      // The menu delivers the chosen type as a number in a
                                      // variant, hence toInt(). Records of another class are left
                                      // alone.
                                      if (auto* n = dynamic_cast<AdditionalName*>(r))
                                          n->setType(v.toInt());
                                  },
                                  types));
    m_additionalNamesTableView->setItemDelegateForColumn(1, new RecordCellDelegate(m_additionalNamesTableView, [](ManagedObject* r, const QVariant& v) {
        if (auto* n = dynamic_cast<AdditionalName*>(r))
            n->setFirstName(v.toString());
    }));
    m_additionalNamesTableView->setItemDelegateForColumn(2, new RecordCellDelegate(m_additionalNamesTableView, [](ManagedObject* r, const QVariant& v) {
        if (auto* n = dynamic_cast<AdditionalName*>(r))
            n->setLastName(v.toString());
    }));
    connect(m_additionalNamesArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this, [this] {
        // The selection can change before the button bar is filled, when the button is still null.
        // populateBottomButtonBar() sets the initial state, so nothing is lost by skipping it
        // here.
        if (m_removeButton)
            m_removeButton->setEnabled(m_additionalNamesArrayController->canRemove());
    });
    // Without a person the controller gets no context, entity or predicate and nothing is fetched,
    // so the table is built but stays empty.
    if (Person* p = person()) {
        m_additionalNamesArrayController->setManagedObjectContext(managedObjectContext());
        m_additionalNamesArrayController->setEntityName(QStringLiteral("AdditionalName"));
        // Limits the rows to this person's names. It has to be set before the fetch, which would
        // otherwise run without that limit.
        m_additionalNamesArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("person == %@"), {p->variant()}));
        m_additionalNamesArrayController->fetch();
        keepCurrent(m_additionalNamesArrayController);
    }
    // Comes after the columns and delegates are in place, as it works on the finished table and
    // controller.
    autosaveTableColumns(m_additionalNamesTableView, m_additionalNamesArrayController, QStringLiteral("AdditionalNamesTableView"));
    countRowsForTitle(m_additionalNamesArrayController);
    setFirstKeyView(m_additionalNamesTableView);
    return m_additionalNamesTableView;
}

void EditPersonPane_AdditionalNames::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"), {}, [this] { addAdditionalName(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"), {}, [this] { removeAdditionalName(); }, false);
    // The controller may not exist yet, in which case the button starts disabled; later selection
    // changes update it.
    m_removeButton->setEnabled(m_additionalNamesArrayController && m_additionalNamesArrayController->canRemove());
}

// Adding is offered at all times, removing only with a selection. The argument decides just which
// items appear: removeAdditionalName() reads the controller's own selection when it runs.
std::unique_ptr<QMenu> EditPersonPane_AdditionalNames::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditPersonPane_AdditionalName_AddAdditionalNameContextualMenuItem")),
                    this, [this] { addAdditionalName(); });
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(EditingSupport::appString(QStringLiteral("_EditPersonPane_AdditionalName_RemoveAdditionalNameContextualMenuItem")),
                        this, [this] { removeAdditionalName(); });
    }
    return menu;
}

void EditPersonPane_AdditionalNames::addAdditionalName()
{
    Person* p = person();
    if (!p)
        return;
    // Clears the old selection first, so that it does not remain beside the new name or in its
    // place if creation fails.
    m_additionalNamesArrayController->setSelectedObjects({});
    AdditionalName* name = p->addAdditionName();
    // Lets the context announce the new record now, giving the controller a chance to list it
    // before its row is looked up.
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    // A negative row means the controller still does not list the name. Fetching again brings it
    // in, since selecting a record that has no row would show nothing.
    if (name && m_additionalNamesArrayController->rowOfObject(name->variant()) < 0)
        m_additionalNamesArrayController->fetch();
    if (name)
        m_additionalNamesArrayController->setSelectedObjects({name->variant()});
}

void EditPersonPane_AdditionalNames::removeAdditionalName()
{
    Person* p = person();
    const QVariantList selected = m_additionalNamesArrayController->selectedObjects();
    if (!p || selected.isEmpty())
        return;
    // With rows 2, 3 and 5 selected, just the first entry of that selection is removed and the
    // other two stay.
    auto* name = dynamic_cast<AdditionalName*>(ManagedObject::fromVariant(selected.first()));
    // The selection can still hold a record that has been deleted meanwhile, so it is tested
    // before the person is asked to remove it.
    if (name && EditingSupport::isLiveRecord(name))
        p->removeAdditionalName(name);
}
