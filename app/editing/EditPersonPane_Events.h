#pragma once

#include "editing/RecordTableSubView.h"

class Person;

// The person's dated events: birth, christening, death, burial, residences and the other kinds.
class EditPersonPane_Events : public RecordTableSubView
{
    Q_OBJECT
public:
    explicit EditPersonPane_Events(FunctionPaneContainerView* containerView);

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }

    [[nodiscard]] Person* person() const;
    // The kind a new event of this person gets: the first of birth, christening, death and burial
    // the person lacks, else residence.
    [[nodiscard]] static int typeForNewEvent(const Person* person);

protected:
    void setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table) override;
    ManagedObject* createRecord() override;
    void deleteRecord(ManagedObject* record) override;
    [[nodiscard]] bool isRecordEmpty(ManagedObject* record) const override;
    [[nodiscard]] QString removeMessage(ManagedObject* record) const override;
    [[nodiscard]] QString removeInformative() const override;
    [[nodiscard]] QList<ManagedObject*> navigationList() const override;
};
