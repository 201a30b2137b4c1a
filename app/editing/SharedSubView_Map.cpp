/*
 * Shows the places of the pane's record on a map view and follows a person being edited. The pane
 * is asked for two host interfaces: one hands over a list of places, the other names a person
 * whose events supply them. Observers on that person and the events lead to
 * refreshPlacesForPersonChange(), which collects the places and sends a changed set through
 * setPlaces() to the view. The observer tokens have to go before this object does, since their
 * callback uses it.
 */
#include "editing/SharedSubView_Map.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"
#include "editing/SharedSubView_MapView.h"

#include "panes/GeometryText.h"

#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include <QSet>

#include <cfloat>

SharedSubView_Map::SharedSubView_Map(FunctionPaneContainerView* containerView) : SharedRecordSubView(containerView) {}

SharedSubView_Map::~SharedSubView_Map()
{
    removeObserversFromPersonToMonitor();
}

QString SharedSubView_Map::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_MapName"));
}

QVariant SharedSubView_Map::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 200));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* SharedSubView_Map::buildContentViewInCode()
{
    auto* view = new SharedSubView_MapView;
    view->setObjectName(QStringLiteral("mapView"));
    view->setMapSubViewFunctionPaneController(this);
    // Has to be set before any places arrive, because refreshPlaces() does nothing without a map
    // view.
    m_mapView = view;
    if (auto* h = host<PlacesMapSubViewHost>())
        setPlaces(h->placesForMap());
    if (auto* h = host<PersonMapSubViewHost>()) {
        Person* person = h->personToMonitorForPlacesForMap();
        // A person that is no longer a live record counts as none, so nothing is observed or
        // collected for it.
        m_personToMonitor = EditingSupport::isLiveRecord(person) ? person : nullptr;
        addObserversToPersonToMonitor();
        refreshPlacesForPersonChange();
    }
    // Without either host nothing has reached the view yet; the empty list makes it put up its
    // help text.
    if (m_places.isEmpty())
        view->showPlaces({});
    return view;
}

void SharedSubView_Map::setPlaces(const QList<Place*>& places)
{
    m_places = places;
    refreshPlaces();
}

void SharedSubView_Map::refreshPlaces()
{
    if (m_mapView)
        m_mapView->showPlaces(m_places);
}

void SharedSubView_Map::addObserversToPersonToMonitor()
{
    if (!m_personToMonitor)
        return;
    // Any change of the person's events, or of which place one of them has, renews the whole watch.
    auto changed = [this](ManagedObject*, const QString&) {
        removeObserversFromPersonToMonitor();
        addObserversToPersonToMonitor();
        refreshPlacesForPersonChange();
    };
    m_personTokens.push_back(m_personToMonitor->observeValueForKey(QStringLiteral("events"), changed));
    for (PersonEvent* event : m_personToMonitor->events())
        m_personTokens.push_back(event->observeValueForKey(QStringLiteral("assignedPlace"), changed));
}

void SharedSubView_Map::removeObserversFromPersonToMonitor()
{
    m_personTokens.clear();
}

void SharedSubView_Map::refreshPlacesForPersonChange()
{
    if (!m_personToMonitor || !EditingSupport::isLiveRecord(m_personToMonitor))
        return;
    QList<Place*> collected;
    for (PersonEvent* event : m_personToMonitor->events()) {
        Place* place = event->assignedPlace();
        // Two events at the same place give one pin, in the order of first appearance.
        if (place && !collected.contains(place))
            collected.append(place);
    }
    const QSet<Place*> now(collected.begin(), collected.end());
    // Sizes are compared as well, because m_places may name a place twice and a set hides that:
    // [A, A] against [A] is shown anew. Two empty lists also go on to setPlaces(), so the view
    // still gets its help text.
    const QSet<Place*> shown(m_places.begin(), m_places.end());
    // The same set of places leaves pins and view as they are.
    if (now == shown && collected.size() == m_places.size() && !(collected.isEmpty() && m_places.isEmpty()))
        return;
    setPlaces(collected);
}

void SharedSubView_Map::subViewWillBeRemoved()
{
    removeObserversFromPersonToMonitor();
    SharedRecordSubView::subViewWillBeRemoved();
}
