#pragma once

#include "editing/RecordMenus.h"

#include "panes/DateCheckTextField.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QSet>

#include <functional>

class ManagedObject;

// An array controller whose listed columns can be edited in the table; the cells' delegates write
// the records themselves, through their setters.
class EditableArrayController : public PreferenceSavingArrayController
{
    Q_OBJECT
public:
    using PreferenceSavingArrayController::PreferenceSavingArrayController;
    void setEditableColumns(const QSet<int>& columns) { m_editable = columns; }
    [[nodiscard]] const QSet<int>& editableColumns() const { return m_editable; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QSet<int> m_editable;
};

// The cell of an editable column: a pop-up of `menu` items (the edit role gives the selected tag)
// or a text field; a committed edit calls `write` with the row's record, unless the value is the
// same. With a button icon the cell also shows a button at its right end (TextAndButtonCell).
class RecordCellDelegate : public TextAndButtonCell
{
    Q_OBJECT
public:
    using Write = std::function<void(ManagedObject* record, const QVariant& value)>;
    RecordCellDelegate(QObject* parent, Write write, QList<RecordMenus::Item> menu = {});

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Values offered in a list below the text field while the user types (when the setting
    // "AutoCompletitionEnabled" is on): every value the source gives for the row's record that holds
    // the typed text.
    using Completions = std::function<QStringList(ManagedObject* record)>;
    void setCompletions(Completions completions) { m_completions = std::move(completions); }

private:
    Write m_write;
    Completions m_completions;
    QList<RecordMenus::Item> m_menu;
};

namespace RecordTableEditing {
// The record of a row of the controller.
[[nodiscard]] ManagedObject* recordAtIndex(const QModelIndex& index);
// A column value for the menu columns: the tag for editing, its title for display.
[[nodiscard]] QVariant menuColumnValue(const QList<RecordMenus::Item>& menu, int tag, int role);
} // namespace RecordTableEditing
