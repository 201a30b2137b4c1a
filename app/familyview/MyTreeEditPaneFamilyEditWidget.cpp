/*
 * Shows one family record in tabs for events, notes and media, and lets a shared page object do
 * the event work. The constructor stores the family before the base set-up runs, since the tab
 * code below reads it. nibForTabViewsDidLoad then hands MyTreeEditPaneRecordPages three callbacks
 * that list, create and remove the family's events. Edits still open in those pages are committed
 * when the widget is about to close.
 */
#include "familyview/MyTreeEditPaneFamilyEditWidget.h"

#include "familyview/MyTreeEditPaneRecordPages.h"

#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"

#include <QWidget>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

MyTreeEditPaneFamilyEditWidget::MyTreeEditPaneFamilyEditWidget(Family* family, MyTreeEditPane* pane, QObject* parent)
    : BaseMyTreeEditPaneWidget(pane, parent), m_family(family)
{
    // Called from this constructor's body, once m_family is set; a virtual call made from the base
    // constructor would not reach the overrides below.
    initWithMyTreeEditPane();
    connect(this, &BaseFloatingWidget::widgetWillClose, this, [this] {
        // m_pages stays null until the tabs have loaded, and a deleted family must not be written
        // to, so in both cases nothing is committed.
        if (m_pages && m_family && !m_family->isDeleted())
            m_pages->commitEditing();
    });
}

MyTreeEditPaneFamilyEditWidget::~MyTreeEditPaneFamilyEditWidget() = default;

QString MyTreeEditPaneFamilyEditWidget::nibNameForTabViews() const
{
    return QStringLiteral("MyTreeEditPaneFamilyEditWidget");
}

QList<ManagedObject*> MyTreeEditPaneFamilyEditWidget::objectsToAddToToDo() const
{
    return m_family ? QList<ManagedObject*>{m_family} : QList<ManagedObject*>{};
}

ManagedObject* MyTreeEditPaneFamilyEditWidget::editedRecord() const
{
    return m_family;
}

void MyTreeEditPaneFamilyEditWidget::nibForTabViewsDidLoad()
{
    addViewToTabView(tabObject<QWidget>(QStringLiteral("eventsView")), text("_MyTreeEditPaneFamilyEditWidget_EventsTabViewName"));
    addViewToTabView(tabObject<QWidget>(QStringLiteral("notesView")), text("_MyTreeEditPaneFamilyEditWidget_NotesTabViewName"));
    addViewToTabView(tabObject<QWidget>(QStringLiteral("mediaView")), text("_MyTreeEditPaneFamilyEditWidget_MediaTabViewName"));

    // The callbacks copy this pointer and not the widget, so the family has to exist whenever one
    // of them runs.
    Family* family = m_family;
    m_pages = new MyTreeEditPaneRecordPages(this, family,
                                            {QStringLiteral("FamilyEvent"),
                                             [family] {
                                                 QList<Event*> events;
                                                 // A list of FamilyEvent pointers does not convert to
                                                 // a list of Event pointers, so it is copied one by
                                                 // one.
                                                 for (FamilyEvent* e : family->events())
                                                     events.append(e);
                                                 return events;
                                             },
                                             [family]() -> Event* {
                                                 // A marriage first; every later event a divorce.
                                                 const int marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
                                                 // Looked up before the new event is created, so that
                                                 // event cannot be taken for the marriage. If the
                                                 // marriage is removed while a divorce remains, the
                                                 // next new event is a marriage again.
                                                 const int type = family->firstEventOfType(marriage)
                                                                      ? FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Divorced"))
                                                                      : marriage;
                                                 FamilyEvent* event = family->createNewFamilyEvent();
                                                 event->setType(type);
                                                 return event;
                                             },
                                             [family](Event* event) { family->removeFamilyEvent(static_cast<FamilyEvent*>(event)); }});
    m_pages->setUp();
}
