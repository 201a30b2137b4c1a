/*
 * Supplies the family-specific parts of a general record table: which records are listed, their
 * texts, and how one is created, checked and removed. The keys go to the base class at
 * construction, and the overrides are the hooks it works through. They share family(), the base's
 * owner cast to Family; with no family, nothing is created or removed and the navigation list is
 * empty.
 */
#include "editing/EditFamilyPane_FamilyEvents.h"

#include "editing/EditingSupport.h"
#include "editing/EventTableColumns.h"

#include "panes/AppImages.h"
#include "panes/GeometryText.h"

#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Label.h"

#include <QAction>

namespace {

// ownerAttribute must match the attribute that panes opening an EditFamilyPane put into its
// description, here "familyObject". The two setting keys name the stored sorting and table layout,
// so they are not free to be renamed without losing them.
RecordTableSubView::Keys familyEventKeys()
{
    RecordTableSubView::Keys k;
    k.entityName = QStringLiteral("FamilyEvent");
    k.ownerKey = QStringLiteral("family");
    k.ownerAttribute = QStringLiteral("familyObject");
    k.sortSettingKey = QStringLiteral("FamilyEventsArrayControllerV7");
    k.tableSettingKey = QStringLiteral("FamilyEventsTableViewV7");
    k.defaultSortKey = QStringLiteral("dateAsDate");
    k.emptyListKey = QStringLiteral("_EditFamilyPane_FamilyEvents_EmptyListInformativeString");
    k.addMenuKey = QStringLiteral("_EditFamilyPane_Events_AddPersonEventContextualMenuItem");
    k.removeMenuKey = QStringLiteral("_EditFamilyPane_Events_RemovePersonEventContextualMenuItem");
    k.editMenuKey = QStringLiteral("_EditFamilyPane_Events_EditPersonEventContextualMenuItem");
    k.addToolTipKey = QStringLiteral("_EditFamilyPane_FamilyEvents_AddButtonToolTip");
    k.removeToolTipKey = QStringLiteral("_EditFamilyPane_FamilyEvents_RemoveButtonToolTip");
    k.editToolTipKey = QStringLiteral("_EditFamilyPane_FamilyEvents_EditButtonToolTip");
    k.deselectBeforeAdd = true;
    k.editOnlyWithOneSelected = true;
    k.placeColumn = true;
    k.removeAllSelected = true;
    k.editLabelsInMenu = false;
    return k;
}

} // namespace

EditFamilyPane_FamilyEvents::EditFamilyPane_FamilyEvents(FunctionPaneContainerView* containerView)
    : RecordTableSubView(containerView, familyEventKeys())
{
}

QString EditFamilyPane_FamilyEvents::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_FamilyEventsSubViewName"));
}

QVariant EditFamilyPane_FamilyEvents::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 200));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(5000, 5000));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Family* EditFamilyPane_FamilyEvents::family() const
{
    return dynamic_cast<Family*>(owner());
}

// The header icon is set after setUp, which is handed the controller to fill it with the event
// columns; column 0 has to exist first.
void EditFamilyPane_FamilyEvents::setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table)
{
    EventTableColumns::setUp(this, controller, table, RecordMenus::eventMenu(QStringLiteral("FamilyEvent")));
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("FamilyEventTableHeader.png")));
}

void EditFamilyPane_FamilyEvents::labelChanged(QAction* sender)
{
    if (!sender)
        return;
    // A sender without a label gives null. Each label then differs from it and is removed, and
    // nothing is added below.
    auto* label = dynamic_cast<Label*>(ManagedObject::fromVariant(sender->data()));
    for (ManagedObject* record : selectedRecords()) {
        auto* event = dynamic_cast<FamilyEvent*>(record);
        if (!event)
            continue;
        for (Label* other : event->labels())
            if (other != label)
                event->removeLabel(other);
        // An event that already carries the label keeps it and does not get it twice.
        if (label && !event->labels().contains(label))
            event->addLabel(label);
    }
}

// Proposes a divorce for a family that already has a marriage. Otherwise the event keeps the type
// it was created with.
ManagedObject* EditFamilyPane_FamilyEvents::createRecord()
{
    Family* f = family();
    if (!f)
        return nullptr;
    // Asked before the new event exists, so that event cannot influence the answer.
    const bool married = f->firstEventOfType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"))) != nullptr;
    FamilyEvent* event = f->createNewFamilyEvent();
    if (event && married)
        event->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Divorced")));
    return event;
}

void EditFamilyPane_FamilyEvents::deleteRecord(ManagedObject* record)
{
    Family* f = family();
    if (auto* e = dynamic_cast<FamilyEvent*>(record); f && e)
        f->removeFamilyEvent(e);
}

// A record that is no family event counts as empty.
bool EditFamilyPane_FamilyEvents::isRecordEmpty(ManagedObject* record) const
{
    auto* e = dynamic_cast<FamilyEvent*>(record);
    return !e || e->isEmpty();
}

// The event type's name takes the place of %@ in the message; for another kind of record the place
// is left blank.
QString EditFamilyPane_FamilyEvents::removeMessage(ManagedObject* record) const
{
    auto* e = dynamic_cast<FamilyEvent*>(record);
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_Events_RemoveFamilyEventMessage"))
        .replace(QStringLiteral("%@"), e ? e->localizedEventTypeString() : QString());
}

QString EditFamilyPane_FamilyEvents::removeInformative() const
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_Events_RemoveFamilyEventInformative"));
}

// The order is that of the family's own event list, not of the table. The list is rebuilt from
// iterators because a list of FamilyEvent pointers does not convert to one of ManagedObject
// pointers.
QList<ManagedObject*> EditFamilyPane_FamilyEvents::navigationList() const
{
    Family* f = family();
    const QList<FamilyEvent*> events = f ? f->events() : QList<FamilyEvent*>{};
    return {events.begin(), events.end()};
}
