#pragma once

#include "editing/SharedRecordSubView.h"

#include <QPlainTextEdit>
#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

#include <QPointer>

class Note;
class NoteContainer;
class PreferenceSavingArrayController;

// A text editor that reports when the user leaves it, so the text is written once per edit.
class NoteTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

Q_SIGNALS:
    void editingFinished();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// The notes of the pane's record: a list, the selected note's text, add and remove.
class SharedSubView_Note : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Note(FunctionPaneContainerView* containerView);
    ~SharedSubView_Note() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    void addNote();
    void removeNote();
    // Writes the text typed into the shown note (nothing when the user typed nothing).
    void commitText();

    [[nodiscard]] NoteContainer* record() const;
    [[nodiscard]] PreferenceSavingArrayController* notesArrayController() const { return m_notesArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* notesTableView() const { return m_notesTableView.data(); }
    [[nodiscard]] NoteTextEdit* noteTextView() const { return m_noteTextView.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void selectionChanged();
    void updateButtons();
    void writeText();
    void showText();

    PreferenceSavingArrayController* m_notesArrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_notesTableView;
    QPointer<NoteTextEdit> m_noteTextView;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    Note* m_shownNote = nullptr;
    ObserverToken m_textToken;
};
