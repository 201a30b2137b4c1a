/*
 * Adapts the general record table to a person's events. The base receives a set of keys at
 * construction and calls the overrides here to create, delete, describe and order records, while
 * the columns come from the shared event table code. Each override finds the person anew and copes
 * with there being none.
 */
#include "editing/EditPersonPane_Events.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"

#include "model/Person.h"
#include "model/PersonEvent.h"

namespace {

// Collects what sets this table apart from others built on the same base: the entity, the owner's
// key, the setting names and the texts. The fields must be complete when the constructor passes
// them on.
RecordTableSubView::Keys eventKeys()
{
    RecordTableSubView::Keys k;
    k.entityName = QStringLiteral("PersonEvent");
    k.ownerKey = QStringLiteral("person");
    k.ownerAttribute = QStringLiteral("personObject");
    // This and the table key name stored settings, so renaming them parts the table from what was
    // saved before.
    k.sortSettingKey = QStringLiteral("PersonEventsArrayControllerV12");
    k.tableSettingKey = QStringLiteral("PersonEventsTableViewV12");
    k.defaultSortKey = QStringLiteral("naturalSortingOrder");
    k.emptyListKey = QStringLiteral("_EditPersonPane_Events_EmptyListInformativeString");
    k.addMenuKey = QStringLiteral("_EditPersonPane_Events_AddPersonEventContextualMenuItem");
    k.removeMenuKey = QStringLiteral("_EditPersonPane_Events_RemovePersonEventContextualMenuItem");
    k.editMenuKey = QStringLiteral("_EditPersonPane_Events_EditPersonEventContextualMenuItem");
    k.addToolTipKey = QStringLiteral("_EditPersonPane_EventsSubView_AddButtonToolTip");
    k.removeToolTipKey = QStringLiteral("_EditPersonPane_EventsSubView_RemoveButtonToolTip");
    k.editToolTipKey = QStringLiteral("_EditPersonPane_EventsSubView_EditButtonToolTip");
    k.deselectBeforeAdd = true;
    k.editOnlyWithOneSelected = true;
    k.placeColumn = true;
    return k;
}

} // namespace

EditPersonPane_Events::EditPersonPane_Events(FunctionPaneContainerView* containerView)
    : RecordTableSubView(containerView, eventKeys())
{
}

QString EditPersonPane_Events::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_EventsSubViewName"));
}

Person* EditPersonPane_Events::person() const
{
    return dynamic_cast<Person*>(owner());
}

// With a birth and a death but no christening the answer is christening, as the order of the list
// decides, not the dates. With all four present it is residence, which may repeat. A null person
// gives birth.
int EditPersonPane_Events::typeForNewEvent(const Person* person)
{
    for (const char* key : {"_PersonEvent_Birth", "_PersonEvent_Christening", "_PersonEvent_Death", "_PersonEvent_Burial"}) {
        const int type = PersonEvent::eventTypeForKey(QString::fromLatin1(key));
        if (!person || !person->firstEventOfType(type))
            return type;
    }
    return PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Residence"));
}

void EditPersonPane_Events::setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table)
{
    EventTableColumns::setUp(this, controller, table, RecordMenus::eventMenu(QStringLiteral("PersonEvent")));
}

ManagedObject* EditPersonPane_Events::createRecord()
{
    Person* p = person();
    if (!p)
        return nullptr;
    // Chosen before the event is created. Afterwards the new event could itself be found as, say,
    // a birth, and the search would move on to christening.
    const int type = typeForNewEvent(p);
    PersonEvent* event = p->createNewPersonEvent();
    if (event)
        event->setType(type);
    return event;
}

void EditPersonPane_Events::deleteRecord(ManagedObject* record)
{
    Person* p = person();
    // The person removes the event, and a record that is not a PersonEvent is ignored.
    if (auto* e = dynamic_cast<PersonEvent*>(record); p && e)
        p->removePersonEvent(e);
}

bool EditPersonPane_Events::isRecordEmpty(ManagedObject* record) const
{
    auto* e = dynamic_cast<PersonEvent*>(record);
    // Null or a record of another class counts as empty, so there is no content to lose.
    return !e || e->isEmpty();
}

QString EditPersonPane_Events::removeMessage(ManagedObject* record) const
{
    auto* e = dynamic_cast<PersonEvent*>(record);
    // Each %@ in the translated text is replaced by the event type, or by nothing if the record is
    // no event.
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_Events_RemovePersonEventMessage"))
        .replace(QStringLiteral("%@"), e ? e->localizedEventTypeString() : QString());
}

QString EditPersonPane_Events::removeInformative() const
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_Events_RemovePersonEventInformative"));
}

QList<ManagedObject*> EditPersonPane_Events::navigationList() const
{
    Person* p = person();
    QList<PersonEvent*> events = p ? p->events() : QList<PersonEvent*>{};
    // By date; undated events keep their place after the dated ones.
    std::stable_sort(events.begin(), events.end(), [](PersonEvent* a, PersonEvent* b) {
        const QDateTime da = a->dateAsDate();
        const QDateTime db = b->dateAsDate();
        // With exactly one valid date, the dated event comes first. Undated A, 1900, undated B,
        // 1850 becomes 1850, 1900, A, B.
        if (da.isValid() != db.isValid())
            return da.isValid();
        // Two undated events give false both ways and so count as equal, which lets the stable
        // sort keep their order.
        return da.isValid() && da < db;
    });
    // Copies the pointers into a list of the base type. The sort worked on a local list, so the
    // person's own order is unchanged.
    return {events.begin(), events.end()};
}
