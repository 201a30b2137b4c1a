#pragma once

#include <QString>

class ManagedObject;

// Which edit pane opens a record, and under which local attribute the pane keeps it. Installed as
// BaseObject's pane-description provider at start-up, so every list, sub-view and menu opens a record
// through record->objectEditFunctionPaneDescription() without knowing its pane.
namespace RecordPaneMap {

struct Entry
{
    QString paneName;
    QString attributeKey;
};

// The entry of the record's class (its entity or the nearest parent entity that has one); empty for
// records without an edit pane.
[[nodiscard]] Entry entryForObject(const ManagedObject* object);
void install();
// A new description that opens the record's pane (records outside BaseObject, such as places,
// included); null when the record has no pane.
[[nodiscard]] QVariant descriptionForObject(const ManagedObject* object);

} // namespace RecordPaneMap
