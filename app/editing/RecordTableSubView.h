#pragma once

#include "editing/RecordTableEditing.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

#include <memory>

class AquaSelectionContextualTableView;
class EditableArrayController;
class PlaceSelectionWidget;

// The record tables of the person and family panes (events, facts, family events): add a record of
// a sensible next kind, change its kind in the table, remove the first selected record after a
// question when it is not empty, open the selected record with next and previous over the owner's
// records, pick a place for the selected events, change labels.
class RecordTableSubView : public SharedRecordSubView
{
    Q_OBJECT
public:
    struct Keys
    {
        QString entityName;
        QString ownerKey;             // "person" or "family": the fetch predicate "<ownerKey> == %@"
        QString ownerAttribute;       // "personObject" or "familyObject"
        QString sortSettingKey;
        QString tableSettingKey;
        QString defaultSortKey;       // empty: no default order
        QString emptyListKey;
        QString addMenuKey, removeMenuKey, editMenuKey;
        QString addToolTipKey, removeToolTipKey, editToolTipKey;
        bool deselectBeforeAdd = true;
        bool editOnlyWithOneSelected = true;
        bool placeColumn = false;
        // Removal takes every selected record (last to first) instead of the first one.
        bool removeAllSelected = false;
        // The label submenu offers editing the labels.
        bool editLabelsInMenu = true;
    };

    RecordTableSubView(FunctionPaneContainerView* containerView, Keys keys);
    ~RecordTableSubView() override;

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;

    void addRecord();
    void removeRecord();
    // `fromTableRow`: a double click's row (-1: below the rows, nothing opens); -2 for buttons and menus.
    void editRecord(int fromTableRow = -2);
    void searchPlaceButtonClicked();
    void placeWidgetDidCommit();
    // Writes the table cell being edited.
    void commitEditing();

    [[nodiscard]] ManagedObject* owner() const;
    [[nodiscard]] EditableArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] PlaceSelectionWidget* placeSelectionWidget() const { return m_placeSelectionWidget.get(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] QList<ManagedObject*> selectedRecords() const;

protected:
    // What the variants say.
    virtual void setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table) = 0;
    // Makes the new record (typed) and answers it.
    virtual ManagedObject* createRecord() = 0;
    virtual void deleteRecord(ManagedObject* record) = 0;
    [[nodiscard]] virtual bool isRecordEmpty(ManagedObject* record) const = 0;
    [[nodiscard]] virtual QString removeMessage(ManagedObject* record) const = 0;
    [[nodiscard]] virtual QString removeInformative() const = 0;
    // The owner's records in navigation order.
    [[nodiscard]] virtual QList<ManagedObject*> navigationList() const = 0;

    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;
    void selectAfterInsert(ManagedObject* record);

    Keys m_keys;

private:
    void updateButtons();
    void editLabels();

    EditableArrayController* m_arrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    std::shared_ptr<PlaceSelectionWidget> m_placeSelectionWidget;
};
