/*
 * Adapts the general record table to a person's facts, each a type and a value with icon columns
 * for label, note and media. The base gets its keys at construction and calls the overrides to set
 * up columns and to create, delete, describe and order records. Cells read from the record on
 * demand and delegates write back to it by key, so the table holds no copy of the data. Unlike the
 * events sub-view, it defines its own columns.
 */
#include "editing/EditPersonPane_Facts.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"
#include "editing/RecordTableEditing.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/GeometryText.h"

#include "model/MediaContainer.h"
#include "model/Person.h"
#include "model/PersonFact.h"

#include <QSet>

namespace {

// Fields not assigned here, such as the default sort key, the place column and the add and remove
// tool tips, keep the defaults of Keys.
RecordTableSubView::Keys factKeys()
{
    RecordTableSubView::Keys k;
    k.entityName = QStringLiteral("PersonFact");
    k.ownerKey = QStringLiteral("person");
    k.ownerAttribute = QStringLiteral("personObject");
    k.sortSettingKey = QStringLiteral("FactsArrayControllerV3");
    k.tableSettingKey = QStringLiteral("FactsTableViewV3");
    k.emptyListKey = QStringLiteral("_EditPersonPane_Facts_EmptyListInformativeString");
    k.addMenuKey = QStringLiteral("_EditPersonPane_FactsName_AddFactContextualMenuItem");
    k.removeMenuKey = QStringLiteral("_EditPersonPane_FactsName_RemoveFactContextualMenuItem");
    k.editMenuKey = QStringLiteral("_EditPersonPane_Facts_EditFactContextualMenuItem");
    // Shares the edit tool tip text with the events sub-view, so rewording that string changes
    // both.
    k.editToolTipKey = QStringLiteral("_EditPersonPane_EventsSubView_EditButtonToolTip");
    k.deselectBeforeAdd = false;
    k.editOnlyWithOneSelected = false;
    return k;
}

} // namespace

EditPersonPane_Facts::EditPersonPane_Facts(FunctionPaneContainerView* containerView)
    : RecordTableSubView(containerView, factKeys())
{
}

QString EditPersonPane_Facts::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_FactsName"));
}

// Only the minimum size differs from the base; other keys are passed on.
QVariant EditPersonPane_Facts::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 100));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Person* EditPersonPane_Facts::person() const
{
    return dynamic_cast<Person*>(owner());
}

void EditPersonPane_Facts::setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table)
{
    using Column = PreferenceSavingArrayController::Column;
    const QList<RecordMenus::Item> typeMenu = RecordMenus::factMenu();
    // Casts to Fact, the class that offers the type and value the columns need. It captures
    // nothing, so the cell lambdas can copy it and outlive this function.
    auto factOf = [](const QVariant& v) { return dynamic_cast<Fact*>(ManagedObject::fromVariant(v)); };
    controller->setColumns(
        {Column{QStringLiteral("type"), EditingSupport::appString(QStringLiteral("_EventTable_TypeColumn")),
                [typeMenu, factOf](const QVariant& object, int role) -> QVariant {
                    Fact* f = factOf(object);
                    return f ? RecordTableEditing::menuColumnValue(typeMenu, f->type(), role) : QVariant();
                },
                SortDescriptor::Selector::Compare, true},
         Column{QStringLiteral("value"), EditingSupport::appString(QStringLiteral("_EditFactPane_ValueLabel")),
                [factOf](const QVariant& object, int role) -> QVariant {
                    Fact* f = factOf(object);
                    if (!f)
                        return {};
                    // Read by key, the same key the delegate for column 1 writes, so display and
                    // editing stay on one property.
                    const QString value = f->value(QStringLiteral("value")).toString();
                    if (role == Qt::ToolTipRole)
                        return EventTableColumns::toolTipText(value);
                    // Display and edit roles both get the full text, so an edit starts from what
                    // is stored. Other roles get an empty variant, which leaves colours, fonts and
                    // the like to the view.
                    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(value) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true},
         EventTableColumns::imageColumn(QStringLiteral("labelImage"),
                                        [](ManagedObject* o) { return o->value(QStringLiteral("labelImage")).value<QImage>(); }),
         EventTableColumns::imageColumn(QStringLiteral("hasNoteIcon"),
                                        [](ManagedObject* o) { return o->value(QStringLiteral("hasNoteIcon")).value<QImage>(); }),
         EventTableColumns::imageColumn(QStringLiteral("hasMediaIcon"), [](ManagedObject* o) {
             // Media belongs to MediaContainer rather than to each managed object, hence the cast;
             // an object without media support gets a null image.
             auto* m = dynamic_cast<MediaContainer*>(o);
             return m ? m->hasMediaIcon() : QImage();
         })});
    // The numbers are positions in the column list above: 0 type, 1 value, 2 label, 3 note, 4
    // media. Header icons, editable columns and delegates depend on them, so a new column in the
    // middle shifts them all.
    controller->setHeaderIcon(2, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    controller->setHeaderIcon(3, AppImages::iconNamed(QStringLiteral("HasNoteTableHeader.png")));
    controller->setHeaderIcon(4, AppImages::iconNamed(QStringLiteral("HasMediaTableHeader.png")));
    controller->setEditableColumns({0, 1});
    table->setItemDelegateForColumn(0, new RecordCellDelegate(table,
                                                              [](ManagedObject* r, const QVariant& v) {
                                                                  // The first argument of setValue() is the value and
                                                                  // the second the key. The type arrives as a variant
                                                                  // from the menu and is stored as a number.
                                                                  if (auto* f = dynamic_cast<Fact*>(r))
                                                                      f->setValue(v.toInt(), QStringLiteral("type"));
                                                              },
                                                              typeMenu));
    table->setItemDelegateForColumn(1, new RecordCellDelegate(table, [](ManagedObject* r, const QVariant& v) {
        if (auto* f = dynamic_cast<Fact*>(r))
            f->setValue(v.toString(), QStringLiteral("value"));
    }));
}

// Creates the fact first and then looks for an unused type, so that a second new fact does not
// simply repeat the first. Returns null if there is no person or the creation fails.
ManagedObject* EditPersonPane_Facts::createRecord()
{
    Person* p = person();
    if (!p)
        return nullptr;
    PersonFact* fact = p->createNewPersonFact();
    if (!fact)
        return nullptr;
    // The first type number no fact of the person has, the new one included.
    QSet<int> taken;
    for (PersonFact* f : p->facts())
        taken.insert(f->type());
    // The person's list may not include the new fact yet, so its starting type is added by hand.
    // The outcome is then the same whether or not the list is up to date.
    if (!p->facts().contains(fact))
        taken.insert(fact->type());
    // Tried in the order keys() returns them. If the keys are 0, 1, 2, 3, the person has facts of
    // types 1 and 2 and the new one starts as 0, the result is 3.
    const QList<int> types = PersonFact::factKeyDictionary().keys();
    for (int type : types)
        if (!taken.contains(type)) {
            fact->setValue(type, QStringLiteral("type"));
            // Stops at the first free type. If none is free the loop ends without a change and the
            // fact keeps the type it was created with.
            break;
        }
    return fact;
}

void EditPersonPane_Facts::deleteRecord(ManagedObject* record)
{
    Person* p = person();
    // Needs both a person and a PersonFact; otherwise nothing is removed.
    if (auto* f = dynamic_cast<PersonFact*>(record); p && f)
        p->removePersonFact(f);
}

bool EditPersonPane_Facts::isRecordEmpty(ManagedObject* record) const
{
    auto* f = dynamic_cast<PersonFact*>(record);
    // A null record or one of another class counts as empty, as in the events sub-view.
    return !f || f->isEmpty();
}

QString EditPersonPane_Facts::removeMessage(ManagedObject* record) const
{
    auto* f = dynamic_cast<PersonFact*>(record);
    // Puts the fact's type in place of %@; for a record that is not a PersonFact the placeholder
    // just disappears.
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_Facts_RemovePersonFactMessage"))
        .replace(QStringLiteral("%@"), f ? f->localizedFactTypeString() : QString());
}

QString EditPersonPane_Facts::removeInformative() const
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_Facts_RemovePersonFactInformative"));
}

QList<ManagedObject*> EditPersonPane_Facts::navigationList() const
{
    Person* p = person();
    QList<PersonFact*> facts = p ? p->facts() : QList<PersonFact*>{};
    // Orders by type number, not by the translated name or the table's current sorting. Types 5,
    // 2, 5 become 2, 5, 5, and the stable sort keeps the two fives in their former order.
    std::stable_sort(facts.begin(), facts.end(), [](PersonFact* a, PersonFact* b) { return a->type() < b->type(); });
    return {facts.begin(), facts.end()};
}
