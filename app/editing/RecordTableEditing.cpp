/*
 * Lets table cells edit records in place, through a combo box or a text field. The controller's
 * flags decide which columns may open an editor; the delegate creates it, fills it from the edit
 * role and, on commit, passes a changed value to the write callback instead of to the model. Rows
 * are resolved to records through the controller's object role. Text fields are also registered
 * with PendingEdits, so that typing can be committed from outside the table.
 */
#include "editing/RecordTableEditing.h"

#include "editing/EditingSupport.h"

#include "panes/PendingEdits.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObject.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

Qt::ItemFlags EditableArrayController::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = PreferenceSavingArrayController::flags(index);
    if (index.isValid() && m_editable.contains(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

RecordCellDelegate::RecordCellDelegate(QObject* parent, Write write, QList<RecordMenus::Item> menu)
    : TextAndButtonCell(parent), m_write(std::move(write)), m_menu(std::move(menu))
{
}

QWidget* RecordCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!m_menu.isEmpty()) {
        auto* box = new QComboBox(parent);
        RecordMenus::fillComboBox(box, m_menu);
        // A choice commits at once, like a pop-up cell.
        connect(box, qOverload<int>(&QComboBox::activated), this, [this, box] {
            auto* self = const_cast<RecordCellDelegate*>(this);
            Q_EMIT self->commitData(box);
            Q_EMIT self->closeEditor(box);
        });
        return box;
    }
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    if (m_completions && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("AutoCompletitionEnabled"))) {
        ManagedObject* record = RecordTableEditing::recordAtIndex(index);
        if (EditingSupport::isLiveRecord(record)) {
            // The completions are asked for once, when the editor opens, and do not change while
            // the user types. The field is the completer's parent and deletes it.
            auto* completer = new QCompleter(m_completions(record), field);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setFilterMode(Qt::MatchContains);
            completer->setCompletionMode(QCompleter::PopupCompletion);
            completer->setMaxVisibleItems(12);
            field->setCompleter(completer);
        }
    }
    // A cell being typed into is an unsaved change too, written before a save, a close or an undo.
    if (ManagedObject* record = RecordTableEditing::recordAtIndex(index); EditingSupport::isLiveRecord(record)) {
        auto* self = const_cast<RecordCellDelegate*>(this);
        PendingEdits::shared().track(field, record->managedObjectContext(), [self, field] { Q_EMIT self->commitData(field); });
    }
    return field;
}

// QLineEdit::setText clears the modified flag, so a text field keeps following the stored value
// until the user first types in it.
void RecordCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* box = qobject_cast<QComboBox*>(editor))
        RecordMenus::selectTag(box, value.toInt());
    else if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // The list redraws its rows when anything changes; what the user is typing in the open
        // cell is not replaced by the stored value.
        if (!field->isModified())
            field->setText(value.toString());
    }
}

void RecordCellDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    ManagedObject* record = RecordTableEditing::recordAtIndex(index);
    if (!m_write || !EditingSupport::isLiveRecord(record))
        return;
    const QVariant old = index.data(Qt::EditRole);
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // currentData is invalid when the box has no current entry, as with a stored tag the menu
        // lacks; nothing is written then. Choosing tag 3 where 3 is stored writes nothing either.
        const QVariant tag = box->currentData();
        if (tag.isValid() && tag.toInt() != old.toInt())
            m_write(record, tag);
    } else if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // Done before the comparison, so that a field closed with unchanged text is marked clean
        // too.
        PendingEdits::shared().setClean(field);
        if (field->text() != old.toString())
            m_write(record, field->text());
    }
}

void RecordCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    QRect r = option.rect;
    // Keeps 16 pixels at the right free for the button: a cell 120 wide gets an editor 104 wide.
    if (!buttonIcon().isNull())
        r.setWidth(r.width() - 16);
    editor->setGeometry(r);
}

namespace RecordTableEditing {

ManagedObject* recordAtIndex(const QModelIndex& index)
{
    return ManagedObject::fromVariant(index.data(PreferenceSavingArrayController::ObjectRole));
}

// A tag without an item shows as empty text. Separators carry a tag as well and are skipped, so
// that a stored number equal to one does not show the separator's title.
QVariant menuColumnValue(const QList<RecordMenus::Item>& menu, int tag, int role)
{
    if (role == Qt::EditRole)
        return tag;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    for (const RecordMenus::Item& item : menu)
        if (!item.separator && item.tag == tag)
            return item.title;
    return QString();
}

} // namespace RecordTableEditing
