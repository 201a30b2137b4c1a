/*
 * Declares the sub-view that lists a person's additional names, together with the table,
 * controller and remove button it works with. These three start out null and are filled in as the
 * view and its button bar are built, so the accessors can return null before that.
 */
#pragma once

#include "editing/RecordTableEditing.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

class AquaSelectionContextualTableView;
class EditableArrayController;
class Person;

// The person's other names (maiden, artist's, married, ...) in a table with add and remove.
class EditPersonPane_AdditionalNames : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit EditPersonPane_AdditionalNames(FunctionPaneContainerView* containerView);
    ~EditPersonPane_AdditionalNames() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    // Does nothing without a person; otherwise the new name ends up selected.
    void addAdditionalName();
    // Removes the first selected name only, without a question.
    void removeAdditionalName();

    [[nodiscard]] Person* person() const;
    [[nodiscard]] EditableArrayController* additionalNamesArrayController() const { return m_additionalNamesArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* additionalNamesTableView() const { return m_additionalNamesTableView.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    // Set in buildContentViewInCode(). The add and remove methods use it without a test.
    EditableArrayController* m_additionalNamesArrayController = nullptr; // child
    // QPointer, because the widget can be destroyed separately from this object and then reads as
    // null.
    QPointer<AquaSelectionContextualTableView> m_additionalNamesTableView;
    // Set in populateBottomButtonBar(), so the selection handler tests it first.
    QPointer<ButtonBarButton> m_removeButton;
};
