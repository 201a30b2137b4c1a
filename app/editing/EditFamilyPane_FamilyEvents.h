#pragma once

#include "editing/RecordTableSubView.h"

class Family;
class QAction;

// The family's events: marriage, divorce, engagement and the other family kinds.
class EditFamilyPane_FamilyEvents : public RecordTableSubView
{
    Q_OBJECT
public:
    explicit EditFamilyPane_FamilyEvents(FunctionPaneContainerView* containerView);

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] Family* family() const;

    // Gives every selected event the sender's label as its only label (none when the sender carries
    // none).
    void labelChanged(QAction* sender);

protected:
    void setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table) override;
    ManagedObject* createRecord() override;
    void deleteRecord(ManagedObject* record) override;
    [[nodiscard]] bool isRecordEmpty(ManagedObject* record) const override;
    [[nodiscard]] QString removeMessage(ManagedObject* record) const override;
    [[nodiscard]] QString removeInformative() const override;
    [[nodiscard]] QList<ManagedObject*> navigationList() const override;
};
