#pragma once

#include "editing/EditRecordPane.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/ButtonBarButton.h"
#include "panes/ObjectSelectionWidget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

class BaseObject;
class ManagedObjectContext;
class PreferenceSavingArrayController;
class ToDo;

// Creates a to-do for some records, or adds them to an existing one. Opened by the to-do button of
// the edit panes.
class AddToDoWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    AddToDoWidget(ManagedObjectContext* context, const QList<ManagedObject*>& objectsForToDo, QObject* parent = nullptr);
    ~AddToDoWidget() override;

    [[nodiscard]] QString title() const override;
    void nibDidLoad() override;
    void addNewToDo();
    void addExistingToDo();

    [[nodiscard]] QLineEdit* titleTextField() const { return m_titleTextField.data(); }
    [[nodiscard]] QLineEdit* dateTextField() const { return m_dateTextField.data(); }
    [[nodiscard]] QComboBox* priorityPopUpButton() const { return m_priorityPopUpButton.data(); }
    [[nodiscard]] QComboBox* typePopUpButton() const { return m_typePopUpButton.data(); }
    [[nodiscard]] QPlainTextEdit* noteTextView() const { return m_noteTextView.data(); }
    [[nodiscard]] PreferenceSavingArrayController* toDosArrayController() const { return m_toDosArrayController; }

    // The to-do button of every pane that asks for one opens this widget.
    static void install();
    // The widget the to-do button opened last, while it lives.
    [[nodiscard]] static std::shared_ptr<AddToDoWidget> lastOpenedWidget();

private:
    // Reads null once the context is destroyed. Test it before touching m_objectsForToDo, because
    // records live no longer than their context.
    QPointer<ManagedObjectContext> m_context;
    // Plain pointers that are not reset when a record goes away. The widget does not own the
    // records.
    QList<ManagedObject*> m_objectsForToDo;
    // The constructor must set this, as the declaration gives no default. The Qt parent frees it,
    // so no explicit delete is needed.
    PreferenceSavingArrayController* m_toDosArrayController; // child
    QPointer<QLineEdit> m_titleTextField;
    QPointer<QLineEdit> m_dateTextField;
    QPointer<QComboBox> m_priorityPopUpButton;
    QPointer<QComboBox> m_typePopUpButton;
    QPointer<QPlainTextEdit> m_noteTextView;
    QPointer<AquaSelectionInfoTableView> m_toDosTableView;
};

// The edit pane of one to-do: its details beside the records it concerns.
class EditToDoPane : public EditRecordPane
{
    Q_OBJECT
public:
    explicit EditToDoPane(const FunctionPaneDescriptionPtr& description);

    // This and the next two functions are static and get just a description, so they can be
    // answered before a pane exists.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditToDoPaneV1"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
    // Names the title alone, so a change to the due date, status or note is no reason to refresh
    // the pane's display name.
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("title")}; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    // The bottom bar button leads to AddToDoWidget, which attaches records to a to-do. This pane
    // already shows a to-do, so it turns the button off.
    [[nodiscard]] bool shouldShowAddToDoButtonInBottomBar() override { return false; }

    [[nodiscard]] ToDo* toDoObject() const;
};

// The to-do's own fields. Edits in the text fields can be pending until they are written, so code
// that needs the record up to date calls commitFields() first.
class EditToDoPane_Details : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditToDoPane_Details(FunctionPaneContainerView* containerView);
    ~EditToDoPane_Details() override;

    [[nodiscard]] static QString subViewDisplayName();
    // Both sub-views of the pane answer false here and in canBeMoved(), which keeps the fields and
    // the record table in place together.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] QLineEdit* titleField() const { return m_titleField.data(); }
    [[nodiscard]] QLineEdit* dueDateField() const { return m_dueDateField.data(); }
    [[nodiscard]] QComboBox* typePopUpButton() const { return m_typePopUpButton.data(); }
    [[nodiscard]] QComboBox* priorityPopUpButton() const { return m_priorityPopUpButton.data(); }
    [[nodiscard]] QComboBox* statusPopUpButton() const { return m_statusPopUpButton.data(); }
    // Writes what was typed into the fields.
    void commitFields();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void showValues();
    // Takes a QWidget because the controls share no closer base class: they are line edits, combo
    // boxes and a plain text edit. The implementation has to tell them apart by pointer.
    void writeField(QWidget* field);
    [[nodiscard]] ToDo* toDo() const;

    QPointer<QLineEdit> m_titleField;
    QPointer<QLineEdit> m_dueDateField;
    QPointer<QComboBox> m_typePopUpButton;
    QPointer<QComboBox> m_priorityPopUpButton;
    QPointer<QComboBox> m_statusPopUpButton;
    // Unlike the other controls of this sub-view it has no public accessor, so outside code cannot
    // reach the note through it.
    QPointer<QPlainTextEdit> m_noteView;
    // Holds several observations together, where the record table below gets by with a single
    // token.
    std::vector<ObserverToken> m_tokens;
};

// The table of records attached to the to-do, with buttons to add, remove and edit them. The array
// controller holds the rows, and the selection in the table is what the remove and edit actions
// depend on.
class EditToDoPane_ObjectsForToDo : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit EditToDoPane_ObjectsForToDo(FunctionPaneContainerView* containerView);
    ~EditToDoPane_ObjectsForToDo() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    // The caller owns the returned menu.
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    // Adding is split in two: this starts the choice of a record and addDidCommit() takes over
    // once the choice is made.
    void addObject();
    void addDidCommit();
    void removeObject();
    void editObject();

    [[nodiscard]] PreferenceSavingArrayController* objectsForToDoArrayController() const { return m_arrayController; }
    [[nodiscard]] ObjectSelectionWidget* objectSelectionWidget() const { return m_objectSelectionWidget.get(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    [[nodiscard]] ToDo* toDo() const;
    void refresh();
    void updateButtons();

    // Null until it is assigned, so objectsForToDoArrayController() can return null on a sub-view
    // that has not been built.
    PreferenceSavingArrayController* m_arrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    // A member rather than a local, since the widget has to outlive addObject() and still be there
    // for addDidCommit().
    std::shared_ptr<ObjectSelectionWidget> m_objectSelectionWidget;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    ObserverToken m_objectsToken;
};
