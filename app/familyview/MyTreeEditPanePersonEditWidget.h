#pragma once

#include "familyview/BaseMyTreeEditPaneWidget.h"

#include "panes/OptionsTableView.h"

#include <QPointer>

#include <memory>

#include "foundation/Error.h"

#include <optional>

class AlertBoxWidget;
class AutoCompletitionComboBox;
class BaseFamilySearchJob;
class MyTreeEditPaneRecordPages;
class Person;
class PersonContextViewLocalPerson;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

// The panel of a local person: name and gender with labels, events, notes, media and, while the
// document is logged in online, the person's online state with what links it to the online tree.
class MyTreeEditPanePersonEditWidget : public BaseMyTreeEditPaneWidget, public OptionsTableViewDelegate
{
    Q_OBJECT
public:
    // The card is held weakly: a rebuild may drop it while the panel is open.
    MyTreeEditPanePersonEditWidget(Person* person, PersonContextViewLocalPerson* card, MyTreeEditPane* pane,
                                   QObject* parent = nullptr);
    ~MyTreeEditPanePersonEditWidget() override;

    [[nodiscard]] QString nibNameForTabViews() const override;
    [[nodiscard]] QList<ManagedObject*> objectsToAddToToDo() const override;
    [[nodiscard]] ManagedObject* editedRecord() const override;
    void nibForTabViewsDidLoad() override;

    [[nodiscard]] Person* person() const { return m_person; }
    [[nodiscard]] MyTreeEditPaneRecordPages* pages() const { return m_pages; }
    [[nodiscard]] QPushButton* deleteButton() const { return m_deleteButton; }

    // Writes name fields still being typed in.
    void commitEditing();
    [[nodiscard]] QList<QWidget*> nameFields() const;
    void writeNameField(QWidget* field);
    void genderChosen(int index);
    void toggleLabelAtRow(int row);
    [[nodiscard]] QList<ManagedObject*> arrangedLabels() const { return m_arrangedLabels; }

    // Deleting the person.
    void deletePerson();
    void deletePersonWidgetDidCommit(AlertBoxWidget* alert);
    [[nodiscard]] std::shared_ptr<AlertBoxWidget> deleteAlert() const { return m_deleteAlert.lock(); }

    // The online page.
    void updateFamilySearchOptionsView();
    void didSelectOptionWithTag(int tag, const QVariant& andUserInfo) override;
    void compareFamilySearchWithLocal();
    [[nodiscard]] OptionsTableView* familySearchOptionsTableView() const { return m_familySearchOptionsTableView.data(); }

private:
    void reloadNameAndGender();
    void reloadLabels();
    void createPersonJobDidComplete(BaseFamilySearchJob* job);
    void createPersonJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error);

    Person* m_person;
    std::weak_ptr<PersonContextViewLocalPerson> m_card;
    MyTreeEditPaneRecordPages* m_pages = nullptr; // child
    QPushButton* m_deleteButton = nullptr;        // in the bottom row
    QPointer<QLineEdit> m_firstNameField;
    QPointer<QLineEdit> m_middleNameField;
    QPointer<AutoCompletitionComboBox> m_lastNameComboBox;
    QPointer<AutoCompletitionComboBox> m_marriedNameComboBox;
    QPointer<QComboBox> m_genderPopUpButton;
    QPointer<QListWidget> m_labelsTableView;
    QList<ManagedObject*> m_arrangedLabels;
    QPointer<OptionsTableView> m_familySearchOptionsTableView;
    QPointer<QProgressBar> m_familySearchViewOptionsProgressIndicator;
    std::weak_ptr<AlertBoxWidget> m_deleteAlert;
    ObserverToken m_changeToken;
    bool m_reloadPending = false;
};
