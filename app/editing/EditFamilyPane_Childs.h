#pragma once

#include "editing/RecordTableEditing.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"
#include "panes/SearchableSelectionWidget.h"

#include <memory>

class AquaSelectionContextualTableView;
class ChildRelation;
class EditableArrayController;
class Family;
class Person;

// The family's children: one row per child relation with the relation type chosen in the row. Adds
// a new child or existing persons (picker, drop), takes children out of the family, opens a child
// with previous and next over the siblings, and jumps to the child's own family.
class EditFamilyPane_Childs : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit EditFamilyPane_Childs(FunctionPaneContainerView* containerView);
    ~EditFamilyPane_Childs() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    [[nodiscard]] QStringList typesForRecievingDrop() const override;
    [[nodiscard]] bool validateDrop(const QMimeData* pasteboard) override;
    [[nodiscard]] bool acceptDrop(const QMimeData* pasteboard) override;
    [[nodiscard]] QString dropInformativeString() const override;

    void addChild();
    void removeChild();
    // `fromTableRow`: a double click's row (-1 below the rows: nothing opens); -2 for buttons and menus.
    void editChild(int fromTableRow = -2);
    void searchPerson();
    void searchPersonDidEnd();
    void jumpToFamilyButton();

    [[nodiscard]] Family* family() const;
    [[nodiscard]] EditableArrayController* childRelationsArrayController() const { return m_childRelationsArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* childsTableView() const { return m_childsTableView.data(); }
    [[nodiscard]] PersonSelectionWidget* personSelectionWidget() const { return m_personSelectionWidget.get(); }
    [[nodiscard]] QList<ChildRelation*> selectedRelations() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void updateButtons();
    // Adds the person as a child unless already in the family (nobody becomes their own parent or a
    // second child).
    ChildRelation* addExistingPerson(Person* person);

    EditableArrayController* m_childRelationsArrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_childsTableView;
    std::shared_ptr<PersonSelectionWidget> m_personSelectionWidget;
    QPointer<ButtonBarButton> m_searchButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_jumpToFamilyButton;
};
