/*
 * Declares the person pane's sub-view that edits facts as table rows: RecordTableSubView is the
 * base, and the overrides here supply the columns, the creating and deleting of records, the test
 * for an empty one, the removal texts and the order for navigation.
 */
#pragma once

#include "editing/RecordTableSubView.h"

// A forward declaration is enough, because this header only names pointers to it.
class Person;

// The person's facts: typed values without a date.
class EditPersonPane_Facts : public RecordTableSubView
{
    Q_OBJECT
public:
    explicit EditPersonPane_Facts(FunctionPaneContainerView* containerView);

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] Person* person() const;

protected:
    void setUpColumns(EditableArrayController* controller, AquaSelectionContextualTableView* table) override;
    ManagedObject* createRecord() override;
    void deleteRecord(ManagedObject* record) override;
    [[nodiscard]] bool isRecordEmpty(ManagedObject* record) const override;
    [[nodiscard]] QString removeMessage(ManagedObject* record) const override;
    [[nodiscard]] QString removeInformative() const override;
    [[nodiscard]] QList<ManagedObject*> navigationList() const override;
};
