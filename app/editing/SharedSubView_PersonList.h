/*
 * Declares the person list sub-view and the interface of a pane that hosts a family list. The
 * person list speaks to its host through SharedSubView_PersonListProtocol, and others read or set
 * its selected person through SharedSubView_PersonListInterface. The controller and the word
 * search are children of the sub-view, while the table, the search field and the edit button are
 * watched through guarded pointers.
 */
#pragma once

#include "editing/SharedRecordSubView.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include "panes/AquaSelectionTableView.h"

#include <QLineEdit>
#include <QPointer>

class AquaSelectionContextualTableView;
class ButtonBarButton;
class Family;
class Person;
class ListSubViewWordSearch;
class PreferenceSavingArrayController;
class QLineEdit;

// Every person of the database in a sortable, searchable table; the host is told of the selection.
class SharedSubView_PersonList : public SharedRecordSubView, public SharedSubView_PersonListInterface
{
    Q_OBJECT
public:
    explicit SharedSubView_PersonList(FunctionPaneContainerView* containerView);
    ~SharedSubView_PersonList() override;

    [[nodiscard]] static QString subViewDisplayName();
    // With this and canClose the list reports itself as neither movable nor closable.
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Null when nothing is selected, and the last person when several are.
    [[nodiscard]] Person* selectedPerson() const override;
    void setSelectedPerson(Person* person) override;

    void populateBottomButtonBar() override;
    std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;

    // Actions.
    void editButtonClicked();
    // Ignores a negative row; otherwise it does the same as the edit button.
    void rowDoubleClicked(int row);
    void togglePersonBookmarked();
    void setStartPerson();
    void editLabels();
    void controlTextDidChange(const QString& text);

    // Null until buildContentViewInCode has run, like the table and the word search below.
    [[nodiscard]] PreferenceSavingArrayController* personsArrayController() const { return m_personsArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* personsTableView() const { return m_personsTableView.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] ListSubViewWordSearch* wordSearch() const { return m_wordSearch; }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

    // The filter of a search text: every word in the full name or in an additional name.
    [[nodiscard]] static PredicatePtr predicateForSearchText(const QString& text);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Null when the pane doesn't implement the protocol, so each use has to check it.
    [[nodiscard]] SharedSubView_PersonListProtocol* host() const;
    void selectionDidChange();
    [[nodiscard]] QList<Person*> selectedPersons() const;

    PreferenceSavingArrayController* m_personsArrayController = nullptr; // child
    ListSubViewWordSearch* m_wordSearch = nullptr; // child
    // These pointers turn null by themselves when Qt deletes the widgets, which can happen before
    // this object goes.
    QPointer<AquaSelectionContextualTableView> m_personsTableView;
    QPointer<QLineEdit> m_searchField;
    QPointer<ButtonBarButton> m_editButton;
    // True while no person is selected. Once it is false, eventFilter swallows clicks that would
    // empty the selection.
    bool m_allowsEmptySelection = true;
};

// What a pane that hosts the family list answers (see SharedSubView_PersonListProtocol).
class SharedSubView_FamilyListProtocol
{
public:
    virtual ~SharedSubView_FamilyListProtocol() = default;
    virtual void familyListDidSelectFamily(Family* family) = 0;
    // Null, the default, means the host names no family to start with.
    [[nodiscard]] virtual Family* familyToSelectInitially() { return nullptr; }
    [[nodiscard]] virtual bool shouldShowEditButtonInFamiliesList() { return false; }
    // The default false fits the empty handler below; a host that overrides the handler has to
    // answer true here as well to be known as handling the click.
    [[nodiscard]] virtual bool implementsFamilyListDidClickEditButtonForFamily() const { return false; }
    virtual void familyListDidClickEditButtonForFamily(Family* family) { (void)family; }
};
