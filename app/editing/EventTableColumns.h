#pragma once

#include "editing/RecordMenus.h"

#include "panes/PreferenceSavingArrayController.h"

class AquaSelectionContextualTableView;
class EditableArrayController;
class RecordTableSubView;

// The columns of the event tables (person and family events): icon, kind, date, place with its
// picker button, label and the note, media and coordinate marks. Kind, date and place are edited
// in the row.
namespace EventTableColumns {
void setUp(RecordTableSubView* subView, EditableArrayController* controller, AquaSelectionContextualTableView* table,
           const QList<RecordMenus::Item>& typeMenu);
// Database text as a tool tip (shown as text, never as markup).
[[nodiscard]] QString toolTipText(const QString& text);
[[nodiscard]] PreferenceSavingArrayController::Column imageColumn(const QString& key, std::function<QImage(ManagedObject*)> image);
} // namespace EventTableColumns
