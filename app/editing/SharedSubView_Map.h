#pragma once

#include "editing/SharedRecordSubView.h"

#include <QList>
#include <QPointer>

#include <vector>

class Person;
class Place;
#include "editing/SharedSubView_MapView.h"

// The places of the pane's record on a world map: the place pane's place, or the places of a
// person's events, followed while the person is edited.
class SharedSubView_Map : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Map(FunctionPaneContainerView* containerView);
    ~SharedSubView_Map() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void setPlaces(const QList<Place*>& places);
    [[nodiscard]] QList<Place*> places() const { return m_places; }
    void refreshPlaces();
    void refreshPlacesForPersonChange();
    void addObserversToPersonToMonitor();
    void removeObserversFromPersonToMonitor();

    [[nodiscard]] SharedSubView_MapView* mapView() const { return m_mapView.data(); }
    [[nodiscard]] Person* personToMonitor() const { return m_personToMonitor; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    QPointer<SharedSubView_MapView> m_mapView;
    QList<Place*> m_places;
    Person* m_personToMonitor = nullptr;
    std::vector<ObserverToken> m_personTokens;
};
