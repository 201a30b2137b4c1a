#pragma once

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBarButton.h"

#include <QPointer>

class Place;
class PreferenceSavingArrayController;

// The edit pane of one place: its name fields, its coordinate, the events that happened there and
// the map. The pane only answers its sub-views' questions for the place.
class EditPlacePane : public EditRecordPane,
                      public PlaceSubViewHost,
                      public CoordinatesSubViewHost,
                      public PlacesMapSubViewHost
{
    Q_OBJECT
public:
    explicit EditPlacePane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariantMap paneDefaults() const override;
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override;
    // The place pane offers no to-do button.
    [[nodiscard]] bool shouldShowAddToDoButtonInBottomBar() override { return false; }

    [[nodiscard]] Place* placeObject() const;
    [[nodiscard]] ManagedObject* objectForPlace() const override;
    [[nodiscard]] Place* placeForCoordinate() const override;
    [[nodiscard]] QList<Place*> placesForMap() const override;
};

// Every person and family event at the pane's place; the edit button and a double click open the
// event's owner.
class EditPlacePane_EventsAtThisPlace : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit EditPlacePane_EventsAtThisPlace(FunctionPaneContainerView* containerView);
    ~EditPlacePane_EventsAtThisPlace() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    void editEvent();

    [[nodiscard]] PreferenceSavingArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void updateButtons();

    PreferenceSavingArrayController* m_arrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    QPointer<ButtonBarButton> m_editButton;
};
