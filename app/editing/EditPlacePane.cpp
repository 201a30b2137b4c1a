/*
 * Shows one place for editing: the pane finds its record through the pane description and hands it
 * to the sub-views through the host hooks. EditPlacePane_EventsAtThisPlace goes back to that pane
 * for the place, fetches the events assigned to it into an array controller and shows them in a
 * table. The controller's selection drives the rest: it decides whether the edit button is enabled
 * and which event's owner editEvent opens. When the place is gone, the accessors return null or an
 * empty list and the table is built without a fetch.
 */
#include "editing/EditPlacePane.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/GeometryText.h"
#include "panes/PreferenceSavingArrayController.h"

#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include <QHeaderView>
#include <QPixmap>

#include <cfloat>

namespace {

// The constructor and the static functions share this key. It must match the attribute under which
// the description stores the place, or no record is found and the pane counts as invalid.
const QString kPlaceObject = QStringLiteral("placeObject");

} // namespace

EditPlacePane::EditPlacePane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, kPlaceObject) {}

QString EditPlacePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString name = EditingSupport::commonString(QStringLiteral("_Common_Place"));
    auto* place = EditingSupport::recordOfDescription<Place>(description, kPlaceObject);
    const QString location = place ? place->locationString() : QString();
    // Without a place, or with a place whose location is empty, the bare name is returned, so no
    // trailing space appears. A location "Bern" gives the name, a space and "Bern".
    return location.isEmpty() ? name : name + QLatin1Char(' ') + location;
}

QImage EditPlacePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // 32 × 32 at a pixel ratio of 2 asks for up to 64 × 64 real pixels.
    return AppImages::iconNamed(QStringLiteral("EditPlaceListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

bool EditPlacePane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, kPlaceObject);
}

QVariantMap EditPlacePane::paneDefaults() const
{
    // The grid paths are keyed by the same class names as the list. A name that is not registered
    // drops out of the list, while its path entry stays in the defaults.
    return defaultsWithSubViews({QStringLiteral("SharedSubView_Place"), QStringLiteral("SharedSubView_Coordinates"),
                                 QStringLiteral("EditPlacePane_EventsAtThisPlace"), QStringLiteral("SharedSubView_Map")},
                                {{QStringLiteral("SharedSubView_Place"), QStringLiteral("L;0.5;V")},
                                 {QStringLiteral("SharedSubView_Coordinates"), QStringLiteral("L/R")},
                                 {QStringLiteral("EditPlacePane_EventsAtThisPlace"), QStringLiteral("L/R/R")},
                                 {QStringLiteral("SharedSubView_Map"), QStringLiteral("R")}});
}

QStringList EditPlacePane::keysForObjectToObserveForDisplayNameChange()
{
    // The keys are read on the object from objectToObserveForDisplayNameChange, which is this
    // pane's place, so they have to be attributes of that record.
    return {QStringLiteral("place"), QStringLiteral("country"), QStringLiteral("state")};
}

Place* EditPlacePane::placeObject() const
{
    // The cast passes null through, so callers get null both for a deleted record and for a record
    // of another type.
    return dynamic_cast<Place*>(record());
}

ManagedObject* EditPlacePane::objectForPlace() const
{
    return placeObject();
}

Place* EditPlacePane::placeForCoordinate() const
{
    return placeObject();
}

QList<Place*> EditPlacePane::placesForMap() const
{
    Place* place = placeObject();
    // A missing place gives an empty list, not a list holding null, so whoever walks the list
    // needs no null check.
    return place ? QList<Place*>{place} : QList<Place*>{};
}

// ---- Events at this place ----

EditPlacePane_EventsAtThisPlace::EditPlacePane_EventsAtThisPlace(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

EditPlacePane_EventsAtThisPlace::~EditPlacePane_EventsAtThisPlace() = default;

QString EditPlacePane_EventsAtThisPlace::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPlacePane_EventsAtThisPlaceSubViewName"));
}

QVariant EditPlacePane_EventsAtThisPlace::defaultValueForKeyOfClass(const QString& key)
{
    // Keys not handled here go to the base class. FLT_MAX as the maximum leaves the size without a
    // practical upper limit.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 138));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* EditPlacePane_EventsAtThisPlace::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    m_arrayController = new PreferenceSavingArrayController(this);
    // Gives null for an object that is not an Event. The column callbacks test for that before
    // they read anything.
    auto eventOf = [](const QVariant& object) { return dynamic_cast<Event*>(ManagedObject::fromVariant(object)); };
    m_arrayController->setColumns(
        {Column{QStringLiteral("icon"), QString(),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    if (!e || role != Qt::DecorationRole)
                        return {};
                    const QImage icon = e->icon();
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("localizedEventTypeString"),
                EditingSupport::appString(QStringLiteral("_EditPlacePane_EventsAtThisPlace_EventColumn")),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    return e && role == Qt::DisplayRole ? QVariant(e->localizedEventTypeString()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         Column{QStringLiteral("date"), EditingSupport::appString(QStringLiteral("_EditPlacePane_EventsAtThisPlace_DateColumn")),
                [eventOf](const QVariant& object, int role) -> QVariant {
                    Event* e = eventOf(object);
                    return e && role == Qt::DisplayRole ? QVariant(e->date()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false},
         Column{QStringLiteral("owner"), EditingSupport::appString(QStringLiteral("_EditPlacePane_EventsAtThisPlace_OwnerColumn")),
                [](const QVariant& object, int role) -> QVariant {
                    // The owner depends on the kind of event: a person event shows the person's
                    // full name, a family event the family's name. An event without an owner, or
                    // of another kind, leaves the cell empty.
                    if (role != Qt::DisplayRole)
                        return {};
                    ManagedObject* o = ManagedObject::fromVariant(object);
                    if (auto* pe = dynamic_cast<PersonEvent*>(o))
                        return pe->person() ? QVariant(pe->person()->fullName()) : QVariant();
                    if (auto* fe = dynamic_cast<FamilyEvent*>(o))
                        return fe->family() ? QVariant(fe->family()->familyName()) : QVariant();
                    return {};
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, false}});
    m_arrayController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    // The second argument is the place where the source pane's table passes its remove action. It
    // is empty here, so this table is given no such action.
    m_tableView = makeTable(m_arrayController, {}, [this] { editEvent(); });
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->horizontalHeader()->resizeSection(0, 24);

    auto* pane = dynamic_cast<EditPlacePane*>(functionPane());
    Place* place = pane ? pane->placeObject() : nullptr;
    // Context, entity name and predicate are set before fetch, which needs all three. Without a
    // place the table keeps its columns but gets no rows from here.
    if (place) {
        m_arrayController->setManagedObjectContext(managedObjectContext());
        m_arrayController->setEntityName(QStringLiteral("Event"));
        m_arrayController->setFetchPredicate(
            Predicate::predicateWithFormat(QStringLiteral("assignedPlace == %@"), {place->variant()}));
        m_arrayController->fetch();
        keepCurrent(m_arrayController);
    }
    // Connected after the fetch, so the fetch itself does not reach updateButtons.
    // populateBottomButtonBar sets the first state of the button.
    connect(m_arrayController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &EditPlacePane_EventsAtThisPlace::updateButtons);
    countRowsForTitle(m_arrayController);
    // The table is both the first and the last key view, as it is the one view here that takes the
    // keyboard.
    setFirstKeyView(m_tableView);
    setLastKeyView(m_tableView);
    return m_tableView;
}

void EditPlacePane_EventsAtThisPlace::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    m_editButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("EditButton.png"),
                                                QStringLiteral("_EditPlacePane_EventsAtThisPlace_EditButtonToolTip"),
                                                [this] { editEvent(); }, true);
    updateButtons();
}

void EditPlacePane_EventsAtThisPlace::updateButtons()
{
    // Button and controller are made in different methods. Testing both lets this run whichever
    // exists first; without a controller the button is disabled.
    if (m_editButton)
        m_editButton->setEnabled(m_arrayController && !m_arrayController->selectedObjects().isEmpty());
}

void EditPlacePane_EventsAtThisPlace::editEvent()
{
    if (!m_arrayController)
        return;
    // With several events selected, the last in the list counts: for A, B and C, the owner of C is
    // opened. An empty selection does nothing.
    const QVariantList selected = m_arrayController->selectedObjects();
    if (selected.isEmpty())
        return;
    ManagedObject* event = ManagedObject::fromVariant(selected.last());
    ManagedObject* owner = nullptr;
    // An event has no pane of its own here, so the person or family it belongs to is opened
    // instead. An event of neither kind leaves owner null and nothing happens.
    if (auto* pe = dynamic_cast<PersonEvent*>(event))
        owner = pe->person();
    else if (auto* fe = dynamic_cast<FamilyEvent*>(event))
        owner = fe->family();
    if (owner && EditingSupport::isLiveRecord(owner))
        EditingSupport::appendEditPaneForObject(pathPaneContainerController(), owner);
}
