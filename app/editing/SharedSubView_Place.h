#pragma once

#include "editing/SharedRecordSubView.h"

#include "panes/AutoCompletition.h"

#include "panes/ButtonBarButton.h"

#include <QPointer>
#include <QLineEdit>

#include <memory>

class ManagedObject;
class Place;
class PlaceSelectionWidget;

// Place, state and country of the pane's object (an event, or the place itself), with completion of
// state and country; in event panes also open the event's place and pick another existing one. An
// event's place field completes whole places ("Hingham, Norfolk, England"), and a place typed with
// commas is read as place, state and country, so it finds the place that exists.
class SharedSubView_Place : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Place(FunctionPaneContainerView* containerView);
    ~SharedSubView_Place() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    // The sizes depend on the buttons: the instance answers them.
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] QVariant defaultValueForKey(const QString& key) const override;

    void populateBottomButtonBar() override;
    void editButtonClicked();
    void searchPlace();
    void placeSelectionWidgetDidCommit();
    // Writes what was typed into the fields.
    void commitFields();

    [[nodiscard]] ManagedObject* object() const;
    [[nodiscard]] bool hasButtons() const;
    [[nodiscard]] QLineEdit* placeField() const { return m_placeField ? m_placeField->lineEdit() : nullptr; }
    [[nodiscard]] AutoCompletitionComboBox* placeCompletitonComboBox() const { return m_placeField.data(); }
    [[nodiscard]] AutoCompletitionComboBox* stateCompletitonComboBox() const { return m_stateCompletitonComboBox.data(); }
    [[nodiscard]] AutoCompletitionComboBox* countryCompletitonComboBox() const { return m_countryCompletitonComboBox.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* searchButton() const { return m_searchButton.data(); }
    [[nodiscard]] PlaceSelectionWidget* placeSelectionWidget() const { return m_placeSelectionWidget.get(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void showValues();
    void writeField(const QString& key, const QString& text);
    void writePlaceText(const QString& text);
    void watchAssignedPlace();

    QPointer<AutoCompletitionComboBox> m_placeField;
    QPointer<AutoCompletitionComboBox> m_stateCompletitonComboBox;
    QPointer<AutoCompletitionComboBox> m_countryCompletitonComboBox;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_searchButton;
    std::shared_ptr<PlaceSelectionWidget> m_placeSelectionWidget;
    Place* m_watchedPlace = nullptr;
    std::vector<ObserverToken> m_placeTokens;
};
