#pragma once

#include "editing/SharedRecordSubView.h"

#include "panes/ButtonBarButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

class Coordinate;
class CoordinatesSelectionWidget;
class Place;
class QWidget;

// The coordinate of the pane's place: add, remove, type, look up by the place's name, show in the
// globe viewer.
class SharedSubView_Coordinates : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Coordinates(FunctionPaneContainerView* containerView);
    ~SharedSubView_Coordinates() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    void addCoordinate();
    void removeCoordinate();
    void searchCoordinates(QWidget* sender);
    void showInGoogleEarth();
    void coordinatesSelectionWidgetDidCommit();
    // Writes the texts being edited.
    void commitFields();

    [[nodiscard]] Place* place() const;
    [[nodiscard]] CoordinatesSelectionWidget* coordinatesSelectionWidget() const { return m_coordinatesSelectionWidget.get(); }
    [[nodiscard]] ButtonBarButton* addButton() const { return m_addButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* searchCoordinatesButton() const { return m_searchCoordinatesButton.data(); }
    [[nodiscard]] ButtonBarButton* showInGoogleEarthButton() const { return m_showInGoogleEarthButton.data(); }
    [[nodiscard]] QLineEdit* latitudeField() const { return m_latitudeField.data(); }
    [[nodiscard]] QLineEdit* longitudeField() const { return m_longitudeField.data(); }

    // Decimal degrees as the fields show them: a point, up to six places, no trailing zeros.
    [[nodiscard]] static QString textForDegrees(double degrees);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void observePlace();
    void showValues();
    void writeField(bool latitude, const QString& text);

    std::shared_ptr<CoordinatesSelectionWidget> m_coordinatesSelectionWidget;
    QPointer<QLineEdit> m_latitudeField;
    QPointer<QLineEdit> m_longitudeField;
    QPointer<QLabel> m_latitudeText;
    QPointer<QLabel> m_longitudeText;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_searchCoordinatesButton;
    QPointer<ButtonBarButton> m_showInGoogleEarthButton;
    ObserverToken m_coordinateToken;
    ObserverToken m_latitudeToken;
    ObserverToken m_longitudeToken;
};

// Shows a coordinate in the globe viewer (a KML view of the point); an alert on `window` when the
// viewer is not installed or does not start.
namespace CoordinateGoogleEarth {
bool showInGoogleEarthWithWindowForErrorMessage(Coordinate* coordinate, QWidget* window);
}
