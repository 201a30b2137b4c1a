/*
 * Edits the children of one family in a table whose rows are the relations between child and
 * family, so a row can go while the person stays. buildContentViewInCode sets up the array
 * controller, the table and the person picker. Buttons, context menu and double click lead to the
 * same few actions, which read the selection through selectedRelations and the family through
 * family(). The picker and drops both add persons through addExistingPerson. Editing a child or
 * jumping to the child's own family hands over to another pane on the path.
 */
#include "editing/EditFamilyPane_Childs.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/RecordMenus.h"
#include "editing/RecordTableEditing.h"
#include "editing/SharedSubView_Label.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDebug>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

#include <cfloat>

namespace {

// Unpacks a row's variant in two steps. Null comes back for a record of another kind, so the
// column code tests the result before using it.
ChildRelation* relationOf(const QVariant& v)
{
    return dynamic_cast<ChildRelation*>(ManagedObject::fromVariant(v));
}

// The loop variable serves both as the number the title is looked up for and as the item's value,
// so a chosen entry can be stored as the relation type without translation. A type outside 0 to 2
// has no entry here.
QList<RecordMenus::Item> relationTypeMenu()
{
    QList<RecordMenus::Item> items;
    for (int type = 0; type <= 2; ++type)
        items.append(RecordMenus::Item{ChildRelation::localizedRelationTypeString(type), type, {}, false});
    return items;
}

} // namespace

EditFamilyPane_Childs::EditFamilyPane_Childs(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

// The picker's commit action captures this view as a bare pointer, so the picker must not stay
// open after the view. subViewWillBeRemoved closes it too; this covers a view destroyed without
// that call.
EditFamilyPane_Childs::~EditFamilyPane_Childs()
{
    if (m_personSelectionWidget)
        m_personSelectionWidget->close();
}

QString EditFamilyPane_Childs::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_ChildsSubViewName"));
}

// Sizes are answered as text made by GeometryText. Keys not handled here go on to the base class.
QVariant EditFamilyPane_Childs::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 120));
    // The largest float serves as "no practical limit" in both directions.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Looked up in the pane description on each call and not kept in a member. Callers test for null,
// as the description may yield no family.
Family* EditFamilyPane_Childs::family() const
{
    return EditingSupport::recordOfDescription<Family>(functionPaneDescription().get(), QStringLiteral("familyObject"));
}

// Builds in a fixed order: columns first, then the table over them, then the data, and the column
// widths last. The table itself is the content view. Without a family the table is still built,
// but nothing is fetched and there is no picker.
QWidget* EditFamilyPane_Childs::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    // One list feeds the type column's text, its cell editor and the width computed at the end, so
    // the three agree.
    const QList<RecordMenus::Item> types = relationTypeMenu();
    m_childRelationsArrayController = new EditableArrayController(this);
    QFont bold = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bold.setPointSize(12);
    bold.setBold(true);
    // Null stands both for a record that is no relation and for a relation without a child; the
    // image columns then show an empty image.
    auto childOf = [](ManagedObject* o) {
        auto* r = dynamic_cast<ChildRelation*>(o);
        return r ? r->child() : nullptr;
    };
    // The order here fixes the column numbers used further down: 0 name, 1 label, 2 gender, 3
    // media, 4 coordinate, 5 relation type. Inserting a column means changing the header icons,
    // the editable column, the delegate and the widths as well.
    m_childRelationsArrayController->setColumns(
        {Column{QStringLiteral("name"), EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_NameColumn")),
                [bold](const QVariant& object, int role) -> QVariant {
                    // Called once per cell and role. A relation without a child gives an invalid
                    // value for each role, so its name cell stays blank.
                    ChildRelation* r = relationOf(object);
                    Person* child = r ? r->child() : nullptr;
                    if (!child)
                        return {};
                    if (role == Qt::FontRole)
                        return bold;
                    if (role == Qt::ToolTipRole)
                        return EventTableColumns::toolTipText(child->fullName());
                    return role == Qt::DisplayRole ? QVariant(child->fullName()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         EventTableColumns::imageColumn(QStringLiteral("label"),
                                        [childOf](ManagedObject* o) {
                                            Person* c = childOf(o);
                                            return c ? c->value(QStringLiteral("labelImage")).value<QImage>() : QImage();
                                        }),
         EventTableColumns::imageColumn(QStringLiteral("gender"),
                                        [childOf](ManagedObject* o) {
                                            Person* c = childOf(o);
                                            // No sex recorded: no symbol, as in the person list.
                                            const QImage icon = c && c->value(QStringLiteral("isFemale")).isValid() ? c->genderIcon() : QImage();
                                            // An empty icon is passed on as it is, because Qt
                                            // warns when a null image is scaled. Others keep their
                                            // proportions inside 14 by 14: an icon of 28 by 56
                                            // becomes 7 by 14.
                                            return icon.isNull() ? icon : icon.scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                                        }),
         EventTableColumns::imageColumn(QStringLiteral("hasMedia"),
                                        [childOf](ManagedObject* o) {
                                            Person* c = childOf(o);
                                            return c ? c->hasMediaIcon() : QImage();
                                        }),
         EventTableColumns::imageColumn(QStringLiteral("coordinate"),
                                        [childOf](ManagedObject* o) {
                                            Person* c = childOf(o);
                                            return c ? c->hasCoordinatesImage() : QImage();
                                        }),
         Column{QStringLiteral("type"), EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_TypeColumn")),
                [types](const QVariant& object, int role) -> QVariant {
                    ChildRelation* r = relationOf(object);
                    return r ? RecordTableEditing::menuColumnValue(types, r->relationType(), role) : QVariant();
                },
                SortDescriptor::Selector::Compare, false}});
    m_childRelationsArrayController->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    m_childRelationsArrayController->setHeaderIcon(2, AppImages::iconNamed(QStringLiteral("GenderTableHeader.png")));
    m_childRelationsArrayController->setHeaderIcon(3, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    m_childRelationsArrayController->setHeaderIcon(4, AppImages::iconNamed(QStringLiteral("HasCoordinateTableHeader.png")));
    // The relation type is the one value changed in the table itself. The other columns show data
    // of the child, which is edited in the child's own pane.
    m_childRelationsArrayController->setEditableColumns({5});
    m_childsTableView = makeTable(m_childRelationsArrayController, [this] { removeChild(); }, {});
    m_childsTableView->setObjectName(QStringLiteral("childsTableView"));
    // Double click is left out of the triggers on purpose, since it opens the child (see
    // setDoubleAction below). The type is edited by clicking a row that is already selected or by
    // the platform's edit key.
    m_childsTableView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_childsTableView->setEmptyListInformativeString(
        EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_EmptyListInformativeString")));
    m_childsTableView->setEmptyListInformativeStringFontSize(10);
    // The writer gets the record and the new value, and stores that value as the integer relation
    // type. Records of another kind are left untouched.
    m_childsTableView->setItemDelegateForColumn(5, new RecordCellDelegate(m_childsTableView,
                                                                          [](ManagedObject* r, const QVariant& v) {
                                                                              if (auto* c = dynamic_cast<ChildRelation*>(r))
                                                                                  c->setRelationType(v.toInt());
                                                                          },
                                                                          types));
    // The row number matters to editChild just for the -1 test; which child opens is decided by
    // the selection.
    m_childsTableView->setDoubleAction([this] {
        const QModelIndex current = m_childsTableView->currentIndex();
        editChild(current.isValid() ? current.row() : -1);
    });
    // Connected before the first fetch, when the buttons may not exist yet; updateButtons skips
    // those that are missing.
    connect(m_childRelationsArrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &EditFamilyPane_Childs::updateButtons);
    // Context, entity and predicate must be in place before fetch() runs. The predicate limits the
    // relations to those whose family is this one; without it, the children of other families
    // would be listed too.
    if (Family* f = family()) {
        m_childRelationsArrayController->setManagedObjectContext(managedObjectContext());
        m_childRelationsArrayController->setEntityName(QStringLiteral("ChildRelation"));
        m_childRelationsArrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("family == %@"), {f->variant()}));
        m_childRelationsArrayController->fetch();
        keepCurrent(m_childRelationsArrayController);
        m_personSelectionWidget = std::make_shared<PersonSelectionWidget>(managedObjectContext());
        m_personSelectionWidget->setCommitTarget(this);
        // Reads the chosen person from the widget held in the member, so the widget passed in is
        // not needed.
        m_personSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { searchPersonDidEnd(); });
    }
    m_childsTableView->resizeColumnsToContents();
    // Comes before the header settings below, so that the modes and widths set there have the last
    // word over saved ones.
    autosaveTableColumns(m_childsTableView, m_childRelationsArrayController, QStringLiteral("FamilyChildsTableViewV5"));
    // The names take the room the marks and the relation type leave; sized by the header alone (an
    // empty family) or by a saved width, they showed "Ni…" once children came.
    QHeaderView* header = m_childsTableView->horizontalHeader();
    // Otherwise the type column, being last, would also claim the free room meant for the names.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The four mark columns get 22 pixels each, 88 together. A 14 pixel gender icon thus has 8
    // pixels to spare. Fixed also keeps the user from dragging them.
    for (int column = 1; column <= 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, 22);
    }
    // Wide enough for the longest relation type, whichever a row shows.
    int typeWidth = header->fontMetrics().horizontalAdvance(m_childRelationsArrayController->headerData(5, Qt::Horizontal).toString());
    for (const RecordMenus::Item& item : types)
        typeWidth = std::max(typeWidth, m_childsTableView->fontMetrics().horizontalAdvance(item.title));
    header->setSectionResizeMode(5, QHeaderView::Fixed);
    // With a header text 40 wide and titles 55, 62 and 48 wide, the maximum is 62 and the column
    // becomes 90.
    header->resizeSection(5, typeWidth + 28);
    countRowsForTitle(m_childRelationsArrayController);
    setFirstKeyView(m_childsTableView);
    return m_childsTableView;
}

// The add button is not kept in a member because nothing changes its state later. The search
// button is kept as the anchor for the picker, and the other three so that updateButtons can
// switch them.
void EditFamilyPane_Childs::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"), QStringLiteral("_EditFamilyPane_Childs_AddButtonToolTip"),
                                 [this] { addChild(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_EditFamilyPane_Childs_RemoveButtonToolTip"), [this] { removeChild(); }, false);
    m_searchButton = EditingSupport::addBarButton(bar, QStringLiteral("SearchButton.png"),
                                                  QStringLiteral("_EditFamilyPane_Childs_SearchButtonToolTip"), [this] { searchPerson(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"), QStringLiteral("_EditFamilyPane_Childs_EditButtonToolTip"),
                                                [this] { editChild(); }, true);
    m_jumpToFamilyButton = EditingSupport::addBarButton(bar, QStringLiteral("JumpToParents.png"),
                                                        QStringLiteral("_EditFamilyPane_Childs_JumpToFamilyButtonToolTip"),
                                                        [this] { jumpToFamilyButton(); }, true);
    // Selection changes from before the buttons existed had no effect on them, so their state is
    // set once here.
    updateButtons();
}

// Takes the controller's canRemove() as the sign that something is selected. Without a controller
// the three buttons are disabled. The buttons are held in QPointers and may be null at this point.
void EditFamilyPane_Childs::updateButtons()
{
    const bool selection = m_childRelationsArrayController && m_childRelationsArrayController->canRemove();
    for (ButtonBarButton* b : {m_removeButton.data(), m_editButton.data(), m_jumpToFamilyButton.data()})
        if (b)
            b->setEnabled(selection);
}

// Common source for removing, editing and jumping. The rows are sorted, so the result follows the
// table from top to bottom: selected rows 4 and 1 give the relation of row 1 first. An empty list
// means no controller or no usable selection.
QList<ChildRelation*> EditFamilyPane_Childs::selectedRelations() const
{
    QList<ChildRelation*> relations;
    if (!m_childRelationsArrayController)
        return relations;
    QList<int> rows = m_childRelationsArrayController->selectionIndexes();
    std::sort(rows.begin(), rows.end());
    // A row can still stand for a record that has been deleted meanwhile; such relations are left
    // out, so callers can use the pointers at once.
    for (int row : rows)
        if (ChildRelation* r = relationOf(m_childRelationsArrayController->objectAtRow(row)); EditingSupport::isLiveRecord(r))
            relations.append(r);
    return relations;
}

// Without a selection the menu offers adding alone. The label submenu works on the objects passed
// in, whereas remove and edit read the table's selection at the moment they are triggered.
std::unique_ptr<QMenu> EditFamilyPane_Childs::menuForSelectedObjects(const QVariantList& selected)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_AddChildContextualMenuItem")), this,
                    [this] { addChild(); });
    if (selected.isEmpty())
        return menu;
    menu->addSeparator();
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_RemoveChildContextualMenuItem")), this,
                    [this] { removeChild(); });
    menu->addAction(EditingSupport::appString(QStringLiteral("_EditFamilyPane_Childs_EditChildContextualMenuItem")), this,
                    [this] { editChild(); });
    menu->addSeparator();
    // Labels belong to the persons, so the submenu gets the children and not their relations.
    // Relations without a child are skipped.
    QList<BaseObject*> children;
    for (const QVariant& v : selected)
        if (ChildRelation* r = relationOf(v); r && r->child())
            children.append(r->child());
    // The callback runs later, from the menu, when this view may be gone; the guarded pointer
    // turns it into a no-op then.
    QPointer<EditFamilyPane_Childs> self(this);
    std::unique_ptr<QMenu> labels = RecordMenus::labelMenuForObjects(managedObjectContext(), children, [self] {
        if (self)
            SharedSubView_Label::openEditLabels(self.data());
    });
    labels->setTitle(EditingSupport::commonString(QStringLiteral("_Common_ContextualMenu_ChangeLabel")));
    // QMenu::addMenu does not take ownership, so the submenu is released from its unique_ptr and
    // made a child of the menu, which deletes it. The window flags are passed along because
    // setParent with a parent alone would reset them, and the submenu would no longer be a popup.
    QMenu* submenu = labels.release();
    submenu->setParent(menu.get(), submenu->windowFlags());
    menu->addMenu(submenu);
    return menu;
}

// Creates a person, gives it a last name from the parents, links it to the family and selects its
// row. The name is set before the link is made, so the row can show it from the start.
void EditFamilyPane_Childs::addChild()
{
    Family* f = family();
    ManagedObjectContext* context = managedObjectContext();
    if (!f || !context)
        return;
    // From here on an early return leaves nothing selected, so no former child can be mistaken for
    // the new one.
    m_childRelationsArrayController->setSelectedObjects({});
    auto* child = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!child)
        return;
    // The man's last name even when empty; the woman's only without a man.
    if (Person* man = f->man())
        child->setLastName(man->lastName());
    else if (Person* woman = f->woman())
        child->setLastName(woman->lastName());
    // The result is tested after the pending changes have been processed. Without a relation there
    // is no row to select.
    ChildRelation* relation = f->addChildToFamily(child);
    context->processPendingChanges();
    if (!relation)
        return;
    // A negative row means the controller does not list the new relation yet. The fetch brings it
    // in, as the selection below needs a row to select.
    if (m_childRelationsArrayController->rowOfObject(relation->variant()) < 0)
        m_childRelationsArrayController->fetch();
    // Must come before editChild, which opens the single selected relation.
    m_childRelationsArrayController->setSelectedObjects({relation->variant()});
    if (EditingSupport::editInsertedObjects())
        editChild();
}

// Shared by the picker and by drops. Null means that nothing was added: there is no family, or the
// person is missing, deleted or already a member. Callers may therefore pass a null person.
ChildRelation* EditFamilyPane_Childs::addExistingPerson(Person* person)
{
    Family* f = family();
    if (!f || !person || !EditingSupport::isLiveRecord(person) || f->allPersonsInFamily().contains(person))
        return nullptr;
    return f->addChildToFamily(person);
}

// Works on the list selectedRelations built beforehand, so a selection that changes while records
// are deleted does not disturb the loop.
void EditFamilyPane_Childs::removeChild()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    // The relations go; the children stay in the database.
    for (ChildRelation* r : selectedRelations())
        context->deleteObject(r);
}

// Opens the one selected child; with none or several selected nothing happens. A row other than -1
// is not used to find the child.
void EditFamilyPane_Childs::editChild(int fromTableRow)
{
    if (fromTableRow == -1)
        return;
    const QList<ChildRelation*> selected = selectedRelations();
    Family* f = family();
    if (selected.size() != 1 || !f || !selected.first()->child())
        return;
    // The list handed over for stepping includes the opened child itself. It follows the order of
    // the family's relations, not the sorting chosen in the table.
    QList<ManagedObject*> siblings;
    for (ChildRelation* r : f->childRelations())
        if (Person* c = r->child())
            siblings.append(c);
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), selected.first()->child(), siblings);
}

// The present members are collected afresh on each call and passed as persons to leave out, since
// the family may have changed since the picker was last shown. With no search button the picker
// attaches to the table.
void EditFamilyPane_Childs::searchPerson()
{
    Family* f = family();
    if (!f || !m_personSelectionWidget)
        return;
    QVariantList members;
    for (Person* p : f->allPersonsInFamily())
        members.append(p->variant());
    m_personSelectionWidget->setFilteredPersons(members);
    QWidget* anchor = m_searchButton ? static_cast<QWidget*>(m_searchButton) : contentView();
    m_personSelectionWidget->showAttachedToView(anchor, QSizeF(400, 300), 0);
}

// If nothing was chosen the person is null, and addExistingPerson ignores it.
void EditFamilyPane_Childs::searchPersonDidEnd()
{
    auto* person = m_personSelectionWidget ? dynamic_cast<Person*>(m_personSelectionWidget->selectedPerson()) : nullptr;
    addExistingPerson(person);
}

QStringList EditFamilyPane_Childs::typesForRecievingDrop() const
{
    return {EditingSupport::PersonURIsType};
}

// The declared drop type is the sole condition here. Whether a dropped person can become a child
// is decided for each one in acceptDrop.
bool EditFamilyPane_Childs::validateDrop(const QMimeData* pasteboard)
{
    (void)pasteboard;
    return true;
}

// Persons who cannot be added are passed over one by one, and the rest of the drop still counts.
// The result is true even when nobody was added.
bool EditFamilyPane_Childs::acceptDrop(const QMimeData* pasteboard)
{
    for (Person* p : EditingSupport::personsFromPersonURIs(pasteboard, managedObjectContext()))
        addExistingPerson(p);
    return true;
}

QString EditFamilyPane_Childs::dropInformativeString() const
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_DropPersonAsChildInformativeString"));
}

// Opens the family in which the selected child is a parent, and creates that family if there is
// none. With several rows selected, the topmost decides.
void EditFamilyPane_Childs::jumpToFamilyButton()
{
    const QList<ChildRelation*> selected = selectedRelations();
    Person* child = selected.isEmpty() ? nullptr : selected.first()->child();
    ManagedObjectContext* context = child ? child->managedObjectContext() : nullptr;
    if (!child || !context)
        return;
    const QList<Family*> own = child->familiesWithPersonAsParent();
    Family* target = nullptr;
    // With two or more such families there is no telling which is meant, so none is opened.
    if (own.size() > 1) {
        qWarning().noquote() << QStringLiteral("More than one parents entered!");
        return;
    }
    if (own.size() == 1) {
        target = own.first();
    } else {
        // The child takes the second place if female, else the first; the other place stays empty.
        const bool female = child->isFemale();
        target = dynamic_cast<Family*>(
            ContextFamily::createNewFamilyWithPersonAsMan(context, female ? nullptr : child, female ? child : nullptr, {}));
    }
    if (!target)
        return;
    // The attribute name must be the one family() reads, or the opened pane would find no family.
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), context);
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), target->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Closes the picker first, because its commit action calls back into this view, which is about to
// be taken down.
void EditFamilyPane_Childs::subViewWillBeRemoved()
{
    if (m_personSelectionWidget)
        m_personSelectionWidget->close();
    SharedRecordSubView::subViewWillBeRemoved();
}
