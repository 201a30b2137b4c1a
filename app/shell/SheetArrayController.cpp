/*
 * Adds editing on top of the base array controller: the setter stored for a column decides in
 * flags, data and setData whether its cells take text, take a tick or stay read-only.
 */
#include "shell/SheetArrayController.h"

void SheetArrayController::setColumnSetter(int column, Setter setter, bool checkable)
{
    m_editing.insert(column, Editing{std::move(setter), checkable});
}

Qt::ItemFlags SheetArrayController::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = PreferenceSavingArrayController::flags(index);
    const auto it = m_editing.constFind(index.column());
    if (index.isValid() && it != m_editing.constEnd())
        flags |= it->checkable ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

QVariant SheetArrayController::data(const QModelIndex& index, int role) const
{
    const auto it = m_editing.constFind(index.column());
    if (index.isValid() && it != m_editing.constEnd() && it->checkable) {
        // The tick comes from the base class's edit value. Display and edit roles return nothing,
        // so no text appears beside the box.
        if (role == Qt::CheckStateRole)
            return PreferenceSavingArrayController::data(index, Qt::EditRole).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return {};
    }
    return PreferenceSavingArrayController::data(index, role);
}

bool SheetArrayController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto it = m_editing.constFind(index.column());
    if (!index.isValid() || it == m_editing.constEnd())
        return false;
    QVariant newValue = value;
    if (it->checkable) {
        if (role != Qt::CheckStateRole)
            return false;
        // Qt::Checked is 2, so 2 gives true while 0 and the partial state 1 give false.
        newValue = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    }
    // A setter returning false rejects the edit, and no change is signalled.
    if (!it->setter(objectAtRow(index.row()), newValue))
        return false;
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}
